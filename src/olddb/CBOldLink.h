#pragma once

// A web link of a previous-generation album: a description and an address.

#include "olddb/CBTypedStreamReader.h"

class CBOldLink : public CBOldArchivable
{
public:
    // init: the key "Name" and the value "http://".
    CBOldLink();
    CBOldLink(const QString& key, const QString& value);
    ~CBOldLink() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    bool isEqual(const CBOldLink& other) const { return key == other.key && value == other.value; }

    QString key;   // the description
    QString value; // the address
};
