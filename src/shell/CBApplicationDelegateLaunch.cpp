// The application delegate's start-up and shut-down: creation, the launch steps, the loading
// panel, the first collection, the small window shown while no collection window is up, the flag
// pictures of country values, the replacement of the store by a backup copy, and the ordered
// shut-down.

#include "foundation/CBPreferenceKeys.h"
#include "shell/CBApplicationDelegate.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItemDelegatePolicy.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBString.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationTermination.h"
#include "shell/CBBackups.h"
#include "shell/CBCloudServices.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "shell/CBPackageLock.h"
#include "shell/CBScannerServices.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The bundle's "Defaults" list, compiled into the program.
const QString kDefaultsPropertyList = QStringLiteral(":/resources/Defaults.plist");

const QString kLoadingText = QStringLiteral("Loading collection. This could take a few minutes. Please do not quit the program.");
const QString kUpdatingText = QStringLiteral(
    "Updating collection to the latest version. This could take a few minutes. Please do not quit the program.");

std::function<Qt::KeyboardModifiers()>& modifierQuery()
{
    static std::function<Qt::KeyboardModifiers()> query;
    return query;
}

std::function<void()>& terminateHandler()
{
    static std::function<void()> handler;
    return handler;
}

CBUserDefaults& userDefaults()
{
    return CBUserDefaults::standardUserDefaults();
}

CBDocument* openDocumentForLaunch()
{
    return CBApplication::sharedApplication()->mainWindowDocument();
}

QString documentsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder.isEmpty() ? QDir::homePath() + QStringLiteral("/Documents") : folder;
}

// Makes the collection's window the active one with a field of it holding the keyboard focus.
void focusCollectionWindow(QWidget* window)
{
    window->raise();
    window->activateWindow();
    if (window->focusWidget())
        return;
    QWidget* next = window->nextInFocusChain();
    while (next != window && !(next->isVisibleTo(window) && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)))
        next = next->nextInFocusChain();
    if (next != window)
        next->setFocus(Qt::ActiveWindowFocusReason);
}

// Flag pictures by the words of a country or language name; the first rule with a word in the
// name wins (case-sensitive), so "English (USA)" is American and "Swiss German" German.
struct FlagRule
{
    const char* words[4];
    const char* file;
};

constexpr FlagRule kFlagRules[] = {
    {{"Australian", "Australia"}, "aus.jpg"},
    {{"Belgian", "Belgium"}, "be.jpg"},
    {{"Canadian", "Canada"}, "can.jpg"},
    {{"Danish", "Denmark"}, "dk.jpg"},
    {{"French", "France"}, "fr.jpg"},
    {{"Japanese", "Japan"}, "jap.jpg"},
    {{"German", "Germany"}, "ger.jpg"},
    {{"Indian", "India"}, "ind.jpg"},
    {{"Italian", "Italy"}, "it.jpg"},
    {{"Dutch", "Netherlands"}, "nl.jpg"},
    {{"Russian", "Russia"}, "ru.jpg"},
    {{"Spanish", "Spain"}, "sp.jpg"},
    {{"Swedish", "Sweden"}, "swe.jpg"},
    {{"Swiss", "Switzerland"}, "swi.jpg"},
    {{"English (USA)"}, "usa.jpg"},
    {{"English", "UK", "Great Britain", "United Kingdom"}, "uk.jpg"},
    {{"USA"}, "usa.jpg"},
};

// Whether a recorded image names no file: empty, or nowhere to be found. A bare name with no
// collection folder to look in counts as missing.
bool namesNoFile(const QString& recorded)
{
    const QFileInfo file(CBImageStorage::processedPath(recorded));
    return recorded.isEmpty() || file.isRelative() || !file.isFile();
}

bool renameFile(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void removeJournalFiles(const QString& store)
{
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(store + QLatin1String(suffix));
}

// The loading panel: a spinner and one line of text, up while a collection opens.
class LoadingPanel final : public QWidget
{
public:
    LoadingPanel() : QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
    {
        setWindowTitle(QApplication::applicationName());
        auto* layout = new QVBoxLayout(this);
        m_text = new QLabel(this);
        m_text->setWordWrap(true);
        m_text->setMinimumWidth(380);
        m_spinner = new QProgressBar(this);
        m_spinner->setRange(0, 0); // busy, no amount
        m_spinner->setTextVisible(false);
        layout->addWidget(m_text);
        layout->addWidget(m_spinner);
    }
    QLabel* m_text;
    QProgressBar* m_spinner;
};

} // namespace

// ---- The small window of a desktop without menu bar ----

class CBNoCollectionWindow final : public QWidget
{
public:
    explicit CBNoCollectionWindow(CBApplicationDelegate* delegate) : m_delegate(delegate)
    {
        setWindowTitle(QApplication::applicationName());
        setObjectName(QStringLiteral("noCollectionWindow"));
        auto* layout = new QVBoxLayout(this);
        m_collection = new QLabel(this);
        m_collection->setObjectName(QStringLiteral("collection"));
        m_collection->setWordWrap(true);
        m_collection->setMinimumWidth(360);
        layout->addWidget(m_collection);
        auto* buttons = new QHBoxLayout;
        const struct
        {
            const char* name;
            const char* title;
            void (CBNoCollectionWindow::*action)();
        } actions[] = {
            {"new", "New…", &CBNoCollectionWindow::newCollection},
            {"open", "Open…", &CBNoCollectionWindow::openCollection},
            {"quit", "Quit", &CBNoCollectionWindow::quit},
        };
        for (const auto& action : actions) {
            auto* button = new QPushButton(QString::fromUtf8(action.title), this);
            button->setObjectName(QString::fromLatin1(action.name));
            connect(button, &QPushButton::clicked, this,
                    [this, call = action.action] { CBRunGuarded("A command of the small window", [&] { (this->*call)(); }); });
            buttons->addWidget(button);
        }
        layout->addLayout(buttons);
    }

    void refresh()
    {
        // A collection closing (Close) has lost its window already; it is not open any more.
        const CBDocument* document = openDocumentForLaunch();
        if (document && (document->isClosed() || !document->layoutController()))
            document = nullptr;
        m_collection->setText(document ? QStringLiteral("Open collection: %1").arg(QDir::toNativeSeparators(document->filePath()))
                                       : QStringLiteral("No collection is open."));
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // A quit the person cancels keeps the window: it may be the only one.
        bool quitting = true;
        CBRunGuarded("Closing the small window", [this, &quitting] { quitting = m_delegate->terminate(); });
        if (quitting)
            event->accept();
        else
            event->ignore();
    }

private:
    void newCollection()
    {
        m_delegate->newDocument();
        refresh();
    }

    void openCollection()
    {
        m_delegate->openCollection(this);
        refresh();
    }

    void quit() { m_delegate->terminate(); }

    CBApplicationDelegate* m_delegate;
    QLabel* m_collection;
};

struct CBApplicationDelegate::Launch
{
    bool wokeUpFromNib = false;
    bool continued = false;
    // The product's launch steps are running: a continuation that comes meanwhile (its timer
    // fires inside their modal alerts) waits for them.
    bool inProductLaunchSteps = false;
    bool continuationDue = false;
    bool terminating = false;
    // The quit question is up: another request to quit waits for its answer.
    bool askingToQuit = false;
    // The open collection's changes could not be saved when the program quit.
    bool changesLost = false;
    std::unique_ptr<LoadingPanel> loadingPanel;
    std::unique_ptr<CBNoCollectionWindow> noCollectionWindow;
    QPointer<QMenu> backupsMenu;
    // Cancels delayed calls when the delegate goes first.
    QObject guard;

    LoadingPanel& panel()
    {
        if (!loadingPanel)
            loadingPanel = std::make_unique<LoadingPanel>();
        return *loadingPanel;
    }
};

CBApplicationDelegate::CBApplicationDelegate() : m_launch(std::make_unique<Launch>())
{
    // Before any store is opened.
    CBAddRelationshipMigrationMethodIfMissing();
}

CBApplicationDelegate::~CBApplicationDelegate()
{
    // Emptied before the window goes, which tells this delegate to release it.
    m_prefController.reset();
    CBApplication* application = CBApplication::sharedApplication();
    if (application->delegate() == this)
        application->setDelegate(nullptr);
}

// ---- Creation and launch ----

void CBApplicationDelegate::init()
{
    CBApplication::sharedApplication()->setDelegate(this);
    registerMetadata();
    setupDefaults();
}

void CBApplicationDelegate::awakeFromNib()
{
    if (m_launch->wokeUpFromNib)
        return;
    m_launch->wokeUpFromNib = true;
    updateMainmenuToolbar();
    initFieldNameMetadata();
    CBDebugLog(QStringLiteral("No software-update component: updates come with the system's packages"));
    userDefaults().setObject(false, kAddFilesScreenIsOpen);
}

void CBApplicationDelegate::setModifierQueryForTesting(std::function<Qt::KeyboardModifiers()> query)
{
    modifierQuery() = std::move(query);
}

void CBApplicationDelegate::applicationWillFinishLaunching()
{
    // Qt restores no windows, so there is no restoration to switch off.
    const Qt::KeyboardModifiers held = modifierQuery() ? modifierQuery()() : QGuiApplication::queryKeyboardModifiers();
    if (CBDebugger::shouldEnableForModifiers(held))
        CBDebugger::enableDebugger(true);
    if (QFile::exists(kDefaultsPropertyList))
        userDefaults().registerDefaultsFromFile(kDefaultsPropertyList);
}

QString CBApplicationDelegate::collectionsFolder() const
{
    const QString tag = CBString::capitalizedStringWithoutNumbers(baseXMLTag().toLower());
    return QStringLiteral("%1/Stashworks/%2 Archivist").arg(documentsFolder(), tag);
}

QStringList CBApplicationDelegate::collectionsInFolder(const QString& folder) const
{
    const QFileInfoList found = QDir(folder).entryInfoList({QStringLiteral("*.") + databaseFileExtension()},
                                                           QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    QStringList names;
    for (const QFileInfo& package : found)
        names.append(package.fileName());
    return names;
}

QString CBApplicationDelegate::unreadSettingsText(const QString& readError, const QStringList& kept, const QString& made) const
{
    QString text = readError
                   + QStringLiteral(" The program starts with its standard settings, which replace the file when they are "
                                    "next saved.");
    text += QStringLiteral(" Your collections are as they were, in the folder \"%1\"")
                .arg(QDir::toNativeSeparators(collectionsFolder()));
    if (!kept.isEmpty())
        text += QStringLiteral(" (%1)").arg(kept.join(QStringLiteral(", ")));
    text += QStringLiteral(" unless you keep them elsewhere: open yours with File > Open.");
    if (!made.isEmpty())
        text += QStringLiteral(" Meanwhile the new collection \"%1\" is open.").arg(QDir::toNativeSeparators(made));
    return text;
}

void CBApplicationDelegate::applicationDidFinishLaunching()
{
    CBUserDefaults& defaults = userDefaults();
    if (!defaults.boolForKey(kPreferencesLayoutSizesDeleted)) {
        if (CBDocument* document = openDocumentForLaunch())
            document->removePreferenceForKey(kPreferencesLayoutSizes);
        defaults.setObject(true, kPreferencesLayoutSizesDeleted);
    }
    showLoadingPanel(false);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(application, &QGuiApplication::lastWindowClosed, &m_launch->guard,
                         [this] { CBRunGuarded("The last window closed", [this] { lastWindowDidClose(); }); });
    CBPerformAfterDelay(
        [this] {
            if (m_launch->inProductLaunchSteps)
                m_launch->continuationDue = true;
            else
                continueApplicationDidFinishLaunching();
        },
        0.1, &m_launch->guard);

    m_launch->inProductLaunchSteps = true;
    // A failing step of the product must not keep the collection from opening.
    CBRunGuarded("The product's launch steps", [this] { applicationDidFinishLaunchingProduct(); });
    m_launch->inProductLaunchSteps = false;
    if (m_launch->continuationDue) {
        m_launch->continuationDue = false;
        continueApplicationDidFinishLaunching();
    }
}

void CBApplicationDelegate::applicationDidFinishLaunchingProduct() {}

void CBApplicationDelegate::continueApplicationDidFinishLaunching()
{
    if (m_launch->continued)
        return;
    m_launch->continued = true;
    CBUserDefaults& defaults = userDefaults();
    const QString unread = defaults.readError();

    bool opened = false;
    bool lastFailed = false;
    const QString last = defaults.stringForKey(kPreferencesLastOpenFileURL);
    if (!last.isEmpty()) {
        const QUrl url(last);
        QString error;
        opened = url.isValid()
                 && CBDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(url, true, &error);
        if (!opened) {
            // It stays the collection to open: a disk that is full, unmounted or read-only today
            // may be back at the next start, and a new empty collection in its place would hide it.
            lastFailed = true;
            hideLoadingPanel();
            const QString place = url.isLocalFile() ? url.toLocalFile() : last;
            CBSystemLog(QStringLiteral("The last collection %1 could not be opened: %2").arg(place, error));
            alertFailure(QStringLiteral("The collection \"%1\" could not be opened.").arg(place),
                         (error.isEmpty() ? QString() : error + QLatin1Char(' '))
                             + QStringLiteral("It is opened again at the next start; New and Open choose another "
                                              "collection now."));
        }
    }
    hideLoadingPanel();

    // Collections there before this start: settings that could not be read name no last
    // collection, and the person is told where theirs are.
    const QStringList kept = unread.isEmpty() ? QStringList() : collectionsInFolder(collectionsFolder());
    QString made;
    if (!opened && !lastFailed) {
        const QString extension = databaseFileExtension();
        const QString folder = documentsFolder();
        QString path = QStringLiteral("%1/%2.%3").arg(collectionsFolder(), QStringLiteral("MyCollection"), extension);
        for (int n = 1; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
            path = QStringLiteral("%1/%2%3.%4").arg(folder, QStringLiteral("MyCollection"), QString::number(n), extension);
        if (newDBWithFilePath(path))
            made = path;
    }
    if (!unread.isEmpty()) {
        // Over the new collection's window, which would otherwise come up above it.
        QWidget* window = CBApplication::sharedApplication()->mainWindow();
        alertFailure(QStringLiteral("Your settings could not be read."), unreadSettingsText(unread, kept, made),
                     window && window->isVisible() ? window : nullptr);
    }

    if (CBCloudServices* cloud = CBCloudServices::installed())
        cloud->retrieveLogin();
    else
        CBDebugLog(QStringLiteral("retrieveLogin skipped: no web account"));
    if (CBScannerServices* scanners = CBScannerServices::installed()) {
        scanners->initializeScanners();
        if (defaults.integerForKey(kPelloScannerOnStart) == 1) {
            scanners->setClientConfiguration(QStringLiteral("CodePage=4"));
            scanners->connectXMPP();
        }
    } else {
        CBDebugLog(QStringLiteral("initializeScanners skipped: no scanners"));
    }
    const QString statusMenu = QStringLiteral("setCollectionMenuSelectedState:");
    CBObject* mainWindow = openDocumentForLaunch() ? openDocumentForLaunch()->layoutController() : nullptr;
    if (mainWindow && respondsToSelector(statusMenu))
        performSelector(statusMenu, {mainWindow->valueForKey(QStringLiteral("collectionStatusGroup"))});
    else
        CBDebugLog(QStringLiteral("%1 skipped: no collection-status menu").arg(statusMenu));

    runOneTimeSettingsMigrations();

    if (CBDocument* document = openDocumentForLaunch()) {
        QString error;
        const qint64 count
            = document->managedObjectContext()->countForFetchRequest(CBFetchRequest(collectibleName()), &error);
        if (count == 0)
            defaults.setObject(connectRevision(), kConnectRevisionNumber);
    }
    // The migrations are done once, even when the program does not get to quit in order.
    defaults.synchronize();
    showNoCollectionWindow();
}

void CBApplicationDelegate::runOneTimeSettingsMigrations()
{
    CBUserDefaults& defaults = userDefaults();
    if (!defaults.boolForKey(kCheckForOldAddUpdateSettingsDone)) {
        const std::pair<QString, QString> addToUpdate[] = {
            {kSearchPreferencesDownloadFrontCover, kSearchPreferencesUpdateFrontCover},
            {kSearchPreferencesDownloadMoviePoster, kSearchPreferencesUpdateMoviePoster},
            {kSearchPreferencesDownloadPreviewArt, kSearchPreferencesUpdatePreviewArt},
            {kSearchPreferencesDownloadBackdrop, kSearchPreferencesUpdateBackdrop},
        };
        for (const auto& [from, to] : addToUpdate) {
            if (!CBIsNil(defaults.objectForKey(from)))
                defaults.setObject(defaults.integerForKey(from), to);
        }
        if (!CBIsNil(defaults.objectForKey(kSearchPreferencesIncludeTrailerLinks))) {
            const qlonglong value = defaults.integerForKey(kSearchPreferencesIncludeTrailerLinks);
            defaults.setObject(value, kSearchPreferencesDownloadTrailerLinks);
            defaults.setObject(value, kSearchPreferencesUpdateTrailerLinks);
        }
        defaults.setObject(true, kCheckForOldAddUpdateSettingsDone);
    }
    if (!defaults.boolForKey(kCheckForOldBackCoverSettingsDone)) {
        // The old values meant: 0 front only, 1 both, 2 none; the new ones count up.
        const qlonglong old = defaults.integerForKey(kSearchPreferencesDownloadBackCover);
        defaults.setObject(old == 0 ? 1 : old == 1 ? 2 : 0, kSearchPreferencesDownloadBackCover);
        defaults.setObject(true, kCheckForOldBackCoverSettingsDone);
    }
}

// ---- New collections ----

bool CBApplicationDelegate::newDBWithFilePath(const QString& path)
{
    std::shared_ptr<CBDocument> document = createDocument(nullptr);
    if (!document)
        return false;
    document->initializeDatabase();
    return writeAndOpenNewDocument(document, path);
}

bool CBApplicationDelegate::writeAndOpenNewDocument(const std::shared_ptr<CBDocument>& document, const QString& path)
{
    const QString failed = QStringLiteral("The collection \"%1\" could not be created.").arg(path);
    const QString parent = QFileInfo(path).absolutePath();
    if (!QFileInfo(parent).isDir() && !CBDocument::createDirectory(parent)) {
        const QString reason = QStringLiteral("The folder %1 could not be made.").arg(parent);
        CBSystemLog(QStringLiteral("The new collection %1 could not be written: %2").arg(path, reason));
        alertFailure(failed, reason);
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    CBDebugLog(QStringLiteral("Writing new document"));
    QString error;
    if (!document->writeSafelyToURL(url, document->databaseName(), CBSaveOperation::SaveAs, &error)) {
        CBSystemLog(QStringLiteral("The new collection %1 could not be written: %2").arg(path, error));
        alertFailure(failed, error);
        return false;
    }
    document->setFileURL(url);
    document->setFileType(document->databaseName());
    CBDocumentController::sharedDocumentController().addDocument(document);
    document->makeWindowControllers();
    document->showWindows();
    CBDocument* open = openDocumentForLaunch();
    resolveIconImages(open ? open->managedObjectContext() : nullptr);
    userDefaults().setObject(connectRevision(), kConnectRevisionNumber);
    CBDebugLog(QStringLiteral("Everything seems OK here"));
    CBDebugLog(QStringLiteral("OK!!!!!"));
    return true;
}

void CBApplicationDelegate::alertFailure(const QString& message, const QString& reason, QWidget* parent)
{
    CBAlert alert;
    alert.messageText = message;
    alert.informativeText = reason;
    alert.style = CBAlertStyle::Critical;
    CBModalRunner::shared().runAlert(alert, parent);
}

// ---- Loading panel ----

namespace {

// Windows exist only in a widget application, on its main thread; a call from elsewhere is handed
// to the main thread.
bool onWindowThread(std::function<void()> again)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    if (CBIsMainThread())
        return true;
    CBPerformOnMainThread(std::move(again));
    return false;
}

} // namespace

void CBApplicationDelegate::showLoadingPanel(bool updating)
{
    if (!onWindowThread([this, updating] { showLoadingPanel(updating); }))
        return;
    LoadingPanel& panel = m_launch->panel();
    panel.m_text->setText(updating ? kUpdatingText : kLoadingText);
    panel.show();
    panel.raise();
    panel.activateWindow();
}

void CBApplicationDelegate::setLoadingText(const QString& text)
{
    if (!onWindowThread([this, text] { setLoadingText(text); }))
        return;
    LoadingPanel& panel = m_launch->panel();
    panel.m_text->setText(text);
    if (panel.isVisible())
        panel.repaint();
}

void CBApplicationDelegate::hideLoadingPanel()
{
    if (!onWindowThread([this] { hideLoadingPanel(); }))
        return;
    const bool wasVisible = m_launch->loadingPanel && m_launch->loadingPanel->isVisible();
    if (m_launch->loadingPanel)
        m_launch->loadingPanel->hide();
    // The panel had the keyboard: it goes back to the collection's window, or the window's
    // shortcuts (New, Open) wait for a click in it.
    QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
    if (wasVisible && mainWindow && mainWindow->isVisible())
        focusCollectionWindow(mainWindow);
}

QString CBApplicationDelegate::loadingText() const
{
    return m_launch->loadingPanel ? m_launch->loadingPanel->m_text->text() : QString();
}

bool CBApplicationDelegate::isLoadingPanelVisible() const
{
    return m_launch->loadingPanel && m_launch->loadingPanel->isVisible();
}

// ---- The small window ----

void CBApplicationDelegate::showNoCollectionWindow()
{
    if (m_launch->terminating || !onWindowThread([this] { showNoCollectionWindow(); }))
        return;
    QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
    if (mainWindow && mainWindow->isVisible()) {
        if (m_launch->noCollectionWindow)
            m_launch->noCollectionWindow->hide();
        return;
    }
    if (!m_launch->noCollectionWindow)
        m_launch->noCollectionWindow = std::make_unique<CBNoCollectionWindow>(this);
    m_launch->noCollectionWindow->refresh();
    m_launch->noCollectionWindow->show();
    m_launch->noCollectionWindow->raise();
}

QWidget* CBApplicationDelegate::noCollectionWindow() const
{
    return m_launch->noCollectionWindow.get();
}

void CBApplicationDelegate::lastWindowDidClose()
{
    if (!m_launch->terminating)
        showNoCollectionWindow();
}

void CBApplicationDelegate::collectionWindowDidShow()
{
    // A collection closed and opened again (a restore, an open from the small window) showed the
    // small window in between; it would stay behind the new window.
    QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
    if (m_launch->noCollectionWindow && mainWindow && mainWindow->isVisible())
        m_launch->noCollectionWindow->hide();
}

void CBApplicationDelegate::setTerminateHandlerForTesting(std::function<void()> handler)
{
    terminateHandler() = std::move(handler);
}

namespace {

// What waits for the person ends before the program quits, so that one request quits from any
// state. Modal windows close as their title bar closes them, innermost first (their runs leave as
// the event loop unwinds); the open album sheet then ends as its OK does, keeping what was typed,
// which the shut-down saves with the rest.
void endWaitsBeforeQuitting(CBDocument* document)
{
    QList<QWidget*> asked;
    while (QWidget* window = CBModalRunner::shared().currentModalWindow()) {
        // A window that refuses (an alert without a Cancel) is left to the loop's end.
        if (asked.contains(window))
            break;
        asked << window;
        window->close();
    }
    CBObject* sheet = document ? document->editController() : nullptr;
    if (sheet && sheet->respondsToSelector(QStringLiteral("commitWindow:")))
        CBRunGuarded("Ending the edit to quit", [sheet] { sheet->performSelector(QStringLiteral("commitWindow:"), {QVariant()}); });
}

} // namespace

bool CBApplicationDelegate::terminate()
{
    if (m_launch->askingToQuit)
        return false;
    CBDocument* document = openDocumentForLaunch();
    endWaitsBeforeQuitting(document);
    if (document) {
        m_launch->askingToQuit = true;
        const bool quit = document->saveBeforeQuitting();
        m_launch->askingToQuit = false;
        if (!quit)
            return false;
    }
    m_launch->terminating = true;
    if (terminateHandler())
        terminateHandler()();
    else
        // Every event loop leaves, nested modal ones too, and no window is asked again: a quit
        // through QCoreApplication::quit closes them one by one, and one that refuses stops it.
        QCoreApplication::exit(0);
    return true;
}

// ---- Termination requests ----

namespace {

constexpr std::array<int, 3> kTerminationSignals = {SIGTERM, SIGINT, SIGHUP};
// The write end of the socket pair; the signal handler only writes a byte to it.
int s_terminationSocket = -1;

void writeTerminationByte(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_terminationSocket, &byte, 1);
    errno = saved;
}

class CBTerminationRequests final : public QObject
{
public:
    explicit CBTerminationRequests(CBApplicationDelegate& delegate) : m_delegate(delegate) {}

    ~CBTerminationRequests() override
    {
        if (m_signalsInstalled)
            for (std::size_t i = 0; i < kTerminationSignals.size(); ++i)
                ::sigaction(kTerminationSignals[i], &m_previous[i], nullptr);
        delete m_notifier;
        s_terminationSocket = -1;
        for (int socket : m_sockets)
            if (socket >= 0)
                ::close(socket);
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeEventFilter(this);
    }

    void install()
    {
        QCoreApplication* application = QCoreApplication::instance();
        application->installEventFilter(this);
#ifndef QT_NO_SESSIONMANAGER
        // The desktop's log-out: the program saves and ends as on any other quit.
        if (auto* gui = qobject_cast<QGuiApplication*>(application))
            connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { quit(); });
#endif
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, m_sockets) != 0) {
            CBSystemLog(QStringLiteral("Termination requests will end the program without saving"));
            return;
        }
        s_terminationSocket = m_sockets[1];
        m_notifier = new QSocketNotifier(m_sockets[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char byte = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_sockets[0], &byte, 1);
            quit();
        });
        struct sigaction action = {};
        action.sa_handler = writeTerminationByte;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kTerminationSignals.size(); ++i)
            ::sigaction(kTerminationSignals[i], &action, &m_previous[i]);
        m_signalsInstalled = true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The platform's quit would close the windows one by one, and any of them may refuse.
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
            return false;
        quit();
        return true;
    }

private:
    void quit()
    {
        CBRunGuarded("Quitting on request", [this] { m_delegate.terminate(); });
    }

    CBApplicationDelegate& m_delegate;
    int m_sockets[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    std::array<struct sigaction, kTerminationSignals.size()> m_previous = {};
    bool m_signalsInstalled = false;
};

} // namespace

std::unique_ptr<QObject> CBQuitOnTerminationRequests(CBApplicationDelegate& delegate)
{
    auto requests = std::make_unique<CBTerminationRequests>(delegate);
    requests->install();
    return requests;
}

int CBApplicationDelegate::exitStatus() const
{
    return m_launch->changesLost ? 1 : 0;
}

// ---- Shut-down ----

void CBApplicationDelegate::applicationWillTerminate()
{
    m_launch->terminating = true;
    CBDebugger::closeSharedDebugger();
    CBDebugLog(QStringLiteral("Application will terminate!"));
    CBUserDefaults& defaults = userDefaults();
    defaults.synchronize();
    CBDocument* document = openDocumentForLaunch();
    if (document) {
        document->cancelOpenEditSheet();
        CBObject* mainWindow = document->layoutController();
        if (mainWindow && mainWindow->respondsToSelector(QStringLiteral("terminateApp")))
            mainWindow->performSelector(QStringLiteral("terminateApp"));
        else
            CBDebugLog(QStringLiteral("terminateApp skipped: no main window"));
        // Changes the person gave up on when asked are not tried again; any other failure is told.
        if (!document->changesGivenUp())
            document->saveDocument();
        m_launch->changesLost = document->isDocumentEdited();
        document->savePreferencesToFile();
    }
    storeFieldNameMetadata();
    CBDebugLog(QStringLiteral("Closing mainWindowDocument"));
    if (document)
        document->close();
    CBDebugLog(QStringLiteral("mainWindowDocument closed"));
    // The main window keeps its layout in the user defaults as it goes: written again.
    defaults.synchronize();
    m_launch->noCollectionWindow.reset();
    m_launch->loadingPanel.reset();
}

// ---- Flag pictures ----

QString CBApplicationDelegate::templateLanguageIcons(const QString& name) const
{
    if (name.isEmpty())
        return QStringLiteral("");
    for (const FlagRule& rule : kFlagRules)
        for (const char* word : rule.words)
            if (word && name.contains(QLatin1String(word)))
                return CBImageStorage::bundleImagePath(QString::fromLatin1(rule.file));
    return QStringLiteral("");
}

void CBApplicationDelegate::repairPickListImages(
    CBManagedObjectContext* context, const QString& entityName,
    const std::function<QString(const QString& displayName, bool forTemplate)>& imageFor)
{
    for (CBManagedObject* object : context->executeFetchRequest(CBFetchRequest(entityName))) {
        auto* value = dynamic_cast<CBLookupItem*>(object);
        if (!value)
            continue;
        if (namesNoFile(value->Image()))
            value->setImage(imageFor(value->DisplayName(), false));
        if (namesNoFile(value->TemplateImage()))
            value->setTemplateImage(imageFor(value->DisplayName(), true));
    }
}

void CBApplicationDelegate::resolveIconImages(CBManagedObjectContext* context)
{
    if (!context)
        return;
    repairPickListImages(context, QStringLiteral("Country"),
                         [this](const QString& name, bool) { return templateLanguageIcons(name); });
    QString error;
    if (!context->save(&error))
        CBSystemLog(QStringLiteral("Save error: %1").arg(error));
}

// ---- Backups menu and restore ----

QMenu* CBApplicationDelegate::getBackupsMenu() const
{
    return m_launch->backupsMenu;
}

void CBApplicationDelegate::setBackupsMenu(QMenu* menu)
{
    m_launch->backupsMenu = menu;
}

bool CBApplicationDelegate::closeAndOpenDocument(const QString& givenPath)
{
    CBDocumentController& controller = CBDocumentController::sharedDocumentController();
    std::shared_ptr<CBDocument> document = controller.sharedDocument(openDocumentForLaunch());
    const QString failed = QStringLiteral("The backup could not be restored.");
    if (!document) {
        alertFailure(failed, QStringLiteral("No collection is open."));
        return false;
    }
    // Only a copy in the backup folder, under a name the backups may use, is opened at all.
    const QFileInfo given(givenPath);
    const QString backupPath = CBBackups::copyPath(CBDocument::backupFolder(), given.fileName());
    if (backupPath.isEmpty() || given.canonicalFilePath().isEmpty()
        || QFileInfo(backupPath).canonicalFilePath() != given.canonicalFilePath()) {
        alertFailure(failed, QStringLiteral("The copy %1 is not a file of the backup folder.").arg(givenPath));
        return false;
    }
    const QString package = document->filePath();
    const QUrl packageURL = document->fileURL();
    const QString store = document->documentStoreURLFromPath(package).toLocalFile();
    const CBManagedObjectModelPtr model = document->managedObjectModel();
    QString error;
    if (!QFileInfo(backupPath).isReadable() || !CBPersistentStoreCoordinator::checkStoreFile(*model, backupPath, &error)) {
        alertFailure(failed, error.isEmpty() ? QStringLiteral("The copy %1 cannot be read.").arg(backupPath) : error);
        return false;
    }

    // The package stays this program's from the close to the reopen.
    const std::shared_ptr<CBPackageLock> holding = CBPackageLock::acquire(package);
    // Closed and released first: no connection of ours may hold the store while it is replaced.
    const std::weak_ptr<CBDocument> watch = document;
    document->close();
    document.reset();
    auto reopen = [&] {
        QString openError;
        if (!controller.openDocumentWithContentsOfURL(packageURL, true, &openError))
            alertFailure(QStringLiteral("The collection \"%1\" could not be opened.").arg(package), openError);
    };
    auto keepOriginal = [&](const QString& why) {
        CBSystemLog(QStringLiteral("error %1").arg(why));
        alertFailure(failed, why + QStringLiteral(" The collection was left as it was."));
        if (watch.expired())
            reopen();
        return false;
    };
    if (!watch.expired())
        return keepOriginal(QStringLiteral("The collection is still in use."));
    CBBackups::step(QStringLiteral("restore closed"));

    const QString storeName = QFileInfo(store).fileName();
    const QString temporary = QDir(package).filePath(QLatin1Char('.') + storeName + QStringLiteral(".restoring"));
    const QString replaced = QDir(package).filePath(QLatin1Char('.') + storeName + QStringLiteral(".replaced"));
    auto discard = [&](const QString& why) {
        QFile::remove(temporary);
        removeJournalFiles(temporary);
        QFile::remove(replaced);
        return keepOriginal(why);
    };
    const auto progress = [](int, int) { return CBBackups::step(QStringLiteral("restore copying")); };
    if (!CBPersistentStoreCoordinator::copyStoreFile(backupPath, temporary, &error, progress))
        return discard(error);
    if (!CBPersistentStoreCoordinator::checkStoreFile(*model, temporary, &error))
        return discard(error);
    removeJournalFiles(temporary);
    // The old store stays reachable until the restored one has opened.
    QFile::remove(replaced);
    const bool keptAside = ::link(QFile::encodeName(store).constData(), QFile::encodeName(replaced).constData()) == 0;
    // Its log is folded in and removed: a log left beside the store would be replayed into the
    // restored one.
    if (!CBPersistentStoreCoordinator::checkpointStoreFile(store, &error))
        CBSystemLog(QStringLiteral("The log of %1 could not be folded in: %2").arg(store, error));
    removeJournalFiles(store);
    if (!CBBackups::step(QStringLiteral("restore renaming")))
        return discard(QStringLiteral("The restore was stopped."));
    if (!renameFile(temporary, store))
        return discard(QStringLiteral("%1 could not replace the store: %2").arg(temporary, QString::fromLocal8Bit(std::strerror(errno))));
    CBBackups::step(QStringLiteral("restore renamed"));

    // The open that follows makes no backup of what was just restored.
    const QString preferencesFile = QDir(package).filePath(QStringLiteral("preferences.plist"));
    const std::optional<QVariant> stored = CBPropertyList::readFile(preferencesFile);
    if (!stored || stored->typeId() == QMetaType::QVariantMap) {
        QVariantMap preferences = stored ? stored->toMap() : QVariantMap();
        preferences.insert(kPreferenceJustRestored, true);
        if (!CBPropertyList::writeFile(preferencesFile, preferences, &error))
            CBSystemLog(QStringLiteral("error %1").arg(error));
    }

    QString openError;
    if (CBDocument* reopened = controller.openDocumentWithContentsOfURL(packageURL, true, &openError)) {
        QFile::remove(replaced);
        reopened->forgetSyncPositionAfterRestore();
        return true;
    }
    if (keptAside && renameFile(replaced, store)) {
        removeJournalFiles(store);
        alertFailure(failed, openError + QStringLiteral(" The collection was left as it was."));
        reopen();
    } else {
        alertFailure(QStringLiteral("The collection \"%1\" could not be opened.").arg(package), openError);
    }
    return false;
}
