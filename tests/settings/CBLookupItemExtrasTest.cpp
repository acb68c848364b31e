// The pick-list panels' extras: box-set covers, image files, links, the musician's instrument, the
// combo-box sources and the cover search's settings.

#include "CBCoverSearchScript.h"
#include "CBPickListFixture.h"
#include "CBServiceEmulator.h"
#include "../edit/CBRecordingUrlOpener.h"

#include "mainwindow/CBImageView.h"

#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

namespace {

// Adds a recording URL opener to the pick-list fixture for the time of each test, so that a link
// button leaves an entry to check and opens no browser.
class CBLookupItemExtrasTest : public CBPickListFixture
{
public:
    void SetUp() override
    {
        CBPickListFixture::SetUp();
        CBUrlOpener::setShared(&opener);
    }
    void TearDown() override
    {
        // The shared opener points to a member of this object, so it has to be taken back before
        // the fixture goes away.
        CBUrlOpener::setShared(nullptr);
        CBPickListFixture::TearDown();
    }

    // Writes a small JPEG, making the folders on the way, and returns the path for use in an
    // expression. The format is fixed, so a name ending in .png gets JPEG data too.
    static QString picture(const QString& path)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(image.save(path, "JPG"));
        return path;
    }
    QString front() const { return box->valueForKey(QStringLiteral("FrontCover")).toString(); }

    CBRecordingUrlOpener opener;
};

namespace {

// Points the temporary folder (TMPDIR) at `path` while it lives.
class OwnTemporaryFolder
{
public:
    // qgetenv() returns an empty array both for an unset variable and for an empty one. `m_had`
    // keeps the difference, so the destructor can remove the variable again instead of leaving it
    // empty.
    explicit OwnTemporaryFolder(const QString& path) : m_previous(qgetenv("TMPDIR")), m_had(qEnvironmentVariableIsSet("TMPDIR"))
    {
        // The folder has to exist, because the tests write files to the temporary path straight
        // away.
        QDir().mkpath(path);
        qputenv("TMPDIR", path.toUtf8());
    }
    ~OwnTemporaryFolder()
    {
        if (m_had)
            qputenv("TMPDIR", m_previous);
        else
            qunsetenv("TMPDIR");
    }

private:
    QByteArray m_previous;
    bool m_had;
};

} // namespace

TEST_F(CBLookupItemExtrasTest, BoxSetCoversShowTheFileAndSayWhereItIs)
{
    // A cover is stored in one of two ways: a bare name means a file in the collection's own image
    // folder, a full path a file elsewhere. The cases cover both, then a missing file and no
    // cover.
    const QString images = document->internalCoverDirectory();
    picture(QDir(images).filePath(QStringLiteral("box.jpg")));
    const QString outside = picture(folder.filePath(QStringLiteral("elsewhere/front.jpg")));
    struct Case
    {
        QString stored;
        QString message;
        bool shown;
    };
    const Case cases[] = {
        {QStringLiteral("box.jpg"), QStringLiteral("box.jpg"), true},
        {outside, outside, true},
        {QStringLiteral("gone.jpg"), QStringLiteral("Image does not exist"), false},
        {QString(), QStringLiteral("No image"), false},
    };
    open(QStringLiteral("Box Set"));
    CBLookupItemPanel* panel = manager->panelNamed(QStringLiteral("boxsetPanel"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        box->setValueForKey(c.stored.isEmpty() ? QVariant() : QVariant(c.stored), QStringLiteral("FrontCover"));
        // Each case selects the same box. Emptying the selection first makes the next select() a
        // real change, so the panel reads the cover just set.
        manager->selectRows({});
        select({QStringLiteral("First Box")});
        // Cover 1 is the front and 2 the back, here as in the other calls that take a cover's
        // number.
        EXPECT_EQ(manager->boxsetCoverMessage(1), c.message);
        EXPECT_EQ(panel->coverMessage(1)->text(), c.message);
        EXPECT_EQ(!panel->coverView(1)->image().isNull(), c.shown);
        // The hint shows while no cover is set; a missing file keeps its stored path.
        EXPECT_EQ(panel->coverLabel(1)->isVisibleTo(panel), c.stored.isEmpty());
        EXPECT_EQ(front(), c.stored);
    }
    EXPECT_EQ(manager->boxsetCoverMessage(2), QStringLiteral("No image"));
}

TEST_F(CBLookupItemExtrasTest, CommittedCoversAreImportedByTheStorageSetting)
{
    // The temporary folder is one of the test's own, so a folder beside it is outside it wherever
    // the suite runs (a build under /tmp too).
    const OwnTemporaryFolder temporaryFolder(folder.filePath(QStringLiteral("tmp")));
    // With a full template path the folder is made inside `folder`, beside "tmp", and not in the
    // temporary folder. It is declared after the guard above and so is removed before TMPDIR is
    // put back.
    QTemporaryDir own(folder.filePath(QStringLiteral("picklist-covers-XXXXXX")));
    ASSERT_TRUE(own.isValid());
    // The linked case depends on this: a file under the temporary path is imported even with
    // setting 2, and the test would then check the wrong rule.
    ASSERT_FALSE(own.path().startsWith(QDir::tempPath()));
    const QString linked = picture(own.filePath(QStringLiteral("linked.jpg")));
    const QString temporary = picture(QDir(QDir::tempPath()).filePath(QStringLiteral("download.jpg")));
    struct Case
    {
        int saveImageIn;
        QString path;
        bool imported;
    };
    // Setting 1 imports the picture. Setting 2 keeps the path as a link, except for a file from
    // the temporary folder, which is imported all the same.
    const Case cases[] = {{1, linked, true}, {2, linked, false}, {2, temporary, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.saveImageIn));
        defaults().setObject(c.saveImageIn, QStringLiteral("kPreferencesSaveImageIn"));
        open(QStringLiteral("Box Set"));
        select({QStringLiteral("First Box")});
        answerPanel([this, &c](CBLookupItemPanel* panel) {
            // The panel gets the plain path; whether it is imported shows after OK. The cases
            // share one box, each replacing the cover of the case before.
            manager->setBoxsetCover(1, c.path);
            panel->okButton()->click();
        });
        manager->editLookupItemClicked();
        runner().deliverPendingSheets();
        if (c.imported) {
            // A bare name of the collection's own image folder, whose file is there.
            EXPECT_FALSE(front().contains(u'/')) << front().toStdString();
            EXPECT_TRUE(QFile::exists(QDir(document->internalCoverDirectory()).filePath(front())));
        } else {
            EXPECT_EQ(front(), c.path);
        }
        EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
    }
}

TEST_F(CBLookupItemExtrasTest, AFileDroppedOnACoverIsLinkedWhenTheSettingSaysSo)
{
    defaults().setObject(2, QStringLiteral("kPreferencesDroppingCoverImage"));
    // Both settings matter: the first decides what the drop does, and this one keeps the commit
    // from importing the linked file afterwards.
    defaults().setObject(2, QStringLiteral("kPreferencesSaveImageIn"));
    // Outside the temporary folder, whose files a commit imports.
    const OwnTemporaryFolder temporaryFolder(folder.filePath(QStringLiteral("tmp")));
    QTemporaryDir own(folder.filePath(QStringLiteral("picklist-drops-XXXXXX")));
    ASSERT_FALSE(own.path().startsWith(QDir::tempPath()));
    const QString path = picture(own.filePath(QStringLiteral("dropped.jpg")));
    open(QStringLiteral("Box Set"));
    select({QStringLiteral("First Box")});
    answerPanel([this, &path](CBLookupItemPanel* panel) {
        CBImageView* back = panel->coverView(2);
        // Hands the file to the view's delegate directly, without a real drag. The result is an
        // optional, so it is compared with a set `true`; merely having a value would not be
        // enough.
        EXPECT_EQ(back->delegate()->didDroppedFile(path, back), std::optional<bool>(true));
        EXPECT_EQ(manager->boxsetCoverMessage(2), path);
        // Deleting in the front view removes that cover only.
        panel->coverView(1)->deleteImage();
        panel->okButton()->click();
    });
    manager->editLookupItemClicked();
    runner().deliverPendingSheets();
    // The front cover was deleted in the same panel after the drop, and the back cover must have
    // kept its path through that and through the commit.
    EXPECT_EQ(box->valueForKey(QStringLiteral("BackCover")).toString(), path);
    EXPECT_EQ(runner().waits().size(), 1);
}

TEST_F(CBLookupItemExtrasTest, TheImageBrowserSetsTheImageAndItsCancelChangesNothing)
{
    const QString path = picture(folder.filePath(QStringLiteral("rock.png")));
    open(QStringLiteral("Genre"));
    select({QStringLiteral("Rock")});
    CBManagedObject* rock = value("Genre", QStringLiteral("Rock"));
    runner().answerPanelCancel();
    // The number picks the field: 1 is Image and 2 is TemplateImage. A cancelled browser must
    // leave the field empty, and a choice for one must not show up in the other.
    manager->browseForFile(1);
    runner().deliverPendingSheets();
    EXPECT_TRUE(rock->valueForKey(QStringLiteral("Image")).toString().isEmpty());
    runner().answerPanel({path});
    manager->browseForFile(2);
    runner().deliverPendingSheets();
    EXPECT_EQ(rock->valueForKey(QStringLiteral("TemplateImage")).toString(), path);
    EXPECT_TRUE(rock->valueForKey(QStringLiteral("Image")).toString().isEmpty());
    manager->clearField(2);
    EXPECT_TRUE(rock->valueForKey(QStringLiteral("TemplateImage")).toString().isEmpty());

    struct Case
    {
        const char* name;
        bool shown;
    };
    // The extension is compared without regard to case, so "b.JPEG" passes. A name without any
    // extension passes as well, which keeps folders visible in the browser.
    for (const Case& c : {Case{"a.png", true}, Case{"b.JPEG", true}, Case{"c.jpg", true}, Case{"d.gif", false},
                          Case{"folder", true}, Case{"e.tiff", false}})
        EXPECT_EQ(CBLookupItemList::shouldShowFilename(QString::fromLatin1(c.name)), c.shown) << c.name;
}

TEST_F(CBLookupItemExtrasTest, LinksOpenThroughTheOpenerOnlyWhenSet)
{
    CBManagedObject* ann = value("ArtistPerson", QStringLiteral("Ann Berg"));
    ann->setValueForKey(QStringLiteral("https://example.org/ann"), QStringLiteral("URL"));
    ann->setValueForKey(QStringLiteral("https://example.org/ann.jpg"), QStringLiteral("ImageUrl"));
    ASSERT_TRUE(document->saveDocument());
    open(QStringLiteral("Artist"));
    // Both artists get the same clicks, but just Ann Berg has links. The two entries expected at
    // the end therefore also show that Tom Reed's buttons opened nothing.
    for (const char* name : {"Ann Berg", "Tom Reed"}) {
        select({QString::fromLatin1(name)});
        answerPanel([](CBLookupItemPanel* panel) {
            panel->findChild<QPushButton*>(QStringLiteral("URLGoButton"))->click();
            panel->findChild<QPushButton*>(QStringLiteral("imageURLGoButton"))->click();
            panel->cancelButton()->click();
        });
        manager->editLookupItemClicked();
        runner().deliverPendingSheets();
    }
    EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/ann")),
                                          QUrl(QStringLiteral("https://example.org/ann.jpg"))}));
}

TEST_F(CBLookupItemExtrasTest, TheMusicianPanelShowsAndStoresTheInstrument)
{
    // Counted beforehand, because the add below must bring in exactly one new instrument.
    const qsizetype instruments = all("Instrument").size();
    open(QStringLiteral("Musician"));
    select({QStringLiteral("Mia Keys")});
    answerPanel([](CBLookupItemPanel* panel) {
        EXPECT_EQ(panel->outletName(), QStringLiteral("musicianPanel"));
        EXPECT_EQ(panel->instrumentField()->currentText(), QStringLiteral("Piano"));
        // The source lists the instruments by sort name.
        EXPECT_EQ(panel->instrumentField()->count(), 2);
        EXPECT_EQ(panel->instrumentField()->itemText(0), QStringLiteral("Keyboard"));
        panel->cancelButton()->click();
    });
    manager->editLookupItemClicked();
    runner().deliverPendingSheets();

    answerPanel([](CBLookupItemPanel* panel) {
        // The panel showed "Piano" for Mia Keys a moment ago; for a new musician the field must
        // start empty.
        EXPECT_EQ(panel->instrumentField()->currentText(), QString());
        type(panel, QStringLiteral("DisplayName"), QStringLiteral("Ola Berg"));
        // "Theremin" is not in the list yet. A typed name that matches no instrument is made into
        // one when the panel is committed.
        panel->instrumentField()->setEditText(QStringLiteral("Theremin"));
        panel->okButton()->click();
    });
    manager->addLookupItemClicked();
    runner().deliverPendingSheets();
    CBManagedObject* ola = value("MusicianPerson", QStringLiteral("Ola Berg"));
    EXPECT_EQ(ola->valueForKeyPath(QStringLiteral("Instrument.DisplayName")).toString(), QStringLiteral("Theremin"));
    EXPECT_EQ(all("Instrument").size(), instruments + 1);
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
}

TEST_F(CBLookupItemExtrasTest, TheCompositionPanelSetsComposerAndKeyByName)
{
    open(QStringLiteral("Composition"));
    select({QStringLiteral("Largo")});
    answerPanel([](CBLookupItemPanel* panel) {
        EXPECT_EQ(panel->comboNamed(QStringLiteral("composerField"))->currentText(), QStringLiteral("Handel"));
        EXPECT_EQ(panel->comboNamed(QStringLiteral("keyField"))->currentText(), QString());
        panel->comboNamed(QStringLiteral("keyField"))->setEditText(QStringLiteral("C major"));
        panel->okButton()->click();
    });
    manager->editLookupItemClicked();
    runner().deliverPendingSheets();
    EXPECT_EQ(value("Composition", QStringLiteral("Largo"))->valueForKeyPath(QStringLiteral("Key.DisplayName")).toString(),
              QStringLiteral("C major"));
    // There were two keys already, "D minor" and the one "Fugue" has. The number stays at 2, so
    // the typed name found the existing key and did not make a second one.
    EXPECT_EQ(all("Key").size(), 2);
}

TEST_F(CBLookupItemExtrasTest, CoverSearchSettingsByTag)
{
    struct Case
    {
        int tag;
        const char* imageType;
        bool credited;
        bool hideSearchPanel;
        bool notify;
    };
    // One row for each tag. Tag 1 alone reports to the service, and tags 4 and 5 hide the search
    // panel. For the credit just its presence is checked, not its text.
    const Case cases[] = {{1, "", false, false, true},           {2, "", false, false, false},
                          {3, "previewart", false, false, false}, {4, "movieposter", true, true, false},
                          {5, "backdrop", false, true, false},   {6, "backdrop", false, false, false},
                          {7, "backdrop", false, false, false},  {8, "", false, false, false}};
    for (const Case& c : cases) {
        const CBCoverSearchSettings settings = CBLookupItemList::coverSearchSettingsForTag(c.tag);
        EXPECT_EQ(settings.imageType, QString::fromLatin1(c.imageType)) << c.tag;
        EXPECT_EQ(!settings.poweredString.isEmpty(), c.credited) << c.tag;
        EXPECT_EQ(settings.hideSearchPanel, c.hideSearchPanel) << c.tag;
        EXPECT_EQ(settings.doNotifyServer, c.notify) << c.tag;
    }
    // The panel's find buttons run the search window for the box set: the picture taken becomes
    // its front cover (reported to the service) or its back cover (not reported).
    CBServiceEmulator emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorString().toStdString();
    for (int tag : {1, 2}) {
        SCOPED_TRACE(tag);
        // Clears the requests recorded for the tag before; otherwise the report sent for the front
        // cover would be counted for the back cover too.
        ASSERT_TRUE(emulator.reset());
        open(QStringLiteral("Box Set"));
        select({QStringLiteral("First Box")});
        answerPanel([this, tag](CBLookupItemPanel* panel) {
            auto* find = panel->findChild<QPushButton*>(tag == 1 ? QStringLiteral("findFrontCoverButton") : QStringLiteral("findBackCoverButton"));
            // A failed ASSERT in here leaves this lambda and not the whole test, but it does keep
            // the click below from using a null button.
            ASSERT_TRUE(find);
            EXPECT_TRUE(find->isEnabled());
            // The answer for the search window has to be ready before the click that opens it.
            runner().answerWindow(CBTakeFirstCoverPicture());
            find->click();
            panel->okButton()->click();
        });
        manager->editLookupItemClicked();
        runner().deliverPendingSheets();
        const auto searches = emulator.requestsTo(QStringLiteral("findcover_v2.php"));
        // The result is tested before its size is read, since it can be empty. One click must send
        // one search.
        ASSERT_TRUE(searches && searches->size() == 1);
        QStringList sent;
        // Turns each keyword into "type:value", so that one lookup checks both parts. The box
        // set's title is sent in lower case, "First Box" as "first box".
        for (const QJsonValue& entry : searches->first().value(QStringLiteral("keywords")).toArray())
            sent.append(entry[QStringLiteral("type")].toString() + u':' + entry[QStringLiteral("value")].toString());
        EXPECT_TRUE(sent.contains(QStringLiteral("title:first box"))) << sent.join(u'|').toStdString();
        const auto reports = emulator.requestsTo(QStringLiteral("find-cover-notify.php"));
        ASSERT_TRUE(reports);
        ASSERT_EQ(reports->size(), tag == 1 ? 1 : 0);
        if (tag == 1)
            EXPECT_EQ(reports->first().value(QStringLiteral("params")).toObject().value(QStringLiteral("title")).toString(),
                      QStringLiteral("First Box"));
        // Imported into the collection's own image folder.
        const QString stored = box->valueForKey(tag == 1 ? QStringLiteral("FrontCover") : QStringLiteral("BackCover")).toString();
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_FALSE(stored.contains(u'/')) << stored.toStdString();
        // Reading the picture back proves that the file is there and is an image; one that could
        // not be loaded would have no size.
        EXPECT_EQ(QImage(QDir(document->internalCoverDirectory()).filePath(stored)).size(), QSize(60, 40));
    }
}

} // namespace
