#pragma once

// The phone scanner link's own settings (the scanner ID, kPreferencesBuddyID), kept in
// "settings.plist" in the program's support folder rather than in the user defaults. Every change
// is written at once. Access is locked: a connection attempt on the link's thread reads the ID
// while the window may be changing it.

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class CBSettingsManager
{
public:
    static CBSettingsManager* sharedSettingsManager();
    // The settings file; null when the support folder is unknown or cannot be made.
    static QString settingsFilePath();

    // Loads `path` (missing or unreadable: empty settings); an empty path keeps them in memory only.
    explicit CBSettingsManager(const QString& path);

    QVariant getObjectForKey(const QString& key) const;
    // An empty key does nothing; a null value removes the key. Answers whether the file was written.
    bool setObject(const QVariant& value, const QString& key);
    QVariantMap dictionary() const;
    QString path() const { return m_path; }

private:
    mutable QMutex m_lock;
    QString m_path;
    QVariantMap m_dictionary;
};
