// The list-column table: every column the album list and the track list can show, sort by, edit
// in place or export, and which columns each list offers.

#include "foundation/CBPreferenceKeys.h"
#include "shell/CBMusicApplicationDelegate.h"

#include "foundation/CBDocumentState.h"
#include "foundation/CBUserDefinedField.h"

#include <iterator>

// Holds the built-in list columns as static rows, hands them over for registration, and answers
// three questions about them: which keys a list offers, what record belongs to a key, and under
// which preference key a view keeps its sets. Keys tie the parts together:
// availableColumnsForTableType returns them, with those of the document's user-defined fields
// added, and tableColumnMetadataForKey turns a key into its record. User fields have no row here,
// so an album's user field is built on request for the track list. The current tree type is the
// shared input: it picks the column list and the suffix of the preference keys, so both change
// with the main window's view.
void CBMusicApplicationDelegate::initTableColumnMetadata()
{
    // Fields: key, header, cell class, binding key path, sort key path, comparison, min and max
    // width (0: no limit), value transformer, title prefix, text transformer, editor kind and what
    // the in-list editor writes. Of two rows with one key the later wins.
    static const _CBTableColumnMetadata rows[] = {
        // Album list.
        {"Artist", "Artist", "NSTextFieldCell", "inheritedArtist", "inheritedArtistSort", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, CBMetadataRegistry::multipleComboString(), "Artist,Artists,ArtistPerson"},
        {"ArtistFirstLetter", "Artist First Letter", "NSTextFieldCell", "inheritedArtistFirstLetter",
            "inheritedArtistFirstLetter", "alphaNumericCompare:", 10, 0, {}, {}, {}, {}, {}},
        {"Boxset", "Box Set", "NSTextFieldCell", "Boxset.DisplayName", "Boxset.theSortName", "alphaNumericCompare:", 10,
            0, {}, {}, {}, CBMetadataRegistry::comboString(), "Boxset"},
        {"CatNr", "Cat. Number", "NSTextFieldCell", "CatNr", "CatNr", "alphaNumericCompare:", 10, 0, {}, {}, {},
            CBMetadataRegistry::simpleString(), {}},
        {"Chorus", "Chorus", "NSTextFieldCell", "inheritedChorus", "inheritedChorusSort", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, CBMetadataRegistry::multipleComboString(), "Chorus,Choruses,ChorusPerson"},
        {"TavAlbumID", "Tav Album ID", "NSTextFieldCell", "TAVID", "TAVID", "alphaNumericCompare:", 10, 0, {}, {}, {},
            {}, {}},
        {"CollectionStatus", "Collection Status", "NSTextFieldCell", "collectionStatusString", "collectionStatusString",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::comboString(), "CollectionStatus"},
        {"Composer", "Composer", "NSTextFieldCell", "inheritedComposer", "inheritedComposerSort",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::multipleComboString(),
            "Composer,Composers,ComposerPerson"},
        {"Composition", "Composition", "NSTextFieldCell", "inheritedComposition", "inheritedCompositionSort",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::multipleComboString(),
            "CompositionCollectible,Compositions,Composition"},
        {"Condition", "Package/Sleeve Condition", "NSTextFieldCell", "Condition.DisplayName", "Condition.theSortName",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::comboString(), "Condition"},
        {"Conductor", "Conductor", "NSTextFieldCell", "inheritedConductor", "inheritedConductorSort",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::multipleComboString(),
            "Conductor,Conductors,ConductorPerson"},
        {"Country", "Country", "NSTextFieldCell", "Country.DisplayName", "Country.theSortName",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::comboString(), "Country"},
        {"BackCover", "Back Cover", "NSTextFieldCell", "BackCover", "BackCover", "alphaNumericCompare:", 10, 0, {}, {},
            {}, {}, {}},
        {"Backdrop", "Backdrop", "NSTextFieldCell", "Backdrop", "Backdrop", "alphaNumericCompare:", 10, 0, {}, {}, {},
            {}, {}},
        {"FrontCover", "Front Cover", "NSTextFieldCell", "FrontCover", "FrontCover", "alphaNumericCompare:", 10, 0, {},
            {}, {}, {}, {}},
        {"CurrentValue", "Current Value", "NSTextFieldCell", "CurrentValue", "CurrentValue", "compare:", 10, 0,
            "CBNumberCurrencyTransformer", {}, {}, CBMetadataRegistry::numericString(), {}},
        {"Discs", "Discs", "NSTextFieldCell", "numberOfDiscs", "numberOfDiscs", "compare:", 10, 0, {}, {}, {}, {}, {}},
        {"Engineer", "Engineer", "NSTextFieldCell", "inheritedEngineer", "inheritedEngineerSort",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::multipleComboString(),
            "Credit,Credits,CreditPerson,dfEngineer"},
        {"Extras", "Extras", "NSTextFieldCell", "extrasString", "extrasStringSort", "alphaNumericCompare:", 10, 0, {},
            {}, {}, CBMetadataRegistry::multipleComboString(), "Extra,Extras"},
        {"Format", "Format", "NSTextFieldCell", "inheritedFormat", "inheritedFormatSort", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, CBMetadataRegistry::comboString(), "Format"},
        {"Genre", "Genre", "NSTextFieldCell", "inheritedGenre", "inheritedGenreSort", "alphaNumericCompare:", 10, 0, {},
            {}, {}, CBMetadataRegistry::multipleComboString(), "Genre,Genres"},
        {"ID", "ID", "NSTextFieldCell", "UniqueID", "UniqueID", "compare:", 10, 0, {}, {}, {}, {}, {}},
        {"ImageFiles", "Image Files", "NSTextFieldCell", "imageFiles", "imageFiles", "alphaNumericCompare:", 10, 0, {},
            {}, {}, {}, {}},
        {"Index", "Index", "NSTextFieldCell", "Index", "Index", "compare:", 10, 0, {}, {}, {}, {}, {}},
        {"Label", "Label", "NSTextFieldCell", "inheritedLabel", "inheritedLabel", "alphaNumericCompare:", 10, 0, {}, {},
            {}, CBMetadataRegistry::comboString(), "Label"},
        {"LastEditDate", "Last Modified", "NSTextFieldCell", "LastEditDate", "LastEditDate", "compare:", 10, 0, {}, {},
            {}, {}, {}},
        {"Length", "Length", "NSTextFieldCell", "Length", "Length", "alphaNumericCompare:", 10, 0, {}, {}, {}, {}, {}},
        {"Links", "Links", "NSTextFieldCell", "allLinks", "allLinks", "alphaNumericCompare:", 10, 0, {}, {}, {}, {},
            {}},
        {"Live", "Live", "NSTextFieldCell", "Live", "Live", "compare:", 10, 0, "CBNumberBoolTransformer", {}, {},
            CBMetadataRegistry::switchString(), {}},
        {"LoanAddress", "Loan.Address", "NSTextFieldCell", "LastLoan.Loaner.Address", "LastLoan.Loaner.Address",
            "caseInsensitiveCompare:", 60, 0, {}, {}, {}, {}, {}},
        {"LoanDueDate", "Loan.Due Date", "NSTextFieldCell", "LastLoan.dueDateString", "LastLoan.dueDateSortString",
            "alphaNumericCompare:", 60, 0, {}, {}, {}, {}, {}},
        {"LoanEmail", "Loan.Email", "NSTextFieldCell", "LastLoan.Loaner.Email", "LastLoan.Loaner.Email",
            "caseInsensitiveCompare:", 60, 0, {}, {}, {}, {}, {}},
        {"LoanLoanDate", "Loan.Loan Date", "NSTextFieldCell", "LastLoan.loanDateString", "LastLoan.loanDateSortString",
            "alphaNumericCompare:", 60, 0, {}, {}, {}, {}, {}},
        {"LoanLoanedTo", "Loan.Loaned To", "NSTextFieldCell", "LastLoan.Loaner.DisplayName",
            "LastLoan.Loaner.theSortName", "caseInsensitiveCompare:", 60, 0, {}, {}, {}, {}, {}},
        {"LoanLoanNotes", "Loan.Loan Notes", "NSTextFieldCell", "LastLoan.Note", "LastLoan.Note",
            "caseInsensitiveCompare:", 60, 0, {}, {}, {}, {}, {}},
        {"LoanOverdue", "Loan.isOverdue", "NSTextFieldCell", "LastLoan.isOverdue", "LastLoan.isOverdue", "compare:", 60,
            0, "CBNumberBoolTransformer", {}, {}, {}, {}},
        {"LoanReturnDate", "Loan.Return Date", "NSTextFieldCell", "LastLoan.returnDateString",
            "LastLoan.returnDateSortString", "alphaNumericCompare:", 60, 0, {}, {}, {}, {}, {}},
        {"LoanTitle", "Loan.Title", "NSTextFieldCell", "LastLoan.Title", "LastLoan.Title",
            "caseInsensitiveCompare:", 60, 0, {}, {}, {}, {}, {}},
        {"Location", "Location", "NSTextFieldCell", "Location.DisplayName", "Location.theSortName",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::comboString(), "Location"},
        {"MediaCondition", "Media Condition", "NSTextFieldCell", "MediaCondition.DisplayName",
            "MediaCondition.theSortName", "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::comboString(),
            "Condition"},
        {"MovieFiles", "Movie Files", "NSTextFieldCell", "movieFiles", "movieFiles", "alphaNumericCompare:", 10, 0, {},
            {}, {}, {}, {}},
        {"Musician", "Musician", "NSTextFieldCell", "inheritedMusician", "inheritedMusicianSort",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::multipleComboString(),
            "Musician,Musicians,MusicianPerson"},
        {"Notes", "Notes", "NSTextFieldCell", "Notes", "Notes", "alphaNumericCompare:", 10, 0, {}, {}, {},
            CBMetadataRegistry::simpleString(), {}},
        {"Orchestra", "Orchestra", "NSTextFieldCell", "inheritedOrchestra", "inheritedOrchestraSort",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::multipleComboString(),
            "Orchestra,Orchestras,OrchestraPerson"},
        {"OrigReleaseDate", "Original Release Date", "NSTextFieldCell", "origReleaseDateString",
            "origReleaseDateSortString", "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::dateString(),
            "OrigReleaseDay,OrigReleaseMonth,OrigReleaseYear"},
        {"OrigReleaseYear", "Original Release Year", "NSTextFieldCell", "OrigReleaseYear", "OrigReleaseYear",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::yearDateString(), {}},
        {"OtherFiles", "Other Files", "NSTextFieldCell", "otherFiles", "otherFiles", "alphaNumericCompare:", 10, 0, {},
            {}, {}, {}, {}},
        {"Owner", "Owner", "NSTextFieldCell", "Owner.DisplayName", "Owner.theSortName", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, CBMetadataRegistry::comboString(), "Owner"},
        {"Packaging", "Packaging", "NSTextFieldCell", "Packaging.DisplayName", "Packaging.theSortName",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::comboString(), "Packaging"},
        {"PlaylistFiles", "Playlist Files", "NSTextFieldCell", "playlistFiles", "playlistFiles",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, {}, {}},
        {"PurchasePrice", "Purchase Price", "NSTextFieldCell", "PurchasePrice", "PurchasePrice", "compare:", 10, 0,
            "CBNumberCurrencyTransformer", {}, {}, CBMetadataRegistry::numericString(), {}},
        {"Producer", "Producer", "NSTextFieldCell", "inheritedProducer", "inheritedProducerSort",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::multipleComboString(),
            "Credit,Credits,CreditPerson,dfProducer"},
        {"PurchaseDate", "Purchase Date", "NSTextFieldCell", "purchaseDateString", "purchaseDateSortString",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::dateString(),
            "PurchaseDay,PurchaseMonth,PurchaseYear"},
        {"PurchaseYear", "Purchase Year", "NSTextFieldCell", "PurchaseYear", "PurchaseYear", "alphaNumericCompare:", 10,
            0, {}, {}, {}, CBMetadataRegistry::yearDateString(), {}},
        {"Quantity", "Quantity", "NSTextFieldCell", "Quantity", "Quantity", "compare:", 10, 0, {}, {}, {},
            CBMetadataRegistry::numericString(), {}},
        {"Rare", "Rare", "NSTextFieldCell", "Rare", "Rare", "compare:", 10, 0, "CBNumberBoolTransformer", {}, {},
            CBMetadataRegistry::switchString(), {}},
        {"Rating", "My Rating", "CBLevelIndicatorCell", "MyRating", "MyRating", "compare:", 130, 130, {}, {}, {}, {},
            {}},
        {"RecordingDate", "Recording Date", "NSTextFieldCell", "recordingDateString", "recordingDateSortString",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::dateString(),
            "RecordingDay,RecordingMonth,RecordingYear"},
        {"RecordingYear", "Recording Year", "NSTextFieldCell", "RecordingYear", "RecordingYear",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::yearDateString(), {}},
        {"ReleaseDate", "Release Date", "NSTextFieldCell", "releaseDateString", "releaseDateSortString",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::dateString(),
            "ReleaseDay,ReleaseMonth,ReleaseYear"},
        {"ReleaseYear", "Release Year", "NSTextFieldCell", "ReleaseYear", "ReleaseYear", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, CBMetadataRegistry::yearDateString(), {}},
        {"Slot", "Slot", "NSTextFieldCell", "SlotColumn", "SlotColumn", "alphaNumericCompare:", 10, 0, {}, {}, {},
            CBMetadataRegistry::comboString(), "Slot"},
        {"Songwriter", "Songwriter", "NSTextFieldCell", "inheritedSongwriter", "inheritedSongwriterSort",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::multipleComboString(),
            "Credit,Credits,CreditPerson,dfSongwriter"},
        {"Sound", "Sound", "NSTextFieldCell", "soundString", "soundStringSort", "alphaNumericCompare:", 10, 0, {}, {},
            {}, CBMetadataRegistry::multipleComboString(), "Sound,Sounds"},
        {"Spars", "Spars", "NSTextFieldCell", "Spars.DisplayName", "Spars.theSortName", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, CBMetadataRegistry::comboString(), "Spars"},
        {"StorageDevice", "Storage Device", "NSTextFieldCell", "allStorageDevicesString", "allStorageDevicesString",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, {}, {}},
        {"Store", "Store", "NSTextFieldCell", "Store.DisplayName", "Store.theSortName", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, CBMetadataRegistry::comboString(), "Store"},
        {"Studio", "Studio", "NSTextFieldCell", "inheritedStudio", "inheritedStudioSort", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, CBMetadataRegistry::multipleComboString(), "Studio,Studios"},
        {"SubTitle", "SubTitle2", "NSTextFieldCell", "SubTitle", "SubTitle", "alphaNumericCompare:", 10, 0, {}, {}, {},
            CBMetadataRegistry::simpleString(), {}},
        {"Tag", "Tags", "NSTextFieldCell", "tagsString", "tagsStringSort", "alphaNumericCompare:", 10, 0, {}, {}, {},
            CBMetadataRegistry::multipleComboString(), "Tag,Tags"},
        {"Title", "Title", "NSTextFieldCell", "titleString", "titleForSorting", "alphaNumericCompare:", 10, 0, {}, {},
            {}, CBMetadataRegistry::simpleString(), {}},
        {"TitleSort", "Title Sort", "NSTextFieldCell", "TitleSort", "TitleSort", "alphaNumericCompare:", 10, 0, {}, {},
            {}, CBMetadataRegistry::simpleString(), {}},
        {"TourName", "Tour Name", "NSTextFieldCell", "TourName", "TourName", "alphaNumericCompare:", 10, 0, {}, {}, {},
            CBMetadataRegistry::simpleString(), {}},
        {"Tracks", "Tracks", "NSTextFieldCell", "tracksCount", "tracksCount", "alphaNumericCompare:", 10, 0, {}, {}, {},
            {}, {}},
        {"UPC", "UPC", "NSTextFieldCell", "UPC", "UPC", "alphaNumericCompare:", 10, 0, {}, {}, {},
            CBMetadataRegistry::simpleString(), {}},
        {"UserCredit1", "User Credit 1", "NSTextFieldCell", "inheritedUserCredit1", "inheritedUserCredit1Sort",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::multipleComboString(),
            "Credit,Credits,CreditPerson,dfUserCredit1"},
        {"UserCredit2", "User Credit 2", "NSTextFieldCell", "inheritedUserCredit2", "inheritedUserCredit2Sort",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::multipleComboString(),
            "Credit,Credits,CreditPerson,dfUserCredit2"},
        {"VinylColor", "Vinyl Color", "NSTextFieldCell", "VinylColor.DisplayName", "VinylColor.theSortName",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, CBMetadataRegistry::comboString(), "VinylColor"},
        {"VinylWeight", "Vinyl Weight", "NSTextFieldCell", "VinylWeight", "VinylWeight", "compare:", 10, 0, {}, {}, {},
            CBMetadataRegistry::numericString(), {}},
        {"RPM", "RPM", "NSTextFieldCell", "rpmString", "rpmString", "alphaNumericCompare:", 10, 0, {}, {}, {},
            CBMetadataRegistry::comboString(), "RPM"},
        // Track list only; the second "Store" replaces the album list's, so that column is not edited in the list.
        {"Bitrate", "Bitrate", "NSTextFieldCell", "Bitrate", "Bitrate", "alphaNumericCompare:", 10, 0, {}, {}, {}, {},
            {}},
        {"BPM", "BPM", "NSTextFieldCell", "BPM", "BPM", "alphaNumericCompare:", 10, 0, {}, {}, {}, {}, {}},
        {"DiscIndex", "Disc Index", "NSTextFieldCell", "discIndex", "discIndex", "compare:", 10, 0, {}, {}, {}, {}, {}},
        {"FileSize", "File Size", "NSTextFieldCell", "FileSize", "FileSize", "alphaNumericCompare:", 10, 0, {}, {}, {},
            {}, {}},
        {"Header", "Header", "NSTextFieldCell", "header", "header", "alphaNumericCompare:", 10, 0, {}, {}, {}, {}, {}},
        {"LyricsFile", "Lyrics File", "NSTextFieldCell", "LyricsFile", "LyricsFile", "alphaNumericCompare:", 10, 0, {},
            {}, {}, {}, {}},
        {"MusicFile", "Music File", "NSTextFieldCell", "MusicFile", "MusicFile", "alphaNumericCompare:", 10, 0, {}, {},
            {}, {}, {}},
        {"Position", "Position", "NSTextFieldCell", "positionString", "positionString", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, {}, {}},
        {"TOC", "TOC", "NSTextFieldCell", "TOC", "TOC", "alphaNumericCompare:", 10, 0, {}, {}, {}, {}, {}},
        {"Store", "Store", "NSTextFieldCell", "Store.DisplayName", "Store.theSortName", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, {}, {}},
        // The album's fields in the track list, reached through the track's album.
        // The album keeps choruses, conductors, orchestras and compositions as to-many relationships
        // only, so "AlbumChorus", "AlbumConductor", "AlbumOrchestra" and "AlbumComposition" show nothing.
        {"AlbumArtist", "Artist", "NSTextFieldCell", "Album.allArtistsString", "Album.allArtistsStringSort",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumArtistFirstLetter", "Artist First Letter", "NSTextFieldCell", "Album.firstLetter", "Album.firstLetter",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumBackCover", "Back Cover", "NSTextFieldCell", "Album.BackCover", "Album.BackCover",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumBackdrop", "Backdrop", "NSTextFieldCell", "Album.Backdrop", "Album.Backdrop", "alphaNumericCompare:", 10,
            0, {}, "Album ", {}, {}, {}},
        {"AlbumBoxset", "Box Set", "NSTextFieldCell", "Album.Boxset.DisplayName", "Album.Boxset.theSortName",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumCatNr", "Cat. Number", "NSTextFieldCell", "Album.CatNr", "Album.CatNr", "alphaNumericCompare:", 10, 0,
            {}, "Album ", {}, {}, {}},
        {"AlbumChorus", "Chorus", "NSTextFieldCell", "Album.Chorus.chorusPersonString",
            "Album.Chorus.chorusPersonSortString", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumTavAlbumID", "Tav Album ID", "NSTextFieldCell", "Album.tavID", "Album.tavID", "alphaNumericCompare:", 10,
            0, {}, "Album ", {}, {}, {}},
        {"AlbumCollectionStatus", "Collection Status", "NSTextFieldCell", "Album.CollectionStatus",
            "Album.CollectionStatus", "compare:", 10, 0, "CBNumberCollectionStatusTransformer", "Album ", {}, {}, {}},
        {"AlbumComposer", "Composer", "NSTextFieldCell", "Album.composerString", "Album.composerStringSort",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumComposition", "Composition", "NSTextFieldCell", "Album.Composition.DisplayName",
            "Album.Composition.theSortName", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumCondition", "Condition", "NSTextFieldCell", "Album.Condition.DisplayName", "Album.Condition.theSortName",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumConductor", "Conductor", "NSTextFieldCell", "Album.Conductor.conductorPersonString",
            "Album.Conductor.conductorPersonSortString", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumCountry", "Country", "NSTextFieldCell", "Album.Country.DisplayName", "Album.Country.theSortName",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumCurrentValue", "Current Value", "NSTextFieldCell", "Album.CurrentValue", "Album.CurrentValue",
            "compare:", 10, 0, "CBNumberCurrencyTransformer", "Album ", {}, {}, {}},
        {"AlbumEngineer", "Engineer", "NSTextFieldCell", "Album.engineerString", "Album.engineerStringSort",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumExtras", "Extras", "NSTextFieldCell", "Album.extrasString", "Album.extrasStringSort",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumFormat", "Format", "NSTextFieldCell", "Album.Format.DisplayName", "Album.Format.theSortName",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumFrontCover", "Front Cover", "NSTextFieldCell", "Album.FrontCover", "Album.FrontCover",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumGenre", "Genre", "NSTextFieldCell", "Album.genresString", "Album.genresStringSort",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumID", "ID", "NSTextFieldCell", "Album.UniqueID", "Album.UniqueID", "compare:", 10, 0, {}, "Album ", {},
            {}, {}},
        {"AlbumImageFiles", "Image Files", "NSTextFieldCell", "Album.imageFiles", "Album.imageFiles",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumIndex", "Index", "NSTextFieldCell", "Album.Index", "Album.Index", "compare:", 10, 0, {}, "Album ", {},
            {}, {}},
        {"AlbumLabel", "Label", "NSTextFieldCell", "Album.Label.DisplayName", "Album.Label.theSortName",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumLastEditDate", "Last Modified", "NSTextFieldCell", "Album.LastEditDate", "Album.LastEditDate",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumLength", "Length", "NSTextFieldCell", "Album.Length", "Album.Length", "compare:", 10, 0, {}, "Album ",
            {}, {}, {}},
        {"AlbumLinks", "Links", "NSTextFieldCell", "Album.allLinks", "Album.allLinks", "alphaNumericCompare:", 10, 0,
            {}, "Album ", {}, {}, {}},
        {"AlbumLive", "Live", "NSTextFieldCell", "Album.Live", "Album.Live", "alphaNumericCompare:", 10, 0, {},
            "Album ", {}, {}, {}},
        {"AlbumLoanAddress", "Loan.Address", "NSTextFieldCell", "Album.LastLoan.Loaner.Address",
            "Album.LastLoan.Loaner.Address", "caseInsensitiveCompare:", 60, 0, {}, "Album ", {}, {}, {}},
        {"AlbumLoanDueDate", "Loan.Due Date", "NSTextFieldCell", "Album.LastLoan.dueDateString",
            "Album.LastLoan.dueDateSortString", "alphaNumericCompare:", 60, 0, {}, "Album ", {}, {}, {}},
        {"AlbumLoanEmail", "Loan.Email", "NSTextFieldCell", "Album.LastLoan.Loaner.Email",
            "Album.LastLoan.Loaner.Email", "caseInsensitiveCompare:", 60, 0, {}, "Album ", {}, {}, {}},
        {"AlbumLoanLoanDate", "Loan.Loan Date", "NSTextFieldCell", "Album.LastLoan.loanDateString",
            "Album.LastLoan.loanDateSortString", "alphaNumericCompare:", 60, 0, {}, "Album ", {}, {}, {}},
        {"AlbumLoanLoanNotes", "Loan.Loan Notes", "NSTextFieldCell", "Album.LastLoan.Note", "Album.LastLoan.Note",
            "caseInsensitiveCompare:", 60, 0, {}, "Album ", {}, {}, {}},
        {"AlbumLoanLoanedTo", "Loan.Loaned To", "NSTextFieldCell", "Album.LastLoan.Loaner.DisplayName",
            "Album.LastLoan.Loaner.theSortName", "caseInsensitiveCompare:", 60, 0, {}, "Album ", {}, {}, {}},
        {"AlbumLoanOverdue", "Loan.isOverdue", "NSTextFieldCell", "Album.LastLoan.isOverdue",
            "Album.LastLoan.isOverdue", "compare:", 60, 0, "CBNumberBoolTransformer", "Album ", {}, {}, {}},
        {"AlbumLoanReturnDate", "Loan.Return Date", "NSTextFieldCell", "Album.LastLoan.returnDateString",
            "Album.LastLoan.returnDateSortString", "alphaNumericCompare:", 60, 0, {}, "Album ", {}, {}, {}},
        {"AlbumLoanTitle", "Loan.Title", "NSTextFieldCell", "Album.LastLoan.Title", "Album.LastLoan.Title",
            "caseInsensitiveCompare:", 60, 0, {}, "Album ", {}, {}, {}},
        {"AlbumLocation", "Location", "NSTextFieldCell", "Album.Location.DisplayName", "Album.Location.theSortName",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumMovieFiles", "Movie Files", "NSTextFieldCell", "Album.movieFiles", "Album.movieFiles",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumMusician", "Musician", "NSTextFieldCell", "Album.musicianString", "Album.musicianStringSort",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumNotes", "Notes", "NSTextFieldCell", "Album.Notes", "Album.Notes", "alphaNumericCompare:", 10, 0, {},
            "Album ", {}, {}, {}},
        {"AlbumOrchestra", "Orchestra", "NSTextFieldCell", "Album.Orchestra.orchestraPersonString",
            "Album.Orchestra.orchestraPersonSortString", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumOrigReleaseDate", "Original Release Date", "NSTextFieldCell", "Album.origReleaseDateString",
            "Album.origReleaseDateSortString", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumOtherFiles", "Other Files", "NSTextFieldCell", "Album.otherFiles", "Album.otherFiles",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumOwner", "Owner", "NSTextFieldCell", "Album.Owner.DisplayName", "Album.Owner.theSortName",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumPackaging", "Packaging", "NSTextFieldCell", "Album.Packaging.DisplayName", "Album.Packaging.theSortName",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumPlaylistFiles", "Playlist Files", "NSTextFieldCell", "Album.playlistFiles", "Album.playlistFiles",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumProducer", "Producer", "NSTextFieldCell", "Album.producerString", "Album.producerStringSort",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumPurchaseDate", "Purchase Date", "NSTextFieldCell", "Album.purchaseDateString",
            "Album.purchaseDateSortString", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumPurchasePrice", "Purchase Price", "NSTextFieldCell", "Album.PurchasePrice", "Album.PurchasePrice",
            "compare:", 10, 0, "CBNumberCurrencyTransformer", "Album ", {}, {}, {}},
        {"AlbumPurchaseYear", "Purchase Year", "NSTextFieldCell", "Album.PurchaseYear", "Album.PurchaseYear",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumQuantity", "Quantity", "NSTextFieldCell", "Album.Quantity", "Album.Quantity", "compare:", 10, 0, {},
            "Album ", {}, {}, {}},
        {"AlbumRare", "Rare", "NSTextFieldCell", "Album.Rare", "Album.Rare", "alphaNumericCompare:", 10, 0, {},
            "Album ", {}, {}, {}},
        {"AlbumRecordingDate", "Recording Date", "NSTextFieldCell", "Album.recordingDateString",
            "Album.recordingDateSortString", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumRecordingYear", "Recording Year", "NSTextFieldCell", "Album.RecordingYear", "Album.RecordingYear",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumReleaseDate", "Release Date", "NSTextFieldCell", "Album.releaseDateString",
            "Album.releaseDateSortString", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumReleaseYear", "Release Year", "NSTextFieldCell", "Album.ReleaseYear", "Album.ReleaseYear",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumSlot", "Slot", "NSTextFieldCell", "Album.Slot", "Album.Slot", "alphaNumericCompare:", 10, 0, {},
            "Album ", {}, {}, {}},
        {"AlbumSongwriter", "Songwriter", "NSTextFieldCell", "Album.songwriterString", "Album.songwriterStringSort",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumSound", "Sound", "NSTextFieldCell", "Album.soundString", "Album.soundStringSort",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumSpars", "Spars", "NSTextFieldCell", "Album.Spars.DisplayName", "Album.Spars.theSortName",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumStorageDevice", "Storage Device", "NSTextFieldCell", "Album.allStorageDevicesString",
            "Album.allStorageDevicesString", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumStore", "Store", "NSTextFieldCell", "Album.Store.DisplayName", "Album.Store.theSortName",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumStudio", "Studio", "NSTextFieldCell", "Album.studiosString", "Album.studiosStringSort",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumSubTitle", "SubTitle", "NSTextFieldCell", "Album.SubTitle", "Album.SubTitle", "alphaNumericCompare:", 10,
            0, {}, "Album ", {}, {}, {}},
        {"AlbumTags", "Tags", "NSTextFieldCell", "Album.tagsString", "Album.tagsStringSort", "alphaNumericCompare:", 10,
            0, {}, "Album ", {}, {}, {}},
        {"AlbumTitle", "Title", "NSTextFieldCell", "Album.Title", "Album.titleForSorting", "alphaNumericCompare:", 10,
            0, {}, "Album ", {}, {}, {}},
        {"AlbumTitleSort", "Title Sort", "NSTextFieldCell", "Album.TitleSort", "Album.TitleSort",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumTourName", "Tour Name", "NSTextFieldCell", "Album.TourName", "Album.TourName",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumUPC", "UPC", "NSTextFieldCell", "Album.UPC", "Album.UPC", "alphaNumericCompare:", 10, 0, {}, "Album ",
            {}, {}, {}},
        {"AlbumUserCredit1", "Album Credit 1", "NSTextFieldCell", "Album.userCredit1String",
            "Album.userCredit1StringSort", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumUserCredit2", "Album Credit 2", "NSTextFieldCell", "Album.userCredit2String",
            "Album.userCredit2StringSort", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumVinylColor", "Vinyl Color", "NSTextFieldCell", "Album.VinylColor.DisplayName",
            "Album.VinylColor.theSortName", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumVinylWeight", "Vinyl Weight", "NSTextFieldCell", "Album.VinylWeight", "Album.VinylWeight",
            "compare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumRPM", "RPM", "NSTextFieldCell", "Album.RPM", "Album.RPM", "compare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumOrigReleaseYear", "Original Release Year", "NSTextFieldCell", "Album.OrigReleaseYear",
            "Album.OrigReleaseYear", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumTracks", "Tracks", "NSTextFieldCell", "Album.allTracks", "Album.allTracks", "alphaNumericCompare:", 10,
            0, {}, "Album ", {}, {}, {}},
        // The folder outline.
        {"FolderDisplayName", "Displayname", "NSTextFieldCell", "folderDisplayName", "folderSortName",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, {}, {}},
        {"FolderCount", "Count", "NSTextFieldCell", "folderCount", "folderCount", "compare:", 10, 0, {}, {}, {}, {},
            {}},
    };
    // The two arguments select another overload, so this is no recursion. The count comes from the
    // array itself, so a row can be added or removed without touching a number. Because rows is
    // static, the pointer stays valid after this method returns, whether or not the receiver
    // copies the data; the rows are built when the method first runs, since they call
    // CBMetadataRegistry functions. A row is read by position: an unused field in the middle must
    // keep its {}, or each later value moves one field forward. Widths of 10, 0 mean at least 10
    // with no upper limit, while "Rating" with 130, 130 cannot be resized.
    initTableColumnMetadata(rows, int(std::size(rows)));
}

// Picks one of two constant key lists by the main window's tree type, then passes it with
// tableType through addUserDefinedFieldsToColumnsCollectibles. So with tree type 0 and table type
// 8 the caller gets the album keys plus the user fields that belong to type 8. Keys must be
// spelled exactly as in the rows of initTableColumnMetadata, as nothing here checks them against
// the table. A track list key cannot be derived by putting "Album" before an album list key
// either: the album list has "Tag" where the track list has "AlbumTags", and "Discs" and
// "MediaCondition" have no album counterpart at all.
QStringList CBMusicApplicationDelegate::availableColumnsForTableType(int tableType) const
{
    // The list follows the main window's view, not the type asked for: the type only chooses
    // which user fields join. "freedbID" is offered though it has no row (the field chooser
    // shows it; the list leaves it out). The rows "AlbumOrigReleaseYear" and "AlbumTracks" exist
    // but are not offered.
    static const QStringList albumList = {
        "Artist", "ArtistFirstLetter", "Boxset", "CatNr", "Chorus", "TavAlbumID", "CollectionStatus", "Composer",
        "Composition", "Condition", "Conductor", "Country", "BackCover", "Backdrop", "FrontCover", "CurrentValue",
        "Discs", "Engineer", "Extras", "Format", "Genre", "ID", "ImageFiles", "Index", "Label", "LastEditDate",
        "Length", "Links", "Live", "LoanAddress", "LoanDueDate", "LoanEmail", "LoanLoanDate", "LoanLoanedTo",
        "LoanLoanNotes", "LoanOverdue", "LoanReturnDate", "LoanTitle", "Location", "MediaCondition", "MovieFiles",
        "Musician", "Notes", "Orchestra", "OrigReleaseDate", "OrigReleaseYear", "OtherFiles", "Owner", "Packaging",
        "PlaylistFiles", "PurchasePrice", "Producer", "PurchaseDate", "PurchaseYear", "Quantity", "Rare", "Rating",
        "RecordingDate", "RecordingYear", "ReleaseDate", "ReleaseYear", "Slot", "Songwriter", "Sound", "Spars",
        "StorageDevice", "Store", "Studio", "SubTitle", "Tag", "Title", "TitleSort", "TourName", "Tracks", "UPC",
        "UserCredit1", "UserCredit2", "VinylColor", "VinylWeight", "RPM",
    };
    // The track's own columns come first, then the columns read through its album. Unprefixed keys
    // such as "Artist", "Label" or "Length" also stand in the album list and share one row of the
    // table, so a change to that row, for instance to its binding path or its editor, shows in
    // both lists. The prefixed keys have rows of their own with paths such as "Album.CatNr", so
    // "CatNr" and "AlbumCatNr" can be shown side by side and changed independently.
    static const QStringList trackList = {
        "Artist", "ArtistFirstLetter", "Bitrate", "BPM", "CatNr", "Chorus", "Composer", "Composition", "Conductor",
        "DiscIndex", "Engineer", "FileSize", "Format", "freedbID", "Genre", "Header", "ID", "Index", "Label",
        "Length", "Live", "LyricsFile", "MusicFile", "Musician", "Notes", "Orchestra", "Position", "Producer",
        "Rating", "RecordingDate", "RecordingYear", "ReleaseDate", "ReleaseYear", "Slot", "Songwriter",
        "StorageDevice", "Studio", "SubTitle", "TitleSort", "Title", "TOC", "Tracks", "UserCredit1", "UserCredit2",
        "AlbumArtist", "AlbumArtistFirstLetter", "AlbumBackCover", "AlbumBackdrop", "AlbumBoxset", "AlbumCatNr",
        "AlbumChorus", "AlbumTavAlbumID", "AlbumCollectionStatus", "AlbumComposer", "AlbumComposition",
        "AlbumCondition", "AlbumConductor", "AlbumCountry", "AlbumCurrentValue", "AlbumEngineer", "AlbumExtras",
        "AlbumFormat", "AlbumFrontCover", "AlbumGenre", "AlbumID", "AlbumImageFiles", "AlbumIndex", "AlbumLabel",
        "AlbumLastEditDate", "AlbumLength", "AlbumLinks", "AlbumLive", "AlbumLoanAddress", "AlbumLoanDueDate",
        "AlbumLoanEmail", "AlbumLoanLoanDate", "AlbumLoanLoanNotes", "AlbumLoanLoanedTo", "AlbumLoanOverdue",
        "AlbumLoanReturnDate", "AlbumLoanTitle", "AlbumLocation", "AlbumMovieFiles", "AlbumMusician", "AlbumNotes",
        "AlbumOrchestra", "AlbumOrigReleaseDate", "AlbumOtherFiles", "AlbumOwner", "AlbumPackaging",
        "AlbumPlaylistFiles", "AlbumProducer", "AlbumPurchaseDate", "AlbumPurchasePrice", "AlbumPurchaseYear",
        "AlbumQuantity", "AlbumRare", "AlbumRecordingDate", "AlbumRecordingYear", "AlbumReleaseDate",
        "AlbumReleaseYear", "AlbumSlot", "AlbumSongwriter", "AlbumSound", "AlbumSpars", "AlbumStorageDevice",
        "AlbumStore", "AlbumStudio", "AlbumSubTitle", "AlbumTags", "AlbumTitle", "AlbumTitleSort", "AlbumTourName",
        "AlbumUPC", "AlbumUserCredit1", "AlbumUserCredit2", "AlbumVinylColor", "AlbumVinylWeight", "AlbumRPM",
    };
    // Tree type 1 alone selects the track keys; 0 and any other value get the album keys. The
    // chosen static list is passed by const reference and the additions go into a separate list,
    // so user fields do not pile up in the static lists from call to call. They are gathered again
    // on each call, which means that a field added to the document can appear the next time the
    // columns are asked for.
    return addUserDefinedFieldsToColumnsCollectibles(currentTreeType() == 1 ? trackList : albumList, tableType);
}

// Extends the base class's handling of user fields with the album's fields for the track list. For
// table type 8 it adds a key made of "Album" and the field's MetaKey for each field that has table
// type 1, so a field with MetaKey "Foo" becomes "AlbumFoo". That key has no row in the table:
// tableColumnMetadataForKey has to recognise it, strip the prefix and build the record. The two
// methods therefore share the prefix as a contract, and a change to its spelling in one must be
// made in the other. For other table types the base result is returned as it is.
QStringList CBMusicApplicationDelegate::addUserDefinedFieldsToColumnsCollectibles(const QStringList& columnKeys,
                                                                                   int tableType) const
{
    // The class name in front of the call is needed: without it the method would call itself
    // without end. The base runs first and for every table type, so whatever it adds stands before
    // the album keys appended below.
    QStringList keys = CBApplicationDelegate::addUserDefinedFieldsToColumnsCollectibles(columnKeys, tableType);
    // May be null, which the next test covers before the loop uses it. The state is only read
    // here, and neither it nor its fields are kept or freed by this method.
    const CBDocumentState* state = mainDocumentState();
    // Both conditions lead to the base result and not to an empty list, so without a document
    // state the built-in columns are still offered. Type 8 is the only one for which the album's
    // user fields are added, because only there does a row stand for something that belongs to an
    // album.
    if (tableType != 8 || !state)
        return keys;
    // The track list shows album fields through the track's album; tableColumnMetadataForKey
    // answers these keys.
    for (const CBUserDefinedField* field : state->userDefinedFields()) {
        // An empty MetaKey is skipped because it would yield the bare key "Album", which names no
        // field and would be stripped to an empty key on lookup. The test is for type 1 although
        // the list being filled is type 8: it asks whether the field is meant for albums. A field
        // with MetaKey "Foo" and type 1 thus adds "AlbumFoo", while a field that has only type 8
        // adds nothing in this loop. If a field has both types, its album key still differs from
        // its plain key, so the two stay separate columns.
        const QString metaKey = field->MetaKey();
        if (!metaKey.isEmpty() && field->hasTableViewType(1))
            keys.append(QStringLiteral("Album") + metaKey);
    }
    // The album keys end up last, in the order in which the document state lists its fields.
    return keys;
}

// Returns the record for a key, building it on the fly for an album's user field in the track
// list. Take "AlbumFoo", a user field key: the prefix is cut off, the base class supplies the
// record of "Foo", and header and both key paths are then rewritten to point at the album, giving
// "Album <path>". Other keys go to the base class unchanged. That includes built-in keys such as
// "AlbumArtist", whose rows already carry their header, title prefix and album paths. If the base
// has no record for the shortened key, its null record is passed on.
_CBTableColumnMetadata CBMusicApplicationDelegate::tableColumnMetadataForKey(const QString& key) const
{
    // Must be the same text that addUserDefinedFieldsToColumnsCollectibles puts before the
    // MetaKey. Its length also decides how much is cut off below: five characters, so "AlbumFoo"
    // becomes "Foo". It has no trailing space, unlike the pattern used for the header and the
    // paths.
    const QString album = QStringLiteral("Album");
    // Both tests are needed. The prefix alone would also catch built-in keys such as "AlbumTitle",
    // and cutting that down to "Title" would fetch the row of a different column. The user field
    // test alone would catch a plain "Foo", which has no prefix to remove. The whole key is
    // tested, so isUserFieldKey has to accept the prefixed form for the album branch to run. The
    // prefix comparison is case-sensitive.
    if (!isUserFieldKey(key) || !key.startsWith(album))
        return CBApplicationDelegate::tableColumnMetadataForKey(key);
    // The lookup names the base class explicitly and uses the shortened key, since the field is
    // known there under its own MetaKey. The result is held by value, so the changes below apply
    // to this copy and leave the record of the plain field as it was.
    _CBTableColumnMetadata record = CBApplicationDelegate::tableColumnMetadataForKey(key.mid(album.size()));
    // This return has to come before the rewriting. A missing record with an empty header would
    // otherwise get the header "Album " and paths to match, and the caller could take it for a
    // real column. Returned untouched, it can still be recognised with
    // CBTableColumnMetadataIsNull.
    if (CBTableColumnMetadataIsNull(record))
        return record;
    // The track answers "Album <key>" from its album's value.
    const QString prefixed = QStringLiteral("Album %1");
    // The prefix goes straight into the header, so "Foo" reads "Album Foo" and can be told apart
    // from the track's own "Foo" column. The built-in album rows do it differently: they keep a
    // plain header and carry "Album " in the title prefix field. That field is left here as the
    // base class set it, so setting it as well would bring in the word a second time.
    record.columnHeader = prefixed.arg(record.columnHeader);
    // The result has a space and not a dot: "Foo" becomes "Album Foo", whereas a built-in row has
    // a real key path such as "Album.CatNr". It is one name that the track itself must resolve,
    // not a step from the track to its album. Changing this pattern therefore also means changing
    // the way the track answers such names.
    record.columnBindingKeyPath = prefixed.arg(record.columnBindingKeyPath);
    // The sort path is rewritten separately because it may differ from the binding path, as it
    // does in the built-in row "Title" with "titleString" and "titleForSorting". If only the
    // binding path had the prefix, the column would show the album's value but be sorted by the
    // track's.
    record.columnSortKeyPath = prefixed.arg(record.columnSortKeyPath);
    // The album's value is edited on the album, not on one of its tracks.
    record.editableInList = QString();
    // The record was fetched under the shortened key, so the full key is put back for callers that
    // match records with the keys from availableColumnsForTableType. Otherwise the album's column
    // and the track's own column for the same field could both answer to "Foo". The key is written
    // without a space, "AlbumFoo", while the two paths contain "Album Foo"; the forms are not
    // interchangeable.
    record.columnKey = key;
    // What was not set above, such as cell class, comparison, widths and transformers, is still
    // that of the plain field. A change to how the base class describes a user field thus reaches
    // its album column too.
    return record;
}

namespace {

// The album view keeps its sets under "<name>_1", every other view under "<name>_8".
QString viewSetKey(const QString& name, int treeType)
{
    // Only tree type 0 gives suffix 1; everything else gives 8, so for the name "Sets" type 0
    // yields "Sets_1" and types 1 and 2 both yield "Sets_8". The suffix is not the tree type
    // itself but one of the numbers 1 and 8 that also serve as table types in
    // addUserDefinedFieldsToColumnsCollectibles. The name is filled in before the number, so it
    // must not contain a place marker such as %1, which the second arg would replace. Changing the
    // pattern would leave sets already saved under the old keys unread.
    return QStringLiteral("%1_%2").arg(name).arg(treeType == 0 ? 1 : 8);
}

} // namespace

// Returns the preference key of the column sets, not the sets. It is worked out from the current
// view on each call, so a caller that keeps the string across a change of view would read or write
// the sets of the view it has left.
QString CBMusicApplicationDelegate::preferencesColumnsSet() const
{
    return viewSetKey(kPreferencesColumnsSet, currentTreeType());
}

// Goes with preferencesColumnsSet and uses the same suffix rule, so the current set and the sets
// it belongs to are looked up for the same kind of view. This holds as long as the view does not
// change between the two calls; code that needs both keys should fetch them together.
QString CBMusicApplicationDelegate::preferencesCurrentColumnSet() const
{
    return viewSetKey(kPreferencesCurrentColumnSet, currentTreeType());
}

// Sort field sets have a base name of their own, so they are stored apart from the column sets,
// but they split by view in the same way: the album view has one key and the remaining views share
// another.
QString CBMusicApplicationDelegate::preferencesSortFieldSet() const
{
    return viewSetKey(kPreferencesSortFieldSet, currentTreeType());
}

// The counterpart of preferencesSortFieldSet for the current choice. The suffix must follow the
// same rule in both, or a choice made in one view would be looked for among the sets of another;
// going through viewSetKey keeps them in step.
QString CBMusicApplicationDelegate::preferencesCurrentSortFieldSet() const
{
    return viewSetKey(kPreferencesCurrentSortFieldSet, currentTreeType());
}

// Does not use viewSetKey, because folder groups are kept separately for each tree type. Types 1
// and 2 share their column and sort keys with suffix 8, but here each gets a key with its own
// number. Replacing this with the common helper would merge those groups and also change the album
// view's key, which has no suffix.
QString CBMusicApplicationDelegate::preferencesFolderGroupSets() const
{
    // Numbered by the tree type itself; the album view's key has no number.
    const int treeType = currentTreeType();
    // The tree type is read once, so the test and the number in the key refer to the same view.
    // The format constant has to contain a place marker: without one, arg would return the text
    // unchanged and the numbered views would all end up with one key.
    return treeType == 0 ? kPreferencesFolderGroupSets : kPreferencesFolderGroupSetsFormat.arg(treeType);
}
