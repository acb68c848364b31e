/*
 * Packs one keyword or one request parameter into a map under fixed key names; a renamed key here
 * would no longer be found by the window that reads it.
 */
#include "model/CBImageSearchInputs.h"

namespace CBImageSearchInputs {

QVariantMap keyword(const QString& type, const QString& value, bool defaultChecked)
{
    return {{QStringLiteral("keywordType"), type},
            {QStringLiteral("keywordValue"), value},
            {QStringLiteral("defaultChecked"), defaultChecked}};
}

QVariantMap param(const QString& name, const QString& value)
{
    return {{QStringLiteral("paramName"), name}, {QStringLiteral("paramValue"), value}};
}

} // namespace CBImageSearchInputs
