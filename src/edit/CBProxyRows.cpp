/*
 * Builds the table that tells each row class which relationship, mutators, compare keys and linked
 * keys it works with, and registers the class by name. Small builder functions fill a Kind;
 * CB_PROXY_ROW turns it into the class's rowKind() and its registration, where linked and extra
 * keys become reachable by name. The inherited row code takes its relationship and keys from that
 * Kind. Musician, credit, composition and local link rows add accessors of their own for what lies
 * beyond the linked keys, such as an instrument, a role name or a composer.
 */
#include "edit/CBProxyRows.h"

#include "foundation/CBItem.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBMetadataTypes.h"
#include "foundation/CBProduct.h"
#include "foundation/CBSetterSelector.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

namespace {

using RowKind = CBProxyItem::Kind;

// "Artists" gives "addArtistsObject:". The result is only a string, so a misspelt relation still
// compiles and shows up only when a row sends the mutator.
QString addOf(const char* relation)
{
    return QStringLiteral("add%1Object:").arg(QLatin1String(relation));
}

// The counterpart for taking a value out: "Artists" gives "removeArtistsObject:".
QString removeOf(const char* relation)
{
    return QStringLiteral("remove%1Object:").arg(QLatin1String(relation));
}

// A person in a role: one row per person on an owner, its shown name and rank written through.
RowKind personRow(const char* relation, const char* personKey, const char* stringKey, const char* itemClass,
                  bool withPerson = true)
{
    RowKind kind;
    kind.keyPath = QLatin1String(relation);
    kind.addSelector = addOf(relation);
    kind.removeSelector = removeOf(relation);
    // Only the person is compared, so two sub-items with different ranks still merge into one row,
    // and an edit of Rank in the prepared row then gives both the same rank.
    kind.compareKeys = {QLatin1String(personKey)};
    kind.linkedKeys = {QLatin1String(stringKey), QStringLiteral("Rank")};
    kind.itemClass = QLatin1String(itemClass);
    // With false the related object still serves as the compare key, but personKey stays empty and
    // the row has no Person().
    if (withPerson)
        kind.personKey = QLatin1String(personKey);
    return kind;
}

// A link: every one of its four values is compared and written through.
RowKind linkRow(const char* relation, const char* itemClass)
{
    RowKind kind;
    kind.keyPath = QLatin1String(relation);
    kind.addSelector = addOf(relation);
    kind.removeSelector = removeOf(relation);
    kind.compareKeys = {QStringLiteral("URL"), QStringLiteral("Description"), QStringLiteral("Rank"), QStringLiteral("TypeID")};
    // Using one list for both keeps merged links equal after an edit, since each compared value is
    // also written to every sub-item. Two links that differ in Rank alone stay separate rows.
    kind.linkedKeys = kind.compareKeys;
    kind.itemClass = QLatin1String(itemClass);
    return kind;
}

// A pick-list value: no compare keys, its name written through (renaming it everywhere).
RowKind valueRow(const char* relation)
{
    RowKind kind;
    kind.keyPath = QLatin1String(relation);
    kind.addSelector = addOf(relation);
    kind.removeSelector = removeOf(relation);
    // itemClass keeps its default CBItem and personKey stays empty: the sub-item is the shared
    // value itself, not an object that joins a collectible to it.
    kind.linkedKeys = {QStringLiteral("DisplayName")};
    return kind;
}

// The instrument joins the comparison: a person who plays piano and organ on one album gives two
// rows, while the same person with the same instrument on two albums gives one.
RowKind musicianRow()
{
    RowKind kind = personRow("Musicians", "MusicianPerson", "musicianPersonString", "CBMusician");
    kind.compareKeys.append(QStringLiteral("Instrument"));
    // Replaces the list personRow() has set, so the person string and Rank must be named again.
    kind.linkedKeys = {QStringLiteral("musicianPersonString"), QStringLiteral("instrumentString"), QStringLiteral("Rank")};
    return kind;
}

// One person credited in two roles has two rows. The compared key is RoleID and the linked one
// roleID; they are different keys, and setRole() announces and sets each of them.
RowKind creditRow()
{
    RowKind kind = personRow("Credits", "CreditPerson", "creditPersonString", "CBCredit");
    kind.compareKeys.append(QStringLiteral("RoleID"));
    kind.linkedKeys = {QStringLiteral("creditPersonString"), QStringLiteral("roleID"), QStringLiteral("Rank")};
    return kind;
}

// The composition takes the place of the person as compare key; false keeps it from being taken
// for one.
RowKind compositionRow()
{
    RowKind kind = personRow("Compositions", "Composition", "compositionString", "CBCompositionCollectible", false);
    return kind;
}

// Spaces alone count as empty, so a cell holding only blanks is treated as cleared and no value of
// that name is looked up.
bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

namespace {
// Keys some row classes add beyond their linked ones; nothing for most.
template<class Row>
void registerRowKeys(CBClass&)
{
}
} // namespace

// ---- Single classes' keys ----

namespace {
// The specialisations must stand before the CB_PROXY_ROW lines. Those use registerRowKeys for each
// class, and C++ does not allow a specialisation to be declared after the general template has
// been instantiated for that class.
template<>
void registerRowKeys<CBAlbumProxyMusician>(CBClass& cls)
{
    using T = CBAlbumProxyMusician;
    cls.addKey(QStringLiteral("InstrumentForMusician"), &T::InstrumentForMusician, &T::setInstrumentForMusician);
    // The setter is registered a second time under its selector name, so it can be called as an
    // operation as well as through the key.
    cls.addOperation(QStringLiteral("setInstrumentForMusician:"), &T::setInstrumentForMusician);
}

template<>
void registerRowKeys<CBAlbumProxyCredit>(CBClass& cls)
{
    using T = CBAlbumProxyCredit;
    cls.addKey(QStringLiteral("role"), &T::role, &T::setRole);
}

// These keys reach through the sub-item to its composition. PersonUniqueID is registered without a
// setter and can only be read.
template<>
void registerRowKeys<CBAlbumProxyComposition>(CBClass& cls)
{
    using T = CBAlbumProxyComposition;
    cls.addKey(QStringLiteral("DisplayName"), &T::DisplayName, &T::setDisplayName);
    cls.addKey(QStringLiteral("Opus"), &T::Opus, &T::setOpus);
    cls.addKey(QStringLiteral("CompositionDate"), &T::CompositionDate, &T::setCompositionDate);
    cls.addKey(QStringLiteral("PersonUniqueID"), &T::PersonUniqueID);
    cls.addKey(QStringLiteral("ComposerForComposition"), &T::ComposerForComposition, &T::setComposerForComposition);
    cls.addKey(QStringLiteral("KeyForComposition"), &T::KeyForComposition, &T::setKeyForComposition);
}

// No setters here: the three are read from the link, and the type is edited through the linked key
// TypeID.
template<>
void registerRowKeys<CBAlbumProxyLocalLink>(CBClass& cls)
{
    using T = CBAlbumProxyLocalLink;
    cls.addKey(QStringLiteral("TypeIDString"), &T::TypeIDString);
    cls.addKey(QStringLiteral("Type"), &T::Type);
    cls.addKey(QStringLiteral("Icon"), &T::Icon);
}
} // namespace

// Defines rowKind() with a function-local static, built once on first use, and registers the class
// under its base with the keys of its own Kind. Commas in KindExpression must lie inside
// parentheses, as in a call to personRow(), or the preprocessor splits it into extra arguments.
#define CB_PROXY_ROW(Name, Base, KindExpression)             \
    const CBProxyItem::Kind& Name::rowKind()                 \
    {                                                        \
        static const RowKind kind = KindExpression;          \
        return kind;                                         \
    }                                                        \
    CB_REGISTER_CLASS(Name, Base)                            \
    {                                                        \
        CBProxyItem::registerOwnKeys(cls, Name::rowKind().linkedKeys);    \
        registerRowKeys<Name>(cls);                          \
    }

// The multiple-edit classes further down use the same kinds as their plain counterparts; only the
// base class differs, and with it the moment at which collectibles change.
CB_PROXY_ROW(CBAlbumProxyArtist, CBProxyItem, personRow("Artists", "ArtistPerson", "artistPersonString", "CBArtist"))
CB_PROXY_ROW(CBAlbumProxyComposer, CBProxyItem,
             personRow("Composers", "ComposerPerson", "composerPersonString", "CBComposer"))
CB_PROXY_ROW(CBAlbumProxyConductor, CBProxyItem,
             personRow("Conductors", "ConductorPerson", "conductorPersonString", "CBConductor"))
CB_PROXY_ROW(CBAlbumProxyOrchestra, CBProxyItem,
             personRow("Orchestras", "OrchestraPerson", "orchestraPersonString", "CBOrchestra", false))
CB_PROXY_ROW(CBAlbumProxyChorus, CBProxyItem,
             personRow("Choruses", "ChorusPerson", "chorusPersonString", "CBChorus", false))
CB_PROXY_ROW(CBAlbumProxyMusician, CBProxyItem, musicianRow())
CB_PROXY_ROW(CBAlbumProxyCredit, CBProxyItem, creditRow())
CB_PROXY_ROW(CBAlbumProxyComposition, CBProxyItem, compositionRow())
CB_PROXY_ROW(CBProxyOnlineLink, CBProxyItem, linkRow("OnlineLinks", "CBItem"))
CB_PROXY_ROW(CBAlbumProxyOnlineLink, CBProxyOnlineLink, linkRow("OnlineLinks", "CBLinkAlbum"))
CB_PROXY_ROW(CBAlbumProxyLocalLink, CBProxyItem, linkRow("LocalLinks", "CBLinkAlbum"))
CB_PROXY_ROW(CBAlbumProxyGenre, CBProxyItem, valueRow("Genres"))
CB_PROXY_ROW(CBAlbumProxyStudio, CBProxyItem, valueRow("Studios"))
CB_PROXY_ROW(CBAlbumProxyTag, CBProxyItem, valueRow("Tags"))
CB_PROXY_ROW(CBAlbumProxySound, CBProxyItem, valueRow("Sounds"))
CB_PROXY_ROW(CBAlbumProxyExtra, CBProxyItem, valueRow("Extras"))
CB_PROXY_ROW(CBProxyUserDefinedLookupItem, CBProxyItem, valueRow("UserDefinedLookupItem"))
CB_PROXY_ROW(CBAlbumProxyGenreMultipleEdit, CBProxyItemMultipleEdit, valueRow("Genres"))
CB_PROXY_ROW(CBAlbumProxyStudioMultipleEdit, CBProxyItemMultipleEdit, valueRow("Studios"))
CB_PROXY_ROW(CBAlbumProxySoundMultipleEdit, CBProxyItemMultipleEdit, valueRow("Sounds"))
CB_PROXY_ROW(CBAlbumProxyExtraMultipleEdit, CBProxyItemMultipleEdit, valueRow("Extras"))
CB_PROXY_ROW(CBAlbumProxyTagMultipleEdit, CBProxyItemMultipleEdit, valueRow("Tags"))
CB_PROXY_ROW(CBProxyUserDefinedLookupItemMultipleEdit, CBProxyItemMultipleEdit, valueRow("UserDefinedLookupItem"))
#undef CB_PROXY_ROW

// ---- Musician ----

QString CBAlbumProxyMusician::InstrumentForMusician() const
{
    // The last sub-item can speak for the whole row because Instrument is one of the compare keys.
    CBObject* instrument = lastItemRelated(QStringLiteral("Instrument"));
    return instrument ? instrument->valueForKey(QStringLiteral("DisplayName")).toString() : QString();
}

void CBAlbumProxyMusician::setInstrumentForMusician(const QString& name)
{
    const QString instrumentKey = QStringLiteral("Instrument");
    // Only the references are cleared; the instrument object is not deleted here.
    if (isBlank(name)) {
        for (CBManagedObject* musician : managedItems())
            musician->setValueForKey(QVariant(), instrumentKey);
        return;
    }
    // Looked up once, before the loop, so that all musicians of the row get the same object. The
    // relationship and the entity are both called Instrument, so one string serves for both.
    // Without a result the musicians keep what they had.
    CBManagedObject* instrument =
        CBItem::objectWithEntityName(instrumentKey, QStringLiteral("DisplayName"), name, managedObjectContext());
    if (!instrument)
        return;
    for (CBManagedObject* musician : managedItems()) {
        musician->setValueForKey(CBVariant(instrument), instrumentKey);
        // Adds the musician on the instrument's side too, so that both ends of the relationship
        // refer to each other.
        CBSendToManyMutator(instrument, QStringLiteral("addMusiciansObject:"), musician);
    }
}

// ---- Credit ----

QString CBAlbumProxyCredit::role() const
{
    // Goes from the row's own roleID to the product's role identifier, and from that to the field
    // name in the registry. Without a product or registry the cell stays empty.
    const CBProduct* product = CBProduct::current();
    const CBMetadataRegistry* registry = CBProduct::currentRegistry();
    if (!product || !registry)
        return QString();
    int roleID = 0;
    CBFromVariant(ownValue(QStringLiteral("roleID")), roleID);
    const _CBFieldNameMetadata record = registry->fieldNameMetadataForMetaDataKey(product->roleIdentifierForRoleID(roleID));
    return CBFieldNameMetadataIsNull(record) ? QString() : record.fieldName;
}

void CBAlbumProxyCredit::setRole(const QString& name)
{
    // Takes the way back from role(): field name to metadata key to role number. For a name the
    // registry does not know, roleID stays an empty optional, and that is what the row and its
    // credits receive.
    const CBProduct* product = CBProduct::current();
    const CBMetadataRegistry* registry = CBProduct::currentRegistry();
    std::optional<int> roleID;
    if (product && registry) {
        const _CBFieldNameMetadata record = registry->fieldNameMetadataForFieldName(name);
        if (!CBFieldNameMetadataIsNull(record))
            roleID = product->roleIDForRole(record.metaDataKey);
    }
    const QVariant number = CBToVariant(roleID);
    willChangeValueForKey(QStringLiteral("roleID"));
    // setOwnValue() stores the number in the row alone; the loop below then writes the credits
    // whether or not the row is prepared, which setValueForKey() would not do.
    setOwnValue(QStringLiteral("roleID"), number);
    didChangeValueForKey(QStringLiteral("roleID"));
    willChangeValueForKey(QStringLiteral("RoleID"));
    for (CBManagedObject* credit : managedItems())
        credit->setValueForKey(number, QStringLiteral("RoleID"));
    didChangeValueForKey(QStringLiteral("RoleID"));
}

// ---- Composition ----

CBManagedObject* CBAlbumProxyComposition::composition() const
{
    // Gives nullptr when the last sub-item has no composition, and also when the related object is
    // not a managed one; the accessors below rely on this single check.
    return dynamic_cast<CBManagedObject*>(lastItemRelated(QStringLiteral("Composition")));
}

QString CBAlbumProxyComposition::DisplayName() const
{
    CBManagedObject* work = composition();
    return work ? work->valueForKey(QStringLiteral("DisplayName")).toString() : QString();
}

namespace {
// Sets the key on the composition of every sub-item that has one.
void setOnCompositions(const QList<CBManagedObject*>& items, const QVariant& value, const QString& key)
{
    // Merged sub-items refer to an equal composition, so the same work may be given the same value
    // several times. Sub-items without a composition are skipped.
    for (CBManagedObject* item : items)
        if (CBObject* work = CBObjectFromVariant(item->valueForKey(QStringLiteral("Composition"))))
            work->setValueForKey(value, key);
}
} // namespace

void CBAlbumProxyComposition::setDisplayName(const QString& name)
{
    // Renames the work itself, so other collectibles that refer to the same work show the new
    // title too.
    setOnCompositions(managedItems(), CBToVariant(name), QStringLiteral("DisplayName"));
}

QVariant CBAlbumProxyComposition::Opus() const
{
    CBManagedObject* work = composition();
    return work ? work->valueForKey(QStringLiteral("Opus")) : QVariant();
}

void CBAlbumProxyComposition::setOpus(const QVariant& opus)
{
    setOnCompositions(managedItems(), opus, QStringLiteral("Opus"));
}

QVariant CBAlbumProxyComposition::CompositionDate() const
{
    CBManagedObject* work = composition();
    return work ? work->valueForKey(QStringLiteral("CompositionDate")) : QVariant();
}

// The variant is handed on unconverted, as with Opus, so a nil date reaches the works as nil.
void CBAlbumProxyComposition::setCompositionDate(const QVariant& date)
{
    setOnCompositions(managedItems(), date, QStringLiteral("CompositionDate"));
}

QString CBAlbumProxyComposition::PersonUniqueID() const
{
    // The number is the composition's, not a person's. The cast is needed because UniqueID() is
    // called on CBItem, and a work of another class gives an empty string.
    auto* work = dynamic_cast<CBItem*>(composition());
    return work ? QString::number(work->UniqueID()) : QString();
}

QString CBAlbumProxyComposition::ComposerForComposition() const
{
    CBManagedObject* work = composition();
    // Two steps, work and then composer, and either may be missing; the cell is then empty.
    CBObject* composer = work ? CBObjectFromVariant(work->valueForKey(QStringLiteral("Composer"))) : nullptr;
    return composer ? composer->valueForKey(QStringLiteral("DisplayName")).toString() : QString();
}

void CBAlbumProxyComposition::setComposerForComposition(const QString& name)
{
    // The relationship is Composer but the entity to search is ComposerPerson, hence two names;
    // for Key they are the same.
    setCompositionRelation(QStringLiteral("Composer"), QStringLiteral("ComposerPerson"), name);
}

QString CBAlbumProxyComposition::KeyForComposition() const
{
    CBManagedObject* work = composition();
    CBObject* key = work ? CBObjectFromVariant(work->valueForKey(QStringLiteral("Key"))) : nullptr;
    return key ? key->valueForKey(QStringLiteral("DisplayName")).toString() : QString();
}

void CBAlbumProxyComposition::setKeyForComposition(const QString& name)
{
    setCompositionRelation(QStringLiteral("Key"), QStringLiteral("Key"), name);
}

// Shared by composer and key. A name is resolved once, and the object found is set on the work of
// each sub-item, with the work added to that object's Compositions in return. If the lookup gives
// nothing, no relation changes.
void CBAlbumProxyComposition::setCompositionRelation(const QString& relation, const QString& entity, const QString& name)
{
    if (isBlank(name)) {
        if (CBManagedObject* work = composition())
            work->setValueForKey(QVariant(), relation);
    } else if (CBManagedObject* value =
                   CBItem::objectWithEntityName(entity, QStringLiteral("DisplayName"), name, managedObjectContext())) {
        for (CBManagedObject* item : managedItems()) {
            auto* work = dynamic_cast<CBManagedObject*>(CBObjectFromVariant(item->valueForKey(QStringLiteral("Composition"))));
            if (!work)
                continue;
            work->setValueForKey(CBVariant(value), relation);
            CBSendToManyMutator(value, QStringLiteral("addCompositionsObject:"), work);
        }
    }
    // Comes last so that loadTransients runs when the relation already has its new value.
    if (CBManagedObject* work = composition())
        work->performSelector(QStringLiteral("loadTransients"));
}

// ---- Local link ----

QVariant CBAlbumProxyLocalLink::TypeIDString() const
{
    // Asks the stored link, not the row's own values, so the answer follows whatever the link
    // holds now; a row without sub-items gives nil. Type and Icon work the same way.
    CBManagedObject* link = lastManagedItem();
    return link ? link->valueForKey(QStringLiteral("TypeIDString")) : QVariant();
}

QVariant CBAlbumProxyLocalLink::Type() const
{
    CBManagedObject* link = lastManagedItem();
    return link ? link->valueForKey(QStringLiteral("Type")) : QVariant();
}

QVariant CBAlbumProxyLocalLink::Icon() const
{
    CBManagedObject* link = lastManagedItem();
    return link ? link->valueForKey(QStringLiteral("Icon")) : QVariant();
}
