#pragma once

// A list whose rows are dragged and dropped through its window controller, as a table data source
// would: the controller puts the dragged rows on the drag under the table's drag type, says which
// drops it takes, and carries them out on its own model. The list itself never moves a row; the
// controller refreshes it.

#include <QListWidget>
#include <functional>

class CBDocument;

class CBDragTable : public QListWidget
{
public:
    explicit CBDragTable(QWidget* parent = nullptr);

    // The drag type of the list (asked afresh for each drag and drop).
    std::function<QString()> dragType;
    // The dragged rows as the drag's data.
    std::function<QMimeData*(const QList<int>& rows)> writeRows;
    // Carries a drop out above `row` (the row count: at the end); true when it was taken.
    std::function<bool(const QMimeData* data, int row)> acceptDrop;

    // The row a drop at `position` lands above.
    int dropRow(const QPoint& position) const;

    // "<collection file address>-drag&move-<table tag>" (the tag is the "tag" property): rows go
    // only to a table of the same tag in a window of the same collection. Without a document,
    // the open collection's.
    static QString dragTypeFor(const CBDocument* document, const QWidget* table);
    // The rows as a drag's data under the type (the keyed archive of their indexes), and back.
    static QMimeData* rowsData(const QString& type, const QList<int>& rows);
    static QList<int> rowsOf(const QMimeData* data, const QString& type);

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    Qt::DropActions supportedDropActions() const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool offered(const QMimeData* data) const;
};
