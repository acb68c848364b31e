/*
 * Gives stored objects their shared behaviour: a running number per entity, find-or-create by
 * name, duplication, tracked editing, and date and text formatting. An item's number and name
 * values live in companion objects reached through to-one relationships, so most reads and writes
 * pass through those. In an edit, prepareItemForBeginEdit() starts observing key paths, each
 * change is noted by path, processTransientChanges() turns the noted texts into relationships
 * through the find-or-create factory, and prepareItemForEndEdit() discards the notes. The last
 * numbers given out and the first-column provider are shared by the whole process; the numbers are
 * guarded by a recursive lock. The registration block exposes keys and operations by name, which
 * other code here relies on through key-value coding and selectors.
 */
#include "foundation/CBItem.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBImportNameCache.h"
#include "foundation/CBItemDelegate.h"
#include "foundation/CBString.h"
#include "platform/CBUndoManager.h"
#include "platform/CBValueTransformer.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBNameParts.h"
#include "foundation/CBProduct.h"
#include "platform/CBXMLText.h"
#include "store/CBAggregateRequest.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"
#include "store/CBStoreTextFunctions.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>
#include <mutex>

namespace {

// Used both as the relationship's key and, in awakeFromInsert(), as the name of the entity it
// leads to, so the two have to stay equal.
const QString kItemDelegateKey = QStringLiteral("ItemDelegate");
const QString kCompanionKey = QStringLiteral("Delegate");
const QString kDisplayNameKey = QStringLiteral("DisplayName");

QString seconds(const QElapsedTimer& timer)
{
    // Nanoseconds to seconds with five decimals: 1234567 ns gives "0.00123".
    return QString::number(double(timer.nsecsElapsed()) / 1e9, 'f', 5);
}

void logFetch(const QString& entityName, const QElapsedTimer& timer)
{
    CBDebugLog(QStringLiteral("Fetching %1 took: %2 seconds").arg(entityName, seconds(timer)));
}

// Whether the object has the key: a key of its class record or a property of its entity.
bool answersKey(const CBObject* object, const QString& key)
{
    if (!object)
        return false;
    // The class record is asked first because a class key need not be a property of the entity;
    // the entity is the fallback for plain stored properties.
    if (object->objectClass()->getter(key))
        return true;
    if (auto* managed = dynamic_cast<const CBManagedObject*>(object))
        return managed->entity() && managed->entity()->propertyNamed(key);
    return false;
}

bool classAnswersKey(const CBEntityDescription* entity, const QString& key)
{
    const CBClass* cls = entity->objectClassRecord();
    // A key that can only be set counts too.
    return cls && (cls->getter(key) || cls->setter(key));
}

// Whether objects of the entity can answer the key path: each part a property or a class key,
// walking on through to-one relationships. A class key ends the walk (its value is unknown here).
bool entityAnswersKeyPath(const CBEntityDescription* entity, const QString& keyPath)
{
    const QStringList parts = keyPath.split(u'.');
    const CBEntityDescription* current = entity;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // An empty path splits into one empty part, and "a..b" has one in the middle: both are
        // refused here.
        if (part.isEmpty())
            return false;
        if (classAnswersKey(current, part))
            return true;
        const CBPropertyDescription* p = current->propertyNamed(part);
        if (!p)
            return false;
        // The last part may be any kind of property, a to-many relationship included; the limits
        // below hold only for parts that are walked through.
        if (i == parts.size() - 1)
            return true;
        // The cast is made before the kind is known, so r must not be read until isRelationship()
        // has answered true; the order of the tests in the next condition ensures that.
        auto* r = static_cast<const CBRelationshipDescription*>(p);
        if (!p->isRelationship() || r->isToMany() || !r->destinationEntity())
            return false;
        current = r->destinationEntity();
    }
    return false;
}

const CBEntityDescription* entityNamed(const QString& entityName, const CBManagedObjectContext* context)
{
    // The shared gate of the factories and name checks: a null name, a missing context or an
    // unknown entity ends in nullptr, and the caller gives up before it inserts or fetches
    // anything.
    if (entityName.isNull() || !context)
        return nullptr;
    return CBEntityDescription::entityForName(entityName, context);
}

// Of several matches, the last one: the fetch answers stored objects by ascending store key,
// then unsaved inserts in insertion order, so this is the highest row.
CBManagedObject* lastMatch(const QString& entityName, const CBPredicatePtr& predicate, CBManagedObjectContext* context)
{
    CBFetchRequest request(entityName);
    request.setPredicate(predicate);
    QElapsedTimer timer;
    timer.start();
    QString error;
    const QList<CBManagedObject*> found = context->executeFetchRequest(request, &error);
    logFetch(entityName, timer);
    if (!error.isEmpty())
        CBDebugLog(QStringLiteral("Fetching %1 failed: %2").arg(entityName, error));
    return found.isEmpty() ? nullptr : found.last();
}

// The steps after a find-or-create inserted `object`.
void finishInsert(CBManagedObject* object, CBManagedObjectContext* context, const QElapsedTimer& timer)
{
    // Callers set the values before this runs, so updateSortName works on an object that already
    // has its name. The timer was started before the insert, so the logged time covers the insert,
    // the values and these steps.
    if (auto* item = dynamic_cast<CBItem*>(object))
        item->autoSetUniqueID();
    if (object->respondsToSelector(QStringLiteral("updateSortName")))
        object->performSelector(QStringLiteral("updateSortName"));
    else
        CBDebugLog(QStringLiteral("Object %1 created but could not update sortname").arg(object->entityName()));
    context->processPendingChanges();
    CBDebugLog(QStringLiteral("Adding to Core data took: %1 seconds").arg(seconds(timer)));
}

// A name value goes through the object's own accessor when its class has one (it may derive
// more, such as the sort name), else straight to the name companion.
// A missing companion is made first, so the value is never dropped.
void setNameValue(CBManagedObject* object, const QString& property, const QVariant& value)
{
    if (object->objectClass()->setter(property)) {
        object->setValueForKey(value, property);
        return;
    }
    if (CBManagedObject* companion = CBNameParts::ensureCompanion(object))
        companion->setValueForKey(value, property);
}

// The unique-number cache: last number given out, per store and entity. Guarded by
// CBItem::uniqueIDLock().
QHash<QString, qint64>& uniqueIDCache()
{
    // Keys have the form store identifier, slash, entity name. An entity without an entry has not
    // been numbered since the cache was last emptied.
    static QHash<QString, qint64> cache;
    return cache;
}

std::function<QString()>& firstColumnProvider()
{
    // Holds an empty function until setMainListFirstColumnProvider() is called, so a reader has to
    // test it before calling it.
    static std::function<QString()> provider;
    return provider;
}

// The integer a text or number holds: leading digits of a text as the user typed them.
int intValue(const QVariant& value)
{
    // Nil counts as 0, which the date methods below read as "this part is missing".
    if (CBIsNil(value))
        return 0;
    if (value.metaType().id() != QMetaType::QString)
        return value.toInt();
    // The store's rule, so that its sums of typed numbers read them as the objects do.
    return CBTextLeadingInteger(value.toString());
}

QString textOf(const QVariant& value)
{
    // Nil becomes a null text, so callers can test for "no value" with isEmpty() alone.
    return CBIsNil(value) ? QString() : value.toString();
}

QString escaped(const QString& text)
{
    return CBXMLText::carriable(text.toHtmlEscaped());
}

// The locale's long date without the weekday (as "January 5, 2002" or "5 January 2002").
QString longDateString(const QDate& date)
{
    // For the format "dddd, MMMM d, yyyy" the expression takes out "dddd, " and leaves "MMMM d,
    // yyyy". When the weekday stands at the end, the second alternative takes the separator before
    // it as well, so no stray comma remains. A shorter day pattern such as "d" or "dd" is
    // untouched, since four are required.
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|[,.]?\\s*d{4}"));
    format.remove(weekday);
    return locale.toString(date, format.trimmed());
}

QString formatDate(const QDate& date, const QString& qtFormat)
{
    // Month names come out in the user's default locale, so this is for text people read, not for
    // values to be parsed again.
    return QLocale().toString(date, qtFormat);
}

// A date pattern as users write them ("d MMMM y", "EEEE", "Y") in Qt's form.
QString qtDatePattern(const QString& pattern)
{
    // Works on runs of one repeated letter, since the length of the run decides the result: "y"
    // becomes "yyyy" but "yy" stays "yy", "EEE" becomes "ddd" and "EEEE" becomes "dddd", and "a"
    // becomes "AP". So "EEEE, d MMMM y" turns into "dddd, d MMMM yyyy". Letters not listed, such
    // as d and M, are copied with their count.
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        // Text in single quotes is literal in both notations, so the quotes are kept and letters
        // between them pass unchanged. A doubled quote toggles twice and leaves the state as it
        // was.
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        if (!quoted && (c == u'y' || c == u'Y'))
            out += run == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        else if (!quoted && c == u'E')
            out += run >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
        else if (!quoted && c == u'a')
            out += QStringLiteral("AP");
        else
            out += QString(run, c);
        i += run;
    }
    return out;
}

// The date of the given parts, missing ones replaced by 2002, 12 and 10; invalid when there is
// no such day.
QDate substitutedDate(int year, int month, int day)
{
    // Parts of 0 or less count as missing: (1999, 0, 0) gives 10 December 1999, and (2001, 2, 0)
    // gives 10 February 2001. Day 10 exists in each month, so a missing day cannot make the date
    // invalid. The filled-in parts are meant for validating and formatting; a caller has to choose
    // a format that leaves them out.
    return QDate(year > 0 ? year : 2002, month > 0 ? month : 12, day > 0 ? day : 10);
}

} // namespace

CB_REGISTER_CLASS(CBItem, CBManagedObject)
{
    // Both casts are unchecked, so this record may be used only with objects that are CBItems.
    auto item = [](const CBObject* o) { return static_cast<const CBItem*>(o); };
    auto mutableItem = [](CBObject* o) { return static_cast<CBItem*>(o); };
    cls.addKey(QStringLiteral("UniqueID"), &CBItem::UniqueID, &CBItem::setUniqueID);
    // Registered with a getter alone: the state changes through the begin and end edit operations,
    // not by setting the key.
    cls.addKey(QStringLiteral("itemPrepared"), &CBItem::itemPrepared);
    // transientChanged, mainContent and mainParent are non-const members: the member form takes const getters.
    cls.addKey(QStringLiteral("transientChanged"), [mutableItem](const CBObject* o) {
        return QVariant(mutableItem(const_cast<CBObject*>(o))->transientChanged());
    });
    cls.addKey(QStringLiteral("shouldOverrideExistingValues"), &CBItem::shouldOverrideExistingValues,
               &CBItem::setShouldOverrideExistingValues);
    cls.addKey(QStringLiteral("currentCollectible"), &CBItem::currentCollectible, &CBItem::setCurrentCollectible);
    cls.addKey(QStringLiteral("URIRepresentation"), &CBItem::URIRepresentation);
    cls.addKey(QStringLiteral("mainContent"),
               [mutableItem](const CBObject* o) { return QVariant(mutableItem(const_cast<CBObject*>(o))->mainContent()); });
    cls.addKey(QStringLiteral("collectible"), &CBItem::collectible);
    cls.addKey(QStringLiteral("collectibles"), &CBItem::collectibles);
    cls.addKey(QStringLiteral("mainParent"),
               [mutableItem](const CBObject* o) { return CBVariant(mutableItem(const_cast<CBObject*>(o))->mainParent()); });
    cls.addKey(QStringLiteral("getTableViewType"), &CBItem::getTableViewType);
    cls.addKey(QStringLiteral("keyPathsNeedsObserving"), &CBItem::keyPathsNeedsObserving);
    cls.addKey(QStringLiteral("defaultItemSmallIcon"), &CBItem::defaultItemSmallIcon);
    cls.addKey(QStringLiteral("defaultItemLargeIcon"), &CBItem::defaultItemLargeIcon);
    cls.addKey(QStringLiteral("collectibleDefaultItemSmallIcon"), &CBItem::collectibleDefaultItemSmallIcon);

    // The collection file's user-field values row.
    cls.addOperation(QStringLiteral("parseUserDefinedValues:"), [mutableItem](CBObject* o, const QVariantList& a) {
        // Arguments arrive as a list. value(0) gives an invalid variant when the caller passed
        // none, so a missing argument does not read past the end.
        mutableItem(o)->parseUserDefinedValues(CBItem::xmlNodeFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("autoSetUniqueID"), &CBItem::autoSetUniqueID);
    cls.addOperation(QStringLiteral("loadTransients"), &CBItem::loadTransients);
    cls.addOperation(QStringLiteral("unloadTransients"), &CBItem::unloadTransients);
    cls.addOperation(QStringLiteral("reloadTransients"), &CBItem::reloadTransients);
    cls.addOperation(QStringLiteral("processTransientChanges"), &CBItem::processTransientChanges);
    cls.addOperation(QStringLiteral("saveCovers"), &CBItem::saveCovers);
    cls.addOperation(QStringLiteral("prepareForDelete"), &CBItem::prepareForDelete);
    cls.addOperation(QStringLiteral("prepareForUpdate"), &CBItem::prepareForUpdate);
    cls.addOperation(QStringLiteral("prepareForInsert"), &CBItem::prepareForInsert);
    cls.addOperation(QStringLiteral("prepareItemForBeginEdit"), &CBItem::prepareItemForBeginEdit);
    cls.addOperation(QStringLiteral("prepareItemForEndEdit"), &CBItem::prepareItemForEndEdit);
    cls.addOperation(QStringLiteral("toXML:"), &CBItem::toXML);
    cls.addOperation(QStringLiteral("changeKeyPath:ofObject:toValue:"), [](CBObject*, const QVariantList& a) {
        // The receiver is ignored: the object to change is the second argument, after the key path
        // and before the value.
        CBItem::changeKeyPath(textOf(a.value(0)), CBObjectFromVariant(a.value(1)), a.value(2));
        return QVariant();
    });
    // Also the sort selector: the other side may be a text or another item (its Title).
    cls.addOperation(QStringLiteral("alphaNumericCompare:"), [item](CBObject* o, const QVariantList& a) {
        const QVariant other = a.value(0);
        const QString text = CBIsObjectVariant(other) ? textOf(CBObjectFromVariant(other)->valueForKey(QStringLiteral("Title")))
                                                      : textOf(other);
        return QVariant(item(o)->alphaNumericCompare(text));
    });
}

// State needed only while an item is edited. It is made on first use, so an item that is just
// listed or read carries no more than a null pointer.
struct CBItem::EditState
{
    // Observed key path → observer token and the value last seen (the old value of the next change).
    QHash<QString, int> tokens;
    QHash<QString, QVariant> values;
    QStringList transientChanged;
    QString currentCollectible;
};

CBItem::EditState& CBItem::edit()
{
    // Callers that only read should test m_edit instead of calling this, as calling it allocates
    // the state.
    if (!m_edit)
        m_edit = std::make_unique<EditState>();
    return *m_edit;
}

CBItem::CBItem() = default;

CBItem::~CBItem() = default;

// ---- Identity ----

qint64 CBItem::UniqueID() const
{
    // The number is stored in the companion, not in the item. 0 means none yet: no companion, or
    // one without a number.
    const CBItemDelegate* companion = ItemDelegate();
    return companion ? companion->UniqueID().value_or(0) : 0;
}

std::vector<qint64> CBItem::uniqueIDsOf(const QList<CBItem*>& items)
{
    // The result keeps the positions of the input, and a null item leaves 0 at its place. With
    // items A, null, B, where the store has kept 7 for A and B's companion holds 9, the answer is
    // 7, 0, 9.
    std::vector<qint64> ids(size_t(items.size()), 0);
    // The first item's context serves for the whole list, so the items should share one. Without
    // it nothing is read in bulk, and each item is asked in turn.
    CBManagedObjectContext* context = items.isEmpty() || !items.first() ? nullptr : items.first()->managedObjectContext();
    std::vector<std::optional<qint64>> kept;
    std::vector<char> known;
    if (context)
        context->keptValuesOf(QList<CBManagedObject*>(items.begin(), items.end()), kItemDelegateKey, kept, known);
    // The others ask their companions: read together (all of them when the store keeps no numbers).
    QList<CBManagedObject*> asked;
    // known stays empty when there was no context, hence the test of its size before each index.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i] && (size_t(i) >= known.size() || !known[size_t(i)]))
            asked.append(items[i]);
    // Loading the companions together spares one read per item when UniqueID() is called in the
    // loop below.
    if (context && !asked.isEmpty())
        context->prefetchRelationship(asked, kItemDelegateKey);
    for (qsizetype i = 0; i < items.size(); ++i) {
        // A number can be known to be absent: the flag is set while the value is empty, and that
        // gives 0 without asking the companion.
        if (size_t(i) < known.size() && known[size_t(i)])
            ids[size_t(i)] = kept[size_t(i)].value_or(0);
        else if (items[i])
            ids[size_t(i)] = items[i]->UniqueID();
    }
    return ids;
}

void CBItem::setUniqueID(qint64 uniqueID)
{
    CBItemDelegate* companion = ItemDelegate();
    // An item without a companion gets one first. This needs a context and a to-one relationship
    // of that name in the entity; where either is lacking, the call leaves the item as it was.
    if (!companion) {
        const CBRelationshipDescription* r = entity() ? entity()->relationshipNamed(kItemDelegateKey) : nullptr;
        if (!r || r->isToMany() || !managedObjectContext())
            return;
        companion = CBStored::downcast<CBItemDelegate>(managedObjectContext()->insertNewObject(r->destinationEntityName()));
        if (!companion)
            return;
        setItemDelegate(companion);
    }
    companion->setUniqueID(uniqueID);
}

std::recursive_mutex& CBItem::uniqueIDLock()
{
    // Recursive, so that a thread already holding the lock can still call autoSetUniqueID() or
    // resetUniqueIDCache(), which take it themselves.
    static std::recursive_mutex lock;
    return lock;
}

void CBItem::autoSetUniqueID()
{
    std::lock_guard<std::recursive_mutex> lock(uniqueIDLock());
    // An existing number is kept, so calling this again is harmless. Code that wants a fresh
    // number has to set 0 first, as duplicate() does. The test is made under the lock, together
    // with the choice of the next number.
    if (UniqueID() >= 1)
        return;
    CBManagedObjectContext* context = managedObjectContext();
    const CBRelationshipDescription* r = entity() ? entity()->relationshipNamed(kItemDelegateKey) : nullptr;
    if (!context || !r || r->isToMany())
        return;
    // Per store as well as per entity, so that two collections open in one run (or in a test)
    // never share numbers; opening a collection empties the cache anyway.
    const auto& coordinator = context->persistentStoreCoordinator();
    // Without a coordinator the store part is empty and the key is just the slash and the entity
    // name.
    const QString key = (coordinator ? coordinator->storeIdentifier() : QString()) + u'/' + entityName();
    QHash<QString, qint64>& cache = uniqueIDCache();
    qint64 next = 1;
    // The store is asked once per key, and later numbers are counted up in memory. With 41 as the
    // highest stored number, the first new item gets 42, and the next gets 43 without a fetch,
    // even if the first is not saved yet.
    if (auto it = cache.constFind(key); it != cache.constEnd()) {
        next = *it + 1;
    } else {
        // SQLite takes the maximum over the entity's rows through the companion's key column:
        // sorting them (the first object of a descending fetch) read every row whole.
        QElapsedTimer timer;
        timer.start();
        const QVariant highest = CBGreatestValueForKeyPath(context, entityName(), QStringLiteral("ItemDelegate.UniqueID"));
        logFetch(entityName(), timer);
        // An entity without numbered rows answers nil, which reads as 0, so numbering starts at 1.
        // A negative maximum is raised to 0 for the same result.
        next = std::max<qint64>(0, highest.toLongLong()) + 1;
    }
    // The cache moves forward before the number is written. Numbers are not handed back when an
    // item is discarded, so gaps can occur.
    cache.insert(key, next);
    setUniqueID(next);
}

void CBItem::resetUniqueIDCache()
{
    std::lock_guard<std::recursive_mutex> lock(uniqueIDLock());
    // After this the next autoSetUniqueID() for each entity reads the highest number from the
    // store again.
    uniqueIDCache().clear();
}

const CBSortDescriptor& CBItem::uniqueIDSort()
{
    static const CBSortDescriptor sort(QStringLiteral("UniqueID"), true);
    return sort;
}

int CBItem::RoleID() const
{
    // Read and written as a primitive value; a role that was never set reads as 0.
    return primitiveValueForKey(QStringLiteral("RoleID")).toInt();
}

void CBItem::setRoleID(int roleID)
{
    setPrimitiveValueForKey(roleID, QStringLiteral("RoleID"));
}

// ---- Factories ----

CBManagedObject* CBItem::newObjectWithEntityName(const QString& entityName, CBManagedObjectContext* context)
{
    // Inserts without looking for an existing object, unlike objectWithEntityName(). Checking the
    // entity first means an unknown name ends in nullptr before the context is touched.
    if (!entityNamed(entityName, context))
        return nullptr;
    CBManagedObject* object = context->insertNewObject(entityName);
    if (auto* item = dynamic_cast<CBItem*>(object))
        item->autoSetUniqueID();
    return object;
}

CBManagedObject* CBItem::newObjectWithEntityName(const QString& entityName, const QString& displayName,
                                                 CBManagedObjectContext* context)
{
    CBManagedObject* object = newObjectWithEntityName(entityName, context);
    // Only a null name is skipped; an empty but non-null one is still written.
    if (object && !displayName.isNull())
        setNameValue(object, kDisplayNameKey, displayName);
    return object;
}

CBManagedObject* CBItem::objectWithEntityName(const QString& entityName, const QVariantMap& propertyValues,
                                              CBManagedObjectContext* context)
{
    const CBEntityDescription* entity = entityNamed(entityName, context);
    if (!entity || propertyValues.isEmpty())
        return nullptr;
    // Builds one term per property and joins them with AND. Two entries give "%K = %@ AND %K = %@"
    // with the arguments path, value, path, value in the map's key order. Paths and values travel
    // as arguments, so quotes or operators in a value cannot change the predicate.
    QStringList terms;
    QVariantList arguments;
    for (auto it = propertyValues.constBegin(); it != propertyValues.constEnd(); ++it) {
        // "%K = %@" with nil would find the objects that lack the value: a nil value finds nothing.
        if (CBIsNil(it.value()))
            return nullptr;
        // Checked before searching, so that a misspelt key neither fails inside the fetch nor
        // leads to a new object that could not hold the value.
        if (!entityAnswersKeyPath(entity, it.key())) {
            CBSystemLog(QStringLiteral("%1 has no key path %2").arg(entityName, it.key()));
            return nullptr;
        }
        terms.append(QStringLiteral("%K = %@"));
        arguments << it.key() << it.value();
    }
    QString error;
    CBPredicatePtr predicate = CBPredicate::predicateWithFormat(terms.join(QStringLiteral(" AND ")), arguments, &error);
    if (!predicate) {
        CBSystemLog(error);
        return nullptr;
    }
    if (CBManagedObject* found = lastMatch(entityName, predicate, context))
        return found;

    QElapsedTimer timer;
    timer.start();
    CBManagedObject* object = context->insertNewObject(entityName);
    if (!object)
        return nullptr;
    for (auto it = propertyValues.constBegin(); it != propertyValues.constEnd(); ++it) {
        const QStringList parts = it.key().split(u'.');
        if (parts.size() == 1) {
            // Attributes raw; a relationship (or a key of the class) through key-value coding, so
            // that the other side of the relationship knows the new object at once.
            const CBPropertyDescription* p = entity->propertyNamed(it.key());
            if (p && !p->isRelationship())
                object->setPrimitiveValueForKey(it.value(), it.key());
            else
                object->setValueForKey(it.value(), it.key());
        } else if (parts.size() == 2) {
            // For "Delegate.DisplayName" the holder is the object under Delegate, and it receives
            // DisplayName.
            if (CBObject* holder = CBObjectFromVariant(object->valueForKey(parts[0])))
                holder->setValueForKey(it.value(), parts[1]);
        }
    }
    // Runs after all values are in place, since the sort name is worked out here.
    finishInsert(object, context, timer);
    return object;
}

CBManagedObject* CBItem::objectWithEntityName(const QString& entityName, const QString& property, const QVariant& value,
                                              CBManagedObjectContext* context, bool* didAdd)
{
    const CBEntityDescription* entity = entityNamed(entityName, context);
    if (!entity || property.isNull() || CBIsNil(value))
        return nullptr;
    // The same path is used for the check, the predicate and the cache key, so a cached object was
    // found by exactly the question asked here.
    const QString keyPath = kCompanionKey + u'.' + property;
    if (!entityAnswersKeyPath(entity, keyPath)) {
        CBSystemLog(QStringLiteral("%1 has no key path %2").arg(entityName, keyPath));
        return nullptr;
    }
    CBPredicatePtr predicate = CBPredicate::predicateWithFormat(QStringLiteral("Delegate.%K = %@"), {property, value});
    if (!predicate)
        return nullptr;
    // During an import, a value an earlier item's save wrote is read by its key.
    CBImportNameCache* cache = CBImportNameCache::activeFor(context);
    const QString cacheKey = cache ? CBImportNameCache::keyFor(entityName, {keyPath}, {value}) : QString();
    // A hit skips the fetch. On a miss the store decides, and its answer is noted so that the same
    // name on the next item can be read by key.
    CBManagedObject* found = cache ? cache->objectFor(cacheKey, entityName, predicate) : nullptr;
    if (!found) {
        found = lastMatch(entityName, predicate, context);
        if (cache && found)
            cache->noteObject(cacheKey, found);
    }
    if (found) {
        // didAdd is written only when an object is returned. On the nullptr paths it keeps the
        // caller's value, so the caller should initialise it.
        if (didAdd)
            *didAdd = false;
        return found;
    }
    QElapsedTimer timer;
    timer.start();
    CBManagedObject* object = context->insertNewObject(entityName);
    if (!object)
        return nullptr;
    // The name is set before finishInsert(), which derives the sort name and lets the context
    // process the insert, so a later search for this name can find the object.
    setNameValue(object, property, value);
    finishInsert(object, context, timer);
    // The new object is noted as well: it becomes an entry once the importer reports the item as
    // saved, and is forgotten if the save fails.
    if (cache)
        cache->noteObject(cacheKey, object);
    if (didAdd)
        *didAdd = true;
    return object;
}

namespace {

bool anotherHasName(const QString& entityName, const QString& format, const QVariantList& arguments, qint64 uniqueID,
                    CBManagedObjectContext* context, const QString& logName)
{
    if (!entityNamed(entityName, context))
        return false;
    CBFetchRequest request(entityName);
    request.setPredicate(CBPredicate::predicateWithFormat(format, arguments));
    QElapsedTimer timer;
    timer.start();
    const QList<CBManagedObject*> found = context->executeFetchRequest(request);
    CBDebugLog(QStringLiteral("Fetching %1 took: %2 seconds").arg(logName, seconds(timer)));
    // Two or more matches must include one that is not the item asked about, whatever its number.
    // With a single match the number decides: asking for 5, a match numbered 5 is the item itself
    // and answers false, while one numbered 8 answers true. A match that is no CBItem has no
    // number to compare and counts as another.
    if (found.size() > 1)
        return true;
    if (found.isEmpty())
        return false;
    auto* item = dynamic_cast<CBItem*>(found.first());
    return !item || item->UniqueID() != uniqueID;
}

} // namespace

bool CBItem::itemDoesExist(const QString& entityName, const QString& displayName, qint64 uniqueID,
                           CBManagedObjectContext* context, bool)
{
    if (entityName.isNull() || displayName.isNull() || !context)
        return false;
    return anotherHasName(entityName, QStringLiteral("Delegate.DisplayName == %@"), {displayName}, uniqueID, context,
                          entityName);
}

bool CBItem::udfItemDoesExist(const QString& displayName, qint64 uniqueID, const QString& metaKey,
                              CBManagedObjectContext* context, bool)
{
    if (displayName.isNull() || metaKey.isNull() || !context)
        return false;
    const QString entityName = QStringLiteral("UserDefinedLookupItem");
    // The same name may be used under different FieldMetaKey values; only a second one under the
    // same key counts.
    return anotherHasName(entityName, QStringLiteral("Delegate.DisplayName == %@ AND FieldMetaKey = %@"),
                          {displayName, metaKey}, uniqueID, context, entityName);
}

CBManagedObject* CBItem::duplicate(CBManagedObject* source, CBManagedObjectContext* context)
{
    if (!source || !source->entity() || !context)
        return nullptr;
    CBManagedObject* copy = context->insertNewObject(source->entityName());
    if (!copy)
        return nullptr;
    // Copies attributes only. Relationships are not carried over, so the copy is not linked to the
    // objects the source points to.
    for (const CBAttributeDescription* attribute : source->entity()->attributes()) {
        CBDebugLog(QStringLiteral("Copying attribute: %1").arg(attribute->name()));
        copy->setValueForKey(source->valueForKey(attribute->name()), attribute->name());
    }
    // The loop has just copied the source's Index. A copy of an indexed object is given an index
    // of its own, while one whose source has 0 or none stays unindexed.
    if (copy->respondsToSelector(QStringLiteral("autoSetIncrementedIndex"))
        && source->valueForKey(QStringLiteral("Index")).toInt() > 0)
        copy->performSelector(QStringLiteral("autoSetIncrementedIndex"));
    // The hash was copied with the attributes, and two objects must not share it, so the copy gets
    // a new one.
    if (answersKey(copy, QStringLiteral("ConnectHash")))
        copy->setValueForKey(CBString::UUID(), QStringLiteral("ConnectHash"));
    if (auto* item = dynamic_cast<CBItem*>(copy)) {
        // autoSetUniqueID() leaves a number of 1 or more alone, so it is cleared first. The test
        // for a companion avoids making one just to store 0.
        if (item->ItemDelegate())
            item->setUniqueID(0);
        item->autoSetUniqueID();
    }
    return copy;
}

// ---- Hooks ----

void CBItem::loadTransients() {}

void CBItem::unloadTransients() {}

void CBItem::reloadTransients()
{
    // Unloading has to come first; the other way round would throw away what was just loaded.
    unloadTransients();
    loadTransients();
}

QStringList CBItem::keyPathsNeedsObserving() const
{
    return {};
}

QString CBItem::toXML(const QString& elementName) const
{
    QString xml;
    // An empty name gives the bare id element, for a caller that writes the surrounding element
    // itself. The name is inserted as it is, so it has to be a valid element name.
    if (!elementName.isEmpty())
        xml += u'<' + elementName + u'>';
    xml += QStringLiteral("<id>%1</id>").arg(UniqueID());
    if (!elementName.isEmpty())
        xml += QStringLiteral("</") + elementName + u'>';
    return xml;
}

void CBItem::saveCovers() {}
void CBItem::prepareForDelete() {}
void CBItem::prepareForUpdate() {}
void CBItem::prepareForInsert() {}

QVariant CBItem::defaultItemLargeIcon() const
{
    return {};
}

QVariant CBItem::defaultItemSmallIcon() const
{
    return {};
}

QVariant CBItem::collectibleDefaultItemSmallIcon() const
{
    // Falls back on the item's own small icon, so a class that defines one gets it in
    // mainContent() too.
    return defaultItemSmallIcon();
}

int CBItem::getTableViewType() const
{
    return 1;
}

QString CBItem::companionValue(const QString& key) const
{
    // Reading takes the companion as it is stored and makes none, whereas setCompanionValue()
    // creates a missing one so that the text has a place to go.
    return CBNameParts::companionText(CBCast<CBManagedObject>(storedValueForKey(kCompanionKey)), key);
}

void CBItem::setCompanionValue(const QString& key, const QString& value)
{
    CBNameParts::setCompanionText(CBNameParts::ensureCompanion(this), key, value);
}

CBItem* CBItem::mainParent()
{
    return this;
}

CBManagedObject* CBItem::collectible() const
{
    const CBProduct* product = CBProduct::current();
    if (!product)
        return nullptr;
    // The path depends on the product now running, so the same item can answer a different object,
    // or nullptr when no product is set.
    return CBCast<CBManagedObject>(valueForKeyPath(product->keyPathForCollectible()));
}

QList<CBManagedObject*> CBItem::collectibles() const
{
    QList<CBManagedObject*> out;
    const CBProduct* product = CBProduct::current();
    if (!product)
        return out;
    const QVariant value = valueForKeyPath(product->keyPathForCollectibles());
    for (const QVariant& v : value.toList())
        if (auto* o = CBCast<CBManagedObject>(v))
            out.append(o);
    return out;
}

// ---- Lifecycle ----

void CBItem::awakeFromInsert()
{
    // The companion is attached before the base class wakes and before loadTransients(), so both
    // already find it. autoSetUniqueID() then only has to fill in the number.
    if (CBManagedObjectContext* context = managedObjectContext()) {
        for (const CBRelationshipDescription* r : entity()->relationships()) {
            // Matched by the destination entity, not by the relationship's own name. Only the
            // first match gets a companion, because the loop ends there.
            if (r->isToMany() || !r->destinationEntity() || r->destinationEntity()->name() != kItemDelegateKey)
                continue;
            if (CBManagedObject* companion = context->insertNewObject(r->destinationEntityName()))
                setValueForKey(CBVariant(companion), r->name());
            break;
        }
    }
    CBManagedObject::awakeFromInsert();
    loadTransients();
}

void CBItem::awakeFromFetch()
{
    CBManagedObject::awakeFromFetch();
    // True only during this one call, so loadTransients() can tell waking from a later
    // reloadTransients(), which runs with the flag false.
    m_loadingOnWake = true;
    loadTransients();
    m_loadingOnWake = false;
}

// ---- Editing ----

bool CBItem::prepareItemForBeginEdit()
{
    // Sessions do not nest: a second begin answers false and keeps the changes noted so far.
    if (m_itemPrepared)
        return false;
    // Notes left from before the session are dropped, so that processTransientChanges() sees this
    // edit's changes alone.
    if (m_edit)
        m_edit->transientChanged.clear();
    startObservingForKeyPaths(keyPathsNeedsObserving());
    m_itemPrepared = true;
    return true;
}

bool CBItem::prepareItemForEndEdit()
{
    if (!m_itemPrepared)
        return false;
    // The noted changes are lost here, so processTransientChanges() has to run before the session
    // ends.
    if (m_edit)
        m_edit->transientChanged.clear();
    // keyPathsNeedsObserving() is asked a second time and must name the same paths as at the
    // start. A path missing from the second answer would stay observed.
    stopObservingForKeypaths(keyPathsNeedsObserving());
    m_itemPrepared = false;
    return true;
}

void CBItem::startObservingForKeyPaths(const QStringList& keyPaths)
{
    // Called for its side effect: the loop and the observer use m_edit directly and need it to
    // exist.
    edit();
    for (const QString& path : keyPaths) {
        // A path already observed is skipped; a second observer would note and undo each change
        // twice.
        if (m_edit->tokens.contains(path))
            continue;
        // The notification brings only the path, not the old value, so the current one is
        // remembered up front.
        m_edit->values.insert(path, valueForKeyPath(path));
        m_edit->tokens.insert(path, addObserver(path, [this](CBObject*, const QString& changed) {
            // The remembered value is the old one, and the new one replaces it for next time.
            // Going from "A" to "B" to "C", the first undo step restores "A" and the second
            // restores "B".
            const QVariant old = m_edit->values.value(changed);
            m_edit->values.insert(changed, valueForKeyPath(changed));
            // Each path is listed once, in the order of first change, however often it changes.
            // This happens before the undo test, so changes are noted even with undo switched off.
            if (!m_edit->transientChanged.contains(changed))
                m_edit->transientChanged.append(changed);
            CBManagedObjectContext* context = managedObjectContext();
            CBUndoManager* undo = context ? context->undoManager() : nullptr;
            if (!undo || !undo->isUndoRegistrationEnabled())
                return;
            if (!m_alive)
                m_alive = std::make_shared<char>(0);
            // The undo step can outlive the item. m_alive goes away with the item, the weak
            // pointer then expires, and the step does nothing instead of using a dead pointer.
            std::weak_ptr<char> alive = m_alive;
            undo->registerUndo(this, [alive, this, changed, old] {
                // The old value goes back through the key path, so an observer still in place sees
                // it as a change and registers the opposite step in turn.
                if (alive.lock())
                    changeKeyPath(changed, this, old);
            });
        }));
    }
}

void CBItem::stopObservingForKeypaths(const QStringList& keyPaths)
{
    if (!m_edit)
        return;
    for (const QString& path : keyPaths) {
        auto it = m_edit->tokens.find(path);
        if (it == m_edit->tokens.end())
            continue;
        // The token is read through the iterator, so the observer has to be removed before the
        // entry is erased. The list of changed paths is left alone.
        removeObserver(*it);
        m_edit->tokens.erase(it);
        m_edit->values.remove(path);
    }
}

void CBItem::changeKeyPath(const QString& keyPath, CBObject* object, const QVariant& value)
{
    if (object)
        object->setValueForKeyPath(value, keyPath);
}

QStringList& CBItem::transientChanged()
{
    return edit().transientChanged;
}

void CBItem::setTransientChanged(const QStringList& keys)
{
    edit().transientChanged = keys;
}

const QString& CBItem::currentCollectible() const
{
    static const QString none;
    // Reading makes no edit state: without one, a shared empty text is returned by reference.
    return m_edit ? m_edit->currentCollectible : none;
}

void CBItem::setCurrentCollectible(const QString& name)
{
    edit().currentCollectible = name;
}

void CBItem::processTransientChanges()
{
    const CBMetadataRegistry* registry = CBProduct::currentRegistry();
    CBManagedObjectContext* context = managedObjectContext();
    if (!registry || !context)
        return;
    // A copy, because setting relationships below can fire observers that append to the list while
    // it is being walked.
    const QStringList keys = m_edit ? m_edit->transientChanged : QStringList();
    for (const QString& key : keys) {
        const _CBTransientMetadata record = registry->transientMetadataForObject(className(), key);
        // An observed path need not stand for a relationship; one without a metadata record is
        // left as it is.
        if (CBTransientMetadataIsNull(record))
            continue;
        // The save key is a selector ("saveArtistString"): an operation, which key-value coding
        // does not reach.
        const QString& saveKey = record.saveSelectorName;
        // Three sources for the text: the changed key itself when no save key is given, the result
        // of the operation when the item has one of that name, and otherwise the save key read as
        // a key path.
        const QVariant text = saveKey.isEmpty()               ? valueForKeyPath(key)
                              : respondsToSelector(saveKey) ? performSelector(saveKey)
                                                            : valueForKeyPath(saveKey);
        // A cleared field clears the relationship; it never makes a value without a name.
        CBManagedObject* found = nullptr;
        if (!textOf(text).isEmpty())
            found = objectWithEntityName(record.entityName, kDisplayNameKey, text, context);
        // Without the flag the relationship points straight at the found object. It is set only
        // when it differs, so that an unchanged value does not mark the item as modified.
        if (!record.flag) {
            if (CBObjectFromVariant(valueForKey(record.relationshipKey)) != found)
                setValueForKey(CBVariant(found), record.relationshipKey);
        } else if (found) {
            auto* holder = CBCast<CBManagedObject>(valueForKey(record.relationshipKey));
            // With the flag a holder object stands between the item and the value. The record's
            // names do double duty: relationshipKey is also the holder's entity, and entityName is
            // also the key in the holder that takes the value.
            if (!holder)
                holder = context->insertNewObject(record.relationshipKey);
            if (!holder)
                continue;
            holder->setValueForKeyPath(CBVariant(found), record.entityName);
            setValueForKey(CBVariant(holder), record.relationshipKey);
            // The holder's transients were loaded before it was linked to the new value, so they
            // are loaded again.
            if (auto* item = dynamic_cast<CBItem*>(holder))
                item->loadTransients();
        } else {
            // An emptied text unlinks the holder from the item; the holder object itself is not
            // deleted here.
            setValueForKey(QVariant(), record.relationshipKey);
        }
    }
}

// ---- Validation ----

bool CBItem::isNumber(const QVariant& value, const QString& fieldName, int lowerLimit, int upperLimit,
                      CBValidationError* error)
{
    // Nil passes, as an empty field is allowed; a caller that requires a value has to test for it
    // separately.
    if (CBIsNil(value))
        return true;
    bool ok = false;
    // Converting a double rounds it, so 2.5 succeeds with 3. The comparison below catches this,
    // since 3 is not 2.5. A text such as "12abc" already fails in the conversion.
    const qlonglong n = value.toLongLong(&ok);
    // A whole number only: 2.5 or "12abc" is not one.
    if (ok && value.metaType().id() == QMetaType::Double && double(n) != value.toDouble())
        ok = false;
    // Both limits belong to the range: with 1 to 10, both 1 and 10 pass and 11 fails.
    if (ok && n >= lowerLimit && n <= upperLimit)
        return true;
    if (error)
        *error = {QStringLiteral("Stashworks"), 0,
                  QStringLiteral("%1 must be in range %2 to %3").arg(fieldName).arg(lowerLimit).arg(upperLimit)};
    return false;
}

// ---- Dates ----

QString CBItem::getDateStringFromYear(const QVariant& year, const QVariant& month, const QVariant& day)
{
    // Shows as much as is known: all three parts give a long date, year and month give "May 2001",
    // and a year alone gives the year. A day without a month is ignored, and without a year the
    // result is empty.
    const int y = intValue(year), m = intValue(month), d = intValue(day);
    if (y > 0 && m > 0 && d > 0) {
        const QDate date(y, m, d);
        return date.isValid() ? longDateString(date) : QString();
    }
    if (y > 0 && m > 0) {
        // The 4 is a filler that the format never shows. Each month has that day, so the validity
        // test below depends on the month: 13 gives an empty text.
        const QDate date(y, m, 4);
        return date.isValid() ? formatDate(date, QStringLiteral("MMMM yyyy")) : QString();
    }
    // The year is returned as it was typed, not as the number read from it.
    if (y > 0)
        return textOf(year);
    return {};
}

QString CBItem::stringFromDateYear(const QVariant& year, const QVariant& month, const QVariant& day)
{
    const int y = intValue(year), m = intValue(month), d = intValue(day);
    // Missing parts are filled in so that one validity test serves all cases; the formats below
    // then show only parts that were given.
    const QDate date = substitutedDate(y, m, d);
    if (!date.isValid())
        return {};
    if (y > 0 && m > 0 && d > 0)
        return longDateString(date);
    if (y > 0 && m > 0)
        return formatDate(date, QStringLiteral("MMMM yyyy"));
    // Unlike getDateStringFromYear(), this also shows a day and month without a year: 17 and 5
    // give "17 May" in English. A year alone gives an empty text here.
    if (d > 0 && m > 0)
        return formatDate(date, QStringLiteral("d MMMM"));
    return {};
}

QString CBItem::exportYMDToXMLString(const QVariant& year, const QVariant& month, const QVariant& day,
                                     const QString& dateFormat)
{
    const int y = intValue(year), m = intValue(month), d = intValue(day);
    QString xml;
    // The parts are written as typed and escaped, each only when it reads as a positive number.
    if (y >= 1)
        xml += QStringLiteral("<year><displayname>%1</displayname></year>").arg(escaped(textOf(year)));
    if (m > 0)
        xml += QStringLiteral("<month>%1</month>").arg(escaped(textOf(month)));
    if (d > 0)
        xml += QStringLiteral("<day>%1</day>").arg(escaped(textOf(day)));
    // Without a year there is no date element, only the month and day that were given.
    if (y < 1)
        return xml;
    const QDate date = substitutedDate(y, m, d);
    // A day that does not exist, such as 30 February 2001, still exports its parts; only the
    // combined date is left out.
    if (!date.isValid())
        return xml;
    QString text;
    // A caller's format wins. Otherwise the text is as precise as the parts: a year alone is
    // filled up to 10 December for the test above, but only the year is shown.
    if (!dateFormat.isEmpty())
        text = formatDate(date, qtDatePattern(dateFormat));
    else if (m > 0 && d > 0)
        text = longDateString(date);
    else if (m > 0)
        text = formatDate(date, QStringLiteral("MMMM yyyy"));
    else
        text = formatDate(date, QStringLiteral("yyyy"));
    xml += QStringLiteral("<date>%1</date>").arg(escaped(text));
    return xml;
}

void CBItem::exportDateToXMLString(QString& exportString, const QVariant& year, const QVariant& month,
                                   const QVariant& day, const QString& nodeName)
{
    // Appends to the text passed in. The node name is not escaped, so it has to be a valid element
    // name.
    exportString += u'<' + nodeName + u'>';
    exportString += exportYMDToXMLString(year, month, day);
    exportString += QStringLiteral("</") + nodeName + u'>';
}

void CBItem::exportDateToXMLString(QString& exportString, const QDateTime& date, const QString& nodeName)
{
    // An invalid date writes nothing, not even an empty node.
    if (!date.isValid())
        return;
    // The day is taken in local time: 23:30 UTC on 4 January is exported as 5 January where the
    // clock is two hours ahead.
    const QDate local = date.toLocalTime().date();
    exportString += u'<' + nodeName + u'>';
    // These are fixed numeric forms with leading zeros, free of the user's locale, so 5 January
    // 2002 gives 2002-01-05, 2002, 01 and 05.
    exportString += QStringLiteral("<date>%1</date>").arg(local.toString(QStringLiteral("yyyy-MM-dd")));
    exportString += QStringLiteral("<year>%1</year>").arg(local.toString(QStringLiteral("yyyy")));
    exportString += QStringLiteral("<month>%1</month>").arg(local.toString(QStringLiteral("MM")));
    exportString += QStringLiteral("<day>%1</day>").arg(local.toString(QStringLiteral("dd")));
    exportString += QStringLiteral("</") + nodeName + u'>';
}

QString CBItem::exportDateToConnectString(const QVariant& year, const QVariant& month, const QVariant& day)
{
    const int y = intValue(year), m = intValue(month), d = intValue(day);
    // Pads to two digits: 5 gives "05", 12 stays "12".
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // 2001, 5 and 7 give "2001/05/07", without the day "2001/05", and without the year "05/07". A
    // year with a day but no month falls through to the year alone. The parts are not checked
    // against the calendar.
    if (y > 0 && m > 0 && d > 0)
        return QStringLiteral("%1/%2/%3").arg(y).arg(two(m), two(d));
    if (y > 0 && m > 0)
        return QStringLiteral("%1/%2").arg(y).arg(two(m));
    if (m > 0 && d > 0)
        return QStringLiteral("%1/%2").arg(two(m), two(d));
    if (y > 0)
        return QString::number(y);
    // Empty but not null, so a caller that tests isNull() still sees a text.
    return QStringLiteral("");
}

int CBItem::getCurrentDateComponent(const QString& pattern)
{
    // The C locale ensures plain digits that toInt() can read. The pattern should name one numeric
    // part, such as "y" or "d"; one that gives a name, such as "MMMM", answers 0.
    return QLocale::c().toString(QDate::currentDate(), qtDatePattern(pattern)).toInt();
}

int CBItem::integerValue(const QVariant& value)
{
    return intValue(value);
}

// ---- Texts ----

QString CBItem::decodeBPString(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString out = text;
    // The percent sign has to be decoded last. "%2523" contains no "%23", so it correctly becomes
    // "%23"; in the other order that result would be decoded again, to "#".
    out.replace(QStringLiteral("%23"), QStringLiteral("#"), Qt::CaseInsensitive);
    out.replace(QStringLiteral("%25"), QStringLiteral("%"), Qt::CaseInsensitive);
    return out;
}

QString CBItem::reverseBack(const QString& text)
{
    // Turns "Smith, John" into "John Smith". With more parts the whole order is reversed, and a
    // text without ", " comes back unchanged.
    QStringList parts = text.split(QStringLiteral(", "));
    std::reverse(parts.begin(), parts.end());
    return parts.join(u' ');
}

QString CBItem::URIRepresentation() const
{
    return objectID().URIRepresentation().toString();
}

int CBItem::alphaNumericCompare(const QString& other) const
{
    // The title is read by key, and a missing one compares as an empty text.
    return CBString::alphaNumericCompare(textOf(valueForKey(QStringLiteral("Title"))), other);
}

QVariantList CBItem::mainContent()
{
    // The row has four entries in fixed order: icon, first-column text, status icon, and the item
    // itself. Missing ones are filled with an empty text, because readers can only tell them apart
    // by position.
    QVariantList content;
    const QVariant icon = collectibleDefaultItemSmallIcon();
    content.append(CBIsNil(icon) ? QVariant(QStringLiteral("")) : icon);

    QString columnText = QStringLiteral("");
    // Without a provider, or with an empty key from it, the column text stays empty.
    const QString columnKey = firstColumnProvider() ? firstColumnProvider()() : QString();
    if (const CBMetadataRegistry* registry = CBProduct::currentRegistry(); registry && !columnKey.isEmpty()) {
        const QString bindingKeyPath = registry->tableColumnMetadataForKey(columnKey).columnBindingKeyPath;
        // Each part the current object answers is followed; the others are passed over.
        QVariant current = CBVariant(this);
        for (const QString& part : bindingKeyPath.split(u'.', Qt::SkipEmptyParts)) {
            CBObject* object = CBObjectFromVariant(current);
            // A part that is both an operation and a key is performed as an operation. A part the
            // object does not answer leaves current unchanged, so the next part is tried on the
            // same object.
            if (object && (answersKey(object, part) || object->respondsToSelector(part)))
                current = object->respondsToSelector(part) ? object->performSelector(part) : object->valueForKey(part);
        }
        // Only texts and numbers are shown. If the walk ends on an object, a list, a date or nil,
        // the text stays empty; this includes the case where no part was answered and current is
        // still the item.
        switch (current.metaType().id()) {
        case QMetaType::QString:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            columnText = current.toString();
            break;
        default:
            break;
        }
    }
    content.append(columnText);

    QVariant status = QStringLiteral("");
    // Tested first because not every entity has this key. The transformer can be missing too, and
    // then the empty text keeps the place.
    if (answersKey(this, QStringLiteral("CollectionStatus"))) {
        if (CBValueTransformer* t = CBValueTransformer::valueTransformerForName(QStringLiteral("CBNumberCollectionStatusIconTransformer"))) {
            const QVariant image = t->transformedValue(valueForKey(QStringLiteral("CollectionStatus")));
            if (!CBIsNil(image))
                status = image;
        }
    }
    content.append(status);
    content.append(CBVariant(this));
    return content;
}

void CBItem::setMainListFirstColumnProvider(std::function<QString()> provider)
{
    // Replaces the provider for all items; passing an empty function turns the column text off
    // again.
    firstColumnProvider() = std::move(provider);
}
