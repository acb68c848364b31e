#pragma once

// The small runtime the program's classes share: class records, key-value coding and change
// announcements. Values travel as QVariant; an object travels as a CBObject* inside one, a to-many
// value as a QVariantList of them, a dictionary as a QVariantMap.

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class CBClass;
class CBObject;

// A programming error ("AbstractMethod", "IsNotMainThread", "ArchiveVersion"): never used for
// failures a user can cause.
class CBException : public std::exception
{
public:
    CBException(QString name, QString reason);
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QByteArray m_what;
};

[[noreturn]] void CBRaise(const QString& name, const QString& reason);
// Raises "AbstractMethod" with "!!!!!!!!!!!!!!!!!!!! %s is an abstract method".
[[noreturn]] void CBRaiseAbstractMethod(const char* function);

class CBObject
{
public:
    using ObserverCallback = std::function<void(CBObject* object, const QString& keyPath)>;

    CBObject();
    CBObject(const CBObject&) = delete;
    CBObject& operator=(const CBObject&) = delete;
    virtual ~CBObject();

    static const CBClass* staticClass();
    // The class record; subclasses registered with CB_REGISTER_CLASS override it through
    // CB_OBJECT(ClassName) in their declaration.
    virtual const CBClass* objectClass() const;
    QString className() const;
    bool isKindOfClass(const QString& className) const;
    bool respondsToSelector(const QString& selector) const;
    // Runs an operation registered under its selector text; nothing when the class has none.
    QVariant performSelector(const QString& selector, const QVariantList& arguments = {});

    // Key-value coding. The default looks the key up in the class records (derived keys);
    // subclasses with stored values (managed objects) extend it.
    virtual QVariant valueForKey(const QString& key) const;
    virtual void setValueForKey(const QVariant& value, const QString& key);
    QVariant valueForKeyPath(const QString& keyPath) const;
    void setValueForKeyPath(const QVariant& value, const QString& keyPath);
    // Unknown keys answer nothing and are ignored; never an exception unless a class says so.
    virtual QVariant valueForUndefinedKey(const QString& key) const;
    virtual void setValueForUndefinedKey(const QVariant& value, const QString& key);

    // Change announcements. Observers register on this object per key path; a change of a key
    // reaches the observers of that key and of every path that starts with it.
    void willChangeValueForKey(const QString& key);
    void didChangeValueForKey(const QString& key);
    int addObserver(const QString& keyPath, ObserverCallback callback);
    void removeObserver(int token);
    bool hasObservers() const { return m_observers != nullptr; }

private:
    struct Observers;
    std::unique_ptr<Observers> m_observers;
};

Q_DECLARE_METATYPE(CBObject*)

// QVariant helpers for objects.
inline QVariant CBVariant(CBObject* object)
{
    return object ? QVariant::fromValue(object) : QVariant();
}
CBObject* CBObjectFromVariant(const QVariant& value);
template<typename T>
T* CBCast(const QVariant& value)
{
    return dynamic_cast<T*>(CBObjectFromVariant(value));
}
bool CBIsObjectVariant(const QVariant& value);
// A number of any width (a bool counts unless told not to).
bool CBIsNumberVariant(const QVariant& value, bool countBool = true);
// nil, as the program means it: an invalid or null QVariant.
inline bool CBIsNil(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}
// A list of objects as a QVariantList, in their order.
template<typename Container>
QVariantList CBVariantList(const Container& objects)
{
    QVariantList list;
    list.reserve(qsizetype(objects.size()));
    for (auto* object : objects)
        list.append(CBVariant(object));
    return list;
}

// Key-value coding on any value: objects, lists (mapped over every element, to-many steps give the
// union), dictionaries (their entries), and the collection operators @count, @sum, @avg, @min,
// @max and @distinctUnionOfObjects.
QVariant CBValueForKeyPath(const QVariant& receiver, const QString& keyPath);
QVariant CBValueForKey(const QVariant& receiver, const QString& key);
// Setting a value on a list sets it on every element.
void CBSetValueForKeyPath(const QVariant& receiver, const QVariant& value, const QString& keyPath);

// Ordering of two plain values as compare: does (numbers by value, strings by code unit, dates by
// time; nil before everything). Answers -1, 0 or 1.
int CBCompareValues(const QVariant& left, const QVariant& right);
// Equality as isEqual: does (numbers by value whatever their type, strings exactly, objects by identity).
bool CBValuesEqual(const QVariant& left, const QVariant& right);

#define CB_OBJECT(ClassName)                                        \
public:                                                             \
    static const CBClass* staticClass();                            \
    const CBClass* objectClass() const override { return staticClass(); }

// Place in the .cpp of a class declared with CB_OBJECT; the body of `setup` adds keys and
// operations: CB_REGISTER_CLASS(CBAlbum, CBMusicCollectible) { cls.addKey(...); }
#define CB_REGISTER_CLASS(ClassName, SuperName)                                              \
    static void cbSetup_##ClassName(CBClass& cls);                                           \
    const CBClass* ClassName::staticClass()                                                  \
    {                                                                                        \
        static const CBClass* record = &CBClass::define(                                     \
            #ClassName, SuperName::staticClass(),                                            \
            CBClass::factoryFor<ClassName>(), &cbSetup_##ClassName);                          \
        return record;                                                                       \
    }                                                                                        \
    [[maybe_unused]] static const CBClass* cbRegistered_##ClassName = ClassName::staticClass(); \
    static void cbSetup_##ClassName([[maybe_unused]] CBClass& cls)

// The class record of one class: name, superclass, derived keys, operations by selector text and
// a factory. Records are made once and live for the whole process.
class CBClass
{
public:
    using Getter = std::function<QVariant(const CBObject*)>;
    using Setter = std::function<void(CBObject*, const QVariant&)>;
    using Operation = std::function<QVariant(CBObject*, const QVariantList&)>;
    using Factory = std::function<CBObject*()>;

    static const CBClass* rootClass();
    // Makes and registers a record (once per name; a second define answers the first record).
    static CBClass& define(const QString& name, const CBClass* superclass, Factory factory,
                           void (*setup)(CBClass&) = nullptr);
    static const CBClass* named(const QString& name);
    // A new instance of the named class, or nullptr when it is unknown or abstract.
    static CBObject* instantiate(const QString& name);

    template<typename T>
    static Factory factoryFor()
    {
        if constexpr (std::is_abstract_v<T> || !std::is_default_constructible_v<T>)
            return {};
        else
            return [] { return static_cast<CBObject*>(new T()); };
    }

    const QString& name() const { return m_name; }
    const CBClass* superclass() const { return m_superclass; }
    bool isSubclassOf(const CBClass* other) const;
    bool isSubclassOf(const QString& name) const;

    void addKey(const QString& key, Getter getter, Setter setter = {});
    void addOperation(const QString& selector, Operation operation);
    // Look-ups walk the superclass chain.
    const Getter* getter(const QString& key) const;
    const Setter* setter(const QString& key) const;
    const Operation* operation(const QString& selector) const;
    bool respondsTo(const QString& selector) const;
    bool canInstantiate() const { return bool(m_factory); }
    CBObject* instantiate() const { return m_factory ? m_factory() : nullptr; }

private:
    CBClass(QString name, const CBClass* superclass, Factory factory);
    // Keys and operations are added on first use, not while static objects are still being made:
    // a setup may read constants of its own file that another file's registration would
    // otherwise reach before they exist.
    void ensureSetUp() const;
    struct Key
    {
        Getter getter;
        Setter setter;
    };
    QString m_name;
    const CBClass* m_superclass;
    Factory m_factory;
    void (*m_setup)(CBClass&) = nullptr;
    mutable std::once_flag m_setupOnce;
    QHash<QString, Key> m_keys;
    QHash<QString, Operation> m_operations;
};
