#pragma once

// What the cloud forms of discs and tracks write alike.

#include "model/CBDisc.h"

namespace CBCloudForms {

// "<list>", each role's short element by Rank, "</list>"; nothing without roles.
template<class Role>
void appendShortRoles(QString& xml, const QList<Role*>& roles, const QString& list, const QString& element)
{
    if (roles.isEmpty())
        return;
    xml += u'<' + list + u'>';
    for (const Role* role : CBLevelTexts::byRank(roles))
        xml += role->toXML(element);
    xml += QStringLiteral("</") + list + u'>';
}

} // namespace CBCloudForms
