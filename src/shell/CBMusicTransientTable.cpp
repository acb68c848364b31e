// Which display strings of the edit screens stand for which pick-list relationships: on saving an
// edit, the text is found or created as a value of the entity and set on the relationship.

#include "shell/CBMusicEditTables.h"

#include "shell/CBMusicApplicationDelegate.h"

#include <iterator>

namespace {

// Every row sets the relationship directly (flag off). A save key, where given, is read in place
// of the display string.
const _CBTransientMetadata kTransientRows[] = {
    {"CBAlbum", "conditionString", "Condition", "CBLookupItemMusic", "Condition", false, {}},
    {"CBAlbum", "mediaConditionString", "MediaCondition", "CBLookupItemMusic", "Condition", false, {}},
    {"CBAlbum", "countryString", "Country", "CBLookupItemMusic", "Country", false, {}},
    {"CBAlbum", "formatString", "Format", "CBLookupItemMusic", "Format", false, {}},
    {"CBAlbum", "boxsetString", "Boxset", "CBBoxset", "Boxset", false, {}},
    {"CBAlbum", "labelString", "Label", "CBLabel", "Label", false, {}},
    {"CBAlbum", "locationString", "Location", "CBLookupItemMusic", "Location", false, {}},
    {"CBAlbum", "ownerString", "Owner", "CBOwner", "Owner", false, {}},
    {"CBAlbum", "packagingString", "Packaging", "CBPackaging", "Packaging", false, {}},
    {"CBAlbum", "sparsString", "Spars", "CBSpars", "Spars", false, {}},
    {"CBAlbum", "storeString", "Store", "CBStore", "Store", false, {}},
    {"CBAlbum", "vinylColorString", "VinylColor", "CBLookupItemMusic", "VinylColor", false, {}},
    {"CBArtist", "artistPersonString", "ArtistPerson", "CBArtistPerson", "ArtistPerson", false, "saveArtistString"},
    {"CBComposer", "composerPersonString", "ComposerPerson", "CBComposerPerson", "ComposerPerson", false,
     "saveComposerString"},
    {"CBConductor", "conductorPersonString", "ConductorPerson", "CBConductorPerson", "ConductorPerson", false, {}},
    {"CBOrchestra", "orchestraPersonString", "OrchestraPerson", "CBOrchestraPerson", "OrchestraPerson", false, {}},
    {"CBChorus", "chorusPersonString", "ChorusPerson", "CBChorusPerson", "ChorusPerson", false, {}},
    {"CBMusician", "musicianPersonString", "MusicianPerson", "CBMusicianPerson", "MusicianPerson", false,
     "saveMusicianString"},
    {"CBMusician", "instrumentString", "Instrument", "CBLookupItemMusic", "Instrument", false, {}},
    {"CBMusicianPerson", "instrumentString", "Instrument", "CBLookupItemMusic", "Instrument", false, {}},
    {"CBCredit", "creditPersonString", "CreditPerson", "CBCreditPerson", "CreditPerson", false, "saveCreditString"},
    {"CBBoxset", "storeString", "Store", "CBLookupItemBoxset", "Store", false, {}},
    {"CBBoxset", "conditionString", "Condition", "CBLookupItemBoxset", "Condition", false, {}},
    {"CBComposition", "keyString", "Key", "CBCompositionKey", "Key", false, {}},
    {"CBComposition", "composerString", "Composer", "CBComposerPerson", "ComposerPerson", false, {}},
    {"CBCompositionCollectible", "compositionString", "Composition", "CBComposition", "Composition", false, {}},
    {"CBDisc", "formatString", "Format", "CBLookupItemMusic", "Format", false, {}},
    {"CBDisc", "labelString", "Label", "CBLabel", "Label", false, {}},
    {"CBDisc", "storageDeviceString", "StorageDevice", "CBLookupItemMusic", "StorageDevice", false, {}},
    {"CBDisc", "slotString", "Slot", "CBLookupItemMusic", "Slot", false, {}},
    {"CBHeader", "labelString", "Label", "CBLabel", "Label", false, {}},
    {"CBTrack", "labelString", "Label", "CBLabel", "Label", false, {}},
    {"CBSubTrack", "labelString", "Label", "CBLabel", "Label", false, {}},
    {"CBLoan", "loanerString", "Loaner", "CBLoaner", "Loaner", false, {}},
};
// A display string alone does not identify a row; only the pair of class and string is unique.
// "labelString" occurs for five classes, and "storeString" leads to CBStore for a CBAlbum but to
// CBLookupItemBoxset for a CBBoxset. The relationship and the entity can differ too:
// "mediaConditionString" sets MediaCondition with a value of the entity Condition, and
// "composerString" sets Composer with a ComposerPerson. A new row therefore needs both names
// checked, and this count raised.
static_assert(std::size(kTransientRows) == 34);

} // namespace

// The table has internal linkage, so other source files reach it only through this pointer. It
// points at static storage, stays valid for the whole run and must not be freed. The array has no
// closing marker row, so a reader has to take its end from CBMusicTransientRowCount().
const _CBTransientMetadata* CBMusicTransientRows() { return kTransientRows; }
// Taken from the array itself, so it follows the table without being edited. With 34 rows the
// valid indexes are 0 to 33.
int CBMusicTransientRowCount() { return int(std::size(kTransientRows)); }

// Registers the same rows that the two accessors above hand out, so a change to the table reaches
// both uses at once.
void CBMusicApplicationDelegate::initTransientMetadata()
{
    // The two-argument overload does the registering; pointer and count must come from the same
    // table.
    initTransientMetadata(kTransientRows, CBMusicTransientRowCount());
}
