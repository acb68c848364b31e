// New collection, save as and close, driven through the scripted modal runner.

#include "CBDocumentFixture.h"
#include "CBWarningCatcher.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"

namespace {

// Each test queues its answers on the runner first, then calls the delegate, then reads the
// recorded waits to see which panels and alerts came up. The order matters because a panel or
// alert looks for its answer while the delegate's action is running.
class CBCollectionFilesTest : public CBDocumentFixture
{
protected:
    static CBModalRunner& runner() { return CBModalRunner::shared(); }

    // An open collection with an unsaved edit.
    CBDocument* openEdited(const QString& name)
    {
        // Gives null when the package does not open, so callers assert on the result before using
        // it. The edit stays in memory only; the package on disk still says "Blue Hour".
        CBDocument* document = open(makePackage(name));
        if (document)
            albumTitled(document, QStringLiteral("Blue Hour"))->setTitle(QStringLiteral("Unsaved edit"));
        return document;
    }

    // Hidden entries are listed too, so a dot file left behind by a cancelled or failed creation
    // also shows up in a comparison.
    QStringList folderEntries() const
    {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

TEST_F(CBCollectionFilesTest, NewCollectionReplacesTheOpenOneOnlyWhenItWasWritten)
{
    // A plain file cannot have children, so creating anything below "blocker" has to fail.
    writeFile(path(QStringLiteral("blocker")), "a file where a folder would have to be");
    // The debug log says a new collection is fine only when it is.
    QTemporaryDir desktop;
    CBDebugger::setDesktopFolderOverride(desktop.path());
    CBDebugger::enableDebugger(true);
    struct DebugLogOff
    {
        // Runs on every way out of the test, including a failed ASSERT. It is declared after the
        // temporary desktop folder and so destroyed before it: the log is closed while its folder
        // still exists.
        ~DebugLogOff()
        {
            CBDebugger::closeSharedDebugger();
            CBDebugger::enableDebugger(false);
            CBDebugger::setDesktopFolderOverride(QString());
        }
    } debugLogOff;
    // Closes the log before reading it, so that what was logged so far is in the file.
    auto debugLog = [] {
        CBDebugger::closeSharedDebugger();
        return QString::fromUtf8(readBytes(CBDebugger::filePath()));
    };
    struct Case
    {
        const char* name;
        QString answer; // empty: cancel
        bool created;
    };
    const Case cases[] = {
        {"cancel", QString(), false},
        {"OK", path(QStringLiteral("Fresh")), true},
        {"failing write", path(QStringLiteral("blocker/Fresh")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks below index the waits from 0 in every round, so each round has to start with
        // a fresh record.
        runner().setScripted(true);
        CBDocument* old = open(makePackage(QStringLiteral("Old %1.qdbx").arg(QString::fromLatin1(c.name))));
        ASSERT_TRUE(old);
        // A weak pointer does not keep the document alive, so it can show whether the old one was
        // really released. After a successful creation the raw pointer is only compared, never
        // followed.
        const std::weak_ptr<CBDocument> oldHeld = controller().sharedDocument(old);
        // Taken after the old package was made, so any difference later comes from the new
        // collection.
        const QStringList entriesBefore = folderEntries();
        if (c.answer.isEmpty())
            runner().answerPanelCancel();
        else
            runner().answerPanel({c.answer});
        // Only the failing write brings up an alert after the panel; its answer must be queued
        // before the action starts.
        if (!c.answer.isEmpty() && !c.created)
            runner().answerAlert(CBAlertFirstButtonReturn);

        // Compared as a difference, since the log may already hold lines from an earlier round:
        // the one added by "OK" must not count for "failing write".
        const qsizetype okLines = debugLog().count(QStringLiteral("Everything seems OK here"));
        delegate.newDocument();
        EXPECT_EQ(debugLog().count(QStringLiteral("Everything seems OK here")), okLines + (c.created ? 1 : 0));

        const QList<CBModalWait> waits = runner().waits();
        ASSERT_GE(waits.size(), 1);
        EXPECT_EQ(waits[0].kind, CBModalWaitKind::SavePanel);
        EXPECT_EQ(waits[0].title, QStringLiteral("New Music Database"));
        CBDocument* current = CBApplication::sharedApplication()->mainWindowDocument();
        if (!c.created) {
            EXPECT_EQ(current, old);
            EXPECT_FALSE(oldHeld.expired());
            EXPECT_EQ(folderEntries(), entriesBefore);
            if (!c.answer.isEmpty()) {
                // The failure is told, naming the place.
                ASSERT_EQ(waits.size(), 2);
                EXPECT_EQ(waits[1].kind, CBModalWaitKind::Alert);
                EXPECT_TRUE(waits[1].title.contains(c.answer)) << str(waits[1].title);
            }
            // The old collection is still open here; closing it keeps it out of the next round,
            // where exactly one document is expected.
            old->close();
            continue;
        }
        // The answer has no suffix, so "Fresh" has to end up as "Fresh.qdbx".
        const QString package = c.answer + QStringLiteral(".qdbx");
        ASSERT_TRUE(current);
        EXPECT_NE(current, old);
        EXPECT_TRUE(oldHeld.expired());
        EXPECT_EQ(controller().documents().size(), 1);
        EXPECT_EQ(current->filePath(), package);
        // Opening goes on after newDocument returns, so the contents are checked only once it has
        // finished.
        processEventsUntil([current] { return current->hasFinishedOpening(); });
        EXPECT_TRUE(QFileInfo(package + QStringLiteral("/Music_data")).isFile());
        EXPECT_TRUE(QFileInfo(package + QStringLiteral("/Images")).isDir());
        EXPECT_TRUE(current->allRootObjects().isEmpty());
        EXPECT_TRUE(current->prevDBVersion().isNull());
        EXPECT_EQ(current->preferenceForKey(kPreferencesAutoIncrementIndexNumber), QVariant(true));
        EXPECT_EQ(defaults().integerForKey(kConnectRevisionNumber), 1);
        EXPECT_EQ(defaults().stringForKey(kPreferencesLastOpenFileURL), QUrl::fromLocalFile(package).toString());
        current->close();
        // Its preferences were written when it closed.
        EXPECT_EQ(preferencesOnDisk(package).value(kPreferencesAutoIncrementIndexNumber), QVariant(true));
    }
}

TEST_F(CBCollectionFilesTest, SaveAsOpensTheCopyWithTheUnsavedEditsAndLeavesTheOriginal)
{
    CBDocument* old = openEdited(QStringLiteral("Original.qdbx"));
    ASSERT_TRUE(old);
    // Copied now, because the old document is gone once the copy has replaced it.
    const QString original = old->filePath();
    const auto originalBefore = snapshot(original);

    // Cancelled: nothing changes.
    runner().answerPanelCancel();
    delegate.saveDocumentAs();
    // The panel is a sheet, so its answer arrives only with this call; checking earlier would
    // prove nothing about the cancel.
    runner().deliverPendingSheets();
    EXPECT_EQ(CBApplication::sharedApplication()->mainWindowDocument(), old);
    EXPECT_TRUE(old->isDocumentEdited());

    runner().answerPanel({path(QStringLiteral("Copy"))});
    delegate.saveDocumentAs();
    runner().deliverPendingSheets();
    const QList<CBModalWait> waits = runner().waits();
    // The first wait is the cancelled panel and the second the accepted one, so index 1 belongs to
    // the second attempt.
    ASSERT_EQ(waits.size(), 2);
    EXPECT_EQ(waits[1].title, QStringLiteral("Save As"));
    EXPECT_TRUE(waits[1].sheet);

    CBDocument* copy = CBApplication::sharedApplication()->mainWindowDocument();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->filePath(), path(QStringLiteral("Copy.qdbx")));
    EXPECT_EQ(controller().documents().size(), 1);
    processEventsUntil([copy] { return copy->hasFinishedOpening(); });
    EXPECT_TRUE(albumTitled(copy, QStringLiteral("Unsaved edit")));
    EXPECT_FALSE(copy->isDocumentEdited());
    copy->close();
    EXPECT_EQ(snapshot(original), originalBefore);
    // The edit had renamed "Blue Hour" in memory, so finding the old title here shows that it went
    // to the copy alone.
    EXPECT_EQ(storedTitles(original), (QStringList{QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
}

TEST_F(CBCollectionFilesTest, AFailedSaveAsIsToldAndKeepsTheCollectionOpen)
{
    writeFile(path(QStringLiteral("blocker")), "a file where a folder would have to be");
    CBDocument* old = openEdited(QStringLiteral("Kept.qdbx"));
    ASSERT_TRUE(old);
    const QString target = path(QStringLiteral("blocker/Copy.qdbx"));
    runner().answerPanel({target});
    runner().answerAlert(CBAlertFirstButtonReturn);
    delegate.saveDocumentAs();
    runner().deliverPendingSheets();
    const QList<CBModalWait> waits = runner().waits();
    // The panel comes first, then the alert that reports the failure.
    ASSERT_EQ(waits.size(), 2);
    EXPECT_EQ(waits[1].kind, CBModalWaitKind::Alert);
    EXPECT_TRUE(waits[1].title.contains(target)) << str(waits[1].title);
    EXPECT_EQ(CBApplication::sharedApplication()->mainWindowDocument(), old);
    EXPECT_TRUE(old->isDocumentEdited());
    // The store must still point into the original package, or later saves would go to the place
    // that could not be written.
    EXPECT_EQ(old->persistentStoreCoordinator()->storePath(), path(QStringLiteral("Kept.qdbx/Music_data")));
}

TEST_F(CBCollectionFilesTest, WithoutAnOpenCollectionSaveAsOnlyLogsAndCloseDoesNothing)
{
    // Has to exist before the calls below, so that it catches what they log.
    CBWarningCatcher warnings;
    delegate.saveDocumentAs();
    delegate.closeMainWindowDocument();
    EXPECT_TRUE(warnings.all().contains(QStringLiteral("currentDocument is nil!!!")));
    // No panel may come up when there is nothing to save.
    EXPECT_TRUE(runner().waits().isEmpty());

    CBDocument* document = open(makePackage(QStringLiteral("Closing.qdbx")));
    ASSERT_TRUE(document);
    delegate.closeMainWindowDocument();
    EXPECT_EQ(CBApplication::sharedApplication()->mainWindowDocument(), nullptr);
}

} // namespace
