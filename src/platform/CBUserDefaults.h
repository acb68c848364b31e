#pragma once

// The user's application preferences: registered defaults (from the bundle's "Defaults" list)
// under values stored as an XML property list in the user's configuration folder.

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class CBUserDefaults
{
public:
    // The process-wide instance, stored in "<config>/Music Archivist/preferences.plist" unless
    // setStandardFilePath was called first (tests point it at a temporary folder).
    static CBUserDefaults& standardUserDefaults();
    static void setStandardFilePath(const QString& path);

    explicit CBUserDefaults(const QString& filePath);
    ~CBUserDefaults();

    void registerDefaults(const QVariantMap& defaults);
    // Registers the entries of a property-list file (the bundle's "Defaults"); false when unreadable.
    bool registerDefaultsFromFile(const QString& path);

    QVariant objectForKey(const QString& key) const;
    // A nil value removes the key.
    void setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);

    QString stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qlonglong integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;

    // Writes pending changes to the file; false (and the file unchanged) when it cannot.
    bool synchronize();
    QString filePath() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
