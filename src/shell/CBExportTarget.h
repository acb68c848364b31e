#pragma once

// Where the export windows (XML, text, phone) propose to write, what a typed path means, and the
// sentence that tells where an export went. A fresh home has no Desktop folder: an export
// proposed there failed the first time. The proposal is a folder that exists: the Desktop when
// there is one, otherwise the documents folder (made when missing), the home folder when even
// that cannot be made. The user's last choice is kept for as long as its folder is there.

#include <QString>

namespace CBExportTarget {

// The folder an export is proposed in; it exists.
QString proposedFolder();
// The file to propose: `remembered` (the last export's file) while its folder exists; otherwise
// the remembered file's name, or `fileName` without one, in proposedFolder().
QString proposedFile(const QString& remembered, const QString& fileName);
// The folder to propose: `remembered` while it is a folder; otherwise proposedFolder().
QString proposedFolderFor(const QString& remembered);
// The folder a file or folder panel opens in for `path`: `path` itself when it is a folder, else
// its folder when that exists, else proposedFolder().
QString panelFolder(const QString& path);
// A path typed into a path field: surrounding blanks go, a leading "~" is the home folder, a
// relative path is taken in `baseFolder`; the result is cleaned. Empty for blank text.
QString typedPath(const QString& text, const QString& baseFolder);
// "Exported 1 album to <target>" / "Exported N albums to <target>", `singular` and `plural`
// naming the records ("album", "albums").
QString exportedText(int count, const QString& singular, const QString& plural, const QString& target);

} // namespace CBExportTarget
