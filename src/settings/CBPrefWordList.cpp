/*
 * Shows and edits a word list whose lasting copy is the user default under m_defaultsKey. Adding a
 * word or dropping a row reads the stored words, changes a copy and passes it to setWords, which
 * stores it and refills the table model. A write from elsewhere arrives through the change
 * observer, which queues a reload. The nested model turns the table's drags and drops into calls
 * on the widget, so a drop reorders the stored list and the rows follow from that.
 */
#include "settings/CBPrefWordList.h"

#include "foundation/CBString.h"
#include "mainwindow/CBDragTable.h"
#include "platform/CBUserDefaults.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

CBUserDefaults& wordListDefaults()
{
    return CBUserDefaults::standardUserDefaults();
}

} // namespace

// The words as the table shows them, and the table's drags: the list itself moves rows, so the
// view never removes a dragged row on its own.
class CBPrefWordList::Model : public QAbstractListModel
{
public:
    explicit Model(CBPrefWordList* owner) : QAbstractListModel(owner), m_owner(owner) {}

    void setWords(const QStringList& words)
    {
        // A reset clears the table's selection, so equal words skip it. That keeps the row picked
        // by addWord or acceptDrop selected when a queued reload for the same write runs later.
        if (words == m_words)
            return;
        beginResetModel();
        m_words = words;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_words.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_words.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return m_words.at(index.row());
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The invalid index stands for the space outside the rows; allowing drops there lets a
        // word be dropped at the end.
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    }

    QStringList mimeTypes() const override { return {m_owner->pasteboardType()}; }

    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        // Each row is listed once and in ascending order, because acceptDrop moves the last entry:
        // with rows 4 and 1 dragged, the data is written from 1, 4 and row 4 is the one to move.
        QList<int> rows;
        for (const QModelIndex& index : indexes)
            if (index.isValid() && !rows.contains(index.row()))
                rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return m_owner->writeRowsWithIndexes(rows);
    }

    // The model overrides neither removeRows nor setData, so the view's own clean-up after a move
    // drag changes no words; acceptDrop has already stored the new order.
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const override
    {
        return data && data->hasFormat(m_owner->pasteboardType());
    }

    bool dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) override
    {
        // A drop onto a row lands above it; past the last row, at the end.
        const int target = row >= 0 ? row : (parent.isValid() ? parent.row() : rowCount());
        return m_owner->acceptDrop(data, target);
    }

private:
    CBPrefWordList* m_owner;
    QStringList m_words;
};

CBPrefWordList::CBPrefWordList(const QString& defaultsKey, const QString& inputName, const QString& tableName,
                               int tableTag, QWidget* parent)
    : QWidget(parent), m_defaultsKey(defaultsKey)
{
    m_input = new QLineEdit(this);
    m_input->setObjectName(inputName);
    m_addButton = new QPushButton(QStringLiteral("Add"), this);
    m_addButton->setObjectName(inputName + QStringLiteral("AddButton"));
    // Return in the field already calls addWord; as an auto-default button in a dialog, this one
    // could be pressed by the same key.
    m_addButton->setAutoDefault(false);
    m_model = new Model(this);
    m_table = new QTableView(this);
    m_table->setObjectName(tableName);
    m_table->setProperty("tag", tableTag);
    m_table->setModel(m_model);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setDragEnabled(true);
    m_table->setAcceptDrops(true);
    m_table->setDropIndicatorShown(true);
    m_table->setDragDropMode(QAbstractItemView::DragDrop);
    m_table->setDefaultDropAction(Qt::MoveAction);

    auto* entry = new QHBoxLayout;
    entry->setContentsMargins(0, 0, 0, 0);
    entry->addWidget(m_input, 1);
    entry->addWidget(m_addButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(entry);
    layout->addWidget(m_table, 1);

    connect(m_addButton, &QPushButton::clicked, this, [this] { addWord(); });
    // Return in the field adds the word rather than ending the window.
    connect(m_input, &QLineEdit::returnPressed, this, [this] { addWord(); });

    // Another window, or a write elsewhere, changes the words: the table follows. Observers are
    // told on the writing thread, so the reload is posted to this one.
    QPointer<CBPrefWordList> self(this);
    // The key is captured by value, so a change to another key is turned away without touching the
    // widget. The returned number is what the destructor needs to end the observation.
    m_observer = wordListDefaults().addChangeObserver([self, key = m_defaultsKey](const QString& changed) {
        if (changed == key && self)
            QMetaObject::invokeMethod(self, [self] { if (self) self->reload(); }, Qt::QueuedConnection);
    });
    reload();
}

CBPrefWordList::~CBPrefWordList()
{
    wordListDefaults().removeChangeObserver(m_observer);
}

QAbstractItemModel* CBPrefWordList::model() const
{
    return m_model;
}

QStringList CBPrefWordList::words() const
{
    return CBString::storedWordList(m_defaultsKey);
}

void CBPrefWordList::setWords(const QStringList& words)
{
    // The store comes first because reload reads the words back from the user default; the other
    // way round the table would show the old list.
    wordListDefaults().setObject(QVariant(words), m_defaultsKey);
    reload();
}

void CBPrefWordList::reload()
{
    m_model->setWords(words());
}

void CBPrefWordList::selectRow(int row)
{
    if (row >= 0 && row < m_model->rowCount())
        m_table->selectRow(row);
    else
        m_table->clearSelection();
}

bool CBPrefWordList::addWord()
{
    const QString trimmed = m_input->text().trimmed();
    m_input->setText(trimmed);
    if (trimmed.isEmpty())
        return false;
    // For " The " the field is left showing "The" and the word compared is "the", so a stored
    // "THE" refuses it; otherwise "the" is what gets appended.
    const QString word = trimmed.toLower();
    QStringList list = words();
    // A listed word compares as the sort and capitalisation code reads it: lower case.
    for (const QString& listed : std::as_const(list))
        if (listed.trimmed().toLower() == word)
            return false;
    list.append(word);
    setWords(list);
    // setWords has refilled the table by now, so the new row exists: after a third word is added,
    // row 2 is selected.
    selectRow(int(list.size()) - 1);
    m_input->clear();
    m_input->setFocus();
    return true;
}

QString CBPrefWordList::pasteboardType() const
{
    // Worked out on each call, so a document set later changes the drag type at once, for drags
    // and drops alike.
    return CBDragTable::dragTypeFor(m_document, m_table);
}

QMimeData* CBPrefWordList::writeRowsWithIndexes(const QList<int>& rows) const
{
    return CBDragTable::rowsData(pasteboardType(), rows);
}

bool CBPrefWordList::acceptDrop(const QMimeData* data, int row)
{
    const QString type = pasteboardType();
    if (!data || !data->hasFormat(type))
        return false;
    const QList<int> rows = CBDragTable::rowsOf(data, type);
    if (rows.isEmpty())
        return false;
    const QStringList before = words();
    const int from = rows.last();
    const QStringList after = movedWords(before, from, row);
    if (after != before)
        setWords(after);
    // The selection follows the moved word, with the same shift by one as in movedWords. The
    // result is true even when the order stayed the same, as the data did hold rows of this type.
    if (from >= 0 && from < before.size() && row >= 0 && row <= before.size())
        selectRow(from < row ? row - 1 : row);
    return true;
}

// Taking the entry out first moves the later ones up by one, hence to - 1 for a move down. In a,
// b, c, d, moving 0 above 3 gives b, c, a, d; moving 3 above 1 gives a, d, b, c. Moving 1 above 1
// or 2 changes nothing, and `to` may equal the size, which means the end.
QStringList CBPrefWordList::movedWords(const QStringList& words, int from, int to)
{
    if (from < 0 || from >= words.size() || to < 0 || to > words.size())
        return words;
    QStringList moved = words;
    const QString entry = moved.takeAt(from);
    moved.insert(from < to ? to - 1 : to, entry);
    return moved;
}

void CBPrefWordList::showEvent(QShowEvent* event)
{
    // Another window may have changed the words while this one was hidden.
    reload();
    QWidget::showEvent(event);
}
