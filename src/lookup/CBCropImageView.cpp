#include "lookup/CBCropImageView.h"

#include "lookup/CBSearchResult.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>

CBCropImageView::CBCropImageView(QWidget* parent)
    : QWidget(parent), m_rubberBand(new QRubberBand(QRubberBand::Rectangle, this)), m_loadGeneration(std::make_shared<int>(0))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(160, 160);
    setCursor(Qt::CrossCursor);
    m_rubberBand->hide();
}

CBCropImageView::~CBCropImageView() = default;

void CBCropImageView::setImage(const QImage& image, bool failed)
{
    m_image = image;
    m_failed = failed;
    clearSelection();
    update();
}

void CBCropImageView::load(const QString& address, int timeoutSeconds, std::function<void(bool)> done)
{
    m_loadGeneration = std::make_shared<int>(*m_loadGeneration + 1);
    m_loading = true;
    setImage(QImage());
    CBResultDownloads* downloads = CBResultDownloads::installed();
    const auto finish = [this, done](const QImage& picture) {
        m_loading = false;
        const bool loaded = !picture.isNull();
        setImage(loaded ? picture : m_failureImage, !loaded);
        if (done)
            done(loaded);
    };
    if (address.isEmpty() || !downloads) {
        finish(QImage());
        return;
    }
    const std::weak_ptr<int> generation = m_loadGeneration;
    CBResultDownloads::Callbacks callbacks;
    callbacks.didFinish = [generation, finish](const CBResultDownloads::Reply& reply) {
        if (generation.expired())
            return;
        const bool answered = !reply.failed && reply.httpStatus >= 200 && reply.httpStatus < 300;
        finish(answered ? QImage::fromData(reply.body) : QImage());
    };
    downloads->load(address, timeoutSeconds, std::move(callbacks));
}

double CBCropImageView::scale() const
{
    if (m_image.isNull())
        return 1.0;
    // Fitted both ways: a small picture fills the pane, and a drag maps back to whole pixels.
    const double fit = std::min(double(width()) / m_image.width(), double(height()) / m_image.height());
    return fit > 0 ? fit : 1.0;
}

QRect CBCropImageView::imageRectInView() const
{
    if (m_image.isNull())
        return {};
    const QSize shown = (QSizeF(m_image.size()) * scale()).toSize();
    return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

QPoint CBCropImageView::viewPointForImagePoint(const QPoint& imagePoint) const
{
    const QRect shown = imageRectInView();
    return shown.topLeft() + (QPointF(imagePoint) * scale()).toPoint();
}

QPoint CBCropImageView::imagePointForViewPoint(const QPoint& viewPoint) const
{
    const QRect shown = imageRectInView();
    return (QPointF(viewPoint - shown.topLeft()) / scale()).toPoint();
}

QRect CBCropImageView::selectionRect() const
{
    return m_selection.intersected(m_image.rect());
}

void CBCropImageView::clearSelection()
{
    m_selection = QRect();
    m_dragging = false;
    m_rubberBand->hide();
}

QRect CBCropImageView::cropToSelection()
{
    const QRect part = selectionRect();
    if (part.width() <= 0 || part.height() <= 0)
        return {};
    m_image = m_image.copy(part);
    clearSelection();
    update();
    return part;
}

void CBCropImageView::placeRubberBand()
{
    const QRect part = selectionRect();
    if (part.isEmpty()) {
        m_rubberBand->hide();
        return;
    }
    m_rubberBand->setGeometry(QRect(viewPointForImagePoint(part.topLeft()), viewPointForImagePoint(part.topLeft() + QPoint(part.width(), part.height()))));
    m_rubberBand->show();
}

void CBCropImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(imageRectInView(), m_image);
    }
}

void CBCropImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_image.isNull() || m_failed || m_loading)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    m_anchor = imagePointForViewPoint(event->position().toPoint());
    m_selection = QRect();
    m_rubberBand->hide();
}

void CBCropImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    const QPoint here = imagePointForViewPoint(event->position().toPoint());
    // Corners as pixel edges: a drag from (10, 20) to (110, 70) keeps 100 by 50 pixels.
    m_selection = QRect(QPoint(std::min(m_anchor.x(), here.x()), std::min(m_anchor.y(), here.y())),
                        QSize(std::abs(here.x() - m_anchor.x()), std::abs(here.y() - m_anchor.y())));
    placeRubberBand();
}

void CBCropImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return QWidget::mouseReleaseEvent(event);
    mouseMoveEvent(event);
    m_dragging = false;
}

void CBCropImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRubberBand();
}
