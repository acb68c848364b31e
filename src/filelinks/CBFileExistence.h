#pragma once

// Whether files exist, answered as QFileInfo::exists answers, for many paths in a row: the folder
// of the last path stays open, so the next path in the same folder costs a look-up of its own name
// instead of a walk of every folder from the root. Stored paths mostly share their folder with the
// next one (the tracks of an album, the covers of a folder). Call forget() whenever the event loop
// runs, so a folder renamed or replaced meanwhile is walked to afresh.

#include <QByteArray>
#include <QString>

class CBFileExistence
{
public:
    CBFileExistence() = default;
    ~CBFileExistence();
    CBFileExistence(const CBFileExistence&) = delete;
    CBFileExistence& operator=(const CBFileExistence&) = delete;

    bool exists(const QString& path);
    void forget();

private:
    QByteArray m_folder;
    int m_descriptor = -1;
    // The held folder could not be opened because it is missing or not a folder: nothing in it exists.
    bool m_folderMissing = false;
};
