#include "settings/CBPrefWordList.h"

#include "mainwindow/CBDragTable.h"
#include "platform/CBUserDefaults.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

CBUserDefaults& defaults()
{
    return CBUserDefaults::standardUserDefaults();
}

} // namespace

CBPrefWordList::CBPrefWordList(const QString& defaultsKey, const QString& inputName, const QString& tableName,
                               int tableTag, QWidget* parent)
    : QWidget(parent), m_defaultsKey(defaultsKey)
{
    m_input = new QLineEdit(this);
    m_input->setObjectName(inputName);
    m_addButton = new QPushButton(QStringLiteral("Add"), this);
    m_addButton->setObjectName(inputName + QStringLiteral("AddButton"));
    m_addButton->setAutoDefault(false);
    m_table = new CBDragTable(this);
    m_table->setObjectName(tableName);
    m_table->setProperty("tag", tableTag);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);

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

    m_table->dragType = [this] { return pasteboardType(); };
    m_table->writeRows = [this](const QList<int>& rows) { return writeRowsWithIndexes(rows); };
    m_table->acceptDrop = [this](const QMimeData* data, int row) { return acceptDrop(data, row); };
    reload();
}

CBPrefWordList::~CBPrefWordList() = default;

QStringList CBPrefWordList::words() const
{
    const QVariant value = defaults().objectForKey(m_defaultsKey);
    QStringList raw;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        // The older stored form: one text of words.
        static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
        raw = value.toString().split(separators, Qt::SkipEmptyParts);
    } else {
        for (const QVariant& entry : value.toList())
            raw.append(entry.toString());
    }
    QStringList words;
    for (const QString& word : std::as_const(raw))
        if (!word.trimmed().isEmpty())
            words.append(word);
    return words;
}

void CBPrefWordList::setWords(const QStringList& words)
{
    defaults().setObject(QVariant(words), m_defaultsKey);
    reload();
}

void CBPrefWordList::reload()
{
    const QStringList list = words();
    const int current = m_table->currentRow();
    m_table->clear();
    m_table->addItems(list);
    if (current >= 0 && current < m_table->count())
        m_table->setCurrentRow(current);
}

bool CBPrefWordList::addWord()
{
    const QString trimmed = m_input->text().trimmed();
    m_input->setText(trimmed);
    if (trimmed.isEmpty())
        return false;
    const QString word = trimmed.toLower();
    QStringList list = words();
    // A listed word compares as the sort and capitalisation code reads it: lower case.
    for (const QString& listed : std::as_const(list))
        if (listed.trimmed().toLower() == word)
            return false;
    list.append(word);
    setWords(list);
    m_table->setCurrentRow(int(list.size()) - 1);
    m_input->clear();
    m_input->setFocus();
    return true;
}

QString CBPrefWordList::pasteboardType() const
{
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
    const int landed = from < row ? row - 1 : row;
    if (landed >= 0 && landed < m_table->count())
        m_table->setCurrentRow(landed);
    return true;
}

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
