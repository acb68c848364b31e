#pragma once

// A setter named in a table ("setTitle:") reaches either an operation of that name or, through
// key-value coding, the key it names; respondsToSelector answers for both, but performSelector
// runs only the operation.

class CBObject;
class QString;
class QVariant;

// Runs the operation, else sets the key of "setKey:" when the object's class or entity answers it.
// False when neither does: the value went nowhere.
bool CBSendSetter(CBObject* object, const QString& setter, const QVariant& value);

// A to-many mutator named in a table ("addGenresObject:", "removeGenresObject:") reaches either an
// operation of that name or the stored object's to-many relationship it names ("Genres"). False
// when neither answers: nothing changed.
bool CBSendToManyMutator(CBObject* object, const QString& selector, CBObject* value);
