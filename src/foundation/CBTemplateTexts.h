#pragma once

// The template texts block of a collection's XML ("<localizedtemplatetexts>"): the labels the
// details templates show, the user fields' header title last (escaped; "User Defined" when unset).

#include <QString>

// `between` follows each entry, `afterThird` the third instead: the collection file spaces its
// entries, the details document does not.
QString CBLocalizedTemplateTextXML(const QString& between = QString(), const QString& afterThird = QString());
