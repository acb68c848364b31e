// The application's menu commands that pass on to the open collection or its main window, seen
// by a recording document and window; validation disabling what no target answers; and the
// lending, cover and popup commands while their windows do not exist.

#include "CBDocumentFixture.h"

#include "foundation/CBLoan.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUndoManager.h"
#include "shell/CBMainWindowAccess.h"
#include "shell/CBMenuItem.h"
#include "shell/CBWindowController.h"

#include <QAction>

namespace {

// One recorded call. The defaulted comparison covers receiver, selector and arguments together, so
// a test can compare a whole list of calls in one step.
struct Call
{
    QString receiver;
    QString selector;
    QVariantList arguments;
    bool operator==(const Call&) const = default;
};

// The list lives for the whole process and is shared by the recorders and the tests, so it has to
// be emptied before a test or a table row relies on it.
QList<Call>& calls()
{
    static QList<Call> list;
    return list;
}

// Every operation the commands reach, on the document and on its main window.
const char* const kDocumentOperations[] = {
    "addRootItemBySearch:", "addRootItem:", "editSelectedRootItems:", "removeSelectedRootItems:",
    "updateSelectedRootItems:", "linkAllRootItems:", "linkSelectedRootItems:", "unlinkSelectedRootItems:",
    "selectAllItems:", "editLookupLists:", "manageUserDefinedFields:", "showDatabaseTotals:", "showLoanManager:",
    "regenerateSearchStringsWithAlert:", "removeOrphanImages", "openDatabaseFolder",
};
// A selector is recorded only if it stands here or in the table above, so a new row in the
// forwarding test needs its operation added too. The spelling counts, down to the final colon:
// "uploadCoverSelectedItem" has none and is called without arguments.
const char* const kWindowOperations[] = {
    "setSelectedItemView:", "showAlphabetBar:", "setCollectionStatusGroup:", "switchLayout:", "printCollection:",
    "reportErrorToAtlas:", "reportMissingMovie:", "uploadCoverSelectedItem", "timedUpdateInfoPanel:",
};

class CBRecordingMainWindow : public CBObject
{
    CB_OBJECT(CBRecordingMainWindow)
};

// The window class is named by a string, so that string has to stay the same as the name given to
// CB_OBJECT and CB_REGISTER_CLASS.
class CBRecordingDocument : public CBMusicDocument
{
    CB_OBJECT(CBRecordingDocument)

public:
    QString mainWindowControllerClassName() const override { return QStringLiteral("CBRecordingMainWindow"); }
};

// A document whose window answers nothing (the document answers what every document does).
class CBSilentMainWindow : public CBObject
{
    CB_OBJECT(CBSilentMainWindow)
};

class CBSilentDocument : public CBMusicDocument
{
    CB_OBJECT(CBSilentDocument)

public:
    QString mainWindowControllerClassName() const override { return QStringLiteral("CBSilentMainWindow"); }
};

// A menu item as a sender: its tag is a key.
class CBTaggedSender : public CBObject
{
    CB_OBJECT(CBTaggedSender)

public:
    // Starts at 0, which is also what senderTag answers without a sender, so the tests set another
    // value to tell the two apart.
    int tag = 0;
};

void record(CBClass& cls, const QString& receiver, const char* selector)
{
    // The recorder copies the receiver label but keeps only the pointer to the selector, which
    // holds because the selectors are string literals and live as long as the program. The target
    // object is ignored: a call is known by its label, not by its instance.
    cls.addOperation(QLatin1String(selector), [receiver, selector](CBObject*, const QVariantList& a) {
        calls().append({receiver, QLatin1String(selector), a});
        return QVariant();
    });
}

} // namespace

CB_REGISTER_CLASS(CBRecordingMainWindow, CBObject)
{
    for (const char* selector : kWindowOperations)
        record(cls, QStringLiteral("window"), selector);
}

CB_REGISTER_CLASS(CBRecordingDocument, CBMusicDocument)
{
    for (const char* selector : kDocumentOperations)
        record(cls, QStringLiteral("document"), selector);
}

// The empty bodies register the two classes without operations of their own. An operation added to
// the silent window could enable a command that the last test expects to be disabled.
CB_REGISTER_CLASS(CBSilentDocument, CBMusicDocument) {}
CB_REGISTER_CLASS(CBSilentMainWindow, CBObject) {}

CB_REGISTER_CLASS(CBTaggedSender, CBObject)
{
    cls.addKey(QStringLiteral("tag"), [](const CBObject* o) { return QVariant(static_cast<const CBTaggedSender*>(o)->tag); });
}

class CBMenuCommandsForwardingTest : public CBDocumentFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, so that calls recorded while the fixture is being built are cleared
        // along with those of an earlier test.
        CBDocumentFixture::SetUp();
        calls().clear();
    }

    void TearDown() override
    {
        // The delegate lets go of its main window access before the base fixture takes down the
        // rest.
        delegate.setMainWindowAccess(nullptr);
        CBDocumentFixture::TearDown();
    }

};

TEST_F(CBMenuCommandsForwardingTest, CommandsReachTheDocumentAndTheMainWindowWithTheirArguments)
{
    CBRecordingDocument* document = install<CBRecordingDocument>();
    // The commands find their target through the application, so the rows below mean something
    // only if the installed document is the one it reports.
    ASSERT_EQ(CBApplication::sharedApplication()->mainWindowDocument(), document);
    CBObject* window = document->layoutController();
    ASSERT_TRUE(window);

    CBTaggedSender sender;
    sender.tag = 2;
    // The same variant is passed as the sender and expected as the argument, so a row with {from}
    // shows that the sender arrives unchanged.
    const QVariant from = CBVariant(&sender);
    // A row reads: the command sent to the delegate, who must receive it, under which selector and
    // with which arguments. For "switchLayout:" the sender goes in and {2}, its tag, comes out; an
    // empty list means that the sender is dropped.
    const struct
    {
        const char* command;
        const char* receiver;
        const char* operation;
        QVariantList arguments;
    } cases[] = {
        {"addItemAutomatically:", "document", "addRootItemBySearch:", {from}},
        {"addItemManually:", "document", "addRootItem:", {from}},
        {"editItem:", "document", "editSelectedRootItems:", {from}},
        {"editItems:", "document", "editSelectedRootItems:", {from}},
        {"removeItem:", "document", "removeSelectedRootItems:", {from}},
        {"updateItemAutomatically:", "document", "updateSelectedRootItems:", {from}},
        {"linkAllItems:", "document", "linkAllRootItems:", {from}},
        {"linkItems:", "document", "linkSelectedRootItems:", {from}},
        {"unlinkItems:", "document", "unlinkSelectedRootItems:", {from}},
        {"selectAll:", "document", "selectAllItems:", {from}},
        {"editItemLookupLists:", "document", "editLookupLists:", {from}},
        {"manageUserDefinedFields:", "document", "manageUserDefinedFields:", {from}},
        {"showDatabaseTotals:", "document", "showDatabaseTotals:", {from}},
        // The loan manager is told the delegate opened it.
        {"manageLoans:", "document", "showLoanManager:", {CBVariant(&delegate)}},
        {"regenerateSearchStrings:", "document", "regenerateSearchStringsWithAlert:", {true}},
        {"removeOrphanImages:", "document", "removeOrphanImages", {}},
        {"openDatabaseFolder:", "document", "openDatabaseFolder", {}},
        // The views, the status filter and the layouts take the item's tag.
        {"setSelectedItemView:", "window", "setSelectedItemView:", {2}},
        {"filterCollectionStatus:", "window", "setCollectionStatusGroup:", {2}},
        {"switchLayout:", "window", "switchLayout:", {2}},
        {"showAlphabetBar:", "window", "showAlphabetBar:", {from}},
        {"printCollection:", "window", "printCollection:", {from}},
        {"reportErrorToAtlas:", "window", "reportErrorToAtlas:", {from}},
        {"reportMissingMovie:", "window", "reportMissingMovie:", {from}},
        {"uploadCoverSelectedItem:", "window", "uploadCoverSelectedItem", {}},
        {"detailsViewTimerFired:", "window", "timedUpdateInfoPanel:", {from}},
    };
    // Clearing for each row makes the comparison exact: a command that reaches both targets, or
    // one target twice, fails as surely as one that reaches none.
    for (const auto& c : cases) {
        calls().clear();
        delegate.performSelector(QString::fromLatin1(c.command), {from});
        EXPECT_EQ(calls(), (QList<Call>{{QString::fromLatin1(c.receiver), QString::fromLatin1(c.operation), c.arguments}}))
            << c.command;
    }
}

TEST_F(CBMenuCommandsForwardingTest, ATagComesFromANumberAMenuActionOrAnObjectsTagKey)
{
    QAction action;
    // An action has no tag of its own; the number is taken from its data.
    action.setData(3);
    CBTaggedSender object;
    object.tag = 5;
    EXPECT_EQ(CBApplicationDelegate::senderTag(4), 4);
    EXPECT_EQ(CBApplicationDelegate::senderTag(QVariant::fromValue<QObject*>(&action)), 3);
    EXPECT_EQ(CBApplicationDelegate::senderTag(CBVariant(&object)), 5);
    // An empty sender counts as tag 0 and is not an error.
    EXPECT_EQ(CBApplicationDelegate::senderTag(QVariant()), 0);
}

TEST_F(CBMenuCommandsForwardingTest, WithoutATargetThatAnswersACommandIsDisabledAndDoesNothing)
{
    // No collection open: nothing can run.
    for (const char* command : {"addItemAutomatically:", "addItemManually:", "removeItem:", "manageLoans:",
                                "regenerateSearchStrings:", "openDatabaseFolder:", "setSelectedItemView:",
                                "switchLayout:", "printCollection:", "detailsViewTimerFired:", "duplicateItem:"}) {
        EXPECT_FALSE(enabled(command)) << command;
        delegate.performSelector(QString::fromLatin1(command), {QVariant()});
    }
    // A collection whose window answers none of these.
    install<CBSilentDocument>();
    // Only window commands are listed, because the silent document still answers the document's
    // own operations.
    for (const char* command : {"setSelectedItemView:", "filterCollectionStatus:", "switchLayout:", "printCollection:",
                                "detailsViewTimerFired:"}) {
        EXPECT_FALSE(enabled(command)) << command;
        delegate.performSelector(QString::fromLatin1(command), {QVariant()});
    }
    EXPECT_TRUE(calls().isEmpty());
    // With the same silent collection open this command stays enabled, so the disabling goes by
    // command and does not cover the whole menu.
    EXPECT_TRUE(enabled("makeTextLarger:"));

    // One that answers: enabled.
    controller().removeDocument(added.get());
    // The silent document was removed first, so that the recording one is the document the
    // commands now find.
    install<CBRecordingDocument>();
    // The list mixes document and window commands. "setSelectedItemView:" and "switchLayout:" were
    // disabled in both stages above, so here it is the answering window that makes the difference.
    for (const char* command : {"addItemManually:", "selectAll:", "manageLoans:", "setSelectedItemView:", "switchLayout:"})
        EXPECT_TRUE(enabled(command)) << command;
}
