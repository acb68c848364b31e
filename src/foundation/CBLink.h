#pragma once

// Base of the stored links: a web address or a local file attached to a collectible.

#include "foundation/CBItem.h"

#include <optional>

CB_STORED_DECLARE(CBLink)

class CBLink : public CBItem
{
    CB_OBJECT(CBLink)
public:
    CB_STRING_ATTRIBUTE(Description)
    CB_STRING_ATTRIBUTE(URL)
    CB_INT_ATTRIBUTE(TypeID)
    CB_INT_ATTRIBUTE(Rank)

    // The type of a name: 0 "Other", 1 "Image", 2 "Movie", 3 "Trailer URL", 4 "URL", 5 "eBook",
    // 6 "Audio Book", 7 "Playlist", 8 "Other Image", 9 "Trailer", compared exactly; 0 for any
    // other name.
    static int TypeIDFromString(const QString& name);
    // The name of the link's type: 0 "Other", 1 "Image", 2 "Movie", 3 "Trailer URL", 4 "URL",
    // 5 "eBook", 6 "Audio Book", 7 "Playlist", 8 "Other Image", 9 "Trailer"; "Other" for any other
    // number. A product's link class may name its types its own way.
    virtual QString TypeIDString() const;
    // "<link>" with the caption (or "No Description"), the address and the type: a local file its
    // type's name, a web address "Trailer URL" or "URL".
    void exportXMLToString(QString& exportString, bool isLocal) const;

    // The desktop's kind name of the file at URL; "File not exists" when there is no such file;
    // the empty text without a URL. A file of a kind the desktop does not know is named by the
    // desktop's generic kind, not reported missing.
    QString Type() const;
    // What a view makes the file's icon from (CBIcons::iconRepresentation): the path at URL;
    // nil without a URL. The icon goes by the path's extension, so the file need not exist.
    std::optional<QString> Icon() const;
    // "CBLink (URL) Description", for diagnostics.
    QString description() const;
    // Links have no sort name; answering it spares find-or-create its complaint.
    void updateSortName() {}
};
