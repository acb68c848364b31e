/*
 * Gives each preference its key string in one place, so that code reading a value and code writing
 * it use the same name. The strings are what stored preferences are found by: changing one leaves
 * values saved under the old string unread. Those with "%1" are patterns, to be filled in with
 * QString::arg before use.
 */
#pragma once

// Preference keys the collection document reads and writes.

#include <QString>

// Document level.
inline const QString kPreferencesDatabaseVersion = QStringLiteral("kPreferencesDatabaseVersion");
inline const QString kPreferencesApplicationVersion = QStringLiteral("kPreferencesApplicationVersion");
inline const QString kSyncPersistLastUpdateCount = QStringLiteral("kSyncPersistLastUpdateCount");
inline const QString kSyncPersistDBGUID = QStringLiteral("kSyncPersistDBGUID");
// Once the deleted identities are loaded, the presence of this key makes savePreferencesToFile
// save them even when the list is empty.
inline const QString kPreferencesDeletedGUIDs = QStringLiteral("kPreferencesDeletedGUIDs");
inline const QString kPreferencesAutoIncrementIndexNumber = QStringLiteral("kPreferencesAutoIncrementIndexNumber");
inline const QString kPreferencesIndexNumber = QStringLiteral("kPreferencesIndexNumber");
// Absent reads as false, so performPostLoadingProcessing rebuilds the search strings and then sets
// this to true.
inline const QString kCheckForOldSearchStrings = QStringLiteral("kCheckForOldSearchStrings");
inline const QString kPreferenceOldBackupsHasMoved = QStringLiteral("kPreferenceOldBackupsHasMoved");
inline const QString kPreferenceJustRestored = QStringLiteral("kPreferenceJustRestored");
// Either level: the document's first, then the user defaults.
inline const QString kPreferencesBackupDays = QStringLiteral("kPreferencesBackupDays");
inline const QString kPreferencesBackupFolder = QStringLiteral("kPreferencesBackupFolder");

// User defaults.
inline const QString kPreferencesLastOpenFileURL = QStringLiteral("kPreferencesLastOpenFileURL");
inline const QString kPreferencesAutomaticallyBackup = QStringLiteral("kPreferencesAutomaticallyBackup");
inline const QString kPreferencesHideAlphabetBar = QStringLiteral("kPreferencesHideAlphabetBar");
inline const QString kConnectRevisionNumber = QStringLiteral("kConnectRevisionNumber");
inline const QString kCBPreferencesFontName = QStringLiteral("kCBPreferencesFontName");
inline const QString kCBPreferencesFontPointSize = QStringLiteral("kCBPreferencesFontPointSize");

// Folder selection of older versions, per tree type ("%1").
inline const QString kPreferencesFolderArrayFormat = QStringLiteral("kPreferencesFolderArray_%1");
// Tree type 0 uses this key and other types the pattern below: type 2 gives
// "kPreferencesFolderGroupSets_2". The value is the bytes of a keyed archive.
inline const QString kPreferencesFolderGroupSets = QStringLiteral("kPreferencesFolderGroupSets");
inline const QString kPreferencesFolderGroupSetsFormat = QStringLiteral("kPreferencesFolderGroupSets_%1");
// Type 0 has no plain key here: it uses "kPreferencesCurrentFolderSet_0". The value is the UUID of
// a set.
inline const QString kPreferencesCurrentFolderSetFormat = QStringLiteral("kPreferencesCurrentFolderSet_%1");
