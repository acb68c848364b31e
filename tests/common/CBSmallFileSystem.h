#pragma once

// A file system that can really be filled: a small tmpfs mounted over a folder in a mount namespace
// of a child process, so the mount goes with the child. The test's work runs in the child and
// answers what went wrong (empty when nothing did). Needs root or the right to make namespaces;
// the test is skipped otherwise.
//
//   const CBSmallFileSystem::Run run = CBSmallFileSystem::run(folder, "size=64k", [&] { ... });
//   if (run.skipped) GTEST_SKIP() << run.message;
//   EXPECT_TRUE(run.message.isEmpty()) << run.message;

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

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

// `options` are tmpfs's, e.g. "size=64k".
inline Run run(const QString& mountPoint, const char* options, const std::function<QString()>& work)
{
    constexpr int kSkipped = 77;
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
        const auto finish = [&](int code, const QString& text) {
            const QByteArray bytes = text.toUtf8();
            [[maybe_unused]] const ssize_t written = ::write(report[1], bytes.constData(), size_t(bytes.size()));
            ::_exit(code);
        };
        if (::unshare(CLONE_NEWNS) != 0)
            finish(kSkipped, QStringLiteral("no private mount namespace: ") + systemText(errno));
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            finish(kSkipped, QStringLiteral("mounts cannot be made private: ") + systemText(errno));
        if (::mount("tmpfs", point.constData(), "tmpfs", MS_NOSUID | MS_NODEV, mountOptions.constData()) != 0)
            finish(kSkipped, QStringLiteral("no tmpfs could be mounted: ") + systemText(errno));
        const QString failure = work();
        finish(failure.isEmpty() ? 0 : 1, failure);
    }
    ::close(report[1]);
    QByteArray message;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(report[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, got);
    ::close(report[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return {false, QStringLiteral("the child was lost: ") + systemText(errno)};
    if (!WIFEXITED(status))
        return {false, QStringLiteral("the child ended by signal %1").arg(WTERMSIG(status))};
    if (WEXITSTATUS(status) == kSkipped)
        return {true, QString::fromUtf8(message)};
    if (WEXITSTATUS(status) != 0 && message.isEmpty())
        return {false, QStringLiteral("the child failed (%1)").arg(WEXITSTATUS(status))};
    return {false, QString::fromUtf8(message)};
}

} // namespace CBSmallFileSystem
