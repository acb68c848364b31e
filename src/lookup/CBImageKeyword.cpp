#include "lookup/CBImageKeyword.h"

#include <QVariant>
#include <QVariantMap>

QList<CBImageKeyword> CBImageKeyword::keywordsFromValue(const QVariant& value)
{
    QList<CBImageKeyword> keywords;
    for (const QVariant& entry : value.toList()) {
        if (entry.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        const QVariant checked = map.value(QStringLiteral("defaultChecked"));
        keywords.append(CBImageKeyword(map.value(QStringLiteral("keywordType")).toString(),
                                       map.value(QStringLiteral("keywordValue")).toString(),
                                       checked.isValid() ? checked.toBool() : true));
    }
    return keywords;
}
