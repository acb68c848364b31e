/*
 * Gives objects run-time class records, access to values by key and path, and observers that hear
 * of changes. A CBClass holds its own keys and operations; the first lookup runs the pending
 * setups along the superclass chain and merges the results into one table for that class. CBObject
 * reads and writes through these tables, and a successful write ends in didChangeValueForKey,
 * which tells the observers. Observers of dotted paths also place links on the objects along the
 * path. The free functions at the end carry paths, collection operators, comparison and equality
 * over to plain variants. The class table is locked, while observer lists have no lock of their
 * own.
 */
#include "platform/CBObject.h"

#include "platform/CBNameTable.h"
#include "platform/CBSystemLog.h"

#include <QDateTime>
#include <QMutex>
#include <QSet>
#include <atomic>
#include <cmath>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Exceptions

CBException::CBException(QString name, QString reason)
    : m_name(std::move(name)), m_reason(std::move(reason)), m_what((m_name + u": " + m_reason).toUtf8())
{
}

void CBRaise(const QString& name, const QString& reason)
{
    throw CBException(name, reason);
}

void CBRaiseAbstractMethod(const char* function)
{
    CBRaise(QStringLiteral("AbstractMethod"),
            QStringLiteral("!!!!!!!!!!!!!!!!!!!! %1 is an abstract method").arg(QString::fromUtf8(function)));
}

// ---------------------------------------------------------------------------------------------
// Class records

namespace {
struct ClassTable
{
    QMutex mutex;
    QHash<QString, CBClass*> byName;
};

ClassTable& classTable()
{
    // Built on first use, so classes may be defined from static initialisers in other source files
    // whatever order those run in.
    static ClassTable table;
    return table;
}
} // namespace

CBClass::CBClass(QString name, const CBClass* superclass, Factory factory)
    : m_name(std::move(name)), m_superclass(superclass), m_factory(std::move(factory))
{
}

const CBClass* CBClass::rootClass()
{
    static const CBClass* root = &define(QStringLiteral("CBObject"), nullptr, {});
    return root;
}

// The first definition of a name wins: a later call gets the existing record, and its superclass,
// factory and setup are dropped. Records are never deleted, which is why bare pointers to them can
// be handed out and kept.
CBClass& CBClass::define(const QString& name, const CBClass* superclass, Factory factory,
                         void (*setup)(CBClass&))
{
    ClassTable& table = classTable();
    CBClass* record = nullptr;
    {
        QMutexLocker lock(&table.mutex);
        if (CBClass* existing = table.byName.value(name))
            return *existing;
        record = new CBClass(name, superclass, std::move(factory));
        // Only stored here. The setup runs at the first lookup, after this lock has been released,
        // so it may itself define or look up other classes without locking the table twice.
        record->m_setup = setup;
        table.byName.insert(name, record);
    }
    return *record;
}

// Runs the setup once, even when several threads ask together. A setup must not look up keys or
// operations on its own record: that would enter the same call_once again before it has finished.
void CBClass::ensureSetUp() const
{
    if (m_setup)
        std::call_once(m_setupOnce, [this] { m_setup(const_cast<CBClass&>(*this)); });
}

const CBClass* CBClass::named(const QString& name)
{
    ClassTable& table = classTable();
    QMutexLocker lock(&table.mutex);
    return table.byName.value(name);
}

CBObject* CBClass::instantiate(const QString& name)
{
    const CBClass* record = named(name);
    return record ? record->instantiate() : nullptr;
}

// The walk starts at the class itself, so a class counts as a subclass of itself.
bool CBClass::isSubclassOf(const CBClass* other) const
{
    for (const CBClass* c = this; c; c = c->m_superclass)
        if (c == other)
            return true;
    return false;
}

bool CBClass::isSubclassOf(const QString& name) const
{
    for (const CBClass* c = this; c; c = c->m_superclass)
        if (c->m_name == name)
            return true;
    return false;
}

void CBClass::addKey(const QString& key, Getter getter, Setter setter)
{
    addTypedKey(key, std::move(getter), std::move(setter), nullptr);
}

// Keys and operations have to be registered before the first lookup on this class or on a
// subclass. flattenChain merges them once and keeps pointers to the stored entries, so a later
// addition would not be found and could move entries that are pointed to.
void CBClass::addTypedKey(const QString& key, Getter getter, Setter setter, Accepts accepts)
{
    m_keys.insert(key, Key{std::move(getter), std::move(setter), accepts});
}

void CBClass::addOperation(const QString& selector, Operation operation)
{
    m_operations.insert(selector, std::move(operation));
}

// The merged view of a class and its superclasses. Getters and setters are separate tables so that
// each is inherited alone: a subclass that registers only a setter for a key still gets the getter
// of its superclass.
struct CBClass::Chain
{
    CBNameTable<const Getter*> getters;
    CBNameTable<const Key*> setters;
    CBNameTable<const Operation*> operations;
};

// Walks from this class up to the root and relies on CBNameTable keeping the first value inserted
// under a name, so an override hides what it overrides. Later lookups cost one hash probe instead
// of a walk up the chain. call_once also makes the finished table visible to other threads.
void CBClass::flattenChain() const
{
    std::call_once(m_chainOnce, [this] {
        // Lives as long as the record, that is for the whole process.
        auto* chain = new Chain;
        for (const CBClass* c = this; c; c = c->m_superclass) {
            c->ensureSetUp();
            // The nearest class's entry was inserted first and stays.
            for (auto it = c->m_keys.cbegin(); it != c->m_keys.cend(); ++it) {
                if (it->getter)
                    chain->getters.insert(it.key(), &it->getter);
                if (it->setter)
                    chain->setters.insert(it.key(), &*it);
            }
            for (auto it = c->m_operations.cbegin(); it != c->m_operations.cend(); ++it)
                chain->operations.insert(it.key(), &*it);
        }
        m_chain = chain;
    });
}

const CBClass::Getter* CBClass::getter(const QString& key) const
{
    flattenChain();
    return m_chain->getters.value(key, nullptr);
}

// Answers the whole key record, not just the setter, so that the setter and its test for
// acceptable values come from the same class.
const CBClass::Key* CBClass::setterKey(const QString& key) const
{
    flattenChain();
    return m_chain->setters.value(key, nullptr);
}

const CBClass::Setter* CBClass::setter(const QString& key) const
{
    const Key* record = setterKey(key);
    return record ? &record->setter : nullptr;
}

// A key without a setter accepts nothing; a setter registered without a test accepts every value.
bool CBClass::setterAccepts(const QString& key, const QVariant& value) const
{
    const Key* record = setterKey(key);
    return record && (!record->accepts || record->accepts(value));
}

// Finds the setter and tests the value in one lookup. `accepts` is written only when a setter
// exists, so the caller must give it a starting value.
const CBClass::Setter* CBClass::setter(const QString& key, const QVariant& value, bool* accepts) const
{
    const Key* record = setterKey(key);
    if (!record)
        return nullptr;
    *accepts = !record->accepts || record->accepts(value);
    return &record->setter;
}

const CBClass::Operation* CBClass::operation(const QString& selector) const
{
    flattenChain();
    return m_chain->operations.value(selector, nullptr);
}

bool CBClass::respondsTo(const QString& selector) const
{
    if (operation(selector))
        return true;
    // A key's getter answers its name; its setter answers "setKey:".
    if (getter(selector))
        return true;
    // For "setName:" the size is 8, so mid(3, 4) gives "Name"; that spelling is tried first, then
    // "name". The size test keeps out "set:", whose key would be empty and leave key[0] without a
    // character to read.
    if (selector.startsWith(u"set") && selector.endsWith(u':') && selector.size() > 4) {
        QString key = selector.mid(3, selector.size() - 4);
        if (setter(key))
            return true;
        key[0] = key[0].toLower();
        return setter(key) != nullptr;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Objects

struct CBKeyPathObservation;

struct CBObject::Observers
{
    struct Entry
    {
        int token;
        // For a link: the rest of the observed path, from this object on.
        QString keyPath;
        // A plain observer's callback; shared, so that it outlives its removal while it runs.
        std::shared_ptr<const ObserverCallback> callback;
        // An observer of a path of several keys: its entry on the root, or one of its links.
        std::shared_ptr<CBKeyPathObservation> path;
        bool isLink = false;
        size_t level = 0; // a link's place in path->links
    };
    std::vector<Entry> entries;
    // Set by the destructor; a round of telling holds the list and stops when it sees this.
    bool destroyed = false;

    // The pointer leads into the vector, so adding or erasing an entry may invalidate it. Callers
    // copy what they need before running anything that can change the list.
    const Entry* find(int token) const
    {
        for (const Entry& e : entries)
            if (e.token == token)
                return &e;
        return nullptr;
    }
};

namespace {

int nextObserverToken()
{
    // Tokens are never reused: a stale token, or a round of telling under way, must not meet a
    // newer observer under it.
    static std::atomic<int> next{1};
    return next++;
}

// A change of `key` reaches the observers of that key and of the paths that start with it.
bool keyPathStartsWithKey(const QString& keyPath, const QString& key)
{
    // A change of "a" concerns "a" and "a.b" but not "ab": the character after the prefix has to
    // be a dot.
    return keyPath == key
           || (keyPath.size() > key.size() && keyPath.startsWith(key) && keyPath.at(key.size()) == u'.');
}

} // namespace

// An observer of a path a.b.c registered on its root. The root's entry hears a change of a; a
// link on the current value of a hears b.c, one on the current a.b hears c. Any of them being
// told re-resolves the path, moving links to the objects now along it, before the callback runs.
struct CBKeyPathObservation : std::enable_shared_from_this<CBKeyPathObservation>
{
    struct Link
    {
        // Either both fields are set, and the object carries an entry with this token, or the link
        // is empty with a null object and token 0.
        CBObject* object = nullptr;
        int token = 0;
    };

    CBObject* root = nullptr;
    QString keyPath;
    QStringList steps;
    std::shared_ptr<const CBObject::ObserverCallback> callback;
    // links[i] sits on the object reached after steps[0..i].
    std::vector<Link> links;
    bool removed = false;

    // Both the root's entries and the links are added here, creating the list on first use. The
    // answer is the entry's own token.
    static int addEntry(CBObject* object, CBObject::Observers::Entry entry)
    {
        if (!object->m_observers)
            object->m_observers = std::make_shared<CBObject::Observers>();
        object->m_observers->entries.push_back(std::move(entry));
        return object->m_observers->entries.back().token;
    }

    static void eraseEntry(CBObject* object, int token)
    {
        if (!object->m_observers)
            return;
        std::erase_if(object->m_observers->entries,
                      [token](const CBObject::Observers::Entry& e) { return e.token == token; });
        // An object nobody observes any more keeps no list: a controller that watched 50,000
        // objects would otherwise leave each one an empty list behind. A round of telling that
        // holds the old list finds nothing more in it.
        if (object->m_observers->entries.empty())
            object->m_observers.reset();
    }

    // Walks the path from the root and makes each link sit on the object now found at its step.
    // For "a.b.c" link 0 sits on the value of a and observes "b.c", link 1 on the value of a.b and
    // observes "c". Once a step gives no object, `current` stays null and all later links are
    // taken off.
    void relink()
    {
        CBObject* current = root;
        for (size_t i = 0; i < links.size(); ++i) {
            // A list (a to-many step), nil or any other value ends the path here.
            CBObject* next = current ? CBObjectFromVariant(current->valueForKey(steps[qsizetype(i)])) : nullptr;
            Link& link = links[i];
            // A link whose object is unchanged keeps its entry and token, so a round of telling
            // that has already noted the token still finds it.
            if (link.object != next) {
                if (link.object)
                    eraseEntry(link.object, link.token);
                link = {};
                if (next) {
                    CBObject::Observers::Entry entry;
                    entry.token = nextObserverToken();
                    // For "a.b.c" and i = 0, mid(1) leaves "b.c"; for i = 1 it leaves "c".
                    entry.keyPath = steps.mid(qsizetype(i) + 1).join(u'.');
                    entry.path = shared_from_this();
                    entry.isLink = true;
                    entry.level = i;
                    link = {next, addEntry(next, std::move(entry))};
                }
            }
            current = next;
        }
    }

    // Takes the links off the other objects and marks the observation as finished. The root's own
    // entry is not touched: removeObserver erases it beforehand, and the destructor discards the
    // whole list.
    void detach()
    {
        removed = true;
        for (Link& link : links) {
            if (link.object)
                eraseEntry(link.object, link.token);
            link = {};
        }
    }
};

namespace {
std::atomic<quint64> s_nextSerial{1};
} // namespace

// Relaxed order is enough, since the serial only has to be unique and orders no other memory.
CBObject::CBObject() : m_serial(s_nextSerial.fetch_add(1, std::memory_order_relaxed)) {}

// Orders by identityRank first and by creation serial within a rank. Null sorts before any object,
// and the result is 0 only for equal rank and serial.
int CBObject::compareIdentity(const CBObject* other) const
{
    if (!other)
        return 1;
    if (identityRank() != other->identityRank())
        return identityRank() < other->identityRank() ? -1 : 1;
    return m_serial < other->m_serial ? -1 : (m_serial > other->m_serial ? 1 : 0);
}

CBObject::~CBObject()
{
    if (!m_observers)
        return;
    // Moving the list out leaves m_observers null. A path may lead back to this same object, and
    // detach then calls eraseEntry on it; with no list there, the call returns at once instead of
    // erasing from the vector this loop is walking.
    std::shared_ptr<Observers> list = std::move(m_observers);
    list->destroyed = true;
    for (const Observers::Entry& e : list->entries) {
        if (!e.path)
            continue;
        if (e.isLink) {
            // An object along someone's path: that observer simply loses the link.
            CBKeyPathObservation::Link& link = e.path->links[e.level];
            // Emptied without eraseEntry, because the list goes away with this object. If the link
            // kept its pointer, the next relink or detach would reach into a destroyed object.
            if (link.object == this)
                link = {};
        } else {
            // The root: its links on other objects go with it.
            e.path->detach();
        }
    }
}

const CBClass* CBObject::staticClass()
{
    return CBClass::rootClass();
}

const CBClass* CBObject::objectClass() const
{
    return CBClass::rootClass();
}

QString CBObject::className() const
{
    return objectClass()->name();
}

bool CBObject::isKindOfClass(const QString& name) const
{
    return objectClass()->isSubclassOf(name);
}

bool CBObject::respondsToSelector(const QString& selector) const
{
    return objectClass()->respondsTo(selector);
}

// An operation goes before a getter of the same name. A getter is tried only for a call without
// arguments, and a selector that matches neither gives an invalid variant.
QVariant CBObject::performSelector(const QString& selector, const QVariantList& arguments)
{
    if (const CBClass::Operation* op = objectClass()->operation(selector))
        return (*op)(this, arguments);
    if (arguments.isEmpty())
        if (const CBClass::Getter* get = objectClass()->getter(selector))
            return (*get)(this);
    return {};
}

QVariant CBObject::valueForKey(const QString& key) const
{
    if (const CBClass::Getter* get = objectClass()->getter(key))
        return (*get)(this);
    return valueForUndefinedKey(key);
}

void CBObject::setValueForKey(const QVariant& value, const QString& key)
{
    if (!setValueThroughClassRecord(value, key))
        setValueForUndefinedKey(value, key);
}

// True means that the class record dealt with the key, not that the value was stored. A refused
// value is logged and also answers true, so setValueForKey does not go on to treat a known key as
// undefined.
bool CBObject::setValueThroughClassRecord(const QVariant& value, const QString& key)
{
    bool accepts = false;
    const CBClass::Setter* set = objectClass()->setter(key, value, &accepts);
    if (!set)
        return false;
    if (!accepts) {
        CBTyped::reportBadValue(this, key, value);
        return true;
    }
    // The setter runs between the two calls because didChangeValueForKey tells the observers and
    // re-resolves paths, both of which must read the new value.
    willChangeValueForKey(key);
    (*set)(this, value);
    didChangeValueForKey(key);
    return true;
}

QVariant CBObject::valueForKeyPath(const QString& keyPath) const
{
    return CBValueForKeyPath(CBVariant(const_cast<CBObject*>(this)), keyPath);
}

void CBObject::setValueForKeyPath(const QVariant& value, const QString& keyPath)
{
    CBSetValueForKeyPath(CBVariant(this), value, keyPath);
}

QVariant CBObject::valueForUndefinedKey(const QString&) const
{
    return {};
}

void CBObject::setValueForUndefinedKey(const QVariant&, const QString&)
{
}

void CBObject::willChangeValueForKey(const QString&)
{
}

// The object's own hook runs before any observer. Observers are then told in the order of their
// entries, each found again by token just before its turn.
void CBObject::didChangeValueForKey(const QString& key)
{
    ownValueDidChange(key);
    if (!m_observers)
        return;
    // Held for the round: an observer may destroy this object, and the list says so.
    const std::shared_ptr<Observers> list = m_observers;
    // Tokens are noted instead of pointers because a callback may add or remove observers and so
    // move the entries. An observer added during the round is not in this list and first hears the
    // next change.
    std::vector<int> toTell;
    for (const Observers::Entry& e : list->entries)
        if (keyPathStartsWithKey(e.keyPath, key))
            toTell.push_back(e.token);
    for (int token : toTell) {
        if (list->destroyed)
            return;
        // Skip observers removed by an earlier callback of this round.
        const Observers::Entry* e = list->find(token);
        if (!e)
            continue;
        // A path observer is called with the root and the full path, whichever object along the
        // way changed. The local pointer keeps the observation alive if its entries are erased
        // meanwhile.
        if (std::shared_ptr<CBKeyPathObservation> path = e->path) {
            if (path->removed)
                continue;
            // This may add or erase entries on this very object, so `e` must not be used after it;
            // what follows reads only from `path`.
            path->relink();
            std::shared_ptr<const ObserverCallback> callback = path->callback;
            (*callback)(path->root, path->keyPath);
        } else {
            // Callback and path are copied out first: the callback may remove its own observer or
            // add others, after which `e` no longer points to a valid entry.
            std::shared_ptr<const ObserverCallback> callback = e->callback;
            const QString keyPath = e->keyPath;
            (*callback)(this, keyPath);
        }
    }
}

int CBObject::addObserver(const QString& keyPath, ObserverCallback callback)
{
    return addObserver(keyPath, std::make_shared<const ObserverCallback>(std::move(callback)));
}

// Answers 0 for a null or empty callback and registers nothing. A single key needs just one entry
// on this object; a dotted path also gets a shared observation that follows the objects along it.
int CBObject::addObserver(const QString& keyPath, std::shared_ptr<const ObserverCallback> shared)
{
    if (!shared || !*shared)
        return 0;
    Observers::Entry entry;
    entry.token = nextObserverToken();
    entry.keyPath = keyPath;
    if (!keyPath.contains(u'.')) {
        entry.callback = std::move(shared);
        return CBKeyPathObservation::addEntry(this, std::move(entry));
    }
    // Has to be owned by a shared_ptr before relink runs, since relink hands shared_from_this to
    // the link entries.
    auto path = std::make_shared<CBKeyPathObservation>();
    path->root = this;
    path->keyPath = keyPath;
    path->steps = keyPath.split(u'.');
    path->callback = std::move(shared);
    // One link fewer than steps: "a.b.c" has three steps and two links. The value of the last step
    // is not observed itself; its change is heard on the object that holds it.
    path->links.resize(size_t(path->steps.size() - 1));
    entry.path = path;
    // Only the root entry's token is given out. The links have tokens of their own, which change
    // whenever they move.
    const int token = CBKeyPathObservation::addEntry(this, std::move(entry));
    path->relink();
    return token;
}

void CBObject::removeObserver(int token)
{
    if (!m_observers)
        return;
    const Observers::Entry* e = m_observers->find(token);
    // Links are the runtime's own; only what addObserver answered can be removed.
    if (!e || e->isLink)
        return;
    // Copied before erasing, because `e` dangles once the entry is gone and the entry may have
    // been holding the observation alive.
    std::shared_ptr<CBKeyPathObservation> path = e->path;
    CBKeyPathObservation::eraseEntry(this, token);
    if (path)
        path->detach();
}

bool CBObject::hasObservers() const
{
    // Links count as well, so this is also true for an object that merely lies along a path
    // observed from elsewhere.
    return m_observers && !m_observers->entries.empty();
}

// ---------------------------------------------------------------------------------------------
// Key-value coding on plain values

bool CBIsNumberVariant(const QVariant& v, bool countBool)
{
    // Bool is settled before the switch because callers differ on whether a truth value counts as
    // a number.
    if (v.metaType().id() == QMetaType::Bool)
        return countBool;
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

CBObject* CBObjectFromVariant(const QVariant& value)
{
    // The type has to be exactly CBObject*. A variant made from a pointer to a derived class has
    // another meta type and gives null.
    if (value.metaType() == QMetaType::fromType<CBObject*>())
        return value.value<CBObject*>();
    return nullptr;
}

bool CBIsObjectVariant(const QVariant& value)
{
    // True also for a stored null pointer, for which CBObjectFromVariant answers null.
    return value.metaType() == QMetaType::fromType<CBObject*>();
}

// ---------------------------------------------------------------------------------------------
// Typed values

bool CBTyped::isListVariant(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QVariantList || v.metaType().id() == QMetaType::QStringList;
}

// On false `out` is left unwritten. That covers values that are no number as well as infinities
// and NaN, which no range test could place.
bool CBTyped::numberFromVariant(const QVariant& value, long double* out)
{
    if (!CBIsNumberVariant(value))
        return false;
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return false;
        *out = d;
        return true;
    }
    // Unsigned types are read as unsigned, because a 64-bit value above the signed maximum would
    // come out negative through toLongLong.
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        *out = (long double)value.toULongLong();
        return true;
    default:
        *out = (long double)value.toLongLong();
        return true;
    }
}

bool CBTyped::wholeNumberFits(long double number, long double lowest, long double highest)
{
    // With limits 0 and 255, 2.5 fails because trunc gives 2, and 300 fails the upper limit; 255
    // passes, as both ends are included. NaN fails the first comparison.
    return number == std::trunc(number) && number >= lowest && number <= highest;
}

namespace {

// How a value shows in a log line: its type and, for plain values, the value.
QString describeValue(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("nil");
    if (CBObject* object = CBObjectFromVariant(value))
        return QStringLiteral("a %1").arg(object->className());
    if (CBTyped::isListVariant(value))
        return QStringLiteral("a list of %1").arg(value.toList().size());
    QString text = value.toString();
    if (text.size() > 40)
        text = text.left(40) + u'…';
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(value.metaType().name()), text);
}

} // namespace

void CBTyped::reportBadValue(const CBObject* object, const QString& key, const QVariant& value)
{
    CBSystemLog(QStringLiteral("%1.%2 does not take %3; the value is ignored")
                    .arg(object->className(), key, describeValue(value)));
}

void CBTyped::reportBadArguments(const CBObject* object, const QString& selector, const QVariantList& arguments,
                                 qsizetype expected, int badIndex)
{
    // A negative index says that the number of arguments was wrong. Otherwise it is the zero-based
    // place of the bad one, logged counting from 1.
    if (badIndex < 0)
        CBSystemLog(QStringLiteral("%1 %2 takes %3 arguments, not %4; the call is ignored")
                        .arg(object->className(), selector)
                        .arg(expected)
                        .arg(arguments.size()));
    else
        CBSystemLog(QStringLiteral("%1 %2 does not take %3 as argument %4; the call is ignored")
                        .arg(object->className(), selector, describeValue(arguments.value(badIndex)))
                        .arg(badIndex + 1));
}

namespace {

bool isList(const QVariant& v)
{
    return CBTyped::isListVariant(v);
}

bool isInteger(const QVariant& v)
{
    int id = v.metaType().id();
    return CBIsNumberVariant(v) && id != QMetaType::Double && id != QMetaType::Float;
}

bool isStringVariant(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QString;
}

// Adds a value to a union, flattening lists so that a path through two to-many steps gives one list.
void appendFlattened(QVariantList& out, const QVariant& v)
{
    // Nil is dropped at every depth: a list of 1 and an inner list of 2 and nil adds just 1 and 2.
    if (CBIsNil(v))
        return;
    if (isList(v)) {
        for (const QVariant& e : v.toList())
            appendFlattened(out, e);
        return;
    }
    out.append(v);
}

// Lets the operators treat every receiver alike: nil is an empty list and a single value a list of
// one.
QVariantList asList(const QVariant& v)
{
    if (CBIsNil(v))
        return {};
    if (isList(v))
        return v.toList();
    return {v};
}

// `rest` is the path after the operator and is read from each element before combining. An unknown
// operator gives an invalid variant.
QVariant collectionOperator(const QString& op, const QVariant& receiver, const QString& rest)
{
    // Counts the receiver's own elements and ignores `rest`; it comes before the flattening below,
    // so nested lists count as one element each.
    if (op == u"@count") {
        if (receiver.metaType().id() == QMetaType::QVariantMap)
            return qlonglong(receiver.toMap().size());
        return qlonglong(asList(receiver).size());
    }
    QVariantList values;
    for (const QVariant& element : asList(receiver))
        appendFlattened(values, rest.isEmpty() ? element : CBValueForKeyPath(element, rest));
    if (op == u"@sum" || op == u"@avg") {
        // Both sums are kept because the type is known only at the end. 1 and 2 sum to the integer
        // 3, while 1 and 2.5 give the double 3.5. The average is always a double, 1.5 for 1 and 2.
        // With no values the sum is the integer 0 and the average an invalid variant.
        bool allIntegers = true;
        double sum = 0;
        qlonglong intSum = 0;
        for (const QVariant& v : values) {
            if (!isInteger(v))
                allIntegers = false;
            sum += v.toDouble();
            intSum += v.toLongLong();
        }
        if (op == u"@sum")
            return allIntegers ? QVariant(intSum) : QVariant(sum);
        return values.isEmpty() ? QVariant() : QVariant(sum / double(values.size()));
    }
    if (op == u"@min" || op == u"@max") {
        QVariant best;
        for (const QVariant& v : values) {
            if (CBIsNil(best)) {
                best = v;
                continue;
            }
            // Only a strictly smaller or larger value replaces the best so far, so among equals
            // the first one stays.
            int c = CBCompareValues(v, best);
            if ((op == u"@min" && c < 0) || (op == u"@max" && c > 0))
                best = v;
        }
        return best;
    }
    if (op == u"@distinctUnionOfObjects" || op == u"@unionOfObjects") {
        if (op == u"@unionOfObjects")
            return values;
        // The first of several equal values is kept, in its original order. Equality is that of
        // CBValuesEqual, so 1 and 1.0 merge while 1 and "1" both stay. Every value is compared
        // with all those kept, so the cost grows with the square of the list.
        QVariantList distinct;
        for (const QVariant& v : values) {
            bool seen = false;
            for (const QVariant& d : distinct)
                if (CBValuesEqual(d, v)) {
                    seen = true;
                    break;
                }
            if (!seen)
                distinct.append(v);
        }
        return distinct;
    }
    return {};
}

} // namespace

QVariant CBValueForKey(const QVariant& receiver, const QString& key)
{
    if (CBIsNil(receiver))
        return {};
    if (key.startsWith(u'@'))
        return collectionOperator(key, receiver, {});
    if (CBObject* object = CBObjectFromVariant(receiver))
        return object->valueForKey(key);
    // Reads the key from every element and joins the results. Nil results vanish and list results
    // are spread out, so positions in the answer need not match those in the receiver.
    if (isList(receiver)) {
        QVariantList out;
        for (const QVariant& element : receiver.toList())
            appendFlattened(out, CBValueForKey(element, key));
        return out;
    }
    if (receiver.metaType().id() == QMetaType::QVariantMap)
        return receiver.toMap().value(key);
    if (receiver.metaType().id() == QMetaType::QVariantHash)
        return receiver.toHash().value(key);
    return {};
}

namespace {

// The keys of a dotted path, split once per thread: splitting anew made two texts for every step
// of every object a fetch matches in memory. Paths come from code and tables; a thread that meets
// very many keeps splitting the rest anew.
QStringList keysOfPath(const QString& keyPath)
{
    // One table per thread, so no lock is needed.
    thread_local CBNameTable<QStringList> split;
    if (const QStringList* known = split.lookup(keyPath))
        return *known;
    QStringList keys = keyPath.split(u'.', Qt::KeepEmptyParts);
    if (split.size() < 4096)
        split.insert(keyPath, keys);
    return keys;
}

} // namespace

QVariant CBValueForKeyPath(const QVariant& receiver, const QString& keyPath)
{
    if (!keyPath.contains(u'.')) {
        if (keyPath.startsWith(u'@'))
            return collectionOperator(keyPath, receiver, QString());
        return CBValueForKey(receiver, keyPath);
    }
    const QStringList keys = keysOfPath(keyPath);
    QVariant current = receiver;
    qsizetype start = 0;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString& key = keys[i];
        const bool last = i + 1 == keys.size();
        const qsizetype dot = start + key.size();
        if (key.startsWith(u'@'))
            return collectionOperator(key, current, last ? QString() : keyPath.mid(dot + 1));
        // "key.@count" at the end: an object may count a to-many key without listing it.
        if (i + 2 == keys.size() && keys[i + 1] == u"@count")
            if (const CBObject* object = CBObjectFromVariant(current))
                if (const qsizetype count = object->countOfValuesForKey(key); count >= 0)
                    return qlonglong(count);
        // Also reached when countOfValuesForKey answers a negative number: the values are then
        // fetched here and the next turn counts them.
        current = CBValueForKey(current, key);
        if (last || CBIsNil(current))
            return current;
        start = dot + 1;
    }
    return current;
}

void CBSetValueForKeyPath(const QVariant& receiver, const QVariant& value, const QString& keyPath)
{
    if (CBIsNil(receiver))
        return;
    // Splitting at the last dot makes "a.b.c" read a.b and then set c on what it finds.
    qsizetype dot = keyPath.lastIndexOf(u'.');
    QVariant target = dot < 0 ? receiver : CBValueForKeyPath(receiver, keyPath.left(dot));
    QString key = dot < 0 ? keyPath : keyPath.mid(dot + 1);
    if (CBObject* object = CBObjectFromVariant(target)) {
        object->setValueForKey(value, key);
        return;
    }
    // A list passes the value on to each element, here with a key that has no dot left. Other
    // targets, maps included, are left as they are.
    if (isList(target))
        for (const QVariant& element : target.toList())
            CBSetValueForKeyPath(element, value, key);
}

// Gives -1, 0 or 1 for sorting, with nil before everything else and two nils equal. The pairings
// are tried from the most specific to a plain comparison of texts.
int CBCompareValues(const QVariant& left, const QVariant& right)
{
    bool leftNil = CBIsNil(left), rightNil = CBIsNil(right);
    if (leftNil || rightNil)
        return leftNil == rightNil ? 0 : (leftNil ? -1 : 1);
    if (CBIsNumberVariant(left) && CBIsNumberVariant(right)) {
        // Integers are compared as 64-bit integers, since large neighbours such as
        // 9007199254740992 and 9007199254740993 become the same double.
        if (isInteger(left) && isInteger(right)) {
            qlonglong a = left.toLongLong(), b = right.toLongLong();
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        double a = left.toDouble(), b = right.toDouble();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if (CBIsNumberVariant(left) != CBIsNumberVariant(right)) {
        // A number against a text: by value when the text is a number.
        bool ok = false;
        // Just one side is a text, so `ok` speaks for that side alone. 9 against "10" gives -1 by
        // value, where a text comparison would put "10" first. A text that is no number falls
        // through to the later tests.
        double a = CBIsNumberVariant(left) ? left.toDouble() : left.toString().toDouble(&ok);
        double b = CBIsNumberVariant(right) ? right.toDouble() : right.toString().toDouble(&ok);
        if (ok)
            return a < b ? -1 : (a > b ? 1 : 0);
    }
    int lt = left.metaType().id(), rt = right.metaType().id();
    if ((lt == QMetaType::QDateTime || lt == QMetaType::QDate) && (rt == QMetaType::QDateTime || rt == QMetaType::QDate)) {
        // A plain date becomes the start of its day, so it sorts before any later time on that
        // day.
        QDateTime a = left.toDateTime(), b = right.toDateTime();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if (CBIsObjectVariant(left) && CBIsObjectVariant(right)) {
        const CBObject* a = CBObjectFromVariant(left);
        const CBObject* b = CBObjectFromVariant(right);
        if (a == b)
            return 0;
        if (!a || !b)
            return a ? 1 : -1;
        return a->compareIdentity(b);
    }
    // The last resort compares the text forms by code unit, so every capital A to Z sorts before a
    // lower-case a to z.
    int c = QString::compare(left.toString(), right.toString(), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Stricter than a CBCompareValues result of 0: 1 and "1" compare as 0 there but are not equal
// here. Code that mixes sorting with removal of duplicates has to allow for this.
bool CBValuesEqual(const QVariant& left, const QVariant& right)
{
    bool leftNil = CBIsNil(left), rightNil = CBIsNil(right);
    if (leftNil || rightNil)
        return leftNil && rightNil;
    if (CBIsNumberVariant(left) && CBIsNumberVariant(right)) {
        if (isInteger(left) && isInteger(right))
            return left.toLongLong() == right.toLongLong();
        return left.toDouble() == right.toDouble();
    }
    // QVariant's own == would find "1" equal to 1; a number equals only numbers, a string only strings.
    if (CBIsNumberVariant(left) || CBIsNumberVariant(right))
        return false;
    // The strings are read in place, without copying them out of the variants. The type tests must
    // come first, because the casts take the stored bytes for a QString unchecked.
    if (isStringVariant(left) || isStringVariant(right))
        return isStringVariant(left) && isStringVariant(right)
            && *static_cast<const QString*>(left.constData()) == *static_cast<const QString*>(right.constData());
    // Objects are equal only when they are the same object; their contents are not compared.
    if (CBIsObjectVariant(left) || CBIsObjectVariant(right))
        return CBObjectFromVariant(left) == CBObjectFromVariant(right);
    // A QStringList and a QVariantList with the same texts in the same order are equal, because
    // both are converted before their elements are compared.
    if (isList(left) && isList(right)) {
        QVariantList a = left.toList(), b = right.toList();
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!CBValuesEqual(a[i], b[i]))
                return false;
        return true;
    }
    // Whatever is left, such as dates and maps, uses QVariant's own comparison.
    return left == right;
}
