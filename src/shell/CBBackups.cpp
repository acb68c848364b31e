/*
 * Makes a dated copy of a collection's store, lists it in an XML index in the support folder and
 * deletes copies that have grown too old. run copies to a temporary name, renames the finished
 * copy, adds its entry, saves the index and only then deletes what it pruned; renameCopy likewise
 * saves the index before the old name goes. Both take indexLock against other threads first, then
 * an IndexHold against other programs. File names from the index pass through copyPath before a
 * file is touched, and new names are placed by placeUnderUnusedName.
 */
#include "shell/CBBackups.h"

#include "foundation/CBDebugger.h"
#include "foundation/NSFileManagerAdditions.h"
#include "platform/CBMainThread.h"
#include "platform/CBWholeFile.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kIndexFileName = QStringLiteral("backups.xml");
// 5 March 2024, 14:07:09 becomes 05-03-2024-14_07_09. Stored dates are read back with this format
// and isCopyName holds a pattern of the same shape, so they must change together.
const QString kTimeStampFormat = QStringLiteral("dd-MM-yyyy-HH_mm_ss");
// Another program holds the index only while it reads and writes it.
constexpr int kIndexPatience = 20000;

std::optional<int>& indexPatience()
{
    static std::optional<int> patience;
    return patience;
}

std::function<QDateTime()>& testClock()
{
    static std::function<QDateTime()> current;
    return current;
}

std::function<bool(const QString&)>& stepHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}

QString fileIn(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

// Whether a path runs through a collection package (or is one).
bool runsThroughPackage(const QString& path)
{
    const CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    const QString extension = delegate ? delegate->databaseFileExtension() : QString();
    if (extension.isEmpty())
        return false;
    const QString suffix = QLatin1Char('.') + extension;
    // The test is on the text of the path: links are not resolved, so a caller that must catch
    // them passes a canonical path. With the extension "abc", a part "Music.ABC" counts, while one
    // named just ".abc" is too short to.
    for (const QString& part : QDir::cleanPath(QDir(path).absolutePath()).split(u'/', Qt::SkipEmptyParts))
        if (part.size() > suffix.size() && part.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    return false;
}

// A copy is written as ".<name>.<process id>.partial" and renamed when whole; versions before the
// process id wrote ".<name>.partial".
QString temporaryName(const QString& name)
{
    // "Music" in process 4321 gives ".Music.4321.partial". removeLeftoverTemporaries takes such
    // names apart again, so its pattern must follow any change.
    return QStringLiteral(".%1.%2.partial").arg(name, QString::number(::getpid()));
}

// Whether the process a temporary name carries still runs and is not this one: another instance
// may be writing a copy into the same folder. Runs in this process are serialised, so one of ours
// is a leftover.
bool writtenByAnotherProcess(const QString& processId)
{
    bool ok = false;
    const qlonglong pid = processId.toLongLong(&ok);
    // No number, one out of range or our own id means a leftover. Zero and negative ids must not
    // reach kill, which would take them for process groups.
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid())
        return false;
    // Signal 0 delivers nothing and only asks whether the process exists; EPERM means that it does
    // but may not be signalled by us.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Removes what copies cut short left in the folder (the temporary names and their journal files),
// nothing else: no folder, no other name.
void removeLeftoverTemporaries(const QString& folder)
{
    // The first group is lazy so that the digits go to the second: ".Music.4321.partial-wal"
    // yields "Music" and "4321", while ".Music.partial" leaves the second empty and so counts as a
    // leftover.
    static const QRegularExpression form(QStringLiteral("^\\.(.+?)(?:\\.(\\d+))?\\.partial(?:-wal|-shm|-journal)?$"));
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = form.match(name);
        if (!match.hasMatch() || writtenByAnotherProcess(match.captured(2)))
            continue;
        const QByteArray file = QFile::encodeName(dir.filePath(name));
        struct stat status;
        // lstat looks at the name itself, so a link is unlinked as a link and what it points to
        // stays.
        if (::lstat(file.constData(), &status) != 0 || S_ISDIR(status.st_mode))
            continue;
        if (::unlink(file.constData()) == 0)
            CBDebugLog(QStringLiteral("The unfinished backup copy %1 was removed").arg(dir.filePath(name)));
        else
            CBSystemLog(QStringLiteral("Error: the unfinished backup copy %1 could not be removed: %2")
                            .arg(dir.filePath(name), QString::fromLocal8Bit(std::strerror(errno))));
    }
}

// Reads one `backup` element; the reader stands on its start.
CBBackupEntry readEntry(QXmlStreamReader& xml)
{
    CBBackupEntry entry;
    // readElementText moves the reader past each child. Unknown children are dropped, missing ones
    // leave their field empty, and of a repeated one the last wins.
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        if (name == u"filename")
            entry.fileName = text;
        else if (name == u"appversion")
            entry.appVersion = text;
        else if (name == u"date")
            entry.date = text;
        else if (name == u"nritems")
            entry.itemCount = text;
    }
    return entry;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Renames without ever replacing: 0, or the error. Where the file system cannot refuse to replace,
// the name is claimed with an exclusive create first and then taken over.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These three are taken to mean that the call or its flag is not supported. Other errors go
    // back as they are: placeUnderUnusedName needs EEXIST to try the next name.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // O_EXCL makes the empty file only if the name is free, so the rename that follows replaces
    // nothing but this claim.
    const int claim = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0)
        return errno;
    ::close(claim);
    if (::rename(from.constData(), to.constData()) == 0)
        return 0;
    // Saved before unlink, which may change errno.
    const int failure = errno;
    ::unlink(to.constData());
    return failure;
}

// The hold of this process on the index against other programs: an flock on a file beside it,
// which the system lets go when the holder ends, however it ends.
class IndexHold
{
public:
    explicit IndexHold(const QString& indexPath) : m_path(indexPath + QStringLiteral(".lock")) {}
    // Closing the descriptor releases the lock. The lock file itself stays: if it were removed, a
    // waiting program could lock the old file while a third locks a new one.
    ~IndexHold()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    IndexHold(const IndexHold&) = delete;
    IndexHold& operator=(const IndexHold&) = delete;

    // Tries without blocking and sleeps 10, 20, 40, 80, 160 and then 200 milliseconds between
    // tries, so that the wait can end. Call it once per object, with an error that is not null.
    bool take(QString* error)
    {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            *error = QStringLiteral("the lock %1 of the backup index could not be made: %2").arg(m_path, systemError(errno));
            return false;
        }
        const QDeadlineTimer patience(indexPatience().value_or(kIndexPatience));
        for (int pause = 10;; pause = std::min(pause * 2, 200)) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR) {
                // A file system without locks: the process lock still serialises this program.
                CBDebugLog(QStringLiteral("The backup index is used without its lock %1: %2").arg(m_path, systemError(errno)));
                return true;
            }
            if (patience.hasExpired()) {
                *error = QStringLiteral("the backup index is held by another program (%1)").arg(m_path);
                return false;
            }
            QThread::msleep(pause);
        }
    }

private:
    QString m_path;
    int m_fd = -1;
};

// Keeps an index that does not read beside it as "backups.xml.unreadable-<time stamp>" (a
// suffix "_2" … when that is taken): never over an earlier one. Answers the path kept, or empty.
QString setIndexAside(const QString& indexPath, QString* error)
{
    const QFileInfo index(indexPath);
    const QString base = QStringLiteral("%1.unreadable-%2").arg(index.fileName(), CBBackups::timeStamp(CBBackups::now()));
    const QString name = CBBackups::placeUnderUnusedName(indexPath, index.absolutePath(), base, CBBackups::Naming::Rename, error);
    return name.isEmpty() ? QString() : fileIn(index.absolutePath(), name);
}

void beepOnMainThread()
{
    CBPerformOnMainThread([] { QApplication::beep(); });
}

// Deletes a pruned copy; a copy already gone is no error.
void deleteCopy(const QString& path)
{
    if (!QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.remove())
        CBSystemLog(QStringLiteral("Error: %1 could not be deleted: %2").arg(path, file.errorString()));
}

bool writeIndex(const CBBackupIndex& index, const QString& path)
{
    QString error;
    if (index.save(path, &error))
        return true;
    beepOnMainThread();
    CBSystemLog(QStringLiteral("Could not write document out... %1").arg(error));
    return false;
}

} // namespace

// ---- The index ----

QString CBBackupIndex::defaultPath()
{
    const QString folder = NSFileManagerAdditions::applicationSupportDirectory();
    return folder.isEmpty() ? QString() : fileIn(folder, kIndexFileName);
}

// Clears collections first, so they are empty after any status but Loaded. The statuses steer run:
// Missing starts a new index, Unreadable has the file set aside, and Inaccessible stops the run,
// since saving would replace entries it could not see.
CBBackupIndex::Status CBBackupIndex::load(const QString& path, QString* error)
{
    collections.clear();
    QFile file(path);
    if (!file.exists())
        return Status::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return Status::Inaccessible;
    }
    const QByteArray bytes = file.readAll();
    // A read error can leave bytes short; parsing them would make a good index look Unreadable and
    // have it set aside.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return Status::Inaccessible;
    }
    return read(bytes, error);
}

CBBackupIndex::Status CBBackupIndex::read(const QByteArray& bytes, QString* error)
{
    collections.clear();
    // The reader refuses entity expansions beyond its limit (a "billion laughs") as an error.
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != u"backups") {
        if (error)
            *error = xml.hasError() ? xml.errorString() : QStringLiteral("it holds no backups element");
        return Status::Unreadable;
    }
    // Each pass must consume its element whole, by skipping it or reading to its end, or the next
    // readNextStartElement would step into its children.
    while (xml.readNextStartElement()) {
        if (xml.name() != u"database") {
            xml.skipCurrentElement();
            continue;
        }
        CBBackupCollection collection;
        collection.name = xml.attributes().value(QStringLiteral("name")).toString();
        collection.guid = xml.attributes().value(QStringLiteral("guid")).toString();
        while (xml.readNextStartElement()) {
            if (xml.name() == u"backup")
                collection.backups.append(readEntry(xml));
            else
                xml.skipCurrentElement();
        }
        collections.append(collection);
    }
    // What follows the root must be well-formed too: a file cut short or joined to another is no
    // index.
    while (!xml.atEnd())
        xml.readNext();
    // atEnd also turns true on an error, so this one test covers the loops above, which simply
    // stop at one. What they gathered is dropped, so no half-read list is handed on.
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("%1 (line %2)").arg(xml.errorString(), QString::number(xml.lineNumber()));
        collections.clear();
        return Status::Unreadable;
    }
    return Status::Loaded;
}

bool CBBackupIndex::save(const QString& path, QString* error) const
{
    return CBWholeFile::write(path, toXml(), error);
}

QByteArray CBBackupIndex::toXml() const
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(-1);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("backups"));
    for (const CBBackupCollection& collection : collections) {
        xml.writeStartElement(QStringLiteral("database"));
        xml.writeAttribute(QStringLiteral("name"), collection.name);
        if (!collection.guid.isEmpty())
            xml.writeAttribute(QStringLiteral("guid"), collection.guid);
        for (const CBBackupEntry& entry : collection.backups) {
            xml.writeStartElement(QStringLiteral("backup"));
            xml.writeTextElement(QStringLiteral("filename"), entry.fileName);
            xml.writeTextElement(QStringLiteral("appversion"), entry.appVersion);
            xml.writeTextElement(QStringLiteral("date"), entry.date);
            xml.writeTextElement(QStringLiteral("nritems"), entry.itemCount);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// The guid wins over the name, and the name matches only an entry without a guid: asked for
// "Music" with guid B, an entry "Music" with guid A is passed over, so two collections of one name
// keep separate lists. The pointer leads into collections and is good until that list changes.
const CBBackupCollection* CBBackupIndex::findCollection(const QString& name, const QString& guid) const
{
    if (!guid.isEmpty())
        for (const CBBackupCollection& collection : collections)
            if (collection.guid == guid)
                return &collection;
    for (const CBBackupCollection& collection : collections)
        if (collection.name == name && collection.guid.isEmpty())
            return &collection;
    return nullptr;
}

// An entry found by name takes on the guid, so that it is still found after the collection is
// renamed. The reference is good until collections next grows or shrinks.
CBBackupCollection& CBBackupIndex::collectionFor(const QString& name, const QString& guid)
{
    if (const CBBackupCollection* found = findCollection(name, guid)) {
        auto& collection = const_cast<CBBackupCollection&>(*found);
        if (collection.guid.isEmpty())
            collection.guid = guid;
        return collection;
    }
    collections.append(CBBackupCollection{name, guid, {}});
    return collections.last();
}

// ---- Helpers ----

std::mutex& CBBackups::indexLock()
{
    // Held by run, renameCopy and entries while they work. It is not recursive: a thread that
    // already holds it must not call any of the three.
    static std::mutex lock;
    return lock;
}

void CBBackups::setIndexPatienceForTesting(std::optional<int> milliseconds)
{
    indexPatience() = milliseconds;
}

bool CBBackups::isInPackage(const QString& path)
{
    return runsThroughPackage(path);
}

QString CBBackups::timeStamp(const QDateTime& date)
{
    return date.toLocalTime().toString(kTimeStampFormat);
}

QDateTime CBBackups::dateFromTimeStamp(const QString& text)
{
    return QDateTime::fromString(text, kTimeStampFormat);
}

// Counts calendar days, not spans of 24 hours: from 23:50 to 00:10 the next day is 1, from 00:10
// to 23:50 the same day is 0.
int CBBackups::daysBetween(const QDateTime& from, const QDateTime& to)
{
    return int(from.toLocalTime().date().daysTo(to.toLocalTime().date()));
}

// Tries base, then base_2, base_3 and so on up to base_9999, letting the file system itself refuse
// a taken name; looking first and acting later would leave a gap for another program. Link keeps
// the old name beside the new one, Rename gives it up. Answers the name without its folder, or an
// empty string.
QString CBBackups::placeUnderUnusedName(const QString& from, const QString& folder, const QString& base, Naming how,
                                        QString* error)
{
    const QByteArray source = QFile::encodeName(from);
    int failure = 0;
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? base : QStringLiteral("%1_%2").arg(base, QString::number(n));
        const QByteArray target = QFile::encodeName(fileIn(folder, name));
        failure = how == Naming::Link ? (::link(source.constData(), target.constData()) == 0 ? 0 : errno)
                                      : renameNoReplace(source, target);
        if (failure == 0)
            return name;
        if (failure != EEXIST)
            break;
    }
    if (error)
        *error = QStringLiteral("%1 could not be given the name %2 in %3: %4").arg(from, base, folder, systemError(failure));
    return QString();
}

// Turns a file name into a path below the canonical backup folder, or into an empty string when
// the name, the folder or a link could lead elsewhere.
QString CBBackups::copyPath(const QString& folder, const QString& fileName)
{
    auto refuse = [&](const QString& why) {
        CBDebugLog(QStringLiteral("The backup entry \"%1\" is not used: %2").arg(fileName, why));
        return QString();
    };
    if (fileName.isEmpty() || fileName == u"." || fileName == u".." || fileName.contains(u'/') || fileName.contains(QChar(0)))
        return refuse(QStringLiteral("it is no plain file name"));
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (realFolder.isEmpty() || !QFileInfo(realFolder).isDir())
        return refuse(QStringLiteral("the backup folder %1 is missing").arg(folder));
    if (CBBackups::isInPackage(realFolder))
        return refuse(QStringLiteral("the backup folder %1 lies inside a collection package").arg(folder));
    const QString path = fileIn(realFolder, fileName);
    struct stat status;
    // A name with no file behind it is accepted: run needs that to drop entries whose copy is
    // gone, and renameCopy to check a new name.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT ? path : refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(status.st_mode)) {
        const QString real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty())
            return refuse(QStringLiteral("it is a link to nothing"));
        // The added slash keeps a neighbour out: for the folder /b/copies, a link to /b/copies2/x
        // begins with the same letters but not with /b/copies/.
        if (!real.startsWith(realFolder + QLatin1Char('/')) || CBBackups::isInPackage(real))
            return refuse(QStringLiteral("it leads to %1, outside the backup folder").arg(real));
    }
    // For a link this is the link's own path, so deleting it removes the link and not the file it
    // leads to.
    return path;
}

bool CBBackups::isCopyName(const QString& fileName)
{
    // The shape run gives: "Music_05-03-2024-14_07_09", with "_2" after it when that was taken.
    // The digits alone do not suffice: 45-03-2024 fits the pattern but fails as a date.
    static const QRegularExpression form(QStringLiteral("^.+_(\\d{2}-\\d{2}-\\d{4}-\\d{2}_\\d{2}_\\d{2})(?:_\\d+)?$"));
    const QRegularExpressionMatch match = form.match(fileName);
    return match.hasMatch() && !fileName.contains(u'/') && dateFromTimeStamp(match.captured(1)).isValid();
}

namespace {

QSet<CBBackups::Notice>& noticesGiven()
{
    static QSet<CBBackups::Notice> given;
    return given;
}

} // namespace

bool CBBackups::firstNotice(Notice notice)
{
    CBAssertIsMainThread();
    if (noticesGiven().contains(notice))
        return false;
    noticesGiven().insert(notice);
    return true;
}

void CBBackups::resetNoticesForTesting()
{
    noticesGiven().clear();
}

QDateTime CBBackups::now()
{
    return testClock() ? testClock()() : QDateTime::currentDateTime();
}

void CBBackups::setClockForTesting(std::function<QDateTime()> current)
{
    testClock() = std::move(current);
}

// True means go on, and without a hook it is the only answer. Where a caller ignores the answer,
// the call just marks a point that a test can watch.
bool CBBackups::step(const QString& name)
{
    return !stepHook() || stepHook()(name);
}

void CBBackups::setStepHookForTesting(std::function<bool(const QString&)> hook)
{
    stepHook() = std::move(hook);
}

// ---- The run ----

CBBackupOutcome CBBackups::run(const CBBackupRequest& request)
{
    CBBackupOutcome outcome;
    auto fail = [&](const QString& why) {
        outcome.error = why;
        CBSystemLog(QStringLiteral("Error: %1").arg(why));
        return outcome;
    };
    // Held to the end, so runs in this process follow one another; removeLeftoverTemporaries
    // counts on that when it treats this process's own temporary files as leftovers.
    std::lock_guard<std::mutex> lock(indexLock());
    const QString indexPath = CBBackupIndex::defaultPath();
    if (indexPath.isEmpty())
        return fail(QStringLiteral("there is no support folder for the backup index"));
    QString message;

    // Nothing is written or deleted inside a collection package.
    const auto packageFolder = [&] {
        return fail(QStringLiteral("the backup folder %1 lies inside a collection package: no backup was made").arg(request.folder));
    };
    if (isInPackage(request.folder))
        return packageFolder();
    if (!QFileInfo(request.folder).isDir() && !QDir().mkpath(request.folder))
        return fail(QStringLiteral("Create folder failed %1").arg(request.folder));
    // Asked again now that the folder exists and its links can be resolved: a plain-looking path
    // may lead into a package.
    if (isInPackage(QFileInfo(request.folder).canonicalFilePath()))
        return packageFolder();
    removeLeftoverTemporaries(request.folder);

    // Written under a temporary name and renamed when whole, so a copy that a stop cuts short is
    // never taken for one; the next run removes it.
    const QString base = request.displayName + QLatin1Char('_') + timeStamp(now());
    const QString partial = fileIn(request.folder, temporaryName(base));
    auto discard = [&](const QString& why) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(partial + QLatin1String(suffix));
        return fail(why);
    };
    const auto progress = [](int, int) { return step(QStringLiteral("backup copying")); };
    if (!CBPersistentStoreCoordinator::copyStoreFile(request.storePath, partial, &message, progress))
        return discard(message);
    if (!step(QStringLiteral("backup copied")))
        return discard(QStringLiteral("the copy was stopped"));
    // Counted in the copy: the collection may still be opening.
    const qint64 count = request.model ? CBPersistentStoreCoordinator::countObjectsInStoreFile(
                                             *request.model, partial, request.entityName, &message)
                                       : -1;
    if (count < 0)
        return discard(message);
    // Two runs within one second share a base, and the second copy gets "_2".
    const QString name = placeUnderUnusedName(partial, request.folder, base, Naming::Rename, &message);
    if (name.isEmpty())
        return discard(message);
    step(QStringLiteral("backup renamed"));
    // A copy no entry names would never be pruned or offered: it goes when it cannot be listed.
    const QString copy = fileIn(request.folder, name);
    // From here on the copy has its final name, so failures go through unlisted and no longer
    // through discard.
    auto unlisted = [&](const QString& why) {
        QFile::remove(copy);
        return fail(why);
    };

    // From reading the index to writing it, no other program's run comes between.
    IndexHold hold(indexPath);
    // Taken only after the copying and counting, so other programs wait just for the work on the
    // index and the pruning. Released when run returns.
    if (!hold.take(&message))
        return unlisted(message);
    CBBackupIndex index;
    switch (index.load(indexPath, &message)) {
    case CBBackupIndex::Status::Unreadable: {
        // Kept because setIndexAside may write its own error into message.
        const QString why = message;
        outcome.setAsideIndex = setIndexAside(indexPath, &message);
        if (outcome.setAsideIndex.isEmpty())
            return unlisted(QStringLiteral("the backup index %1 cannot be read (%2) and could not be kept aside: %3")
                                .arg(indexPath, why, message));
        CBSystemLog(QStringLiteral("The backup index %1 cannot be read (%2): it was kept as %3 and a new one begins")
                        .arg(indexPath, why, outcome.setAsideIndex));
        index.collections.clear();
        break;
    }
    case CBBackupIndex::Status::Inaccessible:
        return unlisted(QStringLiteral("the backup index %1 cannot be read: %2").arg(indexPath, message));
    case CBBackupIndex::Status::Loaded:
    case CBBackupIndex::Status::Missing:
        break;
    }
    if (!step(QStringLiteral("backup index read")))
        return unlisted(QStringLiteral("the run was stopped"));

    // A reference into index.collections, so nothing may be added to that list below.
    CBBackupCollection& mine = index.collectionFor(request.displayName, request.guid);
    // Read after the copying, so it can be later than the time in the file name. One reading
    // serves both the new entry and the ages below.
    const QDateTime stamped = now();
    mine.backups.append(CBBackupEntry{name, request.appVersion, timeStamp(stamped), QString::number(count)});

    // Only now that a good copy is recorded do older ones go.
    QStringList pruned;
    // Starts at size minus 2 to pass over the entry just added: with four entries i runs 2, 1, 0,
    // and with one the loop does not start. Going backwards keeps the indexes still to come right
    // after removeAt.
    for (qsizetype i = mine.backups.size() - 2; i >= 0; --i) {
        const CBBackupEntry& entry = mine.backups.at(i);
        // A name that could reach another file keeps its entry as it is.
        const QString file = copyPath(request.folder, entry.fileName);
        if (file.isEmpty() || entry.fileName == request.protectedFileName)
            continue;
        bool prune = !QFileInfo::exists(file);
        if (!prune && request.keepDays) {
            // With keepDays 7 and today 8 March, an entry of 1 March has age 7 and goes, one of 2
            // March has age 6 and stays. A date that cannot be read counts as age 0, so a usual
            // limit keeps its copy.
            const QDateTime date = dateFromTimeStamp(entry.date);
            const int age = date.isValid() ? daysBetween(date, stamped) : 0;
            prune = age >= *request.keepDays;
        }
        if (prune) {
            pruned.append(file);
            mine.backups.removeAt(i);
        }
    }
    if (!writeIndex(index, indexPath))
        // The index still lists the older copies: they stay.
        return unlisted(QStringLiteral("the backup index %1 could not be written").arg(indexPath));
    outcome.fileName = name;
    outcome.entries = mine.backups;
    outcome.recorded = true;
    step(QStringLiteral("backup listed"));
    // Deleted after the index is saved: if the run ends in between, files are left over but no
    // entry names a copy this run has deleted.
    for (const QString& file : pruned)
        deleteCopy(file);
    return outcome;
}

// Gives a copy a new file name and makes the index follow. Answers the name it really got, which
// may carry a suffix such as "_2", or an empty string. The old name stays until the index is
// saved, so the backup can still be reached when an earlier step fails.
QString CBBackups::renameCopy(const QString& folder, const QString& collectionName, const QString& guid,
                              const QString& fileName, const QString& newFileName, QString* error)
{
    auto fail = [&](const QString& why) {
        CBSystemLog(QStringLiteral("Error: %1").arg(why));
        if (error)
            *error = why;
        return QString();
    };
    std::lock_guard<std::mutex> lock(indexLock());
    const QString from = copyPath(folder, fileName);
    if (from.isEmpty())
        return fail(QStringLiteral("the backup \"%1\" is no file of the backup folder %2").arg(fileName, folder));
    if (!QFileInfo(from).isFile())
        return fail(QStringLiteral("the backup %1 is missing").arg(from));
    // The new name is held to the same rule: it is made of texts the index holds.
    if (copyPath(folder, newFileName).isEmpty())
        return fail(QStringLiteral("the backup %1 cannot take the name \"%2\" in the backup folder").arg(from, newFileName));
    const QString indexPath = CBBackupIndex::defaultPath();
    if (indexPath.isEmpty())
        return fail(QStringLiteral("there is no support folder for the backup index"));
    QString message;
    IndexHold hold(indexPath);
    if (!hold.take(&message))
        return fail(message);
    CBBackupIndex index;
    const CBBackupIndex::Status status = index.load(indexPath, &message);
    if (status == CBBackupIndex::Status::Unreadable || status == CBBackupIndex::Status::Inaccessible)
        return fail(QStringLiteral("the backup index cannot be read: %1").arg(message));

    // Both names stand for the copy until the index names the new one; then the old one goes. A
    // file system without links gets a second copy, made aside and named the same careful way.
    const QString place = QFileInfo(from).absolutePath();
    // A new name equal to the old one is taken as well, by the copy itself, and so ends in "_2".
    QString name = placeUnderUnusedName(from, place, newFileName, Naming::Link, &message);
    if (name.isEmpty()) {
        const QString partial = fileIn(place, temporaryName(newFileName));
        if (CBPersistentStoreCoordinator::copyStoreFile(from, partial, &message))
            name = placeUnderUnusedName(partial, place, newFileName, Naming::Rename, &message);
        // After a good rename this name no longer exists and the call does nothing; otherwise it
        // removes the unfinished copy.
        QFile::remove(partial);
        if (name.isEmpty())
            return fail(QStringLiteral("%1 could not be given the name %2: %3").arg(from, newFileName, message));
    }
    const QString to = fileIn(place, name);
    step(QStringLiteral("restore linked"));
    if (const CBBackupCollection* found = index.findCollection(collectionName, guid)) {
        auto& collection = const_cast<CBBackupCollection&>(*found);
        for (CBBackupEntry& entry : collection.backups)
            if (entry.fileName == fileName)
                entry.fileName = name;
    }
    if (!writeIndex(index, indexPath)) {
        QFile::remove(to);
        return fail(QStringLiteral("the backup index could not be written"));
    }
    step(QStringLiteral("restore listed"));
    // Too late to fail: the saved index no longer needs the old name, so one that cannot be
    // removed is only logged.
    if (!QFile::remove(from))
        CBSystemLog(QStringLiteral("Error: the old name %1 of the restored backup could not be removed").arg(from));
    return name;
}

// Answers an empty list for any status but Loaded and for an unknown collection; unlike run it
// leaves an unreadable index where it is. It takes only the process lock, so it does not wait for
// other programs.
QList<CBBackupEntry> CBBackups::entries(const QString& collectionName, const QString& guid)
{
    std::lock_guard<std::mutex> lock(indexLock());
    CBBackupIndex index;
    const QString indexPath = CBBackupIndex::defaultPath();
    if (indexPath.isEmpty() || index.load(indexPath) != CBBackupIndex::Status::Loaded)
        return {};
    const CBBackupCollection* collection = index.findCollection(collectionName, guid);
    return collection ? collection->backups : QList<CBBackupEntry>();
}
