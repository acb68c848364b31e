/*
 * Keeps the program-wide state behind one shared object and makes it reachable both by direct
 * calls and by key or selector name. The list font, its row heights and the year list are worked
 * out on first request and then kept in Private; font changes go through replaceListFont, which
 * announces each value in turn. Keyboard events reach handleKeyEvent through an application event
 * filter that exists only after installEventHook. The menu actions find the open collection, run a
 * window modally and, for field names, have the main window refresh itself afterwards.
 */
#include "shell/CBApplication.h"

#include "foundation/CBDebugger.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "foundation/CBPreferenceKeys.h"
#include "shell/CBWindowController.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString kDefaultFont = QStringLiteral("defaultFont");
const QString kDefaultFontName = QStringLiteral("defaultFontName");
const QString kTableRowHeight = QStringLiteral("tableRowHeight");
const QString kSourceListRowHeight = QStringLiteral("sourceListRowHeight");

// The cast is unchecked: it relies on the key readers registered for this class being handed a
// CBApplication.
const CBApplication* app(const CBObject* object)
{
    return static_cast<const CBApplication*>(object);
}

QStringList numbersFromOne(int last)
{
    QStringList numbers;
    numbers.reserve(last);
    for (int n = 1; n <= last; ++n)
        numbers << QString::number(n);
    return numbers;
}

// The result is not rounded: a line measuring 15.5 gives a row of 17.5.
double rowHeightForFont(const QFont& font)
{
    return QFontMetricsF(font).size(Qt::TextSingleLine, QStringLiteral("Kind of Blue")).height() + 2.0;
}

// NaN has no order against other numbers, so it is tested by itself and gets the floor. A height
// of 17.5 gives 20, and 24 stays 24.
double sourceListHeightFor(double tableRowHeight)
{
    return std::isnan(tableRowHeight) ? 20.0 : std::max(20.0, tableRowHeight);
}

// Observers of the key hear the change.
template<typename T>
void changeAnnounced(CBObject* object, const QString& key, T& field, T value)
{
    // The first notice goes out while the field still holds the old value and the second once the
    // new one is readable, so the assignment has to stay between them.
    object->willChangeValueForKey(key);
    field = std::move(value);
    object->didChangeValueForKey(key);
}

// The application-wide key watch. Qt hands one key event first to its window and then to each
// widget on its way (focus widget, then parents that it propagates to); only the window's
// delivery is looked at, so every key counts once, as the system sent it. Mouse presses are
// offered the same way: a click during a scanner's capture gives the keys back to the window.
class KeyWatch final : public QObject
{
public:
    std::function<bool(QEvent*)> handle;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        const bool watchedType = type == QEvent::KeyPress || type == QEvent::KeyRelease
                                 || type == QEvent::MouseButtonPress;
        // isWindowType is true for a QWindow but not for a QWidget, not even a top-level one. That
        // is what lets the native window's delivery through and drops the later ones to widgets.
        if (!watchedType || !watched->isWindowType() || !handle)
            return false;
        // Stays false unless the handler finishes and says otherwise, so an event whose handling
        // is cut short still goes on to its window.
        bool consumed = false;
        CBRunGuarded("Watching the keyboard", [&] { consumed = handle(event); });
        return consumed;
    }
};

// The document is set before the window loads, so that loading code can already use it, and
// centering needs the loaded window. The controller lives only for this call. An unusable class
// name shows nothing.
void runModalOverMainWindow(const QString& className, CBDocument* document)
{
    std::unique_ptr<CBWindowController> controller = CBWindowController::modalWindowWithSubClass(className);
    if (!controller)
        return;
    controller->setRootDocument(document);
    controller->loadWindow();
    controller->centerOnMainWindow();
    controller->showModal();
}

} // namespace

// Caps Lock is deliberately absent from this list, because handleKeyEvent treats its press as a
// notice of its own.
bool CBApplication::isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

struct CBApplication::Private
{
    // Empty means the system date.
    std::function<QDate()> clock;
    QStringList years;
    // Empty until ensureFont or a font change fills it; both row heights count as unset until
    // then.
    std::optional<QFont> font;
    QString fontName;
    double tableRowHeight = 0;
    double sourceListRowHeight = 0;
    QPointer<QWidget> mainWindow;
    std::unique_ptr<KeyWatch> keyWatch;
    KeyEventSink keySink;

    // The list font starts as the system font at 13 points; made on first use, when a Qt
    // application exists to measure it.
    void ensureFont()
    {
        // This test also protects a font or height set earlier from being overwritten by the
        // starting values.
        if (font)
            return;
        QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        system.setPointSizeF(13.0);
        // These first values are assigned directly, so observers get no change notice for them.
        font = system;
        tableRowHeight = rowHeightForFont(system);
        sourceListRowHeight = sourceListHeightFor(tableRowHeight);
    }

    bool handleKeyEvent(QEvent* event)
    {
        // Qt knows no Caps Lock modifier: the key itself stands for it. Pressing a modifier key
        // alone types nothing and is no key press with Shift (Qt reports Shift on its own press).
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Typing a capital A with Shift gives two presses: the first is Shift itself and posts
            // nothing, the second carries the Shift modifier and posts once. The cast above holds
            // because the type was tested first.
            if ((key->modifiers().testFlag(Qt::ShiftModifier) && !CBApplication::isModifierKey(key->key()))
                || key->key() == Qt::Key_CapsLock)
                CBNotificationCenter::defaultCenter().postNotification(kShiftKeyPressed);
        }
        // The notice goes out first, so a key the sink consumes is still announced.
        const KeyEventSink sink = keySink; // the sink may replace itself
        return sink && sink(event);
    }
};

// Makes the properties readable by key and the menu actions callable by selector. Only readers are
// registered here; changes go through the setters.
CB_REGISTER_CLASS(CBApplication, CBObject)
{
    cls.addKey(QStringLiteral("arrayOfYears"), &CBApplication::arrayOfYears);
    cls.addKey(QStringLiteral("arrayOfMonths"), &CBApplication::arrayOfMonths);
    cls.addKey(QStringLiteral("arrayOfDays"), &CBApplication::arrayOfDays);
    cls.addKey(kDefaultFont, [](const CBObject* o) { return QVariant::fromValue(app(o)->defaultFont()); });
    cls.addKey(kDefaultFontName, &CBApplication::defaultFontName);
    cls.addKey(kTableRowHeight, &CBApplication::tableRowHeight);
    cls.addKey(kSourceListRowHeight, &CBApplication::sourceListRowHeight);
    // The menu actions, sender ignored.
    using Action = void (CBApplication::*)();
    const std::pair<const char*, Action> actions[] = {
        {"orderFrontStandardAboutPanel:", &CBApplication::orderFrontStandardAboutPanel},
        {"fieldDefaults:", &CBApplication::fieldDefaults},
        {"fieldNames:", &CBApplication::fieldNames},
        {"editColumns:", &CBApplication::editColumns},
        {"modifyFont:", &CBApplication::modifyFont},
    };
    // Each lambda takes its own copy of the member pointer, since the local table is gone by the
    // time a menu calls it. A new action without arguments needs only a row in the table.
    for (const auto& [selector, action] : actions)
        cls.addOperation(QLatin1String(selector), [action = action](CBObject* o, const QVariantList&) {
            (static_cast<CBApplication*>(o)->*action)();
            return QVariant();
        });
}

CBApplication* CBApplication::sharedApplication()
{
    // Built on the first call, possibly before a Qt application exists, so the constructor must
    // not touch fonts or event filters.
    static CBApplication application;
    return &application;
}

CBApplication::CBApplication() : d(std::make_unique<Private>()) {}

CBApplication::~CBApplication()
{
    // The shared instance is destroyed after main returns, when a Qt application local to main is
    // already gone; hence the test for one before the filter is removed.
    if (d->keyWatch && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(d->keyWatch.get());
}

// ---- Version ----

QString CBApplication::getVersionString() const
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(ARCHIVIST_VERSION) : version;
}

// The text is split again on each call. With "2.5.1b", index 1 gives 5, index 2 gives 0 because
// "1b" is not a number, and index 3 gives 0 because it is missing.
int CBApplication::versionComponent(int index) const
{
    const QStringList components = getVersionString().split(QLatin1Char('.'));
    return index < components.size() ? components.at(index).toInt() : 0;
}

int CBApplication::majorNumber() const
{
    return versionComponent(0);
}

int CBApplication::minorNumber() const
{
    return versionComponent(1);
}

int CBApplication::buildNumber() const
{
    return versionComponent(2);
}

int CBApplication::svnNumber() const
{
    return versionComponent(3);
}

QString CBApplication::appVersion() const
{
    return QStringLiteral("%1.%2.%3").arg(majorNumber()).arg(minorNumber()).arg(buildNumber());
}

// Unlike the single readers, this leaves out what the text lacks: "2.5" gives two entries, while
// buildNumber() would still answer 0.
QVariantMap CBApplication::getVersionNumbers() const
{
    static const char* const kNames[] = {"majorNumber", "minorNumber", "buildNumber", "svnNumber"};
    const QStringList components = getVersionString().split(QLatin1Char('.'));
    QVariantMap numbers;
    for (int i = 0; i < 4 && i < components.size(); ++i)
        numbers.insert(QString::fromLatin1(kNames[i]), components.at(i).toInt());
    return numbers;
}

// For a program at 2.5.0, "2.4.9" is old because 4 is below 5 at the second component. "2.5"
// matches as far as it goes and is not old, and a fourth component is ignored.
bool CBApplication::isOldVersion(const QString& version) const
{
    const QStringList components = version.split(QLatin1Char('.'));
    const int own[] = {majorNumber(), minorNumber(), buildNumber()};
    // A greater earlier component makes the version newer whatever follows (3.0.0 is not older
    // than 2.5.0), so the first component that differs decides.
    for (int i = 0; i < 3 && i < components.size(); ++i) {
        const int theirs = components.at(i).toInt();
        if (theirs != own[i])
            return theirs < own[i];
    }
    return false;
}

QString CBApplication::appVersionName() const
{
    return QStringLiteral("LodeStone");
}

// ---- Date lists ----

QStringList CBApplication::arrayOfYears() const
{
    // The list can be filled from a const method because constness does not reach through the
    // pointer d. For 2024 it runs from 2027 down to 1925.
    if (d->years.isEmpty()) {
        const int year = (d->clock ? d->clock() : QDate::currentDate()).year();
        d->years.reserve(105);
        for (int y = year + 3; y >= year - 99; --y)
            d->years << QString::number(y);
    }
    return d->years;
}

QStringList CBApplication::arrayOfMonths() const
{
    static const QStringList months = numbersFromOne(12);
    return months;
}

QStringList CBApplication::arrayOfDays() const
{
    static const QStringList days = numbersFromOne(31);
    return days;
}

void CBApplication::setClock(std::function<QDate()> today)
{
    d->clock = std::move(today);
    // arrayOfYears fills the list only when it is empty, so without this a new clock would have no
    // effect after the first request.
    d->years.clear();
}

// ---- The open collection ----

CBDocument* CBApplication::mainWindowDocument() const
{
    return CBDocumentController::sharedDocumentController().firstDocument();
}

void CBApplication::closeDocumentsExcept(const CBDocument* document)
{
    CBDocumentController::sharedDocumentController().closeDocumentsExcept(document);
}

CBUndoManager* CBApplication::mainDocumentUndoManager() const
{
    // An open document's answer is final, even a null one; the manager set by hand is used only
    // when no document is open.
    if (const CBDocument* document = mainWindowDocument())
        return document->undoManager();
    return m_documentUndoManager;
}

QWidget* CBApplication::mainWindow() const
{
    return d->mainWindow;
}

void CBApplication::setMainWindow(QWidget* window)
{
    d->mainWindow = window;
}

// ---- Files ----

QString CBApplication::supportFolder() const
{
    if (!m_delegate)
        return {};
    const QString dataLocation = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataLocation.isEmpty())
        return {};
    const QString path = dataLocation + QLatin1Char('/') + m_delegate->applicationLongName();
    const QFileInfo info(path);
    // Whatever already stands at the path settles the answer: a directory is used as it is, and
    // anything else is logged and refused, as no folder can be made there.
    if (info.exists()) {
        if (info.isDir())
            return path;
        CBSystemLog(QStringLiteral("ERROR: %1 should be a directory").arg(path));
        return {};
    }
    if (!QDir().mkpath(path)) {
        CBSystemLog(QStringLiteral("ERROR: Unable to create directory at %1").arg(path));
        return {};
    }
    return path;
}

QString CBApplication::temporaryFile() const
{
    // Uniqueness rests on the random identifier; the folder is not searched for a clash.
    return QDir::tempPath() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void CBApplication::setDelegate(CBApplicationDelegate* delegate)
{
    m_delegate = delegate;
    CBProduct::setCurrent(delegate);
}

// ---- List font and row heights ----

QFont CBApplication::defaultFont() const
{
    d->ensureFont();
    return *d->font;
}

QFont CBApplication::getDefaultFont() const
{
    return defaultFont();
}

// The starting font is made first, so that passing that same font counts as no change. The font is
// announced before the heights and the name, so an observer of the font still reads the old
// heights. A font with 14-point lines ends with heights 16 and 20, one with 22-point lines with 24
// and 24.
bool CBApplication::replaceListFont(const QFont& font)
{
    d->ensureFont();
    if (font == *d->font)
        return false;
    changeAnnounced(this, kDefaultFont, d->font, std::optional(font));
    const double height = rowHeightForFont(font);
    setTableRowHeight(height);
    setSourceListRowHeight(sourceListHeightFor(height));
    setDefaultFontName(font.family());
    return true;
}

void CBApplication::setDefaultFont(const QFont& font)
{
    // An unchanged font stops here, which spares the tree rebuild and the writing of preferences.
    if (!replaceListFont(font))
        return;
    // With no collection open the font is not stored: the system font of a fresh start never is.
    CBDocument* document = mainWindowDocument();
    if (!document)
        return;
    // A collection still opening builds its folder tree once it is ready.
    if (document->hasFinishedOpening())
        document->tellMainWindow(QStringLiteral("reloadOutlineView"));
    // A font sized in pixels reports a point size of -1, so the size it resolves to on screen is
    // stored instead.
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    document->setApplicationPreference(font.family(), kCBPreferencesFontName);
    document->setApplicationPreference(size, kCBPreferencesFontPointSize);
}

// The former font is not remembered here: a caller that wants it back must read it beforehand and
// pass it in again.
void CBApplication::setDefaultFontWhilePrinting(const QFont& font)
{
    replaceListFont(font);
}

QString CBApplication::defaultFontName() const
{
    return d->fontName;
}

void CBApplication::setDefaultFontName(const QString& name)
{
    changeAnnounced(this, kDefaultFontName, d->fontName, name);
}

double CBApplication::tableRowHeight() const
{
    d->ensureFont();
    return d->tableRowHeight;
}

// The starting values are filled in first; otherwise a later ensureFont would replace the height
// given here with its own. setSourceListRowHeight does the same for the same reason.
void CBApplication::setTableRowHeight(double height)
{
    d->ensureFont();
    changeAnnounced(this, kTableRowHeight, d->tableRowHeight, height);
}

double CBApplication::sourceListRowHeight() const
{
    d->ensureFont();
    return d->sourceListRowHeight;
}

void CBApplication::setSourceListRowHeight(double height)
{
    d->ensureFont();
    changeAnnounced(this, kSourceListRowHeight, d->sourceListRowHeight, height);
}

void CBApplication::modifyFont()
{
    QFontDialog dialog(defaultFont());
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    // selectedFont is set when the dialog is accepted, so it is read only after a committed
    // answer; cancelling leaves the list font alone.
    if (CBModalRunner::shared().runModal(&dialog) == CBModalResponseCommitted)
        setDefaultFont(dialog.selectedFont());
}

// ---- Menu actions ----

void CBApplication::orderFrontStandardAboutPanel()
{
    // The document may be null here: this window also opens without a collection, unlike the field
    // windows below.
    runModalOverMainWindow(QStringLiteral("CBAboutWindowController"), mainWindowDocument());
}

void CBApplication::fieldDefaults()
{
    if (CBDocument* document = mainWindowDocument())
        runModalOverMainWindow(QStringLiteral("CBFieldDefaults"), document);
}

void CBApplication::fieldNames()
{
    CBDocument* document = mainWindowDocument();
    if (!document)
        return;
    CBObject* window = document->layoutController();
    // Asks before sending, so a missing window, or one without the selector, is passed over
    // quietly.
    const auto tellWindow = [window](const char* selector) {
        if (window && window->respondsToSelector(QLatin1String(selector)))
            window->performSelector(QLatin1String(selector));
    };
    // Has to come before the modal run, because the columns are set up again after it.
    tellWindow("saveSelectedTableViewIDs");
    runModalOverMainWindow(QStringLiteral("CBFieldNamesController"), document);
    // The labels may have changed whatever the window answered.
    for (const char* selector : {"setupTableColumns", "refreshDetailView", "updateStatisticsMenu"})
        tellWindow(selector);
}

void CBApplication::editColumns()
{
    CBDocument* document = mainWindowDocument();
    CBObject* window = document ? document->layoutController() : nullptr;
    // The selector takes a sender, for which an empty value is passed.
    if (window && window->respondsToSelector(QStringLiteral("editTableColumns:")))
        window->performSelector(QStringLiteral("editTableColumns:"), {QVariant()});
}

// ---- Keyboard ----

void CBApplication::installEventHook()
{
    // The watch object doubles as the mark that the filter is installed, so repeated calls do
    // nothing.
    if (d->keyWatch)
        return;
    QCoreApplication* qtApplication = QCoreApplication::instance();
    // Nothing is kept on this path, so a later call can still install the watch once Qt is
    // running.
    if (!qtApplication) {
        CBSystemLog(QStringLiteral("No Qt application to watch the keyboard of"));
        return;
    }
    d->keyWatch = std::make_unique<KeyWatch>();
    // Set before the filter goes in. It captures this object, whose destructor takes the filter
    // out again.
    d->keyWatch->handle = [this](QEvent* event) { return d->handleKeyEvent(event); };
    qtApplication->installEventFilter(d->keyWatch.get());
}

void CBApplication::setKeyEventSink(KeyEventSink sink)
{
    // The sink is looked up at each event, so it may be set before or after the hook is installed
    // and counts from the next event on.
    d->keySink = std::move(sink);
}
