#pragma once

// One stored file path of a collection: the object that holds it, the kind of path (a key of the
// update-files registry or one of the pick-list image keys) and the setter that stores a new one.
// The missing-file scan makes one per missing file; the relinking window gives it a new folder
// and writes it back; the image mover copies files through it.
//
// The owner is held as a plain pointer: the managed-object context owns it, and a link lives no
// longer than the window that scanned it.

#include "platform/CBObject.h"

#include <QString>
#include <functional>

class CBItem;

class CBFileLink : public CBObject
{
    CB_OBJECT(CBFileLink)
public:
    // The pick-list image keys (not in the update-files registry).
    static const QString kLookupItemImageKey;          // "lookupItemImage"
    static const QString kLookupItemTemplateImageKey;  // "lookupItemTemplateImage"
    static const QString kLookupItemBackdropKey;       // "lookupItemBackdrop"

    CBFileLink() = default;

    CBItem* item() const { return m_item; }
    void setItem(CBItem* item) { m_item = item; }
    QString currentFileName() const { return m_currentFileName; }
    void setCurrentFileName(const QString& name) { m_currentFileName = name; }
    QString currentFolder() const { return m_currentFolder; }
    void setCurrentFolder(const QString& folder) { m_currentFolder = folder; }
    QString theNewFolder() const { return m_theNewFolder; }
    void setTheNewFolder(const QString& folder) { m_theNewFolder = folder; }
    qint64 matchScore() const { return m_matchScore; }
    void setMatchScore(qint64 score) { m_matchScore = score; }
    QString keyPath() const { return m_keyPath; }
    void setKeyPath(const QString& keyPath) { m_keyPath = keyPath; }
    // Selector text of the owner's setter, e.g. "setFrontCover:".
    QString setSelector() const { return m_setSelector; }
    void setSetSelector(const QString& selector) { m_setSelector = selector; }

    // The owner's title for the list ("" without an owner or registry record).
    QString itemTitle() const;
    // The kind of path as the user sees it ("Front Cover", "Lookup Item Icon Image", ...).
    QString typeString() const;
    // Same as theNewFolder: the list's "New Folder" column reads this key.
    QString newFolder() const { return m_theNewFolder; }

    // "currentFolder/currentFileName".
    QString sourcePath() const;
    // False for a file name that is empty, "." or "..", or contains "/": such a link is never
    // moved or relinked.
    bool hasUsableFileName() const;

    // Score of a candidate full path: 0 for another file name (ignoring case), else 1 plus one per
    // folder level compared from the bottom up to and including the first that differs.
    qint64 match(const QString& candidatePath) const;

    // Stores "theNewFolder/currentFileName" (clean, absolute) through the setter. False, and
    // nothing changed, without a usable new folder, file name or setter.
    bool updatePath();

    // Copies the file into `destination` (made when missing) and stores its new path: the bare
    // name inside the collection's "Images" folder, else the full target path. A target that
    // already exists is reused only when its bytes are the same; otherwise the copy goes under a
    // free name. With `deleteOriginal` the source is removed only after the copy was verified.
    bool moveFileTo(const QString& destination, bool deleteOriginal);

    // Performs the setter on the owner with `value`; false when the owner does not accept it.
    bool storeValue(const QString& value);
    // Whether `object` takes `setter`: an operation of that name, or the stored key it names.
    static bool acceptsSetter(const CBObject* object, const QString& setter);

    // ---- Pieces of moveFileTo, for movers that copy a file once for several owners ----

    // Copies `source` into the existing folder `destinationFolder` under its own name, or under a
    // free name ("name 2.ext", ...) when a different file is there, and verifies the copy. An
    // identical file already there is taken as is. Answers the target path, or a null string (with
    // a debug line) when nothing usable was copied; a partial copy is removed.
    static QString copyFileIntoFolder(const QString& source, const QString& destinationFolder);
    // Whether two files hold the same bytes.
    static bool filesHaveSameContent(const QString& first, const QString& second);
    // The value to record for a file at `targetPath`: its bare name when it lies directly in the
    // collection's "Images" folder, else the path.
    static QString storedValueForPath(const QString& targetPath);

    // Kill tests: told of each step of copyFileIntoFolder with its source and target: "copied"
    // once the bytes are written, "verified" once the target is known to hold the source's bytes.
    using StepHook = std::function<void(const QString& step, const QString& source, const QString& target)>;
    static void setStepHookForTesting(StepHook hook);

private:
    CBItem* m_item = nullptr;
    QString m_currentFileName;
    QString m_currentFolder;
    QString m_theNewFolder;
    qint64 m_matchScore = 0;
    QString m_keyPath;
    QString m_setSelector;
};
