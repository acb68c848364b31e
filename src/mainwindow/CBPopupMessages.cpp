/*
 * Implements two dialogs: one shows a picture from a file or the web, the other a message with a
 * check box and OK and Cancel buttons. The picture is read first, then scaled down to the screen
 * if too large, and the window is resized around it. The message texts can arrive before or after
 * the window is loaded; they are stored, and applied once the widgets exist. The choice made is
 * left in a return code and in the box itself.
 */
#include "mainwindow/CBPopupMessages.h"

#include "foundation/CBDebugger.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

CB_REGISTER_CLASS(CBImagePopupController, CBWindowController)
{
    cls.addOperation(QStringLiteral("showImage:"), &CBImagePopupController::showImage);
}
CB_REGISTER_CLASS(CBCheckboxMessageController, CBWindowController)
{
    // Made by class name from the shell, which speaks to it by selector.
    using T = CBCheckboxMessageController;
    // Callers reach these by string, so a changed selector or key here must be changed wherever it
    // is used.
    cls.addOperation(QStringLiteral("initWithTitle:message:checkboxTitle:checkboxState:"), &T::initWithTitle);
    cls.addKey(QStringLiteral("returnCode"), &T::returnCode);
    cls.addKey(QStringLiteral("checkboxState"), &T::checkboxState);
}

// ---- Image popup ----

void CBImagePopupController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setWindowTitle(QStringLiteral("Image"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    m_contentView = new QWidget(dialog);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    layout->addWidget(m_contentView);
    // The label is in no layout, so its geometry is set by hand here and again in showImage;
    // scaled contents make the picture fill it.
    m_imageView = new QLabel(m_contentView);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    m_imageView->setScaledContents(true);
    m_imageView->setGeometry(0, 0, 400, 400);
    dialog->resize(400, 400);
}

// Only ever shrinks, keeping the proportions. A 4000x3000 picture on a 1920x1080 screen has ratios
// 0.48 and 0.36; the smaller gives 1440x1080.
QSize CBImagePopupController::fittedSize(const QSize& picture, const QSize& screen)
{
    // An empty size is returned as it is, which also keeps the divisions below from dividing by
    // zero.
    if (picture.width() <= 0 || picture.height() <= 0 || screen.width() <= 0 || screen.height() <= 0)
        return picture;
    if (picture.width() <= screen.width() && picture.height() <= screen.height())
        return picture;
    // The smaller ratio fits both ways: fitting the height alone could leave it wider than the screen.
    const double scale = std::min(double(screen.width()) / picture.width(), double(screen.height()) / picture.height());
    // The min guards against rounding up past the screen by a pixel.
    return {std::min(screen.width(), int(std::lround(picture.width() * scale))),
            std::min(screen.height(), int(std::lround(picture.height() * scale)))};
}

QImage CBImagePopupController::readLocalImage(const QString& location)
{
    QString path = location;
    path.replace(QLatin1String("%20"), QLatin1String(" "));
    path.remove(QLatin1String("file://"));
    return QImage(path);
}

// Waits for the download in a local event loop, so the call returns only when the reply has
// finished, while other events are still handled. A network error is logged and gives a null
// image, as does data that cannot be decoded.
QImage CBImagePopupController::readRemoteImage(const QString& address) const
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(address)};
    // A transfer aborted by this timeout still emits finished, which ends the loop below.
    request.setTransferTimeout(m_networkTimeout);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Entering the loop after finished was already emitted would leave nothing to quit it.
    if (!reply->isFinished())
        loop.exec();
    QImage image;
    if (reply->error() == QNetworkReply::NoError)
        image.loadFromData(reply->readAll());
    else
        CBDebugLog(QStringLiteral("Image popup: %1 could not be read: %2").arg(address, reply->errorString()));
    // The reply is a child of the local manager, so it is deleted here, before the manager goes
    // out of scope.
    delete reply;
    return image;
}

void CBImagePopupController::showImage(const QString& location)
{
    if (location.isEmpty())
        return;
    const bool remote = location.contains(QLatin1String("http://")) || location.contains(QLatin1String("https://"));
    const QImage image = remote ? readRemoteImage(location) : readLocalImage(location);
    QDialog* dialog = window();
    // The label is created in windowDidLoad, so it is null until the window has been loaded.
    if (!m_imageView)
        return;
    // A null image clears the picture shown before; the window then keeps its size.
    m_imageView->setPixmap(QPixmap::fromImage(image));
    if (image.isNull())
        return;
    // Without a screen the picture's own size stands in, so fittedSize leaves it unchanged.
    QSize screen(image.size());
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->availableGeometry().size();
    const QSize shown = fittedSize(image.size(), screen);
    // The content's height as laid out in the window as it is now: a window not yet shown, or
    // resized while hidden, has not laid out its content yet.
    if (QLayout* layout = dialog->layout())
        layout->setGeometry(dialog->rect());
    const int contentHeight = m_contentView ? m_contentView->height() : 0;
    const QPoint origin = dialog->pos();
    // Keeps whatever height the window has beyond its content: 430 high with 400 of content and a
    // picture 300 high becomes 330.
    dialog->resize(shown.width(), dialog->height() - contentHeight + shown.height());
    dialog->move(origin);
    m_imageView->setGeometry(QRect(m_imageView->pos(), shown));
}

// ---- Check-box message ----

void CBCheckboxMessageController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setWindowTitle(QStringLiteral("Message"));
    auto* layout = new QVBoxLayout(dialog);
    m_messageTextField = new QLabel(dialog);
    m_messageTextField->setObjectName(QStringLiteral("messageTextField"));
    m_messageTextField->setWordWrap(true);
    m_messageTextField->setMinimumWidth(360);
    layout->addWidget(m_messageTextField);
    m_checkboxButton = new QCheckBox(QStringLiteral("Do not show this message again"), dialog);
    m_checkboxButton->setObjectName(QStringLiteral("checkboxButton"));
    layout->addWidget(m_checkboxButton);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, [this] { commitWindowAction(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { cancelWindowAction(); });
    layout->addWidget(buttons);
    // Picks up texts given before the window was loaded, when initWithTitle could only store them.
    applyTexts();
}

void CBCheckboxMessageController::initWithTitle(const QString& title, const QString& message,
                                                const QString& checkboxTitle, bool checkboxState)
{
    m_cbTitle = title;
    m_cbMessage = message;
    m_cbCheckboxTitle = checkboxTitle;
    m_cbState = checkboxState;
    if (isWindowLoaded())
        applyTexts();
}

// Empty texts leave the present wording in place, such as the default check-box title; the check
// state is always set. Does nothing before the widgets exist.
void CBCheckboxMessageController::applyTexts()
{
    if (!m_messageTextField || !m_checkboxButton)
        return;
    if (!m_cbMessage.isEmpty())
        m_messageTextField->setText(m_cbMessage);
    if (!m_cbCheckboxTitle.isEmpty())
        m_checkboxButton->setText(m_cbCheckboxTitle);
    if (!m_cbTitle.isEmpty())
        window()->setWindowTitle(m_cbTitle);
    m_checkboxButton->setChecked(m_cbState);
    // Sized to its texts now, not when first shown: the frame its opener centres is the one shown.
    window()->adjustSize();
}

// Reads the box itself, not the initial state in m_cbState, so it answers false until the window
// is loaded.
bool CBCheckboxMessageController::checkboxState() const
{
    return m_checkboxButton && m_checkboxButton->isChecked();
}

void CBCheckboxMessageController::commitWindowAction()
{
    // Set before commitWindow, so code run by that call already reads 1; cancelling stores 0 in
    // the same order.
    m_returnCode = 1;
    commitWindow();
}

void CBCheckboxMessageController::cancelWindowAction()
{
    m_returnCode = 0;
    cancelWindow();
}
