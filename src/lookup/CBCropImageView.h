#pragma once

// The full-size picture of the cover windows: fitted into the view and centred,
// fetched in the background with a time-out, and with a rubber band the mouse draws to choose the
// part to keep. Rectangles are in image pixels with the origin at the picture's top left.

#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

class QRubberBand;

class CBCropImageView : public QWidget
{
public:
    explicit CBCropImageView(QWidget* parent = nullptr);
    ~CBCropImageView() override;

    // Shows `image` and drops any selection; `failed` marks the stand-in for a picture that did
    // not come.
    void setImage(const QImage& image, bool failed = false);
    const QImage& image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }

    // Fetches `address` in the background. Until it ends the view is loading; then it shows the
    // picture, or `failureImage` when none came (an error page, no answer within the time, not a
    // picture), and `done` hears which. An earlier load still running is dropped.
    void load(const QString& address, int timeoutSeconds, std::function<void(bool loaded)> done);
    void setFailureImage(const QImage& image) { m_failureImage = image; }
    bool isLoading() const { return m_loading; }
    // The picture shown is the failure stand-in.
    bool loadFailed() const { return m_failed; }

    // The rubber band's rectangle in image pixels, clipped to the picture; empty without one.
    QRect selectionRect() const;
    // Replaces the picture by the selected part and drops the selection; answers the part, or an
    // empty rectangle (nothing changed) without a selection.
    QRect cropToSelection();
    void clearSelection();

    // Where the picture is drawn, in view coordinates, and the mapping both ways.
    QRect imageRectInView() const;
    QPoint viewPointForImagePoint(const QPoint& imagePoint) const;
    QPoint imagePointForViewPoint(const QPoint& viewPoint) const;

    QSize sizeHint() const override { return {420, 420}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double scale() const;
    void placeRubberBand();

    QImage m_image;
    QImage m_failureImage;
    bool m_failed = false;
    bool m_loading = false;
    QRubberBand* m_rubberBand;
    // The selection in image pixels, kept so that a resize moves the band with the picture.
    QRect m_selection;
    QPoint m_anchor;
    bool m_dragging = false;
    std::shared_ptr<int> m_loadGeneration;
};
