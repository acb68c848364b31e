// A program of its own moves a collection's images to the other storage place and is killed with
// SIGKILL at one step of the run after another: after each copy, after each comparison of a copy
// with its source, after the save that records the new paths and after each original is removed.
// Reopened after every kill, each stored path of every kind names a file holding the bytes it
// named before, no file is lost or overwritten, and a second run puts every image in its place.

#include "../settings/CBOpenCollection.h"
#include "../settings/CBSettingsSession.h"
#include "CBFullAlbum.h"
#include "CBStoreDump.h"
#include "CBTestPaths.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "model/CBAlbum.h"
#include "model/CBHeader.h"
#include "model/CBTrack.h"
#include "platform/CBWholeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

// The attributes that hold a file path, and of them the images a move may change.
const QStringList kKillTestPathKeys = {QStringLiteral("FrontCover"), QStringLiteral("BackCover"), QStringLiteral("Backdrop"),
                               QStringLiteral("MusicFile"),  QStringLiteral("LyricsFile"), QStringLiteral("URL"),
                               QStringLiteral("Image"),      QStringLiteral("TemplateImage")};
const QStringList kKillTestImageKeys = {QStringLiteral("FrontCover"), QStringLiteral("BackCover"), QStringLiteral("Backdrop"),
                                QStringLiteral("Image"), QStringLiteral("TemplateImage")};

enum class CBMoveDirection { Internal, External };

struct CBMoveHelperRun
{
    QString output;
    QStringList steps; // "copied#1", "saved#1", ... in the order passed
    bool stopped = false;
    bool finished = false;
};

// The stored paths of a store: "<object>.<key>" to the value, for every non-empty path attribute.
QMap<QString, QString> killTestStoredPaths(const QString& dump)
{
    QMap<QString, QString> paths;
    for (const QString& line : dump.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1String(" = \""));
        if (equals < 0 || !line.endsWith(QLatin1Char('"')))
            continue;
        const QString key = line.left(equals);
        if (!kKillTestPathKeys.contains(key.mid(key.lastIndexOf(QLatin1Char('.')) + 1)))
            continue;
        QString value = line.mid(equals + 4);
        value.chop(1);
        value.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        if (!value.isEmpty())
            paths.insert(key, value);
    }
    return paths;
}

bool killTestIsImageKey(const QString& key)
{
    return kKillTestImageKeys.contains(key.mid(key.lastIndexOf(QLatin1Char('.')) + 1));
}

// A copy of the folder `from` at `to`, with everything in it.
bool killTestCopyTree(const QString& from, const QString& to)
{
    if (!QFileInfo(from).isDir())
        return QFile::copy(from, to);
    if (!QDir().mkpath(to))
        return false;
    const QDir dir(from);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!killTestCopyTree(dir.filePath(name), to + QLatin1Char('/') + name))
            return false;
    return true;
}

QByteArray killTestBytes(const QString& path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

class CBMoveFilesKillTest : public CBSettingsSession
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(beginSession({.bundleDefaults = true})); }
    void TearDown() override
    {
        closeDocuments();
        endSession();
    }

    // One collection of its own under `root`, with every kind of stored path.
    struct Scenario
    {
        QString root;
        QString package;
        QString images;
        QString outside;
        QString external;
        QString dump;                   // the store before any run
        QMap<QString, QString> paths;   // its stored paths
        QMap<QString, QByteArray> named; // each stored path whose file is there: the bytes it names
        QMap<QString, QByteArray> files; // every file under root but the store: its bytes
    };

    QString file(const QString& path, const QByteArray& bytes = {})
    {
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(CBWholeFile::write(path, bytes.isEmpty() ? QByteArray("bytes of ") + path.toUtf8() : bytes));
        return path;
    }

    // Images as bare names and as full paths into "Images", full paths outside, a file two
    // records share, missing files, audio, lyrics and link files that never move, a different file
    // already under a moving image's name in each place and an equal one in "Images".
    void makeScenario(Scenario& s, const QString& name)
    {
        s.root = QDir(folder.path()).filePath(name);
        s.package = s.root + QStringLiteral("/Kill.musiclib");
        s.outside = s.root + QStringLiteral("/Outside");
        s.external = s.root + QStringLiteral("/External Images");
        QString error;
        std::shared_ptr<CBMusicDocument> document = CBOpenEmptyCollection(s.package, &error);
        ASSERT_TRUE(document) << str(error);
        s.images = QDir::cleanPath(document->internalCoverDirectory());
        CBManagedObjectContext* context = document->managedObjectContext();
        const auto set = [](CBObject* item, const char* key, const QString& value) {
            item->setValueForKey(value, QLatin1String(key));
        };

        CBFullAlbum::Album full = CBFullAlbum::build(context, QStringLiteral("Album A"));
        set(full.album, "FrontCover", QFileInfo(file(s.images + QStringLiteral("/a-front.jpg"))).fileName());
        set(full.album, "BackCover", file(s.outside + QStringLiteral("/Art/a-back.jpg")));
        set(full.album, "Backdrop", file(s.images + QStringLiteral("/a-backdrop.jpg")));
        set(full.album, "MusicFile", file(s.outside + QStringLiteral("/Music/album.flac")));
        set(full.discs.value(0), "MusicFile", file(s.outside + QStringLiteral("/Music/disc1.flac")));
        set(full.header, "LyricsFile", file(s.outside + QStringLiteral("/Music/side-b.txt")));
        set(full.intro, "MusicFile", file(s.outside + QStringLiteral("/Music/intro.mp3")));
        set(full.intro, "LyricsFile", file(s.outside + QStringLiteral("/Music/intro.txt")));
        set(full.dawn, "MusicFile", s.outside + QStringLiteral("/Music/gone.mp3"));
        for (CBManagedObject* sub : full.intro->children())
            set(sub, "MusicFile", file(s.outside + QStringLiteral("/Music/%1.mp3").arg(sub->valueForKey(QStringLiteral("Title")).toString())));

        const QString shared = file(s.outside + QStringLiteral("/Art/shared.jpg"));
        CBManagedObject* second = CBItem::newObjectWithEntityName(QStringLiteral("Album"), context);
        set(second, "Title", QStringLiteral("Album B"));
        set(second, "FrontCover", shared);
        set(second, "Backdrop", s.outside + QStringLiteral("/Old/gone.jpg"));
        CBManagedObject* third = CBItem::newObjectWithEntityName(QStringLiteral("Album"), context);
        set(third, "Title", QStringLiteral("Album C"));
        set(third, "BackCover", shared);
        set(third, "FrontCover", QStringLiteral("lost.jpg"));

        CBManagedObject* box = CBItem::newObjectWithEntityName(QStringLiteral("Boxset"), QStringLiteral("The Box"), context);
        set(box, "FrontCover", file(s.outside + QStringLiteral("/Box/box-front.jpg"), "the box"));
        set(box, "BackCover", QFileInfo(file(s.images + QStringLiteral("/box-back.jpg"))).fileName());
        CBManagedObject* link = CBItem::newObjectWithEntityName(QStringLiteral("LocalLink"), context);
        set(link, "URL", file(s.outside + QStringLiteral("/Notes/liner.pdf")));
        set(link, "Description", QStringLiteral("Liner notes"));

        CBManagedObject* jazz = CBItem::newObjectWithEntityName(QStringLiteral("Genre"), QStringLiteral("Jazz"), context);
        set(jazz, "Image", file(s.outside + QStringLiteral("/Icons/jazz.png")));
        set(jazz, "TemplateImage", file(s.outside + QStringLiteral("/Icons/jazz-template.png")));
        CBManagedObject* soul = CBItem::newObjectWithEntityName(QStringLiteral("Genre"), QStringLiteral("Soul"), context);
        set(soul, "TemplateImage", QFileInfo(file(s.images + QStringLiteral("/soul-template.png"))).fileName());

        // No record names these: a different file under a name an image takes in either place,
        // and the box's front as it is.
        file(s.images + QStringLiteral("/a-back.jpg"), "someone else's a-back");
        file(s.external + QStringLiteral("/a-front.jpg"), "someone else's a-front");
        file(s.images + QStringLiteral("/box-front.jpg"), "the box");

        ASSERT_TRUE(context->save(&error)) << str(error);
        document->close();
        document.reset();

        s.dump = CBStoreDump::dumpStoreFile(storeOf(s));
        s.paths = killTestStoredPaths(s.dump);
        ASSERT_GE(s.paths.size(), 20) << str(s.dump);
        // What each path names, read the way the program resolves it: a bare name in "Images".
        CBImageStorage::setInternalImageFolderProvider([images = s.images] { return images; });
        for (auto it = s.paths.cbegin(); it != s.paths.cend(); ++it)
            if (const QString path = CBImageStorage::processedPath(*it); QFileInfo(path).isFile())
                s.named.insert(it.key(), killTestBytes(path));
        CBImageStorage::setInternalImageFolderProvider({});
        s.files = filesUnder(s);
    }

    static QString storeOf(const Scenario& s) { return s.package + QStringLiteral("/Music_data"); }

    // Every file under the scenario's root but the collection's store and its journals.
    static QMap<QString, QByteArray> filesUnder(const Scenario& s)
    {
        QMap<QString, QByteArray> files;
        QDirIterator walk(s.root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = QDir::cleanPath(walk.next());
            if (!path.startsWith(s.images + QLatin1Char('/')) && path.startsWith(s.package + QLatin1Char('/')))
                continue;
            if (path.startsWith(s.root + QStringLiteral("/.")))
                continue;
            files.insert(path, killTestBytes(path));
        }
        return files;
    }

    CBMoveHelperRun runHelper(const Scenario& s, CBMoveDirection direction, bool keep, const QString& stopAt)
    {
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), s.root);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), s.root + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), s.root + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("ARCHIVIST_STOP_AT"), stopAt);
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{s.package, direction == CBMoveDirection::Internal ? QStringLiteral("internal") : QStringLiteral("external"),
                              s.external};
        if (keep)
            arguments.append(QStringLiteral("keep"));
        helper.start(CBTestPaths::moveHelper(), arguments);
        CBMoveHelperRun run;
        if (!helper.waitForStarted()) {
            ADD_FAILURE() << "the helper did not start";
            return run;
        }
        // The wait is a safety stop only: the helper ends by itself, killed or done.
        helper.waitForFinished(120000);
        run.output = QString::fromUtf8(helper.readAllStandardOutput());
        static const QRegularExpression stepLine(QStringLiteral("^STEP (\\S+)"), QRegularExpression::MultilineOption);
        for (auto match = stepLine.globalMatch(run.output); match.hasNext();)
            run.steps.append(match.next().captured(1));
        run.stopped = run.output.contains(QStringLiteral("\nSTOPPED ")) && helper.exitStatus() == QProcess::CrashExit;
        run.finished = helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0
                       && run.output.contains(QStringLiteral("DONE"));
        return run;
    }

    // The collection opens; each stored path names a file with the bytes it named before (a path
    // to a missing file is left as it was); only image paths changed; no file was overwritten,
    // and only originals whose bytes a record names elsewhere are gone.
    void checkWhole(const Scenario& s)
    {
        QString error;
        std::shared_ptr<CBMusicDocument> document = CBOpenExistingCollection(s.package, &error);
        ASSERT_TRUE(document) << str(error);
        const QString dump = CBStoreDump::dumpStoreFile(storeOf(s));
        const QMap<QString, QString> paths = killTestStoredPaths(dump);
        EXPECT_EQ(paths.keys(), s.paths.keys());
        for (const QString& key : CBStoreDump::changedKeys(s.dump, dump))
            EXPECT_TRUE(killTestIsImageKey(key)) << str(key) << " changed";
        QSet<QByteArray> reachable;
        for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
            SCOPED_TRACE(str(it.key() + QStringLiteral(" = ") + *it));
            const QString path = CBImageStorage::processedPath(*it);
            EXPECT_TRUE(QDir::isAbsolutePath(path));
            if (!s.named.contains(it.key())) {
                EXPECT_EQ(*it, s.paths.value(it.key()));
                continue;
            }
            EXPECT_TRUE(QFileInfo(path).isFile());
            EXPECT_EQ(killTestBytes(path).toStdString(), s.named.value(it.key()).toStdString());
            reachable.insert(killTestBytes(path));
        }
        document->close();
        const QMap<QString, QByteArray> now = filesUnder(s);
        for (auto it = s.files.cbegin(); it != s.files.cend(); ++it) {
            SCOPED_TRACE(str(it.key()));
            if (now.contains(it.key()))
                EXPECT_EQ(now.value(it.key()).toStdString(), it->toStdString()) << "overwritten";
            else
                EXPECT_TRUE(reachable.contains(*it)) << "lost";
        }
    }

    // After a run to the end: every image that is there lies in "Images" (into it), or outside it
    // (out to the external folder); what moved out lies in the external folder.
    void checkPlaced(const Scenario& s, CBMoveDirection direction)
    {
        const QMap<QString, QString> paths = killTestStoredPaths(CBStoreDump::dumpStoreFile(storeOf(s)));
        for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
            if (!killTestIsImageKey(it.key()) || !s.named.contains(it.key()))
                continue;
            SCOPED_TRACE(str(it.key() + QStringLiteral(" = ") + *it));
            const bool inImages = !it->contains(QLatin1Char('/')) || QFileInfo(*it).absolutePath() == s.images;
            EXPECT_EQ(inImages, direction == CBMoveDirection::Internal);
            const QString before = s.paths.value(it.key());
            const bool wasInImages = !before.contains(QLatin1Char('/')) || QFileInfo(before).absolutePath() == s.images;
            if (direction == CBMoveDirection::External && wasInImages)
                EXPECT_EQ(QFileInfo(*it).absolutePath(), s.external);
        }
    }

    static std::string str(const QString& text) { return text.toStdString(); }
};

} // namespace

TEST_F(CBMoveFilesKillTest, AMoveKilledAtAnyStepLosesNoFile)
{
    struct Case
    {
        const char* name;
        CBMoveDirection direction;
        bool keep;
    };
    const Case cases[] = {
        {"into Images", CBMoveDirection::Internal, false},
        {"out to the external folder", CBMoveDirection::External, false},
        {"into Images, originals kept", CBMoveDirection::Internal, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each run starts from the same scenario, put back in the same place: the records hold
        // full paths.
        Scenario s;
        ASSERT_NO_FATAL_FAILURE(makeScenario(s, QStringLiteral("case-%1").arg(&c - cases)));
        const QString snapshot = s.root + QStringLiteral(".before");
        ASSERT_TRUE(killTestCopyTree(s.root, snapshot));
        const auto restore = [&s, &snapshot] {
            return QDir(s.root).removeRecursively() && killTestCopyTree(snapshot, s.root);
        };

        // An uninterrupted run names the steps to kill at.
        const CBMoveHelperRun listing = runHelper(s, c.direction, c.keep, QString());
        ASSERT_TRUE(listing.finished) << str(listing.output);
        checkWhole(s);
        checkPlaced(s, c.direction);
        const QString steps = listing.steps.join(u' ');
        for (const char* kind : {"copied#1", "verified#1", "saved#1"})
            EXPECT_TRUE(steps.contains(QLatin1String(kind))) << kind << " in " << str(steps);
        EXPECT_EQ(steps.contains(QLatin1String("removed#1")), !c.keep) << str(steps);

        for (const QString& step : listing.steps) {
            // Kept originals: the copies are those of the run that removes them.
            if (c.keep && !step.startsWith(QLatin1String("saved")))
                continue;
            SCOPED_TRACE(str(QStringLiteral("killed after ") + step));
            ASSERT_TRUE(restore());
            const CBMoveHelperRun killed = runHelper(s, c.direction, c.keep, step);
            ASSERT_TRUE(killed.stopped) << str(killed.output);
            checkWhole(s);
            // Run again after the first of each kind of step: it ends the move.
            if (!step.endsWith(QLatin1String("#1")))
                continue;
            const CBMoveHelperRun again = runHelper(s, c.direction, c.keep, QString());
            ASSERT_TRUE(again.finished) << str(again.output);
            checkWhole(s);
            checkPlaced(s, c.direction);
        }
    }
}
