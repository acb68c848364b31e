// The loan manager: lending and returning by barcode from the document's intake, unknown codes,
// the quick search, the tables' drag, sort and column widths, the loan period, the scanner status.

#include "CBLoanFixture.h"
#include "mainwindow/CBDatePopupButton.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBUndoManager.h"
#include "settings/CBLoanHistoryModel.h"
#include "settings/CBLoanItemController.h"
#include "settings/CBOutstandingLoansModel.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBScannerServices.h"

#include <QCalendarWidget>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <algorithm>

namespace {

constexpr qint64 kDay = 86400;

QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Clicks a column header as a person would.
void clickHeader(QTableView* table, int column)
{
    QHeaderView* header = table->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// A double click on a row's first cell, as the mouse gives it.
void CBClickRowTwice(QTableView* table, int row)
{
    const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
}

void selectRows(QTableView* table, const QList<int>& rows)
{
    table->clearSelection();
    for (int row : rows)
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

// The scanners as the scanner subsystem offers them: a scanner type and name, a link status.
class CBFakeScanners : public CBObject, public CBScannerServices
{
    CB_OBJECT(CBFakeScanners)

public:
    void initializeScanners() override {}
    void setClientConfiguration(const QString&) override {}
    void connectXMPP() override {}
    int currentStatus() const override { return link; }
    int type = 0;
    int link = 0;
};

CB_REGISTER_CLASS(CBFakeScanners, CBObject)
{
    cls.addOperation(QStringLiteral("scannerType"), [](CBObject* o, const QVariantList&) {
        return QVariant(static_cast<CBFakeScanners*>(o)->type);
    });
    cls.addOperation(QStringLiteral("scannerName"), [](CBObject* o, const QVariantList&) {
        const int type = static_cast<CBFakeScanners*>(o)->type;
        return QVariant(type == 1 ? QStringLiteral("CueCat Scanner") : type == 2 ? QStringLiteral("Opticon Scanner") : QStringLiteral("No Scanner"));
    });
}

class CBLoanManagerTest : public CBLoanFixture
{
protected:
    // The collectibles carrying the code, in the main list's order.
    QList<CBCollectible*> arrangedWithCode(const QString& code) const
    {
        QList<CBCollectible*> found;
        for (CBObject* object : document->allRootObjectsController()->arrangedObjects())
            if (auto* item = dynamic_cast<CBCollectible*>(object); item && item->valueForKey(QStringLiteral("UPC")).toString() == code)
                found.append(item);
        return found;
    }

    // Codes scanned; the batch wait is then over.
    void scan(const QStringList& codes)
    {
        document->receiveBarcodes(codes);
        clock.advance(1.0);
        runner().deliverPendingSheets();
    }

    static QString dumpName(CBManagedObject* object)
    {
        return QStringLiteral("%1#%2").arg(object->entityName()).arg(dynamic_cast<CBItem*>(object)->UniqueID());
    }
};

// The whole road: opened by its command, codes from the document's intake, lending, an unknown
// code, return mode, a quick search that hides a loan, closing saves; then, closed, a code is a
// quick search of the main window again.
TEST_F(CBLoanManagerTest, TheRoad)
{
    const QList<CBCollectible*> shared = arrangedWithCode(kShared);
    ASSERT_EQ(shared.size(), 2);
    bool ran = false;
    runner().answerWindow([&](QWidget*) {
        auto* loans = dynamic_cast<CBLoanManagerController*>(document->loanManagerController());
        EXPECT_TRUE(loans);
        if (!loans)
            return CBModalResponseClosed;
        EXPECT_TRUE(loans->inLoanMode());
        EXPECT_EQ(loans->nrDays(), 14);
        EXPECT_EQ(loans->dueDate(), today.addSecs(14 * kDay));
        loans->loanComboBox()->setEditText(QStringLiteral("Tom Reed"));
        loans->comboBoxWillDismiss();
        EXPECT_EQ(loans->currentLoaner(), tom);

        // Lent after the batch delay: due after the collection's period (14 days by default).
        const QString beforeScan = now();
        document->receiveBarcodes({kShared});
        clock.advance(0.9);
        EXPECT_TRUE(loans->outstandingLoans().isEmpty());
        clock.advance(0.2);
        EXPECT_EQ(loans->outstandingLoans().size(), 1);
        CBLoan* first = shared[0]->LastLoan();
        EXPECT_TRUE(first);
        if (!first)
            return CBModalResponseClosed;
        EXPECT_EQ(loans->outstandingLoans(), QList<CBLoan*>{first});
        EXPECT_EQ(first->Title(), shared[0]->outlineTitle());
        EXPECT_EQ(first->Loaner(), tom);
        EXPECT_EQ(first->LoanDate(), today);
        EXPECT_EQ(first->DueDate().toString(Qt::ISODate), today.addSecs(14 * kDay).toString(Qt::ISODate));
        EXPECT_FALSE(first->ReturnDate().isValid());
        EXPECT_TRUE(shared[0]->LoanHistory().contains(first));
        EXPECT_EQ(loans->barcode(), QString());
        // Nothing but the new loan and its links changed.
        // The loaner's side is written under the name the dump gives it.
        const QStringList allowed = {dumpName(first) + QLatin1Char('.'), dumpName(shared[0]) + QStringLiteral(".LastLoan = "),
                                     dumpName(shared[0]) + QStringLiteral(".LoanHistory = ")};
        const QStringList changes = CBStoreDump::difference(beforeScan, now()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_FALSE(changes.isEmpty());
        for (const QString& change : changes)
            EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(), [&](const QString& start) { return change.mid(2).startsWith(start); }) ||
                        (change.contains(QStringLiteral(".Loan = ")) && change.contains(dumpName(first))))
                << change.toStdString();

        // The same code lends the other album carrying it, then none is left to lend.
        scan({kShared});
        CBLoan* second = shared[1]->LastLoan();
        EXPECT_TRUE(second && second != first);
        EXPECT_EQ(loans->outstandingLoans().size(), 2);
        runner().answerAlert(CBAlertFirstButtonReturn);
        scan({kShared});
        runner().answerAlert(CBAlertFirstButtonReturn);
        scan({QStringLiteral("123")});
        EXPECT_EQ(alerts(), (QStringList{QStringLiteral("Loan Album | No albums with barcode 0602547 to loan"),
                                         QStringLiteral("Loan Album | No albums with barcode 123 to loan")}));
        EXPECT_TRUE(runner().waits().constLast().sheet);
        EXPECT_EQ(loans->outstandingLoans().size(), 2);

        // Return mode: one scan returns both loans of the shared code.
        loans->returnModeButton()->click();
        EXPECT_TRUE(loans->inReturnMode());
        today = today.addDays(3);
        scan({kShared});
        EXPECT_TRUE(loans->outstandingLoans().isEmpty());
        EXPECT_EQ(sorted(titles(loans->loanHistory())), sorted({shared[0]->Title(), shared[1]->Title()}));
        EXPECT_EQ(first->ReturnDate(), today);
        EXPECT_EQ(second ? second->ReturnDate() : QDateTime(), today);
        EXPECT_FALSE(shared[0]->LastLoan());
        EXPECT_FALSE(shared[1]->LastLoan());

        // Lent again; a quick search that hides that loan leaves it out of a return scan.
        loans->loanModeButton()->click();
        scan({kShared, kGoldberg});
        EXPECT_EQ(loans->outstandingLoans().size(), 2);
        CBLoan* again = shared[0]->LastLoan();
        loans->returnModeButton()->click();
        QTest::keyClicks(loans->searchField(), QStringLiteral("goldberg"));
        clock.advance(0.4);
        EXPECT_EQ(titles(loans->outstandingLoans()), QStringList{QStringLiteral("Goldberg Variations")});
        runner().answerAlert(CBAlertFirstButtonReturn);
        scan({kShared});
        EXPECT_EQ(alerts().constLast(), QStringLiteral("Return Album | No albums with barcode 0602547 can be found"));
        EXPECT_TRUE(again && !again->ReturnDate().isValid());
        EXPECT_EQ(shared[0]->LastLoan(), again);

        ran = true;
        loans->window()->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        return CBModalResponseClosed;
    });
    document->showLoanManager(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(document->loanManagerController(), nullptr);

    // Closing saved: the store file, read afresh, holds the four loans.
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()), QString());
    const QStringList stored = onDisk().split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^Loan#\\d+\\.Title = ")));
    EXPECT_EQ(stored.size(), 4) << stored.join(u'\n').toStdString();

    // Closed, a single known code is the main window's quick search again.
    document->receiveBarcodes({kGoldberg});
    clock.advance(1.0);
    ASSERT_TRUE(document->mainWindow());
    EXPECT_EQ(document->mainWindow()->currentSearchString, kGoldberg);
}

// Three codes in one batch, two unknown: two messages, and the known one is lent meanwhile,
// even with no loaner chosen.
TEST_F(CBLoanManagerTest, ABatchOfThreeCodesTwoUnknown)
{
    CBLoanManagerController* loans = openManager();
    ASSERT_TRUE(loans);
    runner().answerAlert(CBAlertFirstButtonReturn);
    runner().answerAlert(CBAlertFirstButtonReturn);
    const QList<CBLoan*> lent = loans->processBarcodeList({QStringLiteral("111"), kHomework, QStringLiteral("x'2)")});
    // The messages do not hold the batch up.
    ASSERT_EQ(lent.size(), 1);
    EXPECT_EQ(titles(lent), QStringList{QStringLiteral("Homework")});
    EXPECT_EQ(lent[0]->Loaner(), nullptr);
    EXPECT_EQ(album(QStringLiteral("Homework"))->LastLoan(), lent[0]);
    runner().deliverPendingSheets();
    EXPECT_EQ(alerts(), (QStringList{QStringLiteral("Loan Album | No albums with barcode 111 to loan"),
                                     QStringLiteral("Loan Album | No albums with barcode x'2) to loan")}));
    for (const CBModalWait& wait : runner().waits())
        EXPECT_TRUE(wait.sheet);
    EXPECT_EQ(titles(loans->outstandingLoans()), QStringList{QStringLiteral("Homework")});
}

// The quick search as one table: what each text lists, outstanding and returned.
TEST_F(CBLoanManagerTest, QuickSearchAsOneTable)
{
    lend(QStringLiteral("Abbey Road"), tom, QStringLiteral("Coffee stain on the sleeve"));
    lend(QStringLiteral("Kind of Blue"), emile, QStringLiteral("He said \"hi\" 100% (live)"));
    lend(QStringLiteral("Homework"), ann, QStringLiteral("7243 pressing"));
    lend(QStringLiteral("Goldberg Variations"), ann, QString(), {}, today.addDays(-2));
    CBLoanManagerController* loans = openManager();
    ASSERT_TRUE(loans);

    const QString abbey = QStringLiteral("Abbey Road"), blue = QStringLiteral("Kind of Blue"),
                  homework = QStringLiteral("Homework"), goldberg = QStringLiteral("Goldberg Variations");
    struct Row
    {
        QString text;
        QStringList outstanding;
        QStringList history;
    };
    const QList<Row> rows = {
        {QStringLiteral("abbey"), {abbey}, {}},
        {QStringLiteral("ABBEY ROAD"), {abbey}, {}},
        {QStringLiteral("coffee"), {abbey}, {}},
        {QStringLiteral("tom@example"), {abbey}, {}},
        {QStringLiteral("emile"), {blue}, {}},
        {QStringLiteral("ÉMILE R"), {blue}, {}},
        {QStringLiteral("ann berg"), {homework}, {goldberg}},
        {QStringLiteral("0602"), {abbey, blue}, {}},
        {QStringLiteral("7243-HW"), {homework}, {}},
        {QStringLiteral("7243-hw"), {}, {}},
        // Note and barcode both hold it: listed once.
        {QStringLiteral("7243"), {homework}, {}},
        {QStringLiteral("028947"), {}, {goldberg}},
        {QStringLiteral("\"hi\""), {blue}, {}},
        {QStringLiteral("100%"), {blue}, {}},
        {QStringLiteral("%"), {blue}, {}},
        {QStringLiteral("(live)"), {blue}, {}},
        // Every loan's title ends in the album's year in brackets.
        {QStringLiteral(")"), {abbey, blue, homework}, {goldberg}},
        {QStringLiteral("'"), {}, {}},
        {QStringLiteral("%@"), {}, {}},
        {QStringLiteral("\\"), {}, {}},
        {QString(), {abbey, blue, homework}, {goldberg}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        loans->setCurrentSearchString(row.text);
        clock.advance(0.4);
        EXPECT_EQ(sorted(titles(loans->outstandingLoans())), sorted(row.outstanding));
        EXPECT_EQ(sorted(titles(loans->loanHistory())), sorted(row.history));
        // Each table loaded on its own lists the same.
        loans->loadOutstandingLoanTable();
        loans->loadLoanHistoryTable();
        EXPECT_EQ(sorted(titles(loans->outstandingLoans())), sorted(row.outstanding));
        EXPECT_EQ(sorted(titles(loans->loanHistory())), sorted(row.history));
    }
}

// The search waits 0.4 s after the last change; only the wait still pending loads the tables.
TEST_F(CBLoanManagerTest, QuickSearchWaitsForTheLastChange)
{
    lend(QStringLiteral("Abbey Road"), tom);
    lend(QStringLiteral("Homework"), ann);
    CBLoanManagerController* loans = openManager();
    ASSERT_TRUE(loans);
    QTest::keyClicks(loans->searchField(), QStringLiteral("abb"));
    clock.advance(0.3);
    EXPECT_EQ(loans->outstandingLoans().size(), 2);
    loans->setCurrentSearchString(QStringLiteral("home"));
    clock.advance(0.3);
    EXPECT_EQ(loans->outstandingLoans().size(), 2);
    clock.advance(0.1);
    EXPECT_EQ(titles(loans->outstandingLoans()), QStringList{QStringLiteral("Homework")});
    EXPECT_FALSE(loans->hasPendingSearch());
}

// Dragging outstanding rows: the drag carries the loans, so a drop returns exactly those still
// outstanding whatever the rows show by then.
TEST_F(CBLoanManagerTest, DraggingReturnsTheDraggedLoans)
{
    struct Row
    {
        const char* name;
        QStringList dragged;
        bool ontoHistory;
        // A return scan of Abbey Road between drag and drop: the rows below it move up.
        bool scanBetween;
        QStringList returnedByDrop;
    };
    const QString abbey = QStringLiteral("Abbey Road"), blue = QStringLiteral("Kind of Blue"),
                  homework = QStringLiteral("Homework");
    const QList<Row> rows = {
        {"onto the history", {abbey, homework}, true, false, {abbey, homework}},
        {"onto the outstanding table", {abbey, homework}, false, false, {}},
        {"a batch moves the rows", {blue}, true, true, {blue}},
        {"a batch returns a dragged loan", {homework, abbey}, true, true, {homework}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        lend(abbey, tom);
        lend(blue, ann);
        lend(homework, emile);
        album(abbey)->setValueForKey(QStringLiteral("5555"), QStringLiteral("UPC"));
        CBLoanManagerController* loans = openManager();
        ASSERT_TRUE(loans);
        ASSERT_EQ(titles(loans->outstandingLoans()), (QStringList{abbey, blue, homework}));

        QModelIndexList indexes;
        for (const QString& title : row.dragged)
            indexes.append(loans->outstandingModel()->index(int(titles(loans->outstandingLoans()).indexOf(title)), 0));
        std::unique_ptr<QMimeData> data(loans->outstandingModel()->mimeData(indexes));
        ASSERT_TRUE(data);

        const QDateTime scanned = today;
        if (row.scanBetween) {
            loans->returnModeButton()->click();
            ASSERT_EQ(titles(loans->processBarcodeList({QStringLiteral("5555")})), QStringList{abbey});
            ASSERT_EQ(titles(loans->outstandingLoans()), (QStringList{blue, homework}));
        }
        today = today.addDays(1);
        const QString beforeDrop = now();
        QAbstractItemModel* target = row.ontoHistory ? static_cast<QAbstractItemModel*>(loans->historyModel())
                                                     : static_cast<QAbstractItemModel*>(loans->outstandingModel());
        EXPECT_EQ(target->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, {}), row.ontoHistory);
        EXPECT_EQ(target->dropMimeData(data.get(), Qt::MoveAction, -1, -1, {}), !row.returnedByDrop.isEmpty());

        QList<CBLoan*> returnedNow;
        for (CBLoan* loan : loans->loanHistory())
            if (loan->ReturnDate() == today)
                returnedNow.append(loan);
        EXPECT_EQ(sorted(titles(returnedNow)), sorted(row.returnedByDrop));
        if (row.returnedByDrop.isEmpty())
            EXPECT_EQ(CBStoreDump::difference(beforeDrop, now()), QString());
        for (CBLoan* loan : loans->loanHistory())
            EXPECT_TRUE(loan->ReturnDate() == today || loan->ReturnDate() == scanned) << loan->Title().toStdString();
        for (CBLoan* loan : loans->outstandingLoans())
            EXPECT_FALSE(loan->ReturnDate().isValid());
    }
}

// Two clicks on a header sort up then down; each table keeps its own directions.
TEST_F(CBLoanManagerTest, HeaderClicksSortUpThenDown)
{
    lend(QStringLiteral("Kind of Blue"), ann, {}, today.addDays(9));
    lend(QStringLiteral("Abbey Road"), tom, {}, today.addDays(2));
    lend(QStringLiteral("Homework"), loaner(QStringLiteral("Bea Lund"), QString()), {}, today.addDays(30));
    CBLoanManagerController* loans = openManager();
    ASSERT_TRUE(loans);
    loans->window()->show();
    QCoreApplication::processEvents();
    QTableView* table = loans->outstandingLoansTableView();
    struct Row
    {
        QString column;
        QStringList up;
    };
    const QList<Row> rows = {
        {QStringLiteral("Title"), {QStringLiteral("Abbey Road"), QStringLiteral("Homework"), QStringLiteral("Kind of Blue")}},
        {QStringLiteral("loanerString"), {QStringLiteral("Kind of Blue"), QStringLiteral("Homework"), QStringLiteral("Abbey Road")}},
        {QStringLiteral("DueDate"), {QStringLiteral("Abbey Road"), QStringLiteral("Kind of Blue"), QStringLiteral("Homework")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.column.toStdString());
        int column = -1;
        for (int c = 0; c < loans->outstandingModel()->columnCount(); ++c)
            if (loans->outstandingModel()->columnIdentifier(c) == row.column)
                column = c;
        ASSERT_GE(column, 0);
        clickHeader(table, column);
        EXPECT_EQ(titles(loans->outstandingLoans()), row.up);
        EXPECT_TRUE(table->model()->index(0, 0).data().toString().startsWith(row.up.first()));
        clickHeader(table, column);
        QStringList down = row.up;
        std::reverse(down.begin(), down.end());
        EXPECT_EQ(titles(loans->outstandingLoans()), down);
    }
}

// A resized column sets the other table's column at that position, once, and nothing comes back.
TEST_F(CBLoanManagerTest, ResizedColumnsMirrorWithoutEcho)
{
    CBLoanManagerController* loans = openManager();
    ASSERT_TRUE(loans);
    QHeaderView* outstanding = loans->outstandingLoansTableView()->horizontalHeader();
    QHeaderView* history = loans->loanHistoryTableView()->horizontalHeader();
    outstanding->setStretchLastSection(false);
    history->setStretchLastSection(false);
    for (int c = 0; c < history->count(); ++c)
        history->resizeSection(c, 100);
    for (int c = 0; c < outstanding->count(); ++c)
        outstanding->resizeSection(c, 100);

    QSignalSpy historyResized(history, &QHeaderView::sectionResized);
    QSignalSpy outstandingResized(outstanding, &QHeaderView::sectionResized);
    outstanding->resizeSection(1, 173);
    EXPECT_EQ(history->sectionSize(1), 173);
    EXPECT_EQ(historyResized.size(), 1);
    EXPECT_EQ(outstandingResized.size(), 1);
    for (int c : {0, 2, 3, 4, 5})
        EXPECT_EQ(history->sectionSize(c), 100) << c;

    // The history's extra column has no partner.
    history->resizeSection(5, 140);
    for (int c = 0; c < outstanding->count(); ++c)
        EXPECT_EQ(outstanding->sectionSize(c), c == 1 ? 173 : 100) << c;
    history->resizeSection(3, 90);
    EXPECT_EQ(outstanding->sectionSize(3), 90);
    EXPECT_EQ(outstandingResized.size(), 2);

    // A copy the other table cannot take whole does not come back to change the first.
    history->resizeSection(2, 150);
    history->setMinimumSectionSize(120);
    outstanding->resizeSection(2, 80);
    EXPECT_EQ(history->sectionSize(2), 120);
    EXPECT_EQ(outstanding->sectionSize(2), 80);
}

// The scanner status and the phone link's icon, by link status and scanner type; with no scanner
// subsystem, "No scanner active".
TEST_F(CBLoanManagerTest, StatusTextsAndIcons)
{
    CBLoanManagerController* loans = openManager();
    ASSERT_TRUE(loans);
    loans->prepareItemForBeginEdit();
    EXPECT_EQ(loans->scannerStatus()->text(), QStringLiteral("No scanner active"));
    EXPECT_EQ(loans->pelloIcon(), QStringLiteral("connection-empty-16x16"));

    CBFakeScanners scanners;
    CBScannerServices* previous = CBScannerServices::install(&scanners);
    const QString pello = QStringLiteral("TAV Pello active");
    struct Row
    {
        int link;
        QStringList byType; // scanner type 0, 1, 2
        QString icon;       // empty: the icon stays
    };
    const QList<Row> rows = {
        {0, {QStringLiteral("No scanner active"), QStringLiteral("CueCat Scanner active"), QStringLiteral("Opticon Scanner active")},
         QStringLiteral("connection-empty-16x16")},
        {1, {pello, pello, pello}, QStringLiteral("connection-full-16x16")},
        {2, {QStringLiteral("No scanner active"), QStringLiteral("CueCat Scanner active"), QStringLiteral("Opticon Scanner active")},
         QStringLiteral("connection-empty-16x16")},
        {3, {pello, pello, pello}, QStringLiteral("connection-half-16x16")},
        {4, {pello, pello, pello}, {}},
        {5, {pello, pello, pello}, {}},
    };
    for (const QString& start : {QStringLiteral("connection-full-16x16"), QStringLiteral("connection-half-16x16")}) {
        for (const Row& row : rows) {
            for (int type = 0; type < 3; ++type) {
                SCOPED_TRACE(QStringLiteral("link %1, type %2").arg(row.link).arg(type).toStdString());
                scanners.type = type;
                scanners.link = start.contains(QLatin1String("full")) ? 1 : 3;
                CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("kPelloScannerChangeStatus"), nullptr,
                                                                           {{QStringLiteral("object"), scanners.link}});
                ASSERT_EQ(loans->pelloIcon(), start);
                scanners.link = row.link;
                CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("kPelloScannerChangeStatus"), nullptr,
                                                                           {{QStringLiteral("object"), row.link}});
                EXPECT_EQ(loans->scannerStatus()->text(), row.byType[type]);
                EXPECT_EQ(loans->pelloIcon(), row.icon.isEmpty() ? start : row.icon);
            }
        }
    }
    loans->windowWillClose();
    CBScannerServices::install(previous);
}

// The Loan button wants a code and a loaner, the Return button a code; the Loan button lends and
// saves.
TEST_F(CBLoanManagerTest, LoanAndReturnButtons)
{
    struct Row
    {
        QString typed;
        QString loaner;
        bool loanEnabled;
        bool returnEnabled;
    };
    const QList<Row> rows = {
        {QString(), QString(), false, false},
        {kHomework, QString(), false, true},
        {QString(), QStringLiteral("Ann Berg"), false, false},
        {kHomework, QStringLiteral("Ann Berg"), true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed.toStdString() + " / " + row.loaner.toStdString());
        CBLoanManagerController* loans = openManager();
        ASSERT_TRUE(loans);
        loans->loanComboBox()->setEditText(row.loaner);
        loans->comboBoxWillDismiss();
        QTest::keyClicks(loans->barcodeField(), row.typed);
        EXPECT_EQ(loans->loanButton()->isEnabled(), row.loanEnabled);
        EXPECT_EQ(loans->returnButton()->isEnabled(), row.returnEnabled);
    }
    CBLoanManagerController* loans = openManager();
    loans->loanComboBox()->setEditText(QStringLiteral("Ann Berg"));
    loans->comboBoxWillDismiss();
    QTest::keyClicks(loans->barcodeField(), kHomework);
    loans->loanButton()->click();
    ASSERT_EQ(titles(loans->outstandingLoans()), QStringList{QStringLiteral("Homework")});
    EXPECT_EQ(loans->outstandingLoans()[0]->Loaner(), ann);
    EXPECT_EQ(loans->barcodeField()->text(), QString());
    EXPECT_FALSE(loans->loanButton()->isEnabled());
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()), QString());
}

// The loan period: 14 days unless the collection says otherwise; the field writes the
// collection's preference, not the user's; the calendar picks another due date.
TEST_F(CBLoanManagerTest, LoanPeriodAndDueDate)
{
    CBLoanManagerController* loans = openManager();
    ASSERT_TRUE(loans);
    EXPECT_EQ(loans->nrDays(), 14);
    EXPECT_EQ(loans->dueDate(), today.addSecs(14 * kDay));
    EXPECT_EQ(loans->dueDatePicker()->currentText(), QStringLiteral("24-March-2026"));

    loans->nrDaysField()->setValue(30);
    EXPECT_EQ(document->preferenceForKey(QStringLiteral("kPreferencesLoansNrDays")).toInt(), 30);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("kPreferencesLoansNrDays")), 14);
    EXPECT_EQ(loans->dueDate(), today.addSecs(30 * kDay));
    EXPECT_EQ(loans->dueDatePicker()->currentText(), QStringLiteral("09-April-2026"));
    CBLoanManagerController* again = openManager();
    EXPECT_EQ(again->nrDays(), 30);
    EXPECT_EQ(again->nrDaysField()->value(), 30);

    const QDate chosen(2026, 5, 1);
    runner().answerWindow([&](QWidget* popup) {
        auto* calendar = popup->findChild<QCalendarWidget*>();
        EXPECT_TRUE(calendar);
        if (calendar) {
            calendar->setSelectedDate(chosen);
            Q_EMIT calendar->activated(chosen);
        }
        return CBModalResponseCommitted;
    });
    again->runDatePanel();
    EXPECT_EQ(again->dueDate(), QDateTime(chosen, today.time()));
    EXPECT_EQ(again->dueDatePicker()->currentText(), QStringLiteral("01-May-2026"));
    runner().answerWindow([](QWidget*) { return CBModalResponseCancelled; });
    again->runDatePanel();
    EXPECT_EQ(again->dueDate(), QDateTime(chosen, today.time()));
}

// Each place shows a loan date in its own form: the due-date pop-up as "dd-MMMM-yyyy", the
// tables' date cells and the loan window's date buttons as the loan's list text (the locale's
// long date without weekday or time), the same text the main window's loan columns show.
TEST_F(CBLoanManagerTest, EachPlaceShowsItsOwnDateForm)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QDateTime due(QDate(2026, 12, 29), QTime(10, 0));
    CBLoan* out = lend(QStringLiteral("Abbey Road"), ann, {}, due);
    lend(QStringLiteral("Homework"), tom, {}, due, QDateTime(QDate(2026, 3, 7), QTime(18, 30)));
    CBLoanManagerController* loans = openManager();
    ASSERT_TRUE(loans);
    loans->setDueDate(due);

    const auto cell = [](CBLoanTableModel* model, const QString& identifier) {
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->columnIdentifier(c) == identifier)
                return model->index(0, c).data().toString();
        return QStringLiteral("no column %1").arg(identifier);
    };
    const struct
    {
        const char* place;
        QString shown;
        QString expected;
    } cases[] = {
        {"due-date pop-up", loans->dueDatePicker()->currentText(), QStringLiteral("29-December-2026")},
        {"outstanding loan date", cell(loans->outstandingModel(), QStringLiteral("LoanDate")), QStringLiteral("18 February 2026")},
        {"outstanding due date", cell(loans->outstandingModel(), QStringLiteral("DueDate")), QStringLiteral("29 December 2026")},
        {"history due date", cell(loans->historyModel(), QStringLiteral("DueDate")), QStringLiteral("29 December 2026")},
        {"history return date", cell(loans->historyModel(), QStringLiteral("ReturnDate")), QStringLiteral("7 March 2026")},
        {"main window's loan column", out->dueDateString(), QStringLiteral("29 December 2026")},
        {"loan window's due date", CBLoanItemController::dateButtonText(due), QStringLiteral("29 December 2026")},
    };
    QLocale::setDefault(previous);
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, c.expected) << c.place;
}

// The table buttons: return and remove the selected rows; the scanner status opens the scanner
// page through the URL opener.
TEST_F(CBLoanManagerTest, TableButtonsAndScannerPage)
{
    lend(QStringLiteral("Abbey Road"), tom);
    lend(QStringLiteral("Homework"), ann);
    lend(QStringLiteral("Goldberg Variations"), ann, {}, {}, today.addDays(-3));
    CBLoanManagerController* loans = openManager();
    ASSERT_TRUE(loans);
    QWidget* window = loans->window();
    auto button = [window](const char* name) { return window->findChild<QPushButton*>(QLatin1String(name)); };

    EXPECT_FALSE(button("returnOutstandingLoanButton")->isEnabled());
    selectRows(loans->outstandingLoansTableView(), {0, 1});
    EXPECT_FALSE(button("editOutstandingLoanButton")->isEnabled());
    selectRows(loans->outstandingLoansTableView(), {1});
    EXPECT_TRUE(button("editOutstandingLoanButton")->isEnabled());
    EXPECT_EQ(titles({loans->outstandingSelectedLoan()}), QStringList{QStringLiteral("Homework")});
    button("returnOutstandingLoanButton")->click();
    EXPECT_EQ(titles(loans->outstandingLoans()), QStringList{QStringLiteral("Abbey Road")});
    EXPECT_EQ(album(QStringLiteral("Homework"))->LastLoan(), nullptr);

    const int historyCount = int(loans->loanHistory().size());
    ASSERT_EQ(historyCount, 2);
    selectRows(loans->loanHistoryTableView(), {0});
    button("removeLoanHistoryButton")->click();
    EXPECT_EQ(loans->loanHistory().size(), 1);
    EXPECT_TRUE(runner().waits().isEmpty());

    QList<QUrl> opened;
    delegate.setURLOpener([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    loans->scannerStatus()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/music/barcode-scanner.php"));
}

// A double click edits the row's loan in the loan window: Cancel leaves the collection as it was
// and no undo group or action behind; OK keeps the change and saves; a history loan whose return
// date is cleared there is outstanding again.
TEST_F(CBLoanManagerTest, DoubleClickEditsOneLoan)
{
    defaults().setObject(0, QStringLiteral("kPreferencesConfirmOnCancel"));
    lend(QStringLiteral("Abbey Road"), tom);
    CBLoan* returned = lend(QStringLiteral("Homework"), ann, {}, {}, today.addDays(-1));
    ASSERT_TRUE(document->saveDocument());
    const QString saved = now();
    CBLoanManagerController* loans = openManager();
    ASSERT_TRUE(loans);
    loans->window()->show();
    QCoreApplication::processEvents();
    CBUndoManager* undo = document->undoManager();
    const auto typeNote = [](QWidget* window, const QString& text) {
        auto* note = window->findChild<QLineEdit*>(QStringLiteral("noteField"));
        EXPECT_TRUE(note);
        if (!note)
            return;
        note->setFocus();
        QTest::keyClicks(note, text);
    };

    runner().answerWindow([&](QWidget* window) {
        typeNote(window, QStringLiteral("scratched"));
        window->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        return CBModalResponseCancelled;
    });
    QTableView* outstanding = loans->outstandingLoansTableView();
    CBClickRowTwice(outstanding, 0);
    EXPECT_EQ(CBStoreDump::difference(saved, now()), QString());
    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FALSE(undo->isUndoRegistrationEnabled());

    runner().answerWindow([&](QWidget* window) {
        typeNote(window, QStringLiteral("scratched"));
        window->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
        return CBModalResponseCommitted;
    });
    CBClickRowTwice(outstanding, 0);
    EXPECT_EQ(loans->outstandingLoans().constFirst()->Note(), QStringLiteral("scratched"));
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()), QString());

    runner().answerWindow([&](QWidget* window) {
        window->findChild<QPushButton*>(QStringLiteral("clearReturnDateButton"))->click();
        window->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
        return CBModalResponseCommitted;
    });
    CBClickRowTwice(loans->loanHistoryTableView(), 0);
    EXPECT_FALSE(returned->ReturnDate().isValid());
    EXPECT_TRUE(loans->outstandingLoans().contains(returned));
    EXPECT_TRUE(loans->loanHistory().isEmpty());
}

// Edit… opens the loan of the one row left selected, however the selection came down to it:
// a row picked alone, a range narrowed back to its first row (shift-click), a row of two taken
// out of the selection (ctrl-click), in either table.
TEST_F(CBLoanManagerTest, EditOpensTheOneSelectedRow)
{
    defaults().setObject(0, QStringLiteral("kPreferencesConfirmOnCancel"));
    lend(QStringLiteral("Abbey Road"), tom);
    lend(QStringLiteral("Homework"), ann);
    lend(QStringLiteral("Goldberg Variations"), ann);
    lend(QStringLiteral("Kind of Blue"), ann, {}, {}, today.addDays(-2));
    lend(QStringLiteral("Untitled Demo"), tom, {}, {}, today.addDays(-1));
    CBLoanManagerController* loans = openManager();
    ASSERT_TRUE(loans);
    QWidget* window = loans->window();

    struct Case
    {
        const char* name;
        bool history;
        QList<QList<int>> steps; // each step replaces the selection with these rows
        int expectedRow;
    };
    const QList<Case> cases = {
        {"one row", false, {{2}}, 2},
        {"a range narrowed to its first row", false, {{0}, {0, 1, 2}, {0}}, 0},
        {"one of two rows taken out", false, {{1}, {1, 2}, {1}}, 1},
        {"history: one of two taken out", true, {{0}, {0, 1}, {0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTableView* table = c.history ? loans->loanHistoryTableView() : loans->outstandingLoansTableView();
        const QList<CBLoan*>& rows = c.history ? loans->loanHistory() : loans->outstandingLoans();
        ASSERT_GT(rows.size(), c.expectedRow);
        QItemSelectionModel* selection = table->selectionModel();
        for (const QList<int>& step : c.steps) {
            QItemSelection wanted;
            for (int row : step)
                wanted.select(table->model()->index(row, 0), table->model()->index(row, table->model()->columnCount() - 1));
            // Only the difference is announced, as a mouse click gives it.
            selection->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        auto* edit = window->findChild<QPushButton*>(
            QLatin1String(c.history ? "editLoanHistoryButton" : "editOutstandingLoanButton"));
        ASSERT_TRUE(edit->isEnabled());
        QString shown;
        runner().answerWindow([&](QWidget* loanWindow) {
            shown = loanWindow->findChild<QLabel*>(QStringLiteral("loanTitle"))->text();
            loanWindow->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            return CBModalResponseCancelled;
        });
        edit->click();
        EXPECT_EQ(shown, rows[c.expectedRow]->Title());
    }
}

// A returned loan whose return date is cleared in the loan window is out again: its album counts
// as lent (its current loan), so its barcode cannot lend it a second time. An album lent again
// since keeps its newer loan as the current one.
TEST_F(CBLoanManagerTest, AReopenedLoanIsItsAlbumsCurrentLoanAgain)
{
    defaults().setObject(0, QStringLiteral("kPreferencesConfirmOnCancel"));
    struct Case
    {
        const char* name;
        bool lentAgain;
    };
    for (const Case& c : {Case{"album not lent since", false}, Case{"album lent again since", true}}) {
        SCOPED_TRACE(c.name);
        CBCollectible* goldberg = album(QStringLiteral("Goldberg Variations"));
        goldberg->setLastLoan(nullptr);
        const QList<CBLoan*> earlier = goldberg->LoanHistory();
        for (CBLoan* old : earlier)
            context()->deleteObject(old);
        context()->processPendingChanges();
        CBLoan* returned = lend(QStringLiteral("Goldberg Variations"), ann, {}, {}, today.addDays(-1));
        CBLoan* newer = c.lentAgain ? lend(QStringLiteral("Goldberg Variations"), tom) : nullptr;
        ASSERT_TRUE(document->saveDocument());
        CBLoanManagerController* loans = openManager();
        ASSERT_TRUE(loans);
        ASSERT_EQ(loans->loanHistory(), QList<CBLoan*>{returned});

        runner().answerWindow([&](QWidget* window) {
            window->findChild<QPushButton*>(QStringLiteral("clearReturnDateButton"))->click();
            window->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
            return CBModalResponseCommitted;
        });
        loans->onTableViewDoubleClick(loans->loanHistoryTableView(), 0);
        ASSERT_FALSE(returned->isReturned());
        EXPECT_EQ(goldberg->LastLoan(), c.lentAgain ? newer : returned);

        const qsizetype shown = alerts().filter(QStringLiteral("No albums with barcode 028947 to loan")).size();
        runner().answerAlert(CBAlertFirstButtonReturn);
        const QList<CBLoan*> made = loans->processBarcodeList({kGoldberg});
        EXPECT_TRUE(made.isEmpty());
        runner().deliverPendingSheets();
        EXPECT_EQ(alerts().filter(QStringLiteral("No albums with barcode 028947 to loan")).size(), shown + 1);
        manager.reset();
    }
}
