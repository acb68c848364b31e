#pragma once

// Credits of a previous-generation music item: a person in a role, and a musician with the
// instrument played. Plain values without an object ID.

#include "olddb/CBTypedStreamReader.h"

#include <QVariantMap>

#include <memory>

class CBOldLookupItem;
template<typename C>
class CBOldKeyTable;

class CBOldCreditItem : public CBOldArchivable
{
public:
    // Role numbers of the file.
    enum Role : uint32_t { Musician = 0, Producer = 1, Engineer = 2, Songwriter = 3, UserCredit1 = 4, UserCredit2 = 5 };

    CBOldCreditItem();
    CBOldCreditItem(uint32_t role, std::shared_ptr<CBOldLookupItem> person);
    ~CBOldCreditItem() override;

    // Reads the role and the person; a sortable value that is no person becomes a new person
    // value, used for every later reference to it in the file. Ends with setPerson.
    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    CBOldValue valueForKey(const QString& key) const override;
    // Credits are edited through their own setters; a key-value write is logged and ignored.
    void setValueForKey(const CBOldValue& value, const QString& key) override;
    void setValueForKeyPath(const CBOldValue& value, const QString& keyPath) override;

    // Stores the person; a musician credit keeps only musician values.
    virtual void setPerson(std::shared_ptr<CBOldLookupItem> newPerson);
    // The same role and the same person value.
    bool isEqualToCreditItem(const CBOldCreditItem& other) const;
    // isEqualToCreditItem, and of the same class; a musician credit also compares the instrument.
    virtual bool isEqual(const CBOldCreditItem& other) const;
    // A new credit of the same role and person (a musician credit with the instrument too).
    virtual std::shared_ptr<CBOldCreditItem> copy() const;
    // One line for lists: empty here; a musician credit shows "person (instrument)".
    virtual QString display() const;
    QString description() const override { return display(); }
    // A credit takes nothing over from another, and adds nothing to the metadata of a file.
    void updateFromCredit(const CBOldCreditItem& other);
    void addMetaData(QVariantMap& metaData) const;

    uint32_t role = 0;
    std::shared_ptr<CBOldLookupItem> person;

private:
    static const CBOldKeyTable<CBOldCreditItem>& keys();
};

class CBOldCreditItemMusician : public CBOldCreditItem
{
public:
    CBOldCreditItemMusician();
    // Stores both as given, as a file may hold them (any person value, not only musicians).
    CBOldCreditItemMusician(std::shared_ptr<CBOldLookupItem> person, std::shared_ptr<CBOldLookupItem> instrument);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    // Keeps the person only when it is a musician value, and then takes its default instrument.
    // Any other value is kept aside in refusedPerson for the music item's repair.
    void setPerson(std::shared_ptr<CBOldLookupItem> newPerson) override;
    CBOldValue valueForKey(const QString& key) const override;
    bool isEqual(const CBOldCreditItem& other) const override;
    std::shared_ptr<CBOldCreditItem> copy() const override;
    // "%1 (%2)": the person's and the instrument's user names, "[none]" for one missing.
    QString display() const override;

    std::shared_ptr<CBOldLookupItem> mInstrument;
    // The person value the setter refused while reading (not archived); the music item turns it
    // into a musician value of the same names.
    std::shared_ptr<CBOldLookupItem> refusedPerson;
};
