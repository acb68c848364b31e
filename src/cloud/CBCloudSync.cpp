// The cloud sync window: the state query and its checks, the four figures, the run's start and end
// with the persisted position keys, messages, the error sheets and the error list.

#include "cloud/CBCloudSync.h"

#include "cloud/CBConnectWindowControllerBase.h"
#include "cloudsync/CBAccountManager.h"
#include "cloudsync/CBConnectHTTP.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "platform/CBMainThread.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBModalRunner.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// The names registered here are how other code reaches the window without its type: operations by
// selector, figures and progress by key. This file does the same with the comparison and message
// windows, so a renamed string breaks its callers at run time, not when compiling.
CB_REGISTER_CLASS(CBCloudSync, CBWindowController)
{
    using T = CBCloudSync;
    cls.addOperation(QStringLiteral("syncChanges:"), &T::syncChanges);
    cls.addOperation(QStringLiteral("closeButtonClicked:"), &T::closeButtonClicked);
    cls.addOperation(QStringLiteral("goToCloudCollection:"), &T::goToCloudCollection);
    cls.addOperation(QStringLiteral("closeErrorListPanel:"), &T::closeErrorListPanel);
    cls.addKey(QStringLiteral("isRunning"), &T::isRunning);
    cls.addKey(QStringLiteral("numLocalChanges"), &T::numLocalChanges);
    cls.addKey(QStringLiteral("numLocalDeletes"), &T::numLocalDeletes);
    cls.addKey(QStringLiteral("numCloudChanges"), &T::numCloudChanges);
    cls.addKey(QStringLiteral("numCloudDeletes"), &T::numCloudDeletes);
    cls.addKey(QStringLiteral("numCloudItems"), &T::numCloudItems);
    cls.addKey(QStringLiteral("progressValue"), &T::progressValue);
    cls.addKey(QStringLiteral("progressValueSub"), &T::progressValueSub);
}

namespace {

// The bars run over this many steps for the 0.0 to 1.0 of the progress values.
constexpr int kCloudWindowBarSteps = 1000;
// How long the messages a run adds wait for the view at most.
constexpr int kCloudWindowMessagesEveryMs = 100;

const QString kCloudWindowTitle = QStringLiteral("Sync with TAV Cloud");
// Both the button's title and the words the messages quote, so "Click ..." names the button as the
// user sees it.
const QString kCloudWindowSyncChanges = QStringLiteral("Sync Changes");
const QString kCloudWindowCancel = QStringLiteral("Cancel");
const QString kCloudWindowDone = QStringLiteral("Done");
const QString kCloudWindowSyncing = QStringLiteral("Syncing changes with TAV Cloud");
const QString kCloudWindowUnknownFigure = QStringLiteral("–");

// Null when there is no application object; each caller has its own fallback for that.
CBApplicationDelegate* cloudWindowDelegate()
{
    CBApplication* application = CBApplication::sharedApplication();
    return application ? application->delegate() : nullptr;
}

// A help page of the maker's site: "/<application name in lower case>/manual/mac/topic/<topic>".
QString cloudWindowHelpPage(const QString& topic)
{
    CBApplicationDelegate* delegate = cloudWindowDelegate();
    const QString name = delegate ? delegate->applicationName().toLower() : QStringLiteral("music");
    const QString path = QStringLiteral("/%1/manual/mac/topic/%2").arg(name, topic);
    // Without a delegate there is no host to add, so the bare path is the answer.
    return delegate ? delegate->serviceURL(CBServiceHost::WebSite, path) : path;
}

CBAlert cloudWindowAlert(const QString& messageText, const QString& informativeText,
                         CBAlertStyle style = CBAlertStyle::Warning)
{
    CBAlert alert;
    alert.messageText = messageText;
    alert.informativeText = informativeText;
    alert.buttons = {QStringLiteral("OK")};
    alert.style = style;
    return alert;
}

// The window's alerts come as sheets at its bottom edge, over the buttons a sheet blocks anyway:
// centred, they hid the figures or the newest messages (the top of the list) the alert is about.
void cloudWindowBeginAlertSheet(const CBAlert& alert, QWidget* window,
                                std::function<void(int code, bool suppressionChecked)> didEnd)
{
    // The sheet is begun first, because the box to be moved exists only after that. Without a
    // parent window there is nothing to place it against.
    CBModalRunner::shared().beginAlertSheet(alert, window, std::move(didEnd));
    if (!window)
        return;
    const QList<QMessageBox*> boxes = window->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly);
    // Searched from the newest child back: an older box with the same text may still be among the
    // children, and the one just begun is the one to move.
    for (auto it = boxes.crbegin(); it != boxes.crend(); ++it) {
        QMessageBox* box = *it;
        if (!box->isVisible() || box->text() != alert.messageText)
            continue;
        const QRect frame = window->frameGeometry();
        const QRect own = box->frameGeometry();
        // QRect's bottom() is the last row inside, hence the + 1. For a window at (100, 50) of 520
        // x 440 and a box of 300 x 150, x is 100 + 110 = 210 and y is 489 + 1 - 150 = 340, so both
        // lower edges meet.
        box->move(frame.x() + (frame.width() - own.width()) / 2, frame.bottom() + 1 - own.height());
        return;
    }
}

// "albums" ("album" for one), as messages name them.
QString cloudWindowCollectiblesName(int count = 2)
{
    CBApplicationDelegate* delegate = cloudWindowDelegate();
    if (count == 1)
        return delegate ? delegate->collectibleName().toLower() : QStringLiteral("album");
    return delegate ? delegate->collectiblesName().toLower() : QStringLiteral("albums");
}

// Keeps "never stored" apart from a stored 0: an absent value, one that is no number, or no
// document at all gives the caller's own default. The sync position depends on it, since -1 and 0
// take different paths in synchronizeWithCloud.
int cloudWindowPreferenceInt(CBDocument* document, const QString& key, int missing)
{
    const QVariant value = document ? document->preferenceForKey(key) : QVariant();
    bool ok = false;
    const int number = value.toInt(&ok);
    return value.isValid() && ok ? number : missing;
}

// Makes the next run treat the whole collection as changed here. It is used when the cloud holds
// nothing of it: after a clear the user answered with an upload, and before a first sync to an
// empty cloud. The document must not be null.
void cloudWindowMarkEveryAlbumDirty(CBDocument* document)
{
    for (CBCollectible* collectible : document->allRootObjects())
        collectible->setDirty(true);
    // The marks are what the next run uploads: they must outlast this window.
    if (CBManagedObjectContext* context = document->managedObjectContext()) {
        QString error;
        // A failed save is only logged: the marks still hold in memory, so a run started from this
        // window uploads the albums all the same.
        if (context->hasChanges() && !context->save(&error))
            CBDebugLog(QStringLiteral("CBCloudSync: the dirty marks could not be saved: %1").arg(error));
    }
}

} // namespace

CBCloudSync::CBCloudSync()
{
    m_collectiblesForUpdate.clear();
    m_errorList.clear();
    initialize();
}

// The engine holds a pointer to this object, so it is let go before any other member is destroyed.
CBCloudSync::~CBCloudSync()
{
    // The engine lets go of a run still under way; it calls nothing on us afterwards.
    m_syncService.reset();
    if (m_addContext)
        CBNotificationCenter::defaultCenter().removeObserver(m_addContextObserver);
}

// Makes a fresh engine and zeroes the figures, for the constructor and for resetSync. The error
// list and the set of known figures are left alone: syncChanges empties the one,
// synchronizeWithCloud the other.
void CBCloudSync::initialize()
{
    m_syncService = std::make_unique<TAVSyncService>(this);
    m_numLocalChanges = 0;
    m_numLocalDeletes = 0;
    m_numCloudChanges = 0;
    m_numCloudDeletes = 0;
    m_totalChangesDone = 0;
    m_deletedGUIDs = QStringList();
}

// ---- The window ----

void CBCloudSync::windowDidLoad()
{
    // The widgets belong to the dialog and are deleted with it. The code that runs later tests its
    // widget pointers before use, because a figure or message can also be set while no window is
    // loaded.
    QDialog* dialog = window();
    dialog->setWindowTitle(kCloudWindowTitle);
    dialog->setObjectName(QStringLiteral("CloudSync"));
    auto* layout = new QVBoxLayout(dialog);

    auto* figures = new QGridLayout;
    // Each figure takes two grid columns, caption then value: logical column 0 fills grid columns
    // 0 and 1, logical column 1 fills 2 and 3. That is why the stretch below goes to columns 1 and
    // 3, the value columns.
    const auto figure = [dialog, figures](const QString& title, const QString& name, int row, int column) {
        auto* caption = new QLabel(title, dialog);
        auto* value = new QLabel(QStringLiteral("0"), dialog);
        value->setObjectName(name);
        value->setMinimumWidth(60);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        figures->addWidget(caption, row, column * 2);
        figures->addWidget(value, row, column * 2 + 1);
        return value;
    };
    m_localChanges = figure(QStringLiteral("Local changes:"), QStringLiteral("localChanges"), 0, 0);
    m_localDeletes = figure(QStringLiteral("Local deletes:"), QStringLiteral("localDeletes"), 1, 0);
    m_cloudChanges = figure(QStringLiteral("Cloud changes:"), QStringLiteral("cloudChanges"), 0, 1);
    m_cloudDeletes = figure(QStringLiteral("Cloud deletes:"), QStringLiteral("cloudDeletes"), 1, 1);
    figures->setColumnStretch(1, 1);
    figures->setColumnStretch(3, 1);
    figures->setHorizontalSpacing(16);
    layout->addLayout(figures);

    // Makes one caption with its bar below and hands both back through the references, so the
    // overall pair and the pair for the single item are built alike.
    const auto bar = [dialog, layout](const QString& barName, const QString& textName, QPointer<QProgressBar>& barOut,
                                      QPointer<QLabel>& textOut) {
        textOut = new QLabel(dialog);
        textOut->setObjectName(textName);
        layout->addWidget(textOut);
        barOut = new QProgressBar(dialog);
        barOut->setObjectName(barName);
        barOut->setRange(0, kCloudWindowBarSteps);
        barOut->setValue(0);
        barOut->setTextVisible(false);
        layout->addWidget(barOut);
    };
    bar(QStringLiteral("progressBar"), QStringLiteral("progressMessage"), m_progressBar, m_progressMessage);
    bar(QStringLiteral("progressBarSub"), QStringLiteral("progressMessageSub"), m_progressBarSub, m_progressMessageSub);

    m_messagesView = new QPlainTextEdit(dialog);
    m_messagesView->setObjectName(QStringLiteral("messagesView"));
    m_messagesView->setReadOnly(true);
    m_messagesView->setMinimumHeight(140);
    layout->addWidget(m_messagesView, 1);

    auto* buttons = new QHBoxLayout;
    m_syncButton = new QPushButton(kCloudWindowSyncChanges, dialog);
    m_syncButton->setObjectName(QStringLiteral("syncButton"));
    // Keeps Return from pressing this button: in a QDialog push buttons are auto-default unless
    // told otherwise, and a stray key would start or stop a run.
    m_syncButton->setAutoDefault(false);
    m_closeButton = new QPushButton(QStringLiteral("Close"), dialog);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setAutoDefault(false);
    buttons->addWidget(m_syncButton);
    buttons->addStretch(1);
    buttons->addWidget(m_closeButton);
    layout->addLayout(buttons);
    QObject::connect(m_syncButton, &QPushButton::clicked, dialog, [this] { syncChanges(); });
    QObject::connect(m_closeButton, &QPushButton::clicked, dialog, [this] { closeButtonClicked(); });

    // The error list, shown as a sheet at the end of a run.
    m_errorListPanel = new QDialog(dialog);
    m_errorListPanel->setObjectName(QStringLiteral("errorListPanel"));
    m_errorListPanel->setWindowTitle(QStringLiteral("Errors"));
    auto* panelLayout = new QVBoxLayout(m_errorListPanel);
    m_errorListTable = new QTableWidget(0, 1, m_errorListPanel);
    m_errorListTable->setObjectName(QStringLiteral("errorListTable"));
    m_errorListTable->setHorizontalHeaderLabels({QStringLiteral("Error")});
    m_errorListTable->horizontalHeader()->setStretchLastSection(true);
    m_errorListTable->verticalHeader()->setVisible(false);
    // The list only reports what went wrong; editing a cell would change nothing but the display.
    m_errorListTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_errorListTable->setWordWrap(true);
    panelLayout->addWidget(m_errorListTable);
    auto* panelButtons = new QDialogButtonBox(m_errorListPanel);
    QPushButton* ok = panelButtons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("errorListOKButton"));
    QObject::connect(ok, &QPushButton::clicked, m_errorListPanel, [this] { closeErrorListPanel(); });
    panelLayout->addWidget(panelButtons);
    m_errorListPanel->resize(520, 300);

    dialog->resize(520, 440);
    // Nothing can be synced before the cloud has answered, so the button starts out disabled.
    updateSyncButtonWithCancel(false, false);
    // Comes last: it writes to the bars and figures made above and schedules the first question to
    // the cloud.
    awakeFromNib();
}

void CBCloudSync::awakeFromNib()
{
    CBDebugLog(QStringLiteral("CBCloudSync awakeFromNib"));
    setProgressValue(0.0);
    setItemProgressValue(0.0);
    m_lastError = 0;
    m_windowClosed = false;
    // -1 stands for a collection that was never synced, as opposed to a stored position of 0.
    m_lastUpdateCount = cloudWindowPreferenceInt(rootDocument(), kSyncPersistLastUpdateCount, -1);
    updateChangeCounters();
    // After the modal run has begun, so the window paints while the cloud is asked.
    const std::weak_ptr<char> alive = m_lifetime;
    // The weak pointer expires when this object is destroyed, so a call that comes due afterwards
    // does nothing. The same guard is used wherever a callback or a nested event loop can outlive
    // the window.
    CBPerformAfterDelay(
        [this, alive] {
            if (!alive.expired())
                synchronizeWithCloud();
        },
        0, window());
}

// A run still under way keeps the window open; it has to end or be cancelled first.
bool CBCloudSync::windowShouldClose()
{
    return !isRunning();
}

void CBCloudSync::cancelWindow()
{
    // Escape must not leave a run behind without its window.
    if (isRunning())
        return;
    // The flag is set before the request is cancelled: synchronizeWithCloud goes on as soon as its
    // wait ends, and it must then see that the window has closed and stop without opening a sheet
    // or another window.
    m_windowClosed = true;
    stopStateQuery();
    CBWindowController::cancelWindow();
}

void CBCloudSync::windowWillClose()
{
    m_windowClosed = true;
    stopStateQuery();
    CBWindowController::windowWillClose();
}

// Only signals the query that is waiting, if there is one. askSyncState owns the cancel object and
// clears the pointer itself.
void CBCloudSync::stopStateQuery()
{
    if (m_stateQueryCancel)
        m_stateQueryCancel->cancel();
}

// Asks for the cloud's state and waits for it. state stays empty when no answer came, so callers
// test it as well as response. Because events are handled during the wait, the window may close,
// the document may change or this object may be destroyed before the call returns, and callers
// must check for that.
void CBCloudSync::askSyncState(const TAVSyncParameters& parameters, std::optional<TAVSyncStateData>& state,
                               TAVSyncResponse& response)
{
    // The wait takes the user's input: a close while the cloud has not answered ends the request
    // at once, rather than after the reply or its time-out.
    CBConnectHTTPCancel cancel;
    // A question asked after the close, such as the second one following the comparison, is
    // cancelled from the start instead of holding up the close.
    if (m_windowClosed)
        cancel.cancel();
    const std::weak_ptr<char> alive = m_lifetime;
    // Points at a local object, so it may be set only while this call is on the stack.
    m_stateQueryCancel = &cancel;
    TAVSyncService::getSyncStateForParameters(
        parameters, true,
        [&](const std::optional<TAVSyncStateData>& answer, const TAVSyncResponse& result) {
            state = answer;
            response = result;
        },
        &cancel);
    // The member may be touched only if this object survived the wait; resetting it keeps a later
    // close from cancelling through a dead pointer.
    if (!alive.expired())
        m_stateQueryCancel = nullptr;
}

// The one button does three things, chosen by state and not by its title: it cancels a run under
// way, reads the cloud's state again when the last attempt failed, or starts a run.
void CBCloudSync::syncChanges()
{
    if (isRunning()) {
        // The end is reported through syncServiceDidCancel, which gives the button its normal
        // title back. Close is enabled at once, though windowShouldClose still refuses while the
        // engine runs.
        m_syncService->cancel(false);
        if (m_closeButton)
            m_closeButton->setEnabled(true);
        return;
    }
    if (m_stateUnread) {
        // Nothing was compared, and the checks of this collection and account have not run: the
        // click reads the state again rather than starting a run blind.
        resetSync();
        // resetSync must come first: it replaces the engine and zeroes the figures, so the new
        // question starts from the same state as a freshly opened window.
        synchronizeWithCloud();
        return;
    }
    CBDebugLog(QStringLiteral("CBCloudSync syncChanges"));
    // Errors are gathered per run: those of the last run stay listed until the next one starts
    // here.
    m_errorList.clear();
    setProgressText(kCloudWindowSyncing);
    updateSyncButtonWithCancel(true, true);
    // The parameters are built at the click, so they carry the position and login held now and not
    // those of the time the window opened.
    m_syncService->start(getSyncParameters());
}

void CBCloudSync::closeButtonClicked()
{
    if (isWindowLoaded())
        window()->close();
}

void CBCloudSync::goToCloudCollection()
{
    // Empty when nobody is signed in, and then there is no collection page to open.
    const QString user = loggedInUser();
    if (user.isEmpty())
        return;
    if (CBApplicationDelegate* delegate = cloudWindowDelegate())
        delegate->openMyConnectSite(nullptr, user);
}

void CBCloudSync::closeErrorListPanel()
{
    // Ending the sheet runs the completion given in showErrorList, which resets the engine and
    // asks the cloud again. It does so whatever the response code is.
    if (m_errorListPanel)
        CBModalRunner::shared().endSheet(m_errorListPanel, CBModalResponseCommitted);
}

bool CBCloudSync::isRunning() const
{
    // The engine is briefly absent between the two steps of resetSync; that counts as not running.
    return m_syncService && m_syncService->isRunning();
}

QString CBCloudSync::loggedInUser() const
{
    const CBAccountManager& account = CBAccountManager::sharedManager();
    return account.signedIn() ? account.tavuserName() : QString();
}

// Collects what a query or a run needs from the preferences, the account and the application at
// the moment of the call. A position must therefore be stored in the document before this is
// called if the cloud is to answer relative to it. Missing values have defaults: position -1,
// clear count 0, tag "music" and data set version 3.
TAVSyncParameters CBCloudSync::getSyncParameters() const
{
    CBDocument* document = rootDocument();
    CBApplication* application = CBApplication::sharedApplication();
    CBApplicationDelegate* delegate = cloudWindowDelegate();
    const CBAccountManager& account = CBAccountManager::sharedManager();
    // The list and info tags are derived from this one: "music" gives "musiclist" and "musicinfo".
    const QString tag = delegate ? delegate->baseXMLTag() : QStringLiteral("music");
    const QString version = application ? QStringLiteral("%1.%2.%3")
                                                .arg(application->majorNumber())
                                                .arg(application->minorNumber())
                                                .arg(application->buildNumber())
                                        : QString();
    const QDateTime lastSync = document ? document->applicationPreferenceForKey(kSyncPersistLastSyncTime).toDateTime()
                                        : QDateTime();
    return TAVSyncParameters::syncParametersWithURL(
        QUrl(delegate ? delegate->cloudSyncURL() : QString()), account.tavuserName(), account.tavpassword(), lastSync,
        cloudWindowPreferenceInt(document, kSyncPersistLastUpdateCount, -1), tag, tag + QStringLiteral("list"),
        tag + QStringLiteral("info"), version, cloudWindowPreferenceInt(document, kSyncPersistLastClearCount, 0),
        delegate ? delegate->dataSetVersion() : 3);
}

// Reads the cloud's state, checks that this collection and account belong to it, and then shows
// the four figures. A first sync with albums on both sides goes through the comparison window,
// after which the method calls itself once more from the stored position. A failed check returns
// early with the figures still unknown.
void CBCloudSync::synchronizeWithCloud()
{
    const std::weak_ptr<char> alive = m_lifetime;
    // Counts each finished round whichever return ends it, unless this object is gone by then. A
    // round that asks again after the comparison counts twice, once for the inner call and once
    // for the outer.
    const auto counted = qScopeGuard([this, alive] {
        if (!alive.expired())
            ++m_synchronizeCount;
    });
    CBDocument* document = rootDocument();
    setProgressText(QString());
    setItemProgressText(QString());
    // While the cloud is asked the button reads "Cancel" but is disabled, since there is no run to
    // cancel yet.
    updateSyncButtonWithCancel(true, false);
    m_deletedGUIDs.clear();
    // Asked anew: no figure is known until the cloud has answered and the checks have passed.
    m_knownFigures = 0;
    updateChangeCounters();
    if (!document) {
        CBDebugLog(QStringLiteral("CBCloudSync: no collection to sync"));
        return;
    }

    // The ready state with the figures as they stand (step 11).
    const auto showFigures = [this] {
        // Without a position from an earlier sync there is nothing here that the cloud's deletes
        // could refer to, so they are left out of the figures and of the total.
        if (m_lastUpdateCount < 1)
            m_numCloudDeletes = 0;
        m_knownFigures = kAllFigures;
        updateChangeCounters();
        // The button is enabled by the sum: 3 local changes, 1 local delete and 2 cloud changes
        // make 6 and allow a run, while four zeros leave it disabled.
        const int total = m_numLocalChanges + m_numLocalDeletes + m_numCloudChanges + m_numCloudDeletes;
        updateSyncButtonWithCancel(false, total > 0);
        if (total != 0)
            addGUIMessage(QStringLiteral("Click \"%1\" to start processing the changes.").arg(kCloudWindowSyncChanges));
        else
            addGUIMessage(QStringLiteral("There are no changes to be synchronized with TAV Cloud."));
        setProgressText(kCloudWindowDone);
        setItemProgressText(kCloudWindowDone);
    };

    std::optional<TAVSyncStateData> state;
    TAVSyncResponse response;
    askSyncState(getSyncParameters(), state, response);
    // The query turned the event loop: the user may have closed the window meanwhile, and then
    // no dialog or comparison window may follow.
    if (alive.expired() || m_windowClosed || rootDocument() != document)
        return;
    // A reply without an error but also without a state counts as a failure too: nothing below can
    // be decided without it.
    if (response.isError || !state) {
        if (m_closeButton)
            m_closeButton->setEnabled(true);
        const QString reason = CBAlertTextForReply(response.responseMessage, QStringLiteral("The cloud's sync state"));
        cloudWindowBeginAlertSheet(cloudWindowAlert(QStringLiteral("Sync State Failed"), reason), window(), {});
        // Sets the flag that makes the next click read the state again instead of starting a run.
        showStateUnread(reason);
        return;
    }

    // The answer is in, so a click may start a run again.
    m_stateUnread = false;
    m_lastSyncStateData = *state;
    // Three cases follow from this number: above 0 the collection has synced before, -1 means it
    // never has, and 0 means the position was reset or set without a comparison, so that every
    // cloud change is still to come.
    int stored = cloudWindowPreferenceInt(document, kSyncPersistLastUpdateCount, -1);
    const int albums = int(document->allRootObjects().size());
    const QString lastUser = document->preferenceForKey(kSyncPersistLastSyncedUserID).toString();
    const int lastClear = cloudWindowPreferenceInt(document, kSyncPersistLastClearCount, 0);
    const QString thisDB = document->preferenceForKey(kSyncPersistDBGUID).toString();
    const QString lastDB = document->applicationPreferenceForKey(kLastSyncDBGUID).toString();
    if (m_closeButton)
        m_closeButton->setEnabled(true);

    // Another collection was synced last on this computer.
    if (state->updateCount > 0 && (stored > 0 || albums > 0) && !lastDB.isEmpty() && lastDB.toLower() != thisDB) {
        const QString text = QStringLiteral(
            "This database is different from the one in TAV Cloud. Open the correct database before syncing.");
        addGUIMessage(text);
        popupURLMessage(text, cloudWindowHelpPage(QStringLiteral("error-different-database-than-the-one-in-tav-cloud")),
                        true, false, false);
        return;
    }

    // A higher clear count in the cloud than the one stored here means it was cleared since the
    // last sync: stored 1 against 2 asks the question, 2 against 2 does not. A position below 1
    // skips it.
    if (stored > 0 && lastClear < state->clearCount) {
        const int answer = popupURLMessage(
            QStringLiteral("You cleared your collection in TAV Cloud. You can upload this database or start with a new "
                           "one. Upload this database?"),
            cloudWindowHelpPage(QStringLiteral("error-cleared-collection-in-tav-cloud")), false, false, true);
        // Only the code 2 goes on to the upload. Any other answer, also the 0 that popupURLMessage
        // gives when it has no dialog, leaves the collection and its stored position as they are.
        if (answer != 2 || rootDocument() != document)
            return;
        // Set to 0 and not -1, so the code below does not open the comparison window, and a later
        // opening does not ask about the same clear again. The local copy, the member and the
        // preference have to agree, since each is read further on.
        stored = 0;
        m_lastUpdateCount = 0;
        document->setPreference(0, kSyncPersistLastUpdateCount);
        document->setPreference(state->userIDString, kSyncPersistLastSyncedUserID);
        cloudWindowMarkEveryAlbumDirty(document);
        // The recorded deletes refer to albums of the cleared collection; the upload starts afresh
        // without them.
        document->setDeletedCollectibles({});
        document->saveDeletedCollectibles();
    } else if (!lastUser.isEmpty() && lastUser.toLower() != state->userIDString.toLower()) {
        updateSyncButtonWithCancel(false, false);
        popupURLMessage(QStringLiteral("This database was synced with a different TAV Account. Login with the correct "
                                       "account before syncing."),
                        cloudWindowHelpPage(QStringLiteral("error-database-synced-with-different-tav-account")), true,
                        false, false);
        return;
    }

    // What the checks accepted is only kept in memory here. syncServiceWillSync writes it to the
    // preferences, so a window opened and closed without a run does not claim that a sync took
    // place.
    m_DBGUID = thisDB;
    m_lastSyncUserID = state->userIDString;
    m_clearCount = state->clearCount;
    m_syncTime = state->time;

    if (stored < 1) {
        // An update count of 0 means the cloud has never been written to, so every album here has
        // to go up, whether or not it changed lately.
        if (albums > 0 && state->updateCount == 0)
            cloudWindowMarkEveryAlbumDirty(document);
        // Only a collection that was never synced is compared, and only when both sides hold
        // albums: otherwise there are no pairs to match and the normal figures suffice.
        if (stored == -1 && albums > 0 && state->total > 0) {
            // The window behind the comparison says what goes on, and afterwards where things stand.
            addGUIMessage(QStringLiteral("First sync: this collection and TAV Cloud both hold %1, so they are compared first.")
                              .arg(cloudWindowCollectiblesName()));
            setProgressText(QStringLiteral("Comparing with TAV Cloud"));
            // What the state says holds during the comparison and after one left unfinished: the
            // cloud's changes, and no cloud delete before a first sync. Which albums here the
            // cloud lacks or holds otherwise is what the comparison finds: local changes stay "–".
            m_numLocalDeletes = document->deletedCollectiblesCount();
            m_numCloudChanges = state->updates;
            m_numCloudDeletes = 0;
            m_numCloudItems = state->total;
            m_knownFigures = kAllFigures & ~LocalChangesFigure;
            updateChangeCounters();
            // Starts at 0 because runComparisonWindow leaves it untouched when the window cannot
            // tell the number.
            int cloudItemsLeft = 0;
            const bool synced = runComparisonWindow(document, &cloudItemsLeft);
            // The comparison was modal, so the document or this window may have gone meanwhile;
            // nothing is stored for them then.
            if (alive.expired() || m_windowClosed || rootDocument() != document)
                return;
            if (!synced) {
                // No position is stored on this path, so a preference of -1 stays and the next
                // opening offers the comparison again.
                addGUIMessage(QStringLiteral("The first sync was not finished: this collection and TAV Cloud are not in step yet."));
                setProgressText(QString());
                updateSyncButtonWithCancel(false, false);
                return;
            }
            // Must come before the state is asked again: the stored position is no longer -1
            // afterwards, which is what keeps the nested call from opening the comparison a second
            // time.
            takePositionAfterComparison(document, *state, cloudItemsLeft);
            addGUIMessage(QStringLiteral("This collection and TAV Cloud have been compared."));
            if (cloudItemsLeft > 0)
                addGUIMessage(QStringLiteral("%1 %2 kept in TAV Cloud come here with \"%3\".")
                                  .arg(cloudItemsLeft)
                                  .arg(cloudWindowCollectiblesName(cloudItemsLeft), kCloudWindowSyncChanges));
            // Asked again from the position just stored: the figures of what is left to sync.
            resetSync();
            synchronizeWithCloud();
            return;
        }
        // Reached with -1 only when one of the two sides is empty. Storing 0 records that no
        // comparison is needed, even if albums appear on both sides before the first run.
        if (stored == -1)
            document->setPreference(0, kSyncPersistLastUpdateCount);
    }

    // Local figures come from the document's own marks, cloud figures from the answer. The local
    // ones are counted only now, because marking every album dirty above changes them.
    m_numLocalChanges = document->dirtyCollectiblesCount();
    m_numLocalDeletes = document->deletedCollectiblesCount();
    m_numCloudChanges = state->updates;
    m_numCloudDeletes = state->deletes;
    m_numCloudItems = state->total;
    showFigures();
}

// Runs the comparison window modally and answers whether it synced to its end. The window is made
// by class name, so an absent class is possible and counts as not synced.
bool CBCloudSync::runComparisonWindow(CBDocument* document, int* cloudItemsLeft)
{
    std::unique_ptr<CBWindowController> comparison
        = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBConnectWindowController"));
    if (!comparison) {
        CBDebugLog(QStringLiteral("CBCloudSync: first sync skipped, no comparison window"));
        return false;
    }
    comparison->setRootDocument(document);
    comparison->loadWindow();
    comparison->centerOnMainWindow();
    comparison->showModal();
    if (auto* connect = dynamic_cast<CBConnectWindowControllerBase*>(comparison.get())) {
        if (cloudItemsLeft)
            *cloudItemsLeft = connect->cloudItemsLeft();
        return connect->syncedSuccessfully();
    }
    // A window of another type is asked by key; cloudItemsLeft then keeps the caller's value.
    return comparison->valueForKey(QStringLiteral("syncedSuccessfully")).toBool();
}

// Stores where the collection stands after a successful comparison. The comparison itself may have
// moved the cloud's position, so the state is asked a second time: with a count of 40 before and
// 55 after, 55 is stored, or 0 when albums were left in the cloud.
void CBCloudSync::takePositionAfterComparison(CBDocument* document, const TAVSyncStateData& before, int cloudItemsLeft)
{
    // Stored before the question, because getSyncParameters reads it from the document. It also
    // remains as the position if the document changes during the wait and the method returns
    // early.
    document->setPreference(before.updateCount, kSyncPersistLastUpdateCount);
    document->setDeletedCollectibles({});
    document->saveDeletedCollectibles();
    std::optional<TAVSyncStateData> after;
    TAVSyncResponse response;
    const std::weak_ptr<char> alive = m_lifetime;
    askSyncState(getSyncParameters(), after, response);
    if (alive.expired() || rootDocument() != document)
        return;
    // Without the second answer (failed, or cancelled by the window's close: the comparison has
    // synced all the same) the state of just before the comparison still holds: a clear
    // count of 0 stored against a cleared cloud would ask the user to upload everything again.
    m_clearCount = after ? after->clearCount : before.clearCount;
    m_lastUpdateCount = after ? after->updateCount : before.updateCount;
    // An upload brings nothing here: albums only the cloud holds that it left there would lie
    // below the cloud's position for good. From 0 the next run brings every cloud change.
    if (cloudItemsLeft > 0)
        m_lastUpdateCount = 0;
    // The database identifier goes to the application's preferences, since it tells which
    // collection this computer synced last; position, user and clear count belong to the
    // collection and go to the document.
    document->setPreference(m_lastUpdateCount, kSyncPersistLastUpdateCount);
    document->setApplicationPreference(document->preferenceForKey(kSyncPersistDBGUID).toString(), kLastSyncDBGUID);
    document->setPreference(m_lastSyncStateData.userIDString, kSyncPersistLastSyncedUserID);
    document->setPreference(m_clearCount, kSyncPersistLastClearCount);
}

// Returns the window to its state before a question: new engine, zero figures, empty progress.
// Callers follow it with synchronizeWithCloud, which works out the figures anew.
void CBCloudSync::resetSync()
{
    // The old engine is destroyed before initialize makes the next one, so two engines never hold
    // this object at the same time.
    m_syncService.reset();
    m_collectiblesForUpdate.clear();
    initialize();
    setProgressValue(0.0);
    setItemProgressValue(0.0);
    setProgressText(QString());
    setItemProgressText(QString());
}

// During a run the figures are only marked as changed and drawn with the next timed refresh;
// otherwise they are drawn at once.
void CBCloudSync::updateChangeCounters()
{
    m_countersWaiting = displayWaits();
    if (m_countersWaiting)
        scheduleDisplay();
    else
        showChangeCounters();
}

// Shows the window as "not compared": all figures unknown, the reason in the messages, and the
// button enabled so that its click tries again.
void CBCloudSync::showStateUnread(const QString& reason)
{
    m_stateUnread = true;
    m_knownFigures = 0;
    updateChangeCounters();
    addGUIMessage(reason.isEmpty() ? QStringLiteral("The sync state of TAV Cloud could not be read.")
                                   : QStringLiteral("The sync state of TAV Cloud could not be read: %1").arg(reason));
    addGUIMessage(QStringLiteral("Click \"%1\" to try again.").arg(kCloudWindowSyncChanges));
    updateSyncButtonWithCancel(false, true);
    setProgressText(QStringLiteral("Not compared with TAV Cloud"));
    setItemProgressText(QString());
}

void CBCloudSync::showChangeCounters()
{
    // A figure not worked out shows "–": a 0 would say there is nothing to sync.
    const auto show = [this](QLabel* field, Figure figure, int value) {
        if (field)
            field->setText((m_knownFigures & figure) ? QString::number(value >= 0 ? value : 0)
                                                     : kCloudWindowUnknownFigure);
    };
    show(m_localChanges, LocalChangesFigure, m_numLocalChanges);
    show(m_localDeletes, LocalDeletesFigure, m_numLocalDeletes);
    show(m_cloudChanges, CloudChangesFigure, m_numCloudChanges);
    show(m_cloudDeletes, CloudDeletesFigure, m_numCloudDeletes);
}

// Sets only the look of the button. What a click does is decided in syncChanges from the engine
// and the unread flag, so title and state have to be kept in step by the callers.
void CBCloudSync::updateSyncButtonWithCancel(bool cancel, bool enabled)
{
    if (!m_syncButton)
        return;
    if (cancel) {
        m_syncButton->setText(kCloudWindowCancel);
        m_syncButton->setIcon(QIcon());
    } else {
        m_syncButton->setText(kCloudWindowSyncChanges);
        m_syncButton->setIcon(CBLayoutWindowController::toolbarIcon(QStringLiteral("connect")));
    }
    m_syncButton->setEnabled(enabled);
}

// Puts the newest message on top, both in the stored text and in the view. Without a loaded view
// the text is still kept, and messages() answers it.
void CBCloudSync::addGUIMessage(const QString& message)
{
    if (message.isEmpty())
        return;
    // Both texts go in through one arg call, so a "%1" inside a message is not taken for a
    // placeholder. After A and B the text is "B\nA\n", after C it is "C\nB\nA\n\n": each message
    // adds a line break at the end as well, which showPendingMessages repeats in the view.
    m_messages = m_messages.isEmpty() ? message : QStringLiteral("%1\n%2\n").arg(message, m_messages);
    if (!m_messagesView)
        return;
    m_pendingMessages.append(message);
    if (!isRunning()) {
        // Outside a run messages are few, and the code may open a sheet right after adding one, so
        // they appear immediately.
        showPendingMessages();
        return;
    }
    scheduleDisplay();
}

// Display is held back only during a run and only while there is a view, since the refresh timer
// belongs to that view.
bool CBCloudSync::displayWaits() const
{
    return isRunning() && m_messagesView;
}

void CBCloudSync::scheduleDisplay()
{
    // During a run the window takes the messages, the progress and the figures of a tenth of a
    // second at once: laid out and painted once per item, they took more of the main thread than
    // making each item's XML, in the turns the run waits for.
    if (!m_messagesView)
        return;
    // Made at first need and owned by the view, so it cannot fire after the view is gone.
    if (!m_messagesTimer) {
        m_messagesTimer = new QTimer(m_messagesView);
        m_messagesTimer->setSingleShot(true);
        m_messagesTimer->setInterval(kCloudWindowMessagesEveryMs);
        const std::weak_ptr<char> alive = m_lifetime;
        QObject::connect(m_messagesTimer, &QTimer::timeout, m_messagesView, [this, alive] {
            if (!alive.expired())
                showPendingMessages();
        });
    }
    // A timer already counting is not started again: restarting it with each item would put the
    // refresh off for as long as items arrive less than 100 ms apart.
    if (!m_messagesTimer->isActive())
        m_messagesTimer->start();
}

// Brings the window up to date with whatever was held back: progress text, progress value,
// figures, then messages. The timer calls it during a run, and it is called directly wherever the
// display must be current before a sheet opens or a run ends. With nothing waiting it changes
// nothing.
void CBCloudSync::showPendingMessages()
{
    if (m_progressTextWaiting) {
        // Only the latest text was kept, so texts set between two refreshes are skipped, not shown
        // one after another. The value and the figures below work the same way.
        m_progressTextWaiting = false;
        if (m_progressMessage)
            m_progressMessage->setText(m_progressText);
    }
    if (m_progressValueWaiting) {
        m_progressValueWaiting = false;
        // Held to the range 0.0 to 1.0 before scaling: 0.256 becomes step 256, and 1.2 stays at
        // 1000.
        if (m_progressBar)
            m_progressBar->setValue(qRound(qBound(0.0, m_progressValue, 1.0) * kCloudWindowBarSteps));
    }
    if (m_countersWaiting) {
        m_countersWaiting = false;
        showChangeCounters();
    }
    if (!m_messagesView || m_pendingMessages.isEmpty())
        return;
    // The view takes only what changed at its two ends: setting the whole text again laid out a
    // text that grows with the run.
    QTextCursor cursor(m_messagesView->document());
    // The edit block joins all insertions into one change of the document, so the layout is done
    // once per batch.
    cursor.beginEditBlock();
    for (const QString& message : std::as_const(m_pendingMessages)) {
        // The first message goes in without a line break, as in the stored text; the view would
        // otherwise differ from messages().
        if (m_messagesView->document()->isEmpty()) {
            cursor.insertText(message);
            continue;
        }
        // Each message is inserted at the very start, so a batch added in the order A, B, C ends
        // up as C, B, A.
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(message + u'\n');
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("\n"));
    }
    cursor.endEditBlock();
    m_pendingMessages.clear();
}

QString CBCloudSync::messages() const
{
    return m_messages;
}

// Shows an error in the message list and as a sheet. With reset the end of the sheet also closes
// the failed run's state and asks the cloud again; without it the sheet is information only. An
// empty message shows nothing and runs no reset.
void CBCloudSync::popupErrorMessage(const QString& message, bool reset)
{
    if (message.isEmpty())
        return;
    // A reply's text can be anything (a whole page, bytes that are no text): the list and the
    // sheet take its readable first words, the log the rest.
    const QString shown = CBAlertTextForReply(message, QStringLiteral("The cloud sync's error"));
    addGUIMessage(shown);
    // Drawn now, so that the list already holds the error when the sheet appears, even if the run
    // still counts as under way.
    showPendingMessages();
    const std::weak_ptr<char> alive = m_lifetime;
    cloudWindowBeginAlertSheet(
        cloudWindowAlert(QStringLiteral("Sync Error"), shown), window(), [this, alive, reset](int, bool) {
            if (alive.expired() || !reset)
                return;
            if (m_closeButton)
                m_closeButton->setEnabled(true);
            updateSyncButtonWithCancel(false, false);
            // The error list's end asks the cloud again; otherwise it is asked here.
            if (!m_errorList.isEmpty()) {
                // The two sheets follow each other: the list opens only after the error sheet has
                // ended, and its own end does the reset, which would otherwise happen twice.
                showErrorList();
                return;
            }
            resetSync();
            synchronizeWithCloud();
        });
}

// Shows a modal message with a "More info" link and answers the dialog's return code, or 0 when
// there is no dialog class. The three flags choose the buttons; each caller here sets exactly one
// of them.
int CBCloudSync::popupURLMessage(const QString& message, const QString& webLink, bool onlyOK, bool okCancel, bool yesNo)
{
    std::unique_ptr<CBWindowController> dialog
        = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBURLMessageController"));
    if (!dialog) {
        CBDebugLog(QStringLiteral("CBCloudSync: no message window for \"%1\"").arg(message));
        return 0;
    }
    dialog->setRootDocument(rootDocument());
    dialog->loadWindow();
    dialog->window()->setWindowTitle(kCloudWindowTitle);
    // Sent only after the window has loaded; the arguments follow the order of the selector's
    // parts.
    dialog->performSelector(QStringLiteral("initWithMessage:urlTitle:url:onlyOK:OKCancel:YesNo:"),
                            {message, QStringLiteral("More info"), webLink, onlyOK, okCancel, yesNo});
    centerWindowInCurrentWindow(dialog->window());
    dialog->showModal();
    return dialog->valueForKey(QStringLiteral("returnCode")).toInt();
}

// Opens the gathered errors as a sheet. It does nothing when there are none or the window was
// never loaded.
void CBCloudSync::showErrorList()
{
    if (m_errorList.isEmpty() || !m_errorListPanel || !m_errorListTable)
        return;
    m_errorListTable->setRowCount(int(m_errorList.size()));
    // The table takes ownership of each item and deletes the one it replaces, so showing the list
    // again leaks nothing.
    for (int row = 0; row < m_errorList.size(); ++row)
        m_errorListTable->setItem(row, 0, new QTableWidgetItem(m_errorList.at(row)));
    m_errorListTable->resizeRowsToContents();
    const std::weak_ptr<char> alive = m_lifetime;
    CBModalRunner::shared().beginSheet(m_errorListPanel, window(), [this, alive](int) {
        if (alive.expired())
            return;
        // A run with errors may have done part of its work, so the figures are worked out anew
        // from the cloud and the document.
        resetSync();
        synchronizeWithCloud();
    });
}

// ---- Engine start and end ----

void CBCloudSync::syncServiceWillSync(TAVSyncService*)
{
    // A run must not lose its window, so Close stays disabled until the run ends, fails or is
    // cancelled.
    if (m_closeButton)
        m_closeButton->setEnabled(false);
    updateSyncButtonWithCancel(true, true);
    setProgressValue(0.0);
    setProgressText(kCloudWindowSyncing);
    setItemProgressValue(0.0);
    setItemProgressText(QString());
    // From here to the added identifiers the bookkeeping of one run is cleared, so leftovers of a
    // run that stopped halfway do not count in this one.
    m_totalChangesDone = 0;
    m_pendingPosition = -1;
    m_saveFailed = false;
    m_inBatch = false;
    m_unsavedChanges.clear();
    m_unsavedAddGUIDs.clear();
    CBDocument* document = rootDocument();
    if (!document)
        return;
    // Written at the start and not the end: a run that breaks off has already exchanged changes,
    // so the next opening must know the database, user and clear count it worked with.
    document->setApplicationPreference(m_DBGUID, kLastSyncDBGUID);
    document->setPreference(m_lastSyncUserID, kSyncPersistLastSyncedUserID);
    document->setPreference(m_clearCount, kSyncPersistLastClearCount);
    // A run started without an accepted state (nothing asked yet) has no server time to keep.
    if (m_syncTime.isValid())
        document->setApplicationPreference(m_syncTime, kSyncPersistLastSyncTime);
}

void CBCloudSync::syncServiceDidUpdateProgressWithMessage(const QString& message, int progress, int max)
{
    // A maximum of 0 would divide by zero, so the bar then stays where it is; the text can still
    // change.
    if (max > 0)
        setProgressValue(double(progress) / double(max));
    if (!message.isEmpty())
        setProgressText(message);
}

// Finishes a completed run: first the document is brought up to date and written, then the window
// is put in its end state, and only then do sheets or dialogs open, since those handle events
// while they wait.
void CBCloudSync::syncServiceDidSync(TAVSyncService*)
{
    if (CBDocument* document = rootDocument()) {
        document->setPreference(m_lastSyncStateData.userIDString, kSyncPersistLastSyncedUserID);
        if (CBApplicationDelegate* delegate = cloudWindowDelegate())
            document->setPreference(delegate->dataSetVersion(), kSyncLastDataSetVersion);
        QStringList deleted = document->deletedCollectibles();
        // Only the identifiers collected during this run leave the list. With a, b and c recorded
        // and a and c collected, b stays and is sent by the next run.
        for (const QString& guid : std::as_const(m_deletedGUIDs))
            deleted.removeAll(guid);
        document->setDeletedCollectibles(deleted);
        document->saveDeletedCollectibles();
        document->savePreferencesToFile();
    }
    // The engine may still count as running here, in which case these settings wait for a refresh;
    // the showPendingMessages call below makes them visible before any sheet covers the window.
    setProgressValue(1.0);
    setItemProgressValue(0.0);
    setProgressText(kCloudWindowDone);
    setItemProgressText(kCloudWindowDone);
    updateChangeCounters();
    if (m_closeButton)
        m_closeButton->setEnabled(true);
    updateSyncButtonWithCancel(false, false);
    showPendingMessages();

    // With errors the count message and the offer to view the collection are left out: the list
    // takes their place.
    if (!m_errorList.isEmpty()) {
        // Its end makes a new engine and asks the cloud again.
        showErrorList();
        return;
    }
    addGUIMessage(QStringLiteral("%1 changes have been synchronized with TAV Cloud").arg(m_totalChangesDone));
    showPendingMessages();
    CBDocument* document = rootDocument();
    // A preference that was never set reads as false, so the plain "finished" sheet is shown then.
    const bool offerView = document && document->applicationPreferenceForKey(kPreferencesShowViewCollection).toBool();
    if (!offerView) {
        cloudWindowBeginAlertSheet(
            cloudWindowAlert(kCloudWindowTitle, QStringLiteral("Finished syncing changes"), CBAlertStyle::Informational),
            window(), {});
        return;
    }
    std::unique_ptr<CBWindowController> dialog
        = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCheckboxMessageController"));
    if (!dialog) {
        CBDebugLog(QStringLiteral("CBCloudSync: no checkbox message window, no offer to view the collection"));
        return;
    }
    dialog->setRootDocument(document);
    dialog->loadWindow();
    dialog->performSelector(QStringLiteral("initWithTitle:message:checkboxTitle:checkboxState:"),
                            {QStringLiteral("Synchronize with TAV Cloud"),
                             QStringLiteral("Finished syncing changes. Would you like to view your collection in TAV Cloud?"),
                             QStringLiteral("Don't show this message again"), false});
    centerWindowInCurrentWindow(dialog->window());
    dialog->showModal();
    // Read from the dialog object after the modal call has returned and while it still exists.
    const bool ticked = dialog->performSelector(QStringLiteral("checkboxState")).toBool();
    const int code = dialog->performSelector(QStringLiteral("returnCode")).toInt();
    // Stored the other way round: a ticked "Don't show this message again" saves false. The
    // document is compared first, because another one may have been opened during the modal
    // dialog.
    if (rootDocument() == document)
        document->setApplicationPreference(!ticked, kPreferencesShowViewCollection);
    if (code == 1)
        goToCloudCollection();
}

// Tidies the window after a run was stopped. The stored position is not changed here.
void CBCloudSync::syncServiceDidCancel(TAVSyncService* service)
{
    // A report from an engine that resetSync has already replaced must not change the window,
    // which by then belongs to the new one.
    if (service != m_syncService.get())
        return;
    // After an error the messages already tell why the run ended, so "Stopped" is written only for
    // a stop without one.
    if (m_lastError == 0) {
        setProgressText(QStringLiteral("Stopped"));
        setItemProgressText(QStringLiteral("Stopped"));
        addGUIMessage(QStringLiteral("Stopped"));
    }
    showPendingMessages();
    if (m_closeButton)
        m_closeButton->setEnabled(true);
    updateSyncButtonWithCancel(false, false);
}

void CBCloudSync::syncServiceDidEncounterError(TAVSyncService*, const TAVSyncResponse& response)
{
    if (response.responseMessage.isEmpty()) {
        // No sheet to end it: the run is over all the same, so the window must not keep a "Cancel"
        // that would start another run, nor a disabled Close.
        if (m_closeButton)
            m_closeButton->setEnabled(true);
        updateSyncButtonWithCancel(false, false);
        setProgressText(QStringLiteral("Stopped"));
        showPendingMessages();
        return;
    }
    // With reset true, the end of the sheet enables Close and asks the cloud again, so the buttons
    // are not touched here.
    popupErrorMessage(response.responseMessage, true);
}

// ---- Progress shown ----

void CBCloudSync::setItemProgressText(const QString& text)
{
    // Shown at once also during a run, unlike the overall text, which waits for the timed refresh.
    if (m_progressMessageSub)
        m_progressMessageSub->setText(text);
}

void CBCloudSync::setItemProgressValue(double value)
{
    // Kept unclamped for the progressValueSub key; only the bar is held to 0.0 to 1.0.
    m_progressValueSub = value;
    if (m_progressBarSub)
        m_progressBarSub->setValue(qRound(qBound(0.0, value, 1.0) * kCloudWindowBarSteps));
}

// Remembers the text first, because a refresh that comes later reads it from the member. If
// several arrive within one interval, the last one is shown.
void CBCloudSync::setProgressText(const QString& text)
{
    m_progressText = text;
    m_progressTextWaiting = displayWaits();
    if (m_progressTextWaiting)
        scheduleDisplay();
    else if (m_progressMessage)
        m_progressMessage->setText(text);
}

void CBCloudSync::setProgressValue(double value)
{
    m_progressValue = value;
    // The flag is worked out anew on each call: a value set outside a run goes straight to the bar
    // and clears a wait left from the run, so a later refresh does not set the bar again.
    m_progressValueWaiting = displayWaits();
    if (m_progressValueWaiting)
        scheduleDisplay();
    else if (m_progressBar)
        m_progressBar->setValue(qRound(qBound(0.0, value, 1.0) * kCloudWindowBarSteps));
}
