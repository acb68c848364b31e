// A server's reply made fit for an alert: a sentence as it came, a page's words or a long text
// cut to its first few hundred characters, bytes that are no text named as such, and the whole reply in the log whenever
// something was left out.

#include "platform/CBModalRunner.h"

#include "CBWarningCatcher.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// What 64 KiB of random bytes look like once read as the UTF-8 text a reply should be.
QString randomBytesAsText()
{
    QRandomGenerator random(89);
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return QString::fromUtf8(bytes);
}

QString wordsOfLength(qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += QStringLiteral("lorem ipsum dolor sit amet ");
    return text.left(length);
}

} // namespace

TEST(CBAlertTextForReplyTest, ShowsAShortReadableTextAndLogsWhatItLeftOut)
{
    const QString garbage = randomBytesAsText();
    const QString unreadable = QStringLiteral("The answer from the server could not be read; it has been written to the log.");
    struct Case
    {
        const char* name;
        QString reply;
        QString shown; // empty: check the length and the ellipsis instead
        bool logged;
    };
    const Case cases[] = {
        {"the server's sentence", QStringLiteral("Invalid user name or password."),
         QStringLiteral("Invalid user name or password."), false},
        {"nothing", QString(), QString(), false},
        {"a proxy's error page", QStringLiteral("<html><head><title>Service Unavailable</title></head>\n<body><h1>Down</h1></body></html>"),
         QStringLiteral("Service Unavailable Down"), true},
        {"lines after blank ones", QStringLiteral("\n  \nDisk full\nat /srv/cloud/items line 12\n"),
         QStringLiteral("Disk full at /srv/cloud/items line 12"), true},
        {"control characters inside words", QStringLiteral("Bad\x01 request\x7f"), QStringLiteral("Bad request"), true},
        {"random bytes", garbage, unreadable, true},
        {"a long line", wordsOfLength(5000), QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBWarningCatcher log;
        const QString shown = CBAlertTextForReply(c.reply, QStringLiteral("The sync state"));
        if (c.shown.isEmpty() && !c.reply.isEmpty()) {
            EXPECT_LE(shown.size(), 301);
            EXPECT_GE(shown.size(), 200);
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
            EXPECT_TRUE(c.reply.startsWith(shown.chopped(1)));
            EXPECT_FALSE(shown.chopped(1).endsWith(QLatin1Char(' '))); // cut between words
        } else {
            EXPECT_EQ(shown, c.shown);
        }
        if (c.logged) {
            ASSERT_EQ(log.lines().size(), 1);
            EXPECT_TRUE(log.lines().first().contains(QStringLiteral("The sync state (%1 characters").arg(c.reply.size())));
            EXPECT_TRUE(log.lines().first().endsWith(c.reply)); // the whole reply
        } else {
            EXPECT_TRUE(log.lines().isEmpty());
        }
    }
}
