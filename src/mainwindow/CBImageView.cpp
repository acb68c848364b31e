/*
 * Decides what a picture well does with dragged, dropped and pasted data, and paints the picture
 * it holds. A drag, a drop and a paste sort their data through kindOf; a drag only answers an
 * action, while a drop or a paste hands the picture or the file path to the delegate. Someone,
 * usually the delegate, has to call setImage for the new picture to show, since performDrop and
 * paste leave m_image as it was. Cut and delete tell the delegate and then clear m_image
 * themselves.
 */
#include "mainwindow/CBImageView.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace {

enum class DropKind { None, Data, Files };

// Picture data first, then file names (a drop); file names first (a paste).
DropKind kindOf(const QMimeData* data, bool filesFirst)
{
    // The clipboard may have no mime data to give, and paste passes the pointer on unchecked.
    if (!data)
        return DropKind::None;
    const bool hasData = data->hasImage() || data->hasFormat(QStringLiteral("image/tiff"));
    const bool hasFiles = data->hasUrls();
    if (filesFirst && hasFiles)
        return DropKind::Files;
    if (hasData)
        return DropKind::Data;
    if (hasFiles)
        return DropKind::Files;
    return DropKind::None;
}

QImage imageOf(const QMimeData* data)
{
    // Data that kindOf accepted for its TIFF format alone may not convert to a QImage, so the raw
    // bytes are decoded as a second try. The result is null when both fail, which the callers
    // test.
    QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull() && data->hasFormat(QStringLiteral("image/tiff")))
        image.loadFromData(data->data(QStringLiteral("image/tiff")), "TIFF");
    return image;
}

QStringList filesOf(const QMimeData* data)
{
    QStringList files;
    // A remote URL stays in its text form, so the delegate can receive something that is not a
    // local path.
    for (const QUrl& url : data->urls())
        files.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    return files;
}

bool isPictureFile(const QString& path)
{
    // Judged by the end of the name only, with case ignored: photo.JPG passes, and the file is not
    // opened.
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String("jpg")) || lower.endsWith(QLatin1String("png"))
           || lower.endsWith(QLatin1String("jpeg"));
}

} // namespace

CBImageView::CBImageView(QWidget* parent) : QFrame(parent)
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::StyledPanel);
    setMinimumSize(32, 32);
}

CBImageView::~CBImageView()
{
    m_delegate = nullptr;
}

void CBImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void CBImageView::setImagePath(const QString& path)
{
    setImage(path.isEmpty() ? QImage() : QImage(path));
}

Qt::DropAction CBImageView::dragOperationFor(const QMimeData* data, Qt::DropActions offered)
{
    if (!(offered & (Qt::CopyAction | Qt::LinkAction | Qt::MoveAction)))
        return Qt::IgnoreAction;
    switch (kindOf(data, false)) {
    case DropKind::Data:
        return Qt::CopyAction;
    case DropKind::Files: {
        const QStringList files = filesOf(data);
        // Several files are refused during the drag, although performDrop by itself would hand
        // over the last of them.
        if (files.size() != 1)
            return Qt::IgnoreAction;
        return isPictureFile(files.first()) ? Qt::LinkAction : Qt::IgnoreAction;
    }
    case DropKind::None:
        break;
    }
    return Qt::LinkAction;
}

bool CBImageView::performDrop(const QMimeData* data)
{
    switch (kindOf(data, false)) {
    case DropKind::Data: {
        const QImage image = imageOf(data);
        if (image.isNull() || !m_delegate)
            return false;
        const std::optional<bool> taken = m_delegate->didDroppedData(image, this);
        return taken.has_value();
    }
    case DropKind::Files: {
        const QStringList files = filesOf(data);
        if (files.isEmpty() || !m_delegate)
            return false;
        return m_delegate->didDroppedFile(files.last(), this).value_or(false);
    }
    case DropKind::None:
        break;
    }
    return false;
}

void CBImageView::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!m_delegate)
        return;
    switch (kindOf(data, true)) {
    case DropKind::Files: {
        const QStringList files = filesOf(data);
        if (!files.isEmpty())
            m_delegate->didDroppedFile(files.last(), this);
        break;
    }
    case DropKind::Data: {
        const QImage image = imageOf(data);
        if (!image.isNull())
            m_delegate->didDroppedData(image, this);
        break;
    }
    case DropKind::None:
        break;
    }
}

void CBImageView::copy()
{
    if (!m_image.isNull())
        QApplication::clipboard()->setImage(m_image);
}

void CBImageView::cut()
{
    // The copy must come first, as setImage below empties the picture that goes to the clipboard.
    copy();
    if (m_delegate)
        m_delegate->didCutDataOnImageView(this);
    setImage(QImage());
}

void CBImageView::deleteImage()
{
    if (m_delegate)
        m_delegate->didDeleteDataOnImageView(this);
    setImage(QImage());
}

void CBImageView::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect area = contentsRect().adjusted(2, 2, -2, -2);
    QSize size = m_image.size();
    // Pictures are shrunk but not enlarged: 400x200 in an area of 100x100 becomes 100x50 and is
    // drawn 25 pixels down, while 40x20 keeps its size.
    if (size.width() > area.width() || size.height() > area.height())
        size.scale(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                       size.width(), size.height());
    painter.drawImage(target, m_image);
}

void CBImageView::dragEnterEvent(QDragEnterEvent* event)
{
    // An entering drag is a move over the well with the same answer.
    dragMoveEvent(event);
}

void CBImageView::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction action = dragOperationFor(event->mimeData(), event->possibleActions());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The action chosen above replaces the proposed one, so plain accept is used;
    // acceptProposedAction would put the proposed action back.
    event->setDropAction(action);
    event->accept();
}

void CBImageView::dropEvent(QDropEvent* event)
{
    if (performDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CBImageView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste))
        paste();
    else if (event->matches(QKeySequence::Cut))
        cut();
    else if (event->matches(QKeySequence::Copy))
        copy();
    else if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)
        deleteImage();
    else {
        // Keys the well does not use go to the base class, and the early return keeps accept below
        // from claiming them.
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
}
