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

    // Each part registers its own selectors and keys with the class.
    static void registerMusicAddingKeys(CBClass& cls);
    static void registerMusicEditingKeys(CBClass& cls);

    // ---- Adding (CBMusicDocumentAdding.cpp) ----

    // ---- Editing, linking and updating (CBMusicDocumentEditing.cpp) ----

    // ---- Defaults, totals, texts, repairs, submission, tags, toolbar (CBMusicDocument*.cpp) ----

};
