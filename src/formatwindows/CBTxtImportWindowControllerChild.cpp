/*
 * Supplies the music side of the text import: it names four columns and stores the pieces of a
 * line by the same positions. The order in getColumns() and the positions 0 to 3 in
 * setValuesForCollectible() must therefore change together. A piece that is missing or empty
 * leaves its field as the new album has it.
 */
#include "formatwindows/CBTxtImportWindowControllerChild.h"

#include "foundation/CBItem.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"

CB_REGISTER_CLASS(CBTxtImportWindowControllerChild, CBTxtImportWindowController) {}

QStringList CBTxtImportWindowControllerChild::getColumns() const
{
    return {QStringLiteral("Artist"), QStringLiteral("Title"), QStringLiteral("UPC (Barcode)"), QStringLiteral("TOC")};
}

void CBTxtImportWindowControllerChild::setValuesForCollectible(const QStringList& pieces, CBCollectible* collectible)
{
    auto* album = dynamic_cast<CBAlbum*>(collectible);
    if (!album)
        return;
    CBManagedObjectContext* context = album->managedObjectContext();
    // A line may have fewer pieces than columns, so the position is tested before at() is called.
    auto present = [&pieces](int position) { return position < pieces.size() && !pieces.at(position).isEmpty(); };

    // A piece that is only its qualifiers (the export's line for an album without an artist)
    // names nobody: no nameless person is made for it.
    if (const QString name = present(0) ? dequalifierString(pieces.at(0)) : QString(); !name.isEmpty()) {
        bool made = false;
        auto* person = dynamic_cast<CBArtistPerson*>(
            CBItem::objectWithEntityName(QStringLiteral("ArtistPerson"), QStringLiteral("DisplayName"), name, context, &made));
        auto* role = person ? dynamic_cast<CBArtist*>(CBItem::newObjectWithEntityName(QStringLiteral("Artist"), context))
                            : nullptr;
        if (role) {
            // Only a person made just now gets a sort name; one already in the collection keeps
            // its own.
            if (made)
                person->setSortName(name);
            // Read before the role is added: an album without artists gives rank 1.
            role->setRank(int(album->Artists().size()) + 1);
            role->setArtistPerson(person);
            role->loadTransients();
            album->addArtistsObject(role);
        }
    }
    if (present(1))
        album->setTitle(dequalifierString(pieces.at(1)));
    if (present(2))
        album->setUPC(dequalifierString(pieces.at(2)));
    if (present(3)) {
        if (CBDisc* disc = album->discWithLowestRank())
            disc->setTOC(dequalifierString(pieces.at(3)));
    }
}

QString CBTxtImportWindowControllerChild::getProgressString(CBCollectible* collectible) const
{
    return collectible ? collectible->Title() : QString();
}
