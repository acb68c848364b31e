// Scanned codes on their way from the scanners to the quick search, the album sheet, the loan
// manager or the add window: batching on an injected clock, the beep, the choice of target.

#include "CBAddingDoubles.h"
#include "platform/CBNotificationCenter.h"

#include <QDialog>

namespace {

const QString kSheet = QStringLiteral("CBEditItemWithOutlets");
const QString kKnownCode = QStringLiteral("0602547");

} // namespace

// The loan manager while it runs: it keeps the lists it is handed.
class CBLoanManagerRecorder : public CBObject
{
    CB_OBJECT(CBLoanManagerRecorder)

public:
    QList<QStringList> lists;
};

CB_REGISTER_CLASS(CBLoanManagerRecorder, CBObject)
{
    cls.addOperation(QStringLiteral("processBarcodeList:"), [](CBObject* o, const QVariantList& a) {
        static_cast<CBLoanManagerRecorder*>(o)->lists.append(a.value(0).toStringList());
        return QVariant();
    });
}

class CBBarcodeIntakeTest : public CBAddingFixture
{
protected:
    void SetUp() override
    {
        CBAddingFixture::SetUp();
        CBDocument::setBeepForTesting([this] { ++beeps; });
        defaults().setObject(1, QStringLiteral("kSearchPreferencesPlaySoundAfterScanningBarcode"));
        // The sheets here are cancelled after a scan changed them, without the question.
        defaults().setObject(0, QStringLiteral("kPreferencesConfirmOnCancel"));
    }

    void TearDown() override
    {
        CBDocument::setBeepForTesting({});
        CBAddingFixture::TearDown();
    }

    // A collection whose "Abbey Road" carries the known barcode.
    CBMusicDocument* openWithKnownCode(const QString& name = QStringLiteral("Scans.qdbx"))
    {
        auto* document = dynamic_cast<CBMusicDocument*>(open(makeCollection(name)));
        if (!document)
            return nullptr;
        albumTitled(document, QStringLiteral("Abbey Road"))->setUPC(kKnownCode);
        EXPECT_TRUE(document->saveDocument());
        return document;
    }

    // Codes as one scan, then the clock moves on by `seconds`.
    void scan(CBDocument* document, const QStringList& codes, double seconds = 1.0)
    {
        document->receiveBarcodes(codes);
        clock.advance(seconds);
    }

    // The runs of the add window so far.
    static int addWindowRuns()
    {
        int runs = 0;
        for (const CBModalWait& wait : runner().waits())
            runs += wait.kind == CBModalWaitKind::Window && wait.title == QStringLiteral("Add Automatically");
        return runs;
    }

    // Runs `work` while the album sheet is up on `selected`; the sheet is cancelled afterwards.
    void whileSheetIsUp(CBDocument* document, const QList<CBCollectible*>& selected, const std::function<void()>& work)
    {
        bool ran = false;
        runner().answerWindow([&](QWidget* sheet) {
            EXPECT_TRUE(sheet->isVisible());
            work();
            ran = true;
            dynamic_cast<CBWindowController*>(document->editController())->cancelWindow();
            return CBModalResponseClosed;
        });
        ASSERT_TRUE(document->editItems(selected, selected, kSheet));
        runner().deliverPendingSheets();
        EXPECT_TRUE(ran);
    }

    // Runs `work` while a window runs modally.
    static void whileModal(const std::function<void()>& work)
    {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Some modal window"));
        runner().answerWindow([&](QWidget*) {
            EXPECT_EQ(runner().currentModalWindow(), &dialog);
            work();
            return CBModalResponseCancelled;
        });
        runner().runModal(&dialog);
    }

    CBManualClock clock;
    int beeps = 0;
};

// Where a batch goes, by what is open when its wait is over.
TEST_F(CBBarcodeIntakeTest, EachBatchReachesOneTarget)
{
    enum class Target { QuickSearch, Sheet, LoanManager, AddWindowRun, AddWindowHanded, Dropped };
    struct Row
    {
        const char* name;
        QStringList codes;
        bool modal = false;
        bool sheet = false;
        bool loans = false;
        bool addWindowMade = false;
        bool addWindowClass = true;
        Target target;
    };
    const Row rows[] = {
        {"a code of the collection", {kKnownCode}, false, false, false, false, true, Target::QuickSearch},
        {"a code of the collection, sheet and loans up but not modal", {kKnownCode}, false, true, true, false, true,
         Target::QuickSearch},
        {"a code of the collection under a modal window", {kKnownCode}, true, false, false, true, true,
         Target::AddWindowHanded},
        {"an unknown code", {QStringLiteral("111")}, false, false, false, false, true, Target::AddWindowRun},
        {"a code of the collection twice", {kKnownCode, kKnownCode}, false, false, false, false, true, Target::AddWindowRun},
        {"three codes, sheet up", {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, false, true, false, false,
         true, Target::Sheet},
        {"the sheet before the loan manager", {QStringLiteral("1"), QStringLiteral("2")}, false, true, true, false, true,
         Target::Sheet},
        {"the loan manager before the add window", {QStringLiteral("1"), QStringLiteral("2")}, false, false, true, true, true,
         Target::LoanManager},
        {"a modal window: the new add window only takes the codes", {QStringLiteral("111")}, true, false, false, false, true,
         Target::AddWindowHanded},
        {"no add window class", {QStringLiteral("111")}, false, false, false, false, false, Target::Dropped},
    };
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        product.name = row.addWindowClass ? QStringLiteral("Intake") : QStringLiteral("NoSuchProduct");
        CBMusicDocument* document = openWithKnownCode(QStringLiteral("Scans%1.qdbx").arg(++number));
        ASSERT_TRUE(document);
        addLog() = {};
        runner().setScripted(true);
        CBLoanManagerRecorder loans;
        if (row.loans)
            document->setLoanManagerController(&loans);
        if (row.addWindowMade)
            ASSERT_TRUE(document->configureAddController());
        if (row.target == Target::AddWindowRun)
            runner().answerWindow([](QWidget*) { return CBModalResponseClosed; });
        QList<CBCollectible*> edited{albumTitled(document, QStringLiteral("Homework")), albumTitled(document, QStringLiteral("Kind of Blue"))};

        auto deliver = [&] {
            if (row.modal)
                whileModal([&] { scan(document, row.codes); });
            else
                scan(document, row.codes);
            if (row.sheet)
                for (CBCollectible* album : edited)
                    EXPECT_EQ(album->getBarcode(), row.target == Target::Sheet ? row.codes.last() : QString());
        };
        if (row.sheet)
            whileSheetIsUp(document, edited, deliver);
        else
            deliver();

        EXPECT_EQ(windowOf(document)->currentSearchString(), row.target == Target::QuickSearch ? row.codes.first() : QString());
        EXPECT_EQ(loans.lists, row.target == Target::LoanManager ? QList<QStringList>{row.codes} : QList<QStringList>());
        const bool handed = row.target == Target::AddWindowRun || row.target == Target::AddWindowHanded;
        EXPECT_EQ(addLog().barcodes, handed ? QList<QStringList>{row.codes} : QList<QStringList>());
        EXPECT_EQ(addWindowRuns(), row.target == Target::AddWindowRun ? 1 : 0);
        EXPECT_EQ(document->addController() != nullptr, handed || row.addWindowMade);
        EXPECT_EQ(beeps, number);
        EXPECT_FALSE(document->isBarcodeBatchPending());
        EXPECT_TRUE(document->newBarcodes().isEmpty());
        document->setLoanManagerController(nullptr);
        document->close();
        EXPECT_EQ(runner().scriptProblems(), QString()) << runner().scriptProblems().toStdString();
    }
}

// Every code restarts the wait: the batch goes one second after its last code, whole.
TEST_F(CBBarcodeIntakeTest, APhoneScannerCodeJoinsTheOpenCollectionsBatch)
{
    CBMusicDocument* document = openWithKnownCode();
    ASSERT_TRUE(document);
    CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("kPelloScannerMessage"), nullptr,
                                                           {{QStringLiteral("object"), QStringLiteral("4 006381")}});
    EXPECT_EQ(document->newBarcodes(), QStringList{QStringLiteral("4006381")});
}

TEST_F(CBBarcodeIntakeTest, EachCodeRestartsTheWait)
{
    CBMusicDocument* document = openWithKnownCode();
    ASSERT_TRUE(document);
    CBLoanManagerRecorder loans;
    document->setLoanManagerController(&loans);

    scan(document, {QStringLiteral("111")}, 0.9);
    scan(document, {QStringLiteral("222")}, 0.9);
    EXPECT_TRUE(loans.lists.isEmpty());
    EXPECT_TRUE(document->isBarcodeBatchPending());
    clock.advance(0.1);
    EXPECT_EQ(loans.lists, (QList<QStringList>{{QStringLiteral("111"), QStringLiteral("222")}}));
    EXPECT_EQ(beeps, 1);

    // The next code starts a batch of its own.
    scan(document, {QStringLiteral("333")});
    EXPECT_EQ(loans.lists.size(), 2);
    EXPECT_EQ(loans.lists.last(), QStringList{QStringLiteral("333")});
    document->setLoanManagerController(nullptr);
}

// Spaces go and equal codes stay; an empty code (a blank scan) is no code at all.
TEST_F(CBBarcodeIntakeTest, SpacesRemovedDuplicatesKeptEmptyCodesDropped)
{
    CBMusicDocument* document = openWithKnownCode();
    ASSERT_TRUE(document);
    CBLoanManagerRecorder loans;
    document->setLoanManagerController(&loans);

    scan(document, {QStringLiteral("0 602547"), QStringLiteral("06025 47"), QString(), QStringLiteral("  ")});
    EXPECT_EQ(loans.lists, (QList<QStringList>{{kKnownCode, kKnownCode}}));

    // A blank scan alone is no batch: no beep, nothing delivered.
    scan(document, {QStringLiteral(" ")});
    EXPECT_FALSE(document->isBarcodeBatchPending());
    EXPECT_EQ(loans.lists.size(), 1);
    EXPECT_EQ(beeps, 1);
    document->setLoanManagerController(nullptr);
}

// A blank scan next to a real one must not blank the barcode of every album in the sheet.
TEST_F(CBBarcodeIntakeTest, BlankScanLeavesTheEditedBarcodes)
{
    CBMusicDocument* document = openWithKnownCode();
    ASSERT_TRUE(document);
    CBAlbum* album = albumTitled(document, QStringLiteral("Abbey Road"));
    whileSheetIsUp(document, {album}, [&] {
        document->receiveBarcodes({QStringLiteral("999")});
        clock.advance(0.5);
        document->receiveBarcodes({QStringLiteral(" ")});
        clock.advance(0.5);
        document->receiveBarcodes({QString()});
        clock.advance(1.0);
        EXPECT_EQ(album->getBarcode(), QStringLiteral("999"));
    });
}

// One beep a batch when the setting is 1, before the quick-search test: also for a batch that
// ends in the quick search. Any other setting keeps quiet.
TEST_F(CBBarcodeIntakeTest, OneBeepPerBatch)
{
    for (const int setting : {1, 0, 2}) {
        SCOPED_TRACE(setting);
        beeps = 0;
        defaults().setObject(setting, QStringLiteral("kSearchPreferencesPlaySoundAfterScanningBarcode"));
        CBMusicDocument* document = openWithKnownCode(QStringLiteral("Beep%1.qdbx").arg(setting));
        ASSERT_TRUE(document);
        CBLoanManagerRecorder loans;
        document->setLoanManagerController(&loans);
        scan(document, {kKnownCode});
        scan(document, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        EXPECT_EQ(windowOf(document)->currentSearchString(), kKnownCode);
        EXPECT_EQ(loans.lists.size(), 1);
        EXPECT_EQ(beeps, setting == 1 ? 2 : 0);
        document->setLoanManagerController(nullptr);
        document->close();
    }
}

// The add window runs modally for the first batch; codes scanned while it runs reach it once
// each, handed over without a second run, and a code scanned in its last second is not lost.
TEST_F(CBBarcodeIntakeTest, CodesScannedWhileTheAddWindowRunsArriveOnce)
{
    CBMusicDocument* document = openWithKnownCode();
    ASSERT_TRUE(document);
    runner().answerWindow([&](QWidget*) {
        scan(document, {QStringLiteral("B")});
        document->receiveBarcodes({QStringLiteral("C")});
        clock.advance(0.5);
        return CBModalResponseClosed;
    });
    // The add window runs again for C, after the first run.
    runner().answerWindow([](QWidget*) { return CBModalResponseClosed; });

    scan(document, {QStringLiteral("A")});
    EXPECT_EQ(addLog().barcodes, (QList<QStringList>{{QStringLiteral("A")}, {QStringLiteral("B")}}));
    EXPECT_TRUE(document->isBarcodeBatchPending());
    clock.advance(0.5);
    EXPECT_EQ(addLog().barcodes,
              (QList<QStringList>{{QStringLiteral("A")}, {QStringLiteral("B")}, {QStringLiteral("C")}}));
    EXPECT_EQ(addWindowRuns(), 2);
    EXPECT_EQ(addLog().made, 1);
}
