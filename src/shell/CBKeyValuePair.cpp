/*
 * Holds two strings as a pair and registers both as keys, so they can be read and set by name; the
 * factory hands ownership to the caller.
 */
#include "shell/CBKeyValuePair.h"

CB_REGISTER_CLASS(CBKeyValuePair, CBObject)
{
    cls.addKey(QStringLiteral("keyString"), &CBKeyValuePair::keyString, &CBKeyValuePair::setKeyString);
    cls.addKey(QStringLiteral("valueString"), &CBKeyValuePair::valueString, &CBKeyValuePair::setValueString);
}

std::unique_ptr<CBKeyValuePair> CBKeyValuePair::keyValuePairWithKey(const QString& key, const QString& value)
{
    auto pair = std::make_unique<CBKeyValuePair>();
    pair->setKeyString(key);
    pair->setValueString(value);
    return pair;
}
