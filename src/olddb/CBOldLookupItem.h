#pragma once

// Pick-list values of a previous-generation collection file: a text with an identity that album
// records and lookup lists share. Each level reads its fields after its base's.

#include "olddb/CBOldDatabaseObject.h"
#include "olddb/CBOldObservers.h"

#include <QString>

#include <memory>

template<typename C>
class CBOldKeyTable;

class CBOldLookupItem : public CBOldDatabaseObject
{
public:
    // The reader's constructor: the ID comes from the file, none is taken from the counter.
    CBOldLookupItem();
    // initWithID:andDisplayName: (ID 0 takes the next one).
    CBOldLookupItem(uint32_t oid, const QString& displayName);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;

    // None stays empty text, so a value always has a display name. Tells the sort name's observers.
    void setDisplayName(const QString& text);
    QString itemTitle() const override { return displayName; }
    QString safeDisplayName() const { return displayName; }
    QString description() const override { return displayName; }
    // The name the value sorts by; each level answers its own.
    virtual QString sortName() const;
    // The sort name while the user default "showSortNames" is on, else the display name.
    QString userName() const;
    // The name is kept as typed and the parts as stored: neither is derived from the other.
    virtual void generateNameFromParts() {}
    virtual void generatePartsFromName() {}
    // Observers of sortName(), told when a part it is made of changes.
    CBOldObservers& sortNameObservers() { return m_sortNameObservers; }
    // Sort names compared ignoring case; 0 against no value.
    int compare(const CBOldLookupItem* other) const;
    // The same class and display names equal ignoring case.
    bool isEqual(const CBOldLookupItem* other) const;

    QString displayName;
    uint32_t useCount = 0; // not archived

protected:
    void sortNameChanged() const { m_sortNameObservers.tell(); }

private:
    static const CBOldKeyTable<CBOldLookupItem>& keys();
    CBOldObservers m_sortNameObservers;
};

class CBOldSortableLookupItem : public CBOldLookupItem
{
public:
    CBOldSortableLookupItem();
    CBOldSortableLookupItem(uint32_t oid, const QString& displayName);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;
    // "name, the" with both; name alone; the display name when name is empty.
    QString sortName() const override;
    // Both tell the sort name's observers.
    void setName(const QString& text);
    void setThe(const QString& text);

    QString name; // the main part of the name the value sorts by
    QString the;  // its leading article

private:
    static const CBOldKeyTable<CBOldSortableLookupItem>& keys();
};

class CBOldURLLookupItem : public CBOldSortableLookupItem
{
public:
    CBOldURLLookupItem();
    CBOldURLLookupItem(uint32_t oid, const QString& displayName);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;

    QString URL;

private:
    static const CBOldKeyTable<CBOldURLLookupItem>& keys();
};

class CBOldPersonLookupItem : public CBOldURLLookupItem
{
public:
    CBOldPersonLookupItem();
    CBOldPersonLookupItem(uint32_t oid, const QString& displayName);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;
    // "name, firstName"; else "name, the" or name; else "firstName, the" or firstName; else the
    // display name.
    QString sortName() const override;
    // The first name is part of the sort name, so its observers are told too.
    void setFirstName(const QString& text);

    QString firstName;

private:
    static const CBOldKeyTable<CBOldPersonLookupItem>& keys();
};

class CBOldMusicianLookupItem : public CBOldPersonLookupItem
{
public:
    CBOldMusicianLookupItem();
    CBOldMusicianLookupItem(uint32_t oid, const QString& displayName);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;

    // The musician's default instrument; only in files from application version 6.
    std::shared_ptr<CBOldLookupItem> instrument;

private:
    static const CBOldKeyTable<CBOldMusicianLookupItem>& keys();
};
