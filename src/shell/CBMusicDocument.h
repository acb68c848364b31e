#pragma once

// The music product's collection document: the store is "Music_data" and the user-field data
// version is 6.

#include "shell/CBDocument.h"

class CBMusicDocument : public CBDocument
{
    CB_OBJECT(CBMusicDocument)

public:
    QString databaseName() const override;  // "Music"
    QString databaseClass() const override; // "CBMusicDocument"
    int getUDFDBVersion() const override;   // 6
    QString mainWindowControllerClassName() const override; // "CBLayoutWindowControllerMusic"
};
