/*
 * Checks the conversion of typed ISBNs to thirteen digits and the refusal of unusable ones.
 * Accepted input is compared with the expected digits; refused input must give a null string and
 * exactly one log line, which a capture object collects by standing in as Qt's message handler.
 */
#include "foundation/ISBN.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The handler is a plain function pointer without an object, so the list is static and shared.
// Captures must not overlap: constructing a second one empties the list of the first.
class ISBNMessageCapture
{
public:
    ISBNMessageCapture() { s_messages.clear(); m_previous = qInstallMessageHandler(&ISBNMessageCapture::handle); }
    ~ISBNMessageCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& messages() const { return s_messages; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { s_messages.append(message); }
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

TEST(ISBN, convertsToThirteenDigits)
{
    // Nine digits suffice, as the check digit is computed: 075662441 becomes 978075662441, whose
    // digits weighted 1, 3, 1, 3... sum to 105, so 5 completes the next ten.
    const struct { const char* input; const char* expected; } cases[] = {
        {"0-7566-2441-X", "9780756624415"},        // ISBN-10 with X check digit
        {"075662441x", "9780756624415"},
        {" 978-90-234-2493-2 \n", "9789023424932"},
        {"9789023424930", "9789023424932"},        // a wrong check digit is recomputed
        {"978902342493", "9789023424932"},
        {"902342493", "9789023424932"},
        {"979-10-323-0082-4", "9791032300824"},    // 979 numbers are ISBN-13 already
    };
    for (const auto& c : cases)
        EXPECT_EQ(ISBN::ISBN13String(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(ISBN, refusesShortAndNonNumericNumbersWithALogLine)
{
    const struct { const char* input; const char* reason; } cases[] = {
        {"12345", "ISBN string '12345' too short"},
        {"", "ISBN string '' too short"},
        {"07566244AX", "ISBN string '07566244AX' contains non-digits"},
        {"978-0-7566", "ISBN string '978-0-7566' too short"},
        {"ISBN 0756624415", "ISBN string 'ISBN 0756624415' contains non-digits"},
    };
    for (const auto& c : cases) {
        // Made anew for each case, before the call, so that the count covers this input alone.
        ISBNMessageCapture capture;
        EXPECT_TRUE(ISBN::ISBN13String(QString::fromUtf8(c.input)).isNull()) << c.input;
        ASSERT_EQ(capture.messages().size(), 1) << c.input;
        const QString line = capture.messages().first();
        EXPECT_TRUE(line.startsWith(QStringLiteral("ISBN.cpp ["))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral("]: ") + QString::fromUtf8(c.reason))) << line.toStdString();
    }
}

TEST(ISBN, selfTestPasses)
{
    EXPECT_TRUE(ISBN::testISBN13());
}

} // namespace
