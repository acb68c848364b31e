/*
 * Builds and lays out the edit screen tab holding the user's own fields, one group of widgets per
 * field. The edit screen, root document, table view type and scroll view have to be set first,
 * because showUserDefinedFields reads them all while it creates the groups. It makes the widgets
 * as children of the scroll area's document widget, chosen by field type, and placeGroups then
 * sets them out in columns. Later size changes go through updatePosition, which moves and widens
 * the same widgets instead of making new ones. Pick lists are filled from the store, while a check
 * list shows the rows in its group's itemProxy through an array controller and a table model.
 */
#include "edit/CBUserDefinedTabViewItem.h"

#include "edit/CBEditItemWithOutletsBase.h"
#include "edit/CBEditWrappers.h"
#include "edit/CBProxyItem.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedField.h"
#include "mainwindow/CBClearableControls.h"
#include "mainwindow/CBEditControls.h"
#include "platform/CBArrayController.h"
#include "platform/CBArrayItemModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPredicate.h"
#include "store/CBSortDescriptor.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

const QString kLookupEntity = QStringLiteral("UserDefinedLookupItem");

// The check list's table: a check box column (three states in multiple edit) and the names.
class CBUserFieldCheckListModel : public CBArrayItemModel
{
public:
    using CBArrayItemModel::CBArrayItemModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only the check box column is answered here; the name column is left to the base model.
        if (index.column() != 0)
            return CBArrayItemModel::data(index, role);
        // The first column has a box and no text, so every role but the check state gets an empty
        // value.
        if (role != Qt::CheckStateRole)
            return QVariant();
        CBObject* row = objectAtRow(index.row());
        const int state = row ? row->valueForKey(QStringLiteral("isChecked")).toInt() : 0;
        // The row's number maps 1 to checked, 0 to unchecked and anything else, such as -1, to
        // partially checked. A missing row counts as 0.
        return state == 1 ? Qt::Checked : (state == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        CBObject* row = objectAtRow(index.row());
        if (index.column() != 0 || role != Qt::CheckStateRole || !row)
            return CBArrayItemModel::setData(index, value, role);
        // A multiple-edit row steps add (1), remove (0), leave alone (-1); a single-edit row toggles.
        const int state = row->valueForKey(QStringLiteral("isChecked")).toInt();
        const bool threeWay = dynamic_cast<CBProxyItemMultipleEdit*>(row) != nullptr;
        // The value handed in by the view is ignored and the next state comes from the row alone.
        // Repeated clicks take a multiple-edit row through 1, 0, -1 and back to 1, and a
        // single-edit row through 1, 0, 1.
        const int next = state == 1 ? 0 : (state == 0 && threeWay ? -1 : 1);
        row->setValueForKey(next, QStringLiteral("isChecked"));
        // The signal spans the whole row, so the name is repainted together with its box.
        Q_EMIT dataChanged(index, index.siblingAtColumn(columnCount() - 1));
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Names can't be typed over in the table. Ticking a box doesn't need the editable flag,
        // only the user-checkable one added for the first column.
        Qt::ItemFlags flags = CBArrayItemModel::flags(index) & ~Qt::ItemIsEditable;
        return index.column() == 0 ? flags | Qt::ItemIsUserCheckable : flags;
    }
};

// Gives null both for a variant without a QObject and for an object of another class, so callers
// need just one test.
template<class T>
T* variantObject(const QVariant& value)
{
    if (auto* object = value.value<QObject*>())
        return qobject_cast<T*>(object);
    return nullptr;
}

// An operation called without arguments passes an invalid variant here, which comes out as a null
// sender.
QObject* senderOf(const QVariant& value)
{
    return value.value<QObject*>();
}

// The open collection's state: the application's, else the one of the document's context.
const CBDocumentState* documentState(CBObject* rootDocument)
{
    // Either source can be absent, so the result may be null; showUserDefinedFields then treats
    // the collection as having no user fields.
    if (CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate())
        if (const CBDocumentState* state = delegate->mainDocumentState())
            return state;
    auto* document = dynamic_cast<CBDocument*>(rootDocument);
    return document ? CBDocumentState::of(document->managedObjectContext()) : nullptr;
}

QWidget* makeButton(QWidget* parent, const QString& name, const QString& icon, const QString& fallback, int tag,
                    const QString& identifier)
{
    auto* button = new CBButton(parent);
    button->setObjectName(name);
    button->setIcon(QIcon::fromTheme(icon));
    // An icon theme may lack the named icon; the fallback text keeps the button from showing up
    // blank.
    if (button->icon().isNull())
        button->setText(fallback);
    button->setFlat(true);
    // In a dialog, Return typed in a field would otherwise press an auto-default button.
    button->setAutoDefault(false);
    button->setFixedSize(23, 21);
    button->setProperty("tag", tag);
    button->setCustomIdentifier(identifier);
    return button;
}

CBClearableComboBox* makeDateBox(QWidget* parent, const QString& name, const QString& placeholder,
                                 const QStringList& values, int width, int tag, const QString& identifier)
{
    auto* box = new CBClearableComboBox(parent);
    box->setObjectName(name);
    box->addItems(values);
    // A combo box selects its first entry when it is filled. Clearing the text lets the
    // placeholder show instead of a date part nobody chose.
    box->setEditText(QString());
    box->lineEdit()->setPlaceholderText(placeholder);
    box->resize(width, 24);
    box->setProperty("tag", tag);
    box->setProperty("customIdentifier", identifier);
    return box;
}

// The first pixel past the widget, one more than QRect::right() would give: x 122 and width 80
// make 202, so adding 3 leaves exactly three free pixels.
int right(const QWidget* widget)
{
    return widget->x() + widget->width();
}

// Keeps the height, accepts a null widget and turns a negative width, as a very narrow column
// produces, into 0.
void setWidth(QWidget* widget, int width)
{
    if (widget)
        widget->resize(qMax(0, width), widget->height());
}

} // namespace

// ---- The group ----

CB_REGISTER_CLASS(CBUserDefinedControl, CBObject)
{
    cls.addKey(QStringLiteral("itemProxy"), &CBUserDefinedControl::itemProxyObjects);
    cls.addKey(QStringLiteral("tag"), [](const CBObject* o) { return QVariant(static_cast<const CBUserDefinedControl*>(o)->tag); });
}

CBUserDefinedControl::CBUserDefinedControl() = default;

CBUserDefinedControl::~CBUserDefinedControl()
{
    // The views go with the document view; the table must not outlive its model.
    if (auto* table = qobject_cast<QTableView*>(control.data()))
        table->setModel(nullptr);
}

int CBUserDefinedControl::fieldType() const
{
    return field ? field->FieldType() : CBUserDefinedField::TypeNotFound;
}

// The entries are guarded pointers that turn null when their widget is deleted, hence the test.
// Widgets are named with the field's key plus a suffix such as "Month" or "Stepper", so the suffix
// alone finds one within its group.
QWidget* CBUserDefinedControl::otherControl(const QString& suffix) const
{
    for (const QPointer<QWidget>& other : otherControls)
        if (other && other->objectName().endsWith(suffix))
            return other;
    return nullptr;
}

// The returned pointers are borrowed: itemProxy's shared pointers own the rows, so the list is
// good only until itemProxy lets go of them.
QList<CBObject*> CBUserDefinedControl::itemProxyObjects() const
{
    QList<CBObject*> rows;
    rows.reserve(itemProxy.size());
    for (const std::shared_ptr<CBProxyItem>& row : itemProxy)
        rows.append(row.get());
    return rows;
}

// Has to follow any change to itemProxy. The two notifications make observers read the key again,
// and a check list's controller, which was given plain pointers, gets the current rows in place of
// the old ones.
void CBUserDefinedControl::showItemProxy()
{
    willChangeValueForKey(QStringLiteral("itemProxy"));
    didChangeValueForKey(QStringLiteral("itemProxy"));
    // A pick list has a controller too, but it holds the fetched lookup items. The type test keeps
    // those from being replaced by proxy rows.
    if (arrayController && fieldType() == CBUserDefinedField::TypeCheckList)
        arrayController->setContent(itemProxyObjects());
}

// ---- The tab ----

CB_REGISTER_CLASS(CBUserDefinedTabViewItem, CBObject)
{
    using T = CBUserDefinedTabViewItem;
    // Wraps a method without parameters as an operation that ignores its arguments and returns an
    // empty variant.
    const auto plain = [&cls](const char* selector, void (T::*method)()) {
        cls.addOperation(QLatin1String(selector), [method](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*method)();
            return QVariant();
        });
    };
    // Does the same for a method that takes the widget which triggered it, read from the first
    // argument.
    const auto withSender = [&cls](const char* selector, void (T::*method)(QObject*)) {
        cls.addOperation(QLatin1String(selector), [method](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*method)(senderOf(a.value(0)));
            return QVariant();
        });
    };
    // In this and the following setters a missing argument reads as an invalid variant, so it
    // arrives as null or 0 instead of failing.
    cls.addOperation(QStringLiteral("setEditScreen:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setEditScreen(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setRootDocument:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setRootDocument(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setTableViewType:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setTableViewType(a.value(0).toInt());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setUdfScrollView:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setUdfScrollView(variantObject<QScrollArea>(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("udfScrollView"), [](CBObject* o, const QVariantList&) {
        return QVariant::fromValue<QObject*>(static_cast<T*>(o)->udfScrollView());
    });
    cls.addOperation(QStringLiteral("updatePosition:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->updatePosition(a.value(0).toRect());
        return QVariant();
    });
    plain("showUserDefinedFields", &T::showUserDefinedFields);
    plain("prepareItemForBeginEdit", &T::prepareItemForBeginEdit);
    plain("prepareItemForEndEdit", &T::prepareItemForEndEdit);
    plain("loadUserDefinedFieldsFromItem", &T::loadUserDefinedFieldsFromItem);
    plain("saveUserDefinedFieldsToItem", &T::saveUserDefinedFieldsToItem);
    plain("loadUserDefinedFieldsFromWrapper", &T::loadUserDefinedFieldsFromWrapper);
    plain("saveUserDefinedFieldsToWrapper", &T::saveUserDefinedFieldsToWrapper);
    withSender("openUDFLookupList:", &T::openUDFLookupList);
    withSender("addCheckboxListItem:", &T::addCheckboxListItem);
}

CBUserDefinedTabViewItem::CBUserDefinedTabViewItem() = default;

CBUserDefinedTabViewItem::~CBUserDefinedTabViewItem() = default;

// A screen of another class is stored as null, which leaves the list buttons disabled. Set it
// before showUserDefinedFields, since the buttons' enabled state is decided once, when they are
// created.
void CBUserDefinedTabViewItem::setEditScreen(CBObject* screen)
{
    m_editScreen = dynamic_cast<CBEditItemWithOutletsBase*>(screen);
}

void CBUserDefinedTabViewItem::setRootDocument(CBObject* document)
{
    m_rootDocument = document;
}

void CBUserDefinedTabViewItem::setUdfScrollView(QScrollArea* scrollView)
{
    m_udfScrollView = scrollView;
    if (!scrollView)
        return;
    // A screen that left the area empty gets the plain document widget the groups need.
    if (!scrollView->widget()) {
        // The area must not size the document itself: growDocumentView makes it taller than the
        // area, and that is what lets the fields scroll.
        scrollView->setWidgetResizable(false);
        auto* document = new QWidget;
        document->resize(qMax(0, scrollView->width() - 20), qMax(0, scrollView->height() - 20));
        // The scroll area takes ownership of the document widget here, and with it of every field
        // widget created inside.
        scrollView->setWidget(document);
    }
    // The tab counts as installed once it has its scroll view.
    awakeFromNib();
}

void CBUserDefinedTabViewItem::awakeFromNib()
{
    // Until this is set, updatePosition returns without doing anything.
    m_alreadyAwaken = true;
    // The column widths are computed by dividing by this number, so it has to be in place before
    // any group is built.
    m_numColumns = 2;
}

QScrollArea* CBUserDefinedTabViewItem::udfScrollView() const
{
    return qobject_cast<QScrollArea*>(m_udfScrollView.data());
}

// Null without a scroll area or without a widget in it. Building then yields groups that have a
// field and a tag but no widgets.
QWidget* CBUserDefinedTabViewItem::documentView() const
{
    QScrollArea* scroll = udfScrollView();
    return scroll ? scroll->widget() : nullptr;
}

QString CBUserDefinedTabViewItem::userDefinedTitle()
{
    const QString title = CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesUDFHeaderTitle);
    return title.isEmpty() ? QStringLiteral("User Defined") : title;
}

QString CBUserDefinedTabViewItem::formatDecimal(double number)
{
    if (!std::isfinite(number))
        return QString();
    // Rounded down to hundredths; the small allowance keeps 0.29 (28.999… hundredths) at 0.29.
    const double hundredths = std::floor(number * 100.0 + 1e-7);
    // Two decimals are always written and the surplus is then cut: 2.50 becomes 2.5 and 10.00
    // becomes 10. The loop stops once the point is gone, so the zero of 10 survives.
    QString text = QString::number(hundredths / 100.0, 'f', 2);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Commas are dropped as thousands separators, never read as a decimal mark: "1,234.5" gives
// 1234.5. Empty text or anything that isn't a number gives an invalid variant, which callers can
// tell apart from 0.
QVariant CBUserDefinedTabViewItem::parseDecimal(const QString& text)
{
    QString plain = text;
    plain.remove(QLatin1Char(','));
    bool ok = false;
    const double number = plain.trimmed().toDouble(&ok);
    return ok ? QVariant(number) : QVariant();
}

// ---- Building ----

void CBUserDefinedTabViewItem::showUserDefinedFields()
{
    if (m_udfScrollView)
        for (QWidget* page = m_udfScrollView; page; page = page->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget() ? page->parentWidget()->parentWidget() : nullptr)) {
                // A tab widget keeps its pages in an inner stacked widget, so it is found two
                // levels above a page. An index of -1 means this widget isn't the page itself, and
                // the climb goes on.
                const int index = tabs->indexOf(page);
                if (index >= 0) {
                    tabs->setTabText(index, userDefinedTitle());
                    break;
                }
            }
    m_userDefinedFields.clear();
    QWidget* document = documentView();
    const int width = document ? document->width() : 0;
    const CBDocumentState* state = documentState(m_rootDocument);
    const QList<CBUserDefinedField*> fields = state ? state->getUDFFieldsForTableViewType(m_tableViewType)
                                                    : QList<CBUserDefinedField*>();
    if (fields.isEmpty())
        return;
    for (CBUserDefinedField* field : fields) {
        auto group = std::make_shared<CBUserDefinedControl>();
        // The group goes into the list before its widgets are made, because createUDFControl takes
        // the list's size as the tag.
        m_userDefinedFields.append(group);
        createUDFControl(group.get(), field);
    }
    // Example: a document 620 wide gives (620 - 20) / 2 - 10 = 290 per column, so groups start at
    // x 20 and x 310. The controls keep the widths they were created with.
    placeGroups(int(std::floor(double(width - 20) / m_numColumns - 10)), false);
}

// Fills one group with the widgets its field type needs, all placed later by positionUDFControl.
// That method and placeGroups address otherControls by index, so the order of the appends below
// matters.
void CBUserDefinedTabViewItem::createUDFControl(CBUserDefinedControl* group, CBUserDefinedField* field)
{
    QWidget* document = documentView();
    // For a document 620 wide and two columns this is 300 - 20 - 200 = 80. It is only a starting
    // width; updatePosition widens the controls that may stretch.
    const int width = int(std::floor(double((document ? document->width() : 0) - 20) / m_numColumns - 20)) - 200;
    const int w = qMax(0, width);
    group->field = field;
    // Tags start at 1 and follow the order of the fields. The list and add buttons carry the same
    // number, which findUserDefinedControlByTag turns back into the group.
    group->tag = int(m_userDefinedFields.size());
    const int type = group->fieldType();
    // A group left without widgets here still takes up a cell of the layout.
    if (!document || type < CBUserDefinedField::TypeText || type > CBUserDefinedField::TypeCheckList)
        return;
    const QString key = field->MetaKey();
    const QString name = field->FieldName();
    const bool lookups = m_editScreen && m_editScreen->canOpenEditLookup();
    const auto listButton = [&](const QString& identifier) {
        QWidget* button = makeButton(document, key + QStringLiteral("ListButton"), QStringLiteral("document-edit"),
                                     QStringLiteral("…"), group->tag, identifier);
        button->setEnabled(lookups);
        QObject::connect(static_cast<CBButton*>(button), &QPushButton::clicked, [this, button] { openUDFLookupList(button); });
        return button;
    };

    switch (type) {
    case CBUserDefinedField::TypeText: {
        auto* text = new CBClearableTextField(document);
        text->resize(w, 21);
        group->control = text;
        break;
    }
    case CBUserDefinedField::TypePickList: {
        auto* combo = new CBClearableComboBox(document);
        combo->resize(qMax(0, w - 25), 25);
        // The controller and the combo box are filled in the same loop, so an item and its name
        // are added at the same position.
        group->arrayController = std::make_unique<CBArrayController>();
        QStringList names;
        for (CBManagedObject* item : fetchLookupItems(field)) {
            group->arrayController->addObject(item);
            names.append(item->valueForKeyPath(QStringLiteral("Delegate.DisplayName")).toString());
        }
        combo->addItems(names);
        combo->setEditText(QString());
        group->control = combo;
        group->otherControls.append(listButton(QString()));
        break;
    }
    case CBUserDefinedField::TypeInteger: {
        auto* number = new CBClearableTextIntField(document);
        number->resize(50, 22);
        number->setPlaceholderText(QStringLiteral("0"));
        auto* stepper = new QSpinBox(document);
        stepper->setObjectName(key + QStringLiteral("Stepper"));
        // A spin box runs from 0 to 99 by default and would clamp larger or negative numbers from
        // the field.
        stepper->setRange(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        // At this width little more than the arrows fits; the number itself is shown in the field
        // beside it.
        stepper->resize(19, 22);
        // Each follows the other.
        QObject::connect(stepper, &QSpinBox::valueChanged, number, [number](int value) {
            // An empty field is written to even if the stepper's value equals the number the field
            // reports, so a step always leaves visible text.
            if (value != number->currentNumber() || number->text().isEmpty())
                number->setCurrentValue(value);
        });
        QObject::connect(number, &QLineEdit::textChanged, stepper, [number, stepper] {
            // Without the blocker the stepper's signal would come back while the user types: on
            // clearing the field, the handler above would find it empty and could put a number
            // back in.
            const QSignalBlocker quiet(stepper);
            stepper->setValue(number->currentNumber());
        });
        group->control = number;
        group->otherControls.append(stepper);
        break;
    }
    case CBUserDefinedField::TypeDecimal: {
        auto* decimal = new CBClearableTextValueField(document);
        decimal->resize(50, 22);
        decimal->setPlaceholderText(QStringLiteral("0.00"));
        group->control = decimal;
        break;
    }
    case CBUserDefinedField::TypeCheckbox: {
        auto* box = new QCheckBox(document);
        box->resize(w, 22);
        if (!name.isEmpty())
            box->setText(name);
        group->control = box;
        break;
    }
    case CBUserDefinedField::TypeDate: {
        CBApplication* application = CBApplication::sharedApplication();
        // The year box is the group's main control, with month and day following at positions 0
        // and 1 of otherControls. The tags 0, 1 and 2 tell the parts of the date apart and aren't
        // group numbers.
        group->control = makeDateBox(document, key, QStringLiteral("yyyy"), application->arrayOfYears(), 62, 0, QString());
        group->otherControls.append(makeDateBox(document, key + QStringLiteral("Month"), QStringLiteral("m"),
                                                application->arrayOfMonths(), 45, 1, QStringLiteral("monthBox")));
        group->otherControls.append(makeDateBox(document, key + QStringLiteral("Day"), QStringLiteral("d"),
                                                application->arrayOfDays(), 45, 2, QStringLiteral("dayBox")));
        break;
    }
    case CBUserDefinedField::TypeCheckList: {
        auto* frame = new QWidget(document);
        frame->setObjectName(key + QStringLiteral("ScrollView"));
        frame->resize(w, 130);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* table = new QTableView(frame);
        table->setObjectName(key + QStringLiteral("Table"));
        layout->addWidget(table);
        group->arrayController = std::make_unique<CBArrayController>();
        // The check state has to stay the first column, since the model handles column 0 as the
        // box.
        group->tableModel = std::make_unique<CBUserFieldCheckListModel>(
            group->arrayController.get(),
            QList<CBItemModelColumn>{{QStringLiteral("isChecked"), {}, QStringLiteral("Col1")},
                                     {QStringLiteral("DisplayName"), {}, QStringLiteral("Col2")}});
        // A view doesn't take ownership of its model. The group owns it, which is why its
        // destructor detaches the table.
        table->setModel(group->tableModel.get());
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->horizontalHeader()->resizeSection(0, 16);
        table->horizontalHeader()->setStretchLastSection(true);
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The table is the control, but the frame around it is what gets moved and resized.
        group->control = table;
        group->scrollView = frame;
        auto* entry = new QLineEdit(document);
        entry->setObjectName(key + QStringLiteral("NewValue"));
        // The 50 pixels make room for the gap of 3 and two buttons of 23 each, 49 in all.
        entry->resize(qMax(0, w - 50), 22);
        QWidget* add = makeButton(document, key + QStringLiteral("AddButton"), QStringLiteral("list-add"),
                                  QStringLiteral("+"), group->tag, QStringLiteral("add"));
        QObject::connect(static_cast<CBButton*>(add), &QPushButton::clicked, [this, add] { addCheckboxListItem(add); });
        // Return in the field adds the typed value.
        QObject::connect(entry, &QLineEdit::returnPressed, static_cast<CBButton*>(add), &QPushButton::click);
        // Entry, add button, list button: the layout code reads them as positions 0, 1 and 2.
        group->otherControls.append(entry);
        group->otherControls.append(add);
        group->otherControls.append(listButton(QStringLiteral("list")));
        break;
    }
    default:
        break;
    }
    // The bare key names the widget that stands for the field. For a check list that is the frame,
    // whose earlier name is replaced, while the table keeps its own "Table" name.
    if (group->control && type != CBUserDefinedField::TypeCheckList)
        group->control->setObjectName(key);
    else if (group->scrollView)
        group->scrollView->setObjectName(key);
    // A check box shows the field's name as its own caption, so it gets no label.
    if (type != CBUserDefinedField::TypeCheckbox) {
        auto* label = new QLabel(document);
        label->setObjectName(key + QStringLiteral("Label"));
        label->resize(100, 16);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (!name.isEmpty())
            label->setText(name);
        group->label = label;
    }
    // Children added to a parent that is already visible stay hidden until shown. The check list's
    // table is skipped, as its parent is the frame and it appears along with that.
    for (QWidget* view : {group->control.data(), group->scrollView.data(), static_cast<QWidget*>(group->label.data())})
        if (view && view->parentWidget() == document)
            view->show();
    for (const QPointer<QWidget>& other : std::as_const(group->otherControls))
        if (other)
            other->show();
}

// Finds the values whose FieldMetaKey is the field's key, sorted by display name. No context, no
// field or a failed fetch all give an empty list, so the pick list is still built, just without
// entries.
QList<CBManagedObject*> CBUserDefinedTabViewItem::fetchLookupItems(const CBUserDefinedField* field) const
{
    CBManagedObjectContext* context = mainContext();
    if (!context || !field)
        return {};
    CBFetchRequest request(kLookupEntity);
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("FieldMetaKey = %@"), {field->MetaKey()}));
    request.setSortDescriptors({CBSortDescriptor(QStringLiteral("Delegate.DisplayName"), true)});
    QString error;
    QList<CBManagedObject*> items = context->executeFetchRequest(request, &error);
    if (!error.isEmpty())
        return {};
    return items;
}

// Asks the main window's document first, then the root document, and the delegate only if there is
// no root document. The result can be null.
CBManagedObjectContext* CBUserDefinedTabViewItem::mainContext() const
{
    if (CBDocument* main = CBApplication::sharedApplication()->mainWindowDocument())
        if (CBManagedObjectContext* context = main->managedObjectContext())
            return context;
    if (auto* document = dynamic_cast<CBDocument*>(m_rootDocument))
        return document->managedObjectContext();
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->mainDocumentContext() : nullptr;
}

// ---- Placing ----

int CBUserDefinedTabViewItem::positionUDFControl(CBUserDefinedControl* group, QWidget*& previous, int top, int left)
{
    // Places one group with its upper left corner at left and top and returns its lower edge, from
    // which placeGroups works out where the next row starts.
    const QString name = group->field ? group->field->FieldName() : QString();
    if (group->label) {
        if (!name.isEmpty())
            group->label->setText(name);
        group->label->move(left, top + 4);
    }
    QWidget* control = group->control;
    // A group without a control still claims a line of 25 pixels, so the cells after it keep their
    // places.
    if (!control)
        return top + 25;
    int bottom = top + 25;
    if (!group->scrollView) {
        // Controls are aligned at their lower edge: with top 5, a text field 21 high goes to y 9
        // and a combo box 25 high to y 5, both ending at 30.
        control->move(left + 102, top + 25 - control->height());
        if (previous)
            QWidget::setTabOrder(previous, control);
    } else {
        group->scrollView->move(left + 102, top);
        if (previous)
            QWidget::setTabOrder(previous, control);
        // Matches the height of 130 the frame was created with; change the two together.
        bottom = top + 130;
    }
    const auto chain = [](QWidget* from, QWidget* to) {
        if (from && to)
            QWidget::setTabOrder(from, to);
    };
    switch (group->fieldType()) {
    case CBUserDefinedField::TypePickList:
        for (const QPointer<QWidget>& button : std::as_const(group->otherControls)) {
            button->move(right(control) + 3, control->y() + 2);
            chain(control, button);
            previous = button;
        }
        break;
    case CBUserDefinedField::TypeInteger:
        if (QWidget* stepper = group->otherControls.value(0)) {
            stepper->move(right(control) + 3, control->y());
            chain(control, stepper);
            previous = stepper;
        }
        break;
    case CBUserDefinedField::TypeDate: {
        QWidget* month = group->otherControls.value(0);
        QWidget* day = group->otherControls.value(1);
        if (month && day) {
            // With the year box at x 122 and 62 wide, the month goes to 122 + 62 + 6 = 190 and the
            // day to 190 + 45 + 6 = 241.
            month->move(right(control) + 6, control->y());
            day->move(right(control) + 6 + month->width() + 6, control->y());
            chain(control, month);
            chain(month, day);
            previous = day;
        }
        break;
    }
    case CBUserDefinedField::TypeCheckList: {
        QWidget* entry = group->otherControls.value(0);
        QWidget* add = group->otherControls.value(1);
        QWidget* list = group->otherControls.value(2);
        // If one of the three is gone, the group ends at the frame's lower edge and no entry line
        // is added.
        if (!entry || !add || !list)
            break;
        // Example: with top 5 the frame ends at 135, the entry field stands at 138 and is 22 high,
        // so 160 is returned.
        entry->move(left + 102, bottom + 3);
        bottom = entry->y() + entry->height();
        chain(control, entry);
        add->move(right(entry) + 3, entry->y());
        list->move(right(entry) + 3 + add->width(), entry->y());
        chain(entry, add);
        chain(add, list);
        previous = add;
        break;
    }
    default:
        break;
    }
    return bottom;
}

// Grows the height and never shrinks it, so placeGroups can call it after each group without a
// short one undoing the room made for a tall one.
void CBUserDefinedTabViewItem::growDocumentView(int height)
{
    QWidget* document = documentView();
    if (document && height > document->height())
        document->resize(document->width(), height);
}

// Fills the columns row by row, from left to right. A row is as tall as its tallest group, and
// controls are widened only when resizeControls is set.
void CBUserDefinedTabViewItem::placeGroups(int columnWidth, bool resizeControls)
{
    int top = 5;
    int rowBottom = 0;
    const int columns = qMax(1, m_numColumns);
    for (int k = 0; k < m_userDefinedFields.size(); ++k) {
        CBUserDefinedControl* group = m_userDefinedFields.at(k).get();
        const int left = 20 + (k % columns) * columnWidth;
        // Widths first, so the buttons beside a field stand at its new edge at once.
        if (resizeControls) {
            // With a column of 290 a text field becomes 140 wide and a pick list 114, which with
            // the gap of 3 and its button of 23 also ends at 140. Integer, decimal and date fields
            // keep their fixed sizes.
            switch (group->fieldType()) {
            case CBUserDefinedField::TypePickList:
                setWidth(group->control, columnWidth - 176);
                break;
            case CBUserDefinedField::TypeText:
            case CBUserDefinedField::TypeCheckbox:
                setWidth(group->control, columnWidth - 150);
                break;
            case CBUserDefinedField::TypeCheckList:
                setWidth(group->scrollView, columnWidth - 150);
                setWidth(group->otherControls.value(0), columnWidth - 210);
                break;
            default:
                break;
            }
        }
        QWidget* previous = nullptr;
        const int bottom = positionUDFControl(group, previous, top, left);
        if ((k + 1) % columns == 0) {
            // Example: a text field ending at 30 beside a check list ending at 160 gives max(40,
            // 170), so the next row starts at 170.
            top = qMax(rowBottom, bottom + 10);
            growDocumentView(top);
        }
        rowBottom = qMax(rowBottom, bottom + 10);
        // Also needed when the last row isn't full: the end-of-row branch isn't reached then, and
        // the document would stay too short to scroll to that group.
        growDocumentView(rowBottom);
    }
}

void CBUserDefinedTabViewItem::updatePosition(const QRect& frame)
{
    if (!m_alreadyAwaken)
        return;
    // The document view follows the scroll area's width (the area does not resize it itself).
    if (QWidget* document = documentView()) {
        // The viewport's width already leaves out a visible scroll bar. While the area is hidden
        // its geometry may not be up to date, so the width is estimated from the frame.
        const int width = udfScrollView()->isVisible() ? udfScrollView()->viewport()->width() : frame.width() - 40;
        document->resize(qMax(0, width), document->height());
    }
    // The column width comes from the frame that was passed in, not from the document. A frame 620
    // wide gives 290, as when the groups were built in a document of that width.
    placeGroups(int(std::floor(double(frame.width() - 20) / qMax(1, m_numColumns) - 10)), true);
}

// Null for a tag no group has, including 0, because the numbering starts at 1.
CBUserDefinedControl* CBUserDefinedTabViewItem::findUserDefinedControlByTag(int tag) const
{
    for (const std::shared_ptr<CBUserDefinedControl>& group : m_userDefinedFields)
        if (group->tag == tag)
            return group.get();
    return nullptr;
}
