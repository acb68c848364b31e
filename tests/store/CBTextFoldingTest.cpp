#include "store/CBPredicate.h"
#include "store/CBStoreSQLite.h"
#include "store/CBTextFolding.h"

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

TEST_F(CBStoreTextFunctionTest, EveryConnectionFoldsAsTheEvaluator)
{
    for (const FoldCase& c : foldTable())
        for (int options : {0, 1, 2, 3})
            EXPECT_EQ(select(QStringLiteral("cb_fold(?, %1)").arg(options), {c.text}).toString(), CBFoldText(c.text, options))
                << c.text.toStdString() << " options " << options;
    EXPECT_FALSE(select(QStringLiteral("cb_fold(NULL, 3)"), {}).isValid());
}

// The SQL functions of the text operators against the evaluator itself, for every operator,
// option and term over a table of texts.
TEST_F(CBStoreTextFunctionTest, TextOperatorsAnswerAsTheEvaluator)
{
    QStringList texts;
    for (const FoldCase& c : foldTable())
        texts << c.text << c.caseFolded << c.both;
    texts << QString() << u16(u"a%b") << u16(u"axb") << u16(u"a_b") << u16(u"100%") << u16(u"1000") << u16(u"*star*")
          << u16(u"a?b") << u16(u"a\\b") << u16(u"line\nbreak") << u16(u"strasse");
    const QStringList terms{u16(u"e"), u16(u"É"), u16(u"emile"), u16(u"ß"), u16(u"SS"), u16(u"æ"), u16(u"Æ"),
                            u16(u"%"), u16(u"_"), u16(u"a%b"), u16(u"100%"), u16(u"𐐨"), u16(u"𐐀𝄞"), u16(u"\u0301"),
                            u16(u""), u16(u"*"), u16(u"?"), u16(u"a*"), u16(u"*e"), u16(u"\\*"), u16(u"a?b"),
                            u16(u"*star\\*"), u16(u"st?asse"), u16(u"σ"), u16(u"ς"), u16(u"line*"), u16(u"[a]"),
                            u16(u"a\\\\b")};
    const std::pair<const char*, QString> operators[] = {
        {"CONTAINS", QStringLiteral("cb_has(?, ?, 0, %1)")},
        {"BEGINSWITH", QStringLiteral("cb_has(?, ?, 1, %1)")},
        {"ENDSWITH", QStringLiteral("cb_has(?, ?, 2, %1)")},
        {"LIKE", QStringLiteral("cb_like(?, ?, %1)")},
    };
    int matches = 0;
    for (const auto& [op, sql] : operators)
        for (const char* options : {"", "[c]", "[d]", "[cd]"}) {
            const QString format = QStringLiteral("Title %1%2 %@").arg(QLatin1String(op), QLatin1String(options));
            for (const QString& term : terms) {
                QString error;
                const CBPredicatePtr predicate = CBPredicate::predicateWithFormat(format, {term}, &error);
                ASSERT_TRUE(predicate) << format.toStdString() << " \"" << term.toStdString() << "\": " << error.toStdString();
                // LIKE takes the pattern as it stands; the others a folded needle, as the fetch binds it.
                const QString bound = std::string_view(op) == "LIKE" ? term : CBFoldText(term, predicate->options());
                for (const QString& text : texts) {
                    QVariantMap object;
                    if (!text.isNull())
                        object.insert(QStringLiteral("Title"), text);
                    const bool expected = predicate->evaluateWithObject(object);
                    const QVariant value = text.isNull() ? QVariant() : QVariant(text);
                    const bool answered = select(sql.arg(predicate->options()), {value, bound}).toLongLong() != 0;
                    EXPECT_EQ(answered, expected) << "\"" << text.toStdString() << "\" " << format.toStdString() << " \""
                                                  << term.toStdString() << "\"";
                    matches += expected ? 1 : 0;
                }
            }
        }
    // The table is not one of texts that never match.
    EXPECT_GT(matches, 500);
}
