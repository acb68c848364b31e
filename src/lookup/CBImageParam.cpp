#include "lookup/CBImageParam.h"

#include <QVariant>
#include <QVariantMap>

QList<CBImageParam> CBImageParam::paramsFromValue(const QVariant& value)
{
    QList<CBImageParam> params;
    for (const QVariant& entry : value.toList()) {
        if (entry.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        // A missing value stays null, so the request leaves the parameter out.
        params.append(CBImageParam(map.value(QStringLiteral("paramName")).toString(),
                                   map.value(QStringLiteral("paramValue")).toString()));
    }
    return params;
}
