#include "platform/CBModalRunner.h"

#include "platform/CBObject.h"
#include "platform/CBSystemLog.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>

namespace {
std::atomic<CBModalRunner*> s_runner{nullptr};
} // namespace

CBModalRunner& CBModalRunner::shared()
{
    CBModalRunner* runner = s_runner.load();
    if (!runner)
        throw CBException(QStringLiteral("NoModalRunner"), QStringLiteral("No modal runner is installed"));
    return *runner;
}

void CBModalRunner::setShared(CBModalRunner* runner)
{
    s_runner.store(runner);
}

CBModalRunner::~CBModalRunner()
{
    CBModalRunner* self = this;
    s_runner.compare_exchange_strong(self, nullptr);
}

int CBModalRunner::questionReturn(int alertReturn)
{
    switch (alertReturn) {
    case CBAlertFirstButtonReturn: return CBAlertDefaultReturn;
    case CBAlertThirdButtonReturn: return CBAlertOtherReturn;
    default: return CBAlertAlternateReturn; // the second button, or no button at all
    }
}

namespace {

// Room for a sentence or two of a server's message: an alert stays a few lines high.
constexpr qsizetype kReplyTextLongest = 300;

bool unreadable(QChar c)
{
    return c == QChar::ReplacementCharacter || (!c.isPrint() && !c.isSpace());
}

} // namespace

QString CBAlertTextForReply(const QString& reply, const QString& what)
{
    if (reply.trimmed().isEmpty())
        return {};
    static const QRegularExpression markup(QStringLiteral("<[^<>]*>"));
    // Its lines run together: a page's title and heading, a list of numbers, stay readable.
    QString line = QString(reply).replace(markup, QStringLiteral(" ")).simplified();
    // Bytes that are no text (a broken transfer, a wrong encoding) come in as characters that
    // cannot be shown; a few of those in words are dropped, a quarter of the text or more means
    // there is nothing to read.
    const QStringView head = QStringView(line).left(kReplyTextLongest);
    const qsizetype bad = std::count_if(head.cbegin(), head.cend(), unreadable);
    QString shown;
    if (bad * 4 > head.size()) {
        shown = QStringLiteral("The answer from the server could not be read; it has been written to the log.");
    } else {
        line.removeIf(unreadable);
        shown = line.simplified();
        if (shown.size() > kReplyTextLongest) {
            // Cut at a word when there is one near the end, and say that it was cut.
            qsizetype cut = shown.lastIndexOf(QLatin1Char(' '), kReplyTextLongest);
            if (cut < kReplyTextLongest * 2 / 3)
                cut = kReplyTextLongest;
            shown = shown.left(cut) + QChar(0x2026);
        }
    }
    if (shown != reply.trimmed())
        CBSystemLog(QStringLiteral("%1 (%2 characters, shown as \"%3\"): %4")
                        .arg(what.isEmpty() ? QStringLiteral("A reply from the server") : what)
                        .arg(reply.size())
                        .arg(shown, reply));
    return shown;
}
