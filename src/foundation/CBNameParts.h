#pragma once

// Splitting a leading article off a pick-list value's or person's name.

#include <QString>
#include <QStringList>
#include <QVariant>

class CBManagedObject;

namespace CBNameParts {

struct Article
{
    bool found = false;
    QString article; // the matched text in the name's own letter case, trimmed
    QString rest;    // the name after it, trimmed
};

// The first article of the list (in list order) that starts the name, ignoring letter case, and
// is followed by a space there. "Theatre" does not start with "the"; a name that is only an
// article ("The") has none.
Article splitArticle(const QString& name, const QStringList& articles);

// A text as a key-value value: a null text is nil.
inline QVariant toVariant(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// The name companion (`Delegate`) of a value or person, inserted into the owner's context and
// linked when missing; null when the owner's entity has no companion or no context.
CBManagedObject* ensureCompanion(CBManagedObject* owner);
// A text attribute of the companion; nil without companion or when its entity has no such key.
QString companionText(const CBManagedObject* companion, const QString& key);
// Sets it (announced, undoable); ignored when the companion's entity has no such key.
void setCompanionText(CBManagedObject* companion, const QString& key, const QString& value);

} // namespace CBNameParts
