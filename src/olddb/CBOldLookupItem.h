#pragma once

// Pick-list values of a previous-generation collection file: a text with an identity that album
// records and lookup lists share. Each level reads its fields after its base's.

#include "olddb/CBOldDatabaseObject.h"

#include <QString>

#include <memory>

class CBOldLookupItem : public CBOldDatabaseObject
{
public:
    // The reader's constructor: the ID comes from the file, none is taken from the counter.
    CBOldLookupItem();
    // initWithID:andDisplayName: (ID 0 takes the next one).
    CBOldLookupItem(uint32_t oid, const QString& displayName);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    // None stays empty text, so a value always has a display name.
    void setDisplayName(const QString& text) { displayName = text; }
    QString itemTitle() const override { return displayName; }
    QString safeDisplayName() const { return displayName; }
    QString description() const { return displayName; }
    // The name the value sorts by; each level answers its own.
    virtual QString sortName() const;
    // Sort names compared ignoring case; 0 against no value.
    int compare(const CBOldLookupItem* other) const;
    // The same class and display names equal ignoring case.
    bool isEqual(const CBOldLookupItem* other) const;

    QString displayName;
    uint32_t useCount = 0; // not archived
};

class CBOldSortableLookupItem : public CBOldLookupItem
{
public:
    CBOldSortableLookupItem();
    CBOldSortableLookupItem(uint32_t oid, const QString& displayName);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    // "name, the" with both; name alone; the display name when name is empty.
    QString sortName() const override;

    QString name; // the main part of the name the value sorts by
    QString the;  // its leading article
};

class CBOldURLLookupItem : public CBOldSortableLookupItem
{
public:
    CBOldURLLookupItem();
    CBOldURLLookupItem(uint32_t oid, const QString& displayName);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    QString URL;
};

class CBOldPersonLookupItem : public CBOldURLLookupItem
{
public:
    CBOldPersonLookupItem();
    CBOldPersonLookupItem(uint32_t oid, const QString& displayName);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    // "name, firstName"; else "name, the" or name; else "firstName, the" or firstName; else the
    // display name.
    QString sortName() const override;

    QString firstName;
};

class CBOldMusicianLookupItem : public CBOldPersonLookupItem
{
public:
    CBOldMusicianLookupItem();
    CBOldMusicianLookupItem(uint32_t oid, const QString& displayName);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    // The musician's default instrument; only in files from application version 6.
    std::shared_ptr<CBOldLookupItem> instrument;
};
