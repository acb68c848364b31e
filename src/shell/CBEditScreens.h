#pragma once

// What the edit screens offer the collection document: the album edit sheet over the main window,
// on the window's selected items or on the album of its selected track. When installed it takes
// both commands; otherwise the document opens the album sheet by class name itself
// (CBDocument::editItems) and the track edit is disabled and skips with a debug line.

#include "platform/CBInstalled.h"

class CBDocument;
class CBObject;

class CBEditScreens : public CBInstalled<CBEditScreens>
{
public:
    virtual ~CBEditScreens() = default;

    virtual void editSelectedRootItems(CBDocument* document, CBObject* sender) = 0;
    // The sheet opens at the selected track (its sub-item panel on it).
    virtual void editSelectedTrack(CBDocument* document, CBObject* sender) = 0;
};
