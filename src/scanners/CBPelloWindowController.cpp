/*
 * Runs the window in which the phone's ID is kept and the phone link is switched on and off.
 * Loading builds the widgets and then calls awakeFromNib(), which reads the stored ID, shows the
 * link's present status and starts listening for status notifications. From then on a status
 * number travels from the notification to updateUIWithStatus(), which takes text, picture and scan
 * flag from a table row and then works out the detail line. The text setters keep a value in the
 * window object and copy it to its widget if there is one, while connecting and the detail line go
 * by the ID in the settings.
 */
#include "scanners/CBPelloWindowController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBNotificationCenter.h"
#include "scanners/CBSettingsManager.h"
#include "scanners/CBXMPP.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

CB_REGISTER_CLASS(CBPelloWindowController, CBWindowController)
{
    using T = CBPelloWindowController;
    cls.addKey(QStringLiteral("pelloID"), &T::pelloID, &T::setPelloID);
    cls.addKey(QStringLiteral("applyButtonText"), &T::applyButtonText, &T::setApplyButtonText);
    cls.addKey(QStringLiteral("connectionStatus"), &T::connectionStatus, &T::setConnectionStatus);
    cls.addKey(QStringLiteral("scanEnabled"), &T::scanEnabled, &T::setScanEnabled);
    cls.addKey(QStringLiteral("hasPelloID"), &T::hasPelloID, &T::setHasPelloID);
    // Wraps a method that takes a sender as a named operation. value(0) yields an invalid variant
    // when the argument list is empty. The cast is unchecked: the object must be of this class.
    const auto action = [&cls](const char* selector, void (T::*method)(CBObject*)) {
        cls.addOperation(QString::fromLatin1(selector), [method](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*method)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    action("saveIDClicked:", &T::saveIDClicked);
    action("connect:", &T::connect);
    action("disconnect:", &T::disconnect);
    action("settingsClicked:", &T::settingsClicked);
    action("close:", &T::close);
    action("visitWebsite:", &T::visitWebsite);
    action("openPelloLink:", &T::openPelloLink);
    cls.addOperation(QStringLiteral("updateUIWithStatus:"), &T::updateUIWithStatus);
}

namespace {

// Overrides for the whole process, not owned here. link() and settings() look at them on each
// call, so windows already open switch as well, and null must be put back before the objects are
// destroyed.
CBXMPP* pelloTestLink = nullptr;
CBSettingsManager* pelloTestSettings = nullptr;

struct CBPelloStatusRow
{
    const char* text;
    const char* image;
    bool scanEnabled;
};

const QString kPelloAskForID = QStringLiteral("Enter the ID the TAV Pello app shows, click Apply, then Connect.");
const QString kPelloRejected =
    QStringLiteral("The scanner service did not accept the ID \u201c%1\u201d. Check the ID the TAV Pello app shows.");

// Indexed by the link's status.
constexpr CBPelloStatusRow kPelloStatusRows[] = {
    {"Not Connected", "icon_status_inactive", false},
    {"Connected to Pello", "icon_status_active", true},
    {"Disconnected", "icon_status_inactive", false},
    {"Connected to Server", "icon_status_half", true},
    {"Connection Failed", "icon_status_inactive", false},
    {"Wrong Pello ID", "icon_status_inactive", false},
};

QPixmap pelloStatusPixmap(const QString& name)
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x55, 0x55, 0x55), 1.2));
    const QRectF ring(2, 2, 14, 14);
    // "icon_status_inactive" also ends in "active", so the longer ending has to be ruled out or
    // the inactive states would turn green.
    if (name.endsWith(QLatin1String("active")) && !name.endsWith(QLatin1String("inactive")))
        painter.setBrush(QColor(0x2e, 0x9e, 0x3a));
    else
        painter.setBrush(QColor(0xc8, 0xc8, 0xc8));
    painter.drawEllipse(ring);
    if (name.endsWith(QLatin1String("half"))) {
        painter.setBrush(QColor(0xe0, 0xa0, 0x20));
        // Qt measures pie angles in sixteenths of a degree, counter-clockwise from three o'clock:
        // 180 degrees starting at 90 cover the left half, leaving the right half grey.
        painter.drawPie(ring, 90 * 16, 180 * 16);
    }
    return pixmap;
}

} // namespace

CBPelloWindowController::CBPelloWindowController() = default;

CBPelloWindowController::~CBPelloWindowController()
{
    // The observers capture this object, so a notification arriving after its destruction would
    // call into freed memory if they stayed registered.
    CBNotificationCenter::defaultCenter().removeObserversFor(this);
    delete m_refreshTimer;
    delete m_stopScanTimer;
}

void CBPelloWindowController::setServicesForTesting(CBXMPP* link, CBSettingsManager* settings)
{
    pelloTestLink = link;
    pelloTestSettings = settings;
}

CBXMPP* CBPelloWindowController::link() const
{
    return pelloTestLink ? pelloTestLink : CBXMPP::sharedCBXMPP();
}

CBSettingsManager* CBPelloWindowController::settings() const
{
    return pelloTestSettings ? pelloTestSettings : CBSettingsManager::sharedSettingsManager();
}

QString CBPelloWindowController::statusImageNameFor(int status)
{
    if (status < 0 || status >= int(std::size(kPelloStatusRows)))
        return {};
    return QString::fromLatin1(kPelloStatusRows[status].image);
}

void CBPelloWindowController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(windowNibName());
    dialog->setWindowTitle(QStringLiteral("TAV Pello"));
    dialog->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(dialog);

    auto* statusRow = new QHBoxLayout;
    m_statusImage = new QLabel(dialog);
    m_statusImage->setObjectName(QStringLiteral("statusImage"));
    m_statusImage->setFixedSize(18, 18);
    m_statusText = new QLabel(dialog);
    m_statusText->setObjectName(QStringLiteral("connectionStatus"));
    statusRow->addWidget(m_statusImage);
    statusRow->addWidget(m_statusText, 1);
    layout->addLayout(statusRow);
    m_statusDetailText = new QLabel(dialog);
    m_statusDetailText->setObjectName(QStringLiteral("statusDetail"));
    m_statusDetailText->setWordWrap(true);
    m_statusDetailText->setVisible(false);
    layout->addWidget(m_statusDetailText);

    m_settingsWindow = new QGroupBox(QStringLiteral("Pello ID"), dialog);
    m_settingsWindow->setObjectName(QStringLiteral("settingsWindow"));
    auto* idRow = new QHBoxLayout(m_settingsWindow);
    m_pelloIDTextField = new QLineEdit(m_settingsWindow);
    m_pelloIDTextField->setObjectName(QStringLiteral("pelloIDTextField"));
    m_pelloIDTextField->setPlaceholderText(QStringLiteral("The ID shown by the Pello app"));
    m_applyButton = new QPushButton(m_settingsWindow);
    m_applyButton->setObjectName(QStringLiteral("applyButton"));
    idRow->addWidget(m_pelloIDTextField, 1);
    idRow->addWidget(m_applyButton);
    layout->addWidget(m_settingsWindow);
    // textEdited fires for typing but not for setText(), so setPelloID() does not come back
    // through here. QObject::connect is spelled out because the class has a connect() of its own,
    // and the dialog as context ends the connection with the dialog.
    QObject::connect(m_pelloIDTextField, &QLineEdit::textEdited, dialog, [this](const QString& text) { m_pelloID = text; });
    QObject::connect(m_applyButton, &QPushButton::clicked, dialog, [this] { saveIDClicked(); });

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* name, const QString& title, void (CBPelloWindowController::*method)(CBObject*)) {
        auto* b = new QPushButton(title, dialog);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default unless told otherwise; switching that off here
        // and on the link button leaves Apply as the one Enter presses from the ID field.
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, dialog, [this, method] { (this->*method)(nullptr); });
        buttons->addWidget(b);
        return b;
    };
    button("connectButton", QStringLiteral("Connect"), &CBPelloWindowController::connect);
    button("disconnectButton", QStringLiteral("Disconnect"), &CBPelloWindowController::disconnect);
    buttons->addStretch(1);
    button("closeButton", QStringLiteral("Close"), &CBPelloWindowController::close);
    layout->addLayout(buttons);

    m_urlButton = new QPushButton(QStringLiteral("Get TAV Pello for your phone"), dialog);
    m_urlButton->setObjectName(QStringLiteral("urlButton"));
    m_urlButton->setFlat(true);
    m_urlButton->setAutoDefault(false);
    m_urlButton->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_urlButton);

    // Has to come last: the setters it calls skip widgets that do not exist yet, and it uses
    // m_urlButton without a check.
    awakeFromNib();
}

void CBPelloWindowController::awakeFromNib()
{
    setPelloID(settings()->getObjectForKey(kPreferencesBuddyID).toString());
    // The flag and the button text must agree, since saveIDClicked() decides by the flag whether a
    // click clears or stores.
    if (!m_pelloID.isEmpty()) {
        setApplyButtonText(QStringLiteral("Clear"));
        setHasPelloID(true);
    } else {
        setApplyButtonText(QStringLiteral("Apply"));
    }
    CBXMPP* phone = link();
    phone->setClientConfiguration(QStringLiteral("CodePage=4"));
    phone->setDelegate(nullptr);
    // Shows the status the link already has, because the observers below hear only of later
    // changes.
    updateUIWithStatus(phone->currentStatus());

    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    // The payload is the user info's "object" entry when there is one, even if its value is null,
    // otherwise the notification's own object.
    const auto object = [](const CBNotification& n) {
        return n.userInfo.contains(QStringLiteral("object")) ? n.userInfo.value(QStringLiteral("object")) : CBVariant(n.object);
    };
    center.addObserverFor(this, QStringLiteral("kPelloScannerMessage"), nullptr,
                          [this, object](const CBNotification& n) { pelloScannerMessage(object(n)); });
    center.addObserverFor(this, QStringLiteral("kPelloScannerChangeStatus"), nullptr,
                          [this, object](const CBNotification& n) { pelloScannerChangeStatus(object(n)); });

    // White over the whole title, on the button's dark band.
    m_urlButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: #3a4a5c; border: none; border-radius: 4px; padding: 6px; }"));
    QObject::connect(m_urlButton, &QPushButton::clicked, window(), [this] { visitWebsite(); });
}

void CBPelloWindowController::updateUIWithStatus(int status)
{
    if (status < 0 || status >= int(std::size(kPelloStatusRows)))
        return;
    const CBPelloStatusRow& row = kPelloStatusRows[status];
    // Set before refreshStatusDetail(), which reads it. Status 3, for example, gives "Connected to
    // Server", the half picture, scanning enabled and a line about opening the phone application.
    m_status = status;
    setConnectionStatus(QString::fromLatin1(row.text));
    m_statusImageName = QString::fromLatin1(row.image);
    if (m_statusImage)
        m_statusImage->setPixmap(pelloStatusPixmap(m_statusImageName));
    setScanEnabled(row.scanEnabled);
    refreshStatusDetail();
}

QString CBPelloWindowController::storedID() const
{
    return settings()->getObjectForKey(kPreferencesBuddyID).toString();
}

void CBPelloWindowController::refreshStatusDetail()
{
    const CBXMPPProblem problem = link()->lastProblem();
    // The reason brings its own punctuation: "timed out" becomes ": timed out." and an empty
    // reason just ".", so the sentences below have no full stop after the placeholder.
    const QString because = problem.reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": %1.").arg(problem.reason);
    // Starts empty, so a status without a case of its own, such as 1, clears the line.
    QString detail;
    switch (m_status) {
    case 0:
    case 2:
    case 4:
        // A failed attempt leaves the last status as it was (0 when it was the first): the
        // problem is told whatever the status says.
        if (m_status == 0 && storedID().isEmpty()) {
            detail = kPelloAskForID;
            break;
        }
        switch (problem.kind) {
        case CBXMPPProblem::Kind::AttemptFailed:
            // Both values go into one arg() call, so a "%2" inside the host would not be taken for
            // a placeholder.
            detail = QStringLiteral("The scanner service at %1 could not be reached%2 Trying again every few seconds.")
                         .arg(link()->configuration().host, because);
            break;
        case CBXMPPProblem::Kind::ConnectionLost:
            detail = QStringLiteral("The scanner service ended the connection%1 Click Connect to connect again.").arg(because);
            break;
        case CBXMPPProblem::Kind::Rejected:
            detail = kPelloRejected.arg(storedID());
            break;
        case CBXMPPProblem::Kind::None:
            break;
        }
        break;
    case 3:
        detail = QStringLiteral("The phone is not online: open the TAV Pello app on your phone.");
        break;
    case 5:
        detail = kPelloRejected.arg(storedID());
        break;
    default:
        break;
    }
    setStatusDetail(detail);
}

void CBPelloWindowController::setStatusDetail(const QString& detail)
{
    m_statusDetail = detail;
    if (!m_statusDetailText)
        return;
    m_statusDetailText->setText(detail);
    m_statusDetailText->setVisible(!detail.isEmpty());
    // The window grows (and shrinks back) with the line, rather than squeeze the fields below it.
    QWidget* shown = m_statusDetailText->window();
    if (shown->isVisible() && shown->layout()) {
        // Activating the layout brings the size hints up to date with the new text. The wrapped
        // line makes the height depend on the width, so the width is kept and the height computed
        // for it, replacing any height the user had dragged.
        shown->layout()->activate();
        const int height = shown->hasHeightForWidth() ? shown->heightForWidth(shown->width()) : shown->sizeHint().height();
        shown->resize(shown->width(), std::max(height, shown->minimumSizeHint().height()));
    }
}

void CBPelloWindowController::pelloScannerChangeStatus(const QVariant& status)
{
    bool ok = false;
    // toInt() also returns 0 on failure, so without the flag a payload that is no number would
    // pass for status 0. The text "3" converts and counts.
    const int value = status.toInt(&ok);
    if (ok)
        updateUIWithStatus(value);
}

void CBPelloWindowController::saveIDClicked(CBObject*)
{
    // A typed ID reaches pelloID only when its editing ends.
    if (m_pelloIDTextField)
        m_pelloID = m_pelloIDTextField->text();
    // The flag, not the text, chooses between clearing and storing: with "1234" stored, a click
    // empties the field even if "5678" has just been typed over it, and 5678 must be typed again
    // and applied with a second click.
    if (m_hasPelloID) {
        setPelloID(QString());
        setHasPelloID(false);
        setApplyButtonText(QStringLiteral("Apply"));
    } else if (m_pelloID.isEmpty()) {
        setApplyButtonText(QStringLiteral("Apply"));
        setHasPelloID(false);
        return;
    } else {
        setApplyButtonText(QStringLiteral("Clear"));
        setHasPelloID(true);
    }
    // An empty ID is handed over as an invalid variant, not as an empty string. The detail line is
    // refreshed afterwards because it reads the ID back from the settings.
    settings()->setObject(m_pelloID.isEmpty() ? QVariant() : QVariant(m_pelloID), kPreferencesBuddyID);
    refreshStatusDetail();
}

// The stored ID counts, not the text in the field: with nothing stored, an ID typed but not
// applied still brings up the request to click Apply.
void CBPelloWindowController::connect(CBObject*)
{
    // Without an ID the link does nothing: the window asks for one.
    if (storedID().isEmpty()) {
        setStatusDetail(kPelloAskForID);
        settingsClicked();
        return;
    }
    link()->connectXMPP();
}

void CBPelloWindowController::disconnect(CBObject*)
{
    link()->disconnect();
}

void CBPelloWindowController::settingsClicked(CBObject*)
{
    QDialog* dialog = window();
    dialog->activateWindow();
    dialog->raise();
    if (m_pelloIDTextField)
        m_pelloIDTextField->setFocus();
}

void CBPelloWindowController::close(CBObject*)
{
    if (QDialog* dialog = window())
        dialog->close();
}

void CBPelloWindowController::visitWebsite(CBObject*)
{
    const CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    if (!delegate) {
        CBDebugLog(QStringLiteral("visitWebsite: skipped: no application delegate"));
        return;
    }
    delegate->openURL(QUrl(delegate->serviceURL(CBServiceHost::WebSite, QStringLiteral("/pello/"))));
}

// Tests the window's copy of the ID, which is empty until the window loads unless something has
// set it; connect() then checks the stored one. The text set first leaves m_status and the picture
// as they were.
void CBPelloWindowController::applicationDidFinishLaunching()
{
    setConnectionStatus(QStringLiteral("Not Connected"));
    if (!m_pelloID.isEmpty())
        connect();
    else
        settingsClicked();
}

void CBPelloWindowController::setPelloID(const QString& pelloID)
{
    m_pelloID = pelloID;
    // Equal text is not set again, because setText() would move the cursor to the end and drop the
    // undo history.
    if (m_pelloIDTextField && m_pelloIDTextField->text() != pelloID)
        m_pelloIDTextField->setText(pelloID);
}

void CBPelloWindowController::setApplyButtonText(const QString& text)
{
    m_applyButtonText = text;
    // The QPointer is null before the widgets are built and after the dialog deletes them; the
    // value is kept either way.
    if (m_applyButton)
        m_applyButton->setText(text);
}

void CBPelloWindowController::setConnectionStatus(const QString& status)
{
    m_connectionStatus = status;
    if (m_statusText)
        m_statusText->setText(status);
}

void CBPelloWindowController::setScanEnabled(bool enabled)
{
    // No widget mirrors this flag; it is read through scanEnabled() or the registered key.
    m_scanEnabled = enabled;
}
