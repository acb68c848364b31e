/*
 * Implements the role classes on one shared base: each class supplies a constant Kind record, and
 * the base methods take the relationship key, export element and copy policy from it. Shown names
 * are transient text taken from the person; loadTransients reads them at once or, while the object
 * wakes, leaves a flag that makes the first getter read them. Export, merge comparison and copying
 * go back to the stored relationships and pay no heed to edited transient text. Each registration
 * block first enters the shared names through registerRole, then the keys of its own class.
 */
#include "model/CBRoles.h"

#include "foundation/CBLookupItem.h"
#include "foundation/CBPerson.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBProduct.h"
#include "foundation/EscapedStrings.h"
#include "foundation/XMLExport.h"
#include "platform/CBUserDefaults.h"
#include "store/CBManagedObjectContext.h"

namespace {

// One key serves three uses: the instrument on the musician role, the usual instrument on its
// person, and the extra relationship a musician's copy takes along.
const QString kInstrument = QStringLiteral("Instrument");

// Keeps a name that has been read distinct from one that has not: read names are at least "",
// while cleared transients are null.
QString nullAsEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

using XMLExport::element;
using XMLExport::textToXML;

// Only the value 1 means last name first; any other value counts as first name first. The
// preference is read at each call, so a change shows at the next one.
bool showsLastNameFirst()
{
    return CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesShowLastFirstName) == 1;
}

// The inner elements of a person's short form, as role and credit forms write them.
QString personShortElements(const CBPerson* person)
{
    // The id element is written even without a person, as "<id></id>", and is then the whole
    // result. With a person, an empty name leaves out its element.
    QString xml = QStringLiteral("<id>%1</id>").arg(person ? QString::number(person->UniqueID()) : QString());
    if (!person)
        return xml;
    if (const QString name = person->DisplayName(); !name.isEmpty())
        xml += element(u"displayname", name);
    if (const QString sort = person->theSortName(); !sort.isEmpty())
        xml += element(u"sortname", sort);
    return xml;
}

// An empty name gives no tag at all. closeTag makes the same test, and the two must agree or the
// output would be unbalanced.
QString openTag(const QString& name)
{
    return name.isEmpty() ? QString() : XMLExport::openElement(name);
}

QString closeTag(const QString& name)
{
    return name.isEmpty() ? QString() : XMLExport::closeElement(name);
}

// The names and operations every role class answers. The hooks CBItem registers (toXML:,
// collectible, collectibles, loadTransients, …) reach the role's overrides through its own record
// as well, so a table naming them on a role class finds them there.
template<class T>
void registerRole(CBClass& cls)
{
    // These are pointers to virtual members, so a call still runs the override of the object's
    // class, such as the musician's loadTransients or the credit's toXML.
    cls.addOperation(QStringLiteral("loadTransients"), &CBRole::loadTransients);
    cls.addOperation(QStringLiteral("unloadTransients"), &CBRole::unloadTransients);
    cls.addKey(QStringLiteral("keyPathsNeedsObserving"), &CBRole::keyPathsNeedsObserving);
    cls.addOperation(QStringLiteral("toXML:"), &CBRole::toXML);
    cls.addKey(QStringLiteral("collectible"), &CBRole::collectible);
    cls.addKey(QStringLiteral("collectibles"), &CBRole::collectibles);
    cls.addOperation(QStringLiteral("compareForMerge:"), &CBRole::compareForMerge);
    // The text travels by value: the answer is the given text with the element appended.
    cls.addOperation(QStringLiteral("exportXMLToString:"), [](CBObject* o, const QVariantList& a) {
        QString text = a.value(0).toString();
        static_cast<CBRole*>(o)->exportXMLToString(text);
        return QVariant(text);
    });
    // A class operation: any role of the class may receive it; the source is the first argument.
    cls.addOperation(QStringLiteral("duplicate:inContext:"), [](CBObject*, const QVariantList& a) {
        // The receiver is ignored. A null source is left to duplicateRole, which answers nullptr
        // for it; a missing context ends here with an empty variant.
        const auto* source = CBCast<T>(a.value(0));
        auto* context = CBCast<CBManagedObjectContext>(a.value(1));
        return context ? CBVariant(T::duplicate(source, context)) : QVariant();
    });
}

} // namespace

// ---- Shared behaviour ----------------------------------------------------------------------

const QStringList& CBRole::ownerKeys()
{
    // All seven classes declare these five to-one relationships under the same names, which lets
    // the base reach an owner by key without knowing the class.
    static const QStringList keys = {QStringLiteral("Album"), QStringLiteral("Track"), QStringLiteral("SubTrack"),
                                     QStringLiteral("Header"), QStringLiteral("Disc")};
    return keys;
}

// Goes by key because the base has no typed accessor: for an artist this reads "ArtistPerson", for
// a credit "CreditPerson".
CBPerson* CBRole::person() const
{
    return CBCast<CBPerson>(storedValueForKey(kind().personKey));
}

void CBRole::loadTransients()
{
    // The old texts go first, so that a reload after a change of person cannot leave a former name
    // behind.
    m_personString = QString();
    m_personSortString = QString();
    // Raised in both cases: outside waking, readPersonStrings lowers it again straight away;
    // during waking it stays up until a getter or setter settles the names.
    m_personStringsDeferred = true;
    if (!isLoadingTransientsOnWake())
        readPersonStrings();
}

// Const because the getters call it; the texts and the flag it writes are mutable.
void CBRole::readPersonStrings() const
{
    // Lowered before the person is touched, so a getter reached during the read returns the text
    // as it stands instead of starting a second read.
    m_personStringsDeferred = false;
    const Kind& k = kind();
    const CBPerson* who = person();
    // Only kinds with lastFirst ask the person for the form that may put the last name first;
    // conductor, orchestra and chorus take the plain display name.
    m_personString = !who ? QStringLiteral("")
                          : nullAsEmpty(k.lastFirst ? who->DisplayNameOrFirstLastName() : who->DisplayName());
    // Classes without a sort key never ask for the sort name, and their sort text stays null.
    if (!k.sortKey.isEmpty())
        m_personSortString = who ? nullAsEmpty(who->theSortName()) : QStringLiteral("");
}

// Lowering the flag matters as much as clearing the texts: a getter called afterwards returns null
// text and does not read the person again. The names come back with the next loadTransients.
void CBRole::unloadTransients()
{
    m_personString = QString();
    m_personSortString = QString();
    m_personStringsDeferred = false;
}

// The sort name is not listed, even for classes that keep one.
QStringList CBRole::keyPathsNeedsObserving() const
{
    return {kind().displayKey};
}

// Starts from the transient text, so a name given to the class's setter is what comes back, not
// the name of the stored person.
QString CBRole::firstLastString() const
{
    return showsLastNameFirst() ? reverseBack(personString()) : personString();
}

void CBRole::appendPersonElements(QString& exportString) const
{
    // Without a person the first four elements are still requested, with null text; only the
    // article and the address depend on there being something to write.
    const CBPerson* who = person();
    exportString += element(u"displayname", who ? who->DisplayName() : QString());
    exportString += element(u"sortname", who ? who->theSortName() : QString());
    exportString += textToXML(who ? who->FirstName() : QString(), QStringLiteral("firstname"));
    exportString += textToXML(who ? who->LastName() : QString(), QStringLiteral("lastname"));
    // The article apart: read back without it, "The Marrows" would sort as "Marrows".
    if (who && !who->The().isEmpty())
        exportString += element(u"the", who->The());
    // Of the seven kinds only the artist's sets withURL.
    if (kind().withURL && who && !who->URL().isEmpty())
        exportString += element(u"url", who->URL());
}

// For a composer this gives "<composer>", the person's elements, "</composer>". The musician and
// the credit override it because they nest the person one level deeper.
void CBRole::exportXMLToString(QString& exportString) const
{
    const QString& tag = kind().element;
    exportString += openTag(tag);
    appendPersonElements(exportString);
    exportString += closeTag(tag);
}

QString CBRole::toXML(const QString& elementName) const
{
    return openTag(elementName) + personShortElements(person()) + closeTag(elementName);
}

bool CBRole::compareForMerge(const CBRole* other) const
{
    // The class test also protects overrides: the credit casts `other` to its own type once this
    // method has answered true.
    if (!other || other->objectClass() != objectClass())
        return false;
    // Two roles that both lack a person do not match. Persons are compared as objects, so two
    // entries with equal names still differ.
    const CBPerson* who = person();
    if (!who || who != other->person())
        return false;
    for (const QString& key : ownerKeys()) {
        // An unset owner is skipped, otherwise two roles without an album would match on null. Two
        // roles on the same track match at "Track"; one on an album and one on a track of it do
        // not.
        const CBObject* owner = CBObjectFromVariant(storedValueForKey(key));
        if (owner && owner == CBObjectFromVariant(other->storedValueForKey(key)))
            return true;
    }
    return false;
}

// Without a current-collectible name (the role is not shown through a sub-item row) the item
// base's answer stands: the product's collectible key.
CBManagedObject* CBRole::collectible() const
{
    const QString& name = currentCollectible();
    return name.isEmpty() ? CBItem::collectible() : CBCast<CBManagedObject>(valueForKey(name));
}

QList<CBManagedObject*> CBRole::collectibles() const
{
    const QString& name = currentCollectible();
    if (name.isEmpty())
        return CBItem::collectibles();
    // The plural is formed by adding "s": "Album" reads "Albums". Values that are not managed
    // objects are dropped, so the list holds no null entry.
    QList<CBManagedObject*> out;
    for (const QVariant& value : valueForKey(name + u's').toList())
        if (auto* object = CBCast<CBManagedObject>(value))
            out.append(object);
    return out;
}

// Makes the base copy first, then sets relationships by the kind's policy, then refreshes the
// names. Returns nullptr without a source or context, or when the base copy is not a role.
CBRole* CBRole::duplicateRole(const CBRole* source, CBManagedObjectContext* context, const QString& extraKey)
{
    if (!source || !context)
        return nullptr;
    auto* copy = dynamic_cast<CBRole*>(CBItem::duplicate(const_cast<CBRole*>(source), context));
    if (!copy)
        return nullptr;
    const Kind& k = source->kind();
    if (k.sharesPerson) {
        // The order is person, owners, then the extra key. The shared branch hands over the very
        // objects the source points to.
        QStringList keys = QStringList{k.personKey} + ownerKeys();
        if (!extraKey.isEmpty())
            keys.append(extraKey);
        // Unset relationships are passed over, so nothing is written to the copy for them.
        for (const QString& key : std::as_const(keys))
            if (const QVariant value = source->storedValueForKey(key); !CBIsNil(value))
                copy->setStoredValueForKey(value, key);
    } else if (const CBPerson* who = source->person(); who && !who->DisplayName().isEmpty()) {
        // The person of that name in the target context; a nameless person has no counterpart.
        CBManagedObject* counterpart =
            objectWithEntityName(k.personKey, QStringLiteral("DisplayName"), who->DisplayName(), context);
        copy->setStoredValueForKey(CBVariant(counterpart), k.personKey);
    }
    // Must follow the relationship changes: the shown names come from the person, which the base
    // copy may not have had yet.
    copy->loadTransients();
    return copy;
}

// ---- Artist ---------------------------------------------------------------------------------

const CBRole::Kind& CBArtist::kind() const
{
    // The only kind with all three flags set; the empty third field means it keeps no sort name.
    static const Kind k{QStringLiteral("ArtistPerson"), QStringLiteral("artistPersonString"), QString(),
                        QStringLiteral("artist"), true, true, true};
    return k;
}

CB_REGISTER_CLASS(CBArtist, CBItem)
{
    using T = CBArtist;
    registerRole<T>(cls);
    cls.addKey(QStringLiteral("artistPersonString"), &T::artistPersonString, &T::setArtistPersonString);
    cls.addOperation(QStringLiteral("saveArtistString"), &T::saveArtistString);
}

// ---- Composer -------------------------------------------------------------------------------

const CBRole::Kind& CBComposer::kind() const
{
    // Shown last name first on request like the artist, but with a sort name of its own and no web
    // address in the export.
    static const Kind k{QStringLiteral("ComposerPerson"), QStringLiteral("composerPersonString"),
                        QStringLiteral("composerPersonSortString"), QStringLiteral("composer"), true, false, true};
    return k;
}

CB_REGISTER_CLASS(CBComposer, CBItem)
{
    using T = CBComposer;
    registerRole<T>(cls);
    cls.addKey(QStringLiteral("composerPersonString"), &T::composerPersonString, &T::setComposerPersonString);
    cls.addKey(QStringLiteral("composerPersonSortString"), &T::composerPersonSortString,
               &T::setComposerPersonSortString);
    cls.addOperation(QStringLiteral("saveComposerString"), &T::saveComposerString);
}

// ---- Musician -------------------------------------------------------------------------------

const CBRole::Kind& CBMusician::kind() const
{
    static const Kind k{QStringLiteral("MusicianPerson"), QStringLiteral("musicianPersonString"), QString(),
                        QStringLiteral("musician"), true, false, true};
    return k;
}

// The base settles the person's names first; the instrument then follows the same rule with a flag
// of its own, so either text can be read without the other.
void CBMusician::loadTransients()
{
    CBRole::loadTransients();
    m_instrumentString = QString();
    m_instrumentDeferred = isLoadingTransientsOnWake();
    if (!m_instrumentDeferred)
        readInstrumentString();
}

void CBMusician::readInstrumentString() const
{
    m_instrumentDeferred = false;
    // The role's own instrument, else the one the person usually plays.
    const CBLookupItem* instrument = CBCast<CBLookupItem>(storedValueForKey(kInstrument));
    // The fallback is for display only. A role without an instrument whose person usually plays
    // piano shows "Piano", while its Instrument relationship stays unset.
    if (!instrument)
        if (const CBPerson* who = person())
            instrument = CBCast<CBLookupItem>(who->storedValueForKey(kInstrument));
    m_instrumentString = instrument ? nullAsEmpty(instrument->DisplayName()) : QStringLiteral("");
}

void CBMusician::unloadTransients()
{
    CBRole::unloadTransients();
    m_instrumentString = QString();
    m_instrumentDeferred = false;
}

QStringList CBMusician::keyPathsNeedsObserving() const
{
    QStringList keys = CBRole::keyPathsNeedsObserving();
    keys.append(QStringLiteral("instrumentString"));
    return keys;
}

void CBMusician::exportXMLToString(QString& exportString) const
{
    exportString += QStringLiteral("<musician>");
    // Only the role's own instrument is written. One shown through the person's fallback is left
    // out, so the export does not turn a habit into a fact about this role.
    if (const auto* instrument = CBCast<CBLookupItem>(storedValueForKey(kInstrument)))
        instrument->exportXMLToString(exportString, QStringLiteral("instrument"), true);
    exportString += QStringLiteral("<person>");
    appendPersonElements(exportString);
    exportString += QStringLiteral("</person></musician>");
}

CBMusician* CBMusician::duplicate(const CBMusician* source, CBManagedObjectContext* context)
{
    // The musician's kind shares the person, so the extra key is copied as well. With no
    // instrument on the source the copy has none either and uses the same fallback.
    return static_cast<CBMusician*>(duplicateRole(source, context, kInstrument));
}

CB_REGISTER_CLASS(CBMusician, CBItem)
{
    using T = CBMusician;
    registerRole<T>(cls);
    cls.addKey(QStringLiteral("musicianPersonString"), &T::musicianPersonString, &T::setMusicianPersonString);
    cls.addKey(QStringLiteral("instrumentString"), &T::instrumentString, &T::setInstrumentString);
    cls.addOperation(QStringLiteral("saveMusicianString"), &T::saveMusicianString);
}

// ---- Conductor, orchestra, chorus: always the display name, copied by the person's name ------

const CBRole::Kind& CBConductor::kind() const
{
    // All three flags are false here and for the orchestra and chorus: plain display name, no
    // address, and copies that look up the person by name and get no owner.
    static const Kind k{QStringLiteral("ConductorPerson"), QStringLiteral("conductorPersonString"),
                        QStringLiteral("conductorPersonSortString"), QStringLiteral("conductor"), false, false, false};
    return k;
}

CB_REGISTER_CLASS(CBConductor, CBItem)
{
    using T = CBConductor;
    registerRole<T>(cls);
    cls.addKey(QStringLiteral("conductorPersonString"), &T::conductorPersonString, &T::setConductorPersonString);
    cls.addKey(QStringLiteral("conductorPersonSortString"), &T::conductorPersonSortString,
               &T::setConductorPersonSortString);
}

const CBRole::Kind& CBOrchestra::kind() const
{
    static const Kind k{QStringLiteral("OrchestraPerson"), QStringLiteral("orchestraPersonString"),
                        QStringLiteral("orchestraPersonSortString"), QStringLiteral("orchestra"), false, false, false};
    return k;
}

CB_REGISTER_CLASS(CBOrchestra, CBItem)
{
    using T = CBOrchestra;
    registerRole<T>(cls);
    cls.addKey(QStringLiteral("orchestraPersonString"), &T::orchestraPersonString, &T::setOrchestraPersonString);
    cls.addKey(QStringLiteral("orchestraPersonSortString"), &T::orchestraPersonSortString,
               &T::setOrchestraPersonSortString);
}

const CBRole::Kind& CBChorus::kind() const
{
    static const Kind k{QStringLiteral("ChorusPerson"), QStringLiteral("chorusPersonString"),
                        QStringLiteral("chorusPersonSortString"), QStringLiteral("chorus"), false, false, false};
    return k;
}

CB_REGISTER_CLASS(CBChorus, CBItem)
{
    using T = CBChorus;
    registerRole<T>(cls);
    cls.addKey(QStringLiteral("chorusPersonString"), &T::chorusPersonString, &T::setChorusPersonString);
    cls.addKey(QStringLiteral("chorusPersonSortString"), &T::chorusPersonSortString, &T::setChorusPersonSortString);
    // Separate from chorusPersonSortString, which is the key that carries the person's sort name.
    cls.addKey(QStringLiteral("theSortName"), &T::theSortName);
}

// ---- Credit ---------------------------------------------------------------------------------

const CBRole::Kind& CBCredit::kind() const
{
    static const Kind k{QStringLiteral("CreditPerson"), QStringLiteral("creditPersonString"), QString(),
                        QStringLiteral("credit"), true, false, true};
    return k;
}

QString CBCredit::roleElements() const
{
    // A credit without a role number is looked up as 0. Without a current product both texts are
    // empty and the element reads "<role id=\"\"></role>".
    const int roleID = RoleID().value_or(0);
    const CBProduct* product = CBProduct::current();
    const QString identifier = product ? product->roleIdentifierForRoleID(roleID) : QString();
    const QString name = product ? product->roleForRoleID(roleID) : QString();
    // Both values go into a single arg call, which fills the places in one pass; with chained
    // calls a "%2" inside the identifier would be replaced too.
    return QStringLiteral("<role id=\"%1\">%2</role>")
               .arg(EscapedStrings::escapedXMLString(identifier), EscapedStrings::escapedXMLString(name))
           + element(u"roleid", identifier);
}

void CBCredit::exportXMLToString(QString& exportString) const
{
    exportString += QStringLiteral("<credit>") + roleElements();
    // Without a person no "<person>" element is written here, whereas toXML writes one that holds
    // an empty id.
    if (const CBPerson* who = person())
        who->exportXMLToString(exportString, QStringLiteral("person"), true);
    exportString += QStringLiteral("</credit>");
}

QString CBCredit::toXML(const QString& elementName) const
{
    return openTag(elementName) + roleElements() + QStringLiteral("<person>") + personShortElements(person())
           + QStringLiteral("</person>") + closeTag(elementName);
}

// The base test has to come first, since its true answer guarantees a non-null role of the same
// class for the cast. One person as engineer (1) and producer (2) on the same track gives false,
// so both credits count as different.
bool CBCredit::compareForMerge(const CBRole* other) const
{
    // The role number does not depend on the owner, so it is tested once.
    return CBRole::compareForMerge(other) && RoleID() == static_cast<const CBCredit*>(other)->RoleID();
}

CB_REGISTER_CLASS(CBCredit, CBItem)
{
    using T = CBCredit;
    registerRole<T>(cls);
    cls.addKey(QStringLiteral("creditPersonString"), &T::creditPersonString, &T::setCreditPersonString);
    cls.addOperation(QStringLiteral("saveCreditString"), &T::saveCreditString);
    // The edit screens' credit rows read and write the role number under this name.
    cls.addKey(QStringLiteral("roleID"), &T::RoleID, &T::setRoleID);
}
