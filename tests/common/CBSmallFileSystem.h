#pragma once

// A file system that can really be filled, or made read-only: a small tmpfs mounted over a folder in
// a mount namespace of a child process, so the mount goes with the child. Needs root or the right to
// make namespaces; the test is skipped otherwise.
//
// `run` does the test's work in a forked child and answers what went wrong (empty when nothing
// did); the work may start no threads and no event loop, as the child of a running test has just
// the one thread:
//
//   const CBSmallFileSystem::Run run = CBSmallFileSystem::run(folder, "size=64k", [&] { ... });
//   if (run.skipped) GTEST_SKIP() << run.message;
//   EXPECT_TRUE(run.message.isEmpty()) << run.message;
//
// A test that needs the whole program there (a collection opened, its threads, alerts) begins with
// CB_RUN_ON_SMALL_FILE_SYSTEM(folder, "size=8m"): the test runs again in a fresh process of the same
// executable, started after the mount, where mountedFolder() names the folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace CBSmallFileSystem {

struct Run
{
    bool skipped = false;
    // Why the work failed, or why it was skipped; empty when it passed.
    QString message;
};

inline QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Fills the file system that holds `folder` with the file "filler"; true when it is full.
inline bool fill(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder + QStringLiteral("/filler"));
    const int filler = ::open(name.constData(), O_WRONLY | O_CREAT, 0600);
    if (filler < 0)
        return false;
    const QByteArray block(4096, 'f');
    while (::write(filler, block.constData(), size_t(block.size())) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(filler);
    return full;
}

namespace detail {

inline constexpr int kSkipped = 77;
inline constexpr const char* kVariable = "ARCHIVIST_SMALL_FILE_SYSTEM";

// Forks a child that mounts the tmpfs (`options` are tmpfs's, e.g. "size=64k") and then runs
// `inChild` with the pipe end the parent reads (its standard output and error too, with
// `redirect`); `inChild` ends the child. Everything the child uses is made before the fork.
inline Run forkMounted(const QString& mountPoint, const char* options, bool redirect, const std::function<void(int report)>& inChild)
{
    int report[2];
    if (::pipe(report) != 0)
        return {false, QStringLiteral("no pipe: ") + systemText(errno)};
    const QByteArray point = QFile::encodeName(mountPoint);
    const QByteArray mountOptions = QByteArray(options) + ",mode=0700";
    const pid_t child = ::fork();
    if (child < 0)
        return {false, QStringLiteral("no child: ") + systemText(errno)};
    if (child == 0) {
        ::close(report[0]);
        if (redirect) {
            ::dup2(report[1], STDOUT_FILENO);
            ::dup2(report[1], STDERR_FILENO);
        }
        const auto skip = [&](const char* what) {
            const char* reason = std::strerror(errno);
            [[maybe_unused]] ssize_t written = ::write(report[1], what, std::strlen(what));
            written = ::write(report[1], reason, std::strlen(reason));
            ::_exit(kSkipped);
        };
        if (::unshare(CLONE_NEWNS) != 0)
            skip("no private mount namespace: ");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            skip("mounts cannot be made private: ");
        if (::mount("tmpfs", point.constData(), "tmpfs", MS_NOSUID | MS_NODEV, mountOptions.constData()) != 0)
            skip("no tmpfs could be mounted: ");
        inChild(report[1]);
        ::_exit(127);
    }
    ::close(report[1]);
    QByteArray message;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(report[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, got);
    ::close(report[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return {false, QStringLiteral("the child was lost: ") + systemText(errno)};
    if (!WIFEXITED(status))
        return {false, QStringLiteral("the child ended by signal %1\n").arg(WTERMSIG(status)) + QString::fromUtf8(message)};
    if (WEXITSTATUS(status) == kSkipped)
        return {true, QString::fromUtf8(message)};
    if (WEXITSTATUS(status) == 0)
        return {};
    if (message.isEmpty())
        return {false, QStringLiteral("the child failed (%1)").arg(WEXITSTATUS(status))};
    return {false, QString::fromUtf8(message)};
}

} // namespace detail

inline Run run(const QString& mountPoint, const char* options, const std::function<QString()>& work)
{
    return detail::forkMounted(mountPoint, options, false, [&work](int report) {
        const QByteArray failure = work().toUtf8();
        [[maybe_unused]] const ssize_t written = ::write(report, failure.constData(), size_t(failure.size()));
        ::_exit(failure.isEmpty() ? 0 : 1);
    });
}

// Runs the test that is running now again, alone, in a new process of this executable whose mount
// namespace has the tmpfs at `mountPoint`; its whole output is the message when it fails.
inline Run rerunCurrentTest(const QString& mountPoint, const char* options)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QByteArray filter = QByteArray("--gtest_filter=") + test->test_suite_name() + '.' + test->name();
    const QByteArray variable = QByteArray(detail::kVariable) + '=' + QFile::encodeName(mountPoint);
    char self[] = "/proc/self/exe";
    std::vector<char*> arguments{self, const_cast<char*>(filter.constData()), nullptr};
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(const_cast<char*>(variable.constData()));
    environment.push_back(nullptr);
    return detail::forkMounted(mountPoint, options, true,
                               [&](int) { ::execve(self, arguments.data(), environment.data()); });
}

// The tmpfs's folder inside a rerun; empty in an ordinary run.
inline QString mountedFolder()
{
    return qEnvironmentVariable(detail::kVariable);
}

// Opens a test that runs on the small file system: in the ordinary run it runs the test again in a
// child process with the tmpfs at `folder` (made here) and returns, skipped when no tmpfs can be
// made; in that rerun it goes on.
#define CB_RUN_ON_SMALL_FILE_SYSTEM(folder, options)                                              \
    do {                                                                                          \
        if (CBSmallFileSystem::mountedFolder().isEmpty()) {                                       \
            const QString cbFolder = (folder);                                                    \
            ASSERT_TRUE(QDir().mkpath(cbFolder));                                                 \
            const CBSmallFileSystem::Run cbRun = CBSmallFileSystem::rerunCurrentTest(cbFolder, options); \
            if (cbRun.skipped)                                                                    \
                GTEST_SKIP() << cbRun.message.toStdString();                                      \
            EXPECT_TRUE(cbRun.message.isEmpty()) << cbRun.message.toStdString();                  \
            return;                                                                               \
        }                                                                                         \
    } while (false)

// Copies a folder with everything in it (a package made elsewhere, put on the small file system).
inline bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Makes the tmpfs at `mountPoint` read-only (inside a rerun); empty, or why not.
inline QString remountReadOnly(const QString& mountPoint)
{
    if (::mount(nullptr, QFile::encodeName(mountPoint).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return QStringLiteral("the file system could not be made read-only: ") + systemText(errno);
    return {};
}

} // namespace CBSmallFileSystem
