// The fields editor's live preview: the user-fields tab of the edit screen as it will look, the
// fields of the level shown in two columns, rebuilt from scratch after every change.

#include "settings/CBUserDefinedFieldsWindowController.h"

#include "foundation/CBUserDefinedField.h"
#include "mainwindow/CBClearableControls.h"
#include "settings/CBUserDefinedFieldDefinition.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Column lefts are column * 190 + 10, so two columns start at 10 and 200. The widest row of
// controls is a pick list with its button, 155 + 3 + 23 = 181, which ends at 191. Widening a
// control beyond that eats into the gap before the next column.
constexpr int kColumnWidth = 190;
constexpr int kLeftMargin = 10;
constexpr int kFirstTop = 20;
constexpr int kRowGap = 10;
// The main control's bottom edge below the field's top; a check list's frame starts higher.
constexpr int kControlBottom = 44;
constexpr int kCheckListTop = 19;
constexpr int kSpacing = 3;

// Returns the widget with its concrete type, so callers can go on with calls such as setEditable.
// The role becomes the object name, which repeats from field to field and so does not identify one
// control.
template<class T>
T* sized(T* widget, const char* role, int width, int height)
{
    widget->setObjectName(QLatin1String(role));
    widget->resize(width, height);
    return widget;
}

// An image button of the edit screens, with text where the desktop has no such icon.
QPushButton* imageButton(QWidget* parent, const char* role, const QString& icon, const QString& fallback)
{
    auto* button = sized(new QPushButton(parent), role, 23, 21);
    button->setIcon(QIcon::fromTheme(icon));
    // A theme without the icon yields a null QIcon, which would leave a flat button with nothing
    // to see.
    if (button->icon().isNull())
        button->setText(fallback);
    button->setFlat(true);
    // In a dialog, push buttons are auto-default, and Enter could otherwise press this one.
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QComboBox* dateBox(QWidget* parent, const char* role, int width, const QString& placeholder)
{
    auto* box = sized(new QComboBox(parent), role, width, 25);
    // The combo box has no line edit until it is editable, so this must come before the
    // placeholder is set.
    box->setEditable(true);
    box->lineEdit()->setPlaceholderText(placeholder);
    return box;
}

} // namespace

// The first level uses the collectible area, and so does any level when there is no
// sub-collectible area. The result is null when the chosen area does not exist.
QWidget* CBUserDefinedFieldsWindowController::previewDocumentView() const
{
    QScrollArea* area = m_currentTableViewType == getTableViewTypes().value(0).toInt() || !m_scrollViewSubCollectible
                            ? m_scrollViewCollectible.data()
                            : m_scrollViewSubCollectible.data();
    return area ? area->widget() : nullptr;
}

void CBUserDefinedFieldsWindowController::rebuildPreview()
{
    // showPreview returns before its own removal when there is no view, so clearing here first
    // makes sure no old controls stay behind.
    removeUserDefinedFields();
    showPreview();
}

void CBUserDefinedFieldsWindowController::removeUserDefinedFields()
{
    // Walks the owned definitions rather than m_userDefinedFields, because a save takes removed
    // definitions out of that list while their widgets may still exist.
    for (const std::unique_ptr<CBUserDefinedFieldDefinition>& definition : m_owned) {
        for (const QPointer<QWidget>& other : definition->otherControls)
            delete other.data();
        // createControl appends to this list and positionControl reads it by position, so leftover
        // null entries would shift the new controls.
        definition->otherControls.clear();
        delete definition->label.data();
        // A check list's table lies inside its frame.
        delete definition->scrollView.data();
        // For a check list this pointer is already null, since deleting the frame deleted the
        // table and cleared it. The frame therefore has to go first.
        delete definition->control.data();
    }
}

// Fills the grid row by row in list order. Deleted fields and those of other levels take no cell,
// so the fields after them move up.
void CBUserDefinedFieldsWindowController::showPreview()
{
    QWidget* view = previewDocumentView();
    if (!view)
        return;
    removeUserDefinedFields();
    int column = 0;
    int top = kFirstTop;
    int lowest = 0;
    for (CBUserDefinedFieldDefinition* definition : m_userDefinedFields) {
        if (definition->deleted || !definition->hasTableViewType(m_currentTableViewType))
            continue;
        createControl(definition, view);
        // The lowest edge so far, not just the last field's, decides where the next row starts. A
        // text field at top 20 ends at 64 and puts the next row at 74; a check list beside it ends
        // at 194 and pushes that row to 204.
        lowest = std::max(lowest, positionControl(definition, top, column * kColumnWidth + kLeftMargin));
        if (++column == m_numColumns) {
            column = 0;
            top = lowest + kRowGap;
        }
    }
    // The view only grows here, so going to a level with fewer fields keeps the greater height.
    if (view->height() < lowest + kRowGap)
        view->resize(view->width(), lowest + kRowGap);
}

// Creates the widgets without placing or showing them; positionControl does both afterwards. What
// is stored in the definition is also what removeUserDefinedFields later deletes.
void CBUserDefinedFieldsWindowController::createControl(CBUserDefinedFieldDefinition* definition, QWidget* view)
{
    const QString& name = definition->fieldName;
    // A check box carries the field name as its own text, so its label stays null.
    if (definition->fieldType != CBUserDefinedField::TypeCheckbox) {
        auto* label = sized(new QLabel(name, view), "previewLabel", 180, 22);
        definition->label = label;
    }
    switch (definition->fieldType) {
    case CBUserDefinedField::TypePickList: {
        auto* box = sized(new QComboBox(view), "previewControl", 155, 22);
        box->setEditable(true);
        definition->control = box;
        definition->otherControls.append(imageButton(view, "previewListButton", QStringLiteral("document-edit"), QStringLiteral("…")));
        break;
    }
    case CBUserDefinedField::TypeInteger: {
        definition->control = sized(new CBClearableTextIntField(view), "previewControl", 155, 22);
        auto* stepper = sized(new QSpinBox(view), "previewStepper", 19, 22);
        stepper->setFocusPolicy(Qt::NoFocus);
        definition->otherControls.append(stepper);
        break;
    }
    case CBUserDefinedField::TypeDecimal:
        definition->control = sized(new CBClearableTextValueField(view), "previewControl", 180, 22);
        break;
    case CBUserDefinedField::TypeCheckbox:
        definition->control = sized(new QCheckBox(name, view), "previewControl", 180, 22);
        break;
    case CBUserDefinedField::TypeDate:
        definition->control = dateBox(view, "previewControl", 72, QStringLiteral("yyyy"));
        definition->otherControls.append(dateBox(view, "previewMonth", 45, QStringLiteral("m")));
        definition->otherControls.append(dateBox(view, "previewDay", 45, QStringLiteral("d")));
        break;
    case CBUserDefinedField::TypeCheckList: {
        auto* frame = sized(new QFrame(view), "previewScrollView", 180, 130);
        frame->setFrameShape(QFrame::StyledPanel);
        auto* table = new QTableWidget(0, 1, frame);
        table->setObjectName(QStringLiteral("previewControl"));
        table->setHorizontalHeaderLabels({QStringLiteral("Col1")});
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->setColumnWidth(0, 200);
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(table);
        // With scrollView set, positionControl moves the frame, and the table follows as its
        // child, filling it through the layout without margins.
        definition->scrollView = frame;
        definition->control = table;
        // The order of these three appends matters: positionControl takes entry 0 as the text, 1
        // as the add button and 2 as the list button.
        definition->otherControls.append(sized(new QLineEdit(view), "previewNewValue", 130, 22));
        definition->otherControls.append(imageButton(view, "previewAddButton", QStringLiteral("list-add"), QStringLiteral("+")));
        definition->otherControls.append(imageButton(view, "previewListButton", QStringLiteral("document-edit"), QStringLiteral("…")));
        break;
    }
    // Covers plain text and any type without a case of its own, so every definition gets a
    // control.
    default:
        definition->control = sized(new QLineEdit(view), "previewControl", 180, 22);
        break;
    }
}

// Places and shows one field's widgets and returns the y just below its lowest control, from which
// showPreview works out the next row.
int CBUserDefinedFieldsWindowController::positionControl(CBUserDefinedFieldDefinition* definition, int top, int left)
{
    if (QWidget* label = definition->label)
        label->move(left, top);
    QWidget* main = definition->scrollView ? definition->scrollView.data() : definition->control.data();
    if (!main)
        return top;
    int bottom = 0;
    if (definition->fieldType == CBUserDefinedField::TypeCheckList) {
        main->move(left, top + kCheckListTop);
        QWidget* text = definition->otherControls.value(0);
        QWidget* add = definition->otherControls.value(1);
        QWidget* list = definition->otherControls.value(2);
        // QRect's bottom() is y + height - 1, hence the + 1. With top 20 the frame covers 39 to
        // 168, and the text starts at 172.
        text->move(left, main->geometry().bottom() + 1 + kSpacing);
        add->move(text->x() + text->width() + kSpacing, text->y());
        list->move(add->x() + add->width(), text->y());
        bottom = text->y() + text->height();
    } else {
        // Aligning by the bottom edge keeps controls of different heights level in a row: with top
        // 20, a 22 high field starts at 42 and a 25 high date box at 39, and both end at 64.
        main->move(left, top + kControlBottom - main->height());
        bottom = main->y() + main->height();
        // Each further control follows the one before it, level with the main control.
        int x = main->x() + main->width();
        // For a date at left 10, the year ends at 82, the month runs from 85 to 130 and the day
        // from 133 to 178.
        for (const QPointer<QWidget>& other : definition->otherControls) {
            other->move(x + kSpacing, main->y());
            x = other->x() + other->width();
        }
    }
    // Children added to a parent that is already visible stay hidden until shown. Outside check
    // lists main and control are the same widget, and the second show does nothing.
    for (QWidget* widget : {definition->label.data(), main, definition->control.data()})
        if (widget)
            widget->show();
    for (const QPointer<QWidget>& other : definition->otherControls)
        other->show();
    return bottom;
}

void CBUserDefinedFieldsWindowController::tabDidSelect(int index)
{
    const QStringList levels = getTableViewTypes();
    // Qt reports index -1 when a tab widget has no current tab.
    if (index < 0 || index >= levels.size())
        return;
    removeUserDefinedFields();
    // Must be set before showPreview, which uses it both to pick the view and to filter the
    // fields.
    m_currentTableViewType = levels.at(index).toInt();
    showPreview();
}
