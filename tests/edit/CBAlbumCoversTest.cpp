/*
 * Drives the cover wells of an edit screen from start to finish. A test queues its answers with
 * the modal runner, opens the sheet through editCovers(), acts on the screen inside a callback,
 * and ends it there with commitWindow() or cancelWindow(). What the well shows is checked while
 * the sheet is open; what the album holds is checked after it has ended. Preferences, documents
 * and albums are shared by the rounds of a test, so loops set the preferences they depend on
 * before the sheet opens and put changed covers back before the next round.
 */
#include "CBCoverSearchScript.h"
#include "CBEditFlowFixture.h"
#include "CBServiceEmulator.h"

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBImageView.h"
#include "shell/CBCloudServices.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QUrl>

// The test screen with the cover wells on its window.
class CBCoverTestScreen : public CBTestEditScreen
{
    CB_OBJECT(CBCoverTestScreen)

public:
    // As the album sheet does: the view is loaded once the item edit has begun.
    bool prepareItemForBeginEdit() override
    {
        // The base class goes first, and its refusal is passed on without loading the wells, so no
        // cover is read for an edit that did not begin.
        if (!CBTestEditScreen::prepareItemForBeginEdit())
            return false;
        return loadViewFromItem();
    }

protected:
    void windowDidLoad() override
    {
        // The container is a child of the window, so Qt deletes it together with the window, and
        // the recursive findChild() search that starts at the window can reach what is built
        // inside it.
        auto* covers = new QWidget(window());
        covers->setObjectName(QStringLiteral("coversContainer"));
        buildCoverWells(covers);
        window()->resize(320, 420);
    }
};

// editCovers() asks for the screen by the string "CBCoverTestScreen", so a new name for the class
// has to be changed there as well.
CB_REGISTER_CLASS(CBCoverTestScreen, CBTestEditScreen) {}

namespace {

// The settings object is shared, so a value written in one round of a loop still holds in the next
// unless that round writes it again.
CBUserDefaults& defaults()
{
    return CBUserDefaults::standardUserDefaults();
}

// The default size of 40 by 30 is what the test of the wells expects to read back. Other sizes are
// passed where a test must tell one picture from another.
QImage picture(QRgb colour, int width = 40, int height = 30)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // The line of coloured pixels starts again at the top when x reaches the height: at 40 by 30,
    // x = 35 lands on row 5. From x = 43 on, x * 6 is above 255 and qRgb() keeps only the low
    // eight bits, so 43 gives a red of 2 instead of an invalid colour.
    for (int x = 0; x < width; ++x)
        image.setPixel(x, x % height, qRgb(x * 6, 255 - x * 6, 90));
    return image;
}

// What a picture becomes when it is dropped: JPEG at quality 0.5.
QByteArray halfQualityJpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The tests compare whole files with these bytes, so format and quality must be the same as
    // those the screen writes. Qt counts quality from 0 to 100, which makes 50 the 0.5 named
    // above.
    image.save(&buffer, "JPG", 50);
    return bytes;
}

// The web collection's upload, answering as told and noting the front cover it was given.
class CBFakeCloud : public CBCloudServices
{
public:
    bool retrieveLogin() override { return true; }
    void determineCloudSyncStatus(CBDocument*, bool) override {}
    CBCoverUpload uploadCoverForCollectible(CBCollectible* collectible, QString* error) override
    {
        // FrontCover is read at the moment of the call, while the screen has lent the album the
        // cover it shows. Reading it later would only find the stored name again.
        uploaded.append(collectible->FrontCover());
        // The error text is written for Failed alone, so error must point to a string in that
        // case. A reason that was left unset arrives as no text, which is how the silent refusal
        // is played.
        if (answer == CBCoverUpload::Failed)
            *error = reason;
        return answer;
    }
    CBCoverUpload answer = CBCoverUpload::Uploaded;
    QString reason;
    // Gets one entry per call, so comparing the whole list also checks how often the upload was
    // called, including not at all.
    QStringList uploaded;
};

// A file that cannot be opened gives an empty array, so a comparison with the expected JPEG bytes
// fails as an ordinary expectation.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Gives every test three albums in known states and a set of picture files, with the temporary
// folder, the person's pictures and the collection's images kept apart. The place where a file
// lies therefore tells whether a cover was linked, dropped as data or imported.
class CBAlbumCoversTest : public CBEditFlowFixture
{
protected:
    void SetUp() override
    {
        // Dropped data goes to the temporary folder; the person's own pictures lie elsewhere.
        previousTemp = qgetenv("TMPDIR");
        temporary = folder.filePath(QStringLiteral("tmp"));
        pictures = folder.filePath(QStringLiteral("Pictures"));
        ASSERT_TRUE(QDir().mkpath(temporary));
        ASSERT_TRUE(QDir().mkpath(pictures));
        // On Unix, QDir::tempPath() follows TMPDIR. The variable is changed before the base
        // SetUp(), so code running from there on already sees the new folder, which has been made
        // by then.
        qputenv("TMPDIR", temporary.toLocal8Bit());
        CBEditFlowFixture::SetUp();
        // The folder is asked of the document, so this step has to come after the base SetUp().
        images = document->internalCoverDirectory();
        ASSERT_TRUE(QDir().mkpath(images));
        // The first album has a cover in the collection and a back cover beside it; the second a
        // cover linked where it lies; the third none.
        ASSERT_TRUE(picture(qRgb(200, 0, 0)).save(images + QStringLiteral("/stored_front.jpg")));
        ASSERT_TRUE(picture(qRgb(0, 0, 200)).save(pictures + QStringLiteral("/linked_back.png")));
        linkedFront = pictures + QStringLiteral("/linked_front.png");
        ASSERT_TRUE(picture(qRgb(0, 200, 0)).save(linkedFront));
        // A value without a slash names a file in the collection's images, and a value with a
        // slash is a path to a file linked where it lies. storedFile() relies on the same
        // difference.
        albums[0].album->setFrontCover(QStringLiteral("stored_front.jpg"));
        albums[0].album->setBackCover(pictures + QStringLiteral("/linked_back.png"));
        albums[1].album->setFrontCover(linkedFront);
        // Saved here so that the edits start from a store on disk that already holds these covers.
        ASSERT_TRUE(document->saveDocument());
        chosen = pictures + QStringLiteral("/chosen.png");
        // The size of 64 by 48 differs from the 40 by 30 of the stored covers, so the size alone
        // shows which picture ended up in a file.
        ASSERT_TRUE(picture(qRgb(250, 250, 0), 64, 48).save(chosen));
        // The name ends in .jpg although the content is text, so a check of the extension alone
        // would let it through.
        notPicture = pictures + QStringLiteral("/notes.jpg");
        QFile text(notPicture);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("these are liner notes, not a picture\n");
        text.close();
    }

    void TearDown() override
    {
        CBEditFlowFixture::TearDown();
        // qgetenv() gives a null array for a variable that was not set, which is different from
        // one set to nothing. Such a variable is removed again, so later tests find the
        // environment as it was.
        if (previousTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTemp);
    }

    // As the fixture's edit, on the screen with wells.
    void editCovers(const QList<CBCollectible*>& selected, std::function<void(CBTestEditScreen*)> work)
    {
        // The answer is queued before editItems() runs, because the runner calls it when the
        // window opens. The work runs while the caller is still inside editCovers(), so its
        // lambdas may capture the caller's locals by reference.
        runner().answerWindow([this, work](QWidget*) {
            work(screen());
            return CBModalResponseClosed;
        });
        // A failed ASSERT leaves only the function it stands in. Here that is editCovers(), and
        // inside a work lambda it is that lambda, so the calling test goes on with its own checks
        // either way.
        ASSERT_TRUE(document->editItems(allAlbums(), selected, QStringLiteral("CBCoverTestScreen")));
        ASSERT_TRUE(screen());
        // Results of sheets that are still waiting are handed over first; only then can the edit
        // controller be expected to be gone.
        runner().deliverPendingSheets();
        EXPECT_EQ(document->editController(), nullptr) << "the sheet has not ended";
    }

    // With the default T a widget of whatever class matches the name, while a given T has to match
    // as well. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value, so callers must pass a name that exists.
    template<typename T = QWidget>
    static T* child(CBTestEditScreen* screen, const char* name)
    {
        T* found = screen->window()->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    static QString caption(CBTestEditScreen* screen, const char* name) { return child<QLabel>(screen, name)->text(); }

    // Where an imported cover lies, from what the item stores.
    QString storedFile(const QString& stored) const
    {
        // For example, "stored_front.jpg" becomes the images folder plus "/stored_front.jpg",
        // while the value of linkedFront comes back unchanged.
        return stored.contains(QLatin1Char('/')) ? stored : images + QLatin1Char('/') + stored;
    }

public:
    // These are public because the case lambdas reach them through a CBAlbumCoversTest&. A TEST_F
    // class derives from the fixture, and C++ does not let it use protected members through a
    // reference to the base type.
    QByteArray previousTemp;
    QString temporary, pictures, images, linkedFront, chosen, notPicture;
};

// Setting, clearing and the types: what the well shows while editing, and what OK stores.
TEST_F(CBAlbumCoversTest, SetAndClearShowInTheWellAndAreStoredAtOk)
{
    struct Case
    {
        const char* name;
        // In these cases 0 stores a chosen picture as a link to its path and 1 imports it into the
        // collection.
        qlonglong saveImageIn;
        std::function<void(CBAlbumCoversTest&, CBTestEditScreen*)> act;
        // Expected in the screen after the act: front path (null: cleared), caption, message.
        std::function<QString(const CBAlbumCoversTest&)> path;
        // A null caption means that the label is expected to show the front path itself.
        QString caption;
        // A null message means that the well is expected to hold a picture; otherwise it must be
        // empty and show this text.
        QString message;
        // The album's FrontCover after OK: "kept" the stored name, "imported" a new file, else that text.
        std::function<QString(const CBAlbumCoversTest&)> stored;
    };
    auto kept = [](const CBAlbumCoversTest&) { return QStringLiteral("stored_front.jpg"); };
    auto chosenPath = [](const CBAlbumCoversTest& t) { return t.chosen; };
    // The row with the missing file shows that a link is not checked at OK: the path is kept and
    // stored as given, and only the message in the well tells that there is nothing to show.
    const QList<Case> cases{
        {"untouched", 0, [](CBAlbumCoversTest&, CBTestEditScreen*) {}, kept, QStringLiteral("stored_front.jpg"),
         QString(), kept},
        // Importing every chosen picture must not copy the stored one again at each OK.
        {"untouched, every picture imported", 1, [](CBAlbumCoversTest&, CBTestEditScreen*) {}, kept,
         QStringLiteral("stored_front.jpg"), QString(), kept},
        {"a picture linked", 0, [](CBAlbumCoversTest& t, CBTestEditScreen* s) { s->setFrontCover(t.chosen); },
         chosenPath, QString(), QString(), chosenPath},
        {"a picture imported", 1, [](CBAlbumCoversTest& t, CBTestEditScreen* s) { s->setFrontCover(t.chosen); },
         chosenPath, QString(), QString(), nullptr},
        {"cleared", 0, [](CBAlbumCoversTest&, CBTestEditScreen* s) { s->clearCover(1); },
         [](const CBAlbumCoversTest&) { return QString(); }, QString(), QStringLiteral("No image"),
         [](const CBAlbumCoversTest&) { return QString(); }},
        {"Delete in the well", 0,
         [](CBAlbumCoversTest&, CBTestEditScreen* s) { child<CBImageView>(s, "frontImageView")->deleteImage(); },
         [](const CBAlbumCoversTest&) { return QString(); }, QString(), QStringLiteral("No image"),
         [](const CBAlbumCoversTest&) { return QString(); }},
        {"a missing file linked", 0,
         [](CBAlbumCoversTest& t, CBTestEditScreen* s) { s->setFrontCover(t.pictures + QStringLiteral("/gone.jpg")); },
         [](const CBAlbumCoversTest& t) -> QString { return t.pictures + QStringLiteral("/gone.jpg"); }, QString(),
         QStringLiteral("No image"), [](const CBAlbumCoversTest& t) -> QString { return t.pictures + QStringLiteral("/gone.jpg"); }},
        {"types the screen does not show", 0,
         [](CBAlbumCoversTest& t, CBTestEditScreen* s) {
             // The wells answer to types 1, 2 and 5 to 7, so these values lie outside and between
             // them. Setting, clearing and dropping must all leave the front cover alone, and the
             // drop must also report that it was not taken.
             for (int type : {0, 3, 4, 8, -1}) {
                 s->setCover(type, t.chosen);
                 s->clearCover(type);
                 EXPECT_FALSE(s->didDroppedData(picture(qRgb(1, 2, 3)), type));
             }
         },
         kept, QStringLiteral("stored_front.jpg"), QString(), kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(c.saveImageIn, kPreferencesSaveImageIn);
        CBAlbum* album = albums[0].album;
        editCovers({album}, [&](CBTestEditScreen* s) {
            // The state before the act is checked in every round, which also proves that the
            // previous round put the album back.
            EXPECT_EQ(s->frontCoverPath(), QStringLiteral("stored_front.jpg"));
            EXPECT_EQ(s->backCoverPath(), pictures + QStringLiteral("/linked_back.png"));
            EXPECT_FALSE(child<CBImageView>(s, "frontImageView")->image().isNull());
            c.act(*this, s);
            const QString path = c.path(*this);
            EXPECT_EQ(s->frontCoverPath(), path);
            // QString treats a null and an empty string as equal, so the comparison above cannot
            // tell them apart. A cleared cover has to be null.
            EXPECT_EQ(s->frontCoverPath().isNull(), path.isNull());
            EXPECT_EQ(caption(s, "frontLabel"), c.caption.isNull() ? path : c.caption);
            EXPECT_EQ(s->coverMessage(1), c.message);
            EXPECT_EQ(child<CBImageView>(s, "frontImageView")->image().isNull(), !c.message.isNull());
            s->commitWindow();
        });
        const QString stored = album->FrontCover();
        // An empty function marks the imported case, where the new file is judged by its place and
        // its size instead of by a name given beforehand.
        if (c.stored) {
            EXPECT_EQ(stored, c.stored(*this));
        } else {
            // A copy in the collection's images, the chosen file left where it was.
            EXPECT_FALSE(stored.contains(QLatin1Char('/'))) << stored.toStdString();
            // 64 by 48 is the size of the chosen picture. The old cover would give 40 by 30, and a
            // file that cannot be read would give no size at all.
            EXPECT_EQ(QImage(storedFile(stored)).size(), QSize(64, 48));
            EXPECT_TRUE(QFile::exists(chosen));
        }
        // All acts concern the front, so the back cover has to come through each of them
        // unchanged.
        EXPECT_EQ(album->BackCover(), pictures + QStringLiteral("/linked_back.png"));
        // Put the album back for the next case (a replaced cover's file goes at the save).
        ASSERT_TRUE(picture(qRgb(200, 0, 0)).save(images + QStringLiteral("/stored_front.jpg")));
        album->setFrontCover(QStringLiteral("stored_front.jpg"));
        ASSERT_TRUE(document->saveDocument());
    }
}

// The wells of the screen: a bare name is read from the collection's images, a missing back cover
// says so, the backdrop's tags 5 to 7 act alike, a temporary picture shows no caption.
TEST_F(CBAlbumCoversTest, WellsShowWhatTheyHold)
{
    editCovers({albums[0].album}, [&](CBTestEditScreen* s) {
        for (const char* name : {"frontImageView", "backImageView", "backdropView", "frontLabel", "backLabel",
                                 "backdropLabel", "coverIndex", "browseFrontButton", "clearBackButton",
                                 "findBackdropButton", "uploadFrontButton"})
            child(s, name);
        // The album stores only a bare name, so getting the size of the saved picture shows that
        // the file was found in the collection's images.
        EXPECT_EQ(child<CBImageView>(s, "frontImageView")->image().size(), QSize(40, 30));
        EXPECT_EQ(child<CBImageView>(s, "backImageView")->tag(), 2);
        EXPECT_EQ(child<QTabBar>(s, "coverIndex")->count(), 3);
        // The same situation reads differently in the two wells: a missing file gives "No image"
        // at the front and "Image does not exist" at the back.
        s->setBackCover(pictures + QStringLiteral("/gone.jpg"));
        EXPECT_EQ(s->coverMessage(2), QStringLiteral("Image does not exist"));
        for (int tag : {5, 6, 7}) {
            SCOPED_TRACE(tag);
            const QString path = pictures + QStringLiteral("/backdrop%1.png").arg(tag);
            // The width changes with the tag, 35, 36 and then 37, so a picture left over from the
            // previous tag would be noticed.
            ASSERT_TRUE(picture(qRgb(tag, tag, tag), 30 + tag, 20).save(path));
            s->setCover(tag, path);
            EXPECT_EQ(s->backdropPath(), path);
            EXPECT_EQ(child<CBImageView>(s, "backdropView")->image().width(), 30 + tag);
            EXPECT_EQ(caption(s, "backdropLabel"), path);
            s->clearCover(tag);
            EXPECT_TRUE(s->backdropPath().isNull());
        }
        EXPECT_TRUE(s->didDroppedData(picture(qRgb(9, 9, 9)), 1));
        EXPECT_TRUE(s->frontCoverPath().startsWith(temporary + QLatin1Char('/')));
        EXPECT_EQ(caption(s, "frontLabel"), QString());
        // The screen is cancelled with a dropped picture still in its front well, and the stored
        // name must be unchanged afterwards.
        s->cancelWindow();
    });
    EXPECT_EQ(albums[0].album->FrontCover(), QStringLiteral("stored_front.jpg"));
}

// A dropped file under each preference: linked, copied (as dropped data) or asked about; the answer
// with "Do not ask again" is remembered; what OK stores follows kPreferencesSaveImageIn.
TEST_F(CBAlbumCoversTest, DroppedFileFollowsThePreference)
{
    enum Stored { Linked, Imported };
    struct Case
    {
        const char* name;
        // The rows show 1 copying and 2 linking without a question, while 0 and 3 both open it.
        qlonglong dropping;
        qlonglong saveImageIn;
        int answer; // the question's button; 0 when no question opens
        bool dontAskAgain;
        Stored stored;
        bool temporaryJpeg; // the well holds a JPEG in the temporary folder
    };
    // A linked file follows saveImageIn at OK: 0 and 2 keep the path and 1 imports the file. A
    // copied file is already a JPEG in the temporary folder and is imported under 0 and 2 alike.
    const QList<Case> cases{
        {"link", 2, 0, 0, false, Linked, false},
        {"link, every picture imported", 2, 1, 0, false, Imported, false},
        {"link, user image folder", 2, 2, 0, false, Linked, false},
        {"copy", 1, 0, 0, false, Imported, true},
        {"copy, user image folder", 1, 2, 0, false, Imported, true},
        {"ask, answered link", 0, 0, 2, false, Linked, false},
        {"ask, answered copy", 0, 0, 1, false, Imported, true},
        {"ask, answered link, not again", 0, 0, 2, true, Linked, false},
        {"ask, answered copy, not again", 3, 0, 1, true, Imported, true},
    };
    // Only the path is set here and no folder is made, so the import has to create it before the
    // first cover can be stored in it.
    const QString userImages = folder.filePath(QStringLiteral("My Covers"));
    defaults().setObject(userImages, kPreferencesSaveImageFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(c.dropping, kPreferencesDroppingCoverImage);
        defaults().setObject(c.saveImageIn, kPreferencesSaveImageIn);
        CBAlbum* album = albums[2].album;
        editCovers({album}, [&](CBTestEditScreen* s) {
            const bool handled = s->didDroppedFile(chosen, 1);
            // True means that the drop was settled at once, false that a question was opened and
            // the cover is still to be set.
            EXPECT_EQ(handled, c.answer == 0);
            if (c.answer) {
                QWidget* question = s->imageDroppedActionPopup();
                ASSERT_TRUE(question);
                EXPECT_TRUE(question->windowFlags() & Qt::FramelessWindowHint);
                EXPECT_TRUE(s->frontCoverPath().isNull()) << "nothing set before the answer";
                question->findChild<QCheckBox*>(QStringLiteral("dontAskAgainForDropFileAction"))->setChecked(c.dontAskAgain);
                // The buttons bear the same numbers as the preference: 1 copies and 2 links.
                question->findChild<QPushButton*>(QStringLiteral("dropActionButton%1").arg(c.answer))->click();
                EXPECT_EQ(s->imageDroppedActionPopup(), nullptr);
                // The last row starts with 3 and is answered with button 1 and the box ticked, so
                // the preference must then read 1. Without the tick it has to keep the value it
                // had before the drop.
                EXPECT_EQ(defaults().integerForKey(kPreferencesDroppingCoverImage), c.dontAskAgain ? c.answer : c.dropping);
            }
            if (c.temporaryJpeg) {
                EXPECT_TRUE(s->frontCoverPath().startsWith(temporary + QLatin1Char('/')));
                EXPECT_TRUE(s->frontCoverPath().endsWith(QStringLiteral(".jpg")));
                // The chosen file is a PNG, yet the expected bytes are those of a fresh JPEG.
                // Copying thus means reading the picture and encoding it again, not duplicating
                // the file.
                EXPECT_EQ(contents(s->frontCoverPath()), halfQualityJpeg(QImage(chosen)));
            } else {
                EXPECT_EQ(s->frontCoverPath(), chosen);
            }
            s->commitWindow();
        });
        const QString stored = album->FrontCover();
        if (c.stored == Linked) {
            EXPECT_EQ(stored, chosen);
        } else {
            EXPECT_NE(stored, chosen);
            // Imported where new images go: the user's folder (a full path) or the collection's.
            EXPECT_EQ(stored.startsWith(userImages + QLatin1Char('/')), c.saveImageIn == 2);
            EXPECT_FALSE(QImage(storedFile(stored)).isNull()) << stored.toStdString();
        }
        // The third album starts without a cover, and the check that nothing is set before the
        // answer depends on that in the next round too.
        album->setFrontCover(QString());
        ASSERT_TRUE(document->saveDocument());
    }
}

// With "Do not ask again" the next drop does what was answered, without a question.
TEST_F(CBAlbumCoversTest, RememberedAnswerDropsWithoutAsking)
{
    defaults().setObject(0, kPreferencesDroppingCoverImage);
    defaults().setObject(0, kPreferencesSaveImageIn);
    editCovers({albums[2].album}, [&](CBTestEditScreen* s) {
        EXPECT_FALSE(s->didDroppedFile(chosen, 2));
        QWidget* question = s->imageDroppedActionPopup();
        ASSERT_TRUE(question);
        question->findChild<QCheckBox*>(QStringLiteral("dontAskAgainForDropFileAction"))->setChecked(true);
        question->findChild<QPushButton*>(QStringLiteral("dropActionButton2"))->click();
        EXPECT_EQ(s->backCoverPath(), chosen);
        // A different file is dropped this time, so the path checked below can only come from the
        // second drop and not from the answered question.
        EXPECT_TRUE(s->didDroppedFile(linkedFront, 2));
        EXPECT_EQ(s->imageDroppedActionPopup(), nullptr);
        EXPECT_EQ(s->backCoverPath(), linkedFront);
        s->commitWindow();
    });
    EXPECT_EQ(albums[2].album->BackCover(), linkedFront);
}

// The question closes unanswered when another window becomes active, and a new drop replaces it.
TEST_F(CBAlbumCoversTest, QuestionClosesWhenAnotherWindowBecomesActive)
{
    defaults().setObject(0, kPreferencesDroppingCoverImage);
    editCovers({albums[2].album}, [&](CBTestEditScreen* s) {
        EXPECT_FALSE(s->didDroppedFile(chosen, 1));
        // QPointer turns null when the widget is deleted. Events are processed while waiting for
        // that, because the deletion may happen only after the call that closed the question has
        // returned.
        QPointer<QWidget> first = s->imageDroppedActionPopup();
        // Type 5 aims at the backdrop while the first question belonged to the front, so one open
        // question is replaced even when the wells differ.
        EXPECT_FALSE(s->didDroppedFile(chosen, 5));
        EXPECT_TRUE(processEventsUntil([&] { return first.isNull(); })) << "one question at a time";
        QPointer<QWidget> question = s->imageDroppedActionPopup();
        ASSERT_TRUE(question);
        // Below the middle of the well it was dropped on.
        CBImageView* well = child<CBImageView>(s, "backdropView");
        const QPoint middle = well->mapToGlobal(QPoint(well->width() / 2, well->height() / 2));
        EXPECT_EQ(question->geometry().top(), middle.y() + 8);
        // One pixel of tolerance is allowed because halving an even or odd width in whole pixels
        // can round the two middles differently. The top has no such slack and must lie exactly 8
        // below the middle.
        EXPECT_NEAR(question->geometry().center().x(), middle.x(), 1);
        // The question has to be the active window first. Otherwise activating the other window
        // would take nothing away from it, and the closing would not be tested.
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == question; }));
        QWidget other;
        other.show();
        other.activateWindow();
        EXPECT_TRUE(processEventsUntil([&] { return question.isNull(); }));
        EXPECT_EQ(s->imageDroppedActionPopup(), nullptr);
        EXPECT_TRUE(s->frontCoverPath().isNull());
        EXPECT_TRUE(s->backdropPath().isNull());
        s->commitWindow();
    });
    EXPECT_TRUE(albums[2].album->FrontCover().isNull());
}

// A dropped file that is not a picture is refused under every preference, on the well too.
TEST_F(CBAlbumCoversTest, DroppedFileThatIsNoPictureIsRefused)
{
    const QString missing = pictures + QStringLiteral("/missing.png");
    for (qlonglong dropping : {0, 1, 2}) {
        SCOPED_TRACE(dropping);
        defaults().setObject(dropping, kPreferencesDroppingCoverImage);
        editCovers({albums[0].album}, [&](CBTestEditScreen* s) {
            // Three kinds of refusal are tried: a text file with a picture's extension, a path
            // without a file, and a folder.
            for (const QString& file : {notPicture, missing, pictures}) {
                SCOPED_TRACE(file.toStdString());
                EXPECT_FALSE(s->didDroppedFile(file, 1));
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(file)});
                EXPECT_FALSE(child<CBImageView>(s, "frontImageView")->performDrop(&data));
                // A false result can also mean that a question was opened, so under preference 0
                // only the absence of the popup proves the refusal.
                EXPECT_EQ(s->imageDroppedActionPopup(), nullptr);
                EXPECT_EQ(s->frontCoverPath(), QStringLiteral("stored_front.jpg"));
            }
            s->commitWindow();
        });
        EXPECT_EQ(albums[0].album->FrontCover(), QStringLiteral("stored_front.jpg"));
    }
}

// Dropped picture data: a JPEG of quality 0.5 in the temporary folder, imported at OK whatever
// kPreferencesSaveImageIn says; an image folder that is a file stops the drop.
TEST_F(CBAlbumCoversTest, DroppedDataIsAHalfQualityJpegImportedAtOk)
{
    const QString userImages = folder.filePath(QStringLiteral("My Covers"));
    const QString aFile = folder.filePath(QStringLiteral("a file"));
    // A plain file takes the path that the last case uses as its image folder, so no folder can be
    // made there.
    QFile blocker(aFile);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case
    {
        const char* name;
        qlonglong saveImageIn;
        QString userFolder;
        bool taken;
    };
    const QList<Case> cases{
        {"collection's images", 0, QString(), true},
        {"every picture imported", 1, QString(), true},
        {"user folder", 2, userImages, true},
        {"user folder that is a file", 2, aFile, false},
    };
    const QImage image = picture(qRgb(10, 120, 230), 50, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(c.saveImageIn, kPreferencesSaveImageIn);
        defaults().setObject(c.userFolder, kPreferencesSaveImageFolder);
        // The second album has a linked cover, which gives the refused drop something visible to
        // keep.
        CBAlbum* album = albums[1].album;
        editCovers({album}, [&](CBTestEditScreen* s) {
            QMimeData data;
            data.setImageData(image);
            // The well reports the drop as handled in the refused case too, so only the front path
            // below tells whether the picture was taken.
            EXPECT_EQ(child<CBImageView>(s, "frontImageView")->performDrop(&data), true);
            if (c.taken) {
                EXPECT_TRUE(s->frontCoverPath().startsWith(temporary + QLatin1Char('/')));
                EXPECT_EQ(contents(s->frontCoverPath()), halfQualityJpeg(image));
                // The format is detected from the file's content, so it confirms more than the
                // name's extension does.
                EXPECT_EQ(QImageReader(s->frontCoverPath()).format(), QByteArray("jpeg"));
            } else {
                EXPECT_EQ(s->frontCoverPath(), linkedFront);
            }
            s->commitWindow();
        });
        const QString stored = album->FrontCover();
        if (c.taken) {
            EXPECT_NE(stored, linkedFront);
            EXPECT_EQ(stored.startsWith(userImages + QLatin1Char('/')), c.saveImageIn == 2);
            // The bytes are the same as before OK, so the import must carry the JPEG over as it
            // is. Encoding it a second time could change it.
            EXPECT_EQ(contents(storedFile(stored)), halfQualityJpeg(image));
        } else {
            EXPECT_EQ(stored, linkedFront);
        }
        album->setFrontCover(linkedFront);
        ASSERT_TRUE(document->saveDocument());
    }
}

// Multiple edit: "Multiple" in the wells; untouched changes nothing, a clear clears every album, a
// picture goes to every album (each its own copy when imported).
TEST_F(CBAlbumCoversTest, MultipleEditAppliesOnlyWhatWasTouched)
{
    enum Expect { Unchanged, Cleared, LinkedToChosen, ImportedEach };
    struct Case
    {
        const char* name;
        std::function<void(CBAlbumCoversTest&, CBTestEditScreen*)> act;
        Expect front;
        // A null caption stands for the path of the chosen file.
        QString caption;
    };
    const QList<Case> cases{
        {"untouched", [](CBAlbumCoversTest&, CBTestEditScreen*) {}, Unchanged, QStringLiteral("Multiple")},
        {"cleared", [](CBAlbumCoversTest&, CBTestEditScreen* s) { s->clearCover(1); }, Cleared, QStringLiteral("Clear")},
        {"linked", [](CBAlbumCoversTest& t, CBTestEditScreen* s) { s->setFrontCover(t.chosen); }, LinkedToChosen,
         QString()},
        {"data dropped", [](CBAlbumCoversTest&, CBTestEditScreen* s) { s->didDroppedData(picture(qRgb(5, 6, 7)), 1); },
         ImportedEach, QStringLiteral("")},
    };
    defaults().setObject(0, kPreferencesSaveImageIn);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<CBCollectible*> all = allAlbums();
        QStringList fronts, backs;
        for (CBCollectible* album : all) {
            // Kept by position in the list, both to compare with after the edit and to put the
            // covers back at the end of the round.
            fronts.append(album->FrontCover());
            backs.append(album->BackCover());
        }
        editCovers(all, [&](CBTestEditScreen* s) {
            ASSERT_TRUE(s->isEditingMultiple());
            EXPECT_EQ(caption(s, "frontLabel"), QStringLiteral("Multiple"));
            EXPECT_EQ(caption(s, "backLabel"), QStringLiteral("Multiple"));
            EXPECT_EQ(s->coverMessage(2), QStringLiteral("Multiple"));
            c.act(*this, s);
            EXPECT_EQ(caption(s, "frontLabel"), c.caption.isNull() ? chosen : c.caption);
            s->commitWindow();
        });
        // Gathers the stored names of imported covers. A set drops duplicates, so it is as large
        // as the list of albums only if no two of them share a file.
        QSet<QString> distinct;
        for (int i = 0; i < all.size(); ++i) {
            const QString stored = all[i]->FrontCover();
            // The back wells said "Multiple" and were not touched, so each album must keep its own
            // back cover whatever was done to the front.
            EXPECT_EQ(all[i]->BackCover(), backs[i]);
            switch (c.front) {
            case Unchanged:
                EXPECT_EQ(stored, fronts[i]);
                break;
            case Cleared:
                EXPECT_TRUE(stored.isEmpty());
                break;
            case LinkedToChosen:
                EXPECT_EQ(stored, chosen);
                break;
            case ImportedEach:
                EXPECT_FALSE(QImage(storedFile(stored)).isNull()) << stored.toStdString();
                distinct.insert(stored);
                break;
            }
        }
        if (c.front == ImportedEach)
            EXPECT_EQ(distinct.size(), all.size());
        for (int i = 0; i < all.size(); ++i)
            all[i]->setFrontCover(fronts[i]);
        ASSERT_TRUE(document->saveDocument());
    }
}

// A picture that cannot be imported at OK is named in an alert and the album keeps its cover, in
// single and in multiple edit.
TEST_F(CBAlbumCoversTest, PictureThatCannotBeImportedAlertsAndKeepsTheCover)
{
    struct Case
    {
        const char* name;
        qlonglong saveImageIn;
        bool multiple;
        // Sets the picture and answers the file the alert must name; it is then spoiled.
        std::function<QString(CBAlbumCoversTest&, CBTestEditScreen*)> choose;
    };
    // The well has already taken the picture when its temporary file is removed, so the failure
    // shows up only when OK tries to import it.
    auto droppedThenDeleted = [](CBAlbumCoversTest&, CBTestEditScreen* s) {
        s->didDroppedData(picture(qRgb(1, 1, 1)), 1);
        const QString path = s->frontCoverPath();
        EXPECT_TRUE(QFile::remove(path));
        return path;
    };
    auto chosenThenDeleted = [](CBAlbumCoversTest& t, CBTestEditScreen* s) {
        const QString path = t.pictures + QStringLiteral("/soon gone.png");
        EXPECT_TRUE(picture(qRgb(3, 3, 3)).save(path));
        s->setFrontCover(path);
        EXPECT_TRUE(QFile::remove(path));
        return path;
    };
    // setFrontCover() accepts the text file without complaint, unlike a drop. The import at OK is
    // the step that has to notice it.
    auto notAPicture = [](CBAlbumCoversTest& t, CBTestEditScreen* s) {
        s->setFrontCover(t.notPicture);
        return t.notPicture;
    };
    // The chosen files need setting 1, because under 0 their paths would simply be linked and
    // nothing would have to be read. Dropped data is imported under 0 as well.
    const QList<Case> cases{
        {"dropped data deleted", 0, false, droppedThenDeleted},
        {"chosen file deleted", 1, false, chosenThenDeleted},
        {"chosen file no picture", 1, false, notAPicture},
        {"dropped data deleted, multiple", 0, true, droppedThenDeleted},
        {"chosen file deleted, multiple", 1, true, chosenThenDeleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(c.saveImageIn, kPreferencesSaveImageIn);
        const QList<CBCollectible*> edited = c.multiple ? allAlbums() : QList<CBCollectible*>{albums[0].album};
        QStringList fronts;
        for (CBCollectible* album : edited)
            fronts.append(album->FrontCover());
        QString named;
        runner().setScripted(true);
        editCovers(edited, [&](CBTestEditScreen* s) {
            named = c.choose(*this, s);
            // The answer has to be waiting before commitWindow(), since the alert opens while that
            // call is at work.
            runner().answerAlert(CBAlertFirstButtonReturn);
            s->commitWindow();
        });
        QList<CBModalWait> alerts;
        for (const CBModalWait& wait : runner().waits())
            if (wait.kind == CBModalWaitKind::Alert)
                alerts.append(wait);
        // One alert is expected for the whole edit, also when the same picture fails for several
        // albums.
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].text.contains(named)) << alerts[0].text.toStdString();
        for (int i = 0; i < edited.size(); ++i)
            EXPECT_EQ(edited[i]->FrontCover(), fronts[i]);
        // What OK saved is what a fresh open reads.
        EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
    }
}

// Browsing: the open panel as a sheet on the screen for pictures; Cancel changes nothing.
TEST_F(CBAlbumCoversTest, BrowseSetsTheChosenFileAndCancelKeepsTheCover)
{
    defaults().setObject(0, kPreferencesSaveImageIn);
    editCovers({albums[0].album}, [&](CBTestEditScreen* s) {
        runner().answerPanelCancel();
        child<QPushButton>(s, "browseFrontButton")->click();
        runner().deliverPendingSheets();
        EXPECT_EQ(s->frontCoverPath(), QStringLiteral("stored_front.jpg"));
        runner().answerPanel({chosen});
        // The second panel is opened from another button, so the checks show both that its file
        // reaches the backdrop and that the front stays as it was after the cancel.
        child<QPushButton>(s, "browseBackdropButton")->click();
        runner().deliverPendingSheets();
        EXPECT_EQ(s->backdropPath(), chosen);
        EXPECT_EQ(s->frontCoverPath(), QStringLiteral("stored_front.jpg"));
        s->cancelWindow();
    });
    int panels = 0;
    for (const CBModalWait& wait : runner().waits())
        if (wait.kind == CBModalWaitKind::OpenPanel) {
            ++panels;
            EXPECT_TRUE(wait.sheet);
        }
    // The cancelled panel counts as well as the answered one.
    EXPECT_EQ(panels, 2);
}

// The find buttons open the cover search: each picture goes to the well of its button; only the
// front cover is reported to the service, a backdrop is searched as one. The upload waits for
// the web collection.
TEST_F(CBAlbumCoversTest, AFoundPictureGoesToTheWellOfItsButton)
{
    CBServiceEmulator emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorString().toStdString();
    struct Case
    {
        const char* button;
        int coverType;
        const char* imageType; // "" when none is sent
        int reports;
    };
    const Case cases[] = {
        {"findFrontButton", 1, "", 1},
        {"findBackButton", 2, "", 0},
        {"findBackdropButton", 5, "backdrop", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Requests are counted for each button, so those of the previous round have to be cleared
        // first.
        ASSERT_TRUE(emulator.reset());
        editCovers({albums[0].album}, [&](CBTestEditScreen* s) {
            QPushButton* find = child<QPushButton>(s, c.button);
            EXPECT_TRUE(find->isEnabled());
            // This answer is for the search window that the click opens on top of the edit screen.
            // It must be queued first, because the covers are read right after click() returns.
            runner().answerWindow(CBTakeFirstCoverPicture());
            find->click();
            const QString shown = c.coverType == 1 ? s->frontCoverPath() : c.coverType == 2 ? s->backCoverPath() : s->backdropPath();
            // No picture made by these tests is 60 by 40, so this size shows that the cover came
            // from the search and is not a stored one.
            EXPECT_EQ(QImage(shown).size(), QSize(60, 40)) << shown.toStdString();
            s->cancelWindow();
        });
        const auto searches = emulator.requestsTo(QStringLiteral("findcover_v2.php"));
        // The result is tested before it is used, and exactly one search must have been sent for
        // one click.
        ASSERT_TRUE(searches && searches->size() == 1);
        EXPECT_EQ(searches->first().value(QStringLiteral("params")).toObject().value(QStringLiteral("imagetype")).toString().toStdString(),
                  c.imageType);
        QStringList sent;
        // Each keyword is flattened to "type:value", so the title can be looked up as a single
        // string. The title is expected in lower case and without spaces around it.
        for (const QJsonValue& entry : searches->first().value(QStringLiteral("keywords")).toArray())
            sent.append(entry[QStringLiteral("type")].toString() + u':' + entry[QStringLiteral("value")].toString());
        EXPECT_TRUE(sent.contains(QStringLiteral("title:") + albums[0].album->Title().toLower().trimmed())) << sent.join(u'|').toStdString();
        EXPECT_EQ(CBCoverReportsReceived(emulator, c.reports), c.reports);
    }
    EXPECT_EQ(albums[0].album->FrontCover(), QStringLiteral("stored_front.jpg")) << "cancelled screens store nothing";

    // Without the web collection's services the upload is off and does nothing.
    CBCloudServices* services = CBCloudServices::install(nullptr);
    editCovers({albums[0].album}, [&](CBTestEditScreen* s) {
        EXPECT_FALSE(child<QPushButton>(s, "uploadFrontButton")->isEnabled());
        // Called directly because click() does nothing on a disabled button and would not show
        // that the upload itself holds back.
        s->uploadCover();
        EXPECT_EQ(s->frontCoverPath(), QStringLiteral("stored_front.jpg"));
        s->commitWindow();
    });
    // install() returned the services that were in place, and they are put back so that later
    // tests find them again.
    CBCloudServices::install(services);
    EXPECT_EQ(albums[0].album->FrontCover(), QStringLiteral("stored_front.jpg"));
}

// The upload lends the shown front cover to the album and gives the old one back; the alert sheet
// tells how it went.
TEST_F(CBAlbumCoversTest, UploadSendsTheShownCoverAndKeepsTheStoredOne)
{
    struct Case
    {
        const char* name;
        CBCoverUpload answer;
        QString reason;
        bool clearFirst;
        QStringList uploaded; // "chosen" stands for the chosen file
        // The texts of the alerts in the order they appear; an empty list means that no alert may
        // open.
        QStringList texts;
    };
    const QList<Case> cases{
        {"uploaded", CBCoverUpload::Uploaded, {}, false, {QStringLiteral("chosen")}, {QStringLiteral("Cover uploaded successfully.")}},
        {"refused", CBCoverUpload::Failed, QStringLiteral("Image too large"), false, {QStringLiteral("chosen")},
         {QStringLiteral("Error while uploading cover. Image too large")}},
        // An error always says why.
        {"refused silently", CBCoverUpload::Failed, {}, false, {QStringLiteral("chosen")},
         {QStringLiteral("Error while uploading cover. TAV Cloud gave no reason.")}},
        // The sign-in window opened instead: no error beside it.
        {"sign-in asked", CBCoverUpload::SignInAsked, {}, false, {QStringLiteral("chosen")}, {}},
        {"nothing shown", CBCoverUpload::Uploaded, {}, true, {}, {QStringLiteral("Error while uploading cover. No cover specified")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each round starts with an empty list of uploads. It lives on the
        // stack, so the previous services must be installed again before the round ends.
        CBFakeCloud cloud;
        cloud.answer = c.answer;
        cloud.reason = c.reason;
        CBCloudServices* previous = CBCloudServices::install(&cloud);
        runner().setScripted(true);
        editCovers({albums[0].album}, [&](CBTestEditScreen* s) {
            EXPECT_TRUE(child<QPushButton>(s, "uploadFrontButton")->isEnabled());
            // Clearing changes only the screen, and the album still has its stored cover. The
            // service must not be called then, which shows that the upload goes by what is
            // displayed.
            if (c.clearFirst)
                s->clearCover(1);
            else
                s->setFrontCover(chosen);
            // An answer is queued only when an alert is due, so the sign-in case runs without one.
            if (!c.texts.isEmpty())
                runner().answerAlert(CBAlertFirstButtonReturn);
            child<QPushButton>(s, "uploadFrontButton")->click();
            runner().deliverPendingSheets();
            // Checked before the cancel, so it is the upload that must have given the stored cover
            // back and not the closing of the screen.
            EXPECT_EQ(albums[0].album->FrontCover(), QStringLiteral("stored_front.jpg"));
            s->cancelWindow();
        });
        CBCloudServices::install(previous);
        QStringList expected = c.uploaded;
        expected.replaceInStrings(QStringLiteral("chosen"), chosen);
        EXPECT_EQ(cloud.uploaded, expected);
        QStringList alerts;
        for (const CBModalWait& wait : runner().waits())
            if (wait.kind == CBModalWaitKind::Alert) {
                EXPECT_EQ(wait.title, QStringLiteral("Cover Upload to TAV Cloud"));
                EXPECT_TRUE(wait.sheet);
                alerts.append(wait.text);
            }
        EXPECT_EQ(alerts, c.texts);
        EXPECT_EQ(albums[0].album->FrontCover(), QStringLiteral("stored_front.jpg"));
    }
}
