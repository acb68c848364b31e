// The totals window: one at a time per document, released when it closes however it closes.

#include "CBTestEventLoop.h"

#include "mainwindow/CBDatabaseTotals.h"
#include "platform/CBArrayController.h"
#include "platform/CBModalRunner.h"
#include "shell/CBMusicDocument.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A document that gives two rows of totals, counting the requests in the first.
class CBTotalsTestDocument : public CBMusicDocument
{
    CB_OBJECT(CBTotalsTestDocument)

public:
    int requests = 0;
    std::vector<std::unique_ptr<CBKeyValuePair>> rows;

    QVariantList databaseTotalsKeyValues() override
    {
        ++requests;
        rows.clear();
        rows.push_back(CBKeyValuePair::keyValuePairWithKey(QStringLiteral("Requests"), QString::number(requests)));
        rows.push_back(CBKeyValuePair::keyValuePairWithKey(QStringLiteral("Total Length"), QStringLiteral("1:02:03")));
        QVariantList list;
        for (const auto& row : rows)
            list.append(CBVariant(row.get()));
        return list;
    }
};

} // namespace

CB_REGISTER_CLASS(CBTotalsTestDocument, CBMusicDocument)
{
    cls.addOperation(QStringLiteral("databaseTotalsKeyValues"), &CBTotalsTestDocument::databaseTotalsKeyValues);
}

namespace {

QStringList shownRows(QWidget* window)
{
    auto* table = window->findChild<QTableView*>();
    QStringList rows;
    if (!table)
        return rows;
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows.append(model->index(row, 0).data().toString() + QLatin1Char('=') + model->index(row, 1).data().toString());
    return rows;
}

void pressOK(QWidget* window)
{
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == u"OK")
            button->click();
}

struct CloseCase
{
    const char* name;
    std::function<void(QWidget*)> close;
    // A close lets the window go from the close itself; Escape only ends the run.
    bool closes;
};

void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

class CBDatabaseTotalsTest : public ::testing::TestWithParam<CloseCase>
{
protected:
    void SetUp() override { CBModalRunner::shared().setScripted(true); }
    void TearDown() override
    {
        EXPECT_EQ(CBModalRunner::shared().scriptProblems(), QString());
        CBModalRunner::shared().setScripted(false);
    }
};

} // namespace

TEST_P(CBDatabaseTotalsTest, OneWindowAtATimeAndAFreshOneAfterItCloses)
{
    CBTotalsTestDocument document;
    QList<QPointer<QWidget>> windows;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        CBModalRunner::shared().answerWindow([&](QWidget* window) {
            windows.append(window);
            EXPECT_EQ(window->windowTitle(), QStringLiteral("Database Totals"));
            EXPECT_EQ(shownRows(window),
                      (QStringList{QStringLiteral("Requests=%1").arg(round), QStringLiteral("Total Length=1:02:03")}));
            // Asking again while the window is open opens nothing and computes nothing.
            CBObject* open = document.dbTotalsWindow();
            EXPECT_NE(open, nullptr);
            document.showDatabaseTotals();
            EXPECT_EQ(document.dbTotalsWindow(), open);
            EXPECT_EQ(document.requests, round);
            GetParam().close(window);
            EXPECT_EQ(document.dbTotalsWindow() == nullptr, GetParam().closes);
            return CBModalResponseCommitted;
        });
        document.showDatabaseTotals();
        EXPECT_EQ(document.dbTotalsWindow(), nullptr);
        EXPECT_EQ(CBModalRunner::shared().waits().size(), round);
        // The released controller and its window go once the close is over.
        processEventsUntil([&] { return windows.last().isNull(); });
        EXPECT_TRUE(windows.last().isNull());
    }
    EXPECT_EQ(document.requests, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Closes, CBDatabaseTotalsTest,
    ::testing::Values(CloseCase{"CloseButton", [](QWidget* window) { window->close(); }, true},
                      CloseCase{"OK", pressOK, true},
                      // Escape ends the run without closing the window; it is let go all the same.
                      CloseCase{"Escape", [](QWidget* window) { QTest::keyClick(window, Qt::Key_Escape); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CBDatabaseTotalsWithoutRowsTest, ADocumentWithoutTotalsOpensNoWindow)
{
    CBModalRunner::shared().setScripted(true);
    // The base document gives no totals (a programming error); the music document does.
    CBDocument document;
    try {
        document.showDatabaseTotals();
        ADD_FAILURE() << "no exception";
    } catch (const CBException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("AbstractMethod"));
        EXPECT_TRUE(e.reason().contains(QStringLiteral("-[CBDocument databaseTotalsKeyValues] is an abstract method")));
    }
    EXPECT_EQ(document.dbTotalsWindow(), nullptr);
    EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty());
    EXPECT_EQ(CBModalRunner::shared().scriptProblems(), QString());
    CBModalRunner::shared().setScripted(false);
}

TEST(CBDatabaseTotalsWithoutRowsTest, TheWindowCopiesItsRows)
{
    auto totals = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBDatabaseTotals"));
    ASSERT_NE(totals, nullptr);
    {
        auto row = CBKeyValuePair::keyValuePairWithKey(QStringLiteral("Albums"), QStringLiteral("6"));
        totals->performSelector(QStringLiteral("setKeyValuePairArray:"), {QVariant(QVariantList{CBVariant(row.get())})});
    }
    // The caller's row is gone; the window shows its own copy.
    EXPECT_EQ(shownRows(totals->window()), QStringList{QStringLiteral("Albums=6")});
    // An empty list shows an empty table.
    totals->performSelector(QStringLiteral("setKeyValuePairArray:"), {QVariant(QVariantList())});
    EXPECT_TRUE(shownRows(totals->window()).isEmpty());
}
