#pragma once

// What the edit screens and the music document ask of the audio-file work (tags, bit rates): the
// bit rate of one music file, and writing stored values into the music files' tags or reading the
// tags back into the stored objects. It installs itself at start-up; until then the tag commands
// are disabled and skip with a debug line, and a bit rate stays empty, as for an unreadable file.

#include "platform/CBInstalled.h"

#include <QList>
#include <QString>

class CBCollectible;
class CBDocument;

class CBAudioFiles : public CBInstalled<CBAudioFiles>
{
public:
    virtual ~CBAudioFiles() = default;

    // The file's bit rate in kbps as text, "" when it cannot be read.
    virtual QString getBitrateFromFilepath(const QString& path) = 0;
    // Writes each item's values into its music files' tags and selects the items in the
    // document's list.
    virtual void continueUpdateFilesFromDatabase(CBDocument* document, const QList<CBCollectible*>& items) = 0;
    // Reads each item's music files' tags into the item.
    virtual void continueUpdateDatabaseFromFiles(CBDocument* document, const QList<CBCollectible*>& items) = 0;
};
