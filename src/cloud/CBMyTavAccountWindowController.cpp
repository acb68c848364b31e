/*
 * Builds the sign-in window for a TAV Cloud account and moves two texts between its fields and the
 * shared account manager. Loading creates the widgets first and then fills them from the manager;
 * from there each keystroke goes into the controller's members, while the setters write members
 * and fields alike. The manager gets the typed texts only on commit, which stores them, warns if
 * storing failed and then ends the window. The connection test and the account link work apart
 * from this: neither reads what is typed in the fields.
 */
#include "cloud/CBMyTavAccountWindowController.h"

#include "cloudsync/CBAccountManager.h"
#include "foundation/CBDebugger.h"
#include "lookup/CBAddAutomatically.h"
#include "platform/CBModalRunner.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBLinkLabel.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

CB_REGISTER_CLASS(CBMyTavAccountWindowController, CBWindowController)
{
    using T = CBMyTavAccountWindowController;
    cls.addKey(QStringLiteral("userName"), &T::userName, &T::setUserName);
    cls.addKey(QStringLiteral("password"), &T::password, &T::setPassword);
    cls.addKey(QStringLiteral("statusText"), &T::statusText, &T::setStatusText);
    // The cast is unchecked, so the operation may only be invoked on an instance of this class.
    // The argument list is ignored and the sender stays null.
    cls.addOperation(QStringLiteral("testConnection:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->testConnection();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("openMyTAV:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->openMyTAV();
        return QVariant();
    });
}

namespace {

// Callers test the result for null before using it.
CBApplicationDelegate* accountWindowDelegate()
{
    return CBApplication::sharedApplication()->delegate();
}

} // namespace

// ---- The texts ----

void CBMyTavAccountWindowController::setUserName(const QString& userName)
{
    m_userName = userName;
    // Before the window is loaded the field pointer is null and only the member changes. The
    // comparison spares a field that already shows the text, because setText would move the cursor
    // to the end and drop the selection and undo history.
    if (m_userNameField && m_userNameField->text() != userName)
        m_userNameField->setText(userName);
}

void CBMyTavAccountWindowController::setPassword(const QString& password)
{
    m_password = password;
    if (m_passwordField && m_passwordField->text() != password)
        m_passwordField->setText(password);
}

void CBMyTavAccountWindowController::setStatusText(const QString& text)
{
    m_statusText = text;
    // The label never writes back, so unlike the two fields it needs no comparison.
    if (m_statusLabel)
        m_statusLabel->setText(text);
}

// ---- The window ----

void CBMyTavAccountWindowController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(windowNibName());
    dialog->setWindowTitle(QStringLiteral("TAV Cloud Account"));
    dialog->setMinimumWidth(420);

    // The layout and the widgets belong to the dialog and are deleted with it; the QPointer
    // members then turn null by themselves.
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Sign in to your TAV Cloud account"), dialog);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto* form = new QFormLayout;
    m_userNameField = new QLineEdit(dialog);
    m_userNameField->setObjectName(QStringLiteral("userName"));
    m_passwordField = new QLineEdit(dialog);
    m_passwordField->setObjectName(QStringLiteral("password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User name:"), m_userNameField);
    form->addRow(QStringLiteral("Password:"), m_passwordField);
    layout->addLayout(form);
    // Bound both ways: every change of a field is the controller's text at once.
    QObject::connect(m_userNameField, &QLineEdit::textChanged, dialog, [this](const QString& text) { m_userName = text; });
    // The dialog is the context object, so the connection ends with it. The lambda writes through
    // this, so the controller must exist for as long as the field can emit.
    QObject::connect(m_passwordField, &QLineEdit::textChanged, dialog, [this](const QString& text) { m_password = text; });

    m_statusLabel = new QLabel(dialog);
    m_statusLabel->setObjectName(QStringLiteral("statusText"));
    m_statusLabel->setWordWrap(true);
    layout->addWidget(m_statusLabel);

    // Signing in stores what is typed without asking TAV Cloud: say where a wrong password shows.
    auto* note = new QLabel(QStringLiteral("TAV Cloud checks the user name and password at the first sync."), dialog);
    note->setObjectName(QStringLiteral("signInNote"));
    note->setWordWrap(true);
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, notePalette.color(QPalette::PlaceholderText));
    note->setPalette(notePalette);
    layout->addWidget(note);

    // Without an account the link leads to the cloud's site, where one is made.
    const bool hasAccount = !CBAccountManager::sharedManager().tavuserName().isEmpty();
    // The wording is settled once, at load, from the name the manager holds then; typing a name
    // does not change it.
    m_accountLink = new CBLinkLabel(hasAccount ? QStringLiteral("Go to my TAV Cloud account page")
                                               : QStringLiteral("No account yet? Create one on the TAV Cloud site"),
                                    dialog);
    m_accountLink->setObjectName(QStringLiteral("accountLink"));
    QPalette linkPalette = m_accountLink->palette();
    linkPalette.setColor(QPalette::WindowText, linkPalette.color(QPalette::Link));
    m_accountLink->setPalette(linkPalette);
    QFont linkFont = m_accountLink->font();
    linkFont.setUnderline(true);
    m_accountLink->setFont(linkFont);
    m_accountLink->setAction([this](CBLinkLabel*) { openMyTAV(); });
    layout->addWidget(m_accountLink);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    m_testConnectionButton = new QPushButton(QStringLiteral("Test Connection"), dialog);
    m_testConnectionButton->setObjectName(QStringLiteral("testConnectionButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // take the Return key from Sign In.
    m_testConnectionButton->setAutoDefault(false);
    QObject::connect(m_testConnectionButton, &QPushButton::clicked, dialog, [this] { testConnection(); });
    buttons->addWidget(m_testConnectionButton);
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), dialog);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAutoDefault(false);
    QObject::connect(m_cancelButton, &QPushButton::clicked, dialog, [this] { cancelWindow(); });
    buttons->addWidget(m_cancelButton);
    m_loginButton = new QPushButton(QStringLiteral("Sign In"), dialog);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setDefault(true);
    QObject::connect(m_loginButton, &QPushButton::clicked, dialog, [this] { commitWindow(); });
    buttons->addWidget(m_loginButton);
    layout->addLayout(buttons);

    // Must come after the widgets are made: it sets the focus through the user name field without
    // a null check.
    awakeFromNib();
}

void CBMyTavAccountWindowController::awakeFromNib()
{
    const CBAccountManager& account = CBAccountManager::sharedManager();
    setStatusText(QString());
    // The setters fill member and field together, so whatever either held before is replaced by
    // the manager's value.
    setUserName(account.tavuserName());
    setPassword(account.tavpassword());
    m_userNameField->setFocus();
}

// ---- Sign in ----

void CBMyTavAccountWindowController::commitWindow()
{
    commitEdits();
    CBAccountManager& account = CBAccountManager::sharedManager();
    // Both texts are handed over before saveLogin, which takes no arguments and so depends on what
    // the manager already holds.
    account.setTavuserName(m_userName);
    account.setTavpassword(m_password);
    // A password the keychain did not take is lost at the next start; say so while the user can
    // still do something about it (unlock the keychain, sign in again).
    if (!account.saveLogin() && account.signedIn()) {
        // Reached only when saving failed while the manager still reports a signed-in user; a
        // failed save without one ends the window with no alert.
        CBAlert alert;
        alert.messageText = QStringLiteral("The password could not be stored in the keychain");
        alert.informativeText = QStringLiteral(
            "You are signed in to your TAV Cloud account until you quit the program; you will need to sign in again "
            "next time.");
        alert.buttons = {QStringLiteral("OK")};
        CBModalRunner::shared().runAlert(alert, window());
    }
    // Comes last because the alert above uses this window as its parent.
    CBWindowController::commitWindow();
}

// ---- Connection test and account page ----

QString CBMyTavAccountWindowController::connectionProblemsPath()
{
    const CBApplicationDelegate* delegate = accountWindowDelegate();
    // The lower-cased application name is the first path segment: "Example" gives
    // "/example/manual/mac/zircon/en/topic/connection-problems". Without a delegate the segment is
    // "music".
    const QString name = delegate ? delegate->applicationName().toLower() : QStringLiteral("music");
    return QStringLiteral("/%1/manual/mac/zircon/en/topic/connection-problems").arg(name);
}

void CBMyTavAccountWindowController::testConnection(CBObject*)
{
    // Success is recognised by comparing the answer with the OK text, so both must come from the
    // same source. Every other answer leads to the error alert, which shows its own fixed text
    // instead of the answer.
    const QString answer = CBAddAutomatically::testConnectionResult();
    if (answer == CBAddAutomatically::connectionOKText()) {
        CBAlert alert;
        alert.messageText = QStringLiteral("Test Connection");
        alert.informativeText = answer;
        alert.buttons = {QStringLiteral("OK")};
        alert.style = CBAlertStyle::Informational;
        CBModalRunner::shared().beginAlertSheet(alert, window(), {});
        return;
    }
    CBAlert alert;
    alert.messageText = QStringLiteral("Internet Connection Error");
    alert.informativeText = QStringLiteral("Can't connect to the internet. Maybe a firewall is blocking this program's access?");
    alert.buttons = {QStringLiteral("Check our trouble shooting guide here"), QStringLiteral("OK")};
    // The guide is opened only for the first button, so the order of the button list above
    // matters.
    if (CBModalRunner::shared().runAlert(alert, window()) != CBAlertFirstButtonReturn)
        return;
    if (const CBApplicationDelegate* delegate = accountWindowDelegate())
        delegate->openURL(QUrl(delegate->serviceURL(CBServiceHost::WebSite, connectionProblemsPath())));
}

QString CBMyTavAccountWindowController::accountPageAddress(const QString& site, const QString& userName)
{
    // For the name "a&b c" the result is the site followed by "?identity=a%26b%20c". The question
    // mark is always added, so the site passed in must not carry a query of its own.
    if (userName.isEmpty())
        return site;
    // Encoded, so that a name with "&", "#" or a space still names the whole user.
    return site + QStringLiteral("?identity=") + QString::fromLatin1(QUrl::toPercentEncoding(userName));
}

void CBMyTavAccountWindowController::openMyTAV(CBObject*)
{
    const CBApplicationDelegate* delegate = accountWindowDelegate();
    if (!delegate) {
        CBDebugLog(QStringLiteral("openMyTAV: skipped: no application delegate"));
        return;
    }
    // Uses the name stored in the manager, not the one being typed, so an uncommitted name does
    // not reach the address.
    const QString address = accountPageAddress(delegate->tavCloudSiteURL(), CBAccountManager::sharedManager().tavuserName());
    // The name is already percent-encoded; strict parsing takes the address as it is, without the
    // corrections tolerant mode would make.
    delegate->openURL(QUrl(address, QUrl::StrictMode));
}
