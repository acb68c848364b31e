/*
 * Paints and edits the list's cells. The main cell copies a model value into its members, and its
 * drawing and geometry methods work from those members, so the value has to be loaded before they
 * are used. The padded text cell picks an editor by the type of the value. The level indicator
 * opens no editor of its own: painting and clicks share one star layout, and a click is turned
 * into a number and written straight to the model.
 */
#include "mainwindow/CBListCells.h"

#include "mainwindow/CBEditControls.h"
#include "mainwindow/CBImageCache.h"
#include "platform/CBObject.h"
#include "shell/CBApplication.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace {

constexpr double kCellIconSize = 16;

// An element of a cell value that stands for an image: a path or a name.
QString imageNameOf(const QVariant& value)
{
    // Only a real string counts; a value of another type yields an empty name, which the main cell
    // treats as no icon.
    if (value.metaType().id() != QMetaType::QString)
        return {};
    return value.toString();
}

bool isTransparentPlaceholder(const QString& image)
{
    // The folder and the last suffix are ignored, so "images/transp.png" matches. The result
    // affects only where the text starts, not whether the icon is drawn.
    return QFileInfo(image).completeBaseName() == QLatin1String("transp");
}

// Drawing and the main cell's editor both take their font here, so the text keeps its look when
// editing begins.
QFont listFont()
{
    if (CBApplication* application = CBApplication::sharedApplication())
        return application->defaultFont();
    return QApplication::font();
}

void drawIcon(QPainter* painter, const QString& image, const QRectF& rect)
{
    // The pixmap is requested in device pixels and drawn back into the logical rectangle: a
    // 16-point icon on a display with ratio 2 asks for 32 by 32, which keeps it sharp.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = CBImageCache::pixmap(image, (rect.size() * ratio).toSize());
    if (!pixmap.isNull())
        painter->drawPixmap(rect, pixmap, QRectF(pixmap.rect()));
}

} // namespace

// ---- CBMainViewCell ----

CBMainViewCell::CBMainViewCell(bool shouldTypeFilter, QObject* parent)
    : QStyledItemDelegate(parent), m_shouldTypeFilter(shouldTypeFilter)
{
}

CBMainViewCell::~CBMainViewCell() = default;

// The list holds first icon, text, second icon and item reference, in that order, and may stop
// early. A QStringList is not accepted as a list, because the type is compared exactly.
void CBMainViewCell::setObjectValue(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QVariantList || value.toList().isEmpty()) {
        if (value.metaType().id() == QMetaType::QString)
            m_text = value.toString();
        return;
    }
    const QVariantList list = value.toList();
    m_icon1 = imageNameOf(list.at(0));
    if (list.size() > 1)
        m_text = list.at(1).toString();
    if (list.size() >= 3) {
        m_icon2 = imageNameOf(list.at(2));
        // With just three elements the reference is reset, so one from an earlier value does not
        // linger.
        m_itemRef = list.size() >= 4 ? CBObjectFromVariant(list.at(3)) : nullptr;
    }
}

QRectF CBMainViewCell::icon1Rect(const QRectF& frame) const
{
    return {frame.x() + 5, frame.y(), kCellIconSize, kCellIconSize};
}

// The first icon covers 5 to 21 from the cell's left, so the second starts at 26; without a first
// icon it moves up to 6.
QRectF CBMainViewCell::icon2Rect(const QRectF& frame) const
{
    return {frame.x() + (m_icon1.isEmpty() ? 6 : 26), frame.y(), kCellIconSize, kCellIconSize};
}

// Each icon place adds a fixed 19 to the start, separate from kCellIconSize, so a new icon size
// needs both changed. With two icons in a cell 200 wide at x 0, the text starts at 10 + 19 + 19 =
// 48 and is 200 - 48 + 20 = 172 wide. That ends 20 past the cell, and both callers pull the right
// edge back.
QRectF CBMainViewCell::textRect(const QRectF& frame) const
{
    double x = frame.x() + 10;
    if (!isTransparentPlaceholder(m_icon2))
        x += 19;
    if (!m_icon1.isEmpty())
        x += 19;
    x = std::floor(x);
    // The width loses the text's offset within the cell, not its place in the view, so an
    // indented row keeps as much room as a top-level one.
    const double offset = x - frame.x();
    return {x, frame.y(), frame.width() - offset + 20, frame.height()};
}

void CBMainViewCell::drawWithFrame(QPainter* painter, const QRectF& frame, bool highlighted) const
{
    painter->save();
    if (!m_icon1.isEmpty())
        drawIcon(painter, m_icon1, icon1Rect(frame));
    if (!m_icon2.isEmpty())
        drawIcon(painter, m_icon2, icon2Rect(frame));
    if (!m_text.isEmpty()) {
        QRectF rect = textRect(frame);
        // The text never runs into the next column: it ends with the cell, truncated there.
        rect.setRight(std::min(rect.right(), frame.right()));
        const QFont font = listFont();
        painter->setFont(font);
        painter->setPen(highlighted ? QColor(Qt::white) : m_textColor);
        // In a narrow column the text can start beyond the cell's right edge, which makes the
        // width negative; it is then taken as 0.
        const QString shown = QFontMetricsF(font).elidedText(m_text, Qt::ElideRight, std::max(0.0, rect.width()));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    painter->restore();
}

// The option is taken by value, so blanking it leaves the caller's copy intact. Callers run
// initStyleOption first, which would otherwise put the text and icon back.
void CBDrawCellBackground(QPainter* painter, QStyleOptionViewItem background)
{
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = background.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
}

void CBMainViewCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only the selection background comes from the style; the cell draws the rest itself.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    CBDrawCellBackground(painter, background);

    // Qt declares paint const, but one cell object serves many rows and keeps the current value in
    // its members, so they are reloaded before each drawing.
    auto* self = const_cast<CBMainViewCell*>(this);
    self->setObjectValue(index.data(Qt::DisplayRole));
    // White text on the selection only while the list has the keyboard.
    const bool highlighted = (option.state & QStyle::State_Selected) && option.widget && option.widget->hasFocus();
    drawWithFrame(painter, option.rect, highlighted);
}

QWidget* CBMainViewCell::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new CBAutocompleteTextField(m_shouldTypeFilter, parent);
    editor->setFrame(false);
    editor->setFont(listFont());
    return editor;
}

void CBMainViewCell::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::EditRole);
    QString text = value.toString();
    // The edit value may be the whole list, whose toString() is empty; the text is its second
    // element, or empty if the list is shorter.
    if (value.metaType().id() == QMetaType::QVariantList)
        text = value.toList().value(1).toString();
    if (auto* line = dynamic_cast<QLineEdit*>(editor))
        line->setText(text);
    if (auto* field = dynamic_cast<CBAutocompleteTextField*>(editor))
        field->setOldText(text);
}

void CBMainViewCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    QRectF rect = textRect(option.rect);
    // The editor starts where the text does, leaving the icons visible, and ends with the cell.
    rect.setRight(option.rect.right());
    editor->setGeometry(rect.toRect());
}

// ---- CBPaddedTextCell ----

CBPaddedTextCell::CBPaddedTextCell(bool shouldTypeFilter, QObject* parent)
    : QStyledItemDelegate(parent), m_shouldTypeFilter(shouldTypeFilter)
{
}

QSize CBPaddedTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QStyledItemDelegate::sizeHint(option, index) + QSize(12, 0);
}

QWidget* CBPaddedTextCell::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    // A null editor tells the view not to start editing.
    if (!m_editable)
        return nullptr;
    // Numbers and flags keep the editors made for them; text is typed with completion.
    const int type = index.data(Qt::EditRole).metaType().id();
    // An invalid value reports UnknownType, so a cell without a value also gets the text field.
    if (type != QMetaType::QString && type != QMetaType::UnknownType)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* editor = new CBAutocompleteTextField(m_shouldTypeFilter, parent);
    editor->setFrame(false);
    return editor;
}

void CBPaddedTextCell::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The base class loads the editor first; read earlier, the field's text would not yet be the
    // cell's value.
    QStyledItemDelegate::setEditorData(editor, index);
    if (auto* field = dynamic_cast<CBAutocompleteTextField*>(editor))
        field->setOldText(field->text());
}

CBPaddedTextNoTypeCell::CBPaddedTextNoTypeCell(QObject* parent) : CBPaddedTextCell(false, parent)
{
    // createEditor tests this flag before anything else, so the completion setting passed above
    // has no effect here.
    m_editable = false;
}

// ---- CBLevelIndicatorCell ----

CBLevelIndicatorCell::CBLevelIndicatorCell(QObject* parent) : QStyledItemDelegate(parent) {}

CBLevelIndicatorCell::~CBLevelIndicatorCell()
{
    m_delegate = nullptr;
}

// Without a delegate each row may be edited. editorEvent checks the model's flags first, so a
// delegate can only narrow what they allow.
bool CBLevelIndicatorCell::isEditable(const QModelIndex& row)
{
    if (m_delegate)
        return m_delegate->levelIndicatorCellIsEditable(this, row);
    return true;
}

QRectF CBLevelIndicatorCell::starRect(const QRectF& frame, int i) const
{
    // As many stars as the maximum fit across the cell (a 130-point rating column holds ten).
    const double side = std::max(1.0, std::min({frame.height() - 4, 14.0, (frame.width() - 2) / std::max(1, m_maximum) - 2}));
    return {frame.x() + 2 + i * (side + 2), frame.y() + (frame.height() - side) / 2, side, side};
}

// `x` counts from the cell's left edge. Left of the first star gives 0, which lets a click clear
// the rating, and past the last star gives the maximum. At width 130 the pitch is 12.8, so x = 30
// gives int(28 / 12.8) + 1 = 3. The gap after a star belongs to that star.
int CBLevelIndicatorCell::valueAtX(double x, double width) const
{
    (void)width;
    const QRectF first = starRect(QRectF(0, 0, width, 18), 0);
    const double pitch = first.width() + 2;
    if (x < first.x())
        return 0;
    return std::clamp(int((x - first.x()) / pitch) + 1, 0, m_maximum);
}

void CBLevelIndicatorCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Without this the style would print the number beneath the stars.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const int value = std::clamp(index.data(Qt::DisplayRole).toInt(), 0, m_maximum);
    const bool highlighted = isHighlighted(option.state & QStyle::State_Selected);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_maximum; ++i) {
        const QRectF rect = starRect(option.rect, i);
        QPainterPath star;
        const QPointF centre = rect.center();
        const double outer = rect.width() / 2;
        const double inner = outer * 0.45;
        // Ten points, 36 degrees apart and starting at the top, alternate between the outer and
        // inner radius to form five tips.
        for (int p = 0; p < 10; ++p) {
            const double angle = -M_PI / 2 + p * M_PI / 5;
            const double radius = p % 2 ? inner : outer;
            const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
            p ? star.lineTo(point) : star.moveTo(point);
        }
        star.closeSubpath();
        if (i < value) {
            painter->fillPath(star, highlighted ? QColor(40, 40, 40) : QColor(120, 120, 120));
        } else {
            // Empty places show as dots, as a level indicator does.
            painter->setPen(Qt::NoPen);
            painter->setBrush(highlighted ? QColor(90, 90, 90) : QColor(170, 170, 170));
            painter->drawEllipse(centre, 1.5, 1.5);
        }
    }
    painter->restore();
}

QSize CBLevelIndicatorCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Sixteen per place is a full 14-point star and its gap of 2, so at this width starRect does
    // not have to shrink the stars: a maximum of 5 asks for 84.
    return {4 + m_maximum * 16, 18};
}

bool CBLevelIndicatorCell::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease || !model || !index.isValid())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Returning false leaves the click unhandled and the model unchanged.
    if (mouse->button() != Qt::LeftButton || !(index.flags() & Qt::ItemIsEditable) || !isEditable(index))
        return false;
    // The mouse position is relative to the view, while valueAtX expects it relative to the cell.
    const double x = mouse->position().x() - option.rect.x();
    const int value = valueAtX(x, option.rect.width());
    return model->setData(index, value, Qt::EditRole);
}
