#pragma once

// The program's folders: its support folder in the user's data location (see
// CBApplication::supportFolder), the work folders of the phone export and the preview folder
// inside it, and the user's Desktop.
//
// Each folder operation creates its folder with any missing parents and answers its path; it
// answers a null QString when the parent folder is unknown or the folder cannot be made (a
// failed creation is written to the debug log). Callers treat null as "no folder".

#include <QStandardPaths>
#include <QString>

namespace NSFileManagerAdditions {

// The writable path of a system folder of the user (not created); null when there is none.
QString findSystemFolderType(QStandardPaths::StandardLocation type);

// The program's support folder, named after the application's long name.
QString applicationSupportDirectory();
// "synch" in the support folder: the phone export's work folder.
QString syncTempFolder();
// "large" and "small" in "synch": the phone export's thumbnails.
QString largeImageFolder();
QString smallImageFolder();
// "preview" in the support folder: downloaded preview images.
QString previewTempFolder();
// The user's Desktop folder (not created).
QString desktopFolder();
// "Example.<extension>" in the support folder, whether or not the file exists; null when there
// is no support folder.
QString exampleDBFilePathWithExtension(const QString& extension);

} // namespace NSFileManagerAdditions
