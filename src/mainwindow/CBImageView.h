#pragma once

// The image well: shows one picture and takes dropped or pasted pictures and picture files,
// handing them to its delegate (the edit screen, the pick-list window); Cut and Delete tell the
// delegate too. Dropped files must be one JPEG or PNG; pasted files are not checked.

#include <QFrame>
#include <QImage>
#include <optional>

class QMimeData;
class CBImageView;

// Each operation answers whether it took the picture; nullopt means the delegate does not
// answer the operation at all.
class CBImageViewDelegate
{
public:
    virtual ~CBImageViewDelegate() = default;
    virtual std::optional<bool> didDroppedData(const QImage& image, CBImageView* view)
    {
        (void)image, (void)view;
        return std::nullopt;
    }
    virtual std::optional<bool> didDroppedFile(const QString& path, CBImageView* view)
    {
        (void)path, (void)view;
        return std::nullopt;
    }
    virtual std::optional<bool> didDeleteDataOnImageView(CBImageView* view)
    {
        (void)view;
        return std::nullopt;
    }
    virtual std::optional<bool> didCutDataOnImageView(CBImageView* view)
    {
        (void)view;
        return std::nullopt;
    }
};

class CBImageView : public QFrame
{
public:
    explicit CBImageView(QWidget* parent = nullptr);
    ~CBImageView() override;

    // Not owned; cleared when the view goes.
    void setDelegate(CBImageViewDelegate* delegate) { m_delegate = delegate; }
    CBImageViewDelegate* delegate() const { return m_delegate; }
    // The kind of image the well stands for (front cover, back cover, ...).
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);
    // Reads the picture at the path (none when empty or unreadable).
    void setImagePath(const QString& path);

    // What a drag of this data may do here: Ignore, Copy (picture data) or Link (one picture
    // file, or data of no kind the well knows, whose drop then does nothing).
    static Qt::DropAction dragOperationFor(const QMimeData* data, Qt::DropActions offered);
    // Hands the dropped data to the delegate; true when it took it.
    bool performDrop(const QMimeData* data);
    // The clipboard's files (the last one) or picture to the delegate.
    void paste();
    void cut();
    void copy();
    // Tells the delegate, then clears the picture.
    void deleteImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CBImageViewDelegate* m_delegate = nullptr;
    QImage m_image;
    int m_tag = 0;
};
