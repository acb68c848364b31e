/*
 * Lets table cells be edited in place, driven by the metadata record of their column. The record's
 * editableInList picks the kind of editor, and its editableAdditionalInfo, a comma-separated list,
 * names the entities, relationships or keys to read and write. A caller asks editAction and
 * cellColor first, then fetches what the editor shows (completions, loadCheckList, currentDate),
 * and hands the outcome to commitText, commitCheckList or commitDate. A CheckList must be loaded
 * for the same target it is committed to, since it carries the name-to-object map the commit
 * relies on. The host supplies the object context and classifies rows.
 */
#include "mainwindow/CBInListEditing.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBItem.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBString.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "foundation/CBUserDefinedValue.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "platform/CBValueTransformer.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPredicate.h"

#include <QSet>
#include <algorithm>

namespace {

using Registry = CBMetadataRegistry;

// Splits the info at its commas and trims each part, so "A, B" gives "A" and "B". An empty info
// gives no parts, and callers then read empty strings through value(0) instead of indexing.
QStringList infoParts(const _CBTableColumnMetadata& record)
{
    if (record.editableAdditionalInfo.isEmpty())
        return {};
    QStringList parts = record.editableAdditionalInfo.split(u',');
    for (QString& part : parts)
        part = part.trimmed();
    return parts;
}

// These infos name a number attribute shown as text through a transformer, not an entity.
// commitText uses the info itself as the key to write.
bool isTransformerInfo(const QString& info)
{
    return info == QLatin1String("CollectionStatus") || info == QLatin1String("RPM");
}

// Whatever is not "RPM" gets the collection status transformer, so callers check isTransformerInfo
// first.
CBValueTransformer* transformerForInfo(const QString& info)
{
    if (info == QLatin1String("RPM"))
        return CBValueTransformer::valueTransformerForName(QStringLiteral("CBNumberRPMTransformer"));
    return CBValueTransformer::valueTransformerForName(QStringLiteral("CBNumberCollectionStatusTransformer"));
}

// The class name without its two-letter prefix: the key a role uses for its item ("Album").
QString classKey(const CBObject* object)
{
    return object ? object->className().mid(2) : QString();
}

QString displayName(const CBObject* value)
{
    return value ? value->valueForKey(QStringLiteral("DisplayName")).toString() : QString();
}

// The number a text starts with, as a C library reads it ("12.5abc" is 12.5, letters 0).
double leadingNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    bool digits = false;
    bool dot = false;
    if (end < trimmed.size() && (trimmed[end] == u'-' || trimmed[end] == u'+'))
        ++end;
    for (; end < trimmed.size(); ++end) {
        const QChar c = trimmed[end];
        if (c.isDigit())
            digits = true;
        else if (c == u'.' && !dot)
            dot = true;
        else
            break;
    }
    return digits ? trimmed.left(end).toDouble() : 0.0;
}

bool answersKey(const CBObject* object, const QString& keyPath)
{
    if (!object || keyPath.isEmpty())
        return false;
    // Only the first step of the path is tested: for "A.B" the object must know "A". The entity's
    // properties are asked before the class getters, since a managed object may have properties
    // without a getter of their own.
    const QString key = keyPath.section(u'.', 0, 0);
    if (auto* managed = dynamic_cast<const CBManagedObject*>(object))
        if (managed->entity() && managed->entity()->propertyNamed(key))
            return true;
    return object->objectClass()->getter(key) != nullptr;
}

CBManagedObject* asManaged(CBObject* object)
{
    return dynamic_cast<CBManagedObject*>(object);
}

bool hasRelationship(const CBManagedObject* object, const QString& name)
{
    return object && object->entity() && object->entity()->relationshipNamed(name);
}

// The key a picked value goes to: the to-one relation to the pick list that the column shows (the
// media condition is a second relation to the condition list), else the info's last part.
QString pickedValueKey(const _CBTableColumnMetadata& record, CBObject* target, const QString& entity, const QString& lastPart)
{
    const QString shown = record.columnBindingKeyPath.section(u'.', 0, 0);
    const CBManagedObject* object = asManaged(target);
    const CBRelationshipDescription* relation =
        object && object->entity() ? object->entity()->relationshipNamed(shown) : nullptr;
    // The shown relation counts only if it is to-one and leads to the very entity the value was
    // picked from; otherwise setting a single object on it would not fit.
    if (relation && !relation->isToMany() && relation->destinationEntityName() == entity)
        return shown;
    return lastPart;
}

} // namespace

namespace {

// Adapts the layout window to the host interface, so that the editing code depends on a few
// questions and not on the window itself.
class CBWindowEditingHost final : public CBInListEditingHost
{
public:
    explicit CBWindowEditingHost(CBLayoutWindowController& window) : m_window(window) {}
    CBManagedObjectContext* editingContext() const override
    {
        // A window without a document gives a null context, which the code that looks up entities
        // has to expect.
        CBDocument* document = m_window.theDocument();
        return document ? document->managedObjectContext() : nullptr;
    }
    bool isACollectible(CBObject* object) const override { return m_window.isACollectible(object); }
    bool isLookupItem(CBObject* object) const override { return m_window.isLookupItem(object); }
    bool isPersonItem(CBObject* object) const override { return m_window.isPersonItem(object); }
    void updatePathToCollectible(QString& path, const QString& className) const override
    {
        m_window.updatePathToCollectible(path, className);
    }
    CBObject* currentSelectedCollectible() const override { return m_window.currentSelectedCollectible(); }

private:
    // A plain reference: the window must outlive this host and the editing object that owns it.
    CBLayoutWindowController& m_window;
};

} // namespace

CBInListEditing::CBInListEditing(const CBInListEditingHost& host) : m_window(host) {}

// Builds and owns a host around the window. m_ownHost must be declared before m_window in the
// class, because members are initialised in declaration order and m_window is taken from the
// finished host.
CBInListEditing::CBInListEditing(CBLayoutWindowController& window)
    : m_ownHost(std::make_unique<CBWindowEditingHost>(window))
    , m_window(*m_ownHost)
{
}

CBInListEditing::~CBInListEditing() = default;

_CBTableColumnMetadata CBInListEditing::metadataForKey(const QString& columnKey)
{
    CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate();
    return delegate ? delegate->tableColumnMetadataForKey(columnKey) : _CBTableColumnMetadata();
}

// Newest first, from 2020 down to 1900. These are suggestions only: commitText accepts years
// outside this range.
QStringList CBInListEditing::yearsArray()
{
    QStringList years;
    for (int year = 2020; year >= 1900; --year)
        years.append(QString::number(year));
    return years;
}

CBManagedObjectContext* CBInListEditing::context() const
{
    return m_window.editingContext();
}

// Stamps the edit date on the collectible that the target's mainParent answers, so an edit to a
// contained item counts as an edit of the whole. Targets that are not items, or whose main parent
// is no collectible, are passed over silently.
void CBInListEditing::touchLastEditDate(CBObject* target)
{
    auto* item = dynamic_cast<CBItem*>(target);
    if (!item)
        return;
    if (auto* collectible = dynamic_cast<CBCollectible*>(item->mainParent()))
        collectible->updateLastEditDate();
}

// Answers whether the row's entity has a relationship for the column. It tries the first info part
// as it stands, with "s" and with "es", then the second part: "Box" is looked for as "Box", "Boxs"
// and "Boxes". If the first part names no entity, as with "RPM", there is nothing to restrict and
// the answer is true; entityExists lets the caller tell that case from a real match.
bool CBInListEditing::rowAcceptsColumn(const _CBTableColumnMetadata& record, CBObject* row, bool* entityExists) const
{
    const QStringList parts = infoParts(record);
    const QString p0 = parts.value(0);
    const QString p1 = parts.value(1);
    CBManagedObjectContext* ctx = context();
    const bool exists = ctx && ctx->managedObjectModel() && ctx->managedObjectModel()->entityNamed(p0);
    if (entityExists)
        *entityExists = exists;
    if (!exists)
        return true;
    const CBManagedObject* object = asManaged(row);
    return hasRelationship(object, p0) || hasRelationship(object, p0 + QLatin1String("s"))
           || hasRelationship(object, p0 + QLatin1String("es")) || (!p1.isEmpty() && hasRelationship(object, p1));
}

CBInListEditing::EditAction CBInListEditing::editAction(const _CBTableColumnMetadata& record, CBObject* row) const
{
    const QString& kind = record.editableInList;
    if (kind.isEmpty())
        return record.columnHeader == QLatin1String("Title") ? EditAction::Text : EditAction::None;
    // A column about pick lists the row's entity does not have cannot be edited on that row.
    if (!record.editableAdditionalInfo.isEmpty() && m_window.isACollectible(row) && !rowAcceptsColumn(record, row, nullptr))
        return EditAction::None;
    // Asking about a switch column has a side effect: it stamps the edit date of the selected
    // collectible, which need not be the row. Do not call this just to find out whether such a
    // cell is editable.
    if (kind == Registry::switchString()) {
        touchLastEditDate(m_window.currentSelectedCollectible());
        return EditAction::Switch;
    }
    if (kind == Registry::dateString())
        return EditAction::DatePopup;
    if (kind == Registry::multipleComboString())
        return EditAction::CheckboxPopup;
    // The remaining kinds, combo boxes included, are edited as text and told apart again in
    // completions and commitText.
    return EditAction::Text;
}

CBInListEditing::CellColor CBInListEditing::cellColor(const _CBTableColumnMetadata& record, CBObject* row, bool editing) const
{
    if (!editing)
        return CellColor::Black;
    const bool hasKind = !record.editableInList.isEmpty();
    if (record.editableAdditionalInfo.isEmpty())
        // Black marks a cell that can be edited: a column without a kind only when it is the title.
        return hasKind || record.columnHeader == QLatin1String("Title") ? CellColor::Black : CellColor::Gray;
    // Rows that are not collectibles are settled before the entity test, which only makes sense
    // for a collectible's relationships.
    if (!m_window.isACollectible(row))
        return dynamic_cast<CBFolder*>(row) ? CellColor::Folder : CellColor::Unchanged;
    bool entityExists = false;
    const bool accepts = rowAcceptsColumn(record, row, &entityExists);
    // When the entity exists, the relationship test decides. When it does not, accepts is true for
    // lack of a restriction and says nothing, so the last line asks instead whether the row knows
    // the column's key.
    if (entityExists)
        return accepts && hasKind ? CellColor::Black : CellColor::Gray;
    return hasKind && answersKey(row, record.columnBindingKeyPath) ? CellColor::Black : CellColor::Gray;
}

QColor CBInListEditing::colorFor(CellColor color)
{
    switch (color) {
    case CellColor::Black:
        return Qt::black;
    case CellColor::Gray:
        return Qt::gray;
    case CellColor::Folder:
        return Qt::lightGray;
    // Unchanged gives an invalid QColor, so the caller must test isValid and keep the colour it
    // has.
    case CellColor::Unchanged:
        break;
    }
    return {};
}

// Refuses to let the editor close only when the column is marked as not empty and the text is
// blank; other columns may be left with no text.
bool CBInListEditing::textShouldEndEditing(const _CBTableColumnMetadata& record, const QString& text)
{
    return !(record.editableAdditionalInfo == Registry::notEmptyString() && CBString::isBlank(text));
}

// Writes the typed text to the target in the way its column kind needs: as text, as a number, or
// as an object looked up by its name. Text that cannot be turned into a value leaves the old one
// in place for year, transformer and pick-list columns, while numeric and decimal columns store 0
// for it.
void CBInListEditing::commitText(const _CBTableColumnMetadata& record, CBObject* target, const QString& typed) const
{
    const QString& kind = record.editableInList;
    if (!target || kind.isEmpty())
        return;
    const QString text = CBString::stringWithoutNewLine(typed);
    // Stamped before the text is interpreted, so the edit date moves even if no value is written
    // below.
    touchLastEditDate(target);
    const QString& keyPath = record.columnBindingKeyPath;
    const QStringList parts = infoParts(record);
    const QString lastPart = parts.value(parts.size() - 1);
    CBManagedObjectContext* ctx = context();

    if (kind == Registry::simpleString()) {
        target->setValueForKeyPath(text, keyPath);
    } else if (kind == Registry::yearDateString()) {
        // Only the first four characters count, so "1975-03" is stored as "1975". An empty text
        // clears the year, but a text that reads as 0 is ignored so that a typing slip does not
        // wipe the stored year.
        const QString year = text.left(4);
        const int value = CBItem::integerValue(year);
        if (value != 0)
            target->setValueForKeyPath(QString::number(value), keyPath);
        else if (text.isEmpty())
            target->setValueForKeyPath(QVariant(), keyPath);
    } else if (kind == Registry::numericString()) {
        // The currency has to go first: leadingNumber stops at a leading sign such as "$" and
        // would answer 0.
        target->setValueForKeyPath(leadingNumber(CBString::removeCurrency(text)), keyPath);
    } else if (kind == Registry::decimalString()) {
        target->setValueForKeyPath(leadingNumber(text), keyPath);
    } else if (kind == Registry::comboString()) {
        // A key path with this marker stores the text itself; the branches below store an object
        // or a number instead.
        if (keyPath.contains(QLatin1String("xUDFxstring"))) {
            target->setValueForKeyPath(text, keyPath);
        } else if (text.isEmpty()) {
            // Clearing the cell must unset the same relation that a picked value would set, hence
            // the shared pickedValueKey.
            target->setValueForKey(QVariant(), pickedValueKey(record, target, parts.value(0), lastPart));
        } else if (isTransformerInfo(record.editableAdditionalInfo)) {
            // The shown text is turned back into its stored value. A text the transformer does not
            // know gives nil, and the old value stays.
            CBValueTransformer* transformer = transformerForInfo(record.editableAdditionalInfo);
            const QVariant value = transformer ? transformer->reverseTransformedValue(text) : QVariant();
            if (!CBIsNil(value))
                target->setValueForKey(value, record.editableAdditionalInfo);
        } else if (CBManagedObject* value = CBItem::objectWithEntityName(parts.value(0), QStringLiteral("DisplayName"), text, ctx)) {
            // The relation gets the object that stands for the typed name, not the text.
            target->setValueForKey(CBVariant(value), pickedValueKey(record, target, parts.value(0), lastPart));
        }
    } else if (kind == Registry::comboPersonString()) {
        // The target is tied to a person through a role object, not directly. The info gives the
        // role entity and then the person entity, and the role's values point both ways: to the
        // person under the person entity's name and to the target under its class key, "Album" for
        // instance.
        const QString roleEntity = parts.value(0);
        const QString personEntity = parts.value(1);
        if (text.isEmpty()) {
            target->setValueForKey(QVariant(), roleEntity);
        } else if (CBManagedObject* person = CBItem::objectWithEntityName(personEntity, QStringLiteral("DisplayName"), text, ctx)) {
            QVariantMap values{{personEntity, CBVariant(person)}, {classKey(target), CBVariant(target)}};
            if (CBManagedObject* role = CBItem::objectWithEntityName(roleEntity, values, ctx)) {
                // The role's transients are loaded before it is attached to the target.
                if (auto* item = dynamic_cast<CBItem*>(role))
                    item->loadTransients();
                target->setValueForKey(CBVariant(role), roleEntity);
            }
        }
    }
    // Runs after each branch, even one that wrote nothing, so that transients derived from the old
    // value do not linger in the target.
    if (auto* item = dynamic_cast<CBItem*>(target)) {
        item->unloadTransients();
        item->loadTransients();
    }
}

QList<CBManagedObject*> CBInListEditing::sortedValues(const QString& entityName, const QString& userFieldKey) const
{
    CBManagedObjectContext* ctx = context();
    // An unknown entity name answers an empty list here, before a fetch is made with it.
    if (!ctx || entityName.isEmpty() || !ctx->managedObjectModel() || !ctx->managedObjectModel()->entityNamed(entityName))
        return {};
    CBFetchRequest request(entityName);
    // Values of different user fields share an entity and are told apart by FieldMetaKey; without
    // the predicate a column would offer the values of other fields too.
    if (!userFieldKey.isEmpty())
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("FieldMetaKey == %@"), {userFieldKey}));
    QList<CBManagedObject*> values = ctx->executeFetchRequest(request);
    // Names are read once per value and sorted beside it, which spares the comparison repeated key
    // lookups. The order is by character code, so "Zebra" comes before "apple", and equal names
    // keep the order of the fetch.
    QList<std::pair<QString, CBManagedObject*>> named;
    named.reserve(values.size());
    for (CBManagedObject* value : values)
        named.append({displayName(value), value});
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    values.clear();
    for (const auto& entry : named)
        values.append(entry.second);
    return values;
}

QStringList CBInListEditing::completions(const _CBTableColumnMetadata& record, const QString& typed) const
{
    const QString& kind = record.editableInList;
    QStringList list;
    const QStringList parts = infoParts(record);
    if (kind == Registry::yearDateString()) {
        list = yearsArray();
    } else if (kind == Registry::comboString() && isTransformerInfo(record.editableAdditionalInfo)) {
        // The transformer is not asked how many values it has: numbers are tried from 0 until one
        // gives nil or a text already listed. Answers A, B, C, C give A, B, C. The repeat test is
        // what ends the loop for a transformer that has a standard text for unknown numbers.
        if (CBValueTransformer* transformer = transformerForInfo(record.editableAdditionalInfo))
            for (int i = 0;; ++i) {
                const QVariant value = transformer->transformedValue(i);
                if (CBIsNil(value) || list.contains(value.toString()))
                    break;
                list.append(value.toString());
            }
    } else if (kind == Registry::comboString() || kind == Registry::comboPersonString()) {
        const bool person = kind == Registry::comboPersonString();
        const QString entity = person ? parts.value(1) : parts.value(0);
        // An empty key means no filter. Persons are not bound to a user field, so they are listed
        // unfiltered.
        const QString userKey = !person && Registry::isUserFieldKey(record.columnKey) ? record.columnKey : QString();
        const QList<CBManagedObject*> values = sortedValues(entity, userKey);
        list.reserve(values.size() + 1);
        for (CBManagedObject* value : values)
            list.append(displayName(value));
    } else {
        // Other kinds have no suggestions, and the typed text is not offered back either.
        return {};
    }
    // The typed text leads the list without appearing twice: typing "Jazz" with Blues, Jazz, Rock
    // gives Jazz, Blues, Rock.
    if (!typed.isEmpty()) {
        list.removeAll(typed);
        list.prepend(typed);
    }
    return list;
}

// Builds the names to tick and whether each is ticked now. Two info parts mean a value entity and
// the target's relationship to it. Three or more mean a role entity, the relationship to the roles
// and the entity behind each role, with an optional fourth part naming the role this column is
// about. The list stays invalid without a target or with fewer than two parts, and commitCheckList
// then does nothing.
CBInListEditing::CheckList CBInListEditing::loadCheckList(const _CBTableColumnMetadata& record, CBObject* target) const
{
    CheckList list;
    const QStringList parts = infoParts(record);
    if (parts.size() < 2 || !target)
        return list;
    list.parts = int(parts.size());
    list.columnKey = record.columnKey;
    list.userField = Registry::isUserFieldKey(record.columnKey);
    if (list.parts == 2) {
        list.valueEntity = parts[0];
        list.relationship = parts[1];
    } else {
        list.roleEntity = parts[0];
        list.relationship = parts[1];
        list.valueEntity = parts[2];
        list.backKey = classKey(target);
        // If there is no application delegate, the role ID stays unset and roles are not filtered
        // by it.
        if (list.parts >= 4)
            if (CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate())
                list.roleID = delegate->roleIDForRole(parts[3]);
    }
    list.valid = true;

    // Persons linked to the target in this column's role.
    QSet<CBObject*> linkedPersons;
    if (list.parts >= 3)
        if (CBManagedObject* owner = asManaged(target))
            for (CBManagedObject* role : owner->objectsForKey(list.relationship)) {
                // Roles of another kind belong to a different column on the same relationship.
                if (list.roleID && role->valueForKey(QStringLiteral("RoleID")).toInt() != *list.roleID)
                    continue;
                // The role leads back to the target through its item key.
                QString path = list.backKey;
                // The host may change the path by which a role reaches an object of this class. If
                // it empties the path, the check that the role leads back to the target is
                // skipped.
                m_window.updatePathToCollectible(path, target->className());
                if (!path.isEmpty() && CBObjectFromVariant(role->valueForKeyPath(path)) != target)
                    continue;
                if (CBObject* person = CBObjectFromVariant(role->valueForKey(list.valueEntity)))
                    linkedPersons.insert(person);
            }

    const QString setKey = classKey(target) + QLatin1String("s");
    for (CBManagedObject* value : sortedValues(list.valueEntity, list.userField ? record.columnKey : QString())) {
        const QString name = displayName(value);
        // Names are the keys of the list, so of several values with the same name only the first
        // one entered can be ticked.
        if (list.valueByName.contains(name))
            continue;
        bool checked = false;
        if (list.parts == 2 || m_window.isLookupItem(value)) {
            // Lookup values are asked from their own side whether they hold the target: through
            // "Collectibles" if their entity has it, else through the target's class key with an
            // "s", such as "Albums".
            const QString key = hasRelationship(value, QStringLiteral("Collectibles")) ? QStringLiteral("Collectibles") : setKey;
            checked = hasRelationship(value, key) && value->objectsForKey(key).contains(asManaged(target));
        } else if (m_window.isPersonItem(value)) {
            checked = linkedPersons.contains(value);
        } else {
            // With three or more parts, a value that is neither lookup item nor person has no
            // known way to be checked and is left out.
            continue;
        }
        list.valueByName.insert(name, value);
        list.dataSource.insert(name, checked);
    }
    return list;
}

void CBInListEditing::commitCheckList(const CheckList& list, CBObject* target, const QMap<QString, bool>& ticked) const
{
    auto* owner = asManaged(target);
    if (!list.valid || !owner)
        return;
    CBManagedObjectContext* ctx = context();
    QStringList tickedNames;
    // Ticked names that the list did not load have no object behind them and are ignored.
    for (auto it = ticked.begin(); it != ticked.end(); ++it)
        if (it.value() && list.valueByName.contains(it.key()))
            tickedNames.append(it.key());

    if (list.userField) {
        auto* item = dynamic_cast<CBItem*>(target);
        CBDocumentState* state = CBDocumentState::of(ctx);
        CBUserDefinedField* field = state ? state->findUserDefinedFieldByMetaKey(list.columnKey) : nullptr;
        if (item) {
            // The old links and the old field value are cleared first and rebuilt from the ticks,
            // so unticked names need no handling of their own.
            item->removeAllUserLookupItemsForKey(list.columnKey);
            if (field)
                item->removeUserDefinedValuesFromFieldList({field});
            for (const QString& name : tickedNames)
                if (auto* value = dynamic_cast<CBUserDefinedLookupItem*>(list.valueByName.value(name)))
                    value->addItemsObject(item);
            // The choice is also kept as one text joined by semicolons, in the name order of the
            // map: "Blues;Jazz". With nothing ticked, the field keeps no value.
            if (field && !tickedNames.isEmpty())
                item->addUserDefinedValue(QVariant(tickedNames.join(u';')), field);
        }
    } else if (list.parts == 2) {
        // Only the difference is applied: with A and B linked and B and C ticked, A is removed, C
        // is added and B is not touched. The list is copied first because removeObject changes the
        // relationship during the loop.
        const QList<CBManagedObject*> linked = owner->objectsForKey(list.relationship);
        QSet<CBManagedObject*> wanted;
        for (const QString& name : tickedNames)
            wanted.insert(list.valueByName.value(name));
        for (CBManagedObject* value : linked)
            if (!wanted.contains(value))
                owner->removeObject(list.relationship, value);
        for (const QString& name : tickedNames) {
            CBManagedObject* value = list.valueByName.value(name);
            if (!owner->objectsForKey(list.relationship).contains(value))
                owner->addObject(list.relationship, value);
        }
    } else {
        // Ranks of the target's roles by name (and role), and the highest.
        const auto rankKey = [&](const QString& name, int roleID) {
            // With a role part in the info, one person may appear under several roles, so the role
            // ID joins the name in the key: "Name,3".
            return list.parts >= 4 ? QStringLiteral("%1,%2").arg(name).arg(roleID) : name;
        };
        QHash<QString, int> ranks;
        int highest = 0;
        bool anyRank = false;
        QSet<QString> kept;
        // Ranks are collected before roles are removed, and across the whole relationship, so that
        // new roles are placed after those of other columns too.
        for (CBManagedObject* role : owner->objectsForKey(list.relationship)) {
            CBObject* person = CBObjectFromVariant(role->valueForKey(list.valueEntity));
            if (!person)
                continue;
            const int rank = role->valueForKey(QStringLiteral("Rank")).toInt();
            const int roleID = role->valueForKey(QStringLiteral("RoleID")).toInt();
            ranks.insert(rankKey(displayName(person), roleID), rank);
            // The first rank is taken as it is; comparing it with the starting 0 would hide a
            // highest rank below zero.
            highest = anyRank ? std::max(highest, rank) : rank;
            anyRank = true;
        }
        // The roles of this column whose name is no longer ticked go; the others stay as they are.
        for (CBManagedObject* role : owner->objectsForKey(list.relationship)) {
            if (list.roleID && role->valueForKey(QStringLiteral("RoleID")).toInt() != *list.roleID)
                continue;
            const QString name = displayName(CBObjectFromVariant(role->valueForKey(list.valueEntity)));
            // A role whose person is unset is removed along with the unticked ones.
            if (role->valueForKey(list.valueEntity).isValid() && tickedNames.contains(name)) {
                kept.insert(name);
                continue;
            }
            owner->removeObject(list.relationship, role);
            // Taking the role out of the relationship does not delete it, so the object is deleted
            // from the context as well.
            ctx->deleteObject(role);
        }
        // New roles go to the end: after ranks 0 to 2 the next is 3. The 1 used when there are no
        // ranks is provisional, as the renumbering below starts from 0.
        int next = anyRank ? highest + 1 : 1;
        for (const QString& name : tickedNames) {
            if (kept.contains(name))
                continue;
            CBManagedObject* value = list.valueByName.value(name);
            QVariantMap values{{list.valueEntity, CBVariant(value)}, {list.backKey, CBVariant(target)}};
            // The role ID is part of the values, so the role object belongs to this column and
            // loadCheckList finds it again.
            if (list.roleID)
                values.insert(QStringLiteral("RoleID"), *list.roleID);
            CBManagedObject* role = CBItem::objectWithEntityName(list.roleEntity, values, ctx);
            if (!role)
                continue;
            if (hasRelationship(role, list.valueEntity) && role->entity()->propertyNamed(QStringLiteral("Rank"))) {
                const QString key = rankKey(name, list.roleID.value_or(0));
                if (ranks.contains(key)) {
                    role->setValueForKey(ranks.value(key), QStringLiteral("Rank"));
                } else {
                    role->setValueForKey(next, QStringLiteral("Rank"));
                    ++next;
                }
            }
            if (auto* item = dynamic_cast<CBItem*>(role))
                item->loadTransients();
            // Setting the role's values may already have linked it from the other side; the test
            // avoids adding it twice.
            if (!owner->objectsForKey(list.relationship).contains(role))
                owner->addObject(list.relationship, role);
            if (hasRelationship(value, list.roleEntity) && !value->objectsForKey(list.roleEntity).contains(role))
                value->addObject(list.roleEntity, role);
        }
    }

    // The ranks run 0, 1, 2 ... in their order.
    QList<CBManagedObject*> ranked = owner->objectsForKey(list.relationship);
    // Closes the gaps left by removed roles: ranks 0, 2, 3 become 0, 1, 2. Roles of other columns
    // on the same relationship are renumbered with them. Objects whose entity has no Rank, such as
    // plain pick-list values, are left alone.
    if (!ranked.isEmpty() && ranked.first()->entity() && ranked.first()->entity()->propertyNamed(QStringLiteral("Rank"))) {
        std::stable_sort(ranked.begin(), ranked.end(), [](CBManagedObject* a, CBManagedObject* b) {
            return a->valueForKey(QStringLiteral("Rank")).toInt() < b->valueForKey(QStringLiteral("Rank")).toInt();
        });
        for (int i = 0; i < ranked.size(); ++i)
            ranked[i]->setValueForKey(i, QStringLiteral("Rank"));
    }
    touchLastEditDate(target);
}

// Reads the date from the user field's value or from the three keys that the info names, in the
// order day, month, year. An invalid date means that no part is filled in or that the parts make
// no real date.
QDate CBInListEditing::currentDate(const _CBTableColumnMetadata& record, CBObject* target) const
{
    if (!target)
        return {};
    QString day, month, year;
    const QStringList parts = infoParts(record);
    if (Registry::isUserFieldKey(record.columnKey)) {
        auto* item = dynamic_cast<CBItem*>(target);
        CBUserDefinedValue* value = item ? item->getUserDefinedValueForMetaKey(record.columnKey) : nullptr;
        CBDocumentState* state = CBDocumentState::of(context());
        CBUserDefinedField* field = state ? state->findUserDefinedFieldByMetaKey(record.columnKey) : nullptr;
        if (value && field && field->FieldType() == 5)
            value->getDateStringParts(day, month, year);
    } else if (parts.size() >= 3) {
        day = target->valueForKey(parts[0]).toString();
        month = target->valueForKey(parts[1]).toString();
        year = target->valueForKey(parts[2]).toString();
    }
    if (day.isEmpty() && month.isEmpty() && year.isEmpty())
        return {};
    // A missing day or month counts as 1, so a bare "1975" opens as 1 January 1975. The year has
    // no such default.
    const auto number = [](const QString& text) { return text.isEmpty() ? 1 : CBItem::integerValue(text); };
    return QDate(CBItem::integerValue(year), number(month), number(day));
}

// Writes a valid date to the place currentDate reads from; an invalid one clears it. A part that
// currentDate filled in with 1 is stored as a real day or month once that date is committed.
void CBInListEditing::commitDate(const _CBTableColumnMetadata& record, CBObject* target, const QDate& date) const
{
    if (!target)
        return;
    const QStringList parts = infoParts(record);
    if (Registry::isUserFieldKey(record.columnKey)) {
        auto* item = dynamic_cast<CBItem*>(target);
        CBDocumentState* state = CBDocumentState::of(context());
        CBUserDefinedField* field = state ? state->findUserDefinedFieldByMetaKey(record.columnKey) : nullptr;
        if (!item || !field)
            return;
        if (date.isValid()) {
            // The fixed text only serves to get a value object for the field; setDateFromYear then
            // puts the chosen date in its place.
            if (CBUserDefinedValue* value = item->addUserDefinedValue(QVariant(QStringLiteral("01-01-2014")), field))
                value->setDateFromYear(QString::number(date.year()), QString::number(date.month()), QString::number(date.day()));
            item->setUDFXML(false);
        } else if (item->getUserDefinedValueForMetaKey(record.columnKey) && field->FieldType() == 5) {
            item->removeUserDefinedValuesFromFieldList({field});
        }
    } else if (parts.size() >= 3) {
        // The parts are stored as text without leading zeros, so 1 March 1975 becomes "1", "3" and
        // "1975". An invalid date unsets the three together.
        const bool set = date.isValid();
        target->setValueForKey(set ? QVariant(QString::number(date.day())) : QVariant(), parts[0]);
        target->setValueForKey(set ? QVariant(QString::number(date.month())) : QVariant(), parts[1]);
        target->setValueForKey(set ? QVariant(QString::number(date.year())) : QVariant(), parts[2]);
    } else {
        // With no place to write the date, the target counts as unedited and its edit date is not
        // stamped.
        return;
    }
    touchLastEditDate(target);
}
