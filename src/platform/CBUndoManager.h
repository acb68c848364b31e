#pragma once

// Undo with the grouping the program needs: nested groups, registration switched on and off,
// empty groups kept, and changes registered with no group open gathered into one group per turn
// of the event loop.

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
    // While undoing, registrations go to the redo stack; while redoing, to the undo stack.
    // Ignored while registration is disabled.
    void registerUndo(const void* target, std::function<void()> action);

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

    bool canUndo() const;
    bool canRedo() const;
    // Undo closes an open event group first; it undoes the top group whole.
    void undo();
    void redo();
    // Undoes the currently open group (grouping level must be 1) and closes it.
    void undoNestedGroup();
    bool isUndoing() const;
    bool isRedoing() const;

    void removeAllActions();
    void removeAllActionsWithTarget(const void* target);
    // Drops the top redo entry (after a cancelled edit has been undone).
    void removeTopRedoGroup();

    void setActionName(const QString& name);
    QString undoActionName() const;
    QString redoActionName() const;
    int undoCount() const;
    int redoCount() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
