/*
 * Turns object graphs into nested property-list values and back by recursion. archivedValue walks
 * lists and maps and hands objects to archivedObject, which gives each a fresh coder; the object's
 * encodeWithCoder fills it through encodeValue, which leads back to archivedValue. Reading mirrors
 * this through unarchivedValue, unarchivedObject and initWithCoder. Both directions drop nil
 * results from lists and maps, and writing shares a per-thread set of objects in progress to stop
 * cycles.
 */
#include "platform/CBKeyedArchive.h"

#include "platform/CBPropertyList.h"

#include <QDebug>
#include <QSet>

namespace {

const QString kClassKey = QStringLiteral("$class");

// The objects being archived on this thread, so that an object graph with a cycle ends in a
// nil reference instead of endless recursion.
thread_local QSet<const CBObject*> objectsInProgress;

bool isMap(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}

// Compares the exact type instead of asking whether the value can convert, since a plain QString
// also converts to a QStringList.
bool isArchiveList(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

bool isObjectArchive(const QVariant& value)
{
    return isMap(value) && value.toMap().contains(kClassKey);
}

} // namespace

// -------------------------------------------------------------------------------------------------
// Archiving

void CBKeyedArchiver::encodeValue(const QVariant& value, const QString& key)
{
    const QVariant archived = archivedValue(value);
    // Nil erases what an earlier call stored under the key, so the last call for a key decides and
    // no nil becomes a field.
    if (CBIsNil(archived))
        m_fields.remove(key);
    else
        m_fields.insert(key, archived);
}

void CBKeyedArchiver::encodeObject(const CBObject* object, const QString& key)
{
    encodeValue(CBVariant(const_cast<CBObject*>(object)), key);
}

QVariant CBKeyedArchiver::archivedValue(const QVariant& value)
{
    if (CBIsObjectVariant(value)) {
        const CBObject* object = CBObjectFromVariant(value);
        if (!object)
            return {};
        QVariantMap archived = archivedObject(object);
        // archivedObject adds the class entry to every archive it completes, so an empty map can
        // only mean that it refused the object.
        return archived.isEmpty() ? QVariant() : QVariant(archived);
    }
    if (isArchiveList(value)) {
        // An object that cannot be archived is left out rather than kept as a hole.
        QVariantList list;
        // Leaving items out moves the later ones up: an object, a nil and a second object become
        // two entries, the second object now at index 1.
        for (const QVariant& item : value.toList()) {
            QVariant archived = archivedValue(item);
            if (!CBIsNil(archived))
                list.append(archived);
        }
        return list;
    }
    if (isMap(value)) {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            QVariant archived = archivedValue(it.value());
            if (!CBIsNil(archived))
                map.insert(it.key(), archived);
        }
        return map;
    }
    // An unset date stands for "no date": stored as absent, it reads back as an invalid QDateTime.
    if (value.metaType().id() == QMetaType::QDateTime && !value.toDateTime().isValid())
        return {};
    return value;
}

QVariantMap CBKeyedArchiver::archivedObject(const CBObject* object)
{
    if (!object)
        return {};
    const auto* coding = dynamic_cast<const CBCoding*>(object);
    if (!coding) {
        qWarning("CBKeyedArchiver: an object of class %s cannot be archived", qUtf8Printable(object->className()));
        return {};
    }
    // The set holds the chain of objects now being encoded, not all those seen so far. If A holds
    // B and B refers to A, the inner A is found here and B's field is left out; a list holding A
    // twice archives it twice, since A leaves the set in between.
    if (objectsInProgress.contains(object)) {
        qWarning("CBKeyedArchiver: an object of class %s refers back to itself; the reference is left out",
                 qUtf8Printable(object->className()));
        return {};
    }
    objectsInProgress.insert(object);
    CBKeyedArchiver coder;
    // The object must leave the set on a throw as well: a leftover pointer would make later
    // archiving on this thread take it for a cycle and drop it.
    try {
        coding->encodeWithCoder(coder);
    } catch (...) {
        objectsInProgress.remove(object);
        throw;
    }
    objectsInProgress.remove(object);
    QVariantMap archived = coder.fields();
    // Set after the object's own fields, so a field encoded under the same key cannot replace the
    // class name that reading depends on.
    archived.insert(kClassKey, object->className());
    return archived;
}

QByteArray CBKeyedArchiver::archivedData(const QVariant& value)
{
    const QVariant archived = archivedValue(value);
    return CBIsNil(archived) ? QByteArray() : CBPropertyList::toXml(archived);
}

bool CBKeyedArchiver::archiveRootObjectToFile(const QVariant& root, const QString& path, QString* error)
{
    const QVariant archived = archivedValue(root);
    if (CBIsNil(archived)) {
        if (error)
            *error = QStringLiteral("%1: there is nothing to archive").arg(path);
        return false;
    }
    return CBPropertyList::writeFile(path, archived, error);
}

// -------------------------------------------------------------------------------------------------
// Unarchiving

CBKeyedUnarchiver::CBKeyedUnarchiver(QVariantMap fields) : m_fields(std::move(fields))
{
    // With the class entry gone, containsValueForKey and the decode methods see only the object's
    // own fields.
    m_fields.remove(kClassKey);
}

bool CBKeyedUnarchiver::containsValueForKey(const QString& key) const
{
    return m_fields.contains(key);
}

QVariant CBKeyedUnarchiver::decodeValue(const QString& key) const
{
    return unarchivedValue(m_fields.value(key));
}

CBObject* CBKeyedUnarchiver::decodeObject(const QString& key) const
{
    const QVariant archived = m_fields.value(key);
    // Only an object's archive: unarchiving anything else could make objects nobody would own.
    if (!isObjectArchive(archived))
        return nullptr;
    return unarchivedObject(archived.toMap());
}

QString CBKeyedUnarchiver::decodeString(const QString& key) const
{
    const QVariant value = m_fields.value(key);
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

qlonglong CBKeyedUnarchiver::decodeInteger(const QString& key) const
{
    const QVariant value = m_fields.value(key);
    if (isMap(value) || isArchiveList(value))
        return 0;
    return value.toLongLong();
}

bool CBKeyedUnarchiver::decodeBool(const QString& key) const
{
    const QVariant value = m_fields.value(key);
    // Text is read as a number, unlike QVariant's own toBool, which would take "yes" as true. Here
    // " 2 " gives true, while "0" and "yes" give false.
    if (value.metaType().id() == QMetaType::QString)
        return value.toString().trimmed().toLongLong() != 0;
    if (isMap(value) || isArchiveList(value))
        return false;
    return value.toBool();
}

QVariant CBKeyedUnarchiver::unarchivedValue(const QVariant& archived)
{
    // Must come before the map test, since an object's archive is a map too and would otherwise
    // come back as a plain dictionary.
    if (isObjectArchive(archived))
        return CBVariant(unarchivedObject(archived.toMap()));
    if (isArchiveList(archived)) {
        // An object of an unknown class is left out, so callers never meet a hole in a list.
        QVariantList list;
        for (const QVariant& item : archived.toList()) {
            QVariant value = unarchivedValue(item);
            if (!CBIsNil(value))
                list.append(value);
        }
        return list;
    }
    if (isMap(archived)) {
        QVariantMap map;
        const QVariantMap source = archived.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            QVariant value = unarchivedValue(it.value());
            if (!CBIsNil(value))
                map.insert(it.key(), value);
        }
        return map;
    }
    return archived;
}

CBObject* CBKeyedUnarchiver::unarchivedObject(const QVariantMap& archived)
{
    const QVariant classValue = archived.value(kClassKey);
    if (classValue.metaType().id() != QMetaType::QString)
        return nullptr;
    const QString className = classValue.toString();
    // Held by unique_ptr until the fields are read, so the object is destroyed if its class cannot
    // be unarchived or initWithCoder throws; release then passes it to the caller.
    std::unique_ptr<CBObject> object(CBClass::instantiate(className));
    if (!object) {
        qWarning("CBKeyedUnarchiver: the class %s is unknown; its object is left out", qUtf8Printable(className));
        return nullptr;
    }
    auto* coding = dynamic_cast<CBCoding*>(object.get());
    if (!coding) {
        qWarning("CBKeyedUnarchiver: the class %s cannot be unarchived; its object is left out",
                 qUtf8Printable(className));
        return nullptr;
    }
    coding->initWithCoder(CBKeyedUnarchiver(archived));
    return object.release();
}

QVariant CBKeyedUnarchiver::unarchivedData(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    const std::optional<QVariant> archived = CBPropertyList::fromXml(data);
    return archived ? unarchivedValue(*archived) : QVariant();
}

std::optional<QVariant> CBKeyedUnarchiver::unarchiveRootObjectWithFile(const QString& path, QString* error)
{
    const std::optional<QVariant> archived = CBPropertyList::readFile(path, error);
    if (!archived)
        return std::nullopt;
    // A nil result still comes back in a filled optional, so callers can tell a file that could
    // not be read (nullopt) from one whose root object could not be made.
    return unarchivedValue(*archived);
}
