#pragma once

// Keyed archives: an object of a registered class writes its keyed fields into a property-list
// dictionary that also names its class ("$class"); reading makes an instance of that class by
// name and lets it read its fields back. Nested objects and lists of objects are archived whole
// (an object met twice is archived twice and read back as two objects; a reference back to an object
// still being archived is left out, so a cycle cannot recurse for ever).

#include "platform/CBObject.h"

#include <QVariantMap>
#include <optional>

class CBKeyedArchiver;
class CBKeyedUnarchiver;

// Mix-in for archivable classes.
class CBCoding
{
public:
    virtual ~CBCoding() = default;
    virtual void encodeWithCoder(CBKeyedArchiver& coder) const = 0;
    virtual void initWithCoder(const CBKeyedUnarchiver& coder) = 0;
};

class CBKeyedArchiver
{
public:
    // Plain property-list values as they are; CBObject* values that are CBCoding are archived, also
    // inside lists and dictionaries. A nil value, an invalid date, or an object that is not CBCoding
    // stores nothing.
    void encodeValue(const QVariant& value, const QString& key);
    void encodeObject(const CBObject* object, const QString& key);
    QVariantMap fields() const { return m_fields; }

    // The archive of one object (a dictionary with "$class"), or of a list of objects; objects that
    // cannot be archived are left out of lists.
    static QVariant archivedValue(const QVariant& value);
    static QVariantMap archivedObject(const CBObject* object);
    // The archive as bytes (an XML property list), the form archives take inside preferences;
    // empty when nothing could be archived.
    static QByteArray archivedData(const QVariant& value);
    // Archive written to a property-list file atomically.
    static bool archiveRootObjectToFile(const QVariant& root, const QString& path, QString* error = nullptr);

private:
    QVariantMap m_fields;
};

class CBKeyedUnarchiver
{
public:
    explicit CBKeyedUnarchiver(QVariantMap fields);
    bool containsValueForKey(const QString& key) const;
    // The value with its objects made anew (the caller owns them).
    QVariant decodeValue(const QString& key) const;
    // A new object (owned by the caller) or nullptr when absent or of an unknown class.
    CBObject* decodeObject(const QString& key) const;
    QString decodeString(const QString& key) const;
    qlonglong decodeInteger(const QString& key) const;
    bool decodeBool(const QString& key) const;

    // Inverse of archivedValue: objects are made by class name (new, caller owns them); an
    // unknown class gives nil for that value (and is left out of a list), never a crash.
    static QVariant unarchivedValue(const QVariant& archived);
    static CBObject* unarchivedObject(const QVariantMap& archived);
    // Inverse of archivedData; nil for bytes that are no property list.
    static QVariant unarchivedData(const QByteArray& data);
    // nullopt with a message when the file is missing or malformed; a nil value when its root object
    // is of an unknown class.
    static std::optional<QVariant> unarchiveRootObjectWithFile(const QString& path, QString* error = nullptr);

private:
    QVariantMap m_fields;
};
