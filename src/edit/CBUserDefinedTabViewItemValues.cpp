// The user-fields tab's values: moved between the groups and the edited albums, or the edited
// wrappers of the sub-item panel, in single and multiple edit; the check lists' rows and buttons.

#include "edit/CBUserDefinedTabViewItem.h"

#include "edit/CBEditItemWithOutletsBase.h"
#include "edit/CBEditWrappers.h"
#include "edit/CBProxyRows.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBItem.h"
#include "foundation/CBString.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedValue.h"
#include "foundation/CBValueTransformers.h"
#include "mainwindow/CBClearableControls.h"
#include "model/CBMusicCollectible.h"
#include "platform/CBArrayController.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

namespace {

// Stands for a date part that was neither typed nor cleared in multiple edit, so each object keeps
// its own day, month or year there. It has to differ from the empty string, which means that the
// part is to be removed.
const QString kLeave = QStringLiteral("LEAVE");

using Type = CBUserDefinedField::Type;

// A cross-cast from the widget to its edit interface. It gives null for a null widget as well as
// for one without that interface, so the helpers below can be handed any companion of a group,
// buttons included.
CBEditControl* editControl(QWidget* widget)
{
    return dynamic_cast<CBEditControl*>(widget);
}

// A missing widget reads the same as an empty one. Callers for which that matters test the control
// first.
QString textOf(QWidget* widget)
{
    const CBEditControl* control = editControl(widget);
    return control ? control->stringValue() : QString();
}

// Tells a request to wipe the value in every edited object apart from a field that is merely
// blank, which in multiple edit means that the objects keep what they have.
bool isClearSet(QWidget* widget)
{
    const CBEditControl* control = editControl(widget);
    return control && control->isClearMultipleValuesSet();
}

void resetControl(QWidget* widget)
{
    if (CBEditControl* control = editControl(widget))
        control->reset();
}

// The date boxes of a group: year (the main control), month, day.
struct DateBoxes
{
    QWidget* year = nullptr;
    QWidget* month = nullptr;
    QWidget* day = nullptr;
    explicit DateBoxes(const CBUserDefinedControl& group)
    {
        // The month box is known by a "tag" property of 1, and any other companion lands in the
        // day slot. The loaders build this for groups of every type, where the slots may hold
        // buttons or entry fields, so a slot must be cast before it is used.
        year = group.control;
        for (const QPointer<QWidget>& box : group.otherControls)
            (box && box->property("tag").toInt() == 1 ? month : day) = box;
    }
    // The order day, month, year is relied on: loading and multiple saving pair these boxes by
    // index with the parts from datePartsOf.
    QList<QWidget*> all() const { return {day, month, year}; }
};

// A part read as the date boxes are read: a blank box or 0 is missing.
QString datePart(QWidget* box, bool allowBlank, const QString& start = QString())
{
    // The start value is what comes back when there is no box or when reading leaves the part
    // alone. Single edit starts with an empty string, multiple edit with kLeave.
    QString part = start;
    if (CBEditControl* control = editControl(box))
        CBEditItemWithOutletsBase::setStringValueFromControl(*control, part, allowBlank, false);
    return part;
}

// The stored text form: day-month-year, "0" for a missing day or month, "0000" for a missing year.
QString dateText(const QString& day, const QString& month, const QString& year)
{
    // For example, no day, month 5 and year 2014 give "0-5-2014", and datePartsOf turns that back
    // into an empty day, "5" and "2014".
    return QStringLiteral("%1-%2-%3")
        .arg(day.isEmpty() ? QStringLiteral("0") : day, month.isEmpty() ? QStringLiteral("0") : month,
             year.isEmpty() ? QStringLiteral("0000") : year);
}

// Day, month, year of a date text; a part that reads as 0 counts as missing.
QStringList datePartsOf(const QString& text)
{
    QStringList parts = text.split(QLatin1Char('-'));
    // Pads a short text with empty parts and drops surplus ones, so callers may index 0 to 2
    // without a check. An empty text gives three empty parts, and "0000" is cleared by the loop
    // below because it reads as 0.
    parts.resize(3);
    for (QString& part : parts)
        if (CBString::integerValue(part) == 0)
            part.clear();
    return parts;
}

QString checkedText(const QCheckBox* box)
{
    // A partially checked box would give "0" here, so the multiple-edit caller leaves such boxes
    // out before it calls.
    return QString::number(box->checkState() == Qt::Checked ? 1 : 0);
}

QString joined(const QStringList& parts)
{
    return parts.join(QLatin1Char(';'));
}

QStringList sortedNames(const QString& names)
{
    // Makes two name lists comparable whatever their order: "Live;Jazz" and "Jazz;Live" both
    // become Jazz, Live. Skipping empty parts makes an empty text an empty list rather than a list
    // with one empty name.
    QStringList list = names.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    list.sort();
    return list;
}

QList<CBManagedObject*> collectiblesAsManaged(const QList<CBCollectible*>& items)
{
    // A QList of derived pointers does not convert to a QList of base pointers, so the list is
    // rebuilt element by element.
    return QList<CBManagedObject*>(items.cbegin(), items.cend());
}

} // namespace

// ---- The edited objects ----

QList<CBCollectible*> CBUserDefinedTabViewItem::selectedCollectibles() const
{
    QList<CBCollectible*> items;
    // Without a document of this class, or without its controller, the answer is an empty list.
    // Loading then leaves the values alone and saving does nothing.
    auto* document = dynamic_cast<CBDocument*>(m_rootDocument);
    auto* controller = document ? dynamic_cast<CBArrayController*>(document->editObjectsArrayController()) : nullptr;
    if (!controller)
        return items;
    // Keeps the controller's order. That matters in single edit, where loading and saving both
    // take the last object of this list.
    for (CBObject* object : controller->selectedObjects())
        if (auto* item = dynamic_cast<CBCollectible*>(object))
            items.append(item);
    return items;
}

bool CBUserDefinedTabViewItem::isEditingMultiple() const
{
    return m_editScreen && m_editScreen->isEditingMultiple();
}

QList<CBManagedObject*> CBUserDefinedTabViewItem::getEditingObjects() const
{
    return collectiblesAsManaged(selectedCollectibles());
}

// ---- Check-list rows ----

std::shared_ptr<CBProxyItem> CBUserDefinedTabViewItem::makeRow(CBManagedObject* item) const
{
    // The row's class is fixed by the edit mode at this moment, so rows cannot be carried from a
    // single edit into a multiple one. That is why beginning an edit builds them all anew.
    std::shared_ptr<CBProxyItem> row = isEditingMultiple()
                                           ? CBProxyItem::make(CBProxyUserDefinedLookupItemMultipleEdit::staticClass())
                                           : CBProxyItem::make(CBProxyUserDefinedLookupItem::staticClass());
    // The row starts with its pick-list item but without edited objects. Those are given later, at
    // the start of a single edit, at the end of a multiple edit, or by a second init for a row
    // added by hand.
    if (row)
        row->initWithManagedCollectibles({}, {item});
    return row;
}

CBManagedObject* CBUserDefinedTabViewItem::lookupItemNamed(const QString& name, CBUserDefinedField* field) const
{
    if (!field)
        return nullptr;
    // Looks up by name and field together, so the same name under two fields means two different
    // items. An unknown name can create an item, so call this only with a name that is meant to
    // exist.
    return CBItem::objectWithEntityName(
        QStringLiteral("UserDefinedLookupItem"),
        QVariantMap{{QStringLiteral("Delegate.DisplayName"), name}, {QStringLiteral("FieldMetaKey"), field->MetaKey()}},
        mainContext());
}

namespace {

// Checked rows first; the rest keep their order.
void sortCheckedFirst(QList<std::shared_ptr<CBProxyItem>>& rows)
{
    // Compares the raw states in descending order: 1 (checked), then 0, then -1 (mixed). States 0,
    // 1, -1, 1 become 1, 1, 0, -1, and rows with equal states keep the order in which they were
    // fetched.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a->isChecked() > b->isChecked(); });
}

} // namespace

void CBUserDefinedTabViewItem::prepareItemForBeginEdit()
{
    const bool multiple = isEditingMultiple();
    const QList<CBManagedObject*> editing = getEditingObjects();
    for (const std::shared_ptr<CBUserDefinedControl>& group : std::as_const(m_userDefinedFields)) {
        if (group->fieldType() != Type::TypeCheckList)
            continue;
        // The group owns the rows while the controller is given plain pointers. Each change to
        // this list is therefore followed by showItemProxy before the method is done with the
        // group.
        group->itemProxy.clear();
        for (CBManagedObject* item : fetchLookupItems(group->field))
            if (std::shared_ptr<CBProxyItem> row = makeRow(item))
                group->itemProxy.append(row);
        for (const std::shared_ptr<CBProxyItem>& row : std::as_const(group->itemProxy)) {
            // In multiple edit a row starts reset and meets the edited objects only in
            // prepareItemForEndEdit. In single edit it gets them now, before it is prepared.
            if (multiple)
                row->resetProxyItem();
            else
                row->setSelectedCollectibles(editing);
            row->prepareItemForBeginEdit();
        }
        // Has to come after the loop that prepares the rows, because the sort reads their states.
        sortCheckedFirst(group->itemProxy);
        // Set even when the field has no pick-list items. The flag, not the number of rows,
        // decides whether prepareItemForEndEdit handles the group.
        group->hasItemProxy = true;
        group->showItemProxy();
    }
}

void CBUserDefinedTabViewItem::prepareItemForEndEdit()
{
    // Mode and objects are read once, so all groups of this edit are treated alike even though
    // saving changes the objects along the way.
    const bool multiple = isEditingMultiple();
    const QList<CBManagedObject*> editing = getEditingObjects();
    for (const std::shared_ptr<CBUserDefinedControl>& group : std::as_const(m_userDefinedFields)) {
        if (!group->hasItemProxy)
            continue;
        // The ticks reach the stored objects before anything is collected. The music tab depends
        // on this order, since its wrapper texts are brought in line with what those objects hold.
        if (multiple)
            for (const std::shared_ptr<CBProxyItem>& row : std::as_const(group->itemProxy))
                row->applyToSelectedCollectibles(editing);
        for (const std::shared_ptr<CBProxyItem>& row : std::as_const(group->itemProxy))
            row->prepareItemForEndEdit();
        QStringList names, addIDs, removeIDs;
        for (const std::shared_ptr<CBProxyItem>& row : std::as_const(group->itemProxy)) {
            const int state = row->isChecked();
            // Single edit needs only the full list of ticked names, which replaces the old value.
            // Multiple edit needs the differences, because each object may start from another set.
            if (!multiple) {
                if (state == 1)
                    names.append(row->DisplayName());
                continue;
            }
            // A mixed row was not decided by the user, so it is neither added nor removed and each
            // object keeps its own state for it.
            if (state == -1)
                continue;
            // Turns the name back into the stored item to get its ID. With A ticked (ID 5), B
            // unticked (ID 7) and C mixed, the result is names "A", addIDs "5" and removeIDs "7".
            CBManagedObject* item = lookupItemNamed(row->DisplayName(), group->field);
            const QString id = item ? QString::number(item->valueForKey(QStringLiteral("UniqueID")).toLongLong()) : QString();
            if (state == 1) {
                addIDs.append(id);
                names.append(row->DisplayName());
            } else {
                removeIDs.append(id);
            }
        }
        // Must run before the rows are cleared below, because the music tab's override ignores the
        // three texts and reads the states from the group.
        saveStringValueFromProxyToItems(joined(names), joined(addIDs), joined(removeIDs), group.get());
        group->itemProxy.clear();
        group->hasItemProxy = false;
        group->showItemProxy();
    }
    // Runs once, after all groups were written. selectedCollectibles is not virtual, so for the
    // sub-item panel too these are the objects selected in the document, not the rows being
    // edited.
    for (CBCollectible* item : selectedCollectibles())
        item->loadFromUDFXML();
}

void CBUserDefinedTabViewItem::saveStringValueFromProxyToItems(const QString& names, const QString& addIDs,
                                                               const QString& removeIDs, CBUserDefinedControl* group)
{
    CBUserDefinedField* field = group ? group->field : nullptr;
    if (!field)
        return;
    const bool multiple = isEditingMultiple();
    for (CBManagedObject* object : getEditingObjects()) {
        auto* item = dynamic_cast<CBItem*>(object);
        if (!item)
            continue;
        // Single edit compares first and writes only on a difference. When the object has no value
        // and nothing is ticked, both lists are empty and no value is created.
        if (!multiple) {
            // Rewriting the same ticks would only reorder the stored IDs.
            const CBUserDefinedValue* value = item->getUserDefinedValueForField(field);
            if (sortedNames(value ? value->getUserDefinedLookupItemsDisplayNames() : QString()) != sortedNames(names))
                item->addUserDefinedValue(QVariant(names), field);
            continue;
        }
        // Multiple edit changes the existing value by ID: removals first, then additions, so that
        // names the rows left mixed stay in place.
        CBUserDefinedValue* value = item->getUserDefinedValueForField(field);
        if (value && !removeIDs.isEmpty())
            value->removeItemsFromCheckListByIDs(removeIDs, item);
        if (!addIDs.isEmpty()) {
            // An object without a value has no list to extend, so the value is created from the
            // ticked names instead. There is nothing to remove in that case.
            if (value)
                value->addItemsToCheckListByIDs(addIDs, item);
            else
                item->addUserDefinedValue(QVariant(names), field);
        }
        // Called after both the removal and the addition, and ahead of the loadFromUDFXML that
        // closes prepareItemForEndEdit.
        item->setUDFXML(false);
    }
}

void CBUserDefinedTabViewItem::addCheckboxListItem(QObject* sender)
{
    // A sender without the property reads as tag 0. Group tags start at 1, so that finds no group
    // and the click is ignored.
    CBUserDefinedControl* group = sender ? findUserDefinedControlByTag(sender->property("tag").toInt()) : nullptr;
    if (!group || group->fieldType() != Type::TypeCheckList)
        return;
    // Relies on the new-value field being the first companion of a check list. An empty list
    // yields a null pointer here, which is handled as no text.
    auto* entry = qobject_cast<QLineEdit*>(group->otherControls.value(0).data());
    const QString text = entry ? entry->text() : QString();
    if (!text.isEmpty()) {
        if (CBManagedObject* item = lookupItemNamed(text, group->field)) {
            std::shared_ptr<CBProxyItem> row;
            // Matches by stored item rather than by text, so entering a name that is already
            // listed ticks its row instead of adding a second one.
            for (const std::shared_ptr<CBProxyItem>& existing : std::as_const(group->itemProxy))
                if (existing->managedItems().contains(item))
                    row = existing;
            if (!row && (row = makeRow(item))) {
                // Initialises the row a second time, now with the edited objects, since makeRow
                // left them out and prepareItemForBeginEdit has already run for the other rows.
                row->initWithManagedCollectibles(getEditingObjects(), {item});
                row->prepareItemForBeginEdit();
                // Ticked after preparing, so the new row ends up checked whatever state preparing
                // gave it, and before the sort, so it moves up among the checked rows. An existing
                // row is only ticked and keeps its place.
                row->setIsChecked(1);
                group->itemProxy.append(row);
                sortCheckedFirst(group->itemProxy);
                group->hasItemProxy = true;
            }
            if (row)
                row->setIsChecked(1);
            group->showItemProxy();
        }
    }
    // Empties the field on every path past the group check, also when no item came back for the
    // name.
    if (entry)
        entry->clear();
}

void CBUserDefinedTabViewItem::openUDFLookupList(QObject* sender)
{
    CBUserDefinedControl* group = sender ? findUserDefinedControlByTag(sender->property("tag").toInt()) : nullptr;
    if (!group || !group->field || !m_editScreen)
        return;
    // Only one of the two targets is passed: the combo box for a pick list, the array controller
    // for a check list. The other is null.
    const bool pickList = group->fieldType() == Type::TypePickList;
    m_editScreen->openEditLookupWithComboBox(pickList ? qobject_cast<QComboBox*>(group->control.data()) : nullptr,
                                             group->field->MetaKey(),
                                             pickList ? nullptr : group->arrayController.get(), QStringLiteral("DisplayName"));
}

// ---- Filling the groups ----

void CBUserDefinedTabViewItem::showMixedCheckBoxes()
{
    // Despite its name this prepares every group for multiple edit. A check box goes to the
    // partial state, which saving reads as leave alone, and the other controls are emptied, which
    // saving reads the same way.
    for (const std::shared_ptr<CBUserDefinedControl>& group : std::as_const(m_userDefinedFields)) {
        if (auto* box = qobject_cast<QCheckBox*>(group->control.data())) {
            box->setTristate(true);
            box->setCheckState(Qt::PartiallyChecked);
            continue;
        }
        // Nothing of an earlier single edit stays to be written to every object.
        for (QWidget* widget : QList<QWidget*>{group->control.data()} + DateBoxes(*group).all())
            resetControl(widget);
        // The "0.00" an emptied decimal field shows is no value to write.
        group->shownDecimal = group->fieldType() == Type::TypeDecimal ? textOf(group->control) : QString();
    }
}

void CBUserDefinedTabViewItem::loadGroup(CBUserDefinedControl& group, const QString& text, const QVariant& decimal,
                                         bool hasValue)
{
    QWidget* control = group.control;
    // Check boxes are recognised by their widget, ahead of the switch on the field type. Check
    // lists fall through to the default, as their rows are filled by prepareItemForBeginEdit.
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        // Undoes the third state left by a multiple edit. Otherwise a click could bring the box to
        // partial, which single saving would write as 0.
        box->setTristate(false);
        box->setCheckState(hasValue && CBString::integerValue(text) != 0 ? Qt::Checked : Qt::Unchecked);
        return;
    }
    switch (group.fieldType()) {
    case Type::TypeText:
    case Type::TypePickList:
        if (CBEditControl* edit = editControl(control))
            CBEditItemWithOutletsBase::setStringValueForControl(hasValue ? text : QString(), *edit);
        break;
    case Type::TypeInteger:
        if (auto* number = dynamic_cast<CBClearableTextIntField*>(control)) {
            // Reset first, so that an object without a value shows an empty field and not the
            // number of the object shown before.
            number->resetClearableObject();
            if (hasValue)
                number->setCurrentValue(CBString::integerValue(text));
        }
        break;
    case Type::TypeDecimal:
        if (auto* field = dynamic_cast<CBClearableTextValueField*>(control)) {
            field->setText(QString());
            // Remembers the exact text shown. A stored 12.349 appears as "12.34"; if that text is
            // still there on saving, nothing is written and 12.349 survives.
            group.shownDecimal = hasValue && decimal.isValid() ? formatDecimal(decimal.toDouble()) : QString();
            field->setText(group.shownDecimal);
        }
        break;
    case Type::TypeDate:
        if (hasValue) {
            const QStringList parts = datePartsOf(text);
            const DateBoxes boxes(group);
            // Index i means the same part in both lists. For "0-5-2014" the day is empty and its
            // box is not written to, while month and year get 5 and 2014.
            const QList<QWidget*> targets = boxes.all();
            for (int i = 0; i < 3; ++i)
                if (CBEditControl* edit = editControl(targets.at(i)); edit && !parts.at(i).isEmpty())
                    edit->setStringValue(parts.at(i));
        }
        break;
    default:
        break;
    }
}

void CBUserDefinedTabViewItem::loadUserDefinedFieldsFromItem()
{
    const bool multiple = isEditingMultiple();
    // Every control is told the mode before any value goes in. The cast skips widgets that have no
    // such mark.
    for (const std::shared_ptr<CBUserDefinedControl>& group : std::as_const(m_userDefinedFields))
        for (QWidget* widget : QList<QWidget*>{group->control.data()} + DateBoxes(*group).all())
            if (auto* mark = dynamic_cast<CBClearableMark*>(widget))
                mark->setIsEditingMultipleValues(multiple);
    // Multiple edit shows no object's values, not even those that all objects share. Whatever is
    // in a control on saving was therefore put there by the user.
    if (multiple) {
        showMixedCheckBoxes();
        return;
    }
    const QList<CBCollectible*> items = selectedCollectibles();
    // The last selected object is the one shown, and saveUserDefinedFieldsToItem writes to the
    // last one too. The two must stay in step, or one object's values would be saved into another.
    CBCollectible* item = items.isEmpty() ? nullptr : items.last();
    if (!item)
        return;
    for (const std::shared_ptr<CBUserDefinedControl>& group : std::as_const(m_userDefinedFields)) {
        CBUserDefinedValue* value = group->field ? item->getUserDefinedValueForField(group->field) : nullptr;
        const bool hasText = value && !value->stringValue().isEmpty();
        QString text = hasText ? value->stringValue() : QString();
        QVariant decimal;
        // Takes the number from the typed value rather than its display text, since loadGroup
        // parses this text as an integer again.
        if (hasText && group->fieldType() == Type::TypeInteger)
            text = QString::number(value->getValue().toLongLong());
        if (hasText && group->fieldType() == Type::TypeDecimal)
            decimal = value->getValue();
        // Dates depend on the value being there, not on its text being non-empty. The parts are
        // joined only so that loadGroup can split them in the same way as a wrapper's text.
        if (value && group->fieldType() == Type::TypeDate) {
            QString day, month, year;
            value->getDateStringParts(day, month, year);
            text = QStringList{day, month, year}.join(QLatin1Char('-'));
        }
        loadGroup(*group, text, decimal, group->fieldType() == Type::TypeDate ? value != nullptr : hasText);
    }
}

void CBUserDefinedTabViewItem::loadUserDefinedFieldsFromWrapper()
{
    const bool multiple = isEditingMultiple();
    for (const std::shared_ptr<CBUserDefinedControl>& group : std::as_const(m_userDefinedFields))
        for (QWidget* widget : QList<QWidget*>{group->control.data()} + DateBoxes(*group).all())
            if (auto* mark = dynamic_cast<CBClearableMark*>(widget))
                mark->setIsEditingMultipleValues(multiple);
    if (multiple) {
        showMixedCheckBoxes();
        return;
    }
    // With no current wrapper every group is still loaded, as having no value. Loading from an
    // item returns early in that case and leaves the controls as they are.
    CBMusicCollectibleWrapper* wrapper = getEditingWrapper();
    for (const std::shared_ptr<CBUserDefinedControl>& group : std::as_const(m_userDefinedFields)) {
        const QString text = wrapper ? getUserDefinedValueForField(group->field, wrapper) : QString();
        // A wrapper holds decimals as text, so the text is turned into the number that loadGroup
        // expects. An empty text stays an invalid variant.
        const QVariant decimal = group->fieldType() == Type::TypeDecimal && !text.isEmpty()
                                     ? CBNumberDecimalTransformer::internalStringToNumber(text)
                                     : QVariant();
        loadGroup(*group, text, decimal, !text.isEmpty());
    }
}

// ---- Saving to items ----

void CBUserDefinedTabViewItem::saveGroupToItem(CBUserDefinedControl& group, CBCollectible* item)
{
    CBUserDefinedField* field = group.field;
    QWidget* control = group.control;
    if (!field || !control)
        return;
    switch (group.fieldType()) {
    case Type::TypeText:
    case Type::TypePickList: {
        const QString text = textOf(control);
        // Blank text is passed on as an invalid variant, not as a text of spaces.
        item->addUserDefinedValue(CBString::isBlank(text) ? QVariant() : QVariant(text), field);
        break;
    }
    case Type::TypeInteger: {
        const QString text = textOf(control);
        item->addUserDefinedValue(text.isEmpty() ? QVariant() : QVariant(CBString::integerValue(text)), field);
        break;
    }
    case Type::TypeDecimal: {
        // An untouched field shows the value rounded down: writing it back would lose digits.
        const QString text = textOf(control);
        if (!text.isEmpty() && text != group.shownDecimal)
            item->addUserDefinedValue(parseDecimal(text), field);
        break;
    }
    case Type::TypeCheckbox:
        if (auto* box = qobject_cast<QCheckBox*>(control))
            item->addUserDefinedValue(QVariant(box->checkState() == Qt::Checked ? 1 : 0), field);
        break;
    case Type::TypeDate: {
        const DateBoxes boxes(group);
        const QString year = datePart(boxes.year, true);
        const QString month = datePart(boxes.month, true);
        const QString day = datePart(boxes.day, true);
        // Only three missing parts remove the date. With any one of them present, a partial date
        // is stored.
        if (year.isEmpty() && month.isEmpty() && day.isEmpty()) {
            item->removeUserDefinedValuesFromFieldList({field});
        } else if (CBUserDefinedValue* value = item->addUserDefinedValueFromString(QStringLiteral("01-01-2014"), field)) {
            // The text above only serves to obtain a value object to fill. The real parts replace
            // it here, missing ones as empty strings, and the argument order is year, month, day.
            value->setDateFromYear(year, month, day);
        }
        break;
    }
    default:
        break;
    }
}

void CBUserDefinedTabViewItem::saveGroupToItems(CBUserDefinedControl& group, const QList<CBCollectible*>& items)
{
    CBUserDefinedField* field = group.field;
    QWidget* control = group.control;
    if (!field || !control)
        return;
    // Text and clear mark are read once, before the loop, because the control is reset at the end.
    const QString text = textOf(control);
    const bool clear = isClearSet(control);
    switch (group.fieldType()) {
    case Type::TypeText:
    case Type::TypePickList:
        // Blank text leaves each object's own value alone. If there is text and the clear mark is
        // set as well, the removal comes second and wins.
        for (CBCollectible* item : items) {
            if (!CBString::isBlank(text))
                item->addUserDefinedValue(QVariant(text), field);
            if (clear)
                item->removeUserDefinedValuesFromFieldList({field});
        }
        break;
    case Type::TypeInteger:
    case Type::TypeDecimal:
        // Here the clear mark is tested first and excludes writing. A text equal to shownDecimal,
        // such as the "0.00" of an emptied decimal field, counts as untouched.
        for (CBCollectible* item : items) {
            if (clear)
                item->removeUserDefinedValuesFromFieldList({field});
            else if (!CBString::isBlank(text) && text != group.shownDecimal)
                item->addUserDefinedValue(group.fieldType() == Type::TypeInteger ? QVariant(CBString::integerValue(text))
                                                                                  : parseDecimal(text),
                                          field);
        }
        break;
    case Type::TypeCheckbox:
        // A box still partial was not decided by the user, so no object is changed.
        if (auto* box = qobject_cast<QCheckBox*>(control); box && box->checkState() != Qt::PartiallyChecked)
            for (CBCollectible* item : items)
                item->addUserDefinedValue(QVariant(box->checkState() == Qt::Checked ? 1 : 0), field);
        break;
    case Type::TypeDate: {
        const DateBoxes boxes(group);
        QStringList typed;
        // Each part ends in one of three forms: a typed value, an empty string for a cleared box,
        // or kLeave. A cleared box is reset on the spot, since the reset at the end reaches only
        // the main control.
        for (QWidget* box : boxes.all()) // day, month, year
            typed.append(isClearSet(box) ? (resetControl(box), QString()) : datePart(box, false, kLeave));
        for (CBCollectible* item : items) {
            // Works on a copy, because the kLeave places are filled differently for each object.
            // With only month 5 typed, an object dated 3-2-2001 becomes 3-5-2001 and one dated
            // 9-9-1999 becomes 9-5-1999.
            QStringList parts = typed;
            QString day, month, year;
            if (CBUserDefinedValue* own = item->getUserDefinedValueForField(field))
                own->getDateStringParts(day, month, year);
            const QStringList ownParts = datePartsOf(QStringList{day, month, year}.join(QLatin1Char('-')));
            for (int i = 0; i < 3; ++i)
                if (parts.at(i) == kLeave)
                    parts[i] = ownParts.at(i);
            // Reached when clearing took away the last part the object had, or when it had no date
            // and nothing was typed.
            if (parts.join(QString()).isEmpty()) {
                item->removeUserDefinedValuesFromFieldList({field});
            } else if (CBUserDefinedValue* value = item->addUserDefinedValueFromString(dateText(parts.at(0), parts.at(1), parts.at(2)), field)) {
                value->setDateFromYear(parts.at(2), parts.at(1), parts.at(0));
            }
        }
        break;
    }
    default:
        break;
    }
    // Drops the text and the clear mark, so that a second save does not apply them again.
    resetControl(control);
}

void CBUserDefinedTabViewItem::saveUserDefinedFieldsToItem()
{
    const QList<CBCollectible*> items = selectedCollectibles();
    // Also guards items.last() below, which needs a non-empty list.
    if (items.isEmpty())
        return;
    const bool multiple = isEditingMultiple();
    for (const std::shared_ptr<CBUserDefinedControl>& group : std::as_const(m_userDefinedFields)) {
        if (multiple)
            saveGroupToItems(*group, items);
        else
            saveGroupToItem(*group, items.last());
    }
    // Done once per object after all groups were written, not once per field. Check lists are not
    // part of this save; prepareItemForEndEdit writes them.
    for (CBCollectible* item : items)
        item->setUDFXML(false);
}

// ---- Wrapper values ----

QString CBUserDefinedTabViewItem::getUserDefinedValueForField(CBUserDefinedField* field, CBMusicCollectibleWrapper* wrapper)
{
    // A missing field or wrapper gives an empty text, which the loader treats as no value.
    return field && wrapper ? wrapper->getUserDefinedValueForMetaKey(field->MetaKey()) : QString();
}

void CBUserDefinedTabViewItem::addUserDefinedValue(const QString& text, CBMusicCollectibleWrapper* wrapper,
                                                   CBUserDefinedField* field)
{
    if (field && wrapper)
        wrapper->addUserDefinedValue({{field->MetaKey(), text}});
}

void CBUserDefinedTabViewItem::removeCheckItems(const QString& names, CBMusicCollectibleWrapper* wrapper,
                                                CBUserDefinedField* field)
{
    if (field && wrapper)
        wrapper->removeCheckItems({{field->MetaKey(), names}});
}

void CBUserDefinedTabViewItem::addCheckItems(const QString& names, CBMusicCollectibleWrapper* wrapper,
                                             CBUserDefinedField* field)
{
    if (field && wrapper)
        wrapper->addCheckItems({{field->MetaKey(), names}});
}

void CBUserDefinedTabViewItem::removeUserDefinedValuesForField(CBUserDefinedField* field, CBMusicCollectibleWrapper* wrapper)
{
    if (field && wrapper)
        wrapper->removeUserDefinedValuesForField(field->MetaKey());
}

// ---- Saving to wrappers ----

void CBUserDefinedTabViewItem::saveGroupToWrapper(CBUserDefinedControl& group, CBMusicCollectibleWrapper* wrapper)
{
    CBUserDefinedField* field = group.field;
    QWidget* control = group.control;
    if (!field || !control)
        return;
    const QString text = textOf(control);
    switch (group.fieldType()) {
    case Type::TypeText:
    case Type::TypePickList:
        // A blank text is written as an empty value. Unlike a date with no parts, it does not
        // remove the entry.
        addUserDefinedValue(CBString::isBlank(text) ? QString(QLatin1String("")) : text, wrapper, field);
        break;
    case Type::TypeInteger:
        addUserDefinedValue(text, wrapper, field);
        break;
    // The wrapper keeps text, so the grouping commas are taken out before storing: "1,234.5" goes
    // in as "1234.5".
    case Type::TypeDecimal:
        // As for items: an untouched, rounded-down text is not written back.
        if (!text.isEmpty() && text != group.shownDecimal)
            addUserDefinedValue(QString(text).remove(QLatin1Char(',')), wrapper, field);
        break;
    case Type::TypeCheckbox:
        if (auto* box = qobject_cast<QCheckBox*>(control))
            addUserDefinedValue(checkedText(box), wrapper, field);
        break;
    case Type::TypeDate: {
        const DateBoxes boxes(group);
        const QString year = datePart(boxes.year, true);
        const QString month = datePart(boxes.month, true);
        const QString day = datePart(boxes.day, true);
        // There is no date object to fill here, so the parts travel as one text, with zeros for
        // the missing ones. Loading turns those zeros back into blank boxes.
        if (year.isEmpty() && month.isEmpty() && day.isEmpty())
            removeUserDefinedValuesForField(field, wrapper);
        else
            addUserDefinedValue(dateText(day, month, year), wrapper, field);
        break;
    }
    default:
        break;
    }
}

void CBUserDefinedTabViewItem::saveGroupToWrappers(CBUserDefinedControl& group, const QList<CBMusicCollectibleWrapper*>& wrappers)
{
    CBUserDefinedField* field = group.field;
    QWidget* control = group.control;
    if (!field || !control)
        return;
    const QString text = textOf(control);
    const bool clear = isClearSet(control);
    switch (group.fieldType()) {
    case Type::TypeText:
    case Type::TypePickList:
        // Follows the rule for items: blank text changes nothing, and a set clear mark wins over a
        // typed text.
        for (CBMusicCollectibleWrapper* wrapper : wrappers) {
            if (!CBString::isBlank(text))
                addUserDefinedValue(text, wrapper, field);
            if (clear)
                removeUserDefinedValuesForField(field, wrapper);
        }
        break;
    case Type::TypeInteger:
    case Type::TypeDecimal:
        for (CBMusicCollectibleWrapper* wrapper : wrappers) {
            if (clear)
                removeUserDefinedValuesForField(field, wrapper);
            else if (!CBString::isBlank(text) && text != group.shownDecimal)
                addUserDefinedValue(text, wrapper, field);
        }
        break;
    case Type::TypeCheckbox:
        if (auto* box = qobject_cast<QCheckBox*>(control); box && box->checkState() != Qt::PartiallyChecked)
            for (CBMusicCollectibleWrapper* wrapper : wrappers)
                addUserDefinedValue(checkedText(box), wrapper, field);
        break;
    case Type::TypeDate: {
        const DateBoxes boxes(group);
        QStringList typed;
        for (QWidget* box : boxes.all()) // day, month, year
            typed.append(isClearSet(box) ? (resetControl(box), QString()) : datePart(box, false, kLeave));
        // Nothing typed and nothing cleared: every row keeps its own date.
        if (typed == QStringList{kLeave, kLeave, kLeave})
            break;
        for (CBMusicCollectibleWrapper* wrapper : wrappers) {
            QStringList parts = typed;
            // The wrapper's own date is already in text form, so it is split directly. With only
            // the year 2001 typed, "12-0-1999" gives 12, empty and 1999, and "12-0-2001" is
            // stored.
            const QStringList own = datePartsOf(getUserDefinedValueForField(field, wrapper));
            for (int i = 0; i < 3; ++i)
                if (parts.at(i) == kLeave)
                    parts[i] = own.at(i);
            if (parts.join(QString()).isEmpty())
                removeUserDefinedValuesForField(field, wrapper);
            else
                addUserDefinedValue(dateText(parts.at(0), parts.at(1), parts.at(2)), wrapper, field);
        }
        break;
    }
    default:
        break;
    }
    resetControl(control);
}

void CBUserDefinedTabViewItem::saveUserDefinedFieldsToWrapper()
{
    const bool multiple = isEditingMultiple();
    // Each mode fetches only its own target. A single edit without a current wrapper ends below,
    // while a multiple edit with an empty list changes no wrapper but still resets the controls.
    const QList<CBMusicCollectibleWrapper*> wrappers = multiple ? getEditingWrappers() : QList<CBMusicCollectibleWrapper*>();
    CBMusicCollectibleWrapper* wrapper = multiple ? nullptr : getEditingWrapper();
    if (!multiple && !wrapper)
        return;
    for (const std::shared_ptr<CBUserDefinedControl>& group : std::as_const(m_userDefinedFields)) {
        if (multiple)
            saveGroupToWrappers(*group, wrappers);
        else
            saveGroupToWrapper(*group, wrapper);
    }
}

// ---- The sub-item panel's tab ----

CB_REGISTER_CLASS(CBMusicUserDefinedTabViewItem, CBUserDefinedTabViewItem)
{
    using T = CBMusicUserDefinedTabViewItem;
    // These two operations let the panel set its links by selector. The static_cast relies on the
    // operation being called on an object of this class.
    cls.addOperation(QStringLiteral("setSubEditScreen:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setSubEditScreen(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setCurrentWrapper:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setCurrentWrapper(CBCast<CBMusicCollectibleWrapper>(a.value(0)));
        return QVariant();
    });
}

CBMusicUserDefinedTabViewItem::CBMusicUserDefinedTabViewItem()
{
    setTableViewType(8);
}

QList<CBMusicCollectibleWrapper*> CBMusicUserDefinedTabViewItem::getEditingWrappers() const
{
    QList<CBMusicCollectibleWrapper*> wrappers;
    if (!m_subEditScreen)
        return wrappers;
    // Asks the panel anew on each call, so the result follows its current rows. Entries that are
    // not wrappers are skipped.
    for (const QVariant& row : m_subEditScreen->valueForKey(QStringLiteral("currentWrappers")).toList())
        if (auto* wrapper = CBCast<CBMusicCollectibleWrapper>(row))
            wrappers.append(wrapper);
    return wrappers;
}

QList<CBManagedObject*> CBMusicUserDefinedTabViewItem::getEditingObjects() const
{
    QList<CBManagedObject*> objects;
    // Wrappers without a stored object are left out, so this list can be shorter than the one from
    // getEditingWrappers.
    for (CBMusicCollectibleWrapper* wrapper : getEditingWrappers())
        if (CBMusicCollectible* object = wrapper->MusicCollectible())
            objects.append(object);
    return objects;
}

CBManagedObject* CBMusicUserDefinedTabViewItem::getEditingObject() const
{
    return m_currentWrapper ? m_currentWrapper->MusicCollectible() : nullptr;
}

bool CBMusicUserDefinedTabViewItem::isEditingMultiple() const
{
    // Counts stored objects, not wrappers, and does not ask the edit screen. Two rows of which
    // only one has a stored object therefore count as a single edit.
    return getEditingObjects().size() > 1;
}

// After a multiple edit the current wrapper stays null, so setCurrentWrapper has to be called
// before the next single edit; without it, loading shows empty groups and saving returns at once.
void CBMusicUserDefinedTabViewItem::prepareItemForBeginEdit()
{
    // A row of an earlier single edit is not one of the rows edited now.
    if (isEditingMultiple())
        m_currentWrapper = nullptr;
    CBUserDefinedTabViewItem::prepareItemForBeginEdit();
}

void CBMusicUserDefinedTabViewItem::saveStringValueFromProxyToItems(const QString& names, const QString& addIDs,
                                                                    const QString& removeIDs, CBUserDefinedControl* group)
{
    // Wrappers work with names, so the IDs are of no use here. The names text lists only ticked
    // rows, while this method needs the unticked ones as well.
    Q_UNUSED(names);
    Q_UNUSED(addIDs);
    Q_UNUSED(removeIDs);
    if (!group || !group->field)
        return;
    QStringList checked, unchecked;
    for (const std::shared_ptr<CBProxyItem>& row : std::as_const(group->itemProxy)) {
        const int state = row->isChecked();
        // A mixed row, state -1, goes into neither list and so is not touched in any wrapper.
        if (state == 1)
            checked.append(row->DisplayName());
        else if (state == 0)
            unchecked.append(row->DisplayName());
    }
    // Multiple edit: every edited row takes the ticks and unticks (rows left mixed stay as they
    // are); single edit: the current row's text becomes exactly the ticked names.
    const QList<CBMusicCollectibleWrapper*> wrappers =
        isEditingMultiple() ? getEditingWrappers()
                            : (m_currentWrapper ? QList<CBMusicCollectibleWrapper*>{m_currentWrapper}
                                                : QList<CBMusicCollectibleWrapper*>());
    // Unticked names are taken out before ticked ones are put in. For a single row holding "A;B"
    // with A unticked and B and C ticked, A is removed first, then B and C are passed to be added.
    for (CBMusicCollectibleWrapper* wrapper : wrappers) {
        if (!unchecked.isEmpty())
            removeCheckItems(joined(unchecked), wrapper, group->field);
        if (!checked.isEmpty())
            addCheckItems(joined(checked), wrapper, group->field);
    }
}
