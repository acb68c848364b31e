/*
 * Checks the debug log through the file it leaves behind. Once the switch is on, the first line
 * opens the file and writes a STARTED banner, and closeSharedDebugger adds the STOPPED banner, so
 * a test closes the log before it reads it. The switch, the shared debugger and the folder
 * override are static, which is why the fixture resets them before and after each test and sends
 * the log to a temporary folder. Contents are matched as a whole against patterns, since the time
 * stamps vary.
 */
#include "foundation/CBDebugger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The banner patterns below are built from this one, so it has to come first: constants in one
// file are initialised in the order they are written.
const QString kTime = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
const QString kStarted = u"\n====================== STARTED: " + kTime + u" ======================\n";
const QString kStopped = u"\n====================== STOPPED: " + kTime + u" ======================\n";

// The message becomes part of a regular expression, so the caller must escape special characters
// in it.
QString line(const QString& escapedMessage)
{
    return kTime + u": " + escapedMessage + u"\n";
}

class CBDebuggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_desktop.isValid());
        CBDebugger::closeSharedDebugger();
        CBDebugger::enableDebugger(false);
        CBDebugger::setDesktopFolderOverride(m_desktop.path());
    }
    void TearDown() override
    {
        // The log is closed while the temporary folder still exists; m_desktop is deleted only
        // when the fixture is destroyed, after TearDown.
        CBDebugger::closeSharedDebugger();
        CBDebugger::enableDebugger(false);
        CBDebugger::setDesktopFolderOverride(QString());
    }
    QString logPath() const
    {
        return m_desktop.filePath(QCoreApplication::applicationName() + u" - Debug.txt");
    }
    QString logText() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }
    ::testing::AssertionResult logMatches(const QString& pattern) const
    {
        // The anchors make the pattern cover the whole file, so an extra or missing line fails.
        // Unlike $, \z does not overlook a final line feed.
        const QRegularExpression whole(u"\\A" + pattern + u"\\z");
        const QString text = logText();
        if (whole.match(text).hasMatch())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "log was:\n[" << text.toStdString() << "]";
    }

    QTemporaryDir m_desktop;
};

TEST_F(CBDebuggerTest, offWritesNothingAndSkipsTheMessage)
{
    int built = 0;
    // The counter shows whether the argument was evaluated at all: with the switch off, CBDebugLog
    // must not build its message.
    auto message = [&] {
        ++built;
        return QStringLiteral("costly");
    };
    CBDebugLog(message());
    CBDebugger::addDebug(QStringLiteral("plain"));
    CBDebugger::closeSharedDebugger();
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(CBDebugger::isActive());
    EXPECT_FALSE(QFile::exists(logPath()));
}

TEST_F(CBDebuggerTest, fileIsNamedAfterTheApplicationOnTheDesktop)
{
    EXPECT_EQ(CBDebugger::filePath(), logPath());
}

TEST_F(CBDebuggerTest, bannersAndLinesOfTwoRunsAppend)
{
    {
        // The text already there must survive, which proves that the log appends. The inner block
        // closes this file before the debugger opens it.
        QFile earlier(logPath());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier text\n");
    }
    CBDebugger::enableDebugger(true);
    CBDebugger::addDebug(QStringLiteral("one"));
    // This line must stay directly above the CBDebugLog call, because the log records the line of
    // the call and the expected text is built from this number.
    const int sourceLine = __LINE__ + 1;
    CBDebugLog(QStringLiteral("two"));
    // A message with a line feed is still one entry with a single time stamp in front.
    CBDebugger::addDebug(QStringLiteral("multi\nline"));
    CBDebugger::closeSharedDebugger();
    // The switch stays on: the next line opens the log again.
    CBDebugger::addDebug(QStringLiteral("three"));
    CBDebugger::closeSharedDebugger();

    // The dot and the brackets of the source position would otherwise act as pattern characters.
    const QString source = QRegularExpression::escape(u"CBDebuggerTest.cpp [" + QString::number(sourceLine) + u"]: two");
    EXPECT_TRUE(logMatches(u"earlier text\n" + kStarted + line(QStringLiteral("one")) + line(source)
                           + line(QStringLiteral("multi\nline")) + kStopped + kStarted + line(QStringLiteral("three")) + kStopped));
}

TEST_F(CBDebuggerTest, closingWithoutAnyLineWritesNothing)
{
    CBDebugger::enableDebugger(true);
    EXPECT_TRUE(CBDebugger::isActive());
    CBDebugger::closeSharedDebugger();
    EXPECT_FALSE(QFile::exists(logPath()));
}

TEST_F(CBDebuggerTest, aFolderThatCannotBeWrittenIsTriedAgainByTheNextLine)
{
    CBDebugger::enableDebugger(true);
    // The parent folder does not exist, so opening fails. "lost" is dropped and not kept for
    // later, and the next line opens the log in the new folder with its own STARTED banner.
    CBDebugger::setDesktopFolderOverride(m_desktop.filePath(QStringLiteral("missing/folder")));
    CBDebugger::addDebug(QStringLiteral("lost"));
    CBDebugger::setDesktopFolderOverride(m_desktop.path());
    CBDebugger::addDebug(QStringLiteral("kept"));
    CBDebugger::closeSharedDebugger();
    EXPECT_TRUE(logMatches(kStarted + line(QStringLiteral("kept")) + kStopped));
}

TEST_F(CBDebuggerTest, linesFromManyThreadsNeverMix)
{
    CBDebugger::enableDebugger(true);
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 400;
    const QString padding(300, u'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value because the loop goes on changing it; padding can be a reference
        // because all threads are joined before it goes out of scope.
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < linesPerThread; ++i)
                CBDebugLog(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + padding);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    CBDebugger::closeSharedDebugger();

    // 8 threads with 400 lines each give 3200 lines, so 3205 parts are expected in all.
    QStringList lines = logText().split(u'\n');
    // "", STARTED, the lines, "", STOPPED, "" after the last line feed.
    ASSERT_EQ(lines.size(), threadCount * linesPerThread + 5);
    const QRegularExpression form(u"\\A" + kTime + u": CBDebuggerTest\\.cpp \\[\\d+\\]: thread (\\d+) line (\\d+) x{300}\\z");
    // Thread and line number are joined by a slash, so 1/23 and 12/3 stay distinct. A line written
    // twice would leave the set smaller than 3200.
    QSet<QString> seen;
    // Skips the two parts before the lines and the three after them, leaving indexes 2 to 3201.
    for (qsizetype i = 2; i < lines.size() - 3; ++i) {
        const QRegularExpressionMatch match = form.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        seen.insert(match.captured(1) + u'/' + match.captured(2));
    }
    EXPECT_EQ(seen.size(), threadCount * linesPerThread);
}

TEST(CBDebuggerModifiers, onlyExactlyShiftAndOptionSwitchTheLogOn)
{
    // The match must be exact: Shift and Alt together switch the log on, but one further modifier,
    // even the keypad flag, turns the answer to false.
    const struct { Qt::KeyboardModifiers modifiers; bool expected; } cases[] = {
        {Qt::NoModifier, false},
        {Qt::ShiftModifier, false},
        {Qt::AltModifier, false},
        {Qt::ShiftModifier | Qt::AltModifier, true},
        {Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, false},
        {Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier, false},
        {Qt::ShiftModifier | Qt::AltModifier | Qt::KeypadModifier, false},
        {Qt::ControlModifier | Qt::AltModifier, false},
        {Qt::ShiftModifier | Qt::ControlModifier, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBDebugger::shouldEnableForModifiers(c.modifiers), c.expected) << c.modifiers.toInt();
}

} // namespace
