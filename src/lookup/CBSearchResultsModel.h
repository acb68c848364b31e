#pragma once

// The results outline's model: it answers through the search tab's data-source operations, so
// the rows (results, their versions, a loading row, the message row of an empty list), the cells
// and the ticks are the tab's. Columns are the tab's column identifiers.

#include <QAbstractItemModel>
#include <QHash>

class CBSearchResult;
class CBSearchTab;

class CBSearchResultsModel : public QAbstractItemModel
{
public:
    // The result of a row (nil for the message row), for delegates.
    static constexpr int ResultRole = Qt::UserRole + 30;
    static constexpr int ReloadCellRole = Qt::UserRole + 31;
    // The text colour of a selected row in the focused outline.
    static constexpr int SelectedForegroundRole = Qt::UserRole + 32;

    explicit CBSearchResultsModel(CBSearchTab* tab);
    ~CBSearchResultsModel() override;

    CBSearchResult* resultOfIndex(const QModelIndex& index) const;
    QModelIndex indexOfResult(CBSearchResult* result, int column = 0) const;
    QString columnIdentifier(int column) const;
    int columnOfIdentifier(const QString& identifier) const;

    // Everything again (the tab's reloadData).
    void reload();
    // Around a change of the shown list: the view lets go of the old rows first.
    void beginReload();
    void endReload();
    // One result and its children again.
    void reloadResult(CBSearchResult* result);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // The row number of a result below its parent (or at the top); -1 when it is not shown.
    int rowOfResult(CBSearchResult* result) const;

    CBSearchTab* m_tab;
    // The number of rows each result was last reported to have, so that a result whose children
    // arrive can be told to the view as rows removed and inserted.
    mutable QHash<const CBSearchResult*, int> m_counts;
};
