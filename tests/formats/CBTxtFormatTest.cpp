// The delimited-text tables, the cutting of a line into pieces and the line reader.

#include "formats/CBTxtFormat.h"
#include "formats/CBTxtLineReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A row number picks one entry from each of the three tables, and a number outside them must still
// give usable text: -1 answers comma, double quote and space, the same as row 4. Row 2 has an
// empty qualifier, which means that pieces are not qualified at all.
TEST(CBTxtFormatTest, TablesByRow)
{
    const struct
    {
        int row;
        const char* delimiter;
        const char* qualifier;
        const char* replacement;
    } rows[] = {
        {0, ";", "\"", " "}, {1, ",", "'", "\n"}, {2, "\t", "", " "},
        {3, " ", "\"", " "}, {4, ",", "\"", " "}, {-1, ",", "\"", " "},
    };
    // The checks are EXPECT, so one wrong row does not hide the rows after it, and the row number
    // streamed at the end tells which one failed.
    for (const auto& r : rows) {
        EXPECT_EQ(CBTxtFormat::delimiterString(r.row), QString::fromUtf8(r.delimiter)) << r.row;
        EXPECT_EQ(CBTxtFormat::qualifierString(r.row), QString::fromUtf8(r.qualifier)) << r.row;
        EXPECT_EQ(CBTxtFormat::lineBreakReplacementString(r.row), QString::fromUtf8(r.replacement)) << r.row;
    }
}

// A line cut with a delimiter row and each piece without its qualifiers of a qualifier row.
TEST(CBTxtFormatTest, LinesIntoPieces)
{
    // The two numbers are rows of different tables and combine freely: 0 with 2 is a semicolon
    // without a qualifier, so the quotes in "a;b" are plain characters and the line is cut between
    // them. Row 9 lies past the tables and acts as comma and double quote.
    const struct
    {
        const char* line;
        int delimiter;
        int qualifier;
        QStringList pieces;
    } cases[] = {
        {R"x("Artist";"Title";"UPC (Barcode)";"TOC")x", 0, 0, {"Artist", "Title", "UPC (Barcode)", "TOC"}},
        {"", 0, 0, {""}},
        {";;", 0, 0, {"", "", ""}},
        // A delimiter inside qualifiers, as the export writes it, does not cut.
        {R"("Simon; Garfunkel";"Bookends")", 0, 0, {"Simon; Garfunkel", "Bookends"}},
        {R"("a;b;c";"d")", 0, 0, {"a;b;c", "d"}},
        {"'Love, Peace','x'", 1, 1, {"Love, Peace", "x"}},
        // Qualifiers inside, or none to close it: cut at every delimiter as before.
        {R"("Heroes" by Bowie;1977;"x")", 0, 0, {"\"Heroes\" by Bowie", "1977", "x"}},
        {R"("a;b"c";"d")", 0, 0, {"\"a", "b\"c\"", "d"}},
        {R"("open;x;y)", 0, 0, {"\"open", "x", "y"}},
        {R"("";"x")", 0, 0, {"", "x"}},
        {R"(""";"a"b")", 0, 0, {"\"", "a\"b"}},
        {R"("a;b")", 0, 2, {"\"a", "b\""}},
        // A doubled qualifier inside a qualified value is one qualifier of the value.
        {"'It''s','x'", 1, 1, {"It's", "x"}},
        {R"("Say ""hi"";now";"x")", 0, 0, {"Say \"hi\";now", "x"}},
        {R"("""";"")", 0, 0, {"\"", ""}},
        // The apostrophe the export puts before a formula comes off; others stay.
        {R"("'=1+1";"'-x";"'abc";"''=y")", 0, 0, {"=1+1", "-x", "'abc", "'=y"}},
        {"'=1+1\t'plain", 2, 2, {"=1+1", "'plain"}},
        {"\"a\"\t\"b\"", 2, 2, {"\"a\"", "\"b\""}},
        {"\"a\" \"b\"", 3, 0, {"a", "b"}},
        {"\"a\",b", 9, 9, {"a", "b"}},
        {"\"", 0, 0, {"\""}},
        {"\"x", 0, 0, {"\"x"}},
        {"x\"", 0, 0, {"x\""}},
    };
    // Cutting and unwrapping are two steps that must be given the same qualifier. The cut leaves
    // the qualifiers on its pieces, so "a;b;c";"d" first gives "a;b;c" and "d" still in their
    // quotes, and dequalifierString takes these off piece by piece. A piece with a qualifier at
    // only one end, such as "open, keeps it.
    for (const auto& c : cases) {
        QStringList pieces;
        for (const QString& piece : CBTxtFormat::splitWithDelimiter(QString::fromUtf8(c.line), CBTxtFormat::delimiterString(c.delimiter),
                                                                        CBTxtFormat::qualifierString(c.qualifier)))
            pieces.append(CBTxtFormat::dequalifierString(piece, CBTxtFormat::qualifierString(c.qualifier)));
        EXPECT_EQ(pieces, c.pieces) << c.line;
    }
    // Two qualifiers answer empty text, not none: the field is set to it.
    EXPECT_FALSE(CBTxtFormat::dequalifierString(QStringLiteral("\"\""), QStringLiteral("\"")).isNull());
    // Each of the seven line-breaking characters is dropped, with no space put in its place. A \x
    // escape takes in all hex digits that follow it, which is why the last two stand at the end:
    // before a letter from a to f, \x0b would swallow that letter.
    EXPECT_EQ(CBTxtFormat::withoutNewlines(QStringLiteral("a\rb\nc\u2028d\u0085e\u2029f\x0b\x0c")), QStringLiteral("abcdef"));
}

// One value as a cell: the qualifier doubled inside, an apostrophe before what a spreadsheet would
// run as a formula, plain numbers as they are.
TEST(CBTxtFormatTest, ValuesAsCells)
{
    // A sign is left alone only before a whole number: digits must follow the decimal mark and the
    // exponent, so -.5 and -1.5e3 pass while -5. and -1e get the apostrophe. The apostrophe goes
    // in before the qualifiers are doubled. With the apostrophe as qualifier, = becomes '=,
    // doubled ''=, and wrapped '''='.
    const struct
    {
        const char* value;
        int qualifier;
        const char* cell;
    } cases[] = {
        {"Abbey Road", 0, "\"Abbey Road\""},
        {"", 0, "\"\""},
        {"Say \"hi\"", 0, "\"Say \"\"hi\"\"\""},
        {"It's", 1, "'It''s'"},
        {"Say \"hi\"", 1, "'Say \"hi\"'"},
        {"Say \"hi\"", 2, "Say \"hi\""},
        {"=HYPERLINK(\"http://x\",\"t\")", 0, "\"'=HYPERLINK(\"\"http://x\"\",\"\"t\"\")\""},
        {"+1 555 0100", 0, "\"'+1 555 0100\""},
        {"-x", 2, "'-x"},
        {"@SUM(A1)", 0, "\"'@SUM(A1)\""},
        {"\t=1", 0, "\"'\t=1\""},
        {"-5", 0, "\"-5\""},
        {"-3.2", 0, "\"-3.2\""},
        {"+7", 2, "+7"},
        {"-1,5", 0, "\"-1,5\""},
        {"-1.5e3", 0, "\"-1.5e3\""},
        {"-.5", 0, "\"-.5\""},
        {"-5.", 0, "\"'-5.\""},
        {"-1e", 0, "\"'-1e\""},
        {"+", 2, "'+"},
        {"-5 min", 0, "\"'-5 min\""},
        {"-", 0, "\"'-\""},
        {"=", 1, "'''='"},
        // Already behind apostrophes: one more, which the import takes off again.
        {"'=x", 0, "\"''=x\""},
        {"'-5", 0, "\"''-5\""},
        {"'plain", 0, "\"'plain\""},
        {"a=b", 0, "\"a=b\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBTxtFormat::exportCell(QString::fromUtf8(c.value), CBTxtFormat::qualifierString(c.qualifier)),
                  QString::fromUtf8(c.cell))
            << c.value << " / qualifier " << c.qualifier;
}

// Whatever a value holds, the line the export writes cuts back into the same values, for every
// delimiter with a qualifier.
TEST(CBTxtFormatTest, ExportedCellsReadBackAsTheirValues)
{
    // The values put delimiters, qualifiers and leading apostrophes where they could be mistaken
    // for the line's own. The value ";" is written as """;""" with the double quote: each inner
    // quote is doubled, so the semicolon still lies inside the outer pair and does not cut.
    const QStringList values = {
        QStringLiteral("Abbey Road"), QStringLiteral(""), QStringLiteral("Simon; Garfunkel"), QStringLiteral("a,b c\td"),
        QStringLiteral("\"Heroes\" by Bowie"), QStringLiteral("It's"), QStringLiteral("\""), QStringLiteral("''"),
        QStringLiteral("\";\""), QStringLiteral("=HYPERLINK(\"http://x\";\"t\")"), QStringLiteral("-5"),
        QStringLiteral("-x"), QStringLiteral("'=x"), QStringLiteral("''+y"), QStringLiteral("'plain"),
        QStringLiteral("@"), QStringLiteral("ends with \""), QStringLiteral("\" starts"), QStringLiteral("' ; '"),
    };
    // Rows 0 to 3 are semicolon, comma, tab and space. The qualifiers stop at row 1 because row 2
    // is empty: without a qualifier, Simon; Garfunkel would come back as two pieces.
    for (int delimiter = 0; delimiter <= 3; ++delimiter) {
        for (int qualifier = 0; qualifier <= 1; ++qualifier) {
            SCOPED_TRACE(testing::Message() << "delimiter " << delimiter << ", qualifier " << qualifier);
            const QString d = CBTxtFormat::delimiterString(delimiter);
            const QString q = CBTxtFormat::qualifierString(qualifier);
            QStringList cells;
            for (const QString& value : values)
                cells.append(CBTxtFormat::exportCell(value, q));
            // An empty value is written as two qualifiers, so it keeps its place in the line, and
            // the comparison below also checks the number of pieces.
            const QString line = cells.join(d);
            QStringList back;
            for (const QString& piece : CBTxtFormat::splitWithDelimiter(line, d, q))
                back.append(CBTxtFormat::dequalifierString(piece, q));
            EXPECT_EQ(back, values) << line.toStdString();
        }
    }
}

// The lines a file gives, with "!" for a line skipped as not UTF-8.
TEST(CBTxtFormatTest, LineReader)
{
    // This makes 786,449 bytes, 17 more than three times 256 KiB, so the line does not end on a
    // round block size.
    const QByteArray longLine(3 * 256 * 1024 + 17, 'x');
    const struct
    {
        const char* name;
        // The byte-order mark is written as a literal of its own because a \x escape takes in
        // following hex digits: joined to Artist, \xBF would swallow the A.
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"empty file", "", {}},
        {"one line without feed", "a;b", {"a;b"}},
        {"feed at end", "a\nb\n", {"a", "b"}},
        {"empty lines", "\n\n", {"", ""}},
        {"CRLF keeps the return", "a\r\nb\r\n", {"a\r", "b\r"}},
        {"BOM", "\xEF\xBB\xBF" "Artist\nx", {"Artist", "x"}},
        {"BOM only", "\xEF\xBB\xBF", {}},
        {"short file", "\xEF\xBB", {"!"}},
        {"BOM later is a character", "a\n\xEF\xBB\xBF" "b", {"a", QString(QChar(0xFEFF)).append(u'b')}},
        {"Latin-1 line skipped", "one\ncaf\xE9\nthree\n", {"one", "!", "three"}},
        {"cut sequence at end", "one\n\xC3", {"one", "!"}},
        {"surrogate bytes", "\xED\xA0\x80\nok", {"!", "ok"}},
        {"multi-byte", "Bj\xC3\xB6rk\n", {"Bj\u00F6rk"}},
        {"line over several chunks", QByteArray(longLine).append("\nend"), {QString::fromLatin1(longLine), "end"}},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto& c : cases) {
        // The cases share one path. Truncate empties what the case before left, and the file is
        // closed before the reader opens it so that no bytes remain in QFile's buffer.
        const QString path = folder.filePath(QStringLiteral("lines.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        CBTxtLineReader reader(path);
        ASSERT_TRUE(reader.open()) << c.name;
        QStringList lines;
        QString text;
        // The loop ends only at End. Failed has to be ruled out first, because whatever is not
        // Line is listed as "!" and a read error would otherwise look like a skipped line.
        for (CBTxtLineReader::Result r; (r = reader.readLine(&text)) != CBTxtLineReader::Result::End;) {
            ASSERT_NE(r, CBTxtLineReader::Result::Failed) << c.name;
            lines.append(r == CBTxtLineReader::Result::Line ? text : QStringLiteral("!"));
        }
        EXPECT_EQ(lines, c.lines) << c.name;
        // At the end the position counts every byte of the file, including the byte-order mark,
        // the line feeds and the skipped lines: 11 for the case named BOM, whose text and feed
        // take only 8.
        EXPECT_EQ(reader.position(), c.bytes.size()) << c.name;
    }
    // Constructing a reader on a missing file is allowed. The failure shows in open(), which must
    // also leave a text to show.
    CBTxtLineReader missing(folder.filePath(QStringLiteral("none.txt")));
    EXPECT_FALSE(missing.open());
    EXPECT_FALSE(missing.errorString().isEmpty());
}

// A line past the bound is refused ("#") without being held, and the reading goes on with the next
// line; the rest of a line longer than a call passes over is passed over in several calls.
TEST(CBTxtFormatTest, LineReaderRefusesALinePastItsBound)
{
    constexpr qsizetype kMiB = 1024 * 1024;
    // Used twice in the last case: alone it just fits the program's bound, and with one more byte
    // it must be refused.
    const QByteArray atBound(CBTxtLineReader::kLongestLine, 'a');
    const struct
    {
        const char* name;
        // The longest line in bytes that is still given. The line feed is not counted but a
        // carriage return is, so ten digits fit a bound of 10 and the same digits before CRLF make
        // 11.
        qsizetype bound;
        QByteArray bytes;
        QStringList lines;
        // Only the two 9 MiB rows set this; the others leave it out and get false.
        bool passesInSeveralCalls = false;
    } cases[] = {
        {"at the bound", 10, "0123456789\nnext", {"0123456789", "next"}},
        {"one past", 10, "0123456789A\nnext\n", {"#", "next"}},
        {"the return counts", 10, "0123456789\r\nnext", {"#", "next"}},
        {"the byte-order mark does not", 10, "\xEF\xBB\xBF" "0123456789\nnext", {"0123456789", "next"}},
        {"last line without its feed", 10, "ok\n0123456789AB", {"ok", "#"}},
        {"not UTF-8 and too long", 10, "caf\xE9 0123456789\nok", {"#", "ok"}},
        {"past the bound in a later chunk", 10, QByteArray(300 * 1024, 'x') + "\nok", {"#", "ok"}},
        {"a rest of 9 MiB", 10, QByteArray(9 * kMiB, 'x') + "\nok\n", {"#", "ok"}, true},
        {"a rest of 9 MiB to the end", 10, QByteArray(9 * kMiB, 'x'), {"#"}, true},
        {"the program's bound", CBTxtLineReader::kLongestLine, atBound + "\n" + atBound + "b\nok",
         {QString::fromLatin1(atBound), "#", "ok"}},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("lines.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        CBTxtLineReader reader(path, c.bound);
        ASSERT_TRUE(reader.open());
        QStringList lines;
        int passing = 0;
        QString text;
        for (CBTxtLineReader::Result r; (r = reader.readLine(&text)) != CBTxtLineReader::Result::End;) {
            ASSERT_NE(r, CBTxtLineReader::Result::Failed);
            // Length is judged before encoding: the line with the stray \xE9 is 15 bytes against a
            // bound of 10, so it must come back as too long and not as NotUTF8.
            ASSERT_NE(r, CBTxtLineReader::Result::NotUTF8);
            // Passing is counted apart because one refused line may give it several times. Its "#"
            // must still appear exactly once, or the list would not match.
            if (r == CBTxtLineReader::Result::Passing)
                ++passing;
            else
                lines.append(r == CBTxtLineReader::Result::Line ? text : QStringLiteral("#"));
        }
        EXPECT_EQ(lines, c.lines);
        // Only whether Passing occurred is compared, so the amount passed over in one call can
        // change without touching this test.
        EXPECT_EQ(passing > 0, c.passesInSeveralCalls) << passing;
        EXPECT_EQ(reader.position(), c.bytes.size());
    }
}

} // namespace
