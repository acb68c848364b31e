#pragma once

// A controller of a list of objects, as views and bindings use it: the content (a list, or the
// list an observed object answers at a key path), the arranged objects (the content the filter
// accepts, stably sorted), a selection kept by identity, editing (add, insert, remove the
// selection) and the `selection` proxy.
//
// Observers hear the keys "content", "arrangedObjects", and, whenever the selected objects or
// their positions change, "selectionIndexes", "selectionIndex", "selectedObjects", "selection",
// "canRemove", "canSelectNext" and "canSelectPrevious". Every change is complete before the first
// key is announced.
//
// The controller observes every content object at the key paths its filter and order read, and
// moves an object that announces a change of one of them to where it now belongs. It does not
// own the content's objects (only those it made itself with `add`); they must outlive their
// place in the content.

#include "platform/CBArrangement.h"
#include "platform/CBObject.h"

#include <QList>
#include <QString>
#include <memory>

class CBArrayController : public CBObject
{
    CB_OBJECT(CBArrayController)
public:
    CBArrayController();
    ~CBArrayController() override;

    // Content. Setting a list unbinds an observed key path.
    const QList<CBObject*>& content();
    void setContent(const QList<CBObject*>& objects);
    // The content follows `observed` at `keyPath` (a to-many key answering a list of objects);
    // editing through the controller writes the new list back there.
    void bindContentArray(CBObject* observed, const QString& keyPath);
    void unbindContentArray();
    CBObject* observedObject() const;
    QString observedKeyPath() const;

    // Arrangement.
    const CBObjectFilter& filter() const;
    void setFilter(const CBObjectFilter& filter);
    const CBObjectOrder& order() const;
    void setOrder(const CBObjectOrder& order);
    const QList<CBObject*>& arrangedObjects();
    virtual qsizetype arrangedObjectsCount();
    // The arranged object at `index`, null outside them. A subclass may answer it without
    // arranging the whole content.
    virtual CBObject* objectAtArrangedObjectIndex(qsizetype index);
    // Arranges the whole content anew (for changes the controller cannot hear).
    void rearrangeObjects();

    // Selection, by arranged index; the selected objects are the truth, so a selection follows
    // its objects when they move and loses those that leave the arranged objects.
    QList<int> selectionIndexes();
    // The first selected index, -1 for none.
    int selectionIndex();
    // Each answers whether the selection changed; indexes outside the arranged objects are skipped.
    bool setSelectionIndexes(const QList<int>& indexes);
    bool setSelectionIndex(int index);
    bool addSelectionIndexes(const QList<int>& indexes);
    bool removeSelectionIndexes(const QList<int>& indexes);
    QList<CBObject*> selectedObjects();
    // Objects not among the arranged ones are skipped.
    bool setSelectedObjects(const QList<CBObject*>& objects);
    // One step after the last selected object, or before the first; nothing at either end.
    void selectNext();
    void selectPrevious();
    bool canSelectNext();
    bool canSelectPrevious();

    // The `selection` proxy: a key read through it answers the selected objects' common value,
    // CBMultipleValuesMarker() when they disagree or CBNoSelectionMarker() when none is selected;
    // a value set through it reaches every selected object. Keys read through it are watched, so
    // observers of "selection.<key>" on the controller hear the selected objects change.
    CBObject* selection();
    QVariant selectionValueForKeyPath(const QString& keyPath);
    void setSelectionValueForKeyPath(const QVariant& value, const QString& keyPath);

    // Options, with their defaults: new objects become the selection (true); after a change of
    // content or arrangement the selection is not left empty while there are arranged objects
    // (true; setting an empty selection stays allowed); adding an object the filter hides clears
    // the filter (true).
    bool selectsInsertedObjects() const;
    void setSelectsInsertedObjects(bool on);
    bool avoidsEmptySelection() const;
    void setAvoidsEmptySelection(bool on);
    bool clearsFilterOnInsertion() const;
    void setClearsFilterOnInsertion(bool on);

    // Editing. `add` and `insert` make a new object (newObject) and add it at the end of the
    // content or insert it before the selection; `remove` removes the selected objects.
    QString objectClassName() const;
    void setObjectClassName(const QString& className);
    virtual CBObject* newObject();
    void add();
    void insert();
    void remove();
    void addObject(CBObject* object);
    void addObjects(const QList<CBObject*>& objects);
    // Before the object at `arrangedIndex` in the content (at the end for an index past the last).
    void insertObject(CBObject* object, int arrangedIndex);
    void removeObject(CBObject* object);
    void removeObjects(const QList<CBObject*>& objects);
    void removeObjectAtArrangedObjectIndex(int index);
    bool canRemove();

    // Content preparation. With automaticallyPreparesContent (off by default) the content is
    // prepared when first used: prepareContent runs once before the first read or edit.
    bool automaticallyPreparesContent() const;
    void setAutomaticallyPreparesContent(bool on);
    bool isContentPrepared() const;
    // Nothing here; subclasses fetch their content.
    virtual void prepareContent();

protected:
    // Prepares the content now when it is due. Subclasses call it before reading on their own.
    void ensureContentPrepared();
    // Marks the content prepared without preparing it.
    void setContentPrepared();
    // Lets go of the content (announced as a change) and prepares it again at the next use.
    void discardContent();
    // A content together with its arrangement, which the caller vouches is what the filter and
    // order make of it (a fetch that filtered and sorted already); nothing is read to check it.
    void setArrangedContent(const QList<CBObject*>& content, const QList<CBObject*>& arranged);
    // Content changes heard from elsewhere (not edits): objects gone, objects come (appended),
    // an object whose arranged place may have changed.
    void contentObjectsRemoved(const QList<CBObject*>& objects);
    void contentObjectsAdded(const QList<CBObject*>& objects);
    void contentObjectChanged(CBObject* object);
    // Several objects changed before anyone was told (a context announces its changes together).
    void contentObjectsChanged(const QList<CBObject*>& objects);
    // After objects were removed by an edit (entity mode deletes them).
    virtual void didRemoveObjects(const QList<CBObject*>& objects);
    // The filter or order changed after the content was prepared; this arranges the content anew.
    virtual void arrangementDidChange();
    // Whether each content object is observed at a key path the filter or order reads; a subclass
    // that hears the changes another way answers false.
    virtual bool observesKeyPath(const QString& keyPath) const;

private:
    friend class CBArrayControllerSelectionProxy;
    struct Private;
    std::unique_ptr<Private> d;
};
