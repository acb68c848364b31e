#include "store/CBStoreTextFunctions.h"

#include "store/CBTextFolding.h"
#include "store/CBTextGrams.h"

#include <QRegularExpression>
#include <sqlite3.h>

namespace {

// The text of a value as a fetched row reads it: UTF-16 from SQLite, no copy. Null for NULL.
QString textOf(sqlite3_value* value)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return {};
    auto* data = static_cast<const QChar*>(sqlite3_value_text16(value));
    const int bytes = sqlite3_value_bytes16(value);
    if (!data)
        return {};
    return QString::fromRawData(data, bytes / 2);
}

bool isAsciiBytes(const char* bytes, int size)
{
    for (int i = 0; i < size; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    return true;
}

void fold(sqlite3_context* context, int, sqlite3_value** arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const QString folded = CBFoldText(textOf(arguments[0]), sqlite3_value_int(arguments[1]));
    sqlite3_result_text16(context, folded.utf16(), int(folded.size() * 2), SQLITE_TRANSIENT);
}

void textHas(sqlite3_context* context, int, sqlite3_value** arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const int position = sqlite3_value_int(arguments[2]);
    const CBTextPosition where = position == 1 ? CBTextPosition::Start
                                 : position == 2 ? CBTextPosition::End
                                                 : CBTextPosition::Anywhere;
    const int options = sqlite3_value_int(arguments[3]);
    if (where == CBTextPosition::Anywhere && (options & CBTextCaseInsensitive)
        && sqlite3_value_type(arguments[0]) == SQLITE_TEXT && sqlite3_value_encoding(arguments[0]) == SQLITE_UTF8) {
        // The needle as lower-case ASCII bytes, made once while it is the statement's constant;
        // empty when it is not ASCII, which no ASCII text can hold.
        auto* lower = static_cast<QByteArray*>(sqlite3_get_auxdata(context, 1));
        if (!lower) {
            lower = new QByteArray;
            const QString needle = textOf(arguments[1]);
            bool ascii = true;
            for (QChar c : needle)
                ascii = ascii && c.unicode() < 0x80;
            if (ascii)
                *lower = needle.toLower().toLatin1();
            sqlite3_set_auxdata(context, 1, lower, [](void* kept) { delete static_cast<QByteArray*>(kept); });
            lower = static_cast<QByteArray*>(sqlite3_get_auxdata(context, 1));
        }
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
        const int size = sqlite3_value_bytes(arguments[0]);
        const int held = bytes && lower ? CBAsciiBytesHoldLowerNeedle(bytes, size, *lower) : -1;
        if (held >= 0) {
            sqlite3_result_int(context, held);
            return;
        }
    }
    const QString needle = textOf(arguments[1]);
    // Most stored texts are plain ASCII: read as the file holds them (UTF-8), with no conversion,
    // since ASCII is the same in UTF-8 and UTF-16. A text that is not UTF-8 already (a bound one)
    // takes the general way, so that no conversion stands between it and what a row reads.
    if (sqlite3_value_type(arguments[0]) == SQLITE_TEXT && sqlite3_value_encoding(arguments[0]) == SQLITE_UTF8) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
        const int size = sqlite3_value_bytes(arguments[0]);
        if (bytes && isAsciiBytes(bytes, size)) {
            sqlite3_result_int(context, CBFoldedAsciiTextHas(where, QLatin1StringView(bytes, size), needle, options) ? 1 : 0);
            return;
        }
    }
    const bool found = CBFoldedTextHas(where, textOf(arguments[0]), needle, options);
    sqlite3_result_int(context, found ? 1 : 0);
}

// A compiled pattern kept with the statement while its pattern argument stays the same.
struct Pattern
{
    std::shared_ptr<const QRegularExpression> expression;
    int options;
};

void deletePattern(void* pattern)
{
    delete static_cast<Pattern*>(pattern);
}

void like(sqlite3_context* context, int, sqlite3_value** arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const int options = sqlite3_value_int(arguments[2]);
    const auto* kept = static_cast<const Pattern*>(sqlite3_get_auxdata(context, 1));
    std::shared_ptr<const QRegularExpression> expression;
    if (kept && kept->options == options) {
        expression = kept->expression;
    } else {
        expression = CBCompileTextPattern(true, textOf(arguments[1]), options);
        // SQLite keeps it only while the argument is a constant of the statement.
        sqlite3_set_auxdata(context, 1, new Pattern{expression, options}, deletePattern);
    }
    const bool matched = expression && CBTextMatchesPattern(*expression, textOf(arguments[0]), options);
    sqlite3_result_int(context, matched ? 1 : 0);
}

// The signature of a text (CBTextGrams.h), NULL for NULL.
void grams(sqlite3_context* context, int, sqlite3_value** arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    const QByteArray signature = CBTextGramSignature(QByteArrayView(bytes, sqlite3_value_bytes(arguments[0])));
    sqlite3_result_blob(context, signature.constData(), int(signature.size()), SQLITE_TRANSIENT);
}

// Whether a signature may hold the needle whose pieces are given. A NULL signature (a NULL text)
// holds nothing.
void gramsMayHold(sqlite3_context* context, int, sqlite3_value** arguments)
{
    if (sqlite3_value_type(arguments[0]) != SQLITE_BLOB) {
        sqlite3_result_int(context, sqlite3_value_type(arguments[0]) == SQLITE_NULL ? 0 : 1);
        return;
    }
    const QByteArrayView signature(static_cast<const char*>(sqlite3_value_blob(arguments[0])), sqlite3_value_bytes(arguments[0]));
    const QByteArrayView pieces(static_cast<const char*>(sqlite3_value_blob(arguments[1])), sqlite3_value_bytes(arguments[1]));
    sqlite3_result_int(context, CBTextGramSignatureMayHold(signature, pieces) ? 1 : 0);
}

void leadingInteger(sqlite3_context* context, int, sqlite3_value** arguments)
{
    sqlite3_result_int(context, CBTextLeadingInteger(textOf(arguments[0])));
}

} // namespace

int CBTextLeadingInteger(QStringView text)
{
    text = text.trimmed();
    qsizetype end = 0;
    if (end < text.size() && (text[end] == u'-' || text[end] == u'+'))
        ++end;
    while (end < text.size() && text[end].isDigit())
        ++end;
    return text.left(end).toInt();
}

bool CBRegisterStoreTextFunctions(sqlite3* db)
{
    // Deterministic: the same arguments always give the same answer, so SQLite may factor them.
    const int flags = SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(db, "cb_fold", 2, flags, nullptr, fold, nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function_v2(db, "cb_has", 4, flags, nullptr, textHas, nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function_v2(db, "cb_like", 3, flags, nullptr, like, nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function_v2(db, "cb_int", 1, flags, nullptr, leadingInteger, nullptr, nullptr, nullptr) == SQLITE_OK
        // UTF-8 for the texts: stored as the file holds them, read without conversion.
        && sqlite3_create_function_v2(db, "cb_grams", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      grams, nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function_v2(db, "cb_grams_may", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, gramsMayHold, nullptr, nullptr, nullptr) == SQLITE_OK;
}
