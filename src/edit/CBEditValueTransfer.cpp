// Copying an entry control's text into a property of the edited items, and what input leaves
// the property alone, clears it or is stored.

#include "edit/CBEditItemWithOutletsBase.h"

#include "foundation/CBItem.h"
#include "foundation/CBString.h"
#include "platform/CBUserDefaults.h"

#include <QComboBox>

namespace {

// The value the rule writes; nothing when the control only gets emptied.
std::optional<QVariant> valueToWrite(const QString& text, bool allowBlank, bool allowZero)
{
    // An empty optional means the items stay as they are, while an engaged one holding an invalid
    // QVariant means nil is to be written. Callers have to test the optional before they read the
    // variant.
    const bool blank = CBString::isBlank(text);
    if (blank && !allowBlank)
        return std::nullopt;
    if (blank)
        return QVariant();
    // The number test matters only when zero is not allowed: text that reads as 0 then becomes nil
    // if blanks are allowed and the empty text if not, while "12" is stored as text.
    if (allowZero || CBUserDefaults::integerValue(text) != 0)
        return QVariant(CBEditItemWithOutletsBase::getStringValue(text));
    return allowBlank ? QVariant() : QVariant(QString(QLatin1String("")));
}

// A combo box's text turns into a pick-list relation at commit, for the keys listed as changed.
void noteComboChange(CBObject* item, const QString& property, const QVariant& newValue)
{
    auto* changed = dynamic_cast<CBItem*>(item);
    if (!changed)
        return;
    const QVariant old = item->valueForKey(property);
    // Stays false when the old value is neither nil nor text, so a property that already holds
    // another kind of value is not listed.
    bool differs = false;
    if (CBIsNil(old))
        differs = !CBIsNil(newValue);
    else if (old.metaType().id() == QMetaType::QString)
        differs = CBIsNil(newValue) || old.toString() != newValue.toString();
    // Held by reference, so the append reaches the item's own list; the contains test keeps a key
    // from being listed twice.
    QStringList& keys = changed->transientChanged();
    if (differs && !keys.contains(property))
        keys.append(property);
}

void writeToItems(const QList<CBObject*>& items, const QVariant& value, const QString& property)
{
    for (CBObject* item : items)
        if (item)
            item->setValueForKey(value, property);
}

} // namespace

QString CBEditItemWithOutletsBase::getStringValue(const QString& text)
{
    if (text.size() < 2)
        return text;
    QString rest = text.mid(1);
    // The pair goes first, since replacing lone carriage returns first would turn one "\r\n" into
    // two line feeds. From "a\r\nb\rc" comes "a\nb\nc"; the first character is carried over
    // untouched.
    rest.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    rest.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.left(1) + rest;
}

void CBEditItemWithOutletsBase::setStringValueForControl(const QString& text, CBEditControl& control)
{
    control.setStringValue(text.isNull() ? QString(QLatin1String("")) : text);
}

void CBEditItemWithOutletsBase::setContentValue(const CBObject* object, QComboBox* popUp, const QString& defaultString)
{
    if (!popUp)
        return;
    // Without an object the default title is looked up. A title that is not in the list gives
    // index -1, which leaves the combo box with no current entry.
    const QString title = object ? object->valueForKey(QStringLiteral("DisplayName")).toString() : defaultString;
    popUp->setCurrentIndex(popUp->findText(title, Qt::MatchExactly));
}

void CBEditItemWithOutletsBase::setStringValueFromControl(CBEditControl& control, const QList<CBObject*>& items,
                                                          const QString& property, bool allowBlank, bool allowZero)
{
    if (const std::optional<QVariant> value = valueToWrite(control.stringValue(), allowBlank, allowZero))
        writeToItems(items, *value, property);
    control.reset();
}

void CBEditItemWithOutletsBase::setStringValueFromControl(CBEditControl& control, CBObject* item, const QString& property,
                                                          bool allowBlank, bool allowZero)
{
    if (const std::optional<QVariant> value = valueToWrite(control.stringValue(), allowBlank, allowZero); value && item) {
        // The comparison reads the value still stored in the item, so it has to run before the new
        // one is set.
        if (control.controlKind() == CBEditControlKind::ComboBox)
            noteComboChange(item, property, *value);
        item->setValueForKey(*value, property);
    }
    control.reset();
}

void CBEditItemWithOutletsBase::setStringValueFromControl(CBEditControl& control, QString& target, bool allowBlank,
                                                          bool allowZero)
{
    // Nil is stored in the target as the empty, non-null text; when the rule writes nothing the
    // target keeps its content.
    if (const std::optional<QVariant> value = valueToWrite(control.stringValue(), allowBlank, allowZero))
        target = CBIsNil(*value) ? QString(QLatin1String("")) : value->toString();
    control.reset();
}

void CBEditItemWithOutletsBase::setStringValueFromClearableComboBox(CBEditControl& control, const QList<CBObject*>& items,
                                                                    const QString& property, bool allowZero)
{
    // The mark is read first: the transfer's reset drops it.
    const bool clear = control.isClearMultipleValuesSet();
    setStringValueFromControl(control, items, property, false, allowZero);
    // Runs after the transfer, so the mark wins over text that was just written.
    if (clear)
        writeToItems(items, QVariant(), property);
}

void CBEditItemWithOutletsBase::setStringValueFromClearableTextField(CBEditControl& control, const QList<CBObject*>& items,
                                                                     const QString& property)
{
    const bool clear = control.isClearMultipleValuesSet();
    // Zero is allowed, so "0" is stored as text. Blank input writes nothing unless the mark is
    // set, and then the empty text is stored instead of nil.
    setStringValueFromControl(control, items, property, false, true);
    if (clear)
        writeToItems(items, QString(QLatin1String("")), property);
}

void CBEditItemWithOutletsBase::setStringValueFromClearableTextView(CBEditControl& control, const QList<CBObject*>& items,
                                                                    const QString& property)
{
    setStringValueFromClearableTextField(control, items, property);
}

void CBEditItemWithOutletsBase::setValueFromClearableTextValueField(const CBEditControl& control, double value,
                                                                    const QList<CBObject*>& items, const QString& property)
{
    // Zero and negative numbers leave the items alone: 2.5 is written, 0 is not, and only the mark
    // stores 0.0.
    if (control.isClearMultipleValuesSet())
        writeToItems(items, 0.0, property);
    else if (value > 0)
        writeToItems(items, value, property);
}

void CBEditItemWithOutletsBase::setValueFromClearableIntValueField(const CBEditControl& control, int value,
                                                                   const QList<CBObject*>& items, const QString& property)
{
    // Here the number is written whatever its sign, so an unmarked 0 also overwrites the items'
    // value.
    writeToItems(items, control.isClearMultipleValuesSet() ? 0 : value, property);
}
