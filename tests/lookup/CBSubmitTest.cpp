// Submitting albums to the online database through the service emulator: the submission text as
// the emulator decodes it, the covers as it parses the LF-only form (scaled, typed, numbered), the
// form byte for byte on a plain server, the answers that are no submission ID (nothing uploaded,
// the server's words in the alert and in the report page), a text that cannot be encoded, Cancel, and
// the group GUID. The window runs modally under the scripted runner, its alert as a sheet.

#include "CBLookupFixture.h"
#include "CBServiceEmulator.h"

#include "foundation/CBStringEncodings.h"
#include "lookup/CBMusicSubmitController.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBMusicModel.h"
#include "model/CBTrack.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The text must match the upload's own boundary character for character, because the tests compare
// it in the Content-Type header and in the raw body. In the body every use has two more dashes in
// front, and the closing one has two more behind.
const QByteArray kBoundary = "---------------------------2dd40x71w95";

// What one run left behind: the window's result, the alert's informative text, the report pages
// opened.
struct RunResult
{
    // The modal result of showModal(). It stays 0 when submit() gives up before a window is run.
    int code = 0;
    // Each alert of the run overwrites this text, so it holds the last one, while `alerts`
    // collects all titles in order. With no alert at all both stay empty.
    QString alertText;
    QStringList alerts;
};

// Gives the first part of that name, or an empty object when there is none. Reading a value from
// the empty object yields an empty string or 0, so a missing part shows up as a failed comparison
// in the caller.
QJsonObject partNamed(const QJsonObject& upload, const QString& name)
{
    for (const QJsonValue& part : upload.value(QStringLiteral("parts")).toArray())
        if (part.toObject().value(QStringLiteral("name")).toString() == name)
            return part.toObject();
    return {};
}

// Header names do not depend on case in HTTP, but a lookup by key in a QJsonObject does, hence the
// walk over all keys. A header that is absent gives a null string, which toInt() turns into 0.
QString headerOf(const QJsonObject& request, const QString& name)
{
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

} // namespace

// Gives each test its own folder, store and context, with the services pointed at the emulator.
// The tests build albums with album() and picture(), run the window through submit() or
// submitWith(), then compare what the server logged with the controller's IDs, the alert and the
// pages in `opened`.
class CBSubmitTest : public CBEmulatorSuite<CBLookupFixture>
{
protected:
    void SetUp() override
    {
        CBEmulatorSuite<CBLookupFixture>::SetUp();
        useEmulator();
        ASSERT_TRUE(folder.isValid());
        delegate.registerMetadata();
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null `context`. TearDown still runs in that case.
        ASSERT_TRUE(coordinator->addPersistentStore(folder.filePath(QStringLiteral("Music_data")), &error)) << error.toStdString();
        context = std::make_unique<CBManagedObjectContext>(coordinator);
    }
    void TearDown() override
    {
        // The time-out is set by a static call and so would outlast the test that changed it.
        // Doing this here rather than at the end of a test covers the tests that leave early at a
        // failed ASSERT.
        CBSubmitController::setTimeOutMillisecondsForTesting(0);
        CBEmulatorSuite<CBLookupFixture>::TearDown();
    }

    // An album with one disc of two titled tracks.
    CBAlbum* album(const QString& title)
    {
        // Only the title is set, no artist. The Cancel test depends on that when it expects the
        // bare title in the progress message.
        auto* made = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context.get()));
        made->setTitle(title);
        auto* disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), context.get()));
        disc->setRank(1);
        made->addDiscsObject(disc);
        // Raised before each use, so "Morning Song" gets rank 1 and "Evening Song" rank 2.
        int rank = 0;
        for (const char* name : {"Morning Song", "Evening Song"}) {
            auto* track = dynamic_cast<CBTrack*>(CBItem::newObjectWithEntityName(QStringLiteral("Track"), context.get()));
            track->setTitle(QLatin1String(name));
            track->setRank(++rank);
            disc->addTracksObject(track);
        }
        return made;
    }

    // A picture of that size written under `name` in the test's folder, as a PNG when the name
    // says so, else as a JPEG (only the name tells a cover's type); the full path.
    QString picture(const QString& name, QSize size)
    {
        // A format without an alpha channel, as JPEG has none. The picture is one flat colour
        // because the tests look at its dimensions and type, not at its content.
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x33, 0x66, 0x99));
        const QString path = folder.filePath(name);
        // The format is passed to save() explicitly, which keeps Qt from choosing one by the
        // suffix. So back.gif and scan.tiff are written as JPEG data under those names; Qt has no
        // GIF writer to do otherwise.
        const QByteArray format = name.endsWith(QLatin1String(".png")) ? "PNG" : "JPEG";
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one. The same holds in the other helpers here that return
        // something.
        EXPECT_TRUE(image.save(path, format.constData())) << name.toStdString();
        return path;
    }

    // Runs the music submission window, made by its class name, over the albums as the document
    // does, the alert answered OK; `whileUp` works the window before the run is waited for. The
    // controller is kept to the end of the test.
    RunResult submit(CBMusicSubmitController** made, const QList<CBAlbum*>& albums,
                     const std::function<void(CBSubmitController*)>& whileUp = {})
    {
        std::unique_ptr<CBWindowController> controller = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBMusicSubmitController"));
        auto* submission = dynamic_cast<CBMusicSubmitController*>(controller.get());
        EXPECT_TRUE(submission);
        if (!submission)
            return {};
        *made = submission;
        // Moving the unique_ptr leaves the controller where it is, so `submission` and the
        // caller's pointer stay valid after this method returns. The tests read IDs and GUIDs from
        // it once the run is over.
        m_kept.push_back(std::move(controller));
        return submitWith(submission, albums, whileUp);
    }
    // The same with a controller the test made.
    RunResult submitWith(CBSubmitController* submission, const QList<CBAlbum*>& albums,
                         const std::function<void(CBSubmitController*)>& whileUp = {})
    {
        // The delegate, the albums and the scripted answers must all be in place before
        // showModal(), which does not return until the window is done. The lambda may capture
        // locals by reference for the same reason: it is run while this call is still on the
        // stack.
        RunResult result;
        QVariantList list;
        for (CBAlbum* one : albums)
            list.append(CBVariant(one));
        submission->setDelegate(submission);
        submission->performSelector(QStringLiteral("setCollectibles:"), {QVariant(list)});
        // The runner is shared and its list of waits grows from run to run. Remembering the length
        // here lets mid(before) below pick out just the waits of this run.
        const qsizetype before = CBModalRunner::shared().waits().size();
        CBModalRunner::shared().answerWindow([&](QWidget*) {
            if (whileUp)
                whileUp(submission);
            // Turns the event loop until the run is over, since the replies from the server arrive
            // as events. `whileUp` has been called before this, while the run is still going on.
            processEventsUntil([&] { return !submission->isRunning(); });
            // Differs from the Committed that the tests expect. If the result came from this
            // script and not from the window's own end, the check of `code` would fail.
            return CBModalResponseCancelled;
        });
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        submission->loadWindow();
        result.code = submission->showModal();
        // The window itself is also logged as a wait, so only those of kind Alert are taken.
        for (const CBModalWait& wait : CBModalRunner::shared().waits().mid(before))
            if (wait.kind == CBModalWaitKind::Alert) {
                result.alerts.append(wait.title);
                result.alertText = wait.text;
            }
        // Checked here for all callers, so that a mistake in the scripted answers is reported as
        // such and not only as a puzzling result further down.
        EXPECT_TRUE(CBModalRunner::shared().scriptProblems().isEmpty()) << CBModalRunner::shared().scriptProblems().toStdString();
        return result;
    }

    // An emulator that cannot give its log is a failure and not an empty log. Without the EXPECT,
    // the tests that want no requests to an endpoint would pass on the empty list returned in that
    // case.
    QList<QJsonObject> requests(const char* endpoint)
    {
        const std::optional<QList<QJsonObject>> logged = s_emulator->requestsTo(QLatin1String(endpoint));
        EXPECT_TRUE(logged) << s_emulator->errorString().toStdString();
        return logged.value_or(QList<QJsonObject>());
    }

    // Members are destroyed in reverse order: first the kept controllers, which were given albums
    // from the context, then the context, and last the folder that holds the store's file. Keep
    // this order of declaration.
    QTemporaryDir folder;
    std::unique_ptr<CBManagedObjectContext> context;
    std::vector<std::unique_ptr<CBWindowController>> m_kept;
};

TEST_F(CBSubmitTest, TheSubmissionTextKeepsItsFieldsApartAndTheEmulatorReadsIt)
{
    CBMusicSubmitController* controller = nullptr;
    CBAlbum* blue = album(QStringLiteral("Blue Hour Live at the Hall"));
    const RunResult run = submit(&controller, {blue});
    EXPECT_EQ(run.code, CBModalResponseCommitted);

    const QList<QJsonObject> sent = requests("submit.php");
    // ASSERT, because sent[0] is read right below and must exist.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sent[0].contains(QStringLiteral("error"))) << sent[0].value(QStringLiteral("error")).toString().toStdString();
    const QString text = sent[0].value(QStringLiteral("text")).toString();
    // Head and foot fields one space apart, two spaces before the language, a space at the end:
    // the title's spaces never split the XML field.
    const QStringList fields = text.split(QLatin1Char(' '));
    // The ten pieces are 110, the three version numbers, M, the XML, an empty one from the double
    // space, English, the GUID, and an empty one from the space at the end. A single unescaped
    // space in the XML would make it eleven. The ASSERT also guards the indices up to 9.
    ASSERT_EQ(fields.size(), 10) << text.toStdString();
    const CBApplication* app = CBApplication::sharedApplication();
    EXPECT_EQ(fields.mid(0, 5), QStringList({QStringLiteral("110"), QString::number(app->majorNumber()),
                                             QString::number(app->minorNumber()), QString::number(app->buildNumber()),
                                             QStringLiteral("M")}));
    EXPECT_EQ(fields[6], QString());
    EXPECT_EQ(fields[7], QStringLiteral("English"));
    EXPECT_EQ(fields[8], controller->GUIDString());
    EXPECT_EQ(fields[9], QString());
    // Only spaces are replaced in the XML: the line feed after the declaration, the quotes and the
    // angle brackets appear as they are.
    EXPECT_TRUE(fields[5].startsWith(QStringLiteral("<?xml%20version=\"1.0\"%20encoding=\"utf-8\"%20?>\n<musicinfo><musiclist>")))
        << fields[5].left(80).toStdString();
    // The emulator turns "%20" back into spaces: the album's own XML, whole.
    const QString xml = sent[0].value(QStringLiteral("named")).toObject().value(QStringLiteral("xml")).toString();
    QString exported;
    // Exports the album a second time, apart from the submission, to have something to compare
    // with. The list and info tags around it are not part of the album's export, so they are added
    // by hand.
    blue->submitXMLToString(exported);
    EXPECT_EQ(xml, QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<musicinfo><musiclist>") + exported
                       + QStringLiteral("</musiclist></musicinfo>"));
    EXPECT_TRUE(xml.contains(QStringLiteral("Blue Hour Live at the Hall")));
    // The body is "q=" and the Base64 text as it stands: nothing escaped.
    EXPECT_EQ(sent[0].value(QStringLiteral("q")).toString(), CBString::mangledSubmitString(text).value_or(QString()));

    // The emulator's IDs count up from 90001 over the suite.
    ASSERT_EQ(controller->submissionIDs().size(), 1);
    const QString id = controller->submissionIDs().first();
    // Only the shape is checked, five digits beginning with 9, because the exact number depends on
    // how many submissions earlier tests have made.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^9\\d{4}$")).match(id).hasMatch()) << id.toStdString();
    // Comparing the whole list also proves that exactly one alert was shown.
    EXPECT_EQ(run.alerts, QStringList({QStringLiteral("Items Submitted")}));
    EXPECT_EQ(run.alertText, QStringLiteral("1 item submitted successfully."));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), s_emulator->url(QStringLiteral("/music/report?id=%1&disc=0&toc=0").arg(id)).toString());

    // The generic controller ends the text without a group.
    CBSubmitController generic;
    const QString genericText = generic.submissionText(blue, generic.getGroupID());
    // Two spaces still stand before the language and one after it, but nothing follows. The group
    // ID "0" was passed in and yet does not appear in the text.
    EXPECT_TRUE(genericText.endsWith(QStringLiteral("</musicinfo>  English "))) << genericText.right(40).toStdString();
    EXPECT_EQ(generic.getGroupID(), QStringLiteral("0"));
}

TEST_F(CBSubmitTest, CoversGoUpScaledToSevenHundredFiftyAsJpegWithTheirOwnType)
{
    // One cover per row: the file to write and its size, whether an upload is due, and the size
    // and content type expected in it.
    struct Case
    {
        const char* file;
        QSize size;
        bool sent;
        QSize sentSize;
        const char* type;
    };
    // The longer side is brought down to 750 and the other follows in proportion: 1500x1000 is
    // halved to 750x500, and 1000x3000 is quartered to 250x750. 750x750 and 700x700 are left
    // alone, so nothing is enlarged. The type comes from the suffix, which is why drawn.png is
    // announced as image/png.
    const Case cases[] = {
        {"wide.jpg", {1500, 1000}, true, {750, 500}, "image/jpeg"},
        {"tall.jpeg", {1000, 3000}, true, {250, 750}, "image/jpeg"},
        {"square.jpg", {750, 750}, true, {750, 750}, "image/jpeg"},
        {"small.jpg", {700, 700}, true, {700, 700}, "image/jpeg"},
        {"drawn.png", {700, 700}, true, {700, 700}, "image/png"},
        {"scan.tiff", {400, 400}, false, {}, ""},
    };
    QList<CBAlbum*> albums;
    // The albums are in the order of the table, so the submission ID at index i belongs to
    // cases[i]. The album with the TIFF is submitted and gets an ID too, so it shifts no index
    // even though its cover is not uploaded.
    for (const Case& c : cases) {
        CBAlbum* one = album(QLatin1String(c.file));
        one->setFrontCover(picture(QLatin1String(c.file), c.size));
        albums.append(one);
    }
    // The first album's back cover too.
    albums[0]->setBackCover(picture(QStringLiteral("back.gif"), {300, 200}));
    CBMusicSubmitController* controller = nullptr;
    const RunResult run = submit(&controller, albums);
    EXPECT_EQ(run.alertText, QStringLiteral("6 items submitted successfully."));
    ASSERT_EQ(controller->submissionIDs().size(), 6);

    const QList<QJsonObject> uploads = requests("uploadfile.php");
    for (const QJsonObject& upload : uploads) {
        EXPECT_EQ(upload.value(QStringLiteral("lineEnding")).toString(), QStringLiteral("LF"));
        // The header is compared with the size the emulator measured on the body it received.
        EXPECT_EQ(headerOf(upload, QStringLiteral("Content-Length")).toInt(), upload.value(QStringLiteral("bodySize")).toInt());
        EXPECT_EQ(headerOf(upload, QStringLiteral("Content-Type")),
                  QStringLiteral("multipart/form-data; boundary=") + QLatin1String(kBoundary));
        QStringList names;
        for (const QJsonValue& part : upload.value(QStringLiteral("parts")).toArray())
            names.append(part.toObject().value(QStringLiteral("name")).toString());
        // The list is compared in order, so the file must come last, after the three plain fields.
        EXPECT_EQ(names, QStringList({"MAX_FILE_SIZE", "submissionid", "imagecount", "picturefile"}));
        EXPECT_EQ(partNamed(upload, QStringLiteral("MAX_FILE_SIZE")).value(QStringLiteral("value")).toString(), QStringLiteral("300000"));
    }
    // The uploads by file name.
    QHash<QString, QJsonObject> byFile;
    // A hash keeps one entry per name and would hide a cover sent twice. The count just below is
    // therefore taken from the list of uploads and not from the hash.
    for (const QJsonObject& upload : uploads)
        byFile.insert(partNamed(upload, QStringLiteral("picturefile")).value(QStringLiteral("filename")).toString(), upload);
    EXPECT_EQ(uploads.size(), 6); // five fronts and one back; the TIFF stays home
    for (qsizetype i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file);
        // Works both ways: a cover that is due must be there, and the TIFF must not.
        ASSERT_EQ(byFile.contains(QLatin1String(c.file)), c.sent);
        if (!c.sent)
            continue;
        const QJsonObject upload = byFile.value(QLatin1String(c.file));
        const QJsonObject file = partNamed(upload, QStringLiteral("picturefile"));
        // Holds for drawn.png as well, a real PNG on disk: the data sent is JPEG while the
        // declared type stays image/png.
        EXPECT_TRUE(file.value(QStringLiteral("jpeg")).toBool());
        EXPECT_EQ(QSize(file.value(QStringLiteral("width")).toInt(), file.value(QStringLiteral("height")).toInt()), c.sentSize);
        EXPECT_EQ(file.value(QStringLiteral("contentType")).toString(), QLatin1String(c.type));
        EXPECT_EQ(partNamed(upload, QStringLiteral("submissionid")).value(QStringLiteral("value")).toString(),
                  controller->submissionIDs().at(i));
        EXPECT_EQ(partNamed(upload, QStringLiteral("imagecount")).value(QStringLiteral("value")).toString(), QStringLiteral("0"));
    }
    // The first album sends two pictures under the same submission ID. They are told apart by
    // imagecount, which is 0 for the front and 1 for the back, so it is a position and not a
    // total.
    const QJsonObject back = byFile.value(QStringLiteral("back.gif"));
    EXPECT_EQ(partNamed(back, QStringLiteral("imagecount")).value(QStringLiteral("value")).toString(), QStringLiteral("1"));
    EXPECT_EQ(partNamed(back, QStringLiteral("picturefile")).value(QStringLiteral("contentType")).toString(), QStringLiteral("image/gif"));
    EXPECT_EQ(partNamed(back, QStringLiteral("submissionid")).value(QStringLiteral("value")).toString(),
              controller->submissionIDs().at(0));
}

TEST_F(CBSubmitTest, TheUploadFormIsWrittenByteForByteAndTheAnswerLosesItsLineFeed)
{
    // A plain server, to see the bytes as they came.
    pointServicesAt(server.port());
    // The line feed after the ID is there on purpose. It must be gone from the form, from
    // submissionIDs() and from the report's address, all of which are checked below.
    server.setReply("/xml/music/submit.php", {200, {}, "4711\n"});
    server.setReply("/xml/music/uploadfile.php", {200, {}, "OK"});
    CBAlbum* one = album(QStringLiteral("Kind of Blue"));
    one->setFrontCover(picture(QStringLiteral("kind.jpg"), {300, 300}));
    CBMusicSubmitController* controller = nullptr;
    const RunResult run = submit(&controller, {one});

    // The order is fixed, submission first and upload second, because the upload's form contains
    // the ID from the first answer.
    ASSERT_EQ(server.requests().size(), 2);
    const CBTestHttpServer::Request& submission = server.requests()[0];
    EXPECT_EQ(submission.method, "POST");
    EXPECT_TRUE(submission.body.startsWith("q="));
    // The text does contain "%20", but inside the Base64, where it cannot be seen. A percent sign
    // here would mean that the Base64 itself had been escaped.
    EXPECT_FALSE(submission.body.contains('%'));
    const CBTestHttpServer::Request& upload = server.requests()[1];
    EXPECT_EQ(upload.path(), "/xml/music/uploadfile.php");
    EXPECT_EQ(upload.header("Content-Type"), "multipart/form-data; boundary=" + kBoundary);
    EXPECT_EQ(upload.header("Content-Length"), QByteArray::number(upload.body.size()));
    // Lines end in a bare line feed, not in CR LF. An empty line parts each part's headers from
    // its value, and one line feed ends the value, so an ID that kept its own line feed would
    // break the match at "4711".
    const QByteArray head = "--" + kBoundary + "\nContent-Disposition: form-data; name=\"MAX_FILE_SIZE\"\n\n300000\n"
                            "--" + kBoundary + "\nContent-Disposition: form-data; name=\"submissionid\"\n\n4711\n"
                            "--" + kBoundary + "\nContent-Disposition: form-data; name=\"imagecount\"\n\n0\n"
                            "--" + kBoundary + "\nContent-Disposition: form-data; name=\"picturefile\"; filename=\"kind.jpg\"\n"
                            "Content-Type: image/jpeg\n\n";
    // Two line feeds stand between the last byte of the picture and the closing boundary, and one
    // ends the body.
    const QByteArray tail = "\n\n--" + kBoundary + "--\n";
    ASSERT_TRUE(upload.body.startsWith(head)) << upload.body.left(400).toStdString();
    ASSERT_TRUE(upload.body.endsWith(tail));
    // What is left between head and tail is the picture. Naming the format makes Qt use its JPEG
    // decoder alone; any other data gives a null image, and the size check fails. At 300x300 the
    // cover is below the limit and keeps its size.
    const QImage sent = QImage::fromData(upload.body.mid(head.size(), upload.body.size() - head.size() - tail.size()), "JPEG");
    EXPECT_EQ(sent.size(), QSize(300, 300));

    EXPECT_EQ(controller->submissionIDs(), QStringList({QStringLiteral("4711")}));
    EXPECT_EQ(run.alertText, QStringLiteral("1 item submitted successfully."));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].query(QUrl::FullyEncoded), QStringLiteral("id=4711&disc=0&toc=0"));
}

TEST_F(CBSubmitTest, AnAnswerThatIsNoSubmissionIDUploadsNothingIsToldAndStillOpensTheReportWithIt)
{
    CBSubmitController::setTimeOutMillisecondsForTesting(500);
    struct Case
    {
        const char* name;
        // Kept as a call and not made while the table is built, so that each fault is armed in its
        // own turn, after the reset at the top of the loop.
        std::function<bool()> arm;
        // Only a part of the alert's text, looked up with contains().
        const char* told;
        const char* report; // the report page's query; null: none opens
    };
    // The line feed at the end is dropped, so "ERROR\n" is reported as ERROR. One in the middle
    // stays: "4711\n4712\n" is shown in the alert as "4711 4712" and goes into the report's query
    // as 4711%0A4712. The word is refused in capitals and in small letters, and so is other text
    // that is not an ID.
    const Case cases[] = {
        {"ERROR", [] { return s_emulator->armReply(QStringLiteral("submit.php"), {{"text", "ERROR\n"}}); }, "the server answered \u201cERROR\u201d.", "id=ERROR&disc=0&toc=0"},
        {"error", [] { return s_emulator->armReply(QStringLiteral("submit.php"), {{"text", "error"}}); }, "the server answered \u201cerror\u201d.", "id=error&disc=0&toc=0"},
        {"a sentence", [] { return s_emulator->armReply(QStringLiteral("submit.php"), {{"text", "Database is down"}}); },
         "the server answered \u201cDatabase is down\u201d.", "id=Database%20is%20down&disc=0&toc=0"},
        // Two lines would put a line break into the upload's form.
        {"two lines", [] { return s_emulator->armReply(QStringLiteral("submit.php"), {{"text", "4711\n4712\n"}}); },
         "the server answered \u201c4711 4712\u201d.", "id=4711%0A4712&disc=0&toc=0"},
        {"empty", [] { return s_emulator->armFault(QStringLiteral("submit.php"), QStringLiteral("empty")); }, "the server sent an empty answer.", nullptr},
        {"500", [] { return s_emulator->armFault(QStringLiteral("submit.php"), QStringLiteral("http500")); }, "the server answered with status 500", nullptr},
        {"time-out", [] { return s_emulator->armFault(QStringLiteral("submit.php"), QStringLiteral("silence")); },
         "no answer from the server (The request timed out.).", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also needed for the count below, which expects exactly one submission per case.
        ASSERT_TRUE(s_emulator->reset());
        ASSERT_TRUE(c.arm());
        // The list is shared by all turns of the loop, so the page opened by one case would
        // otherwise be counted in the next.
        opened.clear();
        CBAlbum* one = album(QStringLiteral("Abbey Road"));
        one->setFrontCover(picture(QStringLiteral("abbey.jpg"), {200, 200}));
        CBMusicSubmitController* controller = nullptr;
        const RunResult run = submit(&controller, {one});
        // One request and no more: a failed submission is not tried again, not even after a
        // time-out.
        EXPECT_EQ(requests("submit.php").size(), 1);
        EXPECT_TRUE(requests("uploadfile.php").isEmpty());
        // An error page or a failed request leaves nothing to report; any text the server sent is
        // the report's ID.
        if (c.report) {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened[0].query(QUrl::FullyEncoded), QString::fromUtf8(c.report));
        } else {
            EXPECT_TRUE(opened.isEmpty());
        }
        EXPECT_TRUE(controller->responseID().isEmpty()) << "the report took it";
        EXPECT_TRUE(controller->submissionIDs().isEmpty());
        EXPECT_TRUE(run.alertText.startsWith(QStringLiteral("0 items submitted successfully.\n\n\u201cAbbey Road\u201d was not submitted: ")))
            << run.alertText.toStdString();
        EXPECT_TRUE(run.alertText.contains(QString::fromUtf8(c.told))) << run.alertText.toStdString();
        // A refused album does not change the window's result; the failure is told in the alert
        // alone.
        EXPECT_EQ(run.code, CBModalResponseCommitted);
    }
}

TEST_F(CBSubmitTest, OnlySuccessesCountAndTheReportNamesTheLastOne)
{
    // With a count of 1 the reply serves the first submission only, and the second gets a regular
    // ID from the emulator. The refused album must therefore come first in the list.
    ASSERT_TRUE(s_emulator->armReply(QStringLiteral("submit.php"), {{"text", "ERROR"}, {"count", 1}}));
    CBAlbum* refused = album(QStringLiteral("Homework"));
    refused->setFrontCover(picture(QStringLiteral("homework.jpg"), {100, 100}));
    CBAlbum* taken = album(QStringLiteral("Goldberg Variations"));
    taken->setFrontCover(picture(QStringLiteral("goldberg.jpg"), {100, 100}));
    CBMusicSubmitController* controller = nullptr;
    const RunResult run = submit(&controller, {refused, taken});

    // Both albums went out, so a refusal does not end the run.
    EXPECT_EQ(requests("submit.php").size(), 2);
    const QList<QJsonObject> uploads = requests("uploadfile.php");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(partNamed(uploads[0], QStringLiteral("picturefile")).value(QStringLiteral("filename")).toString(), QStringLiteral("goldberg.jpg"));
    ASSERT_EQ(controller->submissionIDs().size(), 1);
    const QString id = controller->submissionIDs().first();
    EXPECT_EQ(partNamed(uploads[0], QStringLiteral("submissionid")).value(QStringLiteral("value")).toString(), id);
    EXPECT_EQ(run.alertText, QStringLiteral("1 item submitted successfully.\n\n\u201cHomework\u201d was not submitted: the server answered \u201cERROR\u201d."));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].query(QUrl::FullyEncoded), QStringLiteral("id=%1&disc=0&toc=0").arg(id));
}

TEST_F(CBSubmitTest, ATextTheEncodingCannotHoldIsSkippedAndTold)
{
    // A product whose foot carries a lone surrogate: UTF-8 has no form for it, and sent it would
    // arrive as some other character. (The album XML itself drops what XML cannot carry.)
    class BrokenFoot : public CBMusicSubmitController
    {
    public:
        void createBPSubmitFooter(QString& text, const QString& delimiter, const QVariantMap& info) const override
        {
            // The regular foot is written first, so the surrogate at the very end is all that sets
            // this text apart from a valid one.
            CBMusicSubmitController::createBPSubmitFooter(text, delimiter, info);
            text += QChar(0xDC00);
        }
    };
    BrokenFoot controller;
    // Two albums, to show that the run goes on after the first cannot be encoded and that the
    // alert gives each its own line. The controller is a local here and is not put into `m_kept`.
    const RunResult run = submitWith(&controller, {album(QStringLiteral("Broken Foot")), album(QStringLiteral("Second"))});

    EXPECT_TRUE(requests("submit.php").isEmpty());
    EXPECT_TRUE(controller.submissionIDs().isEmpty());
    EXPECT_EQ(run.alertText, QStringLiteral("0 items submitted successfully.\n\n"
                                            "\u201cBroken Foot\u201d was not submitted: its text cannot be encoded for submission.\n"
                                            "\u201cSecond\u201d was not submitted: its text cannot be encoded for submission."));
    // No request went out: the report page names the run's group.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].query(QUrl::FullyEncoded), QStringLiteral("id=%1&disc=0&toc=0").arg(controller.GUIDString()));
    EXPECT_EQ(run.code, CBModalResponseCommitted);
}

TEST_F(CBSubmitTest, CancelFinishesTheAlbumInFlightAndStartsNoOther)
{
    struct Case
    {
        const char* name;
        std::function<void(CBSubmitController*)> cancel;
    };
    // Qt answers the Escape key in a dialog by calling reject(), so the second case calls it
    // directly. Both ways must behave the same.
    const Case cases[] = {
        {"the Cancel button", [](CBSubmitController* window) { window->cancelButton()->click(); }},
        {"Escape", [](CBSubmitController* window) { window->window()->reject(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_emulator->reset());
        CBMusicSubmitController* controller = nullptr;
        QString shownWhileUp;
        CBAlbum* first = album(QStringLiteral("First"));
        const RunResult run = submit(&controller, {first, album(QStringLiteral("Second"))},
                                     [&](CBSubmitController* window) {
                                         // Read while the window is up. The first album is named
                                         // in the message, but progress is still 0 because it has
                                         // not been finished.
                                         shownWhileUp = window->progressMessage()->text();
                                         EXPECT_EQ(window->progressIndicator()->value(), 0);
                                         c.cancel(window);
                                         // Cancelling only sets the flag at this point. The window
                                         // stays visible and the run goes on until the current
                                         // album has its answer.
                                         EXPECT_TRUE(window->cancelled());
                                         EXPECT_TRUE(window->window()->isVisible());
                                         EXPECT_TRUE(window->isRunning());
                                     });
        // The album has no artist: no dash hangs after its title.
        EXPECT_EQ(shownWhileUp, QStringLiteral("Submitting: First"));
        const QList<QJsonObject> sent = requests("submit.php");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(sent[0].value(QStringLiteral("named")).toObject().value(QStringLiteral("xml")).toString().contains(QStringLiteral("First")));
        // The album that was in flight counts as a success, and the cancelled run still ends as
        // Committed.
        EXPECT_EQ(run.alertText, QStringLiteral("1 item submitted successfully."));
        EXPECT_EQ(run.code, CBModalResponseCommitted);
        // The list is empty after the run, although the second album was never sent.
        EXPECT_TRUE(controller->collectibles().isEmpty());
    }
}

TEST_F(CBSubmitTest, OneGroupGUIDPerController)
{
    CBMusicSubmitController* controller = nullptr;
    submit(&controller, {album(QStringLiteral("One")), album(QStringLiteral("Two"))});
    const QList<QJsonObject> sent = requests("submit.php");
    ASSERT_EQ(sent.size(), 2);
    const QString group = sent[0].value(QStringLiteral("named")).toObject().value(QStringLiteral("group")).toString();
    // 32 lower-case hexadecimal digits, with no dashes or braces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(group).hasMatch()) << group.toStdString();
    EXPECT_EQ(sent[1].value(QStringLiteral("named")).toObject().value(QStringLiteral("group")).toString(), group);
    EXPECT_EQ(controller->GUIDString(), group);
    EXPECT_EQ(controller->getGroupID(), group);

    ASSERT_TRUE(s_emulator->reset());
    // The first controller is still alive in `m_kept` while this one runs, so the two groups
    // belong to two living controllers.
    CBMusicSubmitController* other = nullptr;
    submit(&other, {album(QStringLiteral("Three"))});
    const QList<QJsonObject> again = requests("submit.php");
    ASSERT_EQ(again.size(), 1);
    const QString otherGroup = again[0].value(QStringLiteral("named")).toObject().value(QStringLiteral("group")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(otherGroup).hasMatch());
    EXPECT_NE(otherGroup, group);
}

TEST_F(CBSubmitTest, ClosingTheWindowDropsTheRequestInFlightWithoutAlertOrReport)
{
    // The server never answers; without the close the run would wait out this time.
    CBSubmitController::setTimeOutMillisecondsForTesting(120 * 1000);
    ASSERT_TRUE(s_emulator->armFault(QStringLiteral("submit.php"), QStringLiteral("silence")));
    CBAlbum* first = album(QStringLiteral("First"));
    first->setFrontCover(picture(QStringLiteral("first.jpg"), {100, 100}));
    // Set up by hand and not through submit(), which scripts an answer for an alert. Here none may
    // appear, and the window is to be closed in the middle of the run.
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBMusicSubmitController"));
    auto* controller = dynamic_cast<CBMusicSubmitController*>(made.get());
    ASSERT_TRUE(controller);
    controller->setDelegate(controller);
    controller->performSelector(QStringLiteral("setCollectibles:"), {QVariant(QVariantList{CBVariant(first), CBVariant(album(QStringLiteral("Second")))})});
    const qsizetype before = CBModalRunner::shared().waits().size();
    // Starts as true, so the check after the run also fails if the scripted answer was never
    // called.
    bool stillRunning = true;
    CBModalRunner::shared().answerWindow([&](QWidget* window) {
        // Runs once the submission waits for its answer: the first turn of the event loop sends it.
        QTimer::singleShot(0, window, [window] { window->close(); });
        processEventsUntil([&] { return !controller->isRunning(); });
        stillRunning = controller->isRunning();
        // Not the result expected below: showModal() must give Closed, so the code has to come
        // from closing the window and not from this script.
        return CBModalResponseCommitted;
    });
    controller->loadWindow();
    EXPECT_EQ(controller->showModal(), CBModalResponseClosed);
    EXPECT_FALSE(stillRunning);
    EXPECT_TRUE(controller->cancelled());
    const QList<CBModalWait> waits = CBModalRunner::shared().waits().mid(before);
    // A single wait, the window itself, proves that no alert came after it.
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].kind, CBModalWaitKind::Window);
    EXPECT_TRUE(controller->submissionIDs().isEmpty());
    EXPECT_LE(requests("submit.php").size(), 1); // the second album never goes
    EXPECT_TRUE(requests("uploadfile.php").isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}
