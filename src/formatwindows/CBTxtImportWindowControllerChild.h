#pragma once

// The music text import: four columns by position, artist, title, barcode and the table of
// contents of the first disc; further columns are ignored.

#include "formatwindows/CBTxtImportWindowController.h"

class CBTxtImportWindowControllerChild : public CBTxtImportWindowController
{
    CB_OBJECT(CBTxtImportWindowControllerChild)

public:
    QStringList getColumns() const override;
    // Each piece that is there and not empty (before its qualifiers come off) is stored without
    // its qualifiers. The artist is found by name or made; only a person made here gets the name
    // as its sort name, so an existing artist keeps the sort name the collection gave it.
    void setValuesForCollectible(const QStringList& pieces, CBCollectible* collectible) override;
    // The album's title.
    QString getProgressString(CBCollectible* collectible) const override;
};
