/*
 * Reads a previous-generation collection file into memory and keeps its albums, pick lists and
 * loans. readArchiveFile fetches the bytes, unarchive wraps unarchiveOrThrow and turns an
 * exception into a log line and an alert, and the root's initWithCoder reads the parts in file
 * order. It fills the default lists before the file's own, and links the records back to the
 * database after the decoding is done. The ID counter and the default-lists path are process-wide,
 * shared by all databases.
 */
#include "olddb/CBOldDatabase.h"

#include "olddb/CBOldAlbum.h"
#include "olddb/CBOldDatabaseUnarchiver.h"
#include "olddb/CBOldListManager.h"
#include "olddb/CBOldLoanInfo.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldLookupList.h"
#include "olddb/CBOldRecordReading.h"
#include "olddb/CBOldVersions.h"

#include "platform/CBModalRunner.h"
#include "platform/CBPropertyList.h"
#include "platform/CBSystemLog.h"

#include <QFile>

#include <sys/stat.h>

CB_OLD_ARCHIVED_CLASS(CBOldDatabase);

namespace {

// The last ID handed out or claimed by a file, so 0 means none so far: nextUniqueID increments
// before it answers.
uint32_t g_oldDatabaseUniqueID = 0;

QString& oldDefaultLookupsOverride()
{
    static QString path;
    return path;
}

[[noreturn]] void raiseOldArchiveVersion()
{
    throw CBTypedStreamError(
        QStringLiteral("ArchiveVersion"),
        QStringLiteral("The version of the collection file cannot be read by this version of the application."));
}

} // namespace

CBOldDatabase::CBOldDatabase() = default;
CBOldDatabase::~CBOldDatabase() = default;

uint32_t CBOldDatabase::nextUniqueID() { return ++g_oldDatabaseUniqueID; }
uint32_t CBOldDatabase::currentUniqueID() { return g_oldDatabaseUniqueID; }

// With the counter at 5, a file that says 120 makes the next ID 121, while one that says 3 changes
// nothing.
void CBOldDatabase::raiseUniqueID(uint32_t id)
{
    if (id > g_oldDatabaseUniqueID)
        g_oldDatabaseUniqueID = id;
}

std::shared_ptr<CBOldDatabase> CBOldDatabase::unarchiveOrThrow(const QByteArray& bytes)
{
    if (bytes.size() > kMaxFileSize)
        CBRaiseTypedStream(QStringLiteral("The collection file is larger than 1 GiB."));
    CBOldDatabaseUnarchiver coder(bytes);
    // A root of another class comes out null here and is reported like any unreadable file.
    auto root = coder.decodeRootObject().as<CBOldDatabase>();
    if (!root)
        CBRaiseTypedStream(QStringLiteral("The file holds no collection."));
    return root;
}

std::shared_ptr<CBOldDatabase> CBOldDatabase::unarchive(const QByteArray& bytes)
{
    QString name;
    QString reason;
    // std::bad_alloc derives from std::exception, so its handler has to stand before the general
    // one to give its own message.
    try {
        return unarchiveOrThrow(bytes);
    } catch (const CBException& e) {
        name = e.name();
        reason = e.reason();
    } catch (const std::bad_alloc&) {
        name = QStringLiteral("NSMallocException");
        reason = QStringLiteral("The collection file needs more memory than there is.");
    } catch (const std::exception& e) {
        name = QStringLiteral("NSGenericException");
        reason = QString::fromUtf8(e.what());
    }
    CBSystemLog(QStringLiteral("Unarchiving failed: %1: %2\n").arg(name, reason));
    CBAlert alert;
    alert.messageText = QStringLiteral("Opening collection failed");
    alert.informativeText =
        QStringLiteral("The collection you are trying to open cannot be read. The problem reported is: %1").arg(reason);
    alert.buttons = {QStringLiteral("OK")};
    CBRunGuarded("the alert of an unreadable collection file", [&] { CBModalRunner::shared().runAlert(alert); });
    return nullptr;
}

std::optional<QByteArray> CBOldDatabase::readArchiveFile(const QString& path, QString* error)
{
    auto fail = [&](const QString& message) -> std::optional<QByteArray> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    // stat looks through symbolic links, so a link to a regular file passes. The type is checked
    // before the open because opening a pipe that has no writer would block.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return fail(QStringLiteral("The file \"%1\" cannot be found.").arg(path));
    if (!S_ISREG(info.st_mode))
        return fail(QStringLiteral("\"%1\" is not a regular file.").arg(path));
    if (qint64(info.st_size) > kMaxFileSize)
        return fail(QStringLiteral("The collection file is larger than 1 GiB."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // Read no more than the cap, even when the file grew since it was measured.
    QByteArray bytes = file.read(kMaxFileSize + 1);
    // The read asks for one byte beyond the cap, which tells a file of exactly 1 GiB (accepted)
    // from a longer one (refused).
    if (bytes.size() > kMaxFileSize)
        return fail(QStringLiteral("The collection file is larger than 1 GiB."));
    // A read that breaks off still returns the bytes it got; without this test they would pass for
    // the whole file.
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    return bytes;
}

// The decode calls must stay in this sequence, which is the file's: two versions, the ID counter,
// albums, lists, loans. A failure anywhere empties the collections and passes the same exception
// on.
void CBOldDatabase::initWithCoder(CBTypedStreamReader& coder)
{
    try {
        archiveVersion = coder.decodeUInt32();
        if (archiveVersion <= CBOldVersions::kTooOldArchiverVersion || archiveVersion > CBOldVersions::kArchiverVersion)
            raiseOldArchiveVersion();
        appArchiveVersion = coder.decodeUInt32();
        if (appArchiveVersion <= CBOldVersions::kAppTooOldArchiveVersion
            || appArchiveVersion > CBOldVersions::kAppArchiveVersion)
            raiseOldArchiveVersion();
        // Must be set before the first record: some fields exist from a given version on, such as
        // a disc's mTocID from version 10.
        coder.setVersion(archiveVersion);
        coder.setAppVersion(appArchiveVersion);
        // Before any record is read, so values made while reading take IDs the file does not use.
        raiseUniqueID(coder.decodeUInt32());

        rootObjects = CBOldRecordReading::recordList<CBOldAlbum>(coder.decodeObject(), "rootObjects", "album");

        // Defaults come first so that a list of the same name from the file replaces the default
        // one as a whole; the two are not merged. A default list the file does not name stays.
        createDefaultLookupLists();
        const CBOldValue lists = coder.decodeObject();
        // nil and null pass as a file without lists; any other non-dictionary is an error.
        if (!lists.isNil() && !lists.isNull() && !lists.isDictionary())
            CBRaiseTypedStream(QStringLiteral("The collection file holds no dictionary of lists."));
        for (const CBOldValue::Entry& entry : lists.entries()) {
            auto list = CBOldRecordReading::record<CBOldLookupList>(entry.second, "lookupLists", "lookup list");
            if (list)
                lookupLists.insert(CBOldRecordReading::text(entry.first, "lookupLists"), list);
        }

        loans = CBOldRecordReading::recordList<CBOldLoanInfo>(coder.decodeObject(), "loans", "loan");

        for (const auto& album : std::as_const(rootObjects))
            album->setDatabase(this);
        // Walks a copy of the keys, because addList writes to lookupLists inside the loop.
        const auto names = lookupLists.keys();
        for (const QString& listName : names) {
            const std::shared_ptr<CBOldLookupList> list = lookupLists.value(listName);
            // A list the registry lacks is kept unchecked: the conversion never reads lists.
            if (const CBOldListInfo* info = CBOldListManager::listManager().infoForList(listName)) {
                for (const auto& value : std::as_const(list->items)) {
                    if (!CBOldListManager::valueIsOfItemClass(*value, info->itemClass)) {
                        CBSystemLog(QStringLiteral("%1 (class %2) is not of class %3")
                                        .arg(listName, value->className(), info->itemClass));
                    }
                }
            }
            if (list->foreignValueCount > 0) {
                CBSystemLog(QStringLiteral("%1 holds %2 entries that are no values; they are left out")
                                .arg(listName)
                                .arg(list->foreignValueCount));
            }
            addList(list, listName);
            for (const auto& value : std::as_const(list->items))
                value->setDatabase(this);
        }
        for (const auto& loan : std::as_const(loans))
            loan->setDatabase(this);
    } catch (...) {
        clearRootObjects();
        throw;
    }
}

void CBOldDatabase::addList(const std::shared_ptr<CBOldLookupList>& list, const QString& listName)
{
    lookupLists.insert(listName, list);
}

void CBOldDatabase::removeList(const QString& listName) { lookupLists.remove(listName); }

// The loan's item and the album have different static types, so both are cast to their common base
// before the pointers are compared. Identity counts, not equal content.
void CBOldDatabase::removeRootObject(const std::shared_ptr<CBOldAlbum>& album)
{
    rootObjects.removeAll(album);
    loans.removeIf([&](const std::shared_ptr<CBOldLoanInfo>& loan) {
        return std::static_pointer_cast<CBOldArchivable>(loan->lentItem())
            == std::static_pointer_cast<CBOldArchivable>(album);
    });
}

void CBOldDatabase::clearRootObjects()
{
    rootObjects.clear();
    lookupLists.clear();
    loans.clear();
}

std::shared_ptr<CBOldLookupList> CBOldDatabase::autoCreatedLookupList(const QString& listName)
{
    // A name stored with a null list counts as missing and gets a new list.
    if (auto list = lookupLists.value(listName))
        return list;
    auto list = std::make_shared<CBOldLookupList>(listName);
    addList(list, listName);
    return list;
}

void CBOldDatabase::setDefaultLookupsPath(const QString& path) { oldDefaultLookupsOverride() = path; }

QString CBOldDatabase::defaultLookupsPath()
{
    const QString& path = oldDefaultLookupsOverride();
    return path.isEmpty() ? QStringLiteral(":/resources/DefaultLookups.plist") : path;
}

void CBOldDatabase::createDefaultLookupLists()
{
    lookupLists.clear();
    QString error;
    const std::optional<QVariant> plist = CBPropertyList::readFile(defaultLookupsPath(), &error);
    // A missing or unreadable property list is no failure: the database goes on with no default
    // lists.
    if (!plist) {
        CBSystemLog(QStringLiteral("No default lookup lists: %1").arg(error));
        return;
    }
    const QVariantMap defaults = plist->toMap();
    CBOldListManager& registry = CBOldListManager::listManager();
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        // Made before its entries are looked at, so a name with an empty array still yields a
        // list.
        autoCreatedLookupList(it.key());
        for (const QVariant& entry : it.value().toList()) {
            QString displayName;
            QString sortName;
            // An entry is a dictionary with its own sort name, or plain text that serves as
            // display name alone.
            if (entry.typeId() == QMetaType::QVariantMap) {
                const QVariantMap fields = entry.toMap();
                displayName = fields.value(QStringLiteral("displayName")).toString();
                sortName = fields.value(QStringLiteral("sortName")).toString();
            } else {
                displayName = entry.toString();
            }
            if (displayName.isEmpty())
                continue;
            auto value = registry.itemWithName(displayName, it.key(), *this);
            // The sort name goes to the value's name field, and only where the value is sortable;
            // otherwise what itemWithName set stays.
            if (auto* sortable = dynamic_cast<CBOldSortableLookupItem*>(value.get()); sortable && !sortName.isEmpty())
                sortable->name = sortName;
        }
    }
}
