#pragma once

// The phone export's change table: a tick column (the row's toProcess) and one column per
// display column title of the product, each showing the row's value in the row's colour.

#include "cloudsync/CBSyncCollectible.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QStringList>
#include <QTableView>

#include <functional>

class CBMobileExportChangesModel : public QAbstractTableModel
{
public:
    explicit CBMobileExportChangesModel(QObject* parent = nullptr);

    // Column titles and the row key each shows.
    void setColumns(const QStringList& titles, const QStringList& rowKeys);
    void setRows(const CBSyncRows& rows);
    const CBSyncRows& rows() const { return m_rows; }
    // The ticks changed elsewhere.
    void ticksChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_titles;
    QStringList m_rowKeys;
    CBSyncRows m_rows;
};

// A group box of the change sheet: shows on, mixed or off; a click turns it on unless it is on.
class CBMobileExportGroupCheckBox : public QCheckBox
{
public:
    explicit CBMobileExportGroupCheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    void nextCheckState() override;
};

// The change table: the space bar is the controller's to handle.
class CBMobileExportChangesTable : public QTableView
{
public:
    explicit CBMobileExportChangesTable(QWidget* parent = nullptr);
    void setSpaceBarAction(std::function<void()> action) { m_spaceBar = std::move(action); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_spaceBar;
};
