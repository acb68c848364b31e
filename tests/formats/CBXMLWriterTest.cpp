/*
 * Runs the export writers on real files in temporary folders and compares the bytes, the reported
 * length and the folder listing with what is expected. A writer gets its path when constructed,
 * takes content through its element or raw string calls, and puts the result in place at finish();
 * until then the target keeps its earlier content. Failures along the way surface as the result
 * and error text of finish(), so the tests look there and not at the single write calls. Folder
 * listings include hidden names because the writer's temporary is a hidden file beside the target.
 */
#include "formats/CBTxtExportWriter.h"
#include "formats/CBXMLWriter.h"

#include "CBSmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 39 bytes with the newline, which is the length the tests expect from a writer that has been
// given no content yet.
const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// A file that can't be opened gives "(missing)" instead of empty bytes, so a comparison tells an
// absent file from an empty one.
QByteArray writerFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Gives back the bytes it was passed, or "(not written)", so a caller can check the set-up by
// comparing the result with its own input. The file is closed on return, before the caller goes
// on.
QByteArray writerFileOf(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return "(not written)";
    return bytes;
}

struct WriterCase
{
    const char* name;
    // Gets a writer that already holds the declaration. It must close the elements it opens, as
    // the loop expects an empty element stack afterwards.
    std::function<void(CBXMLWriter&)> write;
    QByteArray expected; // after the declaration line
    // Nonzero only where a case sets the tab count itself: opening and closing elements cancel
    // out, but setTabCount() stays in force.
    int depthAfter = 0;
};

} // namespace

// Each case starts on a path that already holds a file: the writer replaces it as a whole.
TEST(CBXMLWriterTest, WritesEachFormByteForByte)
{
    const WriterCase cases[] = {
        {"only the declaration", [](CBXMLWriter&) {}, ""},
        {"escaped content at depth 2",
         [](CBXMLWriter& w) {
             w.setTabCount(2);
             w.insertXMLElement("title", std::nullopt, "Rock < Roll & Co");
         },
         "\t\t<title>Rock &lt; Roll &amp; Co</title>\n", 2},
        {"empty element at depth 1, then a container",
         [](CBXMLWriter& w) {
             // The container is indented at the depth set here and its child one deeper: one tab
             // for discs, two for disc, and back to one for the closing tag.
             w.setTabCount(1);
             // No attribute dictionary plus empty content gives the short form <empty/>. With a
             // dictionary, even an empty one, both tags are written, as the genre case below
             // shows.
             w.insertXMLElement("empty", std::nullopt, "");
             w.startXMLElement("discs");
             w.insertXMLElement("disc", std::nullopt, "1");
             w.endXMLElement();
         },
         "\t<empty/>\n\t<discs>\n\t\t<disc>1</disc>\n\t</discs>\n", 1},
        {"attribute values as given, empty content",
         [](CBXMLWriter& w) {
             w.insertXMLElement("field", QVariantMap{{"id", "ttUp"}, {"label", "say \"up\""}}, QString());
         },
         "<field id=\"ttUp\" label=\"say \"up\"\"></field>\n"},
        {"an empty dictionary still writes both tags",
         [](CBXMLWriter& w) { w.insertXMLElement("genre", QVariantMap(), QString()); }, "<genre></genre>\n"},
        {"CDATA content unchanged",
         [](CBXMLWriter& w) {
             w.startXMLElement("music", QVariantMap{{"id", "7"}});
             w.insertXMLElementWithCData("notes", std::nullopt, "a <b> & ]]> c");
             w.insertXMLElementWithCData("empty", std::nullopt, "");
             w.endXMLElement();
         },
         "<music id=\"7\">\n\t<notes><![CDATA[a <b> & ]]> c]]></notes>\n\t<empty/>\n</music>\n"},
        {"raw appends keep depth and stack",
         [](CBXMLWriter& w) {
             w.startXMLElement("musiclist");
             // A raw append gets neither tabs nor a newline, so the closing tag follows on the
             // same line. The start tag before it did end its line.
             w.writeString(QStringLiteral("<music>Björk</music>"));
             w.endXMLElement();
         },
         "<musiclist>\n<music>Bj\xc3\xb6rk</music></musiclist>\n"},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath("export.xml");
        // 50 bytes against the declaration's 39: in the case that writes nothing more, overwriting
        // in place without cutting the file would leave 11 old bytes at the end.
        const QByteArray earlier = "earlier content, longer than the declaration line\n";
        ASSERT_EQ(writerFileOf(path, earlier), earlier);
        CBXMLWriter writer(path);
        // The declaration counts from construction on, before any content call.
        EXPECT_EQ(writer.fileLength(), 39u);
        c.write(writer);
        EXPECT_EQ(writer.tabCount(), c.depthAfter);
        EXPECT_TRUE(writer.elementStack().isEmpty());
        QString error;
        ASSERT_TRUE(writer.finish(&error)) << error.toStdString();
        EXPECT_EQ(writerFileBytes(path), kDeclaration + c.expected);
        // The length is in bytes, not characters: the ö of the raw append counts as two. It can
        // still be asked for after finish().
        EXPECT_EQ(writer.fileLength(), quint32(kDeclaration.size() + c.expected.size()));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.xml"});
    }
}

TEST(CBXMLWriterTest, StartTagForms)
{
    // The bare tag comes without tabs or newline. Here a missing and an empty dictionary give the
    // same text, unlike in insertXMLElement() with empty content.
    EXPECT_EQ(CBXMLWriter::xmlStartTag("music", std::nullopt), "<music>");
    EXPECT_EQ(CBXMLWriter::xmlStartTag("music", QVariantMap()), "<music>");
    EXPECT_EQ(CBXMLWriter::xmlStartTag("musicinfo", QVariantMap{{"creationdate", "07-03-2016 21:05:09"}}),
              "<musicinfo creationdate=\"07-03-2016 21:05:09\">");
}

// A cancelled export, or one whose writer is dropped, leaves the earlier file and no temporary.
TEST(CBXMLWriterTest, AbandonedFileLeavesTheEarlierOne)
{
    // Two ways to end without finish(). After abandon() the writer object still exists while the
    // folder is checked, so the temporary has to be gone through that call and not through the
    // destructor.
    const std::function<void(std::unique_ptr<CBXMLWriter>&)> ends[] = {
        [](std::unique_ptr<CBXMLWriter>& w) { w->abandon(); },
        [](std::unique_ptr<CBXMLWriter>& w) { w.reset(); },
    };
    for (const auto& end : ends) {
        QTemporaryDir folder;
        const QString path = folder.filePath("export.xml");
        writerFileOf(path, "good\n");
        auto writer = std::make_unique<CBXMLWriter>(path);
        writer->writeString("<musicinfo>");
        end(writer);
        EXPECT_EQ(writerFileBytes(path), "good\n");
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.xml"});
    }
}

// The next file of a series: the one written so far is put in place first.
TEST(CBXMLWriterTest, NewFileURLFinishesTheFirstFile)
{
    QTemporaryDir folder;
    CBXMLWriter writer(folder.filePath("collection1.xml"));
    writer.startXMLElement("list");
    writer.setFileURL(folder.filePath("collection2.xml"));
    // Back to 39: the count belongs to the current file and starts again with its declaration.
    EXPECT_EQ(writer.fileLength(), 39u);
    // The element stack outlives the change of file: list is opened in the first file and its
    // closing tag lands in the second, so neither is a complete document alone.
    writer.endXMLElement();
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(writerFileBytes(folder.filePath("collection1.xml")), kDeclaration + "<list>\n");
    EXPECT_EQ(writerFileBytes(folder.filePath("collection2.xml")), kDeclaration + "</list>\n");
}

TEST(CBXMLWriterTest, FullDiskHalfWayReportsAndKeepsTheEarlierFile)
{
    QTemporaryDir mount;
    const QString folder = mount.path();
    // The checks return a text instead of using test macros: the first one that fails names its
    // reason, and an empty string means all passed. The text comes back in run.message.
    const CBSmallFileSystem::Run run = CBSmallFileSystem::run(folder, "size=64k", [&]() -> QString {
        const QString path = folder + "/export.xml";
        if (writerFileOf(path, "earlier export\n") != "earlier export\n")
            return "the earlier file could not be made";
        CBXMLWriter writer(path);
        // 1030 bytes an album, so 200 make 206,000 bytes against a capacity of 65,536; the space
        // runs out after 63 albums at the latest.
        const QString album = "<music><title>" + QString(1000, u'x') + "</title></music>";
        for (int i = 0; i < 200; ++i)
            writer.writeString(album);
        QString error;
        if (writer.finish(&error))
            return "the export of 200 KB into 64 KB was reported done";
        // The reason has to be the system's own text for a full disk, kept from the failed write
        // up to finish().
        if (error != CBSmallFileSystem::systemText(ENOSPC))
            return "the reason was " + error;
        if (writerFileBytes(path) != "earlier export\n")
            return "the earlier file changed";
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        if (left != QStringList{"export.xml"})
            return "left in the folder: " + left.join(", ");
        return {};
    });
    // Has to come before the check of the message, which on a skipped run holds the reason for
    // skipping and would count as a failure.
    if (run.skipped)
        GTEST_SKIP() << run.message.toStdString();
    EXPECT_TRUE(run.message.isEmpty()) << run.message.toStdString();
}

TEST(CBXMLWriterTest, UncreatableFileReportsAtFinish)
{
    QTemporaryDir folder;
    // The parent folder doesn't exist, so no file can be opened. Construction and the insert still
    // go through quietly, the length stays 0 instead of 39, and finish() reports the reason.
    CBXMLWriter writer(folder.filePath("missing/export.xml"));
    writer.insertXMLElement("title", std::nullopt, "dropped");
    EXPECT_EQ(writer.fileLength(), 0u);
    QString error;
    EXPECT_FALSE(writer.finish(&error));
    EXPECT_EQ(error, CBSmallFileSystem::systemText(ENOENT));
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Both export writers go through the same file: through a link the named file gets the content
// and keeps its permissions, the link stays, and no temporary is left beside either.
TEST(CBXMLWriterTest, BothWritersReplaceTheFileBehindALinkKeepingItsMode)
{
    struct FileCase
    {
        const char* name;
        // Constructs, fills and finishes its own kind of writer, so the same checks serve both
        // classes; the writer is gone when the call returns.
        std::function<bool(const QString& path, QString* error)> write;
        QByteArray expected;
    };
    const FileCase cases[] = {
        {"XML",
         [](const QString& path, QString* error) {
             CBXMLWriter writer(path);
             writer.insertXMLElement("title", std::nullopt, "Björk");
             return writer.finish(error);
         },
         kDeclaration + "<title>Bj\xc3\xb6rk</title>\n"},
        {"text",
         [](const QString& path, QString* error) {
             // The text writer puts no declaration in front, so its expected bytes are the line
             // alone, in UTF-8.
             CBTxtExportWriter writer(path);
             writer.writeString(QStringLiteral("\"Björk\";\"Homogenic\"\n"));
             return writer.finish(error);
         },
         "\"Bj\xc3\xb6rk\";\"Homogenic\"\n"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString target = folder.filePath("real.txt");
        const QString link = folder.filePath("export");
        ASSERT_EQ(writerFileOf(target, "earlier\n"), "earlier\n");
        ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Read back instead of repeating the two flags, because Qt also reports the current user's
        // rights as separate flags.
        const QFileDevice::Permissions ownerOnly = QFile::permissions(target);
        ASSERT_TRUE(QFile::link(target, link));
        QString error;
        ASSERT_TRUE(c.write(link, &error)) << error.toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(writerFileBytes(target), c.expected);
        EXPECT_EQ(QFile::permissions(target), ownerOnly);
        // The link and its target are the only names expected. QDir::System keeps a link in the
        // listing even if its target were gone, and sorting by name fixes the order.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name),
                  (QStringList{"export", "real.txt"}));
    }
}

// An export killed half-way leaves its temporary hidden beside the target, and the next export of
// that target removes it; a temporary another export is still writing stays, as does a file of
// another target or one merely named alike.
TEST(CBXMLWriterTest, AKilledExportsTemporaryIsHiddenAndTheNextExportRemovesIt)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("out.xml");
    writerFileOf(path, "earlier export\n");
    // Shares the target's prefix but not the .partial ending; the next file has the ending but
    // another target's name. Clean-up must match both parts, so these two have to survive to the
    // end.
    writerFileOf(folder.filePath(".out.xml.notes"), "mine\n");
    writerFileOf(folder.filePath(".other.xml.abc.partial"), "another target's\n");
    const QStringList before = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child dies by SIGKILL, so no destructor runs: the writer can't remove its temporary, and
    // the child's copy of the folder object can't delete the folder the parent still uses. Should
    // the signal fail, _exit() ends the child without going on into the other tests, and the
    // WIFSIGNALED check fails.
    if (child == 0) {
        CBXMLWriter writer(path);
        for (int i = 0; i < 100; ++i)
            writer.writeString("<music><title>" + QString(1000, u'x') + "</title></music>");
        ::raise(SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    // Waiting makes sure the writing process is gone before the folder is listed.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // Taking out the names known from before leaves just what the killed export added.
    for (const QString& name : before)
        left.removeOne(name);
    // Must stop the test on failure, since the next line reads left[0].
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    EXPECT_TRUE(left[0].startsWith(".out.xml.") && left[0].endsWith(".partial")) << left[0].toStdString();
    EXPECT_EQ(writerFileBytes(path), "earlier export\n");
    // Not hidden, not there: a file browser and the exports' own folder listings show none.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name), QStringList{"out.xml"});

    // One export still writing keeps its temporary while the next one ends.
    CBXMLWriter running(path);
    // Both writers live in this one process and share a target, so a temporary in use has to be
    // recognised within a process as well as between two.
    running.writeString("<still/>");
    CBXMLWriter next(path);
    next.writeString("<musicinfo/>");
    ASSERT_TRUE(next.finish());
    EXPECT_EQ(writerFileBytes(path), kDeclaration + "<musicinfo/>");
    left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : before)
        left.removeOne(name);
    // The one name left belongs to the running writer; the killed export's temporary is gone by
    // now.
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    // The writer that finishes last wins: its content replaces what the other one put in place a
    // moment ago.
    ASSERT_TRUE(running.finish());
    EXPECT_EQ(writerFileBytes(path), kDeclaration + "<still/>");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
}
