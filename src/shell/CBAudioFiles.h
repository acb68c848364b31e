#pragma once

// What the edit screens and the music document ask of the audio-file work (tags, bit rates): the
// bit rate of one music file, and writing stored values into the music files' tags or reading the
// tags back into the stored objects. It installs itself at start-up; until then the tag commands
// are disabled and skip with a debug line, and a bit rate stays empty, as for an unreadable file.

#include "platform/CBInstalled.h"
#include "platform/CBModalRunner.h"

#include <QList>
#include <QString>
#include <QStringList>

class CBCollectible;
class CBDocument;

// What writing tags did, told to the person who asked for it: how many files got their tags,
// which were left as they were and why, and the items left out because they were never saved.
struct CBTagWriteReport
{
    int written = 0;
    int notSaved = 0;
    QStringList missing;
    QStringList unreadable;
    QStringList failed;

    bool allWritten() const { return written > 0 && notSaved == 0 && missing.isEmpty() && unreadable.isEmpty() && failed.isEmpty(); }
    // "Finished writing tags." when every file was written, else what went wrong.
    QString messageText() const;
    // What was written into how many files (the title is not among it), then every file left
    // unchanged, one a line under its reason.
    QString informativeText() const;
    // Both in an alert with "OK"; from an edit screen it also says that what the screen holds
    // unsaved did not go into the files.
    CBAlert alert(bool fromOpenEdit = false) const;
};

class CBAudioFiles : public CBInstalled<CBAudioFiles>
{
public:
    virtual ~CBAudioFiles() = default;

    // The file's bit rate in kbps as text, "" when it cannot be read.
    virtual QString getBitrateFromFilepath(const QString& path) = 0;
    // Writes each item's values as saved in the collection into its music files' tags: what an
    // open edit holds and has not saved is not written.
    virtual CBTagWriteReport continueUpdateFilesFromDatabase(CBDocument* document, const QList<CBCollectible*>& items) = 0;
    // Reads each item's music files' tags into the item.
    virtual void continueUpdateDatabaseFromFiles(CBDocument* document, const QList<CBCollectible*>& items) = 0;
};
