// The account sheet as the person meets it from Collection > TAV Cloud Account…: it shows what the
// account manager holds, a sign-in hands the typed texts to the manager and the keychain, Cancel
// and Escape change nothing, a keychain that refuses the password is told, the connection test's
// two alerts against the service emulator up and gone, and the account page it opens.

#include "../shell/CBDocumentFixture.h"
#include "CBMemoryCredentials.h"
#include "CBServiceEmulator.h"

#include "cloud/CBMyTavAccountWindowController.h"
#include "cloudsync/CBAccountManager.h"
#include "foundation/CBPreferenceKeys.h"
#include "shell/CBLinkLabel.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrlQuery>

namespace {

const QString kAccountSheetService = QStringLiteral("Music Archivist Vavuror Orir");

// Hears the end of a sheet begun by the test itself.
class CBAccountSheetEnd : public CBObject
{
    CB_OBJECT(CBAccountSheetEnd)

public:
    QList<int> codes;
};

// What the sheet showed while it was up.
struct CBAccountSheetSeen
{
    QString title;
    QString userName;
    QString password;
    QString status;
    bool passwordHidden = false;
    bool statusEmpty = false;
};

} // namespace

CB_REGISTER_CLASS(CBAccountSheetEnd, CBObject)
{
    cls.addOperation(QStringLiteral("accountSheetDidEnd:"), [](CBObject* o, const QVariantList& arguments) {
        static_cast<CBAccountSheetEnd*>(o)->codes.append(arguments.value(0).toInt());
        return QVariant();
    });
}

class CBAccountSheetTest : public CBDocumentFixture
{
protected:
    using Items = QMap<CBMemoryCredentials::Key, QString>;

    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        previousKeychain = CBCredentialLookup::install(&keychain);
        account().reset();
        delegate.setURLOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        account().reset();
        delegate.setURLOpener({});
        CBCredentialLookup::install(previousKeychain);
        CBDocumentFixture::TearDown();
    }

    static CBAccountManager& account() { return CBAccountManager::sharedManager(); }
    static QVariant storedUserName() { return defaults().objectForKey(ConnectUserName); }

    // The stored account of "ann&co" and the start-up load of it.
    void startSignedInAsAnn()
    {
        keychain.items = Items{{annKey, QStringLiteral("secret")}};
        defaults().setObject(QStringLiteral("ann&co"), ConnectUserName);
        ASSERT_TRUE(account().retrieveLogin());
    }

    // The collection open with its main window, as the menu command needs it.
    void openCollection()
    {
        document = open(makePackage(QStringLiteral("Account.qdbx")));
        ASSERT_TRUE(document);
        ASSERT_TRUE(CBApplication::sharedApplication()->mainWindow());
    }

    // A controller made by class name, its window loaded, not running.
    std::unique_ptr<CBMyTavAccountWindowController> makeSheet()
    {
        std::unique_ptr<CBWindowController> made =
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBMyTavAccountWindowController"));
        auto* sheet = dynamic_cast<CBMyTavAccountWindowController*>(made.get());
        if (!sheet)
            return nullptr;
        made.release();
        sheet->loadWindow();
        return std::unique_ptr<CBMyTavAccountWindowController>(sheet);
    }

    static CBAccountSheetSeen seen(QWidget* window)
    {
        CBAccountSheetSeen what;
        what.title = window->windowTitle();
        auto* name = window->findChild<QLineEdit*>(QStringLiteral("userName"));
        auto* password = window->findChild<QLineEdit*>(QStringLiteral("password"));
        auto* status = window->findChild<QLabel*>(QStringLiteral("statusText"));
        if (name)
            what.userName = name->text();
        if (password) {
            what.password = password->text();
            what.passwordHidden = password->echoMode() == QLineEdit::Password;
        }
        if (status) {
            what.status = status->text();
            what.statusEmpty = status->text().isEmpty();
        }
        return what;
    }

    CBMemoryCredentials keychain;
    CBCredentialLookup* previousKeychain = nullptr;
    const CBMemoryCredentials::Key annKey{kAccountSheetService, QStringLiteral("ann&co")};
    CBDocument* document = nullptr;
    QList<QUrl> opened;
};

TEST_F(CBAccountSheetTest, TheSheetIsMadeByItsClassNameAndTheMenuCommandIsOffered)
{
    EXPECT_TRUE(CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBMyTavAccountWindowController")));
    EXPECT_EQ(CBMyTavAccountWindowController::windowNibName(), QStringLiteral("MyTavAccount"));
    openCollection();
    EXPECT_TRUE(enabled("showMyTAVAccount:"));
    const auto sheet = makeSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->window()->objectName(), QStringLiteral("MyTavAccount"));
    for (const char* selector : {"testConnection:", "openMyTAV:"})
        EXPECT_TRUE(sheet->respondsToSelector(QLatin1String(selector))) << selector;
}

// Opened from the menu over the main window: each opening shows what the manager holds now.
TEST_F(CBAccountSheetTest, TheSheetShowsTheManagersTextsAndAnEmptyStatusLine)
{
    struct Case
    {
        const char* what;
        Items items;
        QString userName;
        QString password;
    } const cases[] = {
        {"the stored account", Items{{annKey, QStringLiteral("secret")}}, QStringLiteral("ann&co"), QStringLiteral("secret")},
        {"a stored name whose keychain item was removed", Items{}, QString(), QString()},
    };
    openCollection();
    for (const Case& c : cases) {
        account().reset();
        keychain.items = c.items;
        defaults().setObject(QStringLiteral("ann&co"), ConnectUserName);
        account().retrieveLogin();
        EXPECT_EQ(account().signedIn(), !c.items.isEmpty()) << c.what;

        CBAccountSheetSeen shown;
        QWidget* parent = nullptr;
        CBModalRunner::shared().answerWindow([&](QWidget* window) {
            shown = seen(window);
            parent = window->parentWidget();
            return CBModalResponseCancelled;
        });
        delegate.performSelector(QStringLiteral("showMyTAVAccount:"), {QVariant()});
        CBModalRunner::shared().deliverPendingSheets();

        EXPECT_EQ(shown.title, QStringLiteral("TAV Cloud Account")) << c.what;
        EXPECT_EQ(shown.userName, c.userName) << c.what;
        EXPECT_EQ(shown.password, c.password) << c.what;
        EXPECT_TRUE(shown.passwordHidden) << c.what;
        EXPECT_TRUE(shown.statusEmpty) << c.what;
        EXPECT_EQ(parent ? parent->window() : nullptr, CBApplication::sharedApplication()->mainWindow()) << c.what;
        const QList<CBModalWait> waits = CBModalRunner::shared().waits();
        ASSERT_FALSE(waits.isEmpty()) << c.what;
        EXPECT_TRUE(waits.last().sheet) << c.what;
    }
}

// The sheet's ways out over the signed-in account of "ann&co" / "secret": typed texts reach the
// manager, the keychain and the preference only through the sign-in button.
TEST_F(CBAccountSheetTest, OnlyTheSignInButtonHandsTheTypedTextsOn)
{
    enum class Way { SignIn, Cancel, Escape };
    const CBMemoryCredentials::Key bobKey{kAccountSheetService, QStringLiteral("bob")};
    struct Case
    {
        const char* what;
        QString userName;
        QString password;
        Way way;
        int code;
        QString managerName;
        bool signedIn;
        Items items;
        QVariant preference;
    } const cases[] = {
        {"a new user signs in", QStringLiteral("bob"), QStringLiteral("pw"), Way::SignIn, 1, QStringLiteral("bob"), true,
         Items{{annKey, QStringLiteral("secret")}, {bobKey, QStringLiteral("pw")}}, QStringLiteral("bob")},
        {"the same user with a new password", QStringLiteral("ann&co"), QStringLiteral("n3w"), Way::SignIn, 1,
         QStringLiteral("ann&co"), true, Items{{annKey, QStringLiteral("n3w")}}, QStringLiteral("ann&co")},
        {"only a password", QString(), QStringLiteral("pw"), Way::SignIn, 1, QString(), false,
         Items{{annKey, QStringLiteral("secret")}}, QVariant()},
        {"typed, then Cancel", QStringLiteral("bob"), QStringLiteral("pw"), Way::Cancel, 0, QStringLiteral("ann&co"), true,
         Items{{annKey, QStringLiteral("secret")}}, QStringLiteral("ann&co")},
        {"typed, then Escape", QStringLiteral("bob"), QStringLiteral("pw"), Way::Escape, 0, QStringLiteral("ann&co"), true,
         Items{{annKey, QStringLiteral("secret")}}, QStringLiteral("ann&co")},
    };
    openCollection();
    for (const Case& c : cases) {
        account().reset();
        startSignedInAsAnn();
        CBAccountSheetEnd end;
        CBModalRunner::shared().answerWindow([&c](QWidget* window) {
            window->findChild<QLineEdit*>(QStringLiteral("userName"))->setText(c.userName);
            window->findChild<QLineEdit*>(QStringLiteral("password"))->setText(c.password);
            if (c.way == Way::SignIn)
                window->findChild<QPushButton*>(QStringLiteral("loginButton"))->click();
            else if (c.way == Way::Cancel)
                window->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            else
                static_cast<QDialog*>(window)->reject();
            // The window's own ending wins over this code.
            return 99;
        });
        CBWindowController::beginSheetWindowWithSubClass(QStringLiteral("CBMyTavAccountWindowController"),
                                                         CBApplication::sharedApplication()->mainWindow(), document, &end,
                                                         QStringLiteral("accountSheetDidEnd:"));
        CBModalRunner::shared().deliverPendingSheets();

        EXPECT_EQ(end.codes, QList<int>{c.code}) << c.what;
        EXPECT_EQ(account().tavuserName(), c.managerName) << c.what;
        EXPECT_EQ(account().signedIn(), c.signedIn) << c.what;
        EXPECT_EQ(keychain.items, c.items) << c.what;
        EXPECT_EQ(storedUserName(), c.preference) << c.what;
    }
}

// The menu command's sheet signs in as the person types: the next opening shows the new account.
TEST_F(CBAccountSheetTest, ASignInFromTheMenuIsWhatTheNextOpeningShows)
{
    openCollection();
    CBModalRunner::shared().answerWindow([](QWidget* window) {
        window->findChild<QLineEdit*>(QStringLiteral("userName"))->setText(QStringLiteral("ann&co"));
        window->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("secret"));
        window->findChild<QPushButton*>(QStringLiteral("loginButton"))->click();
        return CBModalResponseCancelled;
    });
    delegate.performSelector(QStringLiteral("showMyTAVAccount:"), {QVariant()});
    CBModalRunner::shared().deliverPendingSheets();
    EXPECT_TRUE(account().signedIn());
    EXPECT_EQ(keychain.items, (Items{{annKey, QStringLiteral("secret")}}));
    EXPECT_EQ(storedUserName(), QVariant(QStringLiteral("ann&co")));

    // The next start loads it; the sheet then shows it.
    account().reset();
    ASSERT_TRUE(account().retrieveLogin());
    CBAccountSheetSeen shown;
    CBModalRunner::shared().answerWindow([&shown](QWidget* window) {
        shown = seen(window);
        return CBModalResponseCancelled;
    });
    delegate.performSelector(QStringLiteral("showMyTAVAccount:"), {QVariant()});
    CBModalRunner::shared().deliverPendingSheets();
    EXPECT_EQ(shown.userName, QStringLiteral("ann&co"));
    EXPECT_EQ(shown.password, QStringLiteral("secret"));
}

// A keychain that will not take the password: the person is told, the account is signed in for
// this session, the keychain is as it was; a keychain that takes it says nothing.
TEST_F(CBAccountSheetTest, APasswordTheKeychainRefusesIsToldAndTheSessionStaysSignedIn)
{
    openCollection();
    startSignedInAsAnn();
    keychain.refusesWrites = true;
    CBAccountSheetEnd end;
    CBModalRunner::shared().answerWindow([](QWidget* window) {
        window->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("n3w"));
        window->findChild<QPushButton*>(QStringLiteral("loginButton"))->click();
        return 99;
    });
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    CBWindowController::beginSheetWindowWithSubClass(QStringLiteral("CBMyTavAccountWindowController"),
                                                     CBApplication::sharedApplication()->mainWindow(), document, &end,
                                                     QStringLiteral("accountSheetDidEnd:"));
    CBModalRunner::shared().deliverPendingSheets();

    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    ASSERT_EQ(waits.size(), 2);
    EXPECT_EQ(waits[1].kind, CBModalWaitKind::Alert);
    EXPECT_EQ(waits[1].title, QStringLiteral("The password could not be stored in the keychain"));
    EXPECT_EQ(waits[1].text, QStringLiteral("You are signed in to your TAV Cloud account until you quit the program; "
                                            "you will need to sign in again next time."));
    EXPECT_EQ(end.codes, QList<int>{1});
    EXPECT_TRUE(account().signedIn());
    EXPECT_EQ(account().tavpassword(), QStringLiteral("n3w"));
    EXPECT_EQ(keychain.items, (Items{{annKey, QStringLiteral("secret")}}));

    // Once the keychain takes it, the same sign-in is silent (an alert would find no answer).
    keychain.refusesWrites = false;
    CBModalRunner::shared().answerWindow([](QWidget* window) {
        window->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("n3w"));
        window->findChild<QPushButton*>(QStringLiteral("loginButton"))->click();
        return 99;
    });
    CBWindowController::beginSheetWindowWithSubClass(QStringLiteral("CBMyTavAccountWindowController"),
                                                     CBApplication::sharedApplication()->mainWindow(), document, &end,
                                                     QStringLiteral("accountSheetDidEnd:"));
    CBModalRunner::shared().deliverPendingSheets();
    EXPECT_EQ(CBModalRunner::shared().waits().size(), 3);
    EXPECT_EQ(end.codes, (QList<int>{1, 1}));
    EXPECT_EQ(keychain.items, (Items{{annKey, QStringLiteral("n3w")}}));
}

// The account page: the bare site without a user name, else the name as the "identity" value,
// encoded so that the whole name arrives.
TEST_F(CBAccountSheetTest, TheAccountPageNamesTheUserAsItsIdentity)
{
    struct Case
    {
        QString userName;
        QString suffix;
    } const cases[] = {
        {QString(), QString()},
        {QStringLiteral("ann"), QStringLiteral("?identity=ann")},
        {QStringLiteral("ann&co"), QStringLiteral("?identity=ann%26co")},
        {QStringLiteral("Ann Lee#2"), QStringLiteral("?identity=Ann%20Lee%232")},
    };
    const auto sheet = makeSheet();
    ASSERT_TRUE(sheet);
    const QString site = delegate.tavCloudSiteURL();
    ASSERT_FALSE(site.isEmpty());
    for (const Case& c : cases) {
        opened.clear();
        account().setTavuserName(c.userName);
        sheet->performSelector(QStringLiteral("openMyTAV:"), {QVariant()});
        ASSERT_EQ(opened.size(), 1) << c.userName.toStdString();
        EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), site + c.suffix) << c.userName.toStdString();
        EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue(QStringLiteral("identity"), QUrl::FullyDecoded), c.userName)
            << c.userName.toStdString();
    }
    // The link under the fields does the same; without an account it offers the site to make
    // one, which is where it leads.
    for (const QString& name : {QString(), QStringLiteral("ann")}) {
        account().setTavuserName(name);
        const auto fresh = makeSheet();
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->accountLink()->text(), name.isEmpty() ? QStringLiteral("No account yet? Create one on the TAV Cloud site")
                                                               : QStringLiteral("Go to my TAV Cloud account page"));
    }
    opened.clear();
    account().setTavuserName(QStringLiteral("ann"));
    sheet->accountLink()->show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), sheet->accountLink()->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), sheet->accountLink()->mapToGlobal(QPointF(2, 2)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(sheet->accountLink(), &press);
    QApplication::sendEvent(sheet->accountLink(), &release);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(site + QStringLiteral("?identity=ann"))});
}

class CBAccountConnectionTest : public CBEmulatorSuite<CBAccountSheetTest>
{
};

// The Test Connection button against the service emulator: up, a sheet on the account window;
// gone, the application-modal alert whose first button opens the troubleshooting page.
TEST_F(CBAccountConnectionTest, TheConnectionTestSaysOKOnASheetOrOffersTheTroubleshootingPage)
{
    useEmulator();
    const auto sheet = makeSheet();
    ASSERT_TRUE(sheet);
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    sheet->testConnectionButton()->click();
    CBModalRunner::shared().deliverPendingSheets();
    QList<CBModalWait> waits = CBModalRunner::shared().waits();
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].kind, CBModalWaitKind::Alert);
    EXPECT_EQ(waits[0].title, QStringLiteral("Test Connection"));
    EXPECT_EQ(waits[0].text, QStringLiteral("Connection OK"));
    EXPECT_TRUE(waits[0].sheet);
    EXPECT_TRUE(opened.isEmpty());

    // The emulator gone: its port refuses. "OK" opens nothing; the first button the page.
    const quint16 port = s_emulator->port();
    s_emulator->stop();
    for (const int answer : {CBAlertSecondButtonReturn, CBAlertFirstButtonReturn}) {
        CBModalRunner::shared().answerAlert(answer);
        sheet->testConnectionButton()->click();
    }
    waits = CBModalRunner::shared().waits();
    ASSERT_EQ(waits.size(), 3);
    for (int i : {1, 2}) {
        EXPECT_EQ(waits[i].title, QStringLiteral("Internet Connection Error")) << i;
        EXPECT_EQ(waits[i].text, QStringLiteral("Can't connect to the internet. Maybe a firewall is blocking this program's access?"))
            << i;
        EXPECT_FALSE(waits[i].sheet) << i;
    }
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/music/manual/mac/zircon/en/topic/connection-problems"));
    EXPECT_EQ(opened[0].host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(opened[0].port(), int(port));
}
