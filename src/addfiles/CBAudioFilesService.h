#pragma once

// The audio-file work the edit screens and the music document ask for (CBAudioFiles), installed at
// start-up: bit rates and the tags of the records' music files, both ways, through a bare add and
// link files controller as the document's commands expect.

#include "shell/CBAudioFiles.h"

class CBAudioFilesService : public CBAudioFiles
{
public:
    static CBAudioFilesService* sharedService();

    QString getBitrateFromFilepath(const QString& path) override;
    // The items are read again in a context of their own on the collection's store, so the files
    // get what is saved; an item never saved is left out and counted.
    CBTagWriteReport continueUpdateFilesFromDatabase(CBDocument* document, const QList<CBCollectible*>& items) override;
    void continueUpdateDatabaseFromFiles(CBDocument* document, const QList<CBCollectible*>& items) override;
};
