#pragma once

// The user's application preferences: registered defaults (from the bundle's "Defaults" list)
// under values stored as an XML property list in the user's configuration folder.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

class CBUserDefaults
{
public:
    // The process-wide instance, stored in "<config>/Music Archivist/preferences.plist" unless
    // setStandardFilePath was called first (tests point it at a temporary folder). It is one
    // object for the whole process, so references to it stay good.
    static CBUserDefaults& standardUserDefaults();
    // Ignored, with a warning, once the standard defaults have been asked for.
    static void setStandardFilePath(const QString& path);
    // A fresh domain: the standard defaults (the same object) now stand for `path`, with every
    // stored and registered value dropped and unsynchronized changes lost; the file is read
    // when it exists. Until they are next asked for, setStandardFilePath may move them again.
    // Tests start each case this way.
    static void resetStandardUserDefaults(const QString& path);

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

    // The lenient readings of integerForKey and doubleForKey for any value: a text by the number
    // it starts with (0 when none), a number as it is, anything else (nil among them) 0.
    static qlonglong integerValue(const QVariant& value);
    static double doubleValue(const QVariant& value);

    // Writes pending changes to the file; false (and the file unchanged) when it cannot.
    bool synchronize();
    QString filePath() const;
    // Why the file was not read (malformed, no dictionary, too large, not a file); empty when it
    // was read or did not exist. Such a file stays until the next synchronize replaces it.
    QString readError() const;

    // Told of each key whose value, as objectForKey answers it, changed: by a write, a removal, a
    // registered default that shows through, or a reset or move of the standard defaults. Called
    // on the thread that made the change, after the change, with no lock held; a write of the same
    // value tells nothing. Answers a token for removeChangeObserver (never 0).
    using ChangeObserver = std::function<void(const QString& key)>;
    int addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(int token);

private:
    // Stands for `filePath` from now on, with only what that file holds; answers the keys whose
    // values changed with it, to be told once no lock is held.
    QStringList load(const QString& filePath);
    void tellChanged(const QStringList& keys) const;
    struct Private;
    std::unique_ptr<Private> d;
};
