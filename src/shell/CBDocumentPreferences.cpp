// The document's two preference levels and the file of the document level, the repairs run
// after opening, the maintenance commands, the proxy-row cache and the sync lookup.

#include "foundation/CBPreferenceKeys.h"
#include "shell/CBDocument.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBItem.h"
#include "foundation/CBSearchString.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBString.h"
#include "foundation/CBUserDefinedField.h"
#include "model/CBAlbum.h"
#include "model/CBAlbumSearchTextRows.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBWindowController.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectID.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"
#include "store/CBPredicate.h"
#include "store/CBSortDescriptor.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

const QString kPreferencesFileName = QStringLiteral("preferences.plist");
// The bundle's "User" list, compiled into the program.
const QString kUserPropertyList = QStringLiteral(":/resources/User.plist");

CBUserDefaults& userDefaultsForPreferences()
{
    return CBUserDefaults::standardUserDefaults();
}

CBApplicationDelegate* applicationDelegateForPreferences()
{
    return CBApplication::sharedApplication()->delegate();
}

std::function<bool(const QUrl&)>& urlOpener()
{
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

QList<CBManagedObject*> fetchAll(CBManagedObjectContext* context, const QString& entityName,
                                 const QList<CBSortDescriptor>& sort = {})
{
    CBFetchRequest request(entityName);
    request.setSortDescriptors(sort);
    QString error;
    QList<CBManagedObject*> objects = context->executeFetchRequest(request, &error);
    if (!error.isEmpty())
        CBSystemLog(QStringLiteral("Fetch error: %1").arg(error));
    return objects;
}

void saveContext(CBManagedObjectContext* context)
{
    QString error;
    if (!context->save(&error))
        CBSystemLog(QStringLiteral("Save error: %1").arg(error));
}

} // namespace

// ---- Levels ----

const QVariantMap* CBDocument::documentPreferences() const
{
    return m_documentPreferences ? &*m_documentPreferences : nullptr;
}

QVariantMap* CBDocument::mutablePreferences()
{
    return m_documentPreferences ? &*m_documentPreferences : nullptr;
}

QVariant CBDocument::preferenceForKey(const QString& key) const
{
    {
        std::lock_guard<std::mutex> lock(m_preferencesMutex);
        if (m_documentPreferences) {
            const QVariant value = m_documentPreferences->value(key);
            if (!CBIsNil(value))
                return value;
        }
    }
    return userDefaultsForPreferences().objectForKey(key);
}

void CBDocument::setPreference(const QVariant& value, const QString& key)
{
    if (CBIsNil(value)) {
        userDefaultsForPreferences().removeObjectForKey(key);
        removePreferenceForKey(key);
        return;
    }
    std::lock_guard<std::mutex> lock(m_preferencesMutex);
    if (QVariantMap* preferences = mutablePreferences())
        preferences->insert(key, value);
}

void CBDocument::removePreferenceForKey(const QString& key)
{
    std::lock_guard<std::mutex> lock(m_preferencesMutex);
    if (QVariantMap* preferences = mutablePreferences())
        preferences->remove(key);
}

QVariant CBDocument::applicationPreferenceForKey(const QString& key) const
{
    const QVariant value = userDefaultsForPreferences().objectForKey(key);
    std::lock_guard<std::mutex> lock(m_preferencesMutex);
    if (!CBIsNil(value) || !m_documentPreferences)
        return value;
    return m_documentPreferences->value(key);
}

void CBDocument::setApplicationPreference(const QVariant& value, const QString& key)
{
    if (CBIsNil(value))
        removePreferenceForKey(key);
    userDefaultsForPreferences().setObject(value, key);
}

// ---- The file ----

QVariantMap CBDocument::userPropertyList()
{
    const std::optional<QVariant> list = CBPropertyList::readFile(kUserPropertyList);
    return list ? list->toMap() : QVariantMap();
}

void CBDocument::readOrCreateDocumentPreferences(const QString& packagePath)
{
    const QString file = packagePath.isEmpty() ? QString() : packagePath + QLatin1Char('/') + kPreferencesFileName;
    CBDebugLog(QStringLiteral("Trying to open preferences file: %1").arg(file));
    if (m_documentPreferences) {
        savePreferencesToFile();
        std::lock_guard<std::mutex> lock(m_preferencesMutex);
        m_documentPreferences.reset();
    }
    m_preferencesUnreadable = false;
    m_preferencesProblem.clear();
    m_preferencesFile.clear();
    m_preferencesOnDisk.reset();
    if (!file.isEmpty() && (QFileInfo::exists(file) || QFileInfo(file).isSymLink())) {
        m_preferencesFile = file;
        QString error;
        const std::optional<QVariant> content = CBPropertyList::readFile(file, &error);
        if (content && content->typeId() == QMetaType::QVariantMap) {
            std::lock_guard<std::mutex> lock(m_preferencesMutex);
            m_documentPreferences = content->toMap();
            m_preferencesOnDisk = m_documentPreferences;
            m_deletedCollectiblesLoaded = false;
        } else {
            // Kept as it is on disk: the document goes without document-level values.
            m_preferencesUnreadable = true;
            m_preferencesProblem = content ? QStringLiteral("%1 holds no dictionary.").arg(QDir::toNativeSeparators(file))
                                           : error + QLatin1Char('.');
            CBSystemLog(QStringLiteral("The preference file %1 is not used: %2").arg(file, m_preferencesProblem));
        }
        return;
    }
    CBDebugLog(QStringLiteral("Preference file not found!%1").arg(QStringLiteral(" Create one!")));
    QVariantMap fresh = userPropertyList();
    fresh.insert(kPreferencesApplicationVersion, bundleVersion());
    std::lock_guard<std::mutex> lock(m_preferencesMutex);
    m_documentPreferences = std::move(fresh);
    m_deletedCollectiblesLoaded = true;
}

void CBDocument::addMissingUserPreferences()
{
    const QVariantMap user = userPropertyList();
    std::lock_guard<std::mutex> lock(m_preferencesMutex);
    QVariantMap* preferences = mutablePreferences();
    if (!preferences)
        return;
    for (auto it = user.constBegin(); it != user.constEnd(); ++it)
        if (!preferences->contains(it.key()))
            preferences->insert(it.key(), it.value());
}

bool CBDocument::savePreferencesToFile()
{
    CBDebugLog(QStringLiteral("Writing preference file"));
    const QString package = filePath();
    const QString file = package.isEmpty() ? QString() : package + QLatin1Char('/') + kPreferencesFileName;
    bool ok = false;
    bool written = false;
    if (QVariantMap* preferences = mutablePreferences(); preferences && !file.isEmpty() && !m_preferencesUnreadable) {
        // The deleted identities are kept until a sync confirms them, also when none ran before
        // the collection closes.
        if (m_deletedCollectiblesLoaded && (!m_deletedCollectibles.isEmpty() || preferences->contains(kPreferencesDeletedGUIDs)))
            saveDeletedCollectibles();
        QString error;
        std::optional<QVariant> content;
        {
            std::lock_guard<std::mutex> lock(m_preferencesMutex);
            content = CBPropertyList::canonical(*preferences, &error);
        }
        if (content && file == m_preferencesFile && m_preferencesOnDisk && QFileInfo::exists(file)
            && CBPropertyList::same(*content, QVariant(*m_preferencesOnDisk))) {
            // What the file holds already: a large list is not written again at every step.
            ok = true;
        } else if (content) {
            ok = CBPropertyList::writeFile(file, *content, &error);
            written = ok;
            if (ok) {
                m_preferencesFile = file;
                m_preferencesOnDisk = content->toMap();
            }
        }
        if (!ok)
            CBDebugLog(error);
    }
    // The path goes on its own line, so the failure line reads the same for every collection.
    if (written || !ok)
        CBSystemLog(QStringLiteral("Writing preference file: %1").arg(file));
    if (!ok)
        CBSystemLog(QStringLiteral("Writing preference file failed!"));
    CBDebugLog(QStringLiteral("Writing preference file %1").arg(ok ? (written ? QStringLiteral("OK") : QStringLiteral("unchanged"))
                                                                   : QStringLiteral("NOT OK")));
    return ok;
}

// ---- Conversions ----

void CBDocument::convertSelectedFolderGroup()
{
    convertSelectedFolderGroupForTreeType(0);
}

void CBDocument::convertSelectedFolderGroupForTreeType(int treeType)
{
    if (!m_documentPreferences)
        return;
    QVariantList old = applicationPreferenceForKey(kPreferencesFolderArrayFormat.arg(treeType)).toList();
    if (old.size() == 1 && old.first().toString() == QStringLiteral("No folders"))
        old.clear();
    const QString setsKey = treeType == 0 ? kPreferencesFolderGroupSets : kPreferencesFolderGroupSetsFormat.arg(treeType);
    const QString currentKey = kPreferencesCurrentFolderSetFormat.arg(treeType);
    const QString current = applicationPreferenceForKey(currentKey).toString();

    // The sets are kept as the bytes of their keyed archive; any other value is none of ours.
    const QVariant stored = applicationPreferenceForKey(setsKey);
    const QVariantList sets = stored.typeId() == QMetaType::QByteArray
                                  ? CBKeyedUnarchiver::unarchivedData(stored.toByteArray()).toList()
                                  : QVariantList();
    // The sets are ours until the end of this call.
    struct Owned
    {
        QVariantList list;
        ~Owned()
        {
            for (const QVariant& value : list)
                delete CBObjectFromVariant(value);
        }
    } owned{sets};
    if (sets.isEmpty()) {
        CBDebugLog(QStringLiteral("No folder group sets to convert"));
        return;
    }
    for (const QVariant& value : sets) {
        CBObject* set = CBObjectFromVariant(value);
        QVariantList keys;
        for (const QVariant& folder : set->valueForKey(QStringLiteral("selectedFolders")).toList())
            if (CBObject* group = CBObjectFromVariant(folder))
                keys.append(group->valueForKey(QStringLiteral("folderKey")));
        if (!keys.isEmpty() && current.isEmpty() && !old.isEmpty() && old == keys) {
            const QVariant uuid = set->valueForKey(QStringLiteral("UUID"));
            CBDebugLog(QStringLiteral("selected UUID %1").arg(uuid.toString()));
            setApplicationPreference(uuid, currentKey);
        }
    }
    setApplicationPreference(CBKeyedArchiver::archivedData(sets), setsKey);
}

// ---- Repairs after opening ----

void CBDocument::performPostLoadingProcessing()
{
    CBApplicationDelegate* delegate = applicationDelegateForPreferences();
    if (delegate)
        delegate->resolveIconImages(managedObjectContext());

    QElapsedTimer timer;
    timer.start();
    const QString labelFile = delegate ? delegate->fieldNameFilePath() : QString();
    std::optional<QVariantMap> oldLabels;
    if (!labelFile.isEmpty() && QFileInfo::exists(labelFile)) {
        const std::optional<QVariant> content = CBPropertyList::readFile(labelFile);
        if (content && content->typeId() == QMetaType::QVariantMap)
            oldLabels = content->toMap();
    }
    if (oldLabels && m_prevDBVersion.toInt() < getUDFDBVersion()) {
        for (CBCollectible* collectible : collectiblesWithOldUserFields())
            collectible->migrateOldUserFields(*oldLabels);
        removeOldUserFields(*oldLabels);
    }
    CBSystemLog(QStringLiteral("Loading user defined values took;%1").arg(timer.elapsed() / 1000.0, 0, 'f', 5));

    if (!preferenceForKey(kCheckForOldSearchStrings).toBool()) {
        regenerateSearchStringsWithAlert(false);
        setPreference(true, kCheckForOldSearchStrings);
        savePreferencesToFile();
    }
}

QList<CBCollectible*> CBDocument::collectiblesWithOldUserFields()
{
    return allRootObjects();
}

void CBDocument::emptyLookupField(const QString& entityName, const QString& newFieldName, const QString& tableViewTypes)
{
    CBManagedObjectContext* context = managedObjectContext();
    const QList<CBManagedObject*> objects = fetchAll(context, entityName);
    CBDocumentState* state = CBDocumentState::attach(context);
    CBUserDefinedField* field
        = state ? state->findUserDefinedFieldByFieldNameAndFieldTypeAndTableTypes(newFieldName, 1, tableViewTypes) : nullptr;
    if (!field) {
        // Nothing would receive the values: they stay where they are.
        CBDebugLog(QStringLiteral("No user pick list %1 for the values of %2").arg(newFieldName, entityName));
        return;
    }
    for (CBManagedObject* object : objects) {
        const QVariantMap properties{{QStringLiteral("Delegate.DisplayName"), object->valueForKey(QStringLiteral("DisplayName"))},
                                     {QStringLiteral("FieldMetaKey"), field->MetaKey()}};
        if (CBItem::objectWithEntityName(QStringLiteral("UserDefinedLookupItem"), properties, context))
            context->deleteObject(object);
        else
            CBSystemLog(QStringLiteral("The value %1 of %2 could not be moved to %3")
                            .arg(object->valueForKey(QStringLiteral("DisplayName")).toString(), entityName, newFieldName));
    }
}

// ---- Commands ----

void CBDocument::setURLOpener(std::function<bool(const QUrl&)> opener)
{
    urlOpener() = std::move(opener);
}

void CBDocument::openDatabaseFolder()
{
    const QString package = filePath();
    if (package.isEmpty())
        return;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(package).absolutePath());
    const bool shown = urlOpener() ? urlOpener()(folder) : QDesktopServices::openUrl(folder);
    if (!shown)
        CBSystemLog(QStringLiteral("The folder %1 could not be shown").arg(folder.toLocalFile()));
}

void CBDocument::removeOrphanImages()
{
    if (auto* previous = dynamic_cast<CBWindowController*>(m_orphanImagesController.get()); previous && previous->isWindowLoaded())
        previous->window()->close();
    std::unique_ptr<CBWindowController> controller =
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBOrphanImagesController"));
    m_orphanImagesController = std::move(controller);
    auto* orphans = static_cast<CBWindowController*>(m_orphanImagesController.get());
    if (!orphans)
        return;
    orphans->setRootDocument(this);
    orphans->loadWindow();
}

void CBDocument::selectRandom(CBObject*)
{
    tellMainWindow(QStringLiteral("tableMenuSelectRandom:"), {QVariant()});
}

void CBDocument::showLoanManager(CBObject*)
{
    std::unique_ptr<CBWindowController> manager =
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBLoanManagerController"));
    if (!manager)
        return;
    m_loanManagerController = manager.get();
    manager->setRootDocument(this);
    manager->showModal();
    saveDocument();
    m_loanManagerController = nullptr;
    tellMainWindow(QStringLiteral("reloadOutlineView"));
    tellMainWindow(QStringLiteral("refreshDetailView"));
    CBObject* items = m_layoutController
                          ? CBObjectFromVariant(m_layoutController->valueForKey(QStringLiteral("currentItemsTreeController")))
                          : nullptr;
    if (items)
        items->performSelector(QStringLiteral("rearrangeObjects"));
}

// ---- Search strings ----

void CBDocument::regenerateSearchStringsWithAlert(bool ask)
{
    if (ask) {
        const int answer = CBModalRunner::shared().runQuestion(
            QStringLiteral("Regenerating Search Strings"),
            QStringLiteral("Regenerating search strings could take a few minutes. Do you want to proceed?"),
            QStringLiteral("Yes"), QStringLiteral("Cancel"));
        if (answer != CBAlertDefaultReturn)
            return;
    }
    regenerateSearchStrings();
}

namespace {

// The rebuild works beside the document's context, a batch at a time in a context of its own that
// is saved and then emptied of every object it read: in the document's context every album,
// disc, track and role read stayed until the collection closed, and every text waited for one save.
constexpr qsizetype kSearchTextAlbumsPerBatch = 250;

const QString kSearchTextEntity = QStringLiteral("SearchString");

// What the batches' saves changed that the document's context holds, for it to take in at the
// end: the texts it holds that went, the owners it holds that lost or gained one. The new texts
// are not made objects of it; its fetches find them in the store.
struct CBSearchTextBatchChanges
{
    CBManagedObjectContext* main;
    CBManagedObjectIDList updated;
    CBManagedObjectIDList deleted;

    explicit CBSearchTextBatchChanges(CBManagedObjectContext* context)
        : main(context), updated(context->persistentStoreCoordinator()->storeIdentifier()),
          deleted(context->persistentStoreCoordinator()->storeIdentifier())
    {
    }

    void keep(const CBNotification& note)
    {
        auto held = [this, &note](const QString& key, CBManagedObjectIDList& into) {
            const auto ids = note.userInfo.value(key).value<CBManagedObjectIDList>();
            for (qsizetype i = 0; i < ids.size(); ++i)
                if (const CBManagedObjectID id = ids.at(i); main->objectRegisteredForID(id))
                    into.append(id.entity(), id.primaryKey());
        };
        held(CBUpdatedObjectIDsKey, updated);
        held(CBDeletedObjectIDsKey, deleted);
    }

    void mergeIntoMain() const
    {
        if (updated.size() == 0 && deleted.size() == 0)
            return;
        CBNotification note;
        note.name = CBManagedObjectContextDidSaveNotification;
        note.userInfo.insert(CBUpdatedObjectIDsKey, QVariant::fromValue(updated));
        note.userInfo.insert(CBDeletedObjectIDsKey, QVariant::fromValue(deleted));
        main->mergeChangesFromContextDidSaveNotification(note);
    }
};

// Runs `work` in `batch` and saves it, then empties it for the next batch (its connection and
// the pages SQLite keeps stay); false (logged) when the save fails.
bool runSearchTextBatch(CBManagedObjectContext* batch, CBSearchTextBatchChanges& changes,
                        const std::function<void(CBManagedObjectContext*)>& work)
{
    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    const int token = center.addObserver(CBManagedObjectContextDidSaveNotification, batch,
                                         [&changes](const CBNotification& note) { changes.keep(note); });
    work(batch);
    QString error;
    const bool saved = batch->save(&error);
    center.removeObserver(token);
    if (!saved)
        CBSystemLog(QStringLiteral("Save error: %1").arg(error));
    batch->reset();
    return saved;
}

// The albums' rows with their old texts; for the albums of `byObjects` also all their texts read,
// a few queries a level and relationship rather than one an object (the others' come as rows).
void readSearchTextSources(CBManagedObjectContext* batch, const QList<CBManagedObject*>& albums,
                           const QList<CBManagedObject*>& byObjects)
{
    static const QStringList levelPaths{
        QStringLiteral("Artists.ArtistPerson.Delegate"),       QStringLiteral("Choruses.ChorusPerson.Delegate"),
        QStringLiteral("Conductors.ConductorPerson.Delegate"), QStringLiteral("Composers.ComposerPerson.Delegate"),
        QStringLiteral("Compositions.Composition.Delegate"),   QStringLiteral("Credits.CreditPerson.Delegate"),
        QStringLiteral("Musicians.MusicianPerson.Delegate"),   QStringLiteral("Orchestras.OrchestraPerson.Delegate"),
        QStringLiteral("Label.Delegate")};
    static const QStringList albumPaths{
        QStringLiteral("Location.Delegate"), QStringLiteral("Format.Delegate"),       QStringLiteral("Genres.Delegate"),
        QStringLiteral("Owner.Delegate"),    QStringLiteral("Studios.Delegate"),      QStringLiteral("AlbumLookup1.Delegate"),
        QStringLiteral("AlbumLookup2.Delegate"), QStringLiteral("Tags"),              QStringLiteral("Extras.Delegate"),
        QStringLiteral("Boxset.Delegate"),   QStringLiteral("LocalLinks"),            QStringLiteral("OnlineLinks")};
    batch->prefetchObjects(albums);
    // The old texts with their owners as the store holds them: deleting a text asks who owns it.
    batch->prefetchRelationship(batch->prefetchKeyPath(albums, QStringLiteral("SearchString")), QStringLiteral("Collectible"),
                                false);
    if (byObjects.isEmpty())
        return;
    for (const QString& path : albumPaths)
        batch->prefetchKeyPath(byObjects, path);
    for (const QString& path : levelPaths)
        batch->prefetchKeyPath(byObjects, path);
    const QList<CBManagedObject*> discs = batch->prefetchKeyPath(byObjects, QStringLiteral("Discs"));
    const QList<CBManagedObject*> headers = batch->prefetchKeyPath(discs, QStringLiteral("Headers"));
    QList<CBManagedObject*> tracks = batch->prefetchKeyPath(discs, QStringLiteral("Tracks"));
    tracks += batch->prefetchKeyPath(headers, QStringLiteral("Tracks"));
    const QList<CBManagedObject*> subTracks = batch->prefetchKeyPath(tracks, QStringLiteral("SubTracks"));
    for (const QList<CBManagedObject*>* level :
         std::initializer_list<const QList<CBManagedObject*>*>{&discs, &headers, &tracks, &subTracks})
        if (!level->isEmpty())
            for (const QString& path : levelPaths)
                batch->prefetchKeyPath(*level, path);
}

// The loading panel tells what the open is doing while the texts are rebuilt; afterwards it is as
// it was.
class CBSearchTextPanel
{
public:
    CBSearchTextPanel() : m_delegate(applicationDelegateForPreferences())
    {
        if (!m_delegate)
            return;
        m_wasVisible = m_delegate->isLoadingPanelVisible();
        m_text = m_delegate->loadingText();
        m_delegate->showLoadingPanel(false);
        show(0);
    }
    ~CBSearchTextPanel()
    {
        if (!m_delegate)
            return;
        if (m_wasVisible)
            m_delegate->setLoadingText(m_text);
        else
            m_delegate->hideLoadingPanel();
    }
    CBSearchTextPanel(const CBSearchTextPanel&) = delete;
    CBSearchTextPanel& operator=(const CBSearchTextPanel&) = delete;

    void show(int percent)
    {
        if (m_delegate && percent != m_percent) {
            m_percent = percent;
            m_delegate->setLoadingText(QStringLiteral("Regenerating search strings\u2026 %1%").arg(percent));
        }
    }

private:
    CBApplicationDelegate* m_delegate;
    bool m_wasVisible = false;
    QString m_text;
    int m_percent = -1;
};

// Removes, beside the document's context and in SQL, every stored text no album holds (those of
// the lower levels, and any left without an owner); each album's own goes with its batch. False
// when the store refused.
bool removeOtherSearchTexts(CBManagedObjectContext* remover, const CBEntityDescription* albumEntity,
                            CBSearchTextBatchChanges& changes)
{
    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    const int token = center.addObserver(CBManagedObjectContextDidSaveNotification, remover,
                                         [&changes](const CBNotification& note) { changes.keep(note); });
    QString error;
    const qint64 removed =
        remover->deleteObjectsNotNamedBy(kSearchTextEntity, albumEntity->name(), kSearchTextEntity, &error);
    center.removeObserver(token);
    if (removed < 0)
        CBSystemLog(QStringLiteral("The search strings could not be removed: %1").arg(error));
    return removed >= 0;
}

// Reads the batches' rows on a thread of its own, in a context of its own, a few batches ahead of
// the batch being written: the reading and the writing each take about half of a batch's time.
// The rows are of the albums' levels, roles and values, which the rebuild does not change.
class CBSearchTextRowsAhead
{
public:
    using Texts = QHash<qint64, QSet<QString>>;

    // The context is used on the reader's thread only but ends with this object, after that
    // thread: a context's end tells the document's state, which the opening thread uses.
    CBSearchTextRowsAhead(std::unique_ptr<CBManagedObjectContext> context, QList<QList<qint64>> batches)
        : m_context(std::move(context)), m_rows(std::make_unique<CBAlbumSearchTextRows>(m_context.get())),
          m_batches(std::move(batches)), m_results(m_batches.size())
    {
        // The reader was made here: it takes the user's name order from the defaults.
        m_thread = std::thread([this, rows = m_rows.get()] {
            for (qsizetype i = 0; i < m_batches.size(); ++i) {
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] { return m_stop || i - m_taken < kAhead; });
                    if (m_stop)
                        break;
                }
                Result result;
                try {
                    result.failed = !rows->read(m_batches.at(i), &result.texts, &result.error);
                } catch (const std::exception& e) {
                    // The writer then reads the batch as objects.
                    result.failed = true;
                    result.error = QString::fromUtf8(e.what());
                }
                std::lock_guard lock(m_mutex);
                m_results[i] = std::move(result);
                m_changed.notify_all();
            }
        });
    }
    ~CBSearchTextRowsAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    CBSearchTextRowsAhead(const CBSearchTextRowsAhead&) = delete;
    CBSearchTextRowsAhead& operator=(const CBSearchTextRowsAhead&) = delete;

    // The texts of batch `index`, once read; false with a message when its queries failed. Taken
    // in order, once each.
    bool take(qsizetype index, Texts* texts, QString* error)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_results[index].has_value(); });
        Result result = std::move(*m_results[index]);
        m_results[index].reset();
        m_taken = index + 1;
        m_changed.notify_all();
        *texts = std::move(result.texts);
        *error = result.error;
        return !result.failed;
    }

private:
    struct Result
    {
        Texts texts;
        QString error;
        bool failed = false;
    };
    // Batches read but not yet taken: enough to keep the writer fed, few enough to hold little.
    static constexpr qsizetype kAhead = 2;

    const std::unique_ptr<CBManagedObjectContext> m_context;
    const std::unique_ptr<CBAlbumSearchTextRows> m_rows;
    const QList<QList<qint64>> m_batches;
    std::vector<std::optional<Result>> m_results;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qsizetype m_taken = 0;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

void CBDocument::regenerateSearchStrings()
{
    CBDebugLog(QStringLiteral("Regenerating search strings"));
    CBSearchTextPanel panel;
    CBManagedObjectContext* context = managedObjectContext();
    const QList<CBCollectible*> collectibles = allRootObjects();
    // The batches read the store: what the open changed so far is saved first (it would be with
    // the texts anyway). Should that fail, everything happens here as it always did.
    if (context->hasChanges())
        saveContext(context);
    const CBEntityDescription* entity = context->managedObjectModel()->entityNamed(kSearchTextEntity);
    const bool besideMain = entity && !context->hasChanges();
    if (!besideMain || collectibles.isEmpty()) {
        emptyAllSearchStrings();
        generateSearchStrings();
        return;
    }

    // Each album's old text goes in its own batch, with the new one made: an album read without
    // a text would make one on waking, the slow way. The batches take the albums in key order:
    // an album's levels and roles were mostly stored with it, so a batch reads pages near the
    // last one's (in the list's order each read pages all over the store, twice the time).
    const qsizetype count = collectibles.size();
    QList<CBCollectible*> byKey = collectibles;
    std::sort(byKey.begin(), byKey.end(), [](const CBCollectible* a, const CBCollectible* b) {
        return a->objectID().primaryKey() < b->objectID().primaryKey();
    });
    CBSearchTextBatchChanges changes(context);
    // One context for the removal and every batch, emptied after each.
    const std::unique_ptr<CBManagedObjectContext> batchContext = managedObjectContextFromMainStore();
    QList<QList<qint64>> batchKeys;
    for (qsizetype from = 0; from < count; from += kSearchTextAlbumsPerBatch) {
        QList<qint64>& keys = batchKeys.emplace_back();
        for (qsizetype i = from; i < std::min(count, from + kSearchTextAlbumsPerBatch); ++i)
            keys.append(byKey[i]->objectID().primaryKey());
    }
    bool saved = removeOtherSearchTexts(batchContext.get(), collectibles.constFirst()->entity(), changes);
    // Started after the removal: read beside it, the reader's pages and names raised the
    // removal's peak of memory.
    std::optional<CBSearchTextRowsAhead> rows;
    if (saved)
        rows.emplace(managedObjectContextFromMainStore(), batchKeys);
    // The batches' commits wait for no disk sync each: the log is synced once after the last,
    // before the open marks the texts rebuilt (a crash before that leaves them to be rebuilt at
    // the next open, the store whole at its last synced batch).
    batchContext->setDefersDiskSync(true);
    for (qsizetype from = 0; saved && from < count; from += kSearchTextAlbumsPerBatch) {
        const qsizetype to = std::min(count, from + kSearchTextAlbumsPerBatch);
        saved = runSearchTextBatch(batchContext.get(), changes, [&](CBManagedObjectContext* batch) {
            QList<CBManagedObject*> albums;
            const QList<qint64>& keys = batchKeys.at(from / kSearchTextAlbumsPerBatch);
            albums.reserve(to - from);
            for (qsizetype i = from; i < to; ++i)
                albums.append(batch->objectWithID(byKey[i]->objectID()));
            // What the texts take beyond the albums' own rows, as rows; an album they leave out
            // is read as objects.
            QHash<qint64, QSet<QString>> related;
            QString error;
            if (!rows->take(from / kSearchTextAlbumsPerBatch, &related, &error)) {
                CBDebugLog(QStringLiteral("The search strings' rows could not be read: %1").arg(error));
                related.clear();
            }
            QList<CBManagedObject*> byObjects;
            for (qsizetype i = from; i < to; ++i)
                if (!related.contains(keys[i - from]))
                    byObjects.append(albums[i - from]);
            readSearchTextSources(batch, albums, byObjects);
            for (qsizetype i = from; i < to; ++i) {
                if (auto* album = dynamic_cast<CBCollectible*>(albums[i - from])) {
                    // Deleted while the album still names it, so that its owner is the one
                    // read with it (its key is cleared by the delete).
                    if (CBSearchString* old = album->SearchString()) {
                        batch->deleteObject(old);
                        album->setSearchString(nullptr);
                    }
                    const auto texts = related.constFind(keys[i - from]);
                    auto* music = dynamic_cast<CBAlbum*>(album);
                    if (music && texts != related.cend())
                        music->updateSearchFieldWithRelatedTexts(*texts);
                    else
                        album->updateSearchField();
                }
                setRegenerateStringsProgress(float(i) / float(count));
                panel.show(int(100 * i / count));
            }
        });
    }
    batchContext->setDefersDiskSync(false);
    changes.mergeIntoMain();
    if (!saved) {
        // What the batches left undone is done here, as it always was.
        emptyAllSearchStrings();
        generateSearchStrings();
    }
}

void CBDocument::emptyAllSearchStrings()
{
    CBManagedObjectContext* context = managedObjectContext();
    for (CBManagedObject* object : fetchAll(context, QStringLiteral("SearchString")))
        context->deleteObject(object);
    const qsizetype left = fetchAll(context, QStringLiteral("SearchString")).size();
    if (left > 0)
        CBSystemLog(QStringLiteral("Something went wrong cleaning the search strings. Not all strings have been removed: %1 left")
                        .arg(left));
}

void CBDocument::emptySearchStrings()
{
    CBManagedObjectContext* context = managedObjectContext();
    for (CBManagedObject* object : fetchAll(context, QStringLiteral("SearchString"))) {
        const QString text = object->valueForKey(QStringLiteral("SearchString")).toString();
        if (text.isEmpty() || text == QStringLiteral(" "))
            context->deleteObject(object);
    }
}

void CBDocument::generateSearchStrings()
{
    // Only the first collectible is read to learn that there is nothing to do.
    const auto* first = dynamic_cast<CBCollectible*>(m_allRootObjectsController->objectAtArrangedObjectIndex(0));
    if (!first || first->SearchString())
        return;
    const QList<CBCollectible*> collectibles = allRootObjects();
    const qsizetype count = collectibles.size();
    for (qsizetype i = 0; i < count; ++i) {
        collectibles[i]->updateSearchField();
        setRegenerateStringsProgress(float(i) / float(count));
    }
    saveContext(managedObjectContext());
}

// ---- Repairs offered ----

void CBDocument::fixAllConnectHash()
{
    for (CBCollectible* collectible : allRootObjects())
        if (collectible->ConnectHash().isEmpty())
            collectible->setConnectHash(CBString::UUID());
}

void CBDocument::clearTAVID999()
{
    for (CBCollectible* collectible : allRootObjects())
        if (collectible->TAVID() == QStringLiteral("-999"))
            collectible->setTAVID(QString());
}

void CBDocument::fixCollectiblesUniqueIDs()
{
    CBApplicationDelegate* delegate = applicationDelegateForPreferences();
    if (!delegate)
        return;
    CBManagedObjectContext* context = managedObjectContext();
    for (CBCollectible* collectible : allRootObjects()) {
        CBFetchRequest request(delegate->collectibleName());
        request.setPredicate(
            CBPredicate::predicateWithFormat(QStringLiteral("ItemDelegate.UniqueID = %@"), {collectible->UniqueID()}));
        if (context->countForFetchRequest(request) > 1) {
            collectible->setUniqueID(0);
            collectible->autoSetUniqueID();
        }
    }
}

void CBDocument::generateItemDelegateForEntity(const QString& entityName)
{
    CBManagedObjectContext* context = managedObjectContext();
    const QList<CBManagedObject*> objects = fetchAll(context, entityName);
    if (objects.isEmpty())
        return;
    for (CBManagedObject* object : objects) {
        const CBRelationshipDescription* companion = object->entity()->relationshipNamed(QStringLiteral("ItemDelegate"));
        if (!companion || companion->destinationEntityName() != QStringLiteral("ItemDelegate")
            || !CBIsNil(object->valueForKey(QStringLiteral("ItemDelegate"))))
            continue;
        object->setValueForKey(CBVariant(context->insertNewObject(QStringLiteral("ItemDelegate"))), QStringLiteral("ItemDelegate"));
        if (auto* item = dynamic_cast<CBItem*>(object))
            item->autoSetUniqueID();
    }
    saveContext(context);
}

// ---- Proxy rows ----

std::optional<CBProxyList> CBDocument::proxiesForKey(const QString& key) const
{
    const auto cached = m_managedProxies.constFind(key);
    if (cached != m_managedProxies.constEnd())
        return *cached;
    return createProxiesForKey(key);
}

std::optional<CBProxyList> CBDocument::createProxiesForKey(const QString& key) const
{
    CBApplicationDelegate* delegate = applicationDelegateForPreferences();
    if (!delegate)
        return std::nullopt;
    const _CBProxyMetadata record = delegate->proxyMetadataForKey(key);
    if (CBProxyMetadataIsNull(record))
        return std::nullopt;
    QList<CBManagedObject*> objects;
    if (!managedObjectModel()->entityNamed(record.entityName))
        CBSystemLog(QStringLiteral("Entity with name %1 does not exist!").arg(record.entityName));
    else
        objects = fetchAll(managedObjectContext(), record.entityName,
                           {CBSortDescriptor(QStringLiteral("Delegate.DisplayName"), true)});
    CBProxyList rows;
    if (objects.isEmpty())
        return rows;
    const CBClass* rowClass = CBClass::named(record.proxyClassName);
    if (!rowClass || !rowClass->canInstantiate()) {
        CBDebugLog(QStringLiteral("No row class %1: no rows for %2").arg(record.proxyClassName, key));
        return std::nullopt;
    }
    const QString initializer = QStringLiteral("initWithManagedCollectibles:managedItems:");
    for (CBManagedObject* object : objects) {
        std::shared_ptr<CBObject> row(rowClass->instantiate());
        row->performSelector(initializer, {QVariantList(), QVariantList{CBVariant(object)}});
        rows.append(std::move(row));
    }
    return rows;
}

void CBDocument::storeProxies(const std::optional<CBProxyList>& proxies, const QString& key)
{
    if (proxies)
        m_managedProxies.insert(key, *proxies);
    else
        m_managedProxies.remove(key);
}

void CBDocument::addProxy(const std::shared_ptr<CBObject>& proxy, const QString& key)
{
    if (!proxy || key.isEmpty())
        return;
    std::optional<CBProxyList> list = proxiesForKey(key);
    if (!list)
        list = CBProxyList();
    list->append(proxy);
    storeProxies(list, key);
}

void CBDocument::resetProxyForKey(const QString& key)
{
    m_managedProxies.remove(key);
}

void CBDocument::resetProxies()
{
    m_managedProxies.clear();
}

// ---- Sync lookup ----

CBCollectible* CBDocument::getCollectibleWithConnectHash(const QString& connectHash, CBManagedObjectContext* context) const
{
    if (!context)
        return nullptr;
    CBFetchRequest request(QStringLiteral("Collectible"));
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("ConnectHash == %@"), {connectHash}));
    request.setFetchLimit(1);
    QString error;
    const QList<CBManagedObject*> found = context->executeFetchRequest(request, &error);
    if (!error.isEmpty())
        CBSystemLog(error);
    return found.isEmpty() ? nullptr : dynamic_cast<CBCollectible*>(found.first());
}
