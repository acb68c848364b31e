#pragma once

// Credits of a previous-generation music item: a person in a role, and a musician with the
// instrument played. Plain values without an object ID.

#include "olddb/CBTypedStreamReader.h"

#include <memory>

class CBOldLookupItem;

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

    // Stores the person; a musician credit keeps only musician values.
    virtual void setPerson(std::shared_ptr<CBOldLookupItem> newPerson);
    bool isEqualToCreditItem(const CBOldCreditItem& other) const;

    uint32_t role = 0;
    std::shared_ptr<CBOldLookupItem> person;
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

    std::shared_ptr<CBOldLookupItem> mInstrument;
    // The person value the setter refused while reading (not archived); the music item turns it
    // into a musician value of the same names.
    std::shared_ptr<CBOldLookupItem> refusedPerson;
};
