/*
 * Gives each test private environment paths and a fixed clock, so that what a run writes can be
 * compared exactly. SetUp swaps in the paths before the clock, and TearDown clears the CBBackups
 * test settings before it drops the CBEmptyHome that restores the environment. The helpers meet in
 * the same places: useBackupFolder stores the folder a run reads, writeIndex prepares the index at
 * indexPath, and readIndex, digest and integrity look at what the run left.
 */
#pragma once

// A home of its own for tests of backups and start-up: HOME (and so Documents), the data folder
// that holds the support folder and "backups.xml", and the configuration folder, all in the test's
// temporary folder; the environment is put back afterwards. Helpers read and write the index and
// compare copies by their bytes.

#include "CBDocumentFixture.h"

#include "foundation/CBPreferenceKeys.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBBackups.h"
#include "store/CBStoreSQLite.h"

#include <QStandardPaths>

class CBEmptyHome
{
public:
    explicit CBEmptyHome(const QString& root) : m_root(root)
    {
        // The values are taken before the first qputenv. qgetenv gives an empty array both for an
        // unset and for an empty variable, so the flag is kept beside the value to tell them apart
        // on the way back.
        for (const char* name : kVariables)
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        QDir().mkpath(root + QStringLiteral("/.local/share"));
        QDir().mkpath(root + QStringLiteral("/.config"));
        qputenv("HOME", root.toUtf8());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
    }
    ~CBEmptyHome()
    {
        for (const Saved& saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }
    // A copy would put the environment back a second time, possibly while the first object is
    // still relied on.
    CBEmptyHome(const CBEmptyHome&) = delete;
    CBEmptyHome& operator=(const CBEmptyHome&) = delete;

    QString root() const { return m_root; }
    static QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

private:
    static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    struct Saved
    {
        const char* name;
        QByteArray value;
        bool set;
    };
    QString m_root;
    QList<Saved> m_saved;
};

class CBBackupFixture : public CBDocumentFixture
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        home = std::make_unique<CBEmptyHome>(path(QStringLiteral("home")));
        CBBackups::setClockForTesting([] { return clockNow(); });
        CBBackups::resetNoticesForTesting();
    }

    void TearDown() override
    {
        // The base part ends first, while paths still resolve inside the test's home; dropping the
        // home comes last.
        CBDocumentFixture::TearDown();
        CBBackups::setClockForTesting({});
        CBBackups::setStepHookForTesting({});
        CBBackups::setIndexPatienceForTesting({});
        CBBackups::resetNoticesForTesting();
        delegate.setBackupsMenu(nullptr);
        home.reset();
    }

    // Every run in these tests happens at noon on 15 March 2024, local time.
    static QDateTime clockNow() { return QDateTime(QDate(2024, 3, 15), QTime(12, 0, 0)); }
    // Counted from the fixed day, at a time before its noon: 40 days give 4 February 2024, 09:30,
    // as that year has a 29 February, and 0 days give a stamp two and a half hours old.
    static QString stampDaysAgo(int days, QTime time = QTime(9, 30, 0))
    {
        return CBBackups::timeStamp(QDateTime(clockNow().date().addDays(-days), time));
    }

    QString supportFolder() const { return home->root() + QStringLiteral("/.local/share/Music Archivist"); }
    QString indexPath() const { return supportFolder() + QStringLiteral("/backups.xml"); }

    // The backup folder, stored as the user default the runs read.
    QString useBackupFolder(const QString& name)
    {
        const QString folder = path(name);
        defaults().setObject(folder, kPreferencesBackupFolder);
        return folder;
    }

    CBBackupIndex readIndex() const
    {
        CBBackupIndex index;
        QString error;
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value; after a
        // failure the caller gets whatever load left in the index.
        EXPECT_EQ(index.load(indexPath(), &error), CBBackupIndex::Status::Loaded) << str(error);
        return index;
    }

    void writeIndex(const QList<CBBackupCollection>& collections) const
    {
        QDir().mkpath(supportFolder());
        CBBackupIndex index;
        index.collections = collections;
        ASSERT_TRUE(index.save(indexPath()));
    }

    static QStringList fileNames(const QList<CBBackupEntry>& entries)
    {
        QStringList names;
        for (const CBBackupEntry& entry : entries)
            names.append(entry.fileName);
        return names;
    }

    static QByteArray digest(const QString& file)
    {
        return QCryptographicHash::hash(readBytes(file), QCryptographicHash::Sha256);
    }

    // Gives "ok" for a whole store, otherwise the first problem SQLite reports or why the check
    // could not run, so a failed comparison shows the cause.
    static QString integrity(const QString& store)
    {
        CBSQLiteConnection db;
        if (!db.open(store, false, false, nullptr))
            return QStringLiteral("cannot open");
        auto check = db.prepareOnce(QStringLiteral("PRAGMA integrity_check"));
        return check && check->step() == CBSQLiteStatement::Row ? check->text(0) : db.lastError();
    }

    static QString guidOf(CBDocument* document)
    {
        return document->documentPreferences()->value(kSyncPersistDBGUID).toString();
    }

    std::unique_ptr<CBEmptyHome> home;
};
