#pragma once

// What the pick-list manager and the field-set chooser offer the collection document: the manager
// opened on a list (and on one of its values), and the chooser of the list's column sets. They
// install it at start-up; until then their commands are disabled and skip with a debug line (the
// main window edits its column sets with its own editor).

#include "platform/CBInstalled.h"

class CBDocument;
class CBObject;
class QString;

class CBPickLists : public CBInstalled<CBPickLists>
{
public:
    virtual ~CBPickLists() = default;

    // The manager, run modally, on the list of that display name ("Genre"), or on the last list
    // when empty, with `lookupItemToEdit` selected when given.
    virtual void editLookupLists(CBDocument* document, const QString& category, CBObject* lookupItemToEdit) = 0;
    // The chooser of the list's column sets; the main window rebuilds its columns afterwards.
    virtual void showTableColumnEditor(CBDocument* document, CBObject* sender) = 0;
};
