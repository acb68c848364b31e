/*
 * A list whose rows are moved by drag and drop, with the work done by callbacks: dragType names
 * the data format, writeRows packs the dragged rows and acceptDrop carries out the move. A drop
 * counts only if its data has this list's own format. The static helpers at the end build that
 * format name and pack and unpack the row numbers.
 */
#include "mainwindow/CBDragTable.h"

#include "platform/CBKeyedArchive.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"

#include <QDropEvent>
#include <QMimeData>
#include <algorithm>

CBDragTable::CBDragTable(QWidget* parent) : QListWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

QStringList CBDragTable::mimeTypes() const
{
    return dragType ? QStringList{dragType()} : QStringList();
}

QMimeData* CBDragTable::mimeData(const QList<QListWidgetItem*>& items) const
{
    // Without a writer there is no data, and Qt then starts no drag.
    if (!writeRows)
        return nullptr;
    QList<int> rows;
    for (const QListWidgetItem* item : items)
        rows.append(row(item));
    // Items may come in the order of selection; the writer gets ascending row numbers, such as 1,
    // 4 for rows picked as 4, 1.
    std::sort(rows.begin(), rows.end());
    return writeRows(rows);
}

Qt::DropActions CBDragTable::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool CBDragTable::offered(const QMimeData* data) const
{
    // Both callbacks must be set, so a list without acceptDrop refuses every drag.
    return data && dragType && acceptDrop && data->hasFormat(dragType());
}

void CBDragTable::dragEnterEvent(QDragEnterEvent* event)
{
    if (offered(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CBDragTable::dragMoveEvent(QDragMoveEvent* event)
{
    if (offered(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

int CBDragTable::dropRow(const QPoint& position) const
{
    // A drop onto a row lands above it; below the last row, at the end.
    const QModelIndex index = indexAt(position);
    // In a list of 5, a drop on row 2 gives 2 and one in the free space below gives 5.
    return index.isValid() ? index.row() : count();
}

void CBDragTable::dropEvent(QDropEvent* event)
{
    // acceptDrop is asked only for data in the right format, and its false rejects the drop. The
    // base class is not called, so QListWidget moves no items itself.
    if (!offered(event->mimeData()) || !acceptDrop(event->mimeData(), dropRow(event->position().toPoint()))) {
        event->ignore();
        return;
    }
    // The controller has moved the rows in its model and refreshed the list: reported as a copy,
    // so the drag's source removes nothing more.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

QString CBDragTable::dragTypeFor(const CBDocument* document, const QWidget* table)
{
    if (!document)
        document = CBApplication::sharedApplication()->mainWindowDocument();
    // Source and target match only if document URL and tag agree. A table without a tag counts as
    // 0, so tables of one document need different tags to stay apart.
    return QStringLiteral("%1-%2-%3")
        .arg(document ? document->fileURL().toString() : QString(), QStringLiteral("drag&move"))
        .arg(table ? table->property("tag").toInt() : 0);
}

QMimeData* CBDragTable::rowsData(const QString& type, const QList<int>& rows)
{
    // The caller takes over the returned object. Rows are archived as a list of variants, the form
    // rowsOf reads back.
    auto* data = new QMimeData;
    QVariantList indexes;
    for (int row : rows)
        indexes.append(row);
    data->setData(type, CBKeyedArchiver::archivedData(indexes));
    return data;
}

QList<int> CBDragTable::rowsOf(const QMimeData* data, const QString& type)
{
    QList<int> rows;
    if (data)
        for (const QVariant& value : CBKeyedUnarchiver::unarchivedData(data->data(type)).toList())
            rows.append(value.toInt());
    return rows;
}
