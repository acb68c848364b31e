/*
 * Works out what an export to one phone has to change and what the phone's record holds
 * afterwards. calculateChanges marks rows as removals, updates or additions; rowsAfterUpdate later
 * applies the ticked ones and yields the list that a CBSavedMobileDevice archives for the next
 * comparison. Rows are shared pointers, so a saved row that lands in the change list is the same
 * object, and its status and tick show in both lists. Making or ticking a row posts a
 * notification, except through the silent setter or while a record is read back.
 */
#include "cloudsync/CBSyncCollectible.h"

#include "foundation/CBCollectible.h"
#include "platform/CBNotificationCenter.h"
#include "foundation/CBDebugger.h"

#include <algorithm>

namespace {

const QString kChosenChangesChanged = QStringLiteral("chosenChangesChanged");
const QString kToProcess = QStringLiteral("toProcess");

// The number of open QuietScopes on this thread. A count rather than a flag lets scopes nest, and
// thread_local leaves rows made on other threads posting as usual.
thread_local int quietRows = 0;

QString textOf(const QVariant& value)
{
    return CBIsNil(value) ? QString() : value.toString();
}

void sortByUniqueID(CBSyncRows& rows)
{
    // IDs are compared as numbers, so 9 comes before 10 even when the variants hold text; an ID
    // that is not a number counts as 0. Rows with equal IDs keep their order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CBSyncRow& a, const CBSyncRow& b) { return a->uniqueIDNumber() < b->uniqueIDNumber(); });
}

} // namespace

CB_REGISTER_CLASS(CBSyncCollectible, CBObject)
{
    using T = CBSyncCollectible;
    cls.addKey(QStringLiteral("UniqueID"), &T::UniqueID);
    cls.addKey(QStringLiteral("Year"), &T::Year);
    cls.addKey(QStringLiteral("syncStatus"), &T::syncStatus, &T::setSyncStatus);
    cls.addKey(kToProcess, &T::toProcess, &T::setToProcess);
    cls.addKey(QStringLiteral("textColor"), &T::textColor);
    // The sync-item records hand over whatever the album's key path answers (a number, a text, nil).
    cls.addOperation(QStringLiteral("setUniqueID:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setUniqueID(a.value(0));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setYear:"), [](CBObject* o, const QVariantList& a) {
        // setYear is virtual, so on a CBSyncMusic this operation fills the music row's own year;
        // that class registers no setYear: itself.
        static_cast<T*>(o)->setYear(textOf(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setSyncStatus:"), &T::setSyncStatus);
    cls.addOperation(QStringLiteral("setToProcess:"), &T::setToProcess);
    cls.addOperation(QStringLiteral("silentlySetToProcess:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->silentlySetToProcess(a.value(0).toBool());
        return QVariant();
    });
}

CB_REGISTER_CLASS(CBSyncMusic, CBSyncCollectible)
{
    using T = CBSyncMusic;
    cls.addKey(QStringLiteral("title"), &T::title);
    cls.addKey(QStringLiteral("artist"), &T::artist);
    cls.addKey(QStringLiteral("year"), &T::year);
    cls.addKey(QStringLiteral("barcode"), &T::barcode);
    const auto textSetter = [](void (T::*setter)(const QString&)) {
        return [setter](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*setter)(textOf(a.value(0)));
            return QVariant();
        };
    };
    cls.addOperation(QStringLiteral("setTitle:"), textSetter(&T::setTitle));
    cls.addOperation(QStringLiteral("setArtist:"), textSetter(&T::setArtist));
    cls.addOperation(QStringLiteral("setBarcode:"), textSetter(&T::setBarcode));
}

CB_REGISTER_CLASS(CBSavedMobileDevice, CBObject)
{
    using T = CBSavedMobileDevice;
    cls.addKey(QStringLiteral("idString"), &T::idString);
    cls.addKey(QStringLiteral("lastExportDate"), &T::lastExportDate);
}

// ---- Rows ----

CBSyncCollectible::CBSyncCollectible()
{
    // Sets the field directly, which skips the change notification for toProcess as well as the
    // post.
    if (quietRows > 0)
        m_toProcess = true;
    else
        setToProcess(true);
}

// With two scopes open the count is 2; the inner one's end leaves 1 and rows stay quiet. A scope
// must end on the thread that began it, as the count is per thread.
CBSyncCollectible::QuietScope::QuietScope() { ++quietRows; }
CBSyncCollectible::QuietScope::~QuietScope() { --quietRows; }

void CBSyncCollectible::setToProcess(bool toProcess)
{
    silentlySetToProcess(toProcess);
    // Posted after the change so that observers find the new tick, and posted even when the value
    // stays the same.
    CBNotificationCenter::defaultCenter().postNotification(kChosenChangesChanged, this);
}

void CBSyncCollectible::silentlySetToProcess(bool toProcess)
{
    willChangeValueForKey(kToProcess);
    m_toProcess = toProcess;
    didChangeValueForKey(kToProcess);
}

QColor CBSyncCollectible::textColor() const
{
    switch (m_syncStatus) {
    case Removal:
        return QColor(Qt::red);
    case Update:
        return QColor(255, 165, 0);
    case Addition:
        return QColor(Qt::darkGreen);
    default:
        return QColor(Qt::black);
    }
}

void CBSyncCollectible::encodeWithCoder(CBKeyedArchiver& coder) const
{
    // Status and tick are left out: they belong to one comparison, and initWithCoder sets them
    // afresh.
    coder.encodeValue(m_uniqueID, QStringLiteral("UniqueID"));
    coder.encodeValue(m_baseYear, QStringLiteral("Year"));
}

void CBSyncCollectible::initWithCoder(const CBKeyedUnarchiver& coder)
{
    m_uniqueID = coder.decodeValue(QStringLiteral("UniqueID"));
    m_baseYear = coder.decodeString(QStringLiteral("Year"));
    m_syncStatus = Saved;
    m_toProcess = true;
}

void CBSyncMusic::encodeWithCoder(CBKeyedArchiver& coder) const
{
    CBSyncCollectible::encodeWithCoder(coder);
    coder.encodeValue(m_title, QStringLiteral("title"));
    coder.encodeValue(m_artist, QStringLiteral("artist"));
    coder.encodeValue(m_year, QStringLiteral("year"));
    coder.encodeValue(m_barcode, QStringLiteral("barcode"));
}

void CBSyncMusic::initWithCoder(const CBKeyedUnarchiver& coder)
{
    CBSyncCollectible::initWithCoder(coder);
    m_title = coder.decodeString(QStringLiteral("title"));
    m_artist = coder.decodeString(QStringLiteral("artist"));
    m_year = coder.decodeString(QStringLiteral("year"));
    m_barcode = coder.decodeString(QStringLiteral("barcode"));
}

// ---- Saved record ----

void CBSavedMobileDevice::encodeWithCoder(CBKeyedArchiver& coder) const
{
    coder.encodeValue(m_idString, QStringLiteral("idString"));
    coder.encodeValue(m_lastExportDate, QStringLiteral("lastExportDate"));
    QVariantList rows;
    for (const CBSyncRow& row : m_syncArray)
        rows.append(CBVariant(row.get()));
    coder.encodeValue(rows, QStringLiteral("syncArray"));
}

void CBSavedMobileDevice::initWithCoder(const CBKeyedUnarchiver& coder)
{
    m_idString = coder.decodeString(QStringLiteral("idString"));
    // A missing or unreadable date becomes an invalid QDateTime, which makes calculateChanges
    // offer every album that has a saved row as an update.
    m_lastExportDate = coder.decodeValue(QStringLiteral("lastExportDate")).toDateTime();
    m_syncArray.clear();
    const QVariantList rows = coder.decodeValue(QStringLiteral("syncArray")).toList();
    for (const QVariant& value : rows) {
        // The decoded object is owned here: a row passes to its shared pointer, anything else is
        // deleted, and deleting null does nothing.
        CBObject* object = CBObjectFromVariant(value);
        if (auto* row = dynamic_cast<CBSyncCollectible*>(object))
            m_syncArray.append(CBSyncRow(row));
        else
            delete object;
    }
}

QByteArray CBSavedMobileDevice::archivedData() const
{
    return CBKeyedArchiver::archivedData(CBVariant(const_cast<CBSavedMobileDevice*>(this)));
}

std::unique_ptr<CBSavedMobileDevice> CBSavedMobileDevice::fromArchivedData(const QByteArray& data)
{
    if (data.isEmpty())
        return nullptr;
    // Must be open before the unarchiving, which makes the rows; otherwise each saved row would
    // post chosenChangesChanged as if it had just been ticked.
    CBSyncCollectible::QuietScope quiet;
    CBObject* object = CBObjectFromVariant(CBKeyedUnarchiver::unarchivedData(data));
    auto* record = dynamic_cast<CBSavedMobileDevice*>(object);
    if (!record) {
        delete object;
        return nullptr;
    }
    return std::unique_ptr<CBSavedMobileDevice>(record);
}

// ---- Changes ----

CBSyncRow CBMobileChanges::rowForAlbum(const CBCollectible* album)
{
    if (!album)
        return nullptr;
    std::unique_ptr<CBObject> object = album->generateExportInfo();
    auto* row = dynamic_cast<CBSyncCollectible*>(object.get());
    if (!row)
        return nullptr;
    // Released only once the cast has succeeded; on the early return above, the unique_ptr still
    // frees the object.
    object.release();
    return CBSyncRow(row);
}

// A merge of two lists sorted by ID, taken by value so that the caller's order stays as it was.
// With saved rows 1, 2, 4 and albums 2, 3, 4, of which only 2 was edited since the export, row 1
// becomes a removal, 2 an update, 3 an addition, and 4 is left out. The album list must hold no
// null pointers, as the sort reads each album's ID.
CBSyncRows CBMobileChanges::calculateChanges(QList<const CBCollectible*> albums, CBSyncRows savedRows,
                                             const QDateTime& lastExportDate, const std::function<void(double)>& progress)
{
    std::stable_sort(albums.begin(), albums.end(),
                     [](const CBCollectible* a, const CBCollectible* b) { return a->UniqueID() < b->UniqueID(); });
    sortByUniqueID(savedRows);

    CBSyncRows changes;
    const qsizetype total = savedRows.size() + albums.size();
    qsizetype i = 0, j = 0;
    const auto report = [&] {
        // A matched pair moves both indexes and so counts as two: the six entries of the example
        // above report about 16.7, 50, 66.7 and 100.
        if (progress && total > 0)
            progress(double(i + j) / double(total) * 100.0);
    };
    const auto addAlbum = [&](const CBCollectible* album) {
        // An album that yields no row is left out, but the walk still moves past it. Making the
        // row posts chosenChangesChanged unless a QuietScope is open.
        if (CBSyncRow row = rowForAlbum(album)) {
            row->setSyncStatus(CBSyncCollectible::Addition);
            changes.append(row);
        }
    };
    const auto removeSaved = [&](const CBSyncRow& row) {
        row->setSyncStatus(CBSyncCollectible::Removal);
        changes.append(row);
    };

    while (j < savedRows.size() && i < albums.size()) {
        const qint64 savedID = savedRows[j]->uniqueIDNumber();
        const qint64 albumID = albums[i]->UniqueID();
        if (savedID == albumID) {
            // No export date (an unreadable one) counts as long ago: the album is offered again.
            if (!lastExportDate.isValid() || lastExportDate < albums[i]->LastEditDate()) {
                savedRows[j]->setSyncStatus(CBSyncCollectible::Update);
                changes.append(savedRows[j]);
            }
            ++i;
            ++j;
        } else if (savedID < albumID) {
            // Both lists rise by ID, so no later album can match this row any more.
            removeSaved(savedRows[j]);
            ++j;
        } else {
            addAlbum(albums[i]);
            ++i;
        }
        report();
    }
    while (j < savedRows.size()) {
        removeSaved(savedRows[j++]);
        report();
    }
    while (i < albums.size()) {
        addAlbum(albums[i++]);
        report();
    }
    return changes;
}

// With saved rows 1, 2, 4 and the changes removal 1, update 2 and addition 3, all ticked, the
// result is 3, 2, 4. Were removal 1 not ticked, row 1 would stay saved and come up as a removal
// again while its album is missing.
CBSyncRows CBMobileChanges::rowsAfterUpdate(const CBSyncRows& changes, CBSyncRows savedRows)
{
    CBSyncRows result;
    CBSyncRows removals;
    for (const CBSyncRow& row : changes) {
        if (!row->toProcess())
            continue;
        // Updates need no entry here: they are saved rows already and the merge below carries them
        // over, so adding them would double them.
        if (row->syncStatus() == CBSyncCollectible::Addition)
            result.append(row);
        else if (row->syncStatus() == CBSyncCollectible::Removal)
            removals.append(row);
    }
    sortByUniqueID(removals);
    sortByUniqueID(savedRows);

    // These texts serve the log only. The inserts are listed now, while result holds nothing but
    // additions.
    QStringList inserts, deletes, lastExport;
    for (const CBSyncRow& row : result)
        inserts << QString::number(row->uniqueIDNumber());
    for (const CBSyncRow& row : removals)
        deletes << QString::number(row->uniqueIDNumber());
    for (const CBSyncRow& row : savedRows)
        lastExport << QString::number(row->uniqueIDNumber());
    CBDebugLog(QStringLiteral("Inserts: %1").arg(inserts.join(QLatin1Char(','))));
    CBDebugLog(QStringLiteral("Deletes: %1").arg(deletes.join(QLatin1Char(','))));

    qsizetype i = 0, j = 0;
    while (i < removals.size() && j < savedRows.size()) {
        const qint64 removalID = removals[i]->uniqueIDNumber();
        const qint64 savedID = savedRows[j]->uniqueIDNumber();
        if (removalID == savedID) {
            ++i;
            ++j;
        } else if (removalID > savedID) {
            result.append(savedRows[j]);
            ++j;
        } else {
            // The removal's ID is not among the saved rows, so there is nothing to drop; it is
            // logged and skipped.
            CBDebugLog(QStringLiteral("Things are going wrong!!! Check it out asap"));
            ++i;
        }
    }
    for (; i < removals.size(); ++i)
        CBDebugLog(QStringLiteral("Things are going wrong!"));
    for (; j < savedRows.size(); ++j)
        result.append(savedRows[j]);

    QStringList results;
    for (const CBSyncRow& row : result)
        results << QString::number(row->uniqueIDNumber());
    CBDebugLog(QStringLiteral("AFTER:"));
    CBDebugLog(QStringLiteral("Inserts: %1").arg(inserts.join(QLatin1Char(','))));
    CBDebugLog(QStringLiteral("Deletes: %1").arg(deletes.join(QLatin1Char(','))));
    CBDebugLog(QStringLiteral("LastExp: %1").arg(lastExport.join(QLatin1Char(','))));
    CBDebugLog(QStringLiteral("Results: %1").arg(results.join(QLatin1Char(','))));
    return result;
}
