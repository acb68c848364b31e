#pragma once

// What the layers below the application ask of the product they serve: its names, the key paths
// from an item to its collectible, the running-number setting, its support folder and its
// configuration tables. The application delegate implements it and sets itself once at start-up;
// a test sets its own. Nothing here may be cached by callers: ask at the moment of use.

#include <QString>
#include <QVariant>
#include <optional>

class CBClass;
class CBMetadataRegistry;

// The maker's web services whose hosts are configuration.
enum class CBServiceHost {
    Cloud,         // cloud sync and the user's cloud collection page
    WebCollection, // web-collection comparison and site
    AccountSite,   // account web site
    Submission,    // album submission, cover upload, database reports
    MusicXML,      // online lookups, cover search and its notification
    WebSite,       // the maker's web site: help and information pages
};

class CBProduct
{
public:
    // Null before start-up.
    static CBProduct* current();
    // The application delegate calls this when it is installed, and with null when it goes away.
    static void setCurrent(CBProduct* product);
    // The tables of the current product, or null.
    static const CBMetadataRegistry* currentRegistry();

    virtual ~CBProduct();

    virtual const CBMetadataRegistry& registry() const = 0;
    virtual QString applicationName() const = 0;
    virtual QString applicationLongName() const = 0;
    virtual QString keyPathForCollectible() const = 0;
    virtual QString keyPathForCollectibles() const = 0;
    // Whether a new item's running number moves the counter on.
    virtual bool autoIncrementIndexNumber() const = 0;
    // Preferences of the open collection (its own level first, then the user defaults); a value
    // is written to the collection's level. With no collection open, and in the base, the user
    // defaults. A nil value removes the key.
    virtual QVariant preferenceForKey(const QString& key) const;
    virtual void setPreference(const QVariant& value, const QString& key);
    // The application's own preferences (the user defaults first, then the open collection's
    // level; a value goes to the user defaults, nil removes the key from both). In the base, the
    // user defaults alone.
    virtual QVariant applicationPreferenceForKey(const QString& key) const;
    virtual void setApplicationPreference(const QVariant& value, const QString& key);
    // The program's folder in the user's data location; empty when it cannot be made.
    virtual QString supportFolder() const = 0;
    // Credit roles by number: the identifier ("dfEngineer" …) and the shown name; "Unknown" for a
    // number the product does not know.
    virtual QString roleIdentifierForRoleID(int roleID) const = 0;
    virtual QString roleForRoleID(int roleID) const = 0;
    // The number of a credit role named by its field tag ("dfengineer" …), in any letter case;
    // nullopt for a name the product does not know.
    virtual std::optional<int> roleIDForRole(const QString& role) const = 0;
    // The maker's own host of the service, whatever the user default points the services at.
    virtual QString defaultServiceHost(CBServiceHost service) const = 0;
    // The product's XML tag ("music"): the details document is "<tag>info" around "<tag>list".
    virtual QString baseXMLTag() const = 0;
    // The class of the phone export's change-list rows; null while it is not registered.
    virtual const CBClass* syncCollectibleClass() const = 0;
};

// The load context of the search result being loaded on this thread: 51 when none is. A load
// opens a scope for its query type; the previous value comes back when the scope ends, however it
// ends, so a nested or failed load never leaves a stale type behind.
class CBQueryTypeScope
{
public:
    static constexpr int kNoQueryType = 51;

    explicit CBQueryTypeScope(int queryType);
    ~CBQueryTypeScope();
    CBQueryTypeScope(const CBQueryTypeScope&) = delete;
    CBQueryTypeScope& operator=(const CBQueryTypeScope&) = delete;

    static int current();

private:
    int m_previous;
};
