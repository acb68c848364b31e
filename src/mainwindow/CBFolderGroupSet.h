#pragma once

// Folder group sets: named lists of grouping levels that the user keeps for the folder tree
// ("by genre, then by artist"). The sets of one tree type are one keyed archive (a list of
// CBFolderGroupSet) kept as bytes in the application preferences under "kPreferencesFolderGroupSets"
// (album tree) or "kPreferencesFolderGroupSets_<tree type>"; the main window keeps the current
// set's UUID under "kPreferencesCurrentFolderSet_<tree type>" and hands the set's folder keys to
// the tree as its structure. Sets and levels are plain values: editors work on their own copies.

#include "platform/CBKeyedArchive.h"
#include "platform/CBObject.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class CBDocument;

// One grouping level.
class CBFolderGroup : public CBObject, public CBCoding
{
    CB_OBJECT(CBFolderGroup)

public:
    // A level for a folder key: its record's display name as label and folder key, the key as
    // group name; all empty without an application delegate.
    static std::shared_ptr<CBFolderGroup> folderGroupWithKey(const QString& key);

    // The label: worked out from the record of groupName when read, never taken from an archive.
    const QString& displayName() const { return m_displayName; }
    void setDisplayName(const QString& name) { m_displayName = name; }
    QString getDisplayName() const { return m_displayName; }
    // The key the tree's structure uses for this level.
    const QString& folderKey() const { return m_folderKey; }
    void setFolderKey(const QString& key) { m_folderKey = key; }
    // The key the level was made from.
    const QString& groupName() const { return m_groupName; }
    void setGroupName(const QString& name) { m_groupName = name; }

    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    // A level of an older archive without a folder key keeps working through its display name.
    void initWithCoder(const CBKeyedUnarchiver& coder) override;

private:
    QString m_displayName;
    QString m_folderKey;
    QString m_groupName;
};

using CBFolderGroupPtr = std::shared_ptr<CBFolderGroup>;

// A named, UUID-identified ordered list of levels, outermost first.
class CBFolderGroupSet : public CBObject, public CBCoding
{
    CB_OBJECT(CBFolderGroupSet)

public:
    // "New Group", no levels, a new UUID.
    CBFolderGroupSet();
    // A copy named "<name> copy" holding the same level objects; no UUID until it is archived.
    static std::unique_ptr<CBFolderGroupSet> initWithFolderGroupSet(const CBFolderGroupSet& source);

    const QList<CBFolderGroupPtr>& selectedFolders() const { return m_selectedFolders; }
    void setSelectedFolders(const QList<CBFolderGroupPtr>& folders) { m_selectedFolders = folders; }
    const QString& folderSetName() const { return m_folderSetName; }
    void setFolderSetName(const QString& name) { m_folderSetName = name; }
    const QString& UUID() const { return m_uuid; }
    void setUUID(const QString& uuid) { m_uuid = uuid; }
    // The folder keys of the levels, in order: the tree's structure.
    QStringList folderKeys() const;

    // A set without a UUID gets one first, so every stored set has one.
    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    // Levels whose folder key no longer has a record (a deleted user field) are dropped.
    void initWithCoder(const CBKeyedUnarchiver& coder) override;

    // ---- Stored sets ----
    // The preference key of a tree type's sets.
    static QString preferenceKeyForTreeType(int treeType);
    // The sets stored under the key (application preferences of the document, or of the open
    // collection); none when the value is missing or is not the bytes of an archive.
    static std::vector<std::unique_ptr<CBFolderGroupSet>> storedSets(const QString& key, const CBDocument* document = nullptr);
    static void storeSets(const std::vector<std::unique_ptr<CBFolderGroupSet>>& sets, const QString& key,
                          CBDocument* document = nullptr);

private:
    QList<CBFolderGroupPtr> m_selectedFolders;
    QString m_folderSetName;
    mutable QString m_uuid;
};
