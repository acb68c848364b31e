#pragma once

// Undo with the grouping the program needs: nested groups, registration switched on and off,
// empty groups kept, and changes registered with no group open gathered into one group per turn
// of the event loop. Used on the main thread only.

#include <QString>
#include <functional>
#include <memory>

class CBUndoManager
{
public:
    CBUndoManager();
    ~CBUndoManager();
    CBUndoManager(const CBUndoManager&) = delete;
    CBUndoManager& operator=(const CBUndoManager&) = delete;

    // Registers the action that undoes a change. `target` tags it for removeAllActionsWithTarget.
    // While undoing, registrations go to the redo stack; while redoing, to the undo stack; any
    // other registration empties the redo stack. Ignored while registration is disabled.
    // With no group open and groupsByEvent off, the action becomes a group of its own.
    void registerUndo(const void* target, std::function<void()> action);

    // Closing the outermost group pushes one entry, even when nothing was registered in it;
    // closing an inner one folds its actions into the enclosing group.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const;
    // When on (the default), a registration with no group open opens one that closes at the end
    // of the current event-loop turn.
    void setGroupsByEvent(bool on);
    bool groupsByEvent() const;

    // Counted: each disable needs one enable.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const;

    // True when undo() would revert something: a closed group, or an open group with actions.
    bool canUndo() const;
    bool canRedo() const;
    // Undoes the top group whole, its actions in reverse order of registration; the actions
    // registered meanwhile form one redo entry (kept even when empty). An open group at level 1
    // (an event group or one begun explicitly) is closed first; with deeper nesting nothing happens.
    void undo();
    // Redoes the top redo entry the same way; nothing while a group is open.
    void redo();
    // Undoes the currently open group (grouping level must be 1) and closes it; at level 0 it
    // undoes the top group like undo().
    void undoNestedGroup();
    // Undoes the innermost open group, at any depth, and closes it; the groups around it stay
    // open. What the undo registers is dropped: nothing is left to redo. For work given up inside
    // a larger edit (a panel closed without OK over a sheet that may still be cancelled).
    void undoInnermostGroup();
    bool isUndoing() const;
    bool isRedoing() const;

    // Empties both stacks and any open group (the groups stay open); grouping and the
    // registration switch are left as they are.
    void removeAllActions();
    // Removes the target's actions everywhere; a closed group left empty by this goes too.
    // Actions of the target not yet run in an undo or redo under way are skipped.
    void removeAllActionsWithTarget(const void* target);
    // Drops the top redo entry (after a cancelled edit has been undone).
    void removeTopRedoGroup();

    // Names the open group, or the top undo group when none is open (the redo entry while undoing).
    void setActionName(const QString& name);
    QString undoActionName() const;
    QString redoActionName() const;
    // Closed groups on each stack.
    int undoCount() const;
    int redoCount() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
