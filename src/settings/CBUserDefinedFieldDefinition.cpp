/*
 * Holds the editor's copy of a field and turns its raw texts into what the list shows. Level lists
 * are texts separated by semicolons, which levels() splits for the membership, change and ordering
 * tests. Both orderings go through compareLevels, so copies and stored fields sort by the same
 * rule.
 */
#include "settings/CBUserDefinedFieldDefinition.h"

#include "foundation/CBUserDefinedField.h"

#include <QAbstractButton>
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

CB_REGISTER_CLASS(CBUserDefinedFieldDefinition, CBObject)
{
    using T = CBUserDefinedFieldDefinition;
    cls.addKey(QStringLiteral("fieldName"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->fieldName); });
    cls.addKey(QStringLiteral("fieldTypeString"), &T::fieldTypeString);
    cls.addKey(QStringLiteral("defaultStringValue"), &T::defaultStringValue);
    cls.addKey(QStringLiteral("fieldIndex"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->fieldIndex); });
    cls.addKey(QStringLiteral("tableViewTypes"),
               [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->tableViewTypes); });
}

namespace {

// Empty parts are kept, so an empty list counts as one level, which toInt reads as 0.
QStringList levels(const QString& list)
{
    return list.split(QLatin1Char(';'));
}

// The ordering of both kinds, over their level lists and indexes.
int compareLevels(const QString& leftList, int leftIndex, const QString& rightList, int rightIndex)
{
    const QStringList left = levels(leftList);
    const QStringList right = levels(rightList);
    if (left.size() != right.size())
        return left.size() > right.size() ? -1 : 1;
    // Levels are compared just when each side has one. "1;2" against "3;4" goes straight on to the
    // indexes.
    if (left.size() == 1) {
        const int l = left.first().toInt();
        const int r = right.first().toInt();
        if (l != r)
            return l < r ? -1 : 1;
    }
    if (leftIndex != rightIndex)
        return leftIndex < rightIndex ? -1 : 1;
    return 0;
}

// The locale's long date without the weekday.
QString fieldLongDate(const QDate& date)
{
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Takes the separator along with the weekday: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy". The
    // second branch serves formats that put the weekday last.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|[,.]?\\s*d{4}"));
    format.remove(weekday);
    return locale.toString(date, format.trimmed());
}

} // namespace

QString CBUserDefinedFieldDefinition::fieldTypeString() const
{
    return CBUserDefinedField::fullTypeString(fieldType);
}

QString CBUserDefinedFieldDefinition::defaultStringValue() const
{
    switch (fieldType) {
    case CBUserDefinedField::TypeDate: {
        // Read and written as a calendar day: no zone can move it to the day before.
        const QDate date = QDate::fromString(defaultValue, QStringLiteral("d-M-yyyy"));
        return date.isValid() ? fieldLongDate(date) : QString();
    }
    case CBUserDefinedField::TypeCheckbox:
        // Nothing but the exact text "1" reads as yes; an empty default reads as no.
        return defaultValue == QStringLiteral("1") ? QStringLiteral("yes") : QStringLiteral("no");
    default:
        return defaultValue;
    }
}

bool CBUserDefinedFieldDefinition::hasTableViewType(int tableViewType) const
{
    for (const QString& level : levels(tableViewTypes))
        if (level.toInt() == tableViewType)
            return true;
    return false;
}

bool CBUserDefinedFieldDefinition::hasTableViewTypeChanges() const
{
    // A row without a stored field has nothing to differ from.
    if (!field)
        return false;
    const QStringList mine = levels(tableViewTypes);
    const QStringList stored = levels(field->TableViewTypes());
    // The counts come first because the loop below looks one way: "1" against "1;2" would find its
    // entry and report no change. Order does not matter, so "2;1" matches "1;2".
    if (mine.size() != stored.size())
        return true;
    for (const QString& level : mine)
        if (!stored.contains(level))
            return true;
    return false;
}

void CBUserDefinedFieldDefinition::changeFieldName(const QString& name)
{
    fieldName = name;
    // An empty name is kept in fieldName while the preview widgets go on showing their last text.
    if (name.isEmpty())
        return;
    if (auto* text = qobject_cast<QLabel*>(label.data()))
        text->setText(name);
    if (auto* button = qobject_cast<QAbstractButton*>(control.data()))
        button->setText(name);
}

void CBUserDefinedFieldDefinition::changeFieldTypeFromString(const QString& typeName)
{
    // The type alone changes here; defaultValue keeps the text written for the old type until a
    // caller replaces it.
    fieldType = CBUserDefinedField::fieldTypeFromFullString(typeName);
}

QString CBUserDefinedFieldDefinition::dateDefaultString(int day, int month, int year)
{
    // The precision pads with zeros: 5, 3 and 2024 give "05-03-2024".
    return QString::asprintf("%.2d-%.2d-%.4d", day, month, year);
}

int CBUserDefinedFieldDefinition::definitionCompare(const CBUserDefinedFieldDefinition* left,
                                                    const CBUserDefinedFieldDefinition* right)
{
    return compareLevels(left->tableViewTypes, left->fieldIndex, right->tableViewTypes, right->fieldIndex);
}

int CBUserDefinedFieldDefinition::fieldCompare(const CBUserDefinedField* left, const CBUserDefinedField* right)
{
    // A stored field without an index counts as 0, ahead of index 1 among equal levels.
    return compareLevels(left->TableViewTypes(), left->FieldIndex().value_or(0), right->TableViewTypes(),
                         right->FieldIndex().value_or(0));
}
