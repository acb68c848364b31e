/*
 * Sends a list of collectibles to a server one at a time behind a progress window, then reports
 * the outcome in an alert. submitNext picks an item and queues a call to submitCollectible, which
 * posts the item's text, uploads its covers and calls submitNext again until the list ends or the
 * run is cancelled. post waits in a nested event loop, so the user can cancel or close, and the
 * controller can even be destroyed, in the middle of a call. Code that follows a post therefore
 * checks a weak copy of m_alive, then m_closing, before it touches members.
 */
#include "lookup/CBSubmitController.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBString.h"
#include "foundation/CBStringEncodings.h"
#include "foundation/Scaling.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QBuffer>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace {

// Zero keeps the built-in limits; another value replaces both the submission and the upload time
// limit.
int g_testTimeOutMilliseconds = 0;

// What the server said, as far as it can be shown in one line of an alert; the log has the rest.
QString shownText(const QString& answer)
{
    return CBAlertTextForReply(answer, QStringLiteral("The submission's answer"));
}

// Opens a failure line, so it has to give a readable subject even for a null or untitled
// collectible.
QString collectibleName(const CBCollectible* collectible)
{
    const QString title = collectible ? collectible->Title() : QString();
    return title.isEmpty() ? QStringLiteral("An item") : QStringLiteral("\u201c%1\u201d").arg(title);
}

} // namespace

// The outcome of one request. Readers test failure first, because status is 0 when no HTTP status
// came.
struct CBSubmitController::Answer
{
    // Filled for error statuses too, so that refusalOf can quote the server's own words.
    QByteArray data;
    int status = 0;
    // Set when no answer came (refused, closed, timed out).
    std::optional<QString> failure;
};

// Makes the methods callable by selector text. submitNext depends on this when it calls
// "submitCollectible:" on the controller itself, so that text has to stay the same in both places.
// Arguments are read with value(i), so a missing one arrives as an empty string, an empty map or
// false.
CB_REGISTER_CLASS(CBSubmitController, CBWindowController)
{
    using T = CBSubmitController;
    // Entries that are not collectibles are dropped, so the stored list can be shorter than the
    // one passed in.
    cls.addOperation(QStringLiteral("setCollectibles:"), [](CBObject* o, const QVariantList& a) {
        QList<CBCollectible*> collectibles;
        for (const QVariant& item : a.value(0).toList())
            if (auto* collectible = dynamic_cast<CBCollectible*>(CBObjectFromVariant(item)))
                collectibles.append(collectible);
        static_cast<T*>(o)->setCollectibles(collectibles);
        return QVariant();
    });
    cls.addKey(QStringLiteral("collectibles"), [](const CBObject* o) {
        QVariantList list;
        for (CBCollectible* collectible : static_cast<const T*>(o)->collectibles())
            list.append(CBVariant(collectible));
        return QVariant(list);
    });
    cls.addKey(QStringLiteral("cancelled"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->cancelled()); });
    cls.addKey(QStringLiteral("submissionIDs"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->submissionIDs()); });
    cls.addKey(QStringLiteral("responseID"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->responseID()); });
    cls.addOperation(QStringLiteral("submitCollectibles"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->submitCollectibles();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("submitNext:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->submitNext(a.value(0).toString());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("submitCollectible:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->submitCollectible(a.value(0).toMap());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("uploadFile:forSubmission:isFront:"), [](CBObject* o, const QVariantList& a) {
        return QVariant(static_cast<T*>(o)->uploadFile(a.value(0).toString(), a.value(1).toString(), a.value(2).toBool()));
    });
    cls.addOperation(QStringLiteral("getGroupID"), [](CBObject* o, const QVariantList&) {
        return QVariant(static_cast<T*>(o)->getGroupID());
    });
    cls.addOperation(QStringLiteral("progressCancelClicked:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->progressCancelClicked(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("submissionFinished:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->submissionFinished(a.value(0).toString());
        return QVariant();
    });
}

CBSubmitController::CBSubmitController() = default;

CBSubmitController::~CBSubmitController()
{
    // Expires the weak copies first: a post still waiting further down the stack sees on return
    // that the controller is gone. Quitting its loop only asks it to return, which happens after
    // this destructor has finished.
    m_alive.reset();
    if (m_waitLoop)
        m_waitLoop->quit();
    // The manager owns its replies, so a request still in flight goes with it.
    delete m_network;
}

void CBSubmitController::setTimeOutMillisecondsForTesting(int milliseconds)
{
    g_testTimeOutMilliseconds = milliseconds;
}

// ---- The window ----

void CBSubmitController::windowDidLoad()
{
    QDialog* window = this->window();
    window->setObjectName(QStringLiteral("progressWindow"));
    window->setWindowTitle(QStringLiteral("Submitting"));
    m_progressMessage = new QLabel(QStringLiteral("Start submitting"), window);
    m_progressMessage->setObjectName(QStringLiteral("progressMessage"));
    m_progressMessage->setMinimumWidth(380);
    m_progressMessage->setTextFormat(Qt::PlainText);
    m_progressIndicator = new QProgressBar(window);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setRange(0, 100);
    m_progressIndicator->setValue(0);
    m_progressIndicator->setTextVisible(false);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), window);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Keeps the Return key from pressing Cancel in the dialog.
    m_cancelButton->setAutoDefault(false);
    QObject::connect(m_cancelButton, &QPushButton::clicked, window, [this] { progressCancelClicked(); });

    auto* layout = new QVBoxLayout(window);
    layout->addWidget(m_progressMessage);
    layout->addWidget(m_progressIndicator);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
    window->setSizeGripEnabled(false);

    // Loading the window starts the run, so the collectibles have to be set before that. With none
    // set nothing runs, and Cancel simply closes the window.
    submitCollectibles();
}

void CBSubmitController::cancelWindow()
{
    // Escape is the Cancel button while a run goes on: the run ends itself, with its alert.
    if (m_running) {
        // Only sets the cancel flag. m_running stays true until the final alert is dismissed, so
        // Escape does not close the window before then.
        progressCancelClicked();
        return;
    }
    CBWindowController::cancelWindow();
}

bool CBSubmitController::windowShouldClose()
{
    // Closing (the close button, the program quitting) stops at once: the request in flight is
    // dropped, and neither alert nor report follows.
    if (m_running) {
        // The flags are set before the abort, because aborting finishes the reply and ends the
        // wait in post. submitCollectible then finds m_closing set and returns without starting
        // another item.
        m_cancelled = true;
        m_closing = true;
        m_running = false;
        if (m_pendingReply)
            m_pendingReply->abort();
    }
    return CBWindowController::windowShouldClose();
}

// ---- The run ----

void CBSubmitController::submitCollectibles()
{
    // Needs the widgets made in windowDidLoad. The counters, IDs and failures of an earlier run
    // are cleared, so the final alert speaks of this run alone.
    if (m_collectibles.isEmpty())
        return;
    m_running = true;
    m_cancelled = false;
    m_progressIndicator->setValue(0);
    m_progressMessage->setText(QStringLiteral("Start submitting"));
    m_progressCount = 0;
    m_submissionIDs.clear();
    m_failures.clear();
    submitNext(getGroupID());
}

// One step of the run: ends it or hands over one item. Whoever handles "submitCollectible:" has to
// call submitNext when done, or the run stops there without its alert.
void CBSubmitController::submitNext(const QString& groupID)
{
    if (m_closing)
        return;
    // A cancelled run ends the same way as a complete one, so the alert still tells how many items
    // went out. Past this test the list has at least one entry, which keeps the percentage below
    // from dividing by zero.
    if (m_progressCount >= m_collectibles.size() || m_cancelled) {
        submissionFinished(groupID);
        return;
    }
    CBCollectible* collectible = m_collectibles.at(m_progressCount);
    m_progressMessage->setText(QStringLiteral("Submitting: %1").arg(CBString::withoutHangingDash(collectible->outlineTitle())));
    // Shows the share handed over before this item: with three items the bar stands at 0, 33 and
    // 66, and submissionFinished sets it to 100.
    m_progressIndicator->setValue(int(m_progressCount * 100 / m_collectibles.size()));
    // The IDs gathered so far are there for a delegate; submitCollectible in this class reads only
    // the collectible and the group ID.
    const QVariantMap info{{QStringLiteral("collectible"), CBVariant(collectible)},
                           {QStringLiteral("groupID"), groupID},
                           {QStringLiteral("submissionIDs"), m_submissionIDs}};
    // A delegate that answers the selector takes over the sending of each item; otherwise the
    // controller does it.
    CBObject* target = delegate() && delegate()->respondsToSelector(QStringLiteral("submitCollectible:")) ? delegate() : this;
    // The window is the context: a controller let go before the call finds nothing run.
    CBPerformAfterDelay([target, info] { target->performSelector(QStringLiteral("submitCollectible:"), {info}); }, 0,
                        window());
    // Counts items handed over, not items accepted; the latter are counted by m_submissionIDs. The
    // queued call carries its collectible in info, so moving on here does not change which item it
    // sends.
    ++m_progressCount;
}

QString CBSubmitController::submissionText(const CBCollectible* collectible, const QString& groupID) const
{
    // The space separates the fields of the whole text, which is why the XML between head and foot
    // may not contain one after its first character.
    const QString delimiter = QStringLiteral(" ");
    QString text;
    createBPSubmitHeader(text, delimiter);
    const QString tag = CBApplication::sharedApplication()->delegate()->baseXMLTag();
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<%1info><%1list>").arg(tag);
    // The collectible adds its own elements inside the list element opened above and closed below.
    collectible->submitXMLToString(xml);
    xml += QStringLiteral("</%1list></%1info>").arg(tag);
    // A space would end the field: every one but a leading one travels as "%20".
    if (xml.size() > 1)
        xml = xml.left(1) + xml.mid(1).replace(QLatin1Char(' '), QStringLiteral("%20"));
    // With the replacement done, "<?xml version=" travels as "<?xml%20version=" and the document
    // counts as a single field.
    text += xml;
    text += delimiter;
    // The foot starts with a delimiter of its own, so two spaces stand between the XML and the
    // language.
    createBPSubmitFooter(text, delimiter, {{QStringLiteral("groupID"), groupID}});
    return text;
}

// Sends one item and its covers, then continues the run. Every path leads to submitNext, except
// when the window is closing or the controller is gone. m_cancelled is not tested here: an item
// already queued when Cancel is clicked is still sent.
void CBSubmitController::submitCollectible(const QVariantMap& info)
{
    auto* collectible = dynamic_cast<CBCollectible*>(CBObjectFromVariant(info.value(QStringLiteral("collectible"))));
    const QString groupID = info.value(QStringLiteral("groupID")).toString();
    if (m_closing)
        return;
    // Skipped without a failure line, as there is no item to name in it.
    if (!collectible) {
        submitNext(groupID);
        return;
    }
    CBApplicationDelegate* application = CBApplication::sharedApplication()->delegate();
    const QString text = submissionText(collectible, groupID);
    // UTF-8 has no form for a lone surrogate: it would arrive as something else.
    const std::optional<QString> encoded =
        QStringView(text).isValidUtf16() ? CBString::mangledSubmitString(text) : std::nullopt;
    // Only this item fails; the run goes on with the next one.
    if (!encoded) {
        CBDebugLog(QStringLiteral("Submission text cannot be encoded: %1").arg(CBString::withoutHangingDash(collectible->outlineTitle())));
        fail(collectible, QStringLiteral("its text cannot be encoded for submission."));
        submitNext(groupID);
        return;
    }
    const QString address = application->submitURL();
    const QByteArray body = "q=" + encoded->toUtf8();
    CBDebugLog(QStringLiteral("Submitting: %1\n%2?%3").arg(text, address, QString::fromUtf8(body)));
    // Taken before the first wait, since m_alive itself cannot be read once the controller is
    // destroyed.
    const std::weak_ptr<bool> alive = m_alive;
    const Answer answer = post(address, body, QString(), g_testTimeOutMilliseconds ? g_testTimeOutMilliseconds : kSubmitTimeOutMilliseconds);
    if (alive.expired() || m_closing)
        return;
    const QString trimmed = QString::fromUtf8(answer.data).trimmed();
    CBDebugLog(QStringLiteral("Submit response: %1").arg(trimmed));
    // An error page or a failed request is no text for the report page.
    const bool answered = !answer.failure && answer.status >= 200 && answer.status < 300;
    // Holds the latest answer with a success status, even if refusalOf then rejects its text; any
    // other outcome empties it.
    m_responseID = answered ? trimmed : QString();
    if (const QString refusal = refusalOf(answer, trimmed); !refusal.isEmpty()) {
        fail(collectible, refusal);
    } else {
        // An accepted answer is the submission's ID, and the cover uploads below refer to it.
        m_submissionIDs.append(trimmed);
        // Covers are optional: a missing file is passed over, and a failed upload is only logged,
        // so the item still counts as submitted.
        const QString front = collectible->frontCoverImageLocation();
        if (!front.isEmpty() && QFileInfo(front).isFile())
            uploadFile(front, trimmed, true);
        // Each upload waits in its own event loop, so the controller may have gone or begun
        // closing since the last check.
        if (alive.expired() || m_closing)
            return;
        const QString back = collectible->backCoverImageLocation();
        if (!back.isEmpty() && QFileInfo(back).isFile())
            uploadFile(back, trimmed, false);
        if (alive.expired() || m_closing)
            return;
    }
    // A cancel takes effect here, after the current item and its covers. With five items and a
    // click while the second is being sent, the alert reports two, if both were accepted.
    submitNext(groupID);
}

QString CBSubmitController::refusalOf(const Answer& answer, const QString& trimmed)
{
    // The tests run from the outside in: no answer, a bad status, an empty text, then a text that
    // cannot be an ID. An empty result means accepted: "1234" passes, while "Error" and "try
    // later" are refused.
    if (answer.failure)
        return QStringLiteral("no answer from the server (%1).").arg(*answer.failure);
    if (answer.status < 200 || answer.status >= 300) {
        const QString said = shownText(trimmed);
        return said.isEmpty() ? QStringLiteral("the server answered with status %1.").arg(answer.status)
                              : QStringLiteral("the server answered with status %1: %2").arg(answer.status).arg(said);
    }
    if (trimmed.isEmpty())
        return QStringLiteral("the server sent an empty answer.");
    // White space of any kind inside: a sentence, or lines that would break the upload's form.
    if (trimmed.compare(QLatin1String("error"), Qt::CaseInsensitive) == 0
        || std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.isSpace(); }))
        return QStringLiteral("the server answered \u201c%1\u201d.").arg(shownText(trimmed));
    return {};
}

void CBSubmitController::fail(const CBCollectible* collectible, const QString& reason)
{
    // Each refused item adds one line, and submissionFinished shows them together at the end
    // instead of interrupting the run.
    m_failures.append(QStringLiteral("%1 was not submitted: %2").arg(collectibleName(collectible), reason));
}

// ---- Covers ----

QString CBSubmitController::imageContentType(const QString& path)
{
    if (path.contains(QLatin1String(".jpg")) || path.contains(QLatin1String(".jpeg")))
        return QStringLiteral("image/jpeg");
    if (path.contains(QLatin1String(".gif")))
        return QStringLiteral("image/gif");
    if (path.contains(QLatin1String(".png")))
        return QStringLiteral("image/png");
    // An empty type makes uploadFile give up before it reads the image.
    return {};
}

QSize CBSubmitController::uploadSize(const QSize& size)
{
    if (size.width() <= kMaximumCoverSide && size.height() <= kMaximumCoverSide)
        return size;
    // The side that exceeds the limit more sets the factor for both, which keeps the proportions.
    // An image twice the limit wide and exactly the limit high gets factor 2 and comes out at the
    // limit by half of it. Fractions are cut off.
    const double factor = std::max(double(size.width()) / kMaximumCoverSide, double(size.height()) / kMaximumCoverSide);
    return QSize(int(size.width() / factor), int(size.height() / factor));
}

// Returns the cover as JPEG data whatever format the file has, shrunk when a side is over the
// limit. Empty data means that the image could not be read, scaled or written.
QByteArray CBSubmitController::uploadImageData(const QString& path)
{
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    const QSize target = uploadSize(image.size());
    if (target != image.size())
        image = Scaling::imageScaledToFitSize(image, target);
    if (image.isNull())
        return {};
    // JPEG has no transparency: what shows through is white, as on a page.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        // The painter has to let go of flat before the image is shared and saved.
        painter.end();
        image = flat;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 90))
        return {};
    return jpeg;
}

// Builds the multipart form: three plain fields, then the picture. The boundary has to be the one
// that uploadFile names in the Content-Type header, or the server cannot split the parts.
QByteArray CBSubmitController::uploadBody(const QString& submissionID, int imageCount, const QString& fileName,
                                          const QString& contentType, const QByteArray& jpeg)
{
    const QByteArray opener = "--" + uploadBoundary().toLatin1() + "\n";
    // Yields one plain part: the boundary line, the disposition with the field's name, an empty
    // line and the value.
    const auto field = [&opener](const char* name, const QByteArray& value) -> QByteArray {
        return opener + "Content-Disposition: form-data; name=\"" + name + "\"\n\n" + value + "\n";
    };
    QByteArray body;
    body += field("MAX_FILE_SIZE", "300000");
    // refusalOf has already turned away IDs with white space, so the value stays on one line.
    body += field("submissionid", submissionID.toUtf8());
    body += field("imagecount", QByteArray::number(imageCount));
    body += opener + "Content-Disposition: form-data; name=\"picturefile\"; filename=\"" + fileName.toUtf8() + "\"\n";
    body += "Content-Type: " + contentType.toUtf8() + "\n\n";
    body += jpeg;
    body += "\n\n--" + uploadBoundary().toLatin1() + "--\n";
    return body;
}

// True only for an answer with a 2xx status. An unsupported or unreadable image returns false
// without any request.
bool CBSubmitController::uploadFile(const QString& imagePath, const QString& submissionID, bool isFront)
{
    const QString type = imageContentType(imagePath);
    if (type.isEmpty()) {
        CBDebugLog(QStringLiteral("Unsupported image file: %1").arg(imagePath));
        return false;
    }
    const QByteArray jpeg = uploadImageData(imagePath);
    if (jpeg.isEmpty()) {
        CBDebugLog(QStringLiteral("Image file cannot be read: %1").arg(imagePath));
        return false;
    }
    // The image count tells the covers apart: 0 for the front, 1 for the back.
    const QByteArray body = uploadBody(submissionID, isFront ? 0 : 1, QFileInfo(imagePath).fileName(), type, jpeg);
    const Answer answer = post(CBApplication::sharedApplication()->delegate()->uploadFileURL(), body,
                               QStringLiteral("multipart/form-data; boundary=") + uploadBoundary(),
                               g_testTimeOutMilliseconds ? g_testTimeOutMilliseconds : kUploadTimeOutMilliseconds);
    CBDebugLog(QStringLiteral("Upload response: %1").arg(answer.failure ? *answer.failure : QString::fromUtf8(answer.data)));
    return !answer.failure && answer.status >= 200 && answer.status < 300;
}

// ---- Transport ----

CBSubmitController::Answer CBSubmitController::post(const QString& address, const QByteArray& body,
                                                    const QString& contentType, int timeOutMilliseconds)
{
    // Makes an asynchronous request look synchronous: the caller gets the finished answer, but
    // events are handled meanwhile, so other methods of the controller can run before this one
    // returns.
    Answer answer;
    const QUrl url(address);
    // An address without a scheme, such as "host/path", is refused here and no request is made.
    if (!url.isValid() || url.scheme().isEmpty()) {
        answer.failure = QStringLiteral("not an address: %1").arg(address);
        return answer;
    }
    // Made on first use and kept for the later requests of the run.
    if (!m_network)
        m_network = new QNetworkAccessManager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    if (!contentType.isEmpty()) {
        request.setRawHeader("Content-Type", contentType.toLatin1());
        request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    } else {
        // The body travels as it stands; the server reads it as a form.
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    }
    // A guarded pointer, because the reply is deleted with its manager when the controller is
    // destroyed during the wait.
    const QPointer<QNetworkReply> reply = m_network->post(request, body);
    m_pendingReply = reply;
    const std::weak_ptr<bool> alive = m_alive;
    QEventLoop loop;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // Set before the abort, which emits finished and ends the loop; the flag tells a time-out
        // from other failures further down.
        timedOut = true;
        if (reply)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeOutMilliseconds);
    // A reply that has already finished emits no further signal to end the loop, so it must not be
    // waited for.
    if (!reply->isFinished()) {
        // Lets the destructor end this wait. The loop lives on the stack, so the pointer is
        // cleared as soon as the wait is over.
        m_waitLoop = &loop;
        loop.exec();
        // The controller is destroyed at this point, so only locals may be used; this has to stay
        // ahead of the member assignments that follow.
        if (alive.expired()) {
            answer.failure = QStringLiteral("The window was closed.");
            return answer;
        }
        m_waitLoop = nullptr;
    }
    timer.stop();
    m_pendingReply = nullptr;
    if (!reply) {
        answer.failure = QStringLiteral("The request was dropped.");
        return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An aborted reply is closed and has nothing to read.
    if (reply->isOpen())
        answer.data = reply->readAll();
    // An error status such as 500 is not a failure here: it keeps its status and text for
    // refusalOf. Without a status no HTTP answer came, and the network's error text is used.
    if (timedOut)
        answer.failure = QStringLiteral("The request timed out.");
    else if (!status.isValid())
        answer.failure = reply->errorString();
    answer.status = status.toInt();
    // The manager would otherwise keep the reply until its own end. Deletion is deferred, as the
    // reply may still be delivering its signals.
    reply->deleteLater();
    return answer;
}

// ---- The text's head and foot ----

void CBSubmitController::createBPSubmitHeader(QString& text, const QString& delimiter) const
{
    // The head is positional: protocol version, major, minor and build number, then the letter,
    // each followed by the delimiter. The order is part of the format.
    CBApplication* application = CBApplication::sharedApplication();
    text += QString::number(application->delegate()->submitProtocolVersionApp()) + delimiter;
    text += QString::number(application->majorNumber()) + delimiter;
    text += QString::number(application->minorNumber()) + delimiter;
    text += QString::number(application->buildNumber()) + delimiter;
    text += QStringLiteral("M") + delimiter;
}

void CBSubmitController::createBPSubmitFooter(QString& text, const QString& delimiter, const QVariantMap&) const
{
    text += delimiter + QStringLiteral("English") + delimiter;
}

QString CBSubmitController::getGroupID()
{
    return QStringLiteral("0");
}

void CBSubmitController::setGroupID(const QString&)
{
}

// ---- The end ----

void CBSubmitController::progressCancelClicked(CBObject*)
{
    // With no run going on, the button just closes the window.
    if (!m_running) {
        CBWindowController::cancelWindow();
        return;
    }
    // Nothing is aborted: the request in flight completes, and submitNext reads the flag before it
    // takes another item.
    m_cancelled = true;
    m_cancelButton->setEnabled(false);
    m_progressMessage->setText(QStringLiteral("Cancelling…"));
}

void CBSubmitController::submissionFinished(const QString&)
{
    m_progressIndicator->setValue(100);
    // The run is over but m_running is still true while the alert is up, so a click now would only
    // replace the message with the cancelling text.
    m_cancelButton->setEnabled(false);
    const int submitted = int(m_submissionIDs.size());
    CBAlert alert;
    alert.messageText = QStringLiteral("Items Submitted");
    alert.buttons = {QStringLiteral("OK")};
    // Counts the accepted items: "1 item submitted", but "0 items" and "2 items".
    alert.informativeText = QStringLiteral("%1 item%2 submitted successfully.")
                                .arg(submitted)
                                .arg(submitted == 1 ? QString() : QStringLiteral("s"));
    if (!m_failures.isEmpty())
        alert.informativeText += QStringLiteral("\n\n") + m_failures.join(QLatin1Char('\n'));
    alert.style = m_failures.isEmpty() ? CBAlertStyle::Informational : CBAlertStyle::Warning;
    // The alert may end after the controller is gone, so the callback checks before it uses this.
    const std::weak_ptr<bool> alive = m_alive;
    CBModalRunner::shared().beginAlertSheet(alert, window(), [this, alive](int code, bool) {
        if (!alive.expired())
            alertDidEnd(code);
    });
}

void CBSubmitController::alertDidEnd(int)
{
    // Drops the list so that a further submitCollectibles does not send the same items again.
    // m_running is cleared ahead of commitWindow, because windowShouldClose treats a close during
    // a run as an interruption.
    m_collectibles.clear();
    m_progressCount = 0;
    m_running = false;
    commitWindow();
}
