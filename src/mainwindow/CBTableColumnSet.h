#pragma once

// Column sets and sort-field sets of the item lists: a named, UUID-identified ordered list of
// fields, each named by its column key. The main window builds its list columns from the current
// column set and its custom sorts from the current sort-field set.
//
// Stored form (application preferences, per list view: "_1" the album view, "_8" the track view,
// the keys the application delegate answers for the view shown):
//   kPreferencesColumnsSet_N          dictionary: set UUID -> the set's keyed archive (bytes)
//   kPreferencesCurrentColumnSet_N    the UUID of the column set in use
//   kPreferencesSortFieldSet_N        dictionary: set UUID -> the set's keyed archive (bytes)
//   kPreferencesCurrentSortFieldSet_N the UUID of the sort-field set in use
// A set's archive holds "columnSetName", "UUID", "shouldShowStatusIndicator", "columns" (a list of
// the bytes of each entry's own archive: "columnKey", "width", "ascending") and "columnSetType".

#include "platform/CBKeyedArchive.h"
#include "platform/CBObject.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class CBApplicationDelegate;
class CBDocument;

// One field of a set.
class CBTableColumn : public CBObject, public CBCoding
{
    CB_OBJECT(CBTableColumn)

public:
    // A new entry with width 0.
    static std::unique_ptr<CBTableColumn> tableColumnWithKey(const QString& key, bool checked, bool ascending);
    // Same key, checked flag and direction; width 0.
    std::unique_ptr<CBTableColumn> copy() const;

    const QString& columnKey() const { return m_columnKey; }
    void setColumnKey(const QString& key) { m_columnKey = key; }
    // Points; 0 is the column's default width.
    float width() const { return m_width; }
    void setWidth(float width) { m_width = width; }
    // Chosen (shown, or used for sorting). Not archived: every entry read back is checked.
    bool isChecked() const { return m_isChecked; }
    void setIsChecked(bool checked) { m_isChecked = checked; }
    bool ascending() const { return m_ascending; }
    void setAscending(bool ascending) { m_ascending = ascending; }
    // The field's label: the field-name record's (after the column's prefix), else the column
    // header (after the prefix, except for user fields).
    QString displayName() const;
    QString description() const;

    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    void initWithCoder(const CBKeyedUnarchiver& coder) override;

private:
    QString m_columnKey;
    float m_width = 0;
    bool m_isChecked = true;
    bool m_ascending = true;
};

// Comparator for lists of entries: checked entries before unchecked ones (two checked entries are
// equal, so a stable sort keeps their order), unchecked ones by sort name with
// alphaNumericCompare: (a user field's key by "Album" and the field's name). No context: equal.
// Answers -1, 0 or 1.
int columnsCompareNow(const CBTableColumn* a, const CBTableColumn* b, const CBApplicationDelegate* context);

class CBTableColumnSet : public CBObject, public CBCoding
{
    CB_OBJECT(CBTableColumnSet)

public:
    // Which dictionary a set is kept in; not part of its archive, given by where it was read.
    enum class Kind { ColumnSet, SortFieldSet };

    CBTableColumnSet();
    // A new set: fresh UUID, no name, type 0, no entries.
    static std::unique_ptr<CBTableColumnSet> newColumnSet(Kind kind = Kind::ColumnSet);
    // A new set (fresh UUID) of the same type and kind with copies of every entry, named
    // "<name> copy", without the status indicator.
    std::unique_ptr<CBTableColumnSet> copy() const;

    // The column set stored under the UUID; null when absent or unreadable.
    static std::unique_ptr<CBTableColumnSet> columnSetInDocument(CBDocument* document, const QString& uuid);
    // The sort-field set stored under the UUID. Without one: for type 0 a new empty "Default" set
    // whose UUID becomes the current sort-field set (the set itself is not stored); else null.
    static std::unique_ptr<CBTableColumnSet> sortFieldSetForType(int type, CBDocument* document, const QString& uuid);
    // Replaces the set's archive in the dictionary of its kind.
    void saveSetInDocument(CBDocument* document) const;
    // The preference key of a kind's dictionary for the view shown.
    static QString dictionaryKey(Kind kind);
    // Every set of the dictionary under the key that reads back, in UUID order.
    static std::vector<std::unique_ptr<CBTableColumnSet>> setsInDictionary(const QString& key, Kind kind,
                                                                           const CBDocument* document = nullptr);

    // The main window's columns: each entry whose key is a column's identifier takes its width.
    void updateColumnsSizeWithTableView(const QList<QPair<QString, float>>& columnWidths);
    // The entries named by the keys first, in that order; the others after them as they were.
    void updateOrderWithArray(const QStringList& keys);
    void buildColumns() { m_built = true; }
    CBTableColumn* tableColumnForKey(const QString& key) const;
    void removeColumnForKey(const QString& key);
    // Moves the entry at `from` to stand before the entry now at `to` (the end when past it).
    void moveColumn(int from, int to);
    void addColumn(std::unique_ptr<CBTableColumn> column);
    QString description() const;

    QList<CBTableColumn*> columns() const;
    QStringList columnKeys() const;
    const QString& columnSetName() const { return m_columnSetName; }
    void setColumnSetName(const QString& name) { m_columnSetName = name; }
    // 1 the album list, 8 the track list.
    int columnSetType() const { return m_columnSetType; }
    void setColumnSetType(int type) { m_columnSetType = type; }
    bool shouldShowStatusIndicator() const { return m_shouldShowStatusIndicator; }
    void setShouldShowStatusIndicator(bool show) { m_shouldShowStatusIndicator = show; }
    const QString& UUID() const { return m_uuid; }
    void setUUID(const QString& uuid) { m_uuid = uuid; }
    Kind kind() const { return m_kind; }
    void setKind(Kind kind) { m_kind = kind; }

    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    // Entries that do not read back or whose key the registry no longer knows (a deleted user
    // field) are left out.
    void initWithCoder(const CBKeyedUnarchiver& coder) override;

    // The set read from the bytes of its archive; null when they do not read back as a set.
    static std::unique_ptr<CBTableColumnSet> fromData(const QByteArray& data, Kind kind);
    QByteArray archivedData() const;

private:
    QString m_columnSetName;
    std::vector<std::unique_ptr<CBTableColumn>> m_columns;
    int m_columnSetType = 0;
    bool m_shouldShowStatusIndicator = false;
    QString m_uuid;
    Kind m_kind = Kind::ColumnSet;
    bool m_built = false;
};
