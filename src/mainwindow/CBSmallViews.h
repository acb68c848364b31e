#pragma once

// Small views and cells several windows use: a coloured background, a pattern background, a view
// whose content starts at the top, a split view that passes its resizing to a delegate, the
// alphabet bar's letter with its border, the preferences window's section rows, and a few
// classes that only carry a label for their owner.

#include <QBrush>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>
#include <optional>

// Fills itself with its colour: dark blue until given one.
class CBBackgroundView : public QWidget
{
public:
    explicit CBBackgroundView(QWidget* parent = nullptr);
    const std::optional<QColor>& bgColor() const { return m_bgColor; }
    void setBgColor(const std::optional<QColor>& color);
    static QColor defaultColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> m_bgColor;
};

// Content laid out from the top (as every Qt widget is); kept for the forms that name it.
class CBFlippedView : public QWidget
{
public:
    using QWidget::QWidget;
    bool isFlipped() const { return true; }
};

// A pattern of its image behind the alphabet bar, tiled from the view's top edge; opaque white
// without an image.
class CBImageBackgroundView : public QWidget
{
public:
    explicit CBImageBackgroundView(QWidget* parent = nullptr);
    // A path; empty for none.
    void setBackgroundImage(const QString& path);
    const QString& backgroundImage() const { return m_backgroundImage; }
    const QBrush& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QBrush& brush);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_backgroundImage;
    QBrush m_backgroundColor = QBrush(Qt::white);
};

class CBSplitView;

class CBSplitViewDelegate
{
public:
    virtual ~CBSplitViewDelegate() = default;
    // Heard after the event, from the event loop.
    virtual void splitViewWillResizeSubviews(CBSplitView* splitView) { (void)splitView; }
    virtual void splitViewDidResizeSubviews(CBSplitView* splitView) { (void)splitView; }
    // Whether the delegate lays the panes out itself when the split view is resized.
    virtual bool answersResizeSubviews() const { return false; }
    virtual void splitViewResizeSubviewsWithOldSize(CBSplitView* splitView, const QSize& oldSize)
    {
        (void)splitView, (void)oldSize;
    }
};

// A splitter whose resizing its delegate decides: without a delegate that lays the panes out (or
// while told to ignore it) a resize leaves the panes at their sizes, the last one taking up what
// remains.
class CBSplitView : public QSplitter
{
public:
    explicit CBSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~CBSplitView() override;

    void setTheDelegate(CBSplitViewDelegate* delegate) { m_delegate = delegate; }
    CBSplitViewDelegate* theDelegate() const { return m_delegate; }
    bool ignoreDelegateResize() const { return m_ignoreDelegateResize; }
    void setIgnoreDelegateResize(bool ignore) { m_ignoreDelegateResize = ignore; }
    // The frame as "{{x, y}, {w, h}}".
    QString description() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void tellLater(bool did);

    CBSplitViewDelegate* m_delegate = nullptr;
    bool m_ignoreDelegateResize = false;
    bool m_resizing = false;
};

// The alphabet bar's letter: a label framed in its border colour while bezeled.
class CBLetterLabelCell : public QLabel
{
public:
    explicit CBLetterLabelCell(QWidget* parent = nullptr);
    const QColor& borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    bool isBezeled() const { return m_bezeled; }
    void setBezeled(bool bezeled);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_borderColor = Qt::black;
    bool m_bezeled = false;
};

// The preferences window's button for one setting value.
class CBPrefButton : public QPushButton
{
public:
    using QPushButton::QPushButton;
    const QString& currentMetadataValue() const { return m_currentMetadataValue; }
    void setCurrentMetadataValue(const QString& value) { m_currentMetadataValue = value; }

private:
    QString m_currentMetadataValue;
};

// A cell with a label its owner tells like cells apart by (the check boxes of check-list tables).
class CBButtonCell : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    const QString& customIdentifier() const { return m_customIdentifier; }
    void setCustomIdentifier(const QString& identifier) { m_customIdentifier = identifier; }

private:
    QString m_customIdentifier;
};

// A row of the preferences window's section list: the section's icon (DecorationRole, an image
// path) and title, or a heading (no icon) centred in its row.
class CBPrefCell : public QStyledItemDelegate
{
public:
    explicit CBPrefCell(QObject* parent = nullptr);
    static bool isGroupCell(const QString& image, const QString& title);
    static QColor highlightColor();
    // Where the icon goes in a row frame; the text starts after it.
    static QPointF imageOrigin(const QRectF& frame);
    static double textX(const QRectF& frame, double imageWidth);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class CBPrefOutlineView : public QTreeView
{
public:
    using QTreeView::QTreeView;
};
