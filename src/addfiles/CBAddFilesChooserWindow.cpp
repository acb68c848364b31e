/*
 * Shows the albums the controller has filtered in a table, with a search field above it, and lets
 * one be picked. The table model keeps no rows of its own: both it and the window ask the
 * controller for the list on each call, so a row number means something only against the current
 * list. Edits, the choice and cancelling all go to the controller; once the list has changed,
 * reload() has to be called so that the table and the Select button follow it.
 */
#include "addfiles/CBAddFilesChooserWindow.h"

#include "addfiles/CBAddFilesController.h"
#include "model/CBMusicCollectible.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// The controller's filteredCollectibles as rows: title, artist, length, number of tracks.
class CBAddFilesChooserModel : public QAbstractTableModel
{
public:
    explicit CBAddFilesChooserModel(CBAddFilesController* controller, QObject* parent)
        : QAbstractTableModel(parent)
        , m_controller(controller)
    {
    }

    // Maps a column number to the name data() branches on. A number outside 0 to 3 gives a null
    // string, which matches no branch there, so the cell stays empty.
    static QString identifier(int column)
    {
        static const char* const identifiers[] = {"title", "artist", "length", "numTracks"};
        return column >= 0 && column < 4 ? QLatin1String(identifiers[column]) : QString();
    }

    // There is no copy to refresh: the reset makes attached views drop what they know and ask for
    // the row count and cells again.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    // A valid parent is a cell, and cells of a flat table have no children, hence 0.
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_controller->filteredCollectibles().size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row is checked against the list as it is now, since an index made before the list
        // shrank may point past its end.
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
            return {};
        CBCollectible* record = m_controller->filteredCollectibles().at(index.row());
        // The cast gives null for a record that is not music; such a row still shows its title,
        // with the other three cells blank.
        auto* music = dynamic_cast<CBMusicCollectible*>(record);
        const QString column = identifier(index.column());
        if (column == QLatin1String("title"))
            return record->Title();
        if (column == QLatin1String("artist"))
            return music ? music->allArtistsString() : QString();
        if (column == QLatin1String("length"))
            return music ? music->Length() : QString();
        if (column == QLatin1String("numTracks"))
            return music ? QString::number(music->getNumberTracks()) : QString();
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // Same order as the names in identifier(); a new column has to be added to both arrays, to
        // their bounds of 4 and to columnCount().
        static const char* const titles[] = {"Title", "Artist", "Length", "Tracks"};
        return section >= 0 && section < 4 ? QString::fromLatin1(titles[section]) : QVariant();
    }

private:
    // Not owned; read on every call, so it must stay valid as long as the model is in use.
    CBAddFilesController* m_controller;
};

CBAddFilesChooserWindow::CBAddFilesChooserWindow(CBAddFilesController* controller, QWidget* parent)
    : QDialog(parent, Qt::Window)
    , m_controller(controller)
    , m_searchTitleField(new QLineEdit(this))
    , m_linkItemsTable(new QTableView(this))
    , m_selectButton(new QPushButton(QStringLiteral("Select Album"), this))
    , m_model(new CBAddFilesChooserModel(controller, this))
{
    setObjectName(QStringLiteral("linkingWindow"));
    setWindowTitle(QStringLiteral("Select Existing Album"));
    m_searchTitleField->setObjectName(QStringLiteral("searchTitleField"));
    m_searchTitleField->setPlaceholderText(QStringLiteral("Title"));
    m_searchTitleField->setClearButtonEnabled(true);
    m_linkItemsTable->setObjectName(QStringLiteral("linkItemsTable"));
    m_selectButton->setObjectName(QStringLiteral("selectButton"));
    // Comes before the header and selection set-up below: sections 0 and 1 exist only once the
    // model is set, and setModel() gives the table a new selection model, which the connection
    // further down needs.
    m_linkItemsTable->setModel(m_model);
    m_linkItemsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_linkItemsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_linkItemsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_linkItemsTable->verticalHeader()->hide();
    m_linkItemsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_linkItemsTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_linkItemsTable->setAlternatingRowColors(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("chooserCancelButton"));

    auto* layout = new QVBoxLayout(this);
    auto* search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("Search Title:"), this));
    search->addWidget(m_searchTitleField, 1);
    layout->addLayout(search);
    layout->addWidget(m_linkItemsTable, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_selectButton);
    layout->addLayout(buttons);
    // Return typed in the search field therefore presses Select, provided the button is enabled.
    m_selectButton->setDefault(true);

    // Only the person's edits refresh the list: the text the window starts with does not.
    connect(m_searchTitleField, &QLineEdit::textEdited, this, [this] { m_controller->searchTitle(); });
    connect(m_linkItemsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateSelectButton(); });
    connect(m_linkItemsTable, &QTableView::doubleClicked, this, [this] {
        if (selectedCollectible())
            m_controller->selectItemToLink();
    });
    connect(m_selectButton, &QPushButton::clicked, this, [this] {
        // With no album listed, Select does nothing.
        if (!m_controller->filteredCollectibles().isEmpty())
            m_controller->selectItemToLink();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { m_controller->hideChooser(); });
    // No row is selected yet, so the button starts disabled.
    updateSelectButton();
    resize(560, 420);
}

CBAddFilesChooserWindow::~CBAddFilesChooserWindow() = default;

void CBAddFilesChooserWindow::reload()
{
    m_model->reload();
    // A model reset clears the selection without emitting selectionChanged, so the button would
    // otherwise stay enabled with nothing selected.
    updateSelectButton();
}

// Gives null when no row is selected or the row is no longer in the list, so callers must test the
// result.
CBCollectible* CBAddFilesChooserWindow::selectedCollectible() const
{
    const QModelIndexList rows = m_linkItemsTable->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    const int row = rows.constFirst().row();
    const QList<CBCollectible*>& list = m_controller->filteredCollectibles();
    return row >= 0 && row < list.size() ? list.at(row) : nullptr;
}

// A row outside the list clears the selection: with 3 albums, 0 to 2 select one, while -1 or 3
// leaves none selected.
void CBAddFilesChooserWindow::selectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        m_linkItemsTable->clearSelection();
    else
        m_linkItemsTable->selectRow(row);
    updateSelectButton();
}

void CBAddFilesChooserWindow::updateSelectButton()
{
    m_selectButton->setEnabled(selectedCollectible() != nullptr);
}
