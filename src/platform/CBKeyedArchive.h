#pragma once

// Keyed archives: an object of a registered class writes its keyed fields into a property-list
// dictionary that also names its class ("$class"); reading makes an instance of that class by
// name and lets it read its fields back. Nested objects and lists of objects are archived whole.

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
    // Plain property-list values as they are; CBObject* values that are CBCoding are archived.
    void encodeValue(const QVariant& value, const QString& key);
    void encodeObject(const CBObject* object, const QString& key);
    QVariantMap fields() const { return m_fields; }

    // The archive of one object (a dictionary with "$class"), or of a list of objects.
    static QVariant archivedValue(const QVariant& value);
    static QVariantMap archivedObject(const CBObject* object);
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
    QVariant decodeValue(const QString& key) const;
    // A new object (owned by the caller) or nullptr when absent or of an unknown class.
    CBObject* decodeObject(const QString& key) const;
    QString decodeString(const QString& key) const;
    qlonglong decodeInteger(const QString& key) const;
    bool decodeBool(const QString& key) const;

    // Inverse of archivedValue: objects are made by class name (new, caller owns them); an
    // unknown class gives nil for that value, never a crash.
    static QVariant unarchivedValue(const QVariant& archived);
    static CBObject* unarchivedObject(const QVariantMap& archived);
    static std::optional<QVariant> unarchiveRootObjectWithFile(const QString& path, QString* error = nullptr);

private:
    QVariantMap m_fields;
};
