// Lookups against the service emulator, written from the protocol text apart from this code: what
// each query type sends as the emulator decodes it, and how each of its faults ends.
#include "CBLookupFixture.h"
#include "CBServiceEmulator.h"
#include "lookup/CBSearchMusic.h"

#include <QJsonObject>

namespace {

// Runs CBSearchMusic against a local service emulator and checks both ends of a lookup: the
// request as the emulator logged and decoded it, and the return code and text that come back. The
// first two tests walk tables of cases; each pass resets the shared s_emulator, builds a fresh
// search and recorder, runs the search to its end and then compares. The reset comes first because
// the log and an armed fault belong to the emulator, not to the search. The last test compares two
// searches of the same query type.
std::string toStd(const QString& text) { return text.toStdString(); }

class CBSearchEmulatorTest : public CBEmulatorSuite<CBLookupFixture>
{
protected:
    void SetUp() override
    {
        CBLookupFixture::SetUp();
        useEmulator();
    }
};

struct SentCase
{
    const char* name;
    int queryType;
    // Sets only what the case is about; the fields left alone are expected in the request as empty
    // strings.
    std::function<void(CBSearchMusic&)> fill;
    const char* endpoint;
    QVariantMap named; // the emulator's names of the fields after the head
};

TEST_F(CBSearchEmulatorTest, TheEmulatorDecodesEachQueryTypeToItsFields)
{
    // Each map lists empty fields too, since the whole map is compared and a missing or extra key
    // fails the case. The last row guards the encoding: a plus sign sent raw in form data would
    // decode as a space, and a bare percent sign would start an escape.
    const QList<SentCase> cases = {
        {"26 with a barcode only", 26, [](CBSearchMusic& m) { m.setBarcode(QStringLiteral("5012345678900")); },
         "search.php",
         {{"title", ""}, {"artist", ""}, {"barcode", "5012345678900"}, {"catNumber", ""}, {"TOC", ""}, {"hexID", ""},
          {"language", ""}}},
        {"26 in single mode: a TOC, no hex ID", 26,
         [](CBSearchMusic& m) { m.setTOC(QStringLiteral("150 20000 40000 60000")); }, "search.php",
         {{"title", ""}, {"artist", ""}, {"barcode", ""}, {"catNumber", ""}, {"TOC", "150 20000 40000 60000"},
          {"hexID", ""}, {"language", ""}}},
        {"5 details", 5,
         [](CBSearchMusic& m) {
             m.setTavAlbumID(QStringLiteral("4711"));
             m.setTavDiscID(QStringLiteral("56"));
             m.setLanguage(QStringLiteral("en"));
         },
         "details.php", {{"tavAlbumID", "4711"}, {"tavDiscID", "56"}, {"empty", ""}, {"language", "en"}}},
        {"8 details without an album ID", 8, [](CBSearchMusic& m) { m.setLanguage(QStringLiteral("en")); },
         "details.php", {{"tavAlbumID", ""}, {"tavDiscID", ""}, {"empty", ""}, {"language", "en"}}},
        {"6 update of a linked album", 6, [](CBSearchMusic& m) { m.setTavAlbumID(QStringLiteral("4711")); },
         "details.php", {{"tavAlbumID", "4711"}, {"tavDiscID", ""}, {"empty", ""}, {"language", ""}}},
        {"7 update search", 7,
         [](CBSearchMusic& m) {
             m.setTitle(QStringLiteral("Blue Hour"));
             m.setArtist(QStringLiteral("Ann Berg"));
             m.setHexID(QStringLiteral("0801de02"));
         },
         "search.php",
         {{"title", "Blue Hour"}, {"artist", "Ann Berg"}, {"barcode", ""}, {"catNumber", ""}, {"TOC", ""},
          {"hexID", "0801de02"}, {"language", ""}}},
        {"43 missing CD", 43,
         [](CBSearchMusic& m) {
             m.setTOC(QStringLiteral("150 20000"));
             m.setHexID(QStringLiteral("0801de02"));
             m.setBarcode(QStringLiteral("123"));
         },
         "missing.php", {{"TOC", "150 20000"}, {"hexID", "0801de02"}, {"barcode", "123"}}},
        {"a title with +, %, a space and e acute", 26,
         [](CBSearchMusic& m) { m.setTitle(QStringLiteral("A+B 100% \u00e9")); }, "search.php",
         {{"title", "A+B 100% \u00e9"}, {"artist", ""}, {"barcode", ""}, {"catNumber", ""}, {"TOC", ""},
          {"hexID", ""}, {"language", ""}}},
    };
    for (const SentCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_emulator->reset()) << toStd(s_emulator->errorString());
        CBSearchMusic search;
        search.setQueryType(c.queryType);
        c.fill(search);
        CBSearchRecorder recorder;
        EXPECT_EQ(run(search, recorder), CBSearchReturnCodeSuccess);

        const auto log = s_emulator->requestLog();
        ASSERT_TRUE(log) << toStd(s_emulator->errorString());
        // An ASSERT, because at(0) below needs an entry; it ends the whole test, so later rows do
        // not run.
        ASSERT_EQ(log->size(), 1);
        const QJsonObject entry = log->at(0).toObject();
        EXPECT_EQ(toStd(entry.value(QLatin1String("endpoint")).toString()), c.endpoint);
        EXPECT_TRUE(entry.value(QLatin1String("fieldCountMatches")).toBool()) << toStd(entry.value(QLatin1String("text")).toString());
        // The head fields are taken out of this copy until only the query's own fields remain. A
        // missing version or platform gives an empty string and fails here.
        QVariantMap named = entry.value(QLatin1String("named")).toObject().toVariantMap();
        EXPECT_EQ(named.take(QStringLiteral("version")).toString(), QStringLiteral("150"));
        EXPECT_EQ(named.take(QStringLiteral("platform")).toString(), QStringLiteral("M"));
        // Dropped without a check, so the expected maps need not follow the version numbers.
        for (const char* number : {"major", "minor", "build"})
            named.remove(QLatin1String(number));
        EXPECT_EQ(named, c.named);
    }
}

struct FaultCase
{
    const char* kind;
    // 0 stands for no particular count and is passed to armFault as 2.
    int bytes;
    // Short only where the clock has to end the search, as with silence and stall.
    int timeOutMs;
    int code;
    bool alert;
};

TEST_F(CBSearchEmulatorTest, EachFaultOfTheEmulatorEndsWithItsReturnCode)
{
    const int patient = 20000;
    // The two stall rows differ only in bytes: 2 ends with code 1, 3 with code 2. The notxml row
    // ends with 0, so a successful code does not promise well-formed XML.
    const FaultCase cases[] = {
        {"http500", 0, patient, 5, false},  {"404", 0, patient, 5, false},      {"empty", 0, patient, 1, false},
        {"silence", 0, 300, 1, false},      {"stall", 2, 1500, 1, false},       {"stall", 3, 1500, 2, false},
        {"notbase64", 0, patient, 5, false}, {"notdeflate", 0, patient, 5, false}, {"huge", 0, patient, 5, false},
        {"notxml", 0, patient, 0, false},   {"close", 40, patient, 1, true},
    };
    for (const FaultCase& c : cases) {
        // The count is part of the label because stall appears twice.
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.bytes));
        CBModalRunner& runner = CBModalRunner::shared();
        runner.setScripted(true);
        ASSERT_TRUE(s_emulator->reset()) << toStd(s_emulator->errorString());
        ASSERT_TRUE(s_emulator->armFault(QStringLiteral("search.php"), QString::fromLatin1(c.kind), c.bytes ? c.bytes : 2))
            << toStd(s_emulator->errorString());
        // A static setting, so every row sets its own value instead of inheriting the one before.
        CBSearch::setTimeOutMillisecondsForTesting(c.timeOutMs);
        // Queued before the run, since the alert comes up while run() is still waiting.
        if (c.alert)
            runner.answerAlert(CBAlertSecondButtonReturn);

        CBSearchMusic search;
        search.setQueryType(26);
        search.setBarcode(QStringLiteral("5012345678900"));
        CBSearchRecorder recorder;
        EXPECT_EQ(run(search, recorder), c.code);
        // A failed search, too, must report its end exactly once.
        EXPECT_EQ(recorder.codes.size(), 1);
        EXPECT_EQ(runner.waits().size(), c.alert ? 1 : 0);
        EXPECT_TRUE(runner.scriptProblems().isEmpty()) << toStd(runner.scriptProblems());
        // The body has to reach resultXML() unchanged even though it cannot be parsed.
        if (c.code == 0)
            EXPECT_EQ(toStd(search.resultXML()), "This is not XML <<< & >>>");
    }
}

TEST_F(CBSearchEmulatorTest, ABarcodeSearchGetsTheEmulatorsMatchesAndADetailsReplyIsAnExactMatch)
{
    CBSearchMusic byBarcode;
    byBarcode.setQueryType(26);
    byBarcode.setBarcode(QStringLiteral("5012345678900"));
    CBSearchRecorder recorder;
    EXPECT_EQ(run(byBarcode, recorder), 0);
    // Counts opening tags only, so three matches give 3, not 6.
    EXPECT_EQ(byBarcode.resultXML().count(QStringLiteral("<match>")), 3);
    EXPECT_FALSE(byBarcode.isExactMatch());

    CBSearchMusic byTitle;
    // The same query type as above, so the exact match comes from the reply and not from the kind
    // of query.
    byTitle.setQueryType(26);
    byTitle.setTitle(QStringLiteral("Blue Hour"));
    EXPECT_EQ(run(byTitle, recorder), 0);
    EXPECT_TRUE(byTitle.isExactMatch()) << toStd(byTitle.resultXML());
}

} // namespace
