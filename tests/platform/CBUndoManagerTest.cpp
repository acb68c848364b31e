/*
 * Drives CBUndoManager through grouping, undo, redo, removal and naming, and checks the stack
 * counts together with two small values that the actions change. Each change registers its own
 * inverse; when undo() runs that inverse, the registration it makes in turn becomes the redo
 * entry, so one setter serves both directions. The fixture turns event grouping off, leaving tests
 * to open groups themselves. Those that turn it on must call endTurn() for the automatic group to
 * close.
 */
#include "platform/CBUndoManager.h"

#include <QCoreApplication>
#include <QStringList>
#include <stdexcept>

namespace {

// A value that registers its own undo, as stored objects do: undoing sets the old value back,
// which registers the inverse change in turn.
struct Value
{
    // A reference, so several values share one history and can take part in the same group.
    CBUndoManager& undo;
    int value = 0;

    void set(int newValue)
    {
        int old = value;
        value = newValue;
        // The old value is captured by copy, and this object is the target under which the action
        // can later be removed. Going from 0 to 1 registers set(0); undoing runs set(0), which
        // registers set(1) for redo. The action keeps a pointer to this object, so the object must
        // stay in place while the action can still run.
        undo.registerUndo(this, [this, old] { set(old); });
    }
};

class CBUndoManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { undo.setGroupsByEvent(false); }

    // Finishes the current event-loop turn, so that queued end-of-turn calls run.
    static void endTurn()
    {
        // A test body does not return to an event loop by itself, so a queued close waits until
        // this is called.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Must stay above the two values: members are initialised in order of declaration, and both
    // bind a reference to it.
    CBUndoManager undo;
    Value a{undo};
    Value b{undo};
};

} // namespace

TEST_F(CBUndoManagerTest, NestedGroupsUndoAndRedoAsOneEntry)
{
    undo.beginUndoGrouping();
    a.set(1);
    undo.beginUndoGrouping();
    a.set(2);
    b.set(7);
    undo.endUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 1);
    EXPECT_EQ(undo.undoCount(), 0) << "closing an inner group pushes nothing";
    a.set(3);
    undo.endUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(undo.undoCount(), 1);

    // The second round checks that a redo rebuilds an undo entry as good as the original. Undo
    // sets a to 2, b to 0, then a to 1 and 0; redo runs the inverses backwards, setting a to 1 and
    // 2, b to 7 and a to 3. Any order that did not end with the last change would leave a at
    // another value.
    for (int round = 0; round < 2; ++round) {
        undo.undo();
        EXPECT_EQ(a.value, 0);
        EXPECT_EQ(b.value, 0);
        EXPECT_EQ(undo.undoCount(), 0);
        EXPECT_EQ(undo.redoCount(), 1);
        undo.redo();
        EXPECT_EQ(a.value, 3) << "redo must replay in the original order";
        EXPECT_EQ(b.value, 7);
        EXPECT_EQ(undo.undoCount(), 1);
        EXPECT_EQ(undo.redoCount(), 0);
    }
}

TEST_F(CBUndoManagerTest, ActionsOfAGroupRunInReverseOrder)
{
    QStringList ran;
    undo.beginUndoGrouping();
    // A null target ties the actions to no object. The name is captured by copy because the loop
    // variable changes before the actions run.
    for (const char* name : {"first", "second", "third"})
        undo.registerUndo(nullptr, [&ran, name] { ran << QString::fromLatin1(name); });
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(ran, (QStringList{"third", "second", "first"}));
}

TEST_F(CBUndoManagerTest, RegistrationStateDuringUndoAndRedo)
{
    bool undoingSeen = false, redoingSeen = false;
    undo.beginUndoGrouping();
    // The flags are set only while an action runs, so they are sampled from inside one. The inner
    // registration happens during undo and therefore becomes the redo entry that redo() runs
    // below.
    undo.registerUndo(nullptr, [&] {
        undoingSeen = undo.isUndoing() && !undo.isRedoing();
        undo.registerUndo(nullptr, [&] { redoingSeen = undo.isRedoing() && !undo.isUndoing(); });
    });
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_TRUE(undoingSeen);
    EXPECT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_TRUE(redoingSeen);
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_FALSE(undo.isRedoing());
}

TEST_F(CBUndoManagerTest, NewChangeClearsRedoButDisabledRegistrationDoesNot)
{
    undo.beginUndoGrouping();
    a.set(1);
    undo.endUndoGrouping();
    undo.undo();
    ASSERT_TRUE(undo.canRedo());

    undo.disableUndoRegistration();
    // The value moves to 5 without a record, and the redo entry from before survives.
    a.set(5);
    undo.enableUndoRegistration();
    EXPECT_TRUE(undo.canRedo()) << "an ignored registration leaves the redo stack alone";

    undo.beginUndoGrouping();
    a.set(6);
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoCount(), 1);
}

TEST_F(CBUndoManagerTest, DisablingIsCounted)
{
    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    // One disable is still outstanding here, so the group is recorded but the change inside it is
    // not.
    undo.beginUndoGrouping();
    a.set(1);
    undo.endUndoGrouping();
    undo.enableUndoRegistration();
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    undo.enableUndoRegistration(); // unbalanced: ignored, not a negative count
    // Had the extra enable taken the count to -1, this disable would only bring it back to 0 and
    // registration would still be on.
    undo.disableUndoRegistration();
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    undo.enableUndoRegistration();

    undo.undo(); // the group exists (empty groups are kept) but holds nothing
    EXPECT_EQ(a.value, 1);
}

TEST_F(CBUndoManagerTest, EmptyGroupsAreKept)
{
    undo.beginUndoGrouping();
    a.set(1);
    undo.endUndoGrouping();
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 2);

    undo.undo();
    EXPECT_EQ(a.value, 1) << "the empty group is the one undone";
    EXPECT_EQ(undo.undoCount(), 1);
    EXPECT_EQ(undo.redoCount(), 1) << "undoing an empty group still leaves a redo entry";
    undo.undo();
    EXPECT_EQ(a.value, 0);
}

// The edit pattern: registration on, one group, cancel undoes it and drops the redo entry.
TEST_F(CBUndoManagerTest, CancelledEditLeavesNothingBehind)
{
    undo.beginUndoGrouping();
    a.set(1);
    b.set(2);
    undo.endUndoGrouping();
    undo.undo();
    // Has to follow undo(), since that is what puts the cancelled edit on the redo stack.
    undo.removeTopRedoGroup();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    undo.removeTopRedoGroup(); // nothing left: harmless
}

TEST_F(CBUndoManagerTest, UndoClosesAGroupOpenAtLevelOne)
{
    undo.beginUndoGrouping();
    a.set(1);
    EXPECT_TRUE(undo.canUndo());
    // The group is still open, so undo() closes it first and then takes it back.
    undo.undo();
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(undo.redoCount(), 1);

    undo.beginUndoGrouping();
    a.set(2);
    // With a single level open this gives the same result as undo(): the group is closed and its
    // change reverted.
    undo.undoNestedGroup();
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(a.value, 0);

    undo.beginUndoGrouping();
    undo.beginUndoGrouping();
    a.set(3);
    undo.undo(); // two levels open: refused
    undo.undoNestedGroup();
    EXPECT_EQ(a.value, 3);
    EXPECT_EQ(undo.groupingLevel(), 2);
    undo.endUndoGrouping();
    undo.endUndoGrouping();
    undo.endUndoGrouping(); // unbalanced: ignored
    EXPECT_EQ(undo.groupingLevel(), 0);
    // The two nested groups closed into one entry, so a single undo brings a from 3 back to 0.
    undo.undo();
    EXPECT_EQ(a.value, 0);
}

// Work given up inside a larger edit: only the innermost group is taken back, at any depth, and
// leaves nothing to redo; the groups around it stay open and keep what they held, so undoing the
// outer edit later still takes back the rest, and no more.
TEST_F(CBUndoManagerTest, UndoInnermostGroupTakesBackOnlyTheGivenUpWork)
{
    // Depth is the number of groups already open around the work given up. At 0 the abandoned
    // group is itself the outermost one.
    for (const int depth : {0, 1, 2}) {
        SCOPED_TRACE(depth);
        // Assigned directly rather than through set(), so that the reset registers nothing.
        a.value = 0;
        b.value = 0;
        for (int level = 0; level < depth; ++level)
            undo.beginUndoGrouping();
        a.set(1);
        undo.beginUndoGrouping();
        a.set(2);
        b.set(5);
        undo.undoInnermostGroup();
        EXPECT_EQ(a.value, 1);
        EXPECT_EQ(b.value, 0);
        EXPECT_EQ(undo.groupingLevel(), depth);
        EXPECT_EQ(undo.redoCount(), 0) << "nothing of the given-up work to redo";
        b.set(6); // the outer edit goes on
        for (int level = 0; level < depth; ++level)
            undo.endUndoGrouping();
        // At depth 0 the changes to a and b made two entries and need two undos; at other depths
        // the outer group holds both.
        if (depth == 0) {
            // Each lone registration was its own group.
            undo.undo();
            undo.undo();
        } else {
            undo.undo();
        }
        EXPECT_EQ(a.value, 0);
        EXPECT_EQ(b.value, 0);
        // Drops the redo entries left by the undos above, which would spoil the redo count
        // expected at the next depth.
        undo.removeAllActions();
    }
    undo.undoInnermostGroup(); // no group open: ignored
    EXPECT_EQ(undo.undoCount(), 0);
}

TEST_F(CBUndoManagerTest, RemoveAllActions)
{
    undo.beginUndoGrouping();
    a.set(1);
    undo.endUndoGrouping();
    undo.beginUndoGrouping();
    a.set(2);
    undo.endUndoGrouping();
    undo.undo();
    undo.beginUndoGrouping();
    a.set(3);
    undo.removeAllActions();
    EXPECT_EQ(undo.undoCount(), 0);
    EXPECT_EQ(undo.redoCount(), 0);
    EXPECT_EQ(undo.groupingLevel(), 1) << "the open group stays open, emptied";
    undo.endUndoGrouping();
    // The emptied group runs nothing, so a keeps 3 even though it was changed inside that group.
    undo.undo();
    EXPECT_EQ(a.value, 3);
}

TEST_F(CBUndoManagerTest, RemoveAllActionsWithTarget)
{
    undo.beginUndoGrouping(); // only a
    a.set(1);
    undo.endUndoGrouping();
    undo.beginUndoGrouping(); // a and b
    a.set(2);
    b.set(2);
    undo.endUndoGrouping();
    undo.beginUndoGrouping(); // empty on purpose
    undo.endUndoGrouping();

    // The first group held only a's action and disappears, the second keeps b's, and the
    // deliberately empty third stays. The first undo below therefore takes the empty group and
    // changes nothing; the second resets b.
    undo.removeAllActionsWithTarget(&a);
    EXPECT_EQ(undo.undoCount(), 2) << "the group emptied by the removal goes; the empty one stays";
    undo.undo();
    EXPECT_EQ(b.value, 2);
    undo.undo();
    EXPECT_EQ(b.value, 0);
    EXPECT_EQ(a.value, 2) << "a's actions were removed";
    EXPECT_FALSE(undo.canUndo());
}

// An undo that deletes an object removes its remaining actions; those of the group being undone
// must not run any more.
TEST_F(CBUndoManagerTest, TargetRemovedDuringUndoIsSkipped)
{
    QStringList ran;
    // Only the addresses matter: they serve as targets that can be told apart.
    int gone = 0, kept = 0;
    undo.beginUndoGrouping();
    undo.registerUndo(&gone, [&] { ran << QStringLiteral("gone"); });
    undo.registerUndo(&kept, [&] { ran << QStringLiteral("kept"); });
    // Registered last, so it runs first and removes the action for gone before its turn comes. The
    // other action for kept must still run, which shows that the removal goes by target and does
    // not end the undo.
    undo.registerUndo(&kept, [&] {
        ran << QStringLiteral("remover");
        undo.removeAllActionsWithTarget(&gone);
    });
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(ran, (QStringList{"remover", "kept"}));
}

TEST_F(CBUndoManagerTest, AFailingActionLeavesAUsableManager)
{
    undo.beginUndoGrouping();
    undo.registerUndo(nullptr, [] { throw std::runtime_error("broken"); });
    undo.endUndoGrouping();
    // The exception reaches the caller, yet the undoing flag and the grouping level must be back
    // to rest afterwards; the complete cycle below proves that recording and undoing still work.
    EXPECT_THROW(undo.undo(), std::runtime_error);
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_EQ(undo.groupingLevel(), 0);
    undo.beginUndoGrouping();
    a.set(1);
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(a.value, 0);
}

TEST_F(CBUndoManagerTest, ActionNamesFollowTheGroups)
{
    undo.beginUndoGrouping();
    a.set(1);
    // Called while the group is open, so the name belongs to that group and can be read before it
    // closes.
    undo.setActionName(QStringLiteral("Edit"));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Edit"));
    undo.endUndoGrouping();
    undo.beginUndoGrouping();
    a.set(2);
    undo.endUndoGrouping();
    undo.setActionName(QStringLiteral("Typing")); // names the top group once closed
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Typing"));

    // The name travels with its group: "Typing" moves to the redo side and uncovers "Edit", and
    // redo brings it back.
    undo.undo();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Edit"));
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Typing"));
    undo.redo();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Typing"));
    EXPECT_EQ(undo.redoActionName(), QString());
}

TEST_F(CBUndoManagerTest, WithoutEventGroupingALoneRegistrationIsItsOwnGroup)
{
    a.set(1);
    a.set(2);
    EXPECT_EQ(undo.undoCount(), 2);
    EXPECT_EQ(undo.groupingLevel(), 0);
    // Only the second change is taken back, so a returns to 1 and not to 0.
    undo.undo();
    EXPECT_EQ(a.value, 1);
}

TEST_F(CBUndoManagerTest, EventGroupingGathersOneTurnIntoOneGroup)
{
    undo.setGroupsByEvent(true);
    // The first registration opens a group by itself and the second joins it. Nothing counts as an
    // undo entry until the turn ends.
    a.set(1);
    b.set(1);
    EXPECT_EQ(undo.groupingLevel(), 1);
    EXPECT_EQ(undo.undoCount(), 0);
    endTurn();
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(undo.undoCount(), 1);

    a.set(2);
    endTurn();
    EXPECT_EQ(undo.undoCount(), 2);

    undo.undo();
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 1);
    EXPECT_EQ(undo.groupingLevel(), 0) << "registrations made by undo go to the redo stack, not a new event group";
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    // Another turn shows that the undos left no event group waiting to close: the undo count stays
    // 0.
    endTurn();
    EXPECT_EQ(undo.undoCount(), 0);
    EXPECT_EQ(undo.redoCount(), 2);
}

TEST_F(CBUndoManagerTest, UndoClosesTheOpenEventGroupFirst)
{
    undo.setGroupsByEvent(true);
    a.set(1);
    a.set(2);
    EXPECT_TRUE(undo.canUndo());
    // Both changes belong to the same turn, so one undo takes a from 2 straight to 0.
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(undo.groupingLevel(), 0);
    endTurn(); // the queued close finds nothing to close
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(undo.undoCount(), 0);
    EXPECT_EQ(undo.redoCount(), 1);
}

TEST_F(CBUndoManagerTest, EventGroupWaitsForANestedGroupToClose)
{
    undo.setGroupsByEvent(true);
    a.set(1);
    // Level 1 is the event group opened by the change to a, and this explicit group is level 2.
    // The end of the turn cannot close the outer group while the inner one is open, so it stays
    // until a turn ends after the inner group has closed.
    undo.beginUndoGrouping();
    b.set(1);
    endTurn();
    EXPECT_EQ(undo.groupingLevel(), 2) << "an explicit group is never closed by the event loop";
    undo.endUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 1);
    endTurn();
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(undo.undoCount(), 1);

    // An explicit group at level 0 is not an event group either.
    undo.beginUndoGrouping();
    a.set(2);
    endTurn();
    EXPECT_EQ(undo.groupingLevel(), 1);
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 2);
}

TEST_F(CBUndoManagerTest, PendingEventGroupOfADestroyedManagerIsHarmless)
{
    // Built outside the fixture, so it keeps the default event grouping: one registration opens a
    // group and leaves its close pending.
    auto other = std::make_unique<CBUndoManager>();
    other->registerUndo(nullptr, [] {});
    EXPECT_EQ(other->groupingLevel(), 1);
    other.reset();
    // Runs the event loop after the manager is gone. No check follows; the test passes by getting
    // through this call.
    endTurn();
}
