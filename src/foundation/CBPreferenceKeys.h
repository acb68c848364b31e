#pragma once

// The preference keys, of the user defaults and of a collection's preferences: one constant per
// key, named as the key itself. "// default: <type>" marks a key that resources/Defaults.plist
// gives a default, with the property-list type of that value; CBPreferenceKeysTest holds the two
// to each other. A key with a suffix is written twice over: "...Format" fills it with a table or
// tree type ("_%1"), and the plain forms name the album list's ("_1") or album tree's ("_0").

#include <QString>

#define CB_PREFERENCE_KEY(name) inline const QString name = QStringLiteral(#name);

// The program's and the collection's preferences.
CB_PREFERENCE_KEY(kPreferencesAfterEditing) // default: integer
CB_PREFERENCE_KEY(kPreferencesApplicationVersion)
CB_PREFERENCE_KEY(kPreferencesAutoCapAdding)
CB_PREFERENCE_KEY(kPreferencesAutoCapTyping)
CB_PREFERENCE_KEY(kPreferencesAutoIncrementIndexNumber)
// 1: the add window reads, looks up and ejects every CD put into a drive.
CB_PREFERENCE_KEY(kPreferencesAutoScan)
CB_PREFERENCE_KEY(kPreferencesAutomaticallyBackup) // default: boolean
CB_PREFERENCE_KEY(kPreferencesAutoSwitchStatisticsView)
CB_PREFERENCE_KEY(kPreferencesBackupDays) // default: integer
CB_PREFERENCE_KEY(kPreferencesBackupFolder)
CB_PREFERENCE_KEY(kPreferencesCapitalizationExceptions)
CB_PREFERENCE_KEY(kPreferencesCapitalizationMethod)
CB_PREFERENCE_KEY(kPreferencesCollectionStatusGroup)
CB_PREFERENCE_KEY(kPreferencesColumnsSet)
CB_PREFERENCE_KEY(kPreferencesColumnsSet_1) // default: dictionary
CB_PREFERENCE_KEY(kPreferencesConfirmOnCancel) // default: integer
CB_PREFERENCE_KEY(kPreferencesConfirmOnRemove) // default: integer
CB_PREFERENCE_KEY(kPreferencesCounterInTreeFolders) // default: integer
CB_PREFERENCE_KEY(kPreferencesCurrentColumnSet)
CB_PREFERENCE_KEY(kPreferencesCurrentColumnSet_1) // default: string
inline const QString kPreferencesCurrentFolderSetFormat = QStringLiteral("kPreferencesCurrentFolderSet_%1");
CB_PREFERENCE_KEY(kPreferencesCurrentFolderSet_0) // default: string
CB_PREFERENCE_KEY(kPreferencesCurrentSortFieldSet)
CB_PREFERENCE_KEY(kPreferencesCurrentSortFieldSet_1)
// The text export's own column set; the program never writes it, so the list's current set is used.
CB_PREFERENCE_KEY(kPreferencesCurrentTxtExportColumnSet)
CB_PREFERENCE_KEY(kPreferencesDatabaseVersion)
CB_PREFERENCE_KEY(kPreferencesDefaultDetailTemplate)
CB_PREFERENCE_KEY(kPreferencesDefaultDetailTemplateVariant)
CB_PREFERENCE_KEY(kPreferencesDefaultPreviewTemplate)
CB_PREFERENCE_KEY(kPreferencesDefaultPreviewTemplateVariant)
CB_PREFERENCE_KEY(kPreferencesDefaultZirconPreviewAlreadyUpgraded)
CB_PREFERENCE_KEY(kPreferencesDeletedGUIDs)
CB_PREFERENCE_KEY(kPreferencesDisplayFormatForAlbums) // default: integer
CB_PREFERENCE_KEY(kPreferencesDisplayFormatForTracksDiscs) // default: integer
CB_PREFERENCE_KEY(kPreferencesDoNotSortOnSortTitle)
CB_PREFERENCE_KEY(kPreferencesDroppingCoverImage) // default: integer
CB_PREFERENCE_KEY(kPreferencesFirstLetterField) // default: string
inline const QString kPreferencesFolderArrayFormat = QStringLiteral("kPreferencesFolderArray_%1");
CB_PREFERENCE_KEY(kPreferencesFolderGroupSets) // default: data
inline const QString kPreferencesFolderGroupSetsFormat = QStringLiteral("kPreferencesFolderGroupSets_%1");
CB_PREFERENCE_KEY(kPreferencesFolderGroupSets_1)
CB_PREFERENCE_KEY(kPreferencesFoldersAsc) // default: integer
CB_PREFERENCE_KEY(kPreferencesFormatsParsing)
CB_PREFERENCE_KEY(kPreferencesHideAlphabetBar)
CB_PREFERENCE_KEY(kPreferencesHideUserInfoView)
CB_PREFERENCE_KEY(kPreferencesIndexNumber)
CB_PREFERENCE_KEY(kPreferencesLastOpenedEditLookup)
CB_PREFERENCE_KEY(kPreferencesLastOpenedEditLookupSortKey)
CB_PREFERENCE_KEY(kPreferencesLastOpenedEditLookupSortKeyOrder)
CB_PREFERENCE_KEY(kPreferencesLastOpenFileURL)
CB_PREFERENCE_KEY(kPreferencesLayoutSizes)
CB_PREFERENCE_KEY(kPreferencesLayoutSizesDeleted)
CB_PREFERENCE_KEY(kPreferencesListTableSort) // default: string
inline const QString kPreferencesListTableSortFormat = QStringLiteral("kPreferencesListTableSort_%1");
CB_PREFERENCE_KEY(kPreferencesListTableSortAsc) // default: boolean
CB_PREFERENCE_KEY(kPreferencesListTableSortHeader) // default: string
CB_PREFERENCE_KEY(kPreferencesListTableSortSel) // default: string
CB_PREFERENCE_KEY(kPreferencesLoansNrDays) // default: integer
CB_PREFERENCE_KEY(kPreferencesLockStatisticsView)
CB_PREFERENCE_KEY(kPreferencesLookupListFavorites)
CB_PREFERENCE_KEY(kPreferencesNotifyOverdueLoans)
inline const QString kPreferencesOutlineExpandedFoldersFormat = QStringLiteral("kPreferencesOutlineExpandedFolders_%1");
inline const QString kPreferencesOutlineSelectedFolderFormat = QStringLiteral("kPreferencesOutlineSelectedFolder_%1");
CB_PREFERENCE_KEY(kPreferencesOutlineViewVisibleRect)
CB_PREFERENCE_KEY(kPreferencesRatingChangesReadSeenIt)
CB_PREFERENCE_KEY(kPreferencesReadItSeenItChangesDate)
CB_PREFERENCE_KEY(kPreferencesSaveImageFolder)
CB_PREFERENCE_KEY(kPreferencesSaveImageIn) // default: integer
CB_PREFERENCE_KEY(kPreferencesSearchString)
CB_PREFERENCE_KEY(kPreferencesSelectedDetailView)
CB_PREFERENCE_KEY(kPreferencesSelectedItemView)
CB_PREFERENCE_KEY(kPreferencesServiceHostOverride)
CB_PREFERENCE_KEY(kPreferencesShelf)
CB_PREFERENCE_KEY(kPreferencesShowFrontCover)
CB_PREFERENCE_KEY(kPreferencesShowInCollectionIndicator)
CB_PREFERENCE_KEY(kPreferencesShowLastFirstName)
// Which versions of an album the add window lists: 1 those in the collection, 2 those not in it,
// anything else all.
CB_PREFERENCE_KEY(kPreferencesShowResultsInDatabase)
CB_PREFERENCE_KEY(kPreferencesShowSortNamesForSeries)
CB_PREFERENCE_KEY(kPreferencesShowSortTitlesForCollectibles)
// The fields editor's three warnings (removing, retyping, moving a stored field to one other level).
CB_PREFERENCE_KEY(kPreferencesShowUDFChangeFieldTypeWarning) // default: boolean
CB_PREFERENCE_KEY(kPreferencesShowUDFChangeTableViewTypeWarning) // default: boolean
CB_PREFERENCE_KEY(kPreferencesShowUDFDeleteWarning) // default: boolean
// 1: after a cloud sync, offer to show the collection online.
CB_PREFERENCE_KEY(kPreferencesShowViewCollection)
CB_PREFERENCE_KEY(kPreferencesSortFieldSet)
CB_PREFERENCE_KEY(kPreferencesSortFieldSet_1)
CB_PREFERENCE_KEY(kPreferencesSortOnPersonDisplayName)
CB_PREFERENCE_KEY(kPreferencesThumbnailSize)
CB_PREFERENCE_KEY(kPreferencesTimeFormatHoursMins)
CB_PREFERENCE_KEY(kPreferencesTitleSort)
CB_PREFERENCE_KEY(kPreferencesToolbarHiddenItems)
CB_PREFERENCE_KEY(kPreferencesTreeType)
// The text export window: the file, the header, the order and the delimiter, qualifier and
// line-break rows; the export's own sort-field set (read only: nothing in the program writes it).
CB_PREFERENCE_KEY(kPreferencesTxtExportDelimiter)
CB_PREFERENCE_KEY(kPreferencesTxtExportIncludeFieldNames)
CB_PREFERENCE_KEY(kPreferencesTxtExportLineBreakReplacement)
CB_PREFERENCE_KEY(kPreferencesTxtExportQualifier)
CB_PREFERENCE_KEY(kPreferencesTxtExportSortFieldSet)
CB_PREFERENCE_KEY(kPreferencesTxtExportTxtFileDirectory)
CB_PREFERENCE_KEY(kPreferencesTxtExportUseCustomSortingRadioIndex)
// The text import window: the file last chosen and the delimiter, qualifier and line-break rows.
CB_PREFERENCE_KEY(kPreferencesTxtImportDelimiter)
CB_PREFERENCE_KEY(kPreferencesTxtImportLineBreakReplacement)
CB_PREFERENCE_KEY(kPreferencesTxtImportQualifier)
CB_PREFERENCE_KEY(kPreferencesTxtImportTxtFileDirectory)
// The relinking window: the last new base folder of a manual relinking.
CB_PREFERENCE_KEY(kPreferencesUpdateFileLinksReplacePath)
CB_PREFERENCE_KEY(kPreferencesUDFHeaderTitle)
CB_PREFERENCE_KEY(kPreferencesUpgradingToMainScreen)
CB_PREFERENCE_KEY(kPreferencesUserTemplateFolder)
CB_PREFERENCE_KEY(kPreferencesWhenDoubleClickOnComic)
CB_PREFERENCE_KEY(kPreferencesWindowLayout)
// The phone export: the folder of the last file export, and the collection file of the last
// export to a phone (only that collection may then send an update).
CB_PREFERENCE_KEY(kPreferencesExportZipDirectory)
CB_PREFERENCE_KEY(previousDatabasePathName)
// The XML export window: the file last written (a file, whatever the name says).
CB_PREFERENCE_KEY(kPreferencesXMLExportXMLFileDirectory)
// The XML import window: the file last chosen and the folder of its covers.
CB_PREFERENCE_KEY(kPreferencesXMLImportCoverDirectoryPath)
CB_PREFERENCE_KEY(kPreferencesXMLImportXMLFilePath)

// The list font.
CB_PREFERENCE_KEY(kCBPreferencesFontName)
CB_PREFERENCE_KEY(kCBPreferencesFontPointSize)

// Backups.
CB_PREFERENCE_KEY(kPreferenceJustRestored)
CB_PREFERENCE_KEY(kPreferenceOldBackupsHasMoved)

// The online lookup: what an added or updated album takes from it.
// 1: an added album is wanted, anything else: in the collection.
CB_PREFERENCE_KEY(kSearchPreferencesAddTo)
CB_PREFERENCE_KEY(kSearchPreferencesAutomaticallyCloseScreen)
CB_PREFERENCE_KEY(kSearchPreferencesAutomaticallyOpenEditScreen)
CB_PREFERENCE_KEY(kSearchPreferencesDownloadBackCover)
CB_PREFERENCE_KEY(kSearchPreferencesDownloadBackdrop)
CB_PREFERENCE_KEY(kSearchPreferencesDownloadFrontCover) // default: integer
CB_PREFERENCE_KEY(kSearchPreferencesDownloadGenreData)
CB_PREFERENCE_KEY(kSearchPreferencesDownloadMoviePoster)
CB_PREFERENCE_KEY(kSearchPreferencesDownloadPreviewArt)
CB_PREFERENCE_KEY(kSearchPreferencesDownloadPriceData)
CB_PREFERENCE_KEY(kSearchPreferencesDownloadTrailerLinks)
CB_PREFERENCE_KEY(kSearchPreferencesIncludeLinksFromStashworksConnect)
CB_PREFERENCE_KEY(kSearchPreferencesIncludeTrailerLinks)
// 1: a beep after each batch of scanned codes.
CB_PREFERENCE_KEY(kSearchPreferencesPlaySoundAfterScanningBarcode)
// The lookup's regions (a dictionary), which the preferences windows list by name.
CB_PREFERENCE_KEY(kSearchPreferencesRegions)
// 1: the add window's queue of searches was shown when it last closed, 0: hidden.
CB_PREFERENCE_KEY(kSearchPreferencesShowQueue)
CB_PREFERENCE_KEY(kSearchPreferencesUpdateBackdrop)
CB_PREFERENCE_KEY(kSearchPreferencesUpdateFrontCover)
CB_PREFERENCE_KEY(kSearchPreferencesUpdateMoviePoster)
CB_PREFERENCE_KEY(kSearchPreferencesUpdatePreviewArt)
CB_PREFERENCE_KEY(kSearchPreferencesUpdateTrailerLinks)

// The values a new album takes while its own field is empty.
CB_PREFERENCE_KEY(kFieldDefaultCollectionStatus)
CB_PREFERENCE_KEY(kFieldDefaultCountry)
CB_PREFERENCE_KEY(kFieldDefaultFormat)
CB_PREFERENCE_KEY(kFieldDefaultGenre)
CB_PREFERENCE_KEY(kFieldDefaultOwner)
CB_PREFERENCE_KEY(kFieldDefaultPackaging)
CB_PREFERENCE_KEY(kFieldDefaultPrice)
CB_PREFERENCE_KEY(kFieldDefaultRating)
CB_PREFERENCE_KEY(kFieldDefaultReleaseYear)
CB_PREFERENCE_KEY(kFieldDefaultSetLive)
CB_PREFERENCE_KEY(kFieldDefaultSetPurchaseDate)
CB_PREFERENCE_KEY(kFieldDefaultSound)
CB_PREFERENCE_KEY(kFieldDefaultSpars)
CB_PREFERENCE_KEY(kFieldDefaultStore)

// The cloud sync.
CB_PREFERENCE_KEY(kSyncPersistDBGUID)
CB_PREFERENCE_KEY(kSyncPersistLastUpdateCount)
// A missing key reads as empty text, 0 or no date: never synced on this computer.
CB_PREFERENCE_KEY(kSyncPersistLastSyncedUserID)
CB_PREFERENCE_KEY(kSyncPersistLastClearCount)
CB_PREFERENCE_KEY(kSyncLastDataSetVersion)
CB_PREFERENCE_KEY(kLastSyncDBGUID)
CB_PREFERENCE_KEY(kSyncPersistLastSyncTime)

// Steps done once.
CB_PREFERENCE_KEY(kCheckForOldAddUpdateSettingsDone)
CB_PREFERENCE_KEY(kCheckForOldBackCoverSettingsDone)
CB_PREFERENCE_KEY(kCheckForOldDbDone)
CB_PREFERENCE_KEY(kCheckForOldSearchStrings)

// The scanners and windows.
CB_PREFERENCE_KEY(kAddFilesScreenIsOpen)
// The add and link files window: the folder and library file chosen last, hiding files already
// linked, the warning before adding (set: not shown), editing the album after adding or linking.
CB_PREFERENCE_KEY(kAddFilesLatestPathToScan)
CB_PREFERENCE_KEY(kAddFilesLatestiTunesLibraryToBrowse)
CB_PREFERENCE_KEY(kAddFilesHideLinkedFile)
CB_PREFERENCE_KEY(kAddFilesShowAddFilesWarning)
CB_PREFERENCE_KEY(kAddFilesEditAfterLink)
// The web page of TagLib, which reads and writes the tags: the window's "TagLib" button opens it.
CB_PREFERENCE_KEY(kAddFilesTagLibURL) // default: string
// Audio files whose tags name neither artist nor title are named from their paths by the formats
// of kPreferencesFormatsParsing.
CB_PREFERENCE_KEY(kPreferencesUseFilenameParsing) // default: boolean
CB_PREFERENCE_KEY(kConnectRevisionNumber)
// The web account's user name (its password lives in the keychain).
CB_PREFERENCE_KEY(ConnectUserName)
CB_PREFERENCE_KEY(kPelloScannerOnStart)
// The phone scanner's ID: kept in the link's own settings.plist, never in the user defaults.
CB_PREFERENCE_KEY(kPreferencesBuddyID)

CB_PREFERENCE_KEY(kPreferencesAutoStartSearchImages)

// Cast and crew downloads: the add and update settings dialog enables their image choices by them.
CB_PREFERENCE_KEY(kSearchPreferencesDownloadCast)
CB_PREFERENCE_KEY(kSearchPreferencesDownloadCrew)
CB_PREFERENCE_KEY(kSearchPreferencesUpdateCast)
CB_PREFERENCE_KEY(kSearchPreferencesUpdateCrew)

#undef CB_PREFERENCE_KEY
