#pragma once

// One node of a scanned tree: a file, or a group of files (a folder, an album, a disc). Nodes are
// shared: a file node sits in the flat list of scanned files and in its group's children at once.

#include "platform/CBObject.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class CBAddFilesItem;
using CBAddFilesItemPtr = std::shared_ptr<CBAddFilesItem>;
using CBAddFilesItemList = QList<CBAddFilesItemPtr>;

class CBAddFilesItem : public CBObject
{
    CB_OBJECT(CBAddFilesItem)

public:
    CBAddFilesItem() = default;
    // Unticked; no children list.
    CBAddFilesItem(const QString& title, const QString& filename);
    // Unticked; a children list of its own, copied from `children`.
    CBAddFilesItem(const QString& title, const QString& filename, const CBAddFilesItemList& children);

    bool isChecked() const { return m_isChecked; }
    void setIsChecked(bool checked) { m_isChecked = checked; }
    QString title() const { return m_title; }
    virtual void setTitle(const QString& title) { m_title = title; }
    QString filename() const { return m_filename; }
    void setFilename(const QString& filename) { m_filename = filename; }

    // nil (no list) differs from an empty list: a file node has none.
    bool hasChildrenList() const { return m_children.has_value(); }
    // The children; an empty list when there is none.
    const CBAddFilesItemList& children() const;
    // Makes the list when there is none.
    CBAddFilesItemList& mutableChildren();
    void setChildren(std::optional<CBAddFilesItemList> children) { m_children = std::move(children); }

    // `filename` without its last path component.
    QString path() const;
    // A hook for subclasses that read more from the path; nothing here.
    virtual void parseMetadataFromPath(const QString&) {}
    virtual QString description() const;

private:
    bool m_isChecked = false;
    QString m_title;
    QString m_filename;
    std::optional<CBAddFilesItemList> m_children;
};

// The last path component and the path without it, on "/" alone (node file names are relative).
namespace CBAddFilesPaths {
QString lastComponent(const QString& path);
QString deletingLastComponent(const QString& path);
QString extension(const QString& path);
QString deletingExtension(const QString& path);
} // namespace CBAddFilesPaths
