// Importing an XML collection file: the progress sheet, the counter and the importer.
//
// The counter and the importer call back from their own threads. Each import is one run: it owns
// the workers, the sheet and the cancel flag, and is the delegate the workers are given. What
// ends a step hops to the main thread on the next turn of the event loop and runs there only
// for the run still current, so a late or repeated answer of an old run changes nothing.

#include "shell/CBDocument.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBXMLImportProtocols.h"
#include "platform/CBCancellableWait.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBXMLImportProgressSheet.h"
#include "store/CBAggregateRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>


namespace {

const QString& counterClass()
{
    return CBXMLImportWorkerClassNames::current().counter;
}
const QString& importerClass()
{
    return CBXMLImportWorkerClassNames::current().importer;
}

// Whether objects of `entity` belong to another that deletes them with itself (an album's discs,
// tracks and roles, a value's name companion): the main window reaches them through their owner.
bool CBXMLImportIsOwnedPart(const CBEntityDescription* entity)
{
    for (const CBRelationshipDescription* r : entity->relationships())
        if (const CBRelationshipDescription* inverse = r->inverseRelationship();
            inverse && inverse->deleteRule() == CBDeleteRule::Cascade)
            return true;
    return false;
}

// The identities of an import's save without the owned parts. Merged, every inserted object stays
// registered in the main context for as long as the collection is open (over 100 an album): only
// the albums and the values they name are what its lists show.
QVariant CBXMLImportInsertedWithoutParts(const QVariant& inserted)
{
    if (inserted.metaType() != QMetaType::fromType<CBManagedObjectIDList>())
        return inserted;
    const auto ids = inserted.value<CBManagedObjectIDList>();
    if (ids.size() == 0)
        return inserted;
    CBManagedObjectIDList kept(ids.at(0).storeIdentifier());
    QHash<const CBEntityDescription*, bool> owned;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const CBManagedObjectID id = ids.at(i);
        const CBEntityDescription* entity = id.entity();
        if (!entity)
            continue;
        auto found = owned.constFind(entity);
        if (found == owned.cend())
            found = owned.insert(entity, CBXMLImportIsOwnedPart(entity));
        if (!*found)
            kept.append(entity, id.primaryKey());
    }
    return QVariant::fromValue(kept);
}

// The collectibles (albums) among the identities of a save.
qint64 albumsAmong(const QVariant& inserted)
{
    if (inserted.metaType() != QMetaType::fromType<CBManagedObjectIDList>())
        return 0;
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    const QString entity = delegate ? delegate->collectibleEntityName() : QStringLiteral("Album");
    const auto ids = inserted.value<CBManagedObjectIDList>();
    qint64 albums = 0;
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (const CBEntityDescription* kind = ids.at(i).entity(); kind && kind->name() == entity)
            ++albums;
    return albums;
}

// The albums keep the numbers the file gives them; the next number the collection gives (Add
// Manually's) continues after the highest one, as it only grows.
void continueIndexAfterImport(CBDocument& document)
{
    if (!document.managedObjectContext())
        return;
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    const QString entity = delegate ? delegate->collectibleEntityName() : QStringLiteral("Album");
    QString error;
    const QVariant highest = CBGreatestValueForKeyPath(document.managedObjectContext(), entity, QStringLiteral("Index"), &error);
    if (!error.isEmpty())
        CBDebugLog(QStringLiteral("XML import: the highest index could not be read: %1").arg(error));
    if (CBIsNil(highest))
        return;
    // The last number there is has no next one: the counter stays on it rather than wrap.
    const int next = int(std::min<qint64>(highest.toLongLong() + 1, std::numeric_limits<int>::max()));
    if (next > document.preferenceForKey(kPreferencesIndexNumber).toInt())
        document.setPreference(next, kPreferencesIndexNumber);
}

// Each album the importer marked counted one more change waiting to sync, also those whose save
// or commit failed afterwards: the button counts again what the store holds.
void recountSyncChanges(CBDocument& document)
{
    document.tellMainWindow(QStringLiteral("updateSyncStatus:"), {false});
}

QString notImportedText(int count)
{
    return count == 1 ? QStringLiteral("1 album could not be imported.")
                      : QStringLiteral("%1 albums could not be imported.").arg(count);
}

std::atomic<int>& catchUpIntervalSetting()
{
    static std::atomic<int> interval{CBDocument::kXMLImportCatchUpInterval};
    return interval;
}

std::atomic<int>& catchUpBudgetSetting()
{
    static std::atomic<int> budget{CBDocument::kXMLImportCatchUpBudget};
    return budget;
}

qint64 catchUpInterval()
{
    return catchUpIntervalSetting();
}

qint64 catchUpBudget()
{
    return catchUpBudgetSetting();
}

template<typename Interface>
std::unique_ptr<CBObject> makeWorker(const QString& className, Interface** as)
{
    std::unique_ptr<CBObject> made(CBClass::instantiate(className));
    *as = dynamic_cast<Interface*>(made.get());
    if (!*as)
        made.reset();
    return made;
}

template<typename Interface>
bool canMake(const QString& className)
{
    const CBClass* cls = CBClass::named(className);
    if (!cls || !cls->canInstantiate())
        return false;
    const std::unique_ptr<CBObject> probe(cls->instantiate());
    return dynamic_cast<Interface*>(probe.get()) != nullptr;
}

} // namespace

struct CBDocument::XMLImportRun : CBXMLImportItemsCounterDelegate,
                                  CBXMLImportDelegate,
                                  std::enable_shared_from_this<XMLImportRun>
{
    explicit XMLImportRun(CBDocument* owner) : document(owner) {}
    ~XMLImportRun()
    {
        // The workers poll this while their destructors wait for their threads.
        cancelled = true;
        importer.reset();
        counter.reset();
        delete sheet.data();
    }

    // Runs `work` on the main thread at the next turn of the event loop, while this run is the
    // document's current one.
    void later(std::function<void(CBDocument&, XMLImportRun&)> work, double seconds = 0)
    {
        CBPerformAfterDelay(
            [weak = weak_from_this(), work = std::move(work)] {
                const std::shared_ptr<XMLImportRun> run = weak.lock();
                if (run && run->document->m_xmlImportRun == run)
                    work(*run->document, *run);
            },
            seconds);
    }

    // The main window's list and folder tree catch up with the merged albums a few times a
    // second at most, not per merge, and only while rebuilding them stays short: a rebuild costs
    // about in proportion to the albums, and the main loop must not stall for it. What is left
    // waits for the end, which rebuilds them once more.
    static constexpr qint64 kCatchUpAlways = 2000;  // albums up to which the list always catches up
    void albumsMerged(qint64 albums)
    {
        mergedAlbums += albums;
        if (catchUpScheduled || !catchUpAffordable())
            return;
        catchUpScheduled = true;
        const qint64 interval = catchUpInterval();
        const qint64 since = lastCatchUp.isValid() ? lastCatchUp.elapsed() : interval;
        const qint64 wait = std::max<qint64>(0, std::max(interval, 10 * lastCatchUpCost) - since);
        later(
            [](CBDocument& document, XMLImportRun& run) {
                run.catchUpScheduled = false;
                if (run.cancelled || !run.catchUpAffordable())
                    return;
                QElapsedTimer cost;
                cost.start();
                document.tellMainWindow(QStringLiteral("reloadOutlineView"));
                run.lastCatchUpCost = cost.elapsed();
                run.albumsAtLastCatchUp = run.albumsBefore + run.mergedAlbums;
                run.lastCatchUp.start();
            },
            double(wait) / 1000.0);
    }
    bool catchUpAffordable() const
    {
        // A rebuild of a few albums costs mostly what any rebuild costs (and all of it on a busy
        // machine), which says nothing of a larger one: taken per album it stopped the list at a
        // dozen or two albums for the rest of the import. Up to kCatchUpAlways albums a rebuild
        // is short; past them the last rebuild's cost, spread over at least that many, decides.
        const qint64 now = albumsBefore + mergedAlbums;
        if (now <= kCatchUpAlways)
            return true;
        if (!lastCatchUp.isValid())
            return false;
        return lastCatchUpCost * now <= catchUpBudget() * std::max(kCatchUpAlways, albumsAtLastCatchUp);
    }

    void XMLItemCountDone(int count) override
    {
        if (cancelled) {
            CBDebugLog(QStringLiteral("XML import cancelled: the count of %1 items starts nothing").arg(count));
            return;
        }
        later([count](CBDocument& document, XMLImportRun& run) { document.startImporting(run, count); });
    }
    void XMLItemErrorEncountered(const QString& message) override
    {
        later([message](CBDocument& document, XMLImportRun& run) {
            CBDebugLog(QStringLiteral("XML ITEM ERROR ENCOUNTERED"));
            document.endXMLProgressWindow();
            document.showXMLError(message);
            run.counter.reset();
        });
    }
    bool shouldCancelXMLCounter() const override { return cancelled; }

    void updateXMLImportProgress(const QVariantMap& progress) override
    {
        if (cancelled)
            return;
        // Queued, not waited for: a worker the main thread is waiting for (a second import, the
        // collection closing) must not wait for the main thread in turn. One queued call, not a
        // zero timer: it comes once an album, so its cost is the main loop's for every album.
        CBPerformOnMainThread([weak = weak_from_this(), progress] {
            const std::shared_ptr<XMLImportRun> run = weak.lock();
            if (run && run->document->m_xmlImportRun == run && !run->cancelled)
                run->showProgress(progress);
        });
    }
    // Each record shown lays the sheet out and paints it again. An album's record comes about a
    // hundred times a second, faster than a screen shows it: the latest is shown at most every
    // kProgressInterval.
    static constexpr qint64 kProgressInterval = 40; // milliseconds
    void showProgress(const QVariantMap& progress)
    {
        progressWaiting = progress;
        if (std::exchange(progressScheduled, true))
            return;
        const qint64 since = progressShown.isValid() ? progressShown.elapsed() : kProgressInterval;
        later(
            [](CBDocument& document, XMLImportRun& run) {
                run.progressScheduled = false;
                run.progressShown.start();
                if (!run.cancelled)
                    document.setProgress(std::exchange(run.progressWaiting, {}));
            },
            double(std::max<qint64>(0, kProgressInterval - since)) / 1000.0);
    }
    void XMLImportDone() override
    {
        later([](CBDocument& document, XMLImportRun& run) {
            CBDebugLog(QStringLiteral("Importing took: %1 seconds").arg(run.timing.elapsed() / 1000.0, 0, 'f', 5));
            // Its thread has ended before anything is shown.
            run.importer.reset();
            continueIndexAfterImport(document);
            recountSyncChanges(document);
            document.endXMLProgressWindow();
            CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
            if (CBDocumentState* state = delegate->mainDocumentState())
                state->loadUserDefinedFields();
            // Pick-list values the file brought new get their icons now, as on opening.
            delegate->resolveIconImages(document.managedObjectContext());
            if (run.notImported > 0)
                document.showXMLError(notImportedText(run.notImported));
        });
    }
    void XMLImportErrorEncountered(const QString& message) override
    {
        later([message](CBDocument& document, XMLImportRun& run) {
            run.importer.reset();
            continueIndexAfterImport(document);
            recountSyncChanges(document);
            document.endXMLProgressWindow();
            document.showXMLError(run.notImported > 0 ? message + QStringLiteral("\n\n") + notImportedText(run.notImported)
                                                      : message);
        });
    }
    bool shouldCancelXMLImport() const override { return cancelled; }
    void XMLImportItemsNotImported(int count) override { notImported = count; }

    std::unique_ptr<CBManagedObjectContext> newContextOnCollectionStore() override
    {
        if (!coordinator)
            return nullptr;
        return std::make_unique<CBManagedObjectContext>(coordinator);
    }
    bool mergeSaveIntoMainContext(const CBNotification& didSave) override
    {
        // Only the identities travel: the objects belong to the importer's thread.
        CBNotification copy{didSave.name, nullptr, {}};
        for (const QString& key : {CBUpdatedObjectIDsKey, CBDeletedObjectIDsKey}) {
            if (didSave.userInfo.contains(key))
                copy.userInfo.insert(key, didSave.userInfo.value(key));
        }
        if (didSave.userInfo.contains(CBInsertedObjectIDsKey))
            copy.userInfo.insert(CBInsertedObjectIDsKey,
                                 CBXMLImportInsertedWithoutParts(didSave.userInfo.value(CBInsertedObjectIDsKey)));
        const qint64 albums = albumsAmong(copy.userInfo.value(CBInsertedObjectIDsKey));
        auto wait = std::make_shared<CBCancellableWait>();
        // May run after the wait gave up, or after the run went: it reaches the main context only
        // through the document, while that is still there. A queued call: the importer waits for
        // it, so a zero timer's second turn of the loop would be paid once a merge.
        CBPerformOnMainThread([weakDocument = document->weak_from_this(), weakRun = weak_from_this(), copy, wait, albums] {
            if (const std::shared_ptr<CBDocument> open = weakDocument.lock()) {
                if (CBManagedObjectContext* main = open->managedObjectContext())
                    main->mergeChangesFromContextDidSaveNotification(copy);
                const std::shared_ptr<XMLImportRun> run = weakRun.lock();
                if (run && open->m_xmlImportRun == run)
                    run->albumsMerged(albums);
            }
            wait->finish();
        });
        return wait->waitUnless(cancelled);
    }

    CBDocument* const document;
    // Written on the main thread, read by the workers' threads.
    std::atomic<bool> cancelled{false};
    std::atomic<int> notImported{0};
    // The collection's store, for the importer's contexts; set on the main thread before it starts.
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    QElapsedTimer timing;
    QPointer<CBXMLImportProgressSheet> sheet;
    // The main window's catching up (main thread only).
    qint64 albumsBefore = 0;
    qint64 mergedAlbums = 0;
    qint64 albumsAtLastCatchUp = 0;
    qint64 lastCatchUpCost = 0;
    QElapsedTimer lastCatchUp;
    bool catchUpScheduled = false;
    // The importer's progress (main thread only): the record not shown yet, and when the last was.
    QVariantMap progressWaiting;
    bool progressScheduled = false;
    QElapsedTimer progressShown;
    // Last, so they go first.
    std::unique_ptr<CBObject> counter;
    std::unique_ptr<CBObject> importer;
};

void CBDocument::registerXMLImportKeys(CBClass& cls)
{
    using T = CBDocument;
    cls.addOperation(QStringLiteral("importXMLFromFile:coverDirectory:"), &T::importXMLFromFile);
    cls.addOperation(QStringLiteral("updateXMLImportProgress:"), &T::updateXMLImportProgress);
    cls.addOperation(QStringLiteral("setProgress:"), &T::setProgress);
    cls.addOperation(QStringLiteral("XMLItemCountDone:"), &T::XMLItemCountDone);
    cls.addOperation(QStringLiteral("XMLItemErrorEncountered:"), &T::XMLItemErrorEncountered);
    cls.addOperation(QStringLiteral("XMLImportDone"), &T::XMLImportDone);
    cls.addOperation(QStringLiteral("XMLImportErrorEncountered:"), &T::XMLImportErrorEncountered);
    cls.addOperation(QStringLiteral("shouldCancelXMLCounter"), &T::shouldCancelXMLCounter);
    cls.addOperation(QStringLiteral("shouldCancelXMLImport"), &T::shouldCancelXMLImport);
    cls.addOperation(QStringLiteral("endXMLProgressWindow"), &T::endXMLProgressWindow);
    cls.addOperation(QStringLiteral("showXMLError:"), &T::showXMLError);
    cls.addOperation(QStringLiteral("XMLProgressCancelClicked:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->XMLProgressCancelClicked();
        return QVariant();
    });
}

void CBDocument::setXMLImportCatchUpForTesting(int interval, int budget)
{
    catchUpIntervalSetting() = interval > 0 ? interval : kXMLImportCatchUpInterval;
    catchUpBudgetSetting() = budget > 0 ? budget : kXMLImportCatchUpBudget;
}

bool CBDocument::canImportXML()
{
    return canMake<CBXMLImportItemsCounting>(counterClass()) && canMake<CBXMLImporting>(importerClass());
}

void CBDocument::importXMLFromFile(const QString& path, const QString& coverDirectory)
{
    if (!canImportXML()) {
        CBDebugLog(QStringLiteral("XML import skipped: no counter or importer class"));
        return;
    }
    // A run still going stops here: its workers are told and waited for.
    m_xmlImportRun.reset();
    auto run = std::make_shared<XMLImportRun>(this);
    m_xmlImportRun = run;
    m_cancelXMLImport = false;
    m_xmlFilePath = path;
    m_xmlCoverPath = coverDirectory;

    run->sheet = new CBXMLImportProgressSheet(CBApplication::sharedApplication()->mainWindow());
    run->sheet->setCancelAction([this] { XMLProgressCancelClicked(); });
    run->sheet->open();
    run->timing.start();
    m_timingStartDate = QDateTime::currentDateTime();
    setProgress({{QStringLiteral("progress"), 100.0},
                 {QStringLiteral("message"), QStringLiteral("Analyzing XML file")},
                 {QStringLiteral("indeterminate"), true}});

    CBXMLImportItemsCounting* counter = nullptr;
    run->counter = makeWorker(counterClass(), &counter);
    counter->setDelegate(run.get());
    counter->startCounting(path);
}

void CBDocument::startImporting(XMLImportRun& run, int count)
{
    // Cancel may have come between the count and this turn of the loop.
    if (run.cancelled)
        return;
    run.counter.reset();
    CBXMLImporting* importer = nullptr;
    run.importer = makeWorker(importerClass(), &importer);
    if (!importer) {
        CBDebugLog(QStringLiteral("XML import stopped: no importer"));
        endXMLProgressWindow();
        return;
    }
    if (managedObjectContext())
        run.coordinator = managedObjectContext()->persistentStoreCoordinator();
    if (allRootObjectsController())
        run.albumsBefore = allRootObjectsController()->arrangedObjectsCount();
    importer->initWithFileAtPath(m_xmlFilePath, m_xmlCoverPath);
    importer->setDelegate(&run);
    importer->startImport(count);
}

CBXMLImportProgressSheet* CBDocument::progressWindow() const
{
    return m_xmlImportRun ? m_xmlImportRun->sheet.data() : nullptr;
}

void CBDocument::updateXMLImportProgress(const QVariantMap& progress)
{
    setProgress(progress);
}

void CBDocument::setProgress(const QVariantMap& progress)
{
    if (!CBIsMainThread()) {
        CBPerformOnMainThread([weak = weak_from_this(), progress] {
            if (const std::shared_ptr<CBDocument> document = weak.lock())
                document->setProgress(progress);
        }, true);
        return;
    }
    if (CBXMLImportProgressSheet* sheet = progressWindow())
        sheet->setProgress(progress);
}

// Called directly, the answers go to the run going on, as the workers' own calls do.
void CBDocument::XMLItemCountDone(int count)
{
    if (!CBIsMainThread()) {
        CBPerformOnMainThread([weak = weak_from_this(), count] {
            if (const std::shared_ptr<CBDocument> document = weak.lock())
                document->XMLItemCountDone(count);
        });
        return;
    }
    if (m_xmlImportRun)
        m_xmlImportRun->XMLItemCountDone(count);
}

void CBDocument::XMLItemErrorEncountered(const QString& message)
{
    if (!CBIsMainThread()) {
        CBPerformOnMainThread([weak = weak_from_this(), message] {
            if (const std::shared_ptr<CBDocument> document = weak.lock())
                document->XMLItemErrorEncountered(message);
        });
        return;
    }
    if (m_xmlImportRun)
        m_xmlImportRun->XMLItemErrorEncountered(message);
}

void CBDocument::XMLImportDone()
{
    if (!CBIsMainThread()) {
        CBPerformOnMainThread([weak = weak_from_this()] {
            if (const std::shared_ptr<CBDocument> document = weak.lock())
                document->XMLImportDone();
        });
        return;
    }
    if (m_xmlImportRun)
        m_xmlImportRun->XMLImportDone();
}

void CBDocument::XMLImportErrorEncountered(const QString& message)
{
    if (!CBIsMainThread()) {
        CBPerformOnMainThread([weak = weak_from_this(), message] {
            if (const std::shared_ptr<CBDocument> document = weak.lock())
                document->XMLImportErrorEncountered(message);
        });
        return;
    }
    if (m_xmlImportRun)
        m_xmlImportRun->XMLImportErrorEncountered(message);
}

bool CBDocument::shouldCancelXMLCounter() const
{
    return shouldCancelXMLImport();
}

bool CBDocument::shouldCancelXMLImport() const
{
    return m_cancelXMLImport;
}

void CBDocument::endXMLProgressWindow()
{
    if (!CBIsMainThread()) {
        CBPerformOnMainThread([weak = weak_from_this()] {
            if (const std::shared_ptr<CBDocument> document = weak.lock())
                document->endXMLProgressWindow();
        }, true);
        return;
    }
    // The rebuild first: the sheet goes when the list shows every album.
    tellMainWindow(QStringLiteral("reloadOutlineViewAtOnce"));
    if (m_xmlImportRun && m_xmlImportRun->sheet) {
        m_xmlImportRun->sheet->hide();
        m_xmlImportRun->sheet->deleteLater();
        m_xmlImportRun->sheet = nullptr;
    }
}

void CBDocument::showXMLError(const QString& message)
{
    if (!CBIsMainThread()) {
        CBPerformOnMainThread([weak = weak_from_this(), message] {
            if (const std::shared_ptr<CBDocument> document = weak.lock())
                document->showXMLError(message);
        }, true);
        return;
    }
    CBAlert alert;
    alert.messageText = QStringLiteral("XML Error");
    alert.informativeText = message;
    alert.buttons = {QStringLiteral("OK")};
    CBModalRunner::shared().beginAlertSheet(alert, CBApplication::sharedApplication()->mainWindow(), {});
}

void CBDocument::stopXMLImport()
{
    if (!m_xmlImportRun)
        return;
    // As Cancel does, the run first: whoever sees the document cancelled sees the run cancelled.
    m_xmlImportRun->cancelled = true;
    m_cancelXMLImport = true;
    m_xmlImportRun.reset();
}

void CBDocument::XMLProgressCancelClicked()
{
    if (!m_xmlImportRun)
        return;
    m_xmlImportRun->cancelled = true;
    m_cancelXMLImport = true;
    endXMLProgressWindow();
}
