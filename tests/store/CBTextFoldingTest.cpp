#include "store/CBPredicate.h"
#include "store/CBStoreSQLite.h"
#include "store/CBTextFolding.h"
#include "store/CBTextGrams.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString u16(const char16_t* text)
{
    return QString::fromUtf16(text);
}

struct FoldCase
{
    QString text;
    QString caseFolded;      // [c]
    QString withoutMarks;    // [d]
    QString both;            // [cd]
};

// What the text operators compare: accents go with [d] (after canonical decomposition, so a
// precomposed and a decomposed "é" fold alike), letters that do not decompose stay (ß, æ, ø, the
// "ﬁ" ligature); [c] is Unicode case folding, one code point at a time (ß stays ß, final sigma
// becomes σ), also outside the Basic Multilingual Plane.
const std::vector<FoldCase>& foldTable()
{
    static const std::vector<FoldCase> table{
        {u16(u"Émile"), u16(u"émile"), u16(u"Emile"), u16(u"emile")},
        {u16(u"E\u0301mile"), u16(u"e\u0301mile"), u16(u"Emile"), u16(u"emile")},
        {u16(u"Straße"), u16(u"straße"), u16(u"Straße"), u16(u"straße")},
        {u16(u"STRASSE"), u16(u"strasse"), u16(u"STRASSE"), u16(u"strasse")},
        {u16(u"Æther"), u16(u"æther"), u16(u"Æther"), u16(u"æther")},
        {u16(u"Ørsted Ǿ"), u16(u"ørsted ǿ"), u16(u"Ørsted Ø"), u16(u"ørsted ø")},
        {u16(u"ﬁne"), u16(u"ﬁne"), u16(u"ﬁne"), u16(u"ﬁne")},
        {u16(u"ΣΑΣ σας"), u16(u"σασ σασ"), u16(u"ΣΑΣ σας"), u16(u"σασ σασ")},
        {u16(u"Việt Nam"), u16(u"việt nam"), u16(u"Viet Nam"), u16(u"viet nam")},
        {u16(u"한국 Å"), u16(u"한국 å"), u16(u"한국 A"), u16(u"한국 a")},
        {u16(u"a\u20DD"), u16(u"a\u20DD"), u16(u"a"), u16(u"a")},
        {u16(u"𐐀𝄞 Clef"), u16(u"𐐨𝄞 clef"), u16(u"𐐀𝄞 Clef"), u16(u"𐐨𝄞 clef")},
        {u16(u"ＡＢ wide"), u16(u"ａｂ wide"), u16(u"ＡＢ wide"), u16(u"ａｂ wide")},
        {u16(u"100% a_b *?"), u16(u"100% a_b *?"), u16(u"100% a_b *?"), u16(u"100% a_b *?")},
        {u16(u""), u16(u""), u16(u""), u16(u"")},
    };
    return table;
}

} // namespace

TEST(CBTextFoldingTest, FoldsCaseAndDiacriticsAsTheTableSays)
{
    for (const FoldCase& c : foldTable()) {
        EXPECT_EQ(CBFoldText(c.text, 0), c.text);
        EXPECT_EQ(CBFoldText(c.text, CBTextCaseInsensitive), c.caseFolded) << c.text.toStdString();
        EXPECT_EQ(CBFoldText(c.text, CBTextDiacriticInsensitive), c.withoutMarks) << c.text.toStdString();
        EXPECT_EQ(CBFoldText(c.text, CBTextCaseInsensitive | CBTextDiacriticInsensitive), c.both) << c.text.toStdString();
    }
}

namespace {

struct HasCase
{
    const char16_t* text;
    const char16_t* needle; // as written; folded by the options before the search
    CBTextPosition position;
    int options;
    bool found;
};

constexpr int C = CBTextCaseInsensitive;
constexpr int D = CBTextDiacriticInsensitive;
constexpr auto Anywhere = CBTextPosition::Anywhere;
constexpr auto Start = CBTextPosition::Start;
constexpr auto End = CBTextPosition::End;

// What CONTAINS, BEGINSWITH and ENDSWITH answer, ASCII and not.
const HasCase hasTable[] = {
    {u"Emile", u"MILE", Anywhere, 0, false},
    {u"Emile", u"MILE", Anywhere, C, true},
    {u"Emile", u"mile", Anywhere, 0, true},
    {u"Émile", u"emile", Anywhere, C, false},
    {u"Émile", u"Emile", Anywhere, D, true},
    {u"Émile", u"EMILE", Anywhere, C | D, true},
    {u"E\u0301MILE", u"émile", Anywhere, C | D, true},
    {u"Straße", u"ss", Anywhere, C | D, false},
    {u"STRASSE", u"ß", Anywhere, C, false},
    {u"Æther", u"æ", Anywhere, C, true},
    {u"Aether", u"æ", Anywhere, C | D, false},
    {u"100% a_b", u"%", Anywhere, 0, true},
    {u"100x axb", u"%", Anywhere, 0, false},
    {u"100x axb", u"a_b", Anywhere, 0, false},
    {u"Emile", u"em", Start, C, true},
    {u"Emile", u"em", Start, 0, false},
    {u"Emile", u"LE", End, C, true},
    {u"Emile", u"em", End, C, false},
    {u"Emile", u"", Anywhere, 0, false},
    {u"", u"a", Anywhere, C, false},
    // Longer texts, read sixteen characters at a time: a needle across a block's end, upper case
    // in either, an accent after the first block, the last characters after the last block.
    {u"Kind of Blue Live at the Half Note", u"BLUE LIVE", Anywhere, C, true},
    {u"Kind of Blue Live at the Half Note", u"half notes", Anywhere, C, false},
    {u"Kind of Blue Live at the Half Note", u"alf note", Anywhere, C, true},
    {u"Live at the Olympia, Paris, Émile Parisien", u"emile", Anywhere, C | D, true},
    {u"Live at the Olympia, Paris, Émile Parisien", u"emile", Anywhere, C, false},
    {u"Live at the Olympia, Paris, EMILE PARISIEN", u"émile", Anywhere, C, false},
    {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", u"z@[`{", Anywhere, C, true},
    {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", u"Z@[`{", Anywhere, 0, true},
    {u"𐐀bc", u"𐐨", Start, C, true},
    {u"𐐀bc", u"𐐨", Start, 0, false},
    {u"x 𝄞", u"𝄞", End, C | D, true},
};

} // namespace

TEST(CBTextFoldingTest, FindsNeedlesAsTheTableSays)
{
    for (const HasCase& c : hasTable) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(CBFoldedTextHas(c.position, text, CBFoldText(QString::fromUtf16(c.needle), c.options), c.options), c.found)
            << text.toStdString() << " / " << QString::fromUtf16(c.needle).toStdString() << " options " << c.options;
    }
}

// The plain-ASCII road of CONTAINS[c] against the general one, over texts of every length around
// its blocks of sixteen, needles cut from them at every start (so at block ends and the text's
// end), needles one byte off (a letter or a byte that differs from another only by the case bit:
// '@' and '`', '[' and '{'), and a byte beyond ASCII before, inside or after the needle.
TEST(CBTextFoldingTest, PlainAsciiBytesAnswerAsTheGeneralSearch)
{
    const QByteArray alphabet = "aAbBzZ@`[{ -9";
    quint32 seed = 12345;
    const auto next = [&seed](int bound) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(bound));
    };
    int checked = 0;
    for (int size = 0; size <= 70; ++size) {
        QByteArray text;
        for (int i = 0; i < size; ++i)
            text.append(alphabet.at(next(alphabet.size())));
        for (int start = 0; start < size; ++start) {
            const int length = 1 + next(qMin(20, size - start));
            QByteArray needle = text.mid(start, length).toLower();
            if (next(3) == 0) {
                const int at = next(needle.size());
                needle[at] = char(needle.at(at) ^ 0x20);
                needle = needle.toLower();
            }
            const bool expected = CBFoldedTextHas(CBTextPosition::Anywhere, QString::fromLatin1(text), QString::fromLatin1(needle), C);
            ASSERT_EQ(CBAsciiBytesHoldLowerNeedle(text.constData(), text.size(), needle), expected ? 1 : 0)
                << "'" << text.toStdString() << "' / '" << needle.toStdString() << "'";
            QByteArray wide = text;
            wide.insert(next(size + 1), "\xc3\xa9");
            ASSERT_EQ(CBAsciiBytesHoldLowerNeedle(wide.constData(), wide.size(), needle), -1) << wide.toStdString();
            ++checked;
        }
    }
    EXPECT_GT(checked, 2000);
    // Needles never held: empty, longer than the text, holding an upper-case letter.
    for (const QByteArray& needle : {QByteArray(), QByteArray("abcdefgh"), QByteArray("aB")})
        EXPECT_EQ(CBAsciiBytesHoldLowerNeedle("abcdabcABab", 7, needle), 0) << needle.toStdString();
}

namespace {

class CBStoreTextFunctionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        ASSERT_TRUE(db.open(dir.filePath(QStringLiteral("functions")), true, false, &error)) << error.toStdString();
    }

    // One SQL expression over one text (nil for a null QString), bound as a fetch binds it.
    QVariant select(const QString& expression, const QVariantList& values)
    {
        QString error;
        auto s = db.prepareOnce(QStringLiteral("SELECT ") + expression, &error);
        EXPECT_TRUE(s) << error.toStdString();
        if (!s)
            return {};
        for (qsizetype i = 0; i < values.size(); ++i)
            s->bindVariant(int(i + 1), values[i]);
        EXPECT_EQ(s->step(), CBSQLiteStatement::Row) << db.lastError().toStdString();
        return s->variant(0);
    }

    QTemporaryDir dir;
    CBSQLiteConnection db;
};

} // namespace

TEST_F(CBStoreTextFunctionTest, EveryConnectionFoldsAsTheEvaluator)
{
    for (const FoldCase& c : foldTable())
        for (int options : {0, 1, 2, 3})
            EXPECT_EQ(select(QStringLiteral("cb_fold(?, %1)").arg(options), {c.text}).toString(), CBFoldText(c.text, options))
                << c.text.toStdString() << " options " << options;
    EXPECT_FALSE(select(QStringLiteral("cb_fold(NULL, 3)"), {}).isValid());
}

TEST_F(CBStoreTextFunctionTest, StoredTextsAreFoundAsTheTableSays)
{
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE texts (t)")));
    for (const HasCase& c : hasTable) {
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM texts")));
        auto insert = db.prepareOnce(QStringLiteral("INSERT INTO texts VALUES (?)"));
        insert->bindText(1, QString::fromUtf16(c.text));
        ASSERT_EQ(insert->step(), CBSQLiteStatement::Done);
        auto s = db.prepareOnce(QStringLiteral("SELECT cb_has(t, ?, %1, %2) FROM texts").arg(int(c.position)).arg(c.options));
        s->bindText(1, CBFoldText(QString::fromUtf16(c.needle), c.options));
        ASSERT_EQ(s->step(), CBSQLiteStatement::Row);
        EXPECT_EQ(s->int64(0) != 0, c.found) << QString::fromUtf16(c.text).toStdString() << " / "
                                             << QString::fromUtf16(c.needle).toStdString() << " options " << c.options;
    }
}

// The SQL functions of the text operators against the evaluator itself, for every operator,
// option and term over a table of texts stored in a table, as a fetch reads them.
TEST_F(CBStoreTextFunctionTest, TextOperatorsAnswerAsTheEvaluator)
{
    QStringList texts;
    for (const FoldCase& c : foldTable())
        texts << c.text << c.caseFolded << c.both;
    texts << QString() << u16(u"a%b") << u16(u"axb") << u16(u"a_b") << u16(u"100%") << u16(u"1000") << u16(u"*star*")
          << u16(u"a?b") << u16(u"a\\b") << u16(u"line\nbreak") << u16(u"strasse") << u16(u"Emile");
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE texts (id INTEGER PRIMARY KEY, t)")));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        auto insert = db.prepareOnce(QStringLiteral("INSERT INTO texts VALUES (?, ?)"));
        insert->bindInt64(1, i);
        insert->bindVariant(2, texts[i].isNull() ? QVariant() : QVariant(texts[i]));
        ASSERT_EQ(insert->step(), CBSQLiteStatement::Done);
    }
    const QStringList terms{u16(u"e"), u16(u"É"), u16(u"emile"), u16(u"ß"), u16(u"SS"), u16(u"æ"), u16(u"Æ"),
                            u16(u"%"), u16(u"_"), u16(u"a%b"), u16(u"100%"), u16(u"𐐨"), u16(u"𐐀𝄞"), u16(u"\u0301"),
                            u16(u""), u16(u"*"), u16(u"?"), u16(u"a*"), u16(u"*e"), u16(u"\\*"), u16(u"a?b"),
                            u16(u"*star\\*"), u16(u"st?asse"), u16(u"σ"), u16(u"ς"), u16(u"line*"), u16(u"[a]"),
                            u16(u"a\\\\b"), u16(u"MILE")};
    const std::pair<const char*, QString> operators[] = {
        {"CONTAINS", QStringLiteral("cb_has(t, ?, 0, %1)")},
        {"BEGINSWITH", QStringLiteral("cb_has(t, ?, 1, %1)")},
        {"ENDSWITH", QStringLiteral("cb_has(t, ?, 2, %1)")},
        {"LIKE", QStringLiteral("cb_like(t, ?, %1)")},
    };
    int matches = 0;
    for (const auto& [op, sql] : operators)
        for (const char* options : {"", "[c]", "[d]", "[cd]"}) {
            const QString format = QStringLiteral("Title %1%2 %@").arg(QLatin1String(op), QLatin1String(options));
            for (const QString& term : terms) {
                QString error;
                const CBPredicatePtr predicate = CBPredicate::predicateWithFormat(format, {term}, &error);
                ASSERT_TRUE(predicate) << format.toStdString() << " \"" << term.toStdString() << "\": " << error.toStdString();
                QList<qint64> expected;
                for (qsizetype i = 0; i < texts.size(); ++i) {
                    QVariantMap object;
                    if (!texts[i].isNull())
                        object.insert(QStringLiteral("Title"), texts[i]);
                    if (predicate->evaluateWithObject(object))
                        expected.append(i);
                }
                // LIKE takes the pattern as it stands; the others a folded needle, as the fetch binds it.
                const QString bound = std::string_view(op) == "LIKE" ? term : CBFoldText(term, predicate->options());
                auto s = db.prepareOnce(QStringLiteral("SELECT id FROM texts WHERE ") + sql.arg(predicate->options())
                                        + QStringLiteral(" ORDER BY id"));
                ASSERT_TRUE(s);
                s->bindText(1, bound);
                QList<qint64> answered;
                while (s->step() == CBSQLiteStatement::Row)
                    answered.append(s->int64(0));
                EXPECT_EQ(answered, expected) << format.toStdString() << " \"" << term.toStdString() << "\"";
                matches += int(expected.size());
            }
        }
    // The table is not one of texts that never match.
    EXPECT_GT(matches, 500);
}

// A text's signature never leaves out a needle the text holds (every text of the tables, as stored
// and folded, against every piece of it and every term), and does leave out most texts that do
// not hold a longer needle.
TEST_F(CBStoreTextFunctionTest, SignaturesKeepEveryTextThatHoldsTheNeedle)
{
    QStringList texts;
    for (const FoldCase& c : foldTable())
        texts << c.text << c.caseFolded << c.withoutMarks << c.both;
    for (const HasCase& c : hasTable)
        texts << QString::fromUtf16(c.text);
    texts << u16(u"line\nbreak") << u16(u"Ab") << u16(u"xy") << QString(4000, u'a') + u16(u"Zebra")
          << QStringLiteral("Amir Brandt 6\nCAT-84459\nLabel 489\nhttps://music.example.org/album/1235");
    QStringList needles;
    for (const HasCase& c : hasTable)
        needles << QString::fromUtf16(c.needle);
    for (const QString& text : std::as_const(texts))
        for (qsizetype from = 0; from < text.size(); from += 3)
            needles << text.mid(from, 3) << text.mid(from, 7);
    needles << u16(u"zebra") << u16(u"cat-844") << u16(u"ZEBRA 2");
    int held = 0;
    for (const QString& text : std::as_const(texts)) {
        const QVariant signature = select(QStringLiteral("cb_grams(?)"), {text.isNull() ? QVariant() : QVariant(text)});
        for (const QString& needle : std::as_const(needles)) {
            const QString folded = CBFoldText(needle, CBTextGramOptions);
            if (!CBFoldedTextHas(CBTextPosition::Anywhere, text, folded, CBTextGramOptions))
                continue;
            ++held;
            EXPECT_TRUE(select(QStringLiteral("cb_grams_may(?, ?)"), {signature, CBTextGramPieces(folded)}).toBool())
                << text.toStdString() << " / " << needle.toStdString();
        }
    }
    EXPECT_GT(held, 400);
    EXPECT_EQ(select(QStringLiteral("cb_grams_may(cb_grams(NULL), ?)"), {CBTextGramPieces(u16(u"abc"))}).toInt(), 0);

    // Texts like an album's search text, and a catalogue number only one of them holds.
    int kept = 0;
    for (int i = 0; i < 200; ++i) {
        const QString text = QStringLiteral("Album %1\nArtist %2\nLabel %3\nCAT-%4\nTrack one\nTrack two\nGenre %5")
                                 .arg(i).arg(i * 7 % 31).arg(i % 50).arg(10000 + i * 37).arg(i % 9);
        const QVariant signature = select(QStringLiteral("cb_grams(?)"), {text});
        kept += select(QStringLiteral("cb_grams_may(?, ?)"), {signature, CBTextGramPieces(u16(u"cat-10740"))}).toInt();
    }
    EXPECT_GE(kept, 1);
    EXPECT_LE(kept, 20);
}
