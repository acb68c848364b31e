/*
 * Reads, writes and rearranges the field lists that the item lists build their columns and custom
 * sorts from. Sets live in a preferences dictionary as archived bytes keyed by UUID: lookups take
 * the dictionary, find the bytes and unarchive them through fromData, and saving puts the bytes
 * back. The archive leaves out both the kind, which the reader supplies from the dictionary it
 * used, and the checked flag of an entry. Labels, sort names and the check for known keys come
 * from the application delegate, so reading a set depends on it being there. A set owns its
 * entries and lends out plain pointers to them.
 */
#include "mainwindow/CBTableColumnSet.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBMetadataTypes.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "foundation/CBUserDefinedField.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "shell/CBApplicationDelegate.h"

#include <algorithm>

using namespace CBMainWindowSupport;

namespace {

const QString kColumnKey = QStringLiteral("columnKey");
const QString kWidth = QStringLiteral("width");
const QString kAscending = QStringLiteral("ascending");
const QString kColumnSetName = QStringLiteral("columnSetName");
const QString kColumnSetUUID = QStringLiteral("UUID");
const QString kShowStatus = QStringLiteral("shouldShowStatusIndicator");
const QString kColumns = QStringLiteral("columns");
const QString kColumnSetType = QStringLiteral("columnSetType");
const QString kUserFieldMarker = QStringLiteral("UDFxUDFx");
const QString kAlbum = QStringLiteral("Album");

// Without a delegate the null record comes back, which initWithCoder treats like an unknown key
// and displayName like a field without header or prefix.
_CBTableColumnMetadata columnRecord(const QString& key)
{
    CBApplicationDelegate* d = applicationDelegate();
    return d ? d->tableColumnMetadataForKey(key) : CBTableColumnMetadataNull;
}

// The name an unchecked entry sorts by: a user field's key as "Album" (when the key has it)
// followed by the field's name.
QString sortNameOf(const CBTableColumn* column, const CBApplicationDelegate* context)
{
    const QString& key = column->columnKey();
    // Built-in fields sort by their key and not by the label the user sees.
    if (!key.contains(kUserFieldMarker))
        return key;
    // The album form of a user field is its meta key with "Album" in front, so that part is cut
    // before the lookup: "AlbumUDFxUDFx7" is looked up as "UDFxUDFx7".
    const bool forAlbum = key.startsWith(kAlbum);
    const QString metaKey = forAlbum ? key.mid(kAlbum.size()) : key;
    const CBDocumentState* state = context->mainDocumentState();
    // No document, or a field since deleted, leaves the bare meta key as the sort name, without
    // the "Album" part.
    const CBUserDefinedField* field = state ? state->findUserDefinedFieldByMetaKey(metaKey) : nullptr;
    if (!field)
        return metaKey;
    // With a field named "Mood", the album form sorts as "AlbumMood" and the plain form as "Mood",
    // so album fields stand together among the built-in keys that begin with "Album".
    return (forAlbum ? kAlbum : QString()) + field->FieldName();
}

} // namespace

// ---- Entries ----

CB_REGISTER_CLASS(CBTableColumn, CBObject)
{
    using T = CBTableColumn;
    cls.addKey(kColumnKey, [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->columnKey()); },
               [](CBObject* o, const QVariant& v) { static_cast<T*>(o)->setColumnKey(v.toString()); });
    cls.addKey(kWidth, &T::width, &T::setWidth);
    cls.addKey(QStringLiteral("isChecked"), &T::isChecked, &T::setIsChecked);
    cls.addKey(kAscending, &T::ascending, &T::setAscending);
    // Read-only from here on: both texts are worked out from the key and the flags, so there is
    // nothing to set.
    cls.addKey(QStringLiteral("displayName"), &T::displayName);
    cls.addKey(QStringLiteral("description"), &T::description);
}

// The key is not checked against the registry; an unknown one shows up only later, when
// displayName finds no header or initWithCoder drops the entry.
std::unique_ptr<CBTableColumn> CBTableColumn::tableColumnWithKey(const QString& key, bool checked, bool ascending)
{
    auto column = std::make_unique<CBTableColumn>();
    column->m_columnKey = key;
    column->m_isChecked = checked;
    column->m_ascending = ascending;
    return column;
}

std::unique_ptr<CBTableColumn> CBTableColumn::copy() const
{
    return tableColumnWithKey(m_columnKey, m_isChecked, m_ascending);
}

QString CBTableColumn::displayName() const
{
    const _CBTableColumnMetadata record = columnRecord(m_columnKey);
    const CBApplicationDelegate* d = applicationDelegate();
    // The delegate's field name wins over the column header. Without a delegate the label is empty
    // and the header path below runs on the null record.
    const QString label = d ? d->fieldNameMetadataForColumnKey(m_columnKey).fieldName : QString();
    if (!label.isEmpty())
        return record.prefix + label;
    // A user field's header is returned as it stands, without the prefix and without the
    // missing-header message, even when it is empty.
    if (m_columnKey.contains(kUserFieldMarker))
        return record.columnHeader;
    // Only logged: the caller still gets a string, which then holds nothing but the prefix.
    if (record.columnHeader.isEmpty())
        CBDebugLog(QStringLiteral("Column: \"%1\" has no header").arg(m_columnKey));
    return record.prefix + record.columnHeader;
}

QString CBTableColumn::description() const
{
    return QStringLiteral("%1 - %2 - %3").arg(className(), m_columnKey, m_isChecked ? QStringLiteral("Yes") : QStringLiteral("No"));
}

// The checked flag is left out, so an unchecked entry still in a set when it is archived comes
// back checked. Take unchecked entries out before storing.
void CBTableColumn::encodeWithCoder(CBKeyedArchiver& coder) const
{
    coder.encodeValue(m_columnKey, kColumnKey);
    // Widened to double for the archive and narrowed again in initWithCoder; a float survives that
    // round trip unchanged.
    coder.encodeValue(double(m_width), kWidth);
    coder.encodeValue(m_ascending, kAscending);
}

void CBTableColumn::initWithCoder(const CBKeyedUnarchiver& coder)
{
    m_columnKey = coder.decodeString(kColumnKey);
    m_width = float(coder.decodeValue(kWidth).toDouble());
    m_ascending = coder.decodeBool(kAscending);
    // Being in a stored set means being chosen, so the flag is set here and not read.
    m_isChecked = true;
}

int columnsCompareNow(const CBTableColumn* a, const CBTableColumn* b, const CBApplicationDelegate* context)
{
    if (!context || !a || !b)
        return 0;
    // Returning 0 for two checked entries keeps the user's own order only under a stable sort; an
    // unstable one may shuffle them. For B unchecked, X checked, A unchecked, Y checked the result
    // is X, Y, A, B.
    if (a->isChecked() || b->isChecked()) {
        if (a->isChecked() == b->isChecked())
            return 0;
        return a->isChecked() ? -1 : 1;
    }
    // Reached only when both are unchecked and the context is not null, which sortNameOf relies on
    // because it uses the context without a test.
    return CBString::alphaNumericCompare(sortNameOf(a, context), sortNameOf(b, context));
}

// ---- Sets ----

CB_REGISTER_CLASS(CBTableColumnSet, CBObject)
{
    using T = CBTableColumnSet;
    cls.addKey(kColumnSetName, [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->columnSetName()); },
               [](CBObject* o, const QVariant& v) { static_cast<T*>(o)->setColumnSetName(v.toString()); });
    cls.addKey(kColumnSetUUID, [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->UUID()); },
               [](CBObject* o, const QVariant& v) { static_cast<T*>(o)->setUUID(v.toString()); });
    cls.addKey(kColumnSetType, &T::columnSetType, &T::setColumnSetType);
    cls.addKey(kShowStatus, &T::shouldShowStatusIndicator, &T::setShouldShowStatusIndicator);
    cls.addKey(kColumns, &T::columns);
    // Same list under a second name. moveColumn announces its change under "allColumns", so that
    // is the key to observe for a new order.
    cls.addKey(QStringLiteral("allColumns"), &T::columns);
    cls.addKey(QStringLiteral("description"), &T::description);
    // These names, colon included, are how callers reach the operations by selector; changing a
    // string breaks such calls without a compile error.
    cls.addOperation(QStringLiteral("removeColumnForKey:"), &T::removeColumnForKey);
    cls.addOperation(QStringLiteral("tableColumnForKey:"), &T::tableColumnForKey);
    cls.addOperation(QStringLiteral("updateOrderWithArray:"), &T::updateOrderWithArray);
}

CBTableColumnSet::CBTableColumnSet() = default;

// The UUID is fixed here because it is the set's key in the stored dictionary. Two sets with one
// UUID would overwrite each other on saving.
std::unique_ptr<CBTableColumnSet> CBTableColumnSet::newColumnSet(Kind kind)
{
    auto set = std::make_unique<CBTableColumnSet>();
    set->m_uuid = CBString::UUID();
    set->m_kind = kind;
    return set;
}

// Starting from newColumnSet gives the copy its own UUID, so storing it leaves the original in
// place. Entry copies go through tableColumnWithKey, so user-set widths fall back to 0, the
// default width.
std::unique_ptr<CBTableColumnSet> CBTableColumnSet::copy() const
{
    auto set = newColumnSet(m_kind);
    set->m_columnSetType = m_columnSetType;
    set->m_columnSetName = QStringLiteral("%1 copy").arg(m_columnSetName);
    for (const auto& column : m_columns)
        set->m_columns.push_back(column->copy());
    return set;
}

QString CBTableColumnSet::dictionaryKey(Kind kind)
{
    // With a delegate the key follows the list on show, so the same call can name another
    // dictionary after the view changes. Without one the album view's "_1" keys are used.
    const CBApplicationDelegate* d = applicationDelegate();
    if (kind == Kind::SortFieldSet)
        return d ? d->preferencesSortFieldSet() : kPreferencesSortFieldSet_1;
    return d ? d->preferencesColumnsSet() : kPreferencesColumnsSet_1;
}

// The caller owns the result. Empty or damaged bytes are an expected case, since the lookups pass
// on whatever they found.
std::unique_ptr<CBTableColumnSet> CBTableColumnSet::fromData(const QByteArray& data, Kind kind)
{
    CBObject* object = CBObjectFromVariant(CBKeyedUnarchiver::unarchivedData(data));
    // The cast of a null or foreign object gives null. The set does not own the object then, which
    // is why it is deleted by hand below.
    std::unique_ptr<CBTableColumnSet> set(dynamic_cast<CBTableColumnSet*>(object));
    if (!set) {
        // Not a set: nothing of ours to keep.
        delete object;
        return nullptr;
    }
    // The archive does not tell the kind, and saveSetInDocument picks the dictionary by it; a
    // wrong kind here would store a sort-field set among the column sets.
    set->m_kind = kind;
    return set;
}

QByteArray CBTableColumnSet::archivedData() const
{
    // The cast only lets a const set be put in the variant; encodeWithCoder, which does the
    // writing, is const itself.
    return CBKeyedArchiver::archivedData(CBVariant(const_cast<CBTableColumnSet*>(this)));
}

namespace {

// The archive stored under the UUID, also when the key or the UUID asked for is written in the
// older 36-character form.
QByteArray archiveForUUID(const QVariantMap& sets, const QString& uuid)
{
    // The exact key is tried first as the cheap and usual case. The scan after it compares each
    // key with sameIdentifier, and no match gives empty bytes.
    if (const auto it = sets.constFind(uuid); it != sets.cend())
        return it->toByteArray();
    for (auto it = sets.cbegin(); it != sets.cend(); ++it)
        if (CBString::sameIdentifier(it.key(), uuid))
            return it->toByteArray();
    return {};
}

} // namespace

std::unique_ptr<CBTableColumnSet> CBTableColumnSet::columnSetInDocument(CBDocument* document, const QString& uuid)
{
    const QVariantMap sets = applicationPreference(dictionaryKey(Kind::ColumnSet), document).toMap();
    return fromData(archiveForUUID(sets, uuid), Kind::ColumnSet);
}

std::unique_ptr<CBTableColumnSet> CBTableColumnSet::sortFieldSetForType(int type, CBDocument* document, const QString& uuid)
{
    const QVariantMap sets = applicationPreference(dictionaryKey(Kind::SortFieldSet), document).toMap();
    // The wanted set may be missing or unreadable; both lead to the fallback below.
    if (auto set = fromData(archiveForUUID(sets, uuid), Kind::SortFieldSet))
        return set;
    if (type != 0)
        return nullptr;
    // The new set keeps type 0 and has no entries. Its UUID goes into the preferences at once, but
    // the caller must call saveSetInDocument for a later lookup to find the set under it.
    auto set = newColumnSet(Kind::SortFieldSet);
    set->m_columnSetName = QStringLiteral("Default");
    const CBApplicationDelegate* d = applicationDelegate();
    setApplicationPreference(set->m_uuid,
                             d ? d->preferencesCurrentSortFieldSet() : kPreferencesCurrentSortFieldSet_1,
                             document);
    return set;
}

void CBTableColumnSet::saveSetInDocument(CBDocument* document) const
{
    const QString key = dictionaryKey(m_kind);
    // The whole dictionary is read, changed and written back, so the other sets survive. Insert
    // replaces an archive under the same UUID and adds one for a new UUID.
    QVariantMap sets = applicationPreference(key, document).toMap();
    sets.insert(m_uuid, archivedData());
    setApplicationPreference(sets, key, document);
}

std::vector<std::unique_ptr<CBTableColumnSet>> CBTableColumnSet::setsInDictionary(const QString& key, Kind kind,
                                                                                  const CBDocument* document)
{
    std::vector<std::unique_ptr<CBTableColumnSet>> sets;
    const QVariantMap stored = applicationPreference(key, document).toMap();
    // The map is walked in ascending key order, so the result does not follow the sets' names or
    // the order they were made in. One unreadable archive costs only that set.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (auto set = fromData(it.value().toByteArray(), kind))
            sets.push_back(std::move(set));
        else
            CBDebugLog(QStringLiteral("Set %1 does not read back; skipped").arg(it.key()));
    }
    return sets;
}

void CBTableColumnSet::updateColumnsSizeWithTableView(const QList<QPair<QString, float>>& columnWidths)
{
    // Identifiers without an entry in the set are passed over, and entries not mentioned keep
    // their width.
    for (const auto& [identifier, width] : columnWidths)
        if (CBTableColumn* column = tableColumnForKey(identifier))
            column->setWidth(width);
}

// For entries A, B, C and the keys C, X, A the result is C, A, B: X has no entry and is skipped,
// and B, not named, follows. No entry is lost or added.
void CBTableColumnSet::updateOrderWithArray(const QStringList& keys)
{
    std::vector<std::unique_ptr<CBTableColumn>> ordered;
    for (const QString& key : keys) {
        // An entry already taken leaves a null pointer in the old list. The test for null lets a
        // key given twice pass without harm.
        auto it = std::find_if(m_columns.begin(), m_columns.end(),
                               [&](const std::unique_ptr<CBTableColumn>& column) { return column && column->columnKey() == key; });
        if (it != m_columns.end())
            ordered.push_back(std::move(*it));
    }
    // What is still non-null was not named by the keys; the null places left by the loop above are
    // dropped here.
    for (auto& column : m_columns)
        if (column)
            ordered.push_back(std::move(column));
    m_columns = std::move(ordered);
}

// The first entry with the key is answered. The pointer belongs to the set and ends with the
// entry. Entries are used without a null test, so every way of adding one must refuse null, as
// addColumn and initWithCoder do.
CBTableColumn* CBTableColumnSet::tableColumnForKey(const QString& key) const
{
    for (const auto& column : m_columns)
        if (column->columnKey() == key)
            return column.get();
    return nullptr;
}

// Only the first entry with the key goes, and pointers to it become invalid. An unknown key
// changes nothing.
void CBTableColumnSet::removeColumnForKey(const QString& key)
{
    auto it = std::find_if(m_columns.begin(), m_columns.end(),
                           [&](const std::unique_ptr<CBTableColumn>& column) { return column->columnKey() == key; });
    if (it != m_columns.end())
        m_columns.erase(it);
}

void CBTableColumnSet::moveColumn(int from, int to)
{
    if (from < 0 || from >= int(m_columns.size()))
        return;
    // Announced only once the source row is known to be valid, so each will-change has its
    // matching did-change.
    willChangeValueForKey(QStringLiteral("allColumns"));
    std::unique_ptr<CBTableColumn> moved = std::move(m_columns[size_t(from)]);
    m_columns.erase(m_columns.begin() + from);
    // Taken from above the place, the entries below it moved up by one.
    const int target = std::clamp(from < to ? to - 1 : to, 0, int(m_columns.size()));
    // Worked through for A, B, C: moving 0 to 2 takes A out, leaving B, C, lowers the place to 1
    // and gives B, A, C, so A stands before C. Moving 0 to 5 lowers to 4, is clamped to 2 and puts
    // A at the end.
    m_columns.insert(m_columns.begin() + target, std::move(moved));
    didChangeValueForKey(QStringLiteral("allColumns"));
}

// Keys are not compared, so a second entry with the same key is accepted, though lookups by key
// will find only the first.
void CBTableColumnSet::addColumn(std::unique_ptr<CBTableColumn> column)
{
    if (column)
        m_columns.push_back(std::move(column));
}

QString CBTableColumnSet::description() const
{
    QStringList entries;
    for (const auto& column : m_columns)
        entries.append(column->description());
    return QStringLiteral("%1 - %2\n%3").arg(className(), m_columnSetName, entries.join(u'\n'));
}

// The pointers are lent, not given: they stay good through reordering, which moves only the
// owners, but not after an entry is removed or the set is deleted.
QList<CBTableColumn*> CBTableColumnSet::columns() const
{
    QList<CBTableColumn*> list;
    for (const auto& column : m_columns)
        list.append(column.get());
    return list;
}

QStringList CBTableColumnSet::columnKeys() const
{
    QStringList keys;
    for (const auto& column : m_columns)
        keys.append(column->columnKey());
    return keys;
}

void CBTableColumnSet::encodeWithCoder(CBKeyedArchiver& coder) const
{
    coder.encodeValue(m_columnSetName, kColumnSetName);
    coder.encodeValue(m_uuid, kColumnSetUUID);
    coder.encodeValue(m_shouldShowStatusIndicator, kShowStatus);
    QVariantList columns;
    // Each entry becomes an archive of its own inside the list, so on reading one bad entry can be
    // left out without losing the set.
    for (const auto& column : m_columns)
        columns.append(CBKeyedArchiver::archivedData(CBVariant(column.get())));
    coder.encodeValue(columns, kColumns);
    coder.encodeValue(m_columnSetType, kColumnSetType);
}

void CBTableColumnSet::initWithCoder(const CBKeyedUnarchiver& coder)
{
    m_columnSetName = coder.decodeString(kColumnSetName);
    m_uuid = coder.decodeString(kColumnSetUUID);
    // Cleared first so that decoding into a set that already has entries replaces them.
    m_columns.clear();
    for (const QVariant& data : coder.decodeValue(kColumns).toList()) {
        // The unarchived object is owned from here on: by the pointer when it is an entry,
        // otherwise it is deleted and the loop goes on.
        CBObject* object = CBObjectFromVariant(CBKeyedUnarchiver::unarchivedData(data.toByteArray()));
        std::unique_ptr<CBTableColumn> column(dynamic_cast<CBTableColumn*>(object));
        if (!column) {
            delete object;
            continue;
        }
        // Columns of deleted user fields and of fields no longer offered go silently.
        if (CBTableColumnMetadataIsNull(columnRecord(column->columnKey())))
            continue;
        // Left-out entries are gone from memory only; the stored bytes keep them until the set is
        // saved again. Since a missing delegate makes a key look unknown, sets should be read
        // after it exists.
        m_columns.push_back(std::move(column));
    }
    m_shouldShowStatusIndicator = coder.decodeBool(kShowStatus);
    m_columnSetType = int(coder.decodeInteger(kColumnSetType));
}
