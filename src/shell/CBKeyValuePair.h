#pragma once

// One row of a label and a value: what the document's totals give and the totals window shows.

#include "platform/CBObject.h"

#include <QString>
#include <memory>

class CBKeyValuePair : public CBObject
{
    CB_OBJECT(CBKeyValuePair)

public:
    static std::unique_ptr<CBKeyValuePair> keyValuePairWithKey(const QString& key, const QString& value);

    QString keyString() const { return m_keyString; }
    void setKeyString(const QString& key) { m_keyString = key; }
    QString valueString() const { return m_valueString; }
    void setValueString(const QString& value) { m_valueString = value; }

private:
    QString m_keyString;
    QString m_valueString;
};
