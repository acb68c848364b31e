#pragma once

// A music collection whose main window is a stand-in that keeps what the document tells it: the
// quick-search text a scanned code becomes while no window takes codes.

#include "shell/CBMusicDocument.h"

class CBLoanTestMainWindow : public CBObject
{
    CB_OBJECT(CBLoanTestMainWindow)

public:
    QString currentSearchString;
};

class CBLoanTestDocument : public CBMusicDocument
{
    CB_OBJECT(CBLoanTestDocument)

public:
    QString mainWindowControllerClassName() const override { return QStringLiteral("CBLoanTestMainWindow"); }
    CBLoanTestMainWindow* mainWindow() const { return dynamic_cast<CBLoanTestMainWindow*>(layoutController()); }
};
