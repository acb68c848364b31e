#pragma once

// Typed accessors over a managed object's stored properties, one line per property in the class
// body:
//
//     CB_STRING_ATTRIBUTE(Title)          QString Title() const;          setTitle(const QString&)
//     CB_INT_ATTRIBUTE(Rank)              std::optional<int> Rank() const; setRank(std::optional<int>)
//     CB_TO_ONE(CBAlbum, Album)           CBAlbum* Album() const;         setAlbum(CBAlbum*)
//     CB_TO_MANY(CBTrack, Tracks)         QList<CBTrack*> Tracks() const; addTracksObject, removeTracksObject,
//                                         addTracks, removeTracks
//
// Nil is a null QString, an empty optional, an invalid QDateTime, a null QByteArray or an invalid
// QVariant, both ways. Everything goes through storedValueForKey / setStoredValueForKey and the
// to-many mutators, so announcements, undo and inverse upkeep happen as for key-value coding.
//
// Headers forward-declare the classes their relationships lead to with CB_STORED_DECLARE(CBAlbum)
// in place of `class CBAlbum;`, and its folder's *StoredCasts.cpp has CB_STORED_DEFINE(CBAlbum). The
// casts between the class and CBManagedObject are then made once, in that file, and a header never
// needs another class's full declaration.

#include "store/CBManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <optional>

namespace CBStored {

// A key name as a template argument, so each key's QString is built once for the process.
template<std::size_t N>
struct KeyName
{
    char text[N];
    consteval KeyName(const char (&name)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = name[i];
    }
};

template<KeyName Name>
const QString& key()
{
    static const QString k = QString::fromLatin1(Name.text, qsizetype(sizeof(Name.text) - 1));
    return k;
}

// Conversion of one attribute type between the stored QVariant and the accessor type.
template<typename T>
struct Value;

template<>
struct Value<QString>
{
    static QString get(const QVariant& v) { return CBIsNil(v) ? QString() : v.toString(); }
    static QVariant put(const QString& s) { return s.isNull() ? QVariant() : QVariant(s); }
};

template<>
struct Value<std::optional<int>>
{
    static std::optional<int> get(const QVariant& v)
    {
        // Through a 64-bit number: QVariant's toInt wraps a larger one around ("4294967298" is 2).
        bool ok = false;
        const qlonglong n = CBIsNil(v) ? 0 : v.toLongLong(&ok);
        return ok && n == qlonglong(int(n)) ? std::optional<int>(int(n)) : std::nullopt;
    }
    static QVariant put(std::optional<int> n) { return n ? QVariant(*n) : QVariant(); }
};

template<>
struct Value<std::optional<qint64>>
{
    static std::optional<qint64> get(const QVariant& v)
    {
        bool ok = false;
        qint64 n = CBIsNil(v) ? 0 : v.toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    static QVariant put(std::optional<qint64> n) { return n ? QVariant(qlonglong(*n)) : QVariant(); }
};

template<>
struct Value<std::optional<double>>
{
    static std::optional<double> get(const QVariant& v)
    {
        bool ok = false;
        double n = CBIsNil(v) ? 0 : v.toDouble(&ok);
        return ok ? std::optional<double>(n) : std::nullopt;
    }
    static QVariant put(std::optional<double> n) { return n ? QVariant(*n) : QVariant(); }
};

template<>
struct Value<std::optional<bool>>
{
    static std::optional<bool> get(const QVariant& v)
    {
        return CBIsNil(v) ? std::nullopt : std::optional<bool>(v.toBool());
    }
    static QVariant put(std::optional<bool> b) { return b ? QVariant(*b) : QVariant(); }
};

template<>
struct Value<QDateTime>
{
    static QDateTime get(const QVariant& v) { return CBIsNil(v) ? QDateTime() : v.toDateTime(); }
    static QVariant put(const QDateTime& d) { return d.isValid() ? QVariant(d) : QVariant(); }
};

template<>
struct Value<QByteArray>
{
    static QByteArray get(const QVariant& v) { return CBIsNil(v) ? QByteArray() : v.toByteArray(); }
    static QVariant put(const QByteArray& b) { return b.isNull() ? QVariant() : QVariant(b); }
};

template<>
struct Value<QVariant>
{
    static QVariant get(const QVariant& v) { return v; }
    static QVariant put(const QVariant& v) { return v; }
};

// The casts between a stored class and the object base. Declared for every class by
// CB_STORED_DECLARE (suppressing their instantiation where the class is incomplete) and made once
// by CB_STORED_DEFINE in the folder's *StoredCasts.cpp.
template<typename T>
T* downcast(CBObject* object)
{
    return dynamic_cast<T*>(object);
}

template<typename T>
CBManagedObject* upcast(T* object)
{
    return object;
}

template<typename T>
T* toOne(const CBManagedObject* self, const QString& key)
{
    return downcast<T>(CBObjectFromVariant(self->storedValueForKey(key)));
}

template<typename T>
void setToOne(CBManagedObject* self, T* object, const QString& key)
{
    CBManagedObject* stored = upcast<T>(object);
    self->setStoredValueForKey(CBVariant(stored), key);
}

// Members of another class (a model naming a class outside the tree) are left out.
template<typename T>
QList<T*> toMany(const CBManagedObject* self, const QString& key)
{
    const QList<CBManagedObject*> objects = self->objectsForKey(key);
    QList<T*> out;
    out.reserve(objects.size());
    for (CBManagedObject* o : objects)
        if (T* typed = downcast<T>(o))
            out.append(typed);
    return out;
}

template<typename T>
void addToMany(CBManagedObject* self, const QList<T*>& objects, const QString& key)
{
    for (T* o : objects)
        self->addObject(key, upcast<T>(o));
}

template<typename T>
void removeFromMany(CBManagedObject* self, const QList<T*>& objects, const QString& key)
{
    for (T* o : objects)
        self->removeObject(key, upcast<T>(o));
}

} // namespace CBStored

// At namespace scope: forward-declares a stored class for use in accessors.
#define CB_STORED_DECLARE(Class)                                                \
    class Class;                                                                \
    extern template Class* CBStored::downcast<Class>(CBObject*);                \
    extern template CBManagedObject* CBStored::upcast<Class>(Class*);

// In the folder's *StoredCasts.cpp, at namespace scope, after every CB_STORED_DECLARE of the class:
// an explicit instantiation may not be declared extern after it is made.
#define CB_STORED_DEFINE(Class)                                                 \
    template Class* CBStored::downcast<Class>(CBObject*);                       \
    template CBManagedObject* CBStored::upcast<Class>(Class*);

// An attribute with getter and setter named freely (for stored names that do not start with a
// capital, or that need the trailing underscore).
#define CB_ATTRIBUTE(Type, Getter, Setter, Key)                                                   \
    Type Getter() const { return CBStored::Value<Type>::get(storedValueForKey(CBStored::key<#Key>())); } \
    void Setter(const Type& value) { setStoredValueForKey(CBStored::Value<Type>::put(value), CBStored::key<#Key>()); }

#define CB_STRING_ATTRIBUTE(Name) CB_ATTRIBUTE(QString, Name, set##Name, Name)
// Integer16 and Integer32.
#define CB_INT_ATTRIBUTE(Name) CB_ATTRIBUTE(std::optional<int>, Name, set##Name, Name)
#define CB_INT64_ATTRIBUTE(Name) CB_ATTRIBUTE(std::optional<qint64>, Name, set##Name, Name)
// Double, Decimal and Float.
#define CB_DOUBLE_ATTRIBUTE(Name) CB_ATTRIBUTE(std::optional<double>, Name, set##Name, Name)
#define CB_BOOL_ATTRIBUTE(Name) CB_ATTRIBUTE(std::optional<bool>, Name, set##Name, Name)
#define CB_DATE_ATTRIBUTE(Name) CB_ATTRIBUTE(QDateTime, Name, set##Name, Name)
#define CB_DATA_ATTRIBUTE(Name) CB_ATTRIBUTE(QByteArray, Name, set##Name, Name)
#define CB_TRANSFORMABLE_ATTRIBUTE(Name) CB_ATTRIBUTE(QVariant, Name, set##Name, Name)

#define CB_TO_ONE(Class, Name)                                                                    \
    Class* Name() const { return CBStored::toOne<Class>(this, CBStored::key<#Name>()); }          \
    void set##Name(Class* object) { CBStored::setToOne<Class>(this, object, CBStored::key<#Name>()); }

// countOf<Name>() answers the members' number without making the list: a loop that numbers what
// it adds one by one asks this, not Name().size(), or reading n members costs n² copies.
#define CB_TO_MANY(Class, Name)                                                                   \
    QList<Class*> Name() const { return CBStored::toMany<Class>(this, CBStored::key<#Name>()); }  \
    qsizetype countOf##Name() const { return countOfObjectsForKey(CBStored::key<#Name>()); }      \
    void add##Name##Object(Class* object) { addObject(CBStored::key<#Name>(), CBStored::upcast<Class>(object)); } \
    void remove##Name##Object(Class* object) { removeObject(CBStored::key<#Name>(), CBStored::upcast<Class>(object)); } \
    void add##Name(const QList<Class*>& objects) { CBStored::addToMany<Class>(this, objects, CBStored::key<#Name>()); } \
    void remove##Name(const QList<Class*>& objects) { CBStored::removeFromMany<Class>(this, objects, CBStored::key<#Name>()); }
