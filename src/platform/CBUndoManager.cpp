/*
 * Actions that revert changes are gathered into groups, and closed groups wait on an undo or a
 * redo stack. A registration joins the innermost open group, opening one for the event-loop turn
 * if need be; closing the outermost group puts it on the undo stack. An undo or redo takes the top
 * group off its stack and runs it backwards, while whatever those actions register is collected
 * into one group for the opposite stack. The replay state redirects registration, grouping and
 * naming during that time, and a second undo or redo is refused until it ends.
 */
#include "platform/CBUndoManager.h"

#include "platform/CBSystemLog.h"

#include <QDebug>
#include <QObject>
#include <vector>

namespace {

struct Action
{
    // Compared by address and not dereferenced here, so it may point to an object that is already
    // gone.
    const void* target;
    std::function<void()> run;
};

struct Group
{
    std::vector<Action> actions;
    QString name;
};

enum class Replay { None, Undoing, Redoing };

// Removes the target's actions; answers whether the group lost its last action by it.
bool stripTarget(Group& group, const void* target)
{
    // The count matters: a group that was empty before is kept, since empty groups are valid
    // entries. Stripping A from [A, A] drops the group, from [A, B] leaves [B], and from [] leaves
    // it in place.
    auto removed = std::erase_if(group.actions, [target](const Action& a) { return a.target == target; });
    return removed > 0 && group.actions.empty();
}

void stripStack(std::vector<Group>& stack, const void* target)
{
    std::erase_if(stack, [target](Group& group) { return stripTarget(group, target); });
}

} // namespace

struct CBUndoManager::Private
{
    std::vector<Group> undoStack;
    std::vector<Group> redoStack;
    // Open groups, outermost first.
    std::vector<Group> open;
    int disableCount = 0;
    bool groupsByEvent = true;
    // open[0] was opened by a registration and closes at the end of the event-loop turn.
    bool eventGroupOpen = false;
    // Keeps at most one end-of-turn call in the event queue, however many registrations the turn
    // brings.
    bool turnEndQueued = false;

    Replay replay = Replay::None;
    // Set only while replayGroup runs. It points into that call's ReplayScope, whose destructor
    // clears it again.
    Group* collected = nullptr; // where registrations go while replaying
    Group* replaying = nullptr; // the group being undone or redone
    int replayLevel = 0;        // groups begun by actions while replaying

    // Context of the queued end-of-turn call: it dies with the manager, and the call with it.
    QObject turnEnd;

    void queueTurnEnd(CBUndoManager* q)
    {
        if (!eventGroupOpen || open.size() != 1 || turnEndQueued)
            return;
        turnEndQueued = true;
        // A queued call runs once control is back in the event loop, so later registrations of the
        // same turn still join the group.
        QMetaObject::invokeMethod(
            &turnEnd,
            [this, q] {
                turnEndQueued = false;
                // Left open while a nested group is open: closing that one queues another try.
                if (eventGroupOpen && open.size() == 1 && replay == Replay::None)
                    CBRunGuarded("Closing the undo group of an event-loop turn", [q] { q->endUndoGrouping(); });
            },
            Qt::QueuedConnection);
    }

    void replayTop(Replay kind);
    // Runs the group's actions last first; what they register goes to `to`.
    void replayGroup(Group group, Replay kind, std::vector<Group>& to);
};

CBUndoManager::CBUndoManager() : d(std::make_unique<Private>()) {}

CBUndoManager::~CBUndoManager() = default;

void CBUndoManager::registerUndo(const void* target, std::function<void()> action)
{
    // Comes before the redo stack is cleared, so an ignored registration leaves the redo entries
    // alone.
    if (!action || d->disableCount > 0)
        return;
    // Replayed actions must not reach the clearing below: an undo would lose the older redo
    // entries, and a redo those still waiting. Groups begun meanwhile are merely counted, so
    // everything lands flat in the collected group.
    if (d->replay != Replay::None) {
        d->collected->actions.push_back({target, std::move(action)});
        return;
    }
    // A fresh change makes the redo entries stale, as they were recorded against a state that no
    // longer exists.
    d->redoStack.clear();
    if (d->open.empty()) {
        if (!d->groupsByEvent) {
            d->undoStack.push_back(Group{{Action{target, std::move(action)}}, {}});
            return;
        }
        // beginUndoGrouping leaves the flag false, which marks a group begun explicitly; setting
        // it here is what allows the end of the turn to close this one.
        beginUndoGrouping();
        d->eventGroupOpen = true;
    }
    d->open.back().actions.push_back({target, std::move(action)});
    d->queueTurnEnd(this);
}

void CBUndoManager::beginUndoGrouping()
{
    if (d->replay != Replay::None) {
        ++d->replayLevel;
        return;
    }
    d->open.emplace_back();
}

void CBUndoManager::endUndoGrouping()
{
    if (d->replay != Replay::None) {
        if (d->replayLevel > 0)
            --d->replayLevel;
        else
            qWarning("CBUndoManager: endUndoGrouping without a matching beginUndoGrouping");
        return;
    }
    if (d->open.empty()) {
        qWarning("CBUndoManager: endUndoGrouping without a matching beginUndoGrouping");
        return;
    }
    Group group = std::move(d->open.back());
    d->open.pop_back();
    // Clearing the flag makes a call still in the queue harmless. If another event group opens in
    // the same turn, that pending call closes it instead.
    if (d->open.empty()) {
        d->eventGroupOpen = false;
        d->undoStack.push_back(std::move(group));
        return;
    }
    // Appending keeps the order of registration. With [1, 2] outside and [3, 4] inside, the outer
    // group becomes [1, 2, 3, 4] and is undone as 4, 3, 2, 1. The inner group's name is not
    // carried over.
    auto& outer = d->open.back().actions;
    outer.insert(outer.end(), std::make_move_iterator(group.actions.begin()),
                 std::make_move_iterator(group.actions.end()));
    // The event group could not close at the end of a turn while this nested group was open.
    d->queueTurnEnd(this);
}

int CBUndoManager::groupingLevel() const
{
    // Both parts can count at once: undoInnermostGroup replays while the outer groups are still
    // open.
    return int(d->open.size()) + d->replayLevel;
}

void CBUndoManager::setGroupsByEvent(bool on)
{
    d->groupsByEvent = on;
}

bool CBUndoManager::groupsByEvent() const
{
    return d->groupsByEvent;
}

void CBUndoManager::disableUndoRegistration()
{
    ++d->disableCount;
}

void CBUndoManager::enableUndoRegistration()
{
    if (d->disableCount == 0) {
        qWarning("CBUndoManager: enableUndoRegistration without a matching disableUndoRegistration");
        return;
    }
    --d->disableCount;
}

bool CBUndoManager::isUndoRegistrationEnabled() const
{
    return d->disableCount == 0;
}

bool CBUndoManager::canUndo() const
{
    if (d->replay != Replay::None)
        return false;
    return !d->undoStack.empty() || (!d->open.empty() && !d->open.front().actions.empty());
}

bool CBUndoManager::canRedo() const
{
    return d->replay == Replay::None && d->open.empty() && !d->redoStack.empty();
}

namespace {

// Resets the replay state even when an action throws, and files what the actions registered.
struct ReplayScope
{
    Replay& replay;
    Group*& collectedSlot;
    Group*& replayingSlot;
    int& replayLevel;
    std::vector<Group>& destination;
    Group collected;

    ~ReplayScope()
    {
        replay = Replay::None;
        collectedSlot = nullptr;
        replayingSlot = nullptr;
        replayLevel = 0;
        // Filed even when empty, so that each undo leaves one redo entry and the two stacks stay
        // in step.
        destination.push_back(std::move(collected));
    }
};

} // namespace

void CBUndoManager::Private::replayTop(Replay kind)
{
    std::vector<Group>& from = kind == Replay::Undoing ? undoStack : redoStack;
    std::vector<Group>& to = kind == Replay::Undoing ? redoStack : undoStack;
    if (from.empty())
        return;
    // The group leaves its stack before its actions run, so an action that clears or strips the
    // stacks cannot destroy the group under the loop.
    Group group = std::move(from.back());
    from.pop_back();
    replayGroup(std::move(group), kind, to);
}

void CBUndoManager::Private::replayGroup(Group group, Replay kind, std::vector<Group>& to)
{
    // The new entry starts with the replayed group's name, so a redo carries the name of its undo
    // unless an action sets another one.
    ReplayScope scope{replay, collected, replaying, replayLevel, to, Group{{}, group.name}};
    replay = kind;
    collected = &scope.collected;
    replaying = &group;
    // Counts down safely with an unsigned index: three actions give 2, 1, 0, and an empty group
    // skips the loop.
    for (size_t i = group.actions.size(); i-- > 0;) {
        // Moved out: the action may remove actions (its own included) while it runs.
        std::function<void()> run = std::move(group.actions[i].run);
        group.actions[i].run = nullptr;
        if (run)
            run();
    }
}

void CBUndoManager::undo()
{
    if (d->replay != Replay::None) {
        qWarning("CBUndoManager: undo while undoing or redoing");
        return;
    }
    // Closing pushes the group onto the undo stack, where replayTop then finds it on top.
    if (d->open.size() == 1)
        endUndoGrouping();
    if (!d->open.empty()) {
        qWarning("CBUndoManager: undo with nested undo groups open");
        return;
    }
    d->replayTop(Replay::Undoing);
}

void CBUndoManager::redo()
{
    if (d->replay != Replay::None) {
        qWarning("CBUndoManager: redo while undoing or redoing");
        return;
    }
    if (!d->open.empty()) {
        qWarning("CBUndoManager: redo with an undo group open");
        return;
    }
    d->replayTop(Replay::Redoing);
}

void CBUndoManager::undoNestedGroup()
{
    if (d->open.size() > 1) {
        qWarning("CBUndoManager: undoNestedGroup needs grouping level 1");
        return;
    }
    undo();
}

void CBUndoManager::undoInnermostGroup()
{
    if (d->replay != Replay::None) {
        qWarning("CBUndoManager: undoInnermostGroup while undoing or redoing");
        return;
    }
    if (d->open.empty()) {
        qWarning("CBUndoManager: undoInnermostGroup without an open group");
        return;
    }
    // Taken out of the open groups first, so this group is not counted in groupingLevel while it
    // is undone.
    Group group = std::move(d->open.back());
    d->open.pop_back();
    if (d->open.empty())
        d->eventGroupOpen = false;
    // Stands in for the redo stack and is discarded on return, together with whatever the undo
    // registered.
    std::vector<Group> dropped;
    d->replayGroup(std::move(group), Replay::Undoing, dropped);
    // If the event group is the one left open, its end-of-turn call may have come and gone while
    // the nested group was open, so another is queued.
    d->queueTurnEnd(this);
}

bool CBUndoManager::isUndoing() const
{
    return d->replay == Replay::Undoing;
}

bool CBUndoManager::isRedoing() const
{
    return d->replay == Replay::Redoing;
}

void CBUndoManager::removeAllActions()
{
    d->undoStack.clear();
    d->redoStack.clear();
    // Emptied rather than closed, so that each pending endUndoGrouping still finds its group.
    for (Group& group : d->open)
        group.actions.clear();
    if (d->collected)
        d->collected->actions.clear();
}

void CBUndoManager::removeAllActionsWithTarget(const void* target)
{
    stripStack(d->undoStack, target);
    stripStack(d->redoStack, target);
    for (Group& group : d->open)
        stripTarget(group, target);
    // The answer is ignored because the collected group must stay to be filed, even without
    // actions.
    if (d->collected)
        stripTarget(*d->collected, target);
    // Actions here are blanked instead of erased: replayGroup is walking this vector by index, and
    // it skips an action with nothing to run.
    if (d->replaying)
        for (Action& action : d->replaying->actions)
            if (action.target == target)
                action.run = nullptr;
}

void CBUndoManager::removeTopRedoGroup()
{
    if (!d->redoStack.empty())
        d->redoStack.pop_back();
}

void CBUndoManager::setActionName(const QString& name)
{
    // During a replay the name belongs to the entry being built. Otherwise the outermost open
    // group takes it, since an inner group's name is lost when it is folded.
    if (d->collected)
        d->collected->name = name;
    else if (!d->open.empty())
        d->open.front().name = name;
    else if (!d->undoStack.empty())
        d->undoStack.back().name = name;
}

QString CBUndoManager::undoActionName() const
{
    // An open group without actions is passed over in favour of the top closed group's name.
    if (!d->open.empty() && !d->open.front().actions.empty())
        return d->open.front().name;
    return d->undoStack.empty() ? QString() : d->undoStack.back().name;
}

QString CBUndoManager::redoActionName() const
{
    return d->redoStack.empty() ? QString() : d->redoStack.back().name;
}

int CBUndoManager::undoCount() const
{
    return int(d->undoStack.size());
}

int CBUndoManager::redoCount() const
{
    return int(d->redoStack.size());
}
