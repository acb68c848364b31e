#pragma once

// The headless half of the add and link files window: turns a folder of audio files, or an iTunes
// Library XML file, into track nodes and groups them into album nodes with disc sub-nodes. The
// window shows its progress and sets its cancel flag; no widget is touched here, so a scan can
// run in a test or on a worker thread.

#include "audiofiles/CBAddFilesMusicItem.h"

#include <QFileInfo>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

class CBAudioFileScanner
{
public:
    enum ViewMode { FolderMode = 0, LibraryMode = 1 };

    // What the scanning window shows: the two labels and the bar's value (0..1).
    struct Progress
    {
        QString upperLabel;
        QString lowerLabel;
        double value = 0;
        // False while a library file is read: nothing is counted then, so the bar is hidden.
        bool counted = true;
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    int viewMode = FolderMode;
    // The folder walked in folder mode; the library file read in library mode.
    QString folderPath;
    QString libraryPath;
    // File-name parsing of files whose tag names neither artist nor title, with these formats.
    bool useFilenameParsing = false;
    QStringList parsingFormats;
    ProgressHandler progressHandler;

    CBAddFilesItemList items;
    std::optional<CBAddFilesItemList> filteredItems;
    CBAddFilesItemList folderItems;
    int filesFound = 0;
    int scanningTotal = 0;

    // Set from another thread (the window's Cancel): the walk and the library reading stop at the
    // next entry; what was read until then is grouped.
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

    // Whether files with this extension are audio: the MIME database's audio types, or one of
    // "flac", "ac3", "ogg", "wma", "ape", "vqf", "mp4" as written.
    static bool isSupported(const QString& extension);

    // A whole scan: reads the source, sorts the nodes by title and groups them. `linkedPaths`
    // (null: not hiding) are files already linked, left out of the grouping.
    void scan(const std::optional<QStringList>& linkedPaths = std::nullopt);

    // Reads the source into `items`.
    void scanning();
    // One entry of the folder walk (relative path): examines it as a file, answers NO.
    bool checkFolderPath(const QString& relativePath);
    void checkAndAddFile(const QString& relativePath);
    // Reads the library file with libxml2's SAX reader up to "Playlists".
    void readLibrary();

    // Leaves out the nodes whose path is one of `linkedPaths` (exact, whole paths), then groups.
    void updatefilteredItems(const std::optional<QStringList>& linkedPaths);
    // The path a node is linked under.
    QString getItemPath(const CBAddFilesMusicItem& item) const;

    // Grouping: per folder (folder mode) or per album (library mode), then the album values.
    void generateFoldersWithFilteredItems(bool useFiltered);
    void addChildToGeneratedFolder(CBAddFilesMusicItem& album, const CBAddFilesItemPtr& child);
    void updatePropertiesForFolderItem(CBAddFilesMusicItem& group, const CBAddFilesMusicItem& child);
    void postLoadingFolderItems();
    void updateParentFolders(CBAddFilesItemList& albums);
    // After adding: no album with children left empties the group list.
    void additionalOperations();

private:
    static bool isAudioInMimeDatabase(const QString& extension);
    // checkAndAddFile with the file information the walk already has.
    void addFile(const QString& relativePath, const QFileInfo& info);
    void report(const QString& upper, const QString& lower, double value) const;
    void walkFolder(const QString& absolute, const QString& relative, int depth, QSet<QString>& walked,
                    int& counted);

    std::atomic<bool> m_cancelled{false};
};
