/*
 * Builds a 13-digit book number from whatever form comes in: the text is stripped, given a 978
 * prefix where needed, cut to twelve digits and completed with a freshly computed check digit. The
 * self-test runs that conversion over four fixed inputs and stops at the first mismatch.
 */
#include "foundation/ISBN.h"

#include "foundation/CBDebugger.h"

#include <QtDebug>

namespace ISBN {

QString ISBN13String(const QString& text)
{
    QString digits = text.trimmed();
    digits.remove(u'-');
    // A 979 number is already an ISBN-13; only ISBN-10s get the 978 prefix.
    const bool isbn13With979 = digits.size() == 13 && digits.startsWith(u"979");
    // "902342493" becomes "978902342493", long enough for the test below; eight digits would reach
    // just eleven and be refused.
    if (!digits.startsWith(u"978") && !isbn13With979)
        digits.prepend(u"978");
    if (digits.size() <= 11) {
        CBSystemLog(QStringLiteral("ISBN string '%1' too short").arg(text));
        return QString();
    }
    // The old check digit goes before the digit test, so the X of "075662441X" does no harm.
    digits.truncate(12);
    int sum = 0;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const QChar c = digits.at(i);
        if (c < u'0' || c > u'9') {
            CBSystemLog(QStringLiteral("ISBN string '%1' contains non-digits").arg(text));
            return QString();
        }
        // The weights 1 and 3 alternate from the first digit: 978902342493 sums to 118, so the
        // check digit is 10 - 8 = 2. The outer remainder below turns a 10 into 0.
        sum += (c.unicode() - u'0') * (i % 2 == 0 ? 1 : 3);
    }
    return digits + QChar(u'0' + (10 - sum % 10) % 10);
}

bool testISBN13()
{
    static const struct { const char* input; const char* expected; } cases[] = {
        {"9789023424932", "9789023424932"},
        {"978902342493", "9789023424932"},
        {"902342493", "9789023424932"},
        {"075662441X", "9780756624415"},
    };
    for (const auto& entry : cases) {
        const QString answer = ISBN13String(QString::fromLatin1(entry.input));
        if (answer != QLatin1String(entry.expected)) {
            qCritical().noquote() << QStringLiteral("testISBN13 FAILED: %1 gave '%2', expected %3")
                                         .arg(QLatin1String(entry.input), answer, QLatin1String(entry.expected));
            return false;
        }
    }
    qInfo().noquote() << QStringLiteral("testISBN13 SUCCEEDED");
    return true;
}

} // namespace ISBN
