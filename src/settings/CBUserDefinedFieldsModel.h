#pragma once

// The fields editor's list as a tree: the group rows at the top with their fields as children
// (or, with a single level, the fields alone), three columns. Cells are edited and fields are
// dragged through it; every decision is the editor's.

#include <QAbstractItemModel>
#include <QStyledItemDelegate>

class CBUserDefinedFieldDefinition;
class CBUserDefinedFieldsWindowController;

class CBUserDefinedFieldsModel : public QAbstractItemModel
{
public:
    explicit CBUserDefinedFieldsModel(CBUserDefinedFieldsWindowController* editor);

    // The column identifiers in order.
    static QString columnIdentifier(int column);
    static int columnOf(const QString& identifier);

    CBUserDefinedFieldDefinition* definitionAt(const QModelIndex& index) const;
    QModelIndex indexOf(const CBUserDefinedFieldDefinition* definition, int column = 0) const;

    // The lists changed: rows anew.
    void reload();
    // Texts changed: every cell again.
    void redisplay();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    QList<CBUserDefinedFieldDefinition*> rowsUnder(const QModelIndex& parent) const;

    CBUserDefinedFieldsWindowController* m_editor;
};

// The cells' editors: the type as a fixed list of the seven names, a check-box default as a
// check box, the rest as text. Whether a cell is edited at all is the editor's answer.
class CBUserDefinedFieldsDelegate : public QStyledItemDelegate
{
public:
    CBUserDefinedFieldsDelegate(CBUserDefinedFieldsWindowController* editor, QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    CBUserDefinedFieldsWindowController* m_editor;
};
