#pragma once

// The small runtime the program's classes share: class records, key-value coding and change
// announcements. Values travel as QVariant; an object travels as a CBObject* inside one, a to-many
// value as a QVariantList of them, a dictionary as a QVariantMap.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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
    // subclasses with stored values (managed objects) extend it. A value of the wrong type for a
    // typed key is bad data: it is written to the system log and ignored, never thrown.
    virtual QVariant valueForKey(const QString& key) const;
    virtual void setValueForKey(const QVariant& value, const QString& key);
    QVariant valueForKeyPath(const QString& keyPath) const;
    void setValueForKeyPath(const QVariant& value, const QString& keyPath);
    // Unknown keys answer nothing and are ignored; never an exception unless a class says so.
    virtual QVariant valueForUndefinedKey(const QString& key) const;
    virtual void setValueForUndefinedKey(const QVariant& value, const QString& key);
    // The number of values a to-many key holds when it can be told without making the list
    // ("key.@count" in a key path asks it first); -1 when not.
    virtual qsizetype countOfValuesForKey(const QString&) const { return -1; }

    // Change announcements. Observers register on this object per key path; a change of a key
    // reaches the observers of that key and of every path that starts with it. An observer of
    // a.b.c also hears b change on the current a and c on the current a.b, and follows whatever
    // object replaces one along the path (a nil step is followed once it is set). A step whose
    // value is a list (a to-many key) ends the path there: the observer hears the list change,
    // not changes inside its elements. Callbacks get the object and path they registered with.
    // Observation is not thread-safe: observe an object on the thread that changes it.
    void willChangeValueForKey(const QString& key);
    void didChangeValueForKey(const QString& key);
    int addObserver(const QString& keyPath, ObserverCallback callback);
    // The same with a callback shared by many registrations: a controller that observes every
    // object of a long list keeps one callback instead of one per object. An empty callback
    // registers nothing (0).
    int addObserver(const QString& keyPath, std::shared_ptr<const ObserverCallback> callback);
    void removeObserver(int token);
    // True while this object has observers, or serves an observer of a path from another object.
    bool hasObservers() const;

    // Orders two objects the same way in every run, never by address: stored objects by their
    // store identity (the store overrides this), others by when they were made.
    virtual int compareIdentity(const CBObject* other) const;
    // Kinds of identity, lower first: 0 stored objects, 1 all others.
    virtual int identityRank() const { return 1; }

protected:
    // Told of every change announced on this object, before its observers: a class that follows
    // one of its own keys on every object does so here rather than by an observer per object.
    virtual void ownValueDidChange(const QString&) {}
    // Sets a key the class record has a setter for, announcing the change; a value the setter's
    // type refuses is logged and ignored, with no announcement. False when there is no setter.
    bool setValueThroughClassRecord(const QVariant& value, const QString& key);

private:
    friend struct CBKeyPathObservation;
    struct Observers;
    // Shared so that a round of telling can notice the object being destroyed by an observer.
    std::shared_ptr<Observers> m_observers;
    quint64 m_serial;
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

// ---------------------------------------------------------------------------------------------
// Typed values to and from QVariant, for keys and operations declared by member pointer.
//
// To a QVariant: a QVariant as it is, std::optional<T> as nil or its value, a pointer to a
// CBObject subclass as an object (nil for nullptr), an enumeration as its number, QList and
// std::vector as a QVariantList of converted elements (QStringList stays one), anything else by
// QVariant::fromValue.
// From a QVariant, strictly: numbers from numbers of any width (a bool counts; a whole number
// must fit the type, a fraction only goes into a floating type), a text only from a text, an
// object only of the right class, lists element by element, other types of the exact type. Nil
// gives nullptr, an empty optional, an empty list or text and the like, but no number.

namespace CBTyped {
template<typename T>
struct Optional : std::false_type
{
};
template<typename T>
struct Optional<std::optional<T>> : std::true_type
{
    using Value = T;
};
template<typename T>
struct List : std::false_type
{
};
template<typename T>
struct List<QList<T>> : std::true_type
{
    using Value = T;
};
template<typename T>
struct List<std::vector<T>> : std::true_type
{
    using Value = T;
};
template<typename T>
inline constexpr bool isObjectPointer =
    std::is_pointer_v<T> && std::is_base_of_v<CBObject, std::remove_cv_t<std::remove_pointer_t<T>>>;
template<typename T, bool = std::is_enum_v<T>>
struct Number
{
    using Type = T;
};
template<typename T>
struct Number<T, true>
{
    using Type = std::underlying_type_t<T>;
};

bool isListVariant(const QVariant& value);
// A number variant of any width as a long double, which holds every 64-bit integer exactly.
bool numberFromVariant(const QVariant& value, long double* out);
bool wholeNumberFits(long double number, long double lowest, long double highest);
// Bad data: one system-log line each; the caller then ignores the value or the call.
void reportBadValue(const CBObject* object, const QString& key, const QVariant& value);
void reportBadArguments(const CBObject* object, const QString& selector, const QVariantList& arguments,
                        qsizetype expected, int badIndex);
} // namespace CBTyped

template<typename T>
QVariant CBToVariant(const T& value)
{
    if constexpr (std::is_same_v<T, QVariant>)
        return value;
    else if constexpr (CBTyped::Optional<T>::value)
        return value ? CBToVariant(*value) : QVariant();
    else if constexpr (CBTyped::isObjectPointer<T>)
        return CBVariant(const_cast<CBObject*>(static_cast<const CBObject*>(value)));
    else if constexpr (std::is_same_v<T, QString>)
        return value.isNull() ? QVariant() : QVariant(value); // a null text is nil
    else if constexpr (std::is_enum_v<T>)
        return QVariant::fromValue(static_cast<std::underlying_type_t<T>>(value));
    else if constexpr (std::is_same_v<T, QStringList> || std::is_same_v<T, QVariantList>)
        return QVariant(value);
    else if constexpr (CBTyped::List<T>::value) {
        QVariantList list;
        list.reserve(qsizetype(value.size()));
        for (const auto& element : value)
            list.append(CBToVariant(element));
        return list;
    } else
        return QVariant::fromValue(value);
}

// False (and `out` untouched) when the value does not fit T.
template<typename T>
bool CBFromVariant(const QVariant& value, T& out)
{
    if constexpr (std::is_same_v<T, QVariant>) {
        out = value;
        return true;
    } else if constexpr (CBTyped::Optional<T>::value) {
        if (CBIsNil(value)) {
            out.reset();
            return true;
        }
        typename CBTyped::Optional<T>::Value inner{};
        if (!CBFromVariant(value, inner))
            return false;
        out = std::move(inner);
        return true;
    } else if constexpr (CBTyped::isObjectPointer<T>) {
        if (CBIsNil(value)) {
            out = nullptr;
            return true;
        }
        T object = dynamic_cast<T>(CBObjectFromVariant(value));
        if (!object)
            return false;
        out = object;
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!CBIsNumberVariant(value))
            return false;
        out = value.toBool();
        return true;
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        using N = typename CBTyped::Number<T>::Type;
        long double number = 0;
        if (!CBTyped::numberFromVariant(value, &number))
            return false;
        if constexpr (std::is_integral_v<N>) {
            if (!CBTyped::wholeNumberFits(number, (long double)std::numeric_limits<N>::lowest(),
                                          (long double)std::numeric_limits<N>::max()))
                return false;
        } else if (number < (long double)std::numeric_limits<N>::lowest()
                   || number > (long double)std::numeric_limits<N>::max()) {
            return false;
        }
        out = static_cast<T>(static_cast<N>(number));
        return true;
    } else if constexpr (CBTyped::List<T>::value) {
        if (CBIsNil(value)) {
            out = T();
            return true;
        }
        if (!CBTyped::isListVariant(value))
            return false;
        T list;
        for (const QVariant& element : value.toList()) {
            typename CBTyped::List<T>::Value converted{};
            if (!CBFromVariant(element, converted))
                return false;
            list.push_back(std::move(converted));
        }
        out = std::move(list);
        return true;
    } else {
        if (CBIsNil(value)) {
            if constexpr (std::is_default_constructible_v<T>) {
                out = T();
                return true;
            }
            return false;
        }
        if (value.metaType() != QMetaType::fromType<T>())
            return false;
        out = value.value<T>();
        return true;
    }
}

template<typename T>
bool CBAcceptsVariant(const QVariant& value)
{
    T converted{};
    return CBFromVariant(value, converted);
}

namespace CBTyped {
// Converts a selector's arguments by the parameter types of the member and calls it.
template<typename Signature>
struct Invoker;
template<typename R, typename... Args>
struct Invoker<R(Args...)>
{
    template<typename C, typename Call>
    static QVariant invoke(const QString& selector, CBObject* object, const QVariantList& arguments, const Call& call)
    {
        if (arguments.size() != qsizetype(sizeof...(Args))) {
            reportBadArguments(object, selector, arguments, qsizetype(sizeof...(Args)), -1);
            return {};
        }
        return convertAndCall<C>(selector, object, arguments, call, std::index_sequence_for<Args...>{});
    }

private:
    template<typename C, typename Call, std::size_t... I>
    static QVariant convertAndCall(const QString& selector, CBObject* object, const QVariantList& arguments,
                                   const Call& call, std::index_sequence<I...>)
    {
        [[maybe_unused]] std::tuple<std::remove_cvref_t<Args>...> values;
        int bad = -1;
        (void)((CBFromVariant(arguments[qsizetype(I)], std::get<I>(values)) || (bad = int(I), false)) && ...);
        if (bad >= 0) {
            reportBadArguments(object, selector, arguments, qsizetype(sizeof...(Args)), bad);
            return {};
        }
        auto* receiver = static_cast<C*>(object);
        if constexpr (std::is_void_v<R>) {
            call(receiver, static_cast<Args&&>(std::get<I>(values))...);
            return {};
        } else {
            return CBToVariant<std::remove_cvref_t<R>>(call(receiver, static_cast<Args&&>(std::get<I>(values))...));
        }
    }
};
} // namespace CBTyped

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

    // The same, declared once by member pointer; values and arguments are converted by the
    // member's types (CBToVariant, CBFromVariant). A value of the wrong type for the setter, or an
    // argument of the wrong type or number, is bad data: logged and ignored, nil answered.
    //     cls.addKey("outlineTitle", &CBFoo::outlineTitle);
    //     cls.addKey("name", &CBFoo::name, &CBFoo::setName);
    //     cls.addOperation("addArtist:", &CBFoo::addArtist);
    template<typename C, typename R>
    void addKey(const QString& key, R (C::*getter)() const)
    {
        addTypedKey(key, typedGetter(getter), {}, nullptr);
    }
    template<typename C, typename R, typename D, typename S, typename A>
    void addKey(const QString& key, R (C::*getter)() const, S (D::*setter)(A))
    {
        static_assert(std::is_base_of_v<CBObject, D>, "keys belong to CBObject subclasses");
        using Value = std::remove_cvref_t<A>;
        Setter set = [key, setter](CBObject* object, const QVariant& value) {
            Value converted{};
            if (!CBFromVariant(value, converted)) {
                CBTyped::reportBadValue(object, key, value);
                return;
            }
            (static_cast<D*>(object)->*setter)(static_cast<A&&>(converted));
        };
        addTypedKey(key, typedGetter(getter), std::move(set), &CBAcceptsVariant<Value>);
    }
    template<typename C, typename R, typename... Args>
    void addOperation(const QString& selector, R (C::*method)(Args...))
    {
        addMemberOperation<C, R(Args...)>(selector, method);
    }
    template<typename C, typename R, typename... Args>
    void addOperation(const QString& selector, R (C::*method)(Args...) const)
    {
        addMemberOperation<C, R(Args...)>(selector, method);
    }
    // Look-ups walk the superclass chain.
    const Getter* getter(const QString& key) const;
    const Setter* setter(const QString& key) const;
    // Whether the setter of the key takes the value; always true for setters given as functions,
    // which read the QVariant themselves.
    bool setterAccepts(const QString& key, const QVariant& value) const;
    // The setter of the key and whether it takes the value, found in one look-up.
    const Setter* setter(const QString& key, const QVariant& value, bool* accepts) const;
    const Operation* operation(const QString& selector) const;
    bool respondsTo(const QString& selector) const;
    bool canInstantiate() const { return bool(m_factory); }
    CBObject* instantiate() const { return m_factory ? m_factory() : nullptr; }

private:
    using Accepts = bool (*)(const QVariant&);
    CBClass(QString name, const CBClass* superclass, Factory factory);
    // Keys and operations are added on first use, not while static objects are still being made:
    // a setup may read constants of its own file that another file's registration would
    // otherwise reach before they exist.
    void ensureSetUp() const;
    void addTypedKey(const QString& key, Getter getter, Setter setter, Accepts accepts);
    template<typename C, typename R>
    static Getter typedGetter(R (C::*getter)() const)
    {
        static_assert(std::is_base_of_v<CBObject, C>, "keys belong to CBObject subclasses");
        return [getter](const CBObject* object) {
            return CBToVariant<std::remove_cvref_t<R>>((static_cast<const C*>(object)->*getter)());
        };
    }
    template<typename C, typename Signature, typename Method>
    void addMemberOperation(const QString& selector, Method method)
    {
        static_assert(std::is_base_of_v<CBObject, C>, "operations belong to CBObject subclasses");
        addOperation(selector, Operation([selector, method](CBObject* object, const QVariantList& arguments) {
                         return CBTyped::Invoker<Signature>::template invoke<C>(
                             selector, object, arguments, [method](C* receiver, auto&&... a) -> decltype(auto) {
                                 return (receiver->*method)(std::forward<decltype(a)>(a)...);
                             });
                     }));
    }
    struct Key
    {
        Getter getter;
        Setter setter;
        Accepts accepts = nullptr;
    };
    const Key* setterKey(const QString& key) const;
    // Fills the tables below once, when the whole chain is set up.
    void flattenChain() const;
    QString m_name;
    const CBClass* m_superclass;
    Factory m_factory;
    void (*m_setup)(CBClass&) = nullptr;
    mutable std::once_flag m_setupOnce;
    QHash<QString, Key> m_keys;
    // Every getter, setter and operation of this class and its superclasses, the nearest one for
    // each name: found once, when the whole chain is set up (records do not change after that).
    // Walking the chain hashed the name once per class, a tenth of loading an album.
    struct Chain;
    mutable std::once_flag m_chainOnce;
    mutable const Chain* m_chain = nullptr;
    QHash<QString, Operation> m_operations;
};
