/*
 * Builds a settings dialog whose check boxes write straight to the shared user defaults, and
 * places its widgets by hand for a wide or a narrow layout. Window activation starts observing the
 * four cast and crew defaults, and each change recomputes two flags that announce themselves to
 * their own observers. Deactivation, end of editing, closing and destruction all end the observing
 * through one method. OK and Cancel both commit the window; they differ only in the message OK
 * first sends to the delegate.
 */
#include "lookup/CBAddUpdateWindowController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBProduct.h"
#include "platform/CBBinding.h"
#include "platform/CBSystemLog.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBUserDefaultsController.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBWidgetBinding.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The defaults the two flags are made of.
const QString* const kFlagKeys[] = {&kSearchPreferencesDownloadCast, &kSearchPreferencesDownloadCrew,
                                    &kSearchPreferencesUpdateCast, &kSearchPreferencesUpdateCrew};

// The switches the adding and the updating of albums read (an update loads its reply with the
// same filters and fetches the same kinds of cover), with their titles as the preferences show them.
struct Switch
{
    // An address and not a copy, so the string is read when a check box is built and not while
    // static objects are still being initialised.
    const QString* key;
    const char* title;
    // The check box's outlet name after the box's prefix.
    const char* outlet;
};
// Drives both boxes, in display order: a row added here appears as a check box under adding and
// under updating.
const Switch kDownloadSwitches[] = {
    {&kSearchPreferencesDownloadFrontCover, "Download front cover if available", "DownloadFrontCover"},
    {&kSearchPreferencesDownloadBackCover, "Download back cover if available", "DownloadBackCover"},
    {&kSearchPreferencesDownloadPriceData, "Download price data", "DownloadPriceData"},
    {&kSearchPreferencesDownloadGenreData, "Download genre data", "DownloadGenreData"},
};

// Geometry of the window, in points.
constexpr int kMargin = 10;
constexpr int kSpacing = 8;
// The message's left edge: with the width of the frame less 10 it sits centred.
constexpr int kMessageX = 5;
// A lower bound only; longer titles or a larger font widen the column through the size hints.
constexpr int kMinimumColumnWidth = 250;

// Tells the controller when its window becomes, and stops being, the active one.
class KeyWatcher final : public QObject
{
public:
    // The dialog is the parent and deletes the watcher. The controller is held as a plain pointer
    // and must still exist whenever the dialog gets an activation event.
    KeyWatcher(QObject* parent, CBAddUpdateWindowController* controller) : QObject(parent), m_controller(controller) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            CBRunGuarded("Settings window became key", [this] { m_controller->windowDidBecomeKey(); });
        else if (event->type() == QEvent::WindowDeactivate)
            CBRunGuarded("Settings window resigned key", [this] { m_controller->windowDidResignKey(); });
        // The base filter returns false, so the dialog still handles the activation itself.
        return QObject::eventFilter(watched, event);
    }

private:
    CBAddUpdateWindowController* m_controller;
};

bool defaultIsOn(const QString& key)
{
    return CBUserDefaultsController::sharedUserDefaultsController()->defaults().boolForKey(key);
}

} // namespace

CB_REGISTER_CLASS(CBAddUpdateWindowController, CBWindowController)
{
    using T = CBAddUpdateWindowController;
    // Registers an action that takes a sender. The member pointer is captured by value because the
    // stored operation outlives this helper's call. a.value(0) yields an invalid QVariant, not an
    // out-of-range access, when the caller passes no argument.
    const auto withSender = [&cls](const char* selector, void (T::*member)(CBObject*)) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*member)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    withSender("showHelp:", &T::showHelp);
    withSender("close:", &T::close);
    withSender("cancel:", &T::cancel);
    cls.addOperation(QStringLiteral("setUpdateOnlyLayout:"), &T::setUpdateOnlyLayout);
    cls.addOperation(QStringLiteral("enableImagesDropdowns"), &T::enableImagesDropdowns);
    // The platform's callbacks carry a notification, which the controller does not need.
    cls.addOperation(QStringLiteral("windowDidBecomeKey:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->windowDidBecomeKey();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("windowDidResignKey:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->windowDidResignKey();
        return QVariant();
    });
    // The flags are reachable by name for reading and writing. Writes go through the setters,
    // which send the change notices.
    cls.addKey(QStringLiteral("isAddCastCrewImagesEnabled"), &T::isAddCastCrewImagesEnabled,
               &T::setIsAddCastCrewImagesEnabled);
    cls.addKey(QStringLiteral("isUpdateCastCrewImagesEnabled"), &T::isUpdateCastCrewImagesEnabled,
               &T::setIsUpdateCastCrewImagesEnabled);
}

CBAddUpdateWindowController::CBAddUpdateWindowController() = default;

CBAddUpdateWindowController::~CBAddUpdateWindowController()
{
    // The observer callbacks capture this, and the shared defaults controller would otherwise keep
    // calling them after the object is gone.
    stopObservingDefaults();
}

QString CBAddUpdateWindowController::fullLayoutTitle()
{
    return QStringLiteral("Add and Update Automatically Settings");
}

QString CBAddUpdateWindowController::updateOnlyLayoutTitle()
{
    return QStringLiteral("Update Automatically Settings");
}

QString CBAddUpdateWindowController::helpPath(const QString& applicationName)
{
    // Only the application name is lowered: "Albums" gives "/albums/manual/add-update-auto.html".
    return QStringLiteral("/%1/manual/add-update-auto.html").arg(applicationName.toLower());
}

// ---- The window ----

void CBAddUpdateWindowController::windowDidLoad()
{
    CBWindowController::windowDidLoad();
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("addUpdateSettingsWindow"));
    dialog->setWindowTitle(fullLayoutTitle());

    checkBoxMsg = new QLabel(QStringLiteral("Choose what is downloaded from the online database when albums are added "
                                            "or updated automatically. Adding and updating share these settings."),
                             dialog);
    checkBoxMsg->setObjectName(QStringLiteral("checkBoxMsg"));
    checkBoxMsg->setWordWrap(true);
    checkBoxMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Its text lines up with the boxes below.
    checkBoxMsg->setContentsMargins(kMargin - kMessageX, 0, kMargin - kMessageX, 0);

    // The prefix changes only the outlet names. Both boxes bind the same four defaults, so a tick
    // in one also shows in the other.
    addAutoBox = makeSwitchBox("addAutoBox", QStringLiteral("When adding albums"), QStringLiteral("add"));
    updateAutoBox = makeSwitchBox("updateAutoBox", QStringLiteral("When updating albums"), QStringLiteral("update"));

    linksBox = new QGroupBox(QStringLiteral("Links"), dialog);
    linksBox->setObjectName(QStringLiteral("linksBox"));
    auto* linksLayout = new QVBoxLayout(linksBox);
    linksLayout->addWidget(makeSwitch(linksBox, QStringLiteral("includeLinksCheckBox"),
                                      QStringLiteral("Include links from Stashworks Atlas"),
                                      kSearchPreferencesIncludeLinksFromStashworksConnect));

    // Makes a button that runs its action with a null sender. The connection keeps the name
    // pointer, so the name must be a string literal or live as long as the button. With the button
    // as context object, the connection ends when the button is destroyed.
    const auto button = [&](const char* name, const QString& title, void (CBAddUpdateWindowController::*action)(CBObject*)) {
        auto* made = new QPushButton(title, dialog);
        made->setObjectName(QLatin1String(name));
        made->setAutoDefault(false);
        QObject::connect(made, &QPushButton::clicked, made,
                         [this, action, name] { CBRunGuarded(name, [&] { (this->*action)(nullptr); }); });
        return made;
    };
    helpButton = button("helpButton", QStringLiteral("Help"), &CBAddUpdateWindowController::showHelp);
    helpButton->setToolTip(QStringLiteral("Open the manual page on adding and updating automatically"));
    cancelButton = button("cancelButton", QStringLiteral("Cancel"), &CBAddUpdateWindowController::cancel);
    okButton = button("okButton", QStringLiteral("OK"), &CBAddUpdateWindowController::close);
    // As no button here is auto-default, Enter presses OK even while Help or Cancel has the focus.
    okButton->setDefault(true);

    dialog->installEventFilter(new KeyWatcher(dialog, this));
    // Comes last because it measures every box, the message and the buttons; the dialog has no
    // layout of its own to place them.
    placeWidgets();
}

QGroupBox* CBAddUpdateWindowController::makeSwitchBox(const char* outletName, const QString& title, const QString& prefix)
{
    auto* box = new QGroupBox(title, window());
    box->setObjectName(QLatin1String(outletName));
    auto* layout = new QVBoxLayout(box);
    for (const Switch& entry : kDownloadSwitches) {
        // "addDownloadFrontCover", "updateDownloadFrontCover", ...
        const QString name = prefix + QLatin1String(entry.outlet);
        layout->addWidget(makeSwitch(box, name, QLatin1String(entry.title), *entry.key));
    }
    // Takes up spare height, so the check boxes stay at the top when placeWidgets stretches the
    // box to the taller one's height.
    layout->addStretch(1);
    return box;
}

QCheckBox* CBAddUpdateWindowController::makeSwitch(QWidget* parent, const QString& outletName, const QString& title,
                                                   const QString& key)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(outletName);
    // The key path is "values." and the default's name, the same form windowDidBecomeKey observes.
    // Ownership of the binding passes to bindValue.
    CBWidgetBinding::bindValue(box, std::make_unique<CBBinding>(CBUserDefaultsController::sharedUserDefaultsController(),
                                                                QStringLiteral("values.") + key));
    return box;
}

// Computes all geometry afresh from size hints and m_updateOnly, so it can run again after each
// layout change. Positions build downwards: message, boxes, links, buttons.
void CBAddUpdateWindowController::placeWidgets()
{
    QDialog* dialog = window();
    // The adding box is measured even when it is hidden, so column width and box height do not
    // depend on the layout.
    const QSize addHint = addAutoBox->sizeHint();
    const QSize updateHint = updateAutoBox->sizeHint();
    // The narrow layout gives the links box and the buttons one column's width.
    const int column = std::max({kMinimumColumnWidth, addHint.width(), updateHint.width(), linksBox->sizeHint().width(),
                                 helpButton->sizeHint().width() + cancelButton->sizeHint().width()
                                     + okButton->sizeHint().width() + 2 * kSpacing});
    // Two columns need three margins, one column needs two: with a column of 250 the full width is
    // 30 + 500 = 530 and the narrow width 20 + 250 = 270.
    const int fullWidth = 3 * kMargin + 2 * column;
    const int narrowWidth = 2 * kMargin + column;
    const int width = m_updateOnly ? narrowWidth : fullWidth;

    // The message keeps one height in both layouts: enough for the narrower one.
    if (m_messageHeight == 0)
        m_messageHeight = std::max(checkBoxMsg->heightForWidth(fullWidth - 2 * kMessageX),
                                   checkBoxMsg->heightForWidth(narrowWidth - 2 * kMessageX));
    // A height of 0 means not yet measured; the first pass sets it, and later passes reuse it so
    // the boxes below do not shift between layouts.
    checkBoxMsg->setGeometry(kMessageX, kMargin, width - 2 * kMessageX, m_messageHeight);

    const int boxesTop = kMargin + m_messageHeight + kSpacing;
    const int boxHeight = std::max(addHint.height(), updateHint.height());
    addAutoBox->setGeometry(kMargin, boxesTop, column, boxHeight);
    addAutoBox->setVisible(!m_updateOnly);
    // With a column of 250 the updating box starts at 20 + 250 = 270 in the full layout; in the
    // narrow one it takes the hidden adding box's place at 10.
    updateAutoBox->setGeometry(m_updateOnly ? kMargin : 2 * kMargin + column, boxesTop, column, boxHeight);
    updateAutoBox->setVisible(true);

    const int linksTop = boxesTop + boxHeight + kSpacing;
    const int linksHeight = linksBox->sizeHint().height();
    linksBox->setGeometry(kMargin, linksTop, width - 2 * kMargin, linksHeight);

    const int buttonsTop = linksTop + linksHeight + 2 * kSpacing;
    const int buttonHeight = std::max({okButton->sizeHint().height(), cancelButton->sizeHint().height(),
                                       helpButton->sizeHint().height()});
    helpButton->setGeometry(kMargin, buttonsTop, helpButton->sizeHint().width(), buttonHeight);
    // OK and Cancel share the wider hint and are placed from the right edge. With a width of 530
    // and buttons of 80, OK starts at 440 and Cancel at 352, ending 8 short of OK.
    const int okWidth = std::max(okButton->sizeHint().width(), cancelButton->sizeHint().width());
    okButton->setGeometry(width - kMargin - okWidth, buttonsTop, okWidth, buttonHeight);
    cancelButton->setGeometry(width - kMargin - 2 * okWidth - kSpacing, buttonsTop, okWidth, buttonHeight);

    // A narrower window keeps its centre where it was placed.
    const int oldWidth = dialog->width();
    // The old width has to be read before this call changes it. Fixing the size also keeps the
    // user from resizing a window whose widgets would not follow.
    dialog->setFixedSize(width, buttonsTop + buttonHeight + kMargin);
    // WA_Moved is set once the window has been given a position; before that there is no centre to
    // keep. Going from 530 to 270 moves the left edge right by 130, and going back moves it left
    // by 130.
    if (dialog->testAttribute(Qt::WA_Moved) && oldWidth != width)
        dialog->move(dialog->x() + (oldWidth - width) / 2, dialog->y());
}

void CBAddUpdateWindowController::setUpdateOnlyLayout(bool updateOnly)
{
    // Set before anything is placed, since placeWidgets chooses the layout from this flag.
    m_updateOnly = updateOnly;
    QDialog* dialog = window();
    placeWidgets();
    // Set here for both cases, because windowDidLoad always gives the window the full layout's
    // title.
    dialog->setWindowTitle(updateOnly ? updateOnlyLayoutTitle() : fullLayoutTitle());
    if (updateOnly) {
        // The frame may be wider than the window once the window manager has framed it.
        QRect message = checkBoxMsg->geometry();
        // Must follow placeWidgets, which sets the message's geometry from the window's own width.
        // When the frame adds nothing, both give the same result: 270 - 10 = 260.
        message.setWidth(dialog->frameGeometry().width() - 10);
        checkBoxMsg->setGeometry(message);
    }
}

// ---- The flags ----

void CBAddUpdateWindowController::enableImagesDropdowns()
{
    // One of the pair is enough: crew on and cast off still turns the adding flag on. The updating
    // flag is worked out the same way from its own two defaults.
    setIsAddCastCrewImagesEnabled(defaultIsOn(kSearchPreferencesDownloadCast) || defaultIsOn(kSearchPreferencesDownloadCrew));
    setIsUpdateCastCrewImagesEnabled(defaultIsOn(kSearchPreferencesUpdateCast) || defaultIsOn(kSearchPreferencesUpdateCrew));
}

// An unchanged value returns early, so observers hear only of real changes. The assignment must
// stay between the two notices, so that the old value is still readable at the first and the new
// one at the second.
void CBAddUpdateWindowController::setIsAddCastCrewImagesEnabled(bool enabled)
{
    if (m_addCastCrewImagesEnabled == enabled)
        return;
    const QString key = QStringLiteral("isAddCastCrewImagesEnabled");
    willChangeValueForKey(key);
    m_addCastCrewImagesEnabled = enabled;
    didChangeValueForKey(key);
}

// Follows the same order as the adding flag's setter, under its own key.
void CBAddUpdateWindowController::setIsUpdateCastCrewImagesEnabled(bool enabled)
{
    if (m_updateCastCrewImagesEnabled == enabled)
        return;
    const QString key = QStringLiteral("isUpdateCastCrewImagesEnabled");
    willChangeValueForKey(key);
    m_updateCastCrewImagesEnabled = enabled;
    didChangeValueForKey(key);
}

void CBAddUpdateWindowController::windowDidBecomeKey()
{
    // Runs before the early return and before observing starts, because the defaults may have
    // changed while nobody was watching them.
    enableImagesDropdowns();
    // Becoming key again without resigning adds no second round of observers.
    if (isObservingDefaults())
        return;
    // One observer for each of the four defaults; whichever changes, both flags are recomputed.
    // The tokens are needed for removal, and a non-empty list is also what marks the observing as
    // on.
    CBUserDefaultsController* defaults = CBUserDefaultsController::sharedUserDefaultsController();
    for (const QString* key : kFlagKeys)
        m_observations.push_back(defaults->addObserver(QStringLiteral("values.") + *key,
                                                       [this](CBObject*, const QString&) { enableImagesDropdowns(); }));
}

void CBAddUpdateWindowController::windowDidResignKey()
{
    stopObservingDefaults();
}

// May be called repeatedly: with no tokens it returns without touching the shared controller.
// Clearing the list afterwards lets the next activation register again.
void CBAddUpdateWindowController::stopObservingDefaults()
{
    if (m_observations.empty())
        return;
    CBUserDefaultsController* defaults = CBUserDefaultsController::sharedUserDefaultsController();
    for (int token : m_observations)
        defaults->removeObserver(token);
    m_observations.clear();
}

bool CBAddUpdateWindowController::prepareItemForEndEdit()
{
    // Observing ends before the base class finishes the edit; a deactivation or close that follows
    // finds no tokens left.
    stopObservingDefaults();
    return CBWindowController::prepareItemForEndEdit();
}

void CBAddUpdateWindowController::windowWillClose()
{
    stopObservingDefaults();
    CBWindowController::windowWillClose();
}

// ---- Actions ----

void CBAddUpdateWindowController::showHelp(CBObject*)
{
    const CBApplicationDelegate* application = CBApplication::sharedApplication()->delegate();
    if (!application) {
        CBDebugLog(QStringLiteral("No application delegate: no help page"));
        return;
    }
    // Strict parsing makes a malformed address invalid. The host is checked as well because a bare
    // path such as "/albums/manual" is a valid QUrl without one.
    const QUrl url(application->serviceURL(CBServiceHost::WebSite, helpPath(application->applicationName())), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        CBDebugLog(QStringLiteral("Help page not opened, not an address: %1").arg(url.toString()));
        return;
    }
    if (!application->openURL(url))
        CBDebugLog(QStringLiteral("Help page not handed to the browser: %1").arg(url.toString()));
}

void CBAddUpdateWindowController::close(CBObject*)
{
    // The document answers it: the update it was about to run then runs.
    if (CBObject* opener = delegate(); opener && opener->respondsToSelector(QStringLiteral("setShouldProceedWithUpdate")))
        opener->performSelector(QStringLiteral("setShouldProceedWithUpdate"));
    // Comes after the message, so the delegate has its answer before the window commits. A missing
    // delegate, or one without that selector, is passed over and the window still commits.
    commitWindow();
}

// Undoes no check box, since the ticks are already stored as defaults. It differs from OK only in
// not telling the delegate to go on.
void CBAddUpdateWindowController::cancel(CBObject*)
{
    commitWindow();
}
