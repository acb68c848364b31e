#include "platform/CBObject.h"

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
        record->m_setup = setup;
        table.byName.insert(name, record);
    }
    return *record;
}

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
    m_keys.insert(key, Key{std::move(getter), std::move(setter)});
}

void CBClass::addOperation(const QString& selector, Operation operation)
{
    m_operations.insert(selector, std::move(operation));
}

const CBClass::Getter* CBClass::getter(const QString& key) const
{
    for (const CBClass* c = this; c; c = c->m_superclass) {
        c->ensureSetUp();
        auto it = c->m_keys.constFind(key);
        if (it != c->m_keys.constEnd() && it->getter)
            return &it->getter;
    }
    return nullptr;
}

const CBClass::Setter* CBClass::setter(const QString& key) const
{
    for (const CBClass* c = this; c; c = c->m_superclass) {
        c->ensureSetUp();
        auto it = c->m_keys.constFind(key);
        if (it != c->m_keys.constEnd() && it->setter)
            return &it->setter;
    }
    return nullptr;
}

const CBClass::Operation* CBClass::operation(const QString& selector) const
{
    for (const CBClass* c = this; c; c = c->m_superclass) {
        c->ensureSetUp();
        auto it = c->m_operations.constFind(selector);
        if (it != c->m_operations.constEnd())
            return &*it;
    }
    return nullptr;
}

bool CBClass::respondsTo(const QString& selector) const
{
    if (operation(selector))
        return true;
    // A key's getter answers its name; its setter answers "setKey:".
    if (getter(selector))
        return true;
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

struct CBObject::Observers
{
    struct Entry
    {
        int token;
        QString keyPath;
        ObserverCallback callback;
    };
    std::vector<Entry> entries;
};

CBObject::CBObject() = default;
CBObject::~CBObject() = default;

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
    if (const CBClass::Setter* set = objectClass()->setter(key)) {
        willChangeValueForKey(key);
        (*set)(this, value);
        didChangeValueForKey(key);
        return;
    }
    setValueForUndefinedKey(value, key);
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

void CBObject::didChangeValueForKey(const QString& key)
{
    if (!m_observers)
        return;
    // Copy first: an observer may remove itself (or others) while being told.
    std::vector<std::pair<int, ObserverCallback>> toTell;
    for (const auto& e : m_observers->entries)
        if (e.keyPath == key || (e.keyPath.size() > key.size() && e.keyPath.startsWith(key)
                                 && e.keyPath.at(key.size()) == u'.'))
            toTell.emplace_back(e.token, e.callback);
    for (auto& [token, callback] : toTell) {
        // Skip observers removed by an earlier callback of this round.
        if (!m_observers)
            return;
        bool stillThere = false;
        QString path;
        for (const auto& e : m_observers->entries)
            if (e.token == token) {
                stillThere = true;
                path = e.keyPath;
                break;
            }
        if (stillThere)
            callback(this, path);
    }
}

int CBObject::addObserver(const QString& keyPath, ObserverCallback callback)
{
    if (!m_observers)
        m_observers = std::make_unique<Observers>();
    // Tokens are never reused (not even after the last observer is gone and the list is dropped):
    // a stale token, or a round of telling under way, must not meet a newer observer under it.
    static std::atomic<int> nextToken{1};
    int token = nextToken++;
    m_observers->entries.push_back({token, keyPath, std::move(callback)});
    return token;
}

void CBObject::removeObserver(int token)
{
    if (!m_observers)
        return;
    auto& entries = m_observers->entries;
    std::erase_if(entries, [token](const Observers::Entry& e) { return e.token == token; });
    if (entries.empty())
        m_observers.reset();
}

// ---------------------------------------------------------------------------------------------
// Key-value coding on plain values

bool CBIsNumberVariant(const QVariant& v, bool countBool)
{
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
    if (value.metaType() == QMetaType::fromType<CBObject*>())
        return value.value<CBObject*>();
    return nullptr;
}

bool CBIsObjectVariant(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<CBObject*>();
}

namespace {

bool isList(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QVariantList || v.metaType().id() == QMetaType::QStringList;
}

bool isInteger(const QVariant& v)
{
    int id = v.metaType().id();
    return CBIsNumberVariant(v) && id != QMetaType::Double && id != QMetaType::Float;
}

bool isString(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QString;
}

// Adds a value to a union, flattening lists so that a path through two to-many steps gives one list.
void appendFlattened(QVariantList& out, const QVariant& v)
{
    if (CBIsNil(v))
        return;
    if (isList(v)) {
        for (const QVariant& e : v.toList())
            appendFlattened(out, e);
        return;
    }
    out.append(v);
}

QVariantList asList(const QVariant& v)
{
    if (CBIsNil(v))
        return {};
    if (isList(v))
        return v.toList();
    return {v};
}

QVariant collectionOperator(const QString& op, const QVariant& receiver, const QString& rest)
{
    if (op == u"@count") {
        if (receiver.metaType().id() == QMetaType::QVariantMap)
            return qlonglong(receiver.toMap().size());
        return qlonglong(asList(receiver).size());
    }
    QVariantList values;
    for (const QVariant& element : asList(receiver))
        appendFlattened(values, rest.isEmpty() ? element : CBValueForKeyPath(element, rest));
    if (op == u"@sum" || op == u"@avg") {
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
            int c = CBCompareValues(v, best);
            if ((op == u"@min" && c < 0) || (op == u"@max" && c > 0))
                best = v;
        }
        return best;
    }
    if (op == u"@distinctUnionOfObjects" || op == u"@unionOfObjects") {
        if (op == u"@unionOfObjects")
            return values;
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

QVariant CBValueForKeyPath(const QVariant& receiver, const QString& keyPath)
{
    QVariant current = receiver;
    qsizetype start = 0;
    while (start <= keyPath.size()) {
        qsizetype dot = keyPath.indexOf(u'.', start);
        QString key = keyPath.mid(start, dot < 0 ? -1 : dot - start);
        if (key.startsWith(u'@'))
            return collectionOperator(key, current, dot < 0 ? QString() : keyPath.mid(dot + 1));
        current = CBValueForKey(current, key);
        if (dot < 0 || CBIsNil(current))
            return current;
        start = dot + 1;
    }
    return current;
}

void CBSetValueForKeyPath(const QVariant& receiver, const QVariant& value, const QString& keyPath)
{
    if (CBIsNil(receiver))
        return;
    qsizetype dot = keyPath.lastIndexOf(u'.');
    QVariant target = dot < 0 ? receiver : CBValueForKeyPath(receiver, keyPath.left(dot));
    QString key = dot < 0 ? keyPath : keyPath.mid(dot + 1);
    if (CBObject* object = CBObjectFromVariant(target)) {
        object->setValueForKey(value, key);
        return;
    }
    if (isList(target))
        for (const QVariant& element : target.toList())
            CBSetValueForKeyPath(element, value, key);
}

int CBCompareValues(const QVariant& left, const QVariant& right)
{
    bool leftNil = CBIsNil(left), rightNil = CBIsNil(right);
    if (leftNil || rightNil)
        return leftNil == rightNil ? 0 : (leftNil ? -1 : 1);
    if (CBIsNumberVariant(left) && CBIsNumberVariant(right)) {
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
        double a = CBIsNumberVariant(left) ? left.toDouble() : left.toString().toDouble(&ok);
        double b = CBIsNumberVariant(right) ? right.toDouble() : right.toString().toDouble(&ok);
        if (ok)
            return a < b ? -1 : (a > b ? 1 : 0);
    }
    int lt = left.metaType().id(), rt = right.metaType().id();
    if ((lt == QMetaType::QDateTime || lt == QMetaType::QDate) && (rt == QMetaType::QDateTime || rt == QMetaType::QDate)) {
        QDateTime a = left.toDateTime(), b = right.toDateTime();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if (CBIsObjectVariant(left) && CBIsObjectVariant(right)) {
        auto* a = CBObjectFromVariant(left);
        auto* b = CBObjectFromVariant(right);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    int c = QString::compare(left.toString(), right.toString(), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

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
    if (isString(left) || isString(right))
        return isString(left) && isString(right) && left.toString() == right.toString();
    if (CBIsObjectVariant(left) || CBIsObjectVariant(right))
        return CBObjectFromVariant(left) == CBObjectFromVariant(right);
    if (isList(left) && isList(right)) {
        QVariantList a = left.toList(), b = right.toList();
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!CBValuesEqual(a[i], b[i]))
                return false;
        return true;
    }
    return left == right;
}
