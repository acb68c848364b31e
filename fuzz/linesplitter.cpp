// The text import's line splitter: a file read line by line, each line without its newlines cut at
// every delimiter (but inside a qualified value) and each piece freed of its qualifiers, for every
// delimiter and qualifier the import window offers; and the text export's cell of each line read
// back as the line. The first byte is a switch: when odd, a long
// first line puts the rest across the reader's chunk boundary at an offset the byte picks.
//
// Each line's bytes are exactly the file's bytes up to its line feed (a skipped line's are not
// UTF-8), the reader comes to the end of the file, the pieces joined by the delimiter are the line,
// a piece changes only when it is qualified or begins with an apostrophe, and what the export
// writes for a value reads back as that value.

#include "FuzzSupport.h"

#include "formats/CBTxtFormat.h"
#include "formats/CBTxtLineReader.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// CBTxtLineReader reads in chunks of this size.
constexpr qsizetype kLineSplitterReaderChunk = 256 * 1024;

QString lineSplitterFile()
{
    static QTemporaryDir folder;
    return folder.filePath(QStringLiteral("lines.txt"));
}

bool lineSplitterIsUTF8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoding is lazy: it runs when the text is taken.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

bool lineSplitterIsNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

void checkLineSplitting(const QString& text)
{
    const QString line = CBTxtFormat::withoutNewlines(text);
    FUZZ_CHECK(std::none_of(line.cbegin(), line.cend(), lineSplitterIsNewline));
    FUZZ_CHECK(line.size() + qsizetype(std::count_if(text.cbegin(), text.cend(), lineSplitterIsNewline)) == text.size());
    for (int delimiterRow = 0; delimiterRow < 4; ++delimiterRow) {
        const QString delimiter = CBTxtFormat::delimiterString(delimiterRow);
        for (int qualifierRow = 0; qualifierRow < 3; ++qualifierRow) {
            const QString qualifier = CBTxtFormat::qualifierString(qualifierRow);
            const QStringList pieces = CBTxtFormat::splitWithDelimiter(line, delimiter, qualifier);
            FUZZ_CHECK(qualifier.isEmpty() ? pieces.size() == line.count(delimiter) + 1
                                           : pieces.size() <= line.count(delimiter) + 1);
            FUZZ_CHECK(pieces.join(delimiter) == line);
            for (const QString& piece : pieces) {
                const QString value = CBTxtFormat::dequalifierString(piece, qualifier);
                FUZZ_CHECK(!value.isNull() || piece.isNull());
                FUZZ_CHECK(value.size() <= piece.size());
                if (value == piece)
                    continue;
                // Only a qualified piece (its qualifiers, doubled ones inside) or the apostrophe
                // before a formula comes off.
                FUZZ_CHECK((!qualifier.isEmpty() && piece.startsWith(qualifier) && piece.endsWith(qualifier))
                           || piece.startsWith(u'\''));
            }
            // What the export writes for the line, twice on one line, reads back as the line: a
            // value without a qualifier only while it holds no delimiter.
            if (qualifier.isEmpty() && line.contains(delimiter))
                continue;
            const QString cell = CBTxtFormat::exportCell(line, qualifier);
            const QStringList back = CBTxtFormat::splitWithDelimiter(cell + delimiter + cell, delimiter, qualifier);
            FUZZ_CHECK(back.size() == 2);
            for (const QString& piece : back)
                FUZZ_CHECK(CBTxtFormat::dequalifierString(piece, qualifier) == line);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Kept from input to input: fresh blocks this large cost more than the rest of the run.
    static QByteArray file;
    file.resize(0);
    qsizetype padding = 0;
    if (data[0] & 1) {
        // One long line that ends a few bytes before the first chunk does.
        padding = kLineSplitterReaderChunk - (data[0] >> 1);
        file.resize(padding - 1, 'x');
        file += '\n';
    }
    file.append(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    {
        QFile out(lineSplitterFile());
        FUZZ_CHECK(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size());
    }

    CBTxtLineReader reader(lineSplitterFile());
    FUZZ_CHECK(reader.open());
    FUZZ_CHECK(reader.size() == file.size());
    // A byte-order mark at the start is no line's.
    qint64 from = file.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QString text;
    for (;;) {
        const CBTxtLineReader::Result result = reader.readLine(&text);
        FUZZ_CHECK(result != CBTxtLineReader::Result::Failed);
        if (result == CBTxtLineReader::Result::End)
            break;
        const qint64 to = reader.position();
        FUZZ_CHECK(to > from && to <= file.size());
        QByteArrayView bytes = QByteArrayView(file).sliced(from, to - from);
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        else
            FUZZ_CHECK(to == file.size());
        FUZZ_CHECK(!bytes.contains('\n'));
        if (result == CBTxtLineReader::Result::NotUTF8) {
            FUZZ_CHECK(!lineSplitterIsUTF8(bytes));
        } else {
            // The long line is only there to move the rest.
            if (from < padding) {
                FUZZ_CHECK(text.size() == bytes.size());
            } else {
                FUZZ_CHECK(lineSplitterIsUTF8(bytes));
                FUZZ_CHECK(text.toUtf8() == bytes);
                checkLineSplitting(text);
            }
        }
        from = to;
    }
    FUZZ_CHECK(from == file.size());
    FUZZ_CHECK(reader.readLine(&text) == CBTxtLineReader::Result::End);
    return 0;
}
