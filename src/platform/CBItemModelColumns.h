#pragma once

// The columns of the item models over the controllers: each shows the value of its rows' objects
// at a key path, through a value transformer named by class when it has one.

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

class CBObject;
class CBValueTransformer;
class QAbstractItemModel;
class QItemSelection;

struct CBItemModelColumn
{
    QString keyPath;
    // Empty: the value as it is.
    QString valueTransformerName;
    QString title;
    // Written back through the transformer's reverse; a one-way transformer makes it read-only.
    bool editable = false;
};

class CBItemModelColumns
{
public:
    void setColumns(const QList<CBItemModelColumn>& columns);
    const QList<CBItemModelColumn>& columns() const { return m_columns; }
    int count() const { return int(m_columns.size()); }

    // The value an object shows in a column (display and edit roles only; nothing else reads).
    QVariant data(CBObject* object, int column, int role) const;
    // Writes an edited value; false when the column cannot take it.
    bool setData(CBObject* object, int column, const QVariant& value, int role) const;
    bool isEditable(int column) const;
    QVariant headerData(int section, int orientation, int role) const;

private:
    QList<CBItemModelColumn> m_columns;
    QList<CBValueTransformer*> m_transformers;
};

// What the selection adaptor needs of an item model over a controller.
class CBControllerItemModel
{
public:
    virtual ~CBControllerItemModel() = default;
    virtual QAbstractItemModel* itemModel() = 0;
    // The controller's selection as whole rows of this model.
    virtual QItemSelection controllerSelection() = 0;
    // Makes the rows of a view's selection the controller's selection.
    virtual void setControllerSelection(const QItemSelection& selection) = 0;
    // Calls `changed` whenever the controller's selection changes; answers a token.
    virtual int observeControllerSelection(std::function<void()> changed) = 0;
    virtual void removeControllerSelectionObserver(int token) = 0;
    // True while the model is passing a change of the controller's objects on to its views: what
    // the view's selection does meanwhile is no choice of the user's.
    virtual bool isFollowingController() const = 0;
};
