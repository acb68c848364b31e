/*
 * Exercises two popups: an image popup that loads a picture and sizes its window to it, and a
 * message with a check box. Both controllers are made by class name through
 * CBWindowController::modalWindowWithSubClass and narrowed with dynamic_cast, so a wrong class
 * ends the test early. The image test keeps one controller through a file, a served picture and an
 * unanswered request, so later checks depend on what the earlier load left. The message cases
 * queue an answer on the shared CBModalRunner before showModal, and the answer works the window's
 * widgets while it is shown.
 */
#include "CBTestHttpServer.h"
#include "mainwindow/CBPopupMessages.h"
#include "platform/CBModalRunner.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

// The image popup (reading the picture, fitting it to the screen) and the check-box message.

TEST(CBImagePopupTest, PicturesFitTheScreen)
{
    struct Case
    {
        const char* name;
        QSize picture, screen, shown;
    };
    const QList<Case> cases = {
        {"fits: its own size", {800, 600}, {1920, 1000}, {800, 600}},
        {"twice as tall: screen height, half width", {801, 2000}, {1920, 1000}, {401, 1000}},
        {"wider, not taller: screen width", {3840, 500}, {1920, 1000}, {1920, 250}},
        // Fitting the height alone would give 2000 × 1000, wider than the screen.
        {"taller and much wider: the smaller ratio", {4000, 2000}, {1920, 1000}, {1920, 960}},
        {"taller and a little wider: the height decides", {2000, 4000}, {1920, 1000}, {500, 1000}},
    };
    // The smaller of the two ratios scales both sides, and a half pixel rounds up. For 801 × 2000
    // on 1920 × 1000 the height gives 1000 / 2000 = 0.5, so the width is 400.5 and becomes 401.
    // For 4000 × 2000 the width gives 0.48, which beats 0.5 for the height, hence 1920 × 960.
    for (const Case& c : cases)
        EXPECT_EQ(CBImagePopupController::fittedSize(c.picture, c.screen), c.shown) << c.name;
}

TEST(CBImagePopupTest, ReadsFilesAndAddresses)
{
    QTemporaryDir dir;
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::green);
    // The space in the name makes the two forms differ: the file address needs it as %20, the
    // plain path keeps it. Reading both proves that addresses are decoded and paths are also
    // accepted.
    const QString path = dir.filePath(QStringLiteral("my cover.png"));
    ASSERT_TRUE(image.save(path));
    QString address = QStringLiteral("file://") + path;
    address.replace(QLatin1String(" "), QLatin1String("%20"));
    EXPECT_EQ(CBImagePopupController::readLocalImage(address).size(), QSize(30, 20));
    EXPECT_EQ(CBImagePopupController::readLocalImage(path).size(), QSize(30, 20));

    auto popup = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBImagePopupController"));
    auto* controller = dynamic_cast<CBImagePopupController*>(popup.get());
    ASSERT_TRUE(controller);
    controller->loadWindow();
    controller->showImage(address);
    EXPECT_EQ(controller->imageView()->size(), QSize(30, 20));
    EXPECT_EQ(controller->window()->size(), QSize(30, 20)) << "the window fits around the picture";

    // A web address: served once, then a server that never answers; the loop keeps running.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // 40 × 10 differs from the 30 × 20 file in both directions, so the sizes checked after the
        // download cannot be left over from the local picture.
        QImage served(40, 10, QImage::Format_RGB32);
        served.fill(Qt::blue);
        served.save(&buffer, "PNG");
    }
    CBTestHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/cover.png", {200, {{"Content-Type", "image/png"}}, png});
    const QString url = server.url(QStringLiteral("/cover.png")).toString();
    // The sizes are checked as soon as the call returns, so showImage has to wait for the reply
    // and show it before returning.
    controller->showImage(url);
    EXPECT_EQ(controller->imageView()->size(), QSize(40, 10));
    EXPECT_EQ(controller->window()->size(), QSize(40, 10));

    server.setReply("/cover.png", {200, {{"Content-Type", "image/png"}}, png, 60000});
    controller->setNetworkTimeout(300);
    bool timerFired = false;
    // This 50 ms timer can fire only if showImage handles events while it waits for the server.
    // The flag is read straight after the call, with no other event loop in between.
    QTimer::singleShot(50, [&] { timerFired = true; });
    controller->showImage(url);
    EXPECT_TRUE(timerFired);
    // Nothing shown and the window left as it was.
    EXPECT_TRUE(controller->imageView()->pixmap().isNull());
    // 40 is the width left by the served picture: a failed load empties the view but does not
    // resize the window.
    EXPECT_EQ(controller->window()->width(), 40);
}

TEST(CBCheckboxMessageTest, ReturnCodeAndTheBox)
{
    CBModalRunner& runner = CBModalRunner::shared();
    // The runner is shared by the whole process, so scripted mode is switched off again at the end
    // of the test.
    runner.setScripted(true);
    struct Case
    {
        const char* name;
        QString title, message, checkboxTitle;
        bool state;
        QString press; // "OK", "Cancel", "tick and OK" or "close"
        int returnCode;
        bool checked;
        // The texts expected on screen are kept apart from those passed in because they can
        // differ: the Cancel row expects "Message" and "Do not show this message again", which it
        // did not pass.
        QString shownTitle, shownMessage, shownCheckboxTitle;
    };
    const QList<Case> cases = {
        {"OK", "Warning", "Really?", "Never again", false, "OK", 1, false, "Warning", "Really?", "Never again"},
        {"ticked, then OK", "Warning", "Really?", "Never again", false, "tick and OK", 1, true, "Warning", "Really?",
         "Never again"},
        {"Cancel keeps the box as left", "", "", "", true, "Cancel", 0, true, "Message", "",
         "Do not show this message again"},
        {"the close button", "T", "M", "C", false, "close", 0, false, "T", "M", "C"},
    };
    for (const Case& c : cases) {
        auto made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCheckboxMessageController"));
        auto* message = dynamic_cast<CBCheckboxMessageController*>(made.get());
        ASSERT_TRUE(message);
        message->initWithTitle(c.title, c.message, c.checkboxTitle, c.state);
        QString seenTitle, seenMessage, seenCheckbox;
        // The answer is queued before showModal, which runs it. It may capture the locals by
        // reference because they outlive that call within the same turn of the loop.
        runner.answerWindow([&](QWidget* window) {
            seenTitle = window->windowTitle();
            seenMessage = window->findChild<QLabel*>(QStringLiteral("messageTextField"))->text();
            auto* box = window->findChild<QCheckBox*>(QStringLiteral("checkboxButton"));
            seenCheckbox = box->text();
            if (c.press == u"close") {
                window->close();
                return CBModalResponseClosed;
            }
            if (c.press == u"tick and OK")
                box->setChecked(true);
            const QString button = c.press == u"Cancel" ? QStringLiteral("Cancel") : QStringLiteral("OK");
            for (QPushButton* push : window->findChildren<QPushButton*>())
                if (push->text() == button)
                    push->click();
            // This value is the same for OK and Cancel, yet Cancel must give return code 0. The
            // code therefore comes from the button that was clicked, not from what the answer
            // returns.
            return CBModalResponseCommitted;
        });
        message->showModal();
        EXPECT_EQ(message->returnCode(), c.returnCode) << c.name;
        EXPECT_EQ(message->checkboxState(), c.checked) << c.name;
        EXPECT_EQ(seenTitle, c.shownTitle) << c.name;
        EXPECT_EQ(seenMessage, c.shownMessage) << c.name;
        EXPECT_EQ(seenCheckbox, c.shownCheckboxTitle) << c.name;
    }
    EXPECT_EQ(runner.scriptProblems(), QString());
    runner.setScripted(false);
}

// Its opener centres the message before it is shown: by then it has the size it is shown at,
// whether its texts came before its window was made or after, and when the texts change.
TEST(CBCheckboxMessageTest, SizedToItsTextsBeforeItIsShown)
{
    const QString longText = QStringLiteral("You have selected albums that are not linked to Atlas. "
                                            "Would you like to link those now?");
    for (const bool textsFirst : {true, false}) {
        SCOPED_TRACE(textsFirst ? "texts, then the window" : "the window, then texts");
        auto made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCheckboxMessageController"));
        auto* message = dynamic_cast<CBCheckboxMessageController*>(made.get());
        ASSERT_TRUE(message);
        if (textsFirst)
            message->initWithTitle(QStringLiteral("Link with Atlas"), longText, QStringLiteral("Never ask again"), false);
        QDialog* window = message->window();
        if (!textsFirst)
            message->initWithTitle(QStringLiteral("Link with Atlas"), longText, QStringLiteral("Never ask again"), false);
        // Read before show(), since a size taken afterwards would also match if the window had
        // only been laid out on being shown.
        const QSize centred = window->size();
        window->show();
        EXPECT_EQ(window->size(), centred);
        EXPECT_EQ(window->size(), window->sizeHint());
        window->hide();
        // Shorter texts later: it follows them.
        message->initWithTitle(QStringLiteral("Link"), QStringLiteral("Link?"), QStringLiteral("Never"), false);
        // The window was sized for the long text, so this fails if it can grow but not shrink.
        EXPECT_EQ(window->size(), window->sizeHint());
    }
}
