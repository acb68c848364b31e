/*
 * Holds a node's title, file name, tick and optional children, and supplies the "/"-based path
 * helpers. The registered keys let the node be read by key name, and path() relies on the same
 * helpers as outside callers. The helpers work on the text alone and do not touch the disk.
 */
#include "audiofiles/CBAddFilesItem.h"

CB_REGISTER_CLASS(CBAddFilesItem, CBObject)
{
    cls.addKey("isChecked", &CBAddFilesItem::isChecked, &CBAddFilesItem::setIsChecked);
    cls.addKey("title", &CBAddFilesItem::title, &CBAddFilesItem::setTitle);
    cls.addKey("filename", &CBAddFilesItem::filename, &CBAddFilesItem::setFilename);
    // Registered without a setter, as path and description are derived from other fields.
    cls.addKey("path", &CBAddFilesItem::path);
    cls.addKey("description", &CBAddFilesItem::description);
}

CBAddFilesItem::CBAddFilesItem(const QString& title, const QString& filename)
    : m_title(title)
    , m_filename(filename)
{
}

CBAddFilesItem::CBAddFilesItem(const QString& title, const QString& filename, const CBAddFilesItemList& children)
    : m_title(title)
    , m_filename(filename)
    , m_children(children)
{
}

const CBAddFilesItemList& CBAddFilesItem::children() const
{
    // One shared empty list, so that a reference can be returned without creating a list on the
    // node.
    static const CBAddFilesItemList none;
    return m_children ? *m_children : none;
}

CBAddFilesItemList& CBAddFilesItem::mutableChildren()
{
    // From here on hasChildrenList() is true, even if nothing is added.
    if (!m_children)
        m_children.emplace();
    return *m_children;
}

QString CBAddFilesItem::path() const
{
    return CBAddFilesPaths::deletingLastComponent(m_filename);
}

QString CBAddFilesItem::description() const
{
    return QStringLiteral("checked: %1, title: %2, filename: %3")
        .arg(int(m_isChecked))
        .arg(m_title.isNull() ? QStringLiteral("(null)") : m_title,
             m_filename.isNull() ? QStringLiteral("(null)") : m_filename);
}

// Trailing slashes are dropped first: "a/b//" gives "b", while "/" stays "/".
QString CBAddFilesPaths::lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(slash + 1);
}

QString CBAddFilesPaths::deletingLastComponent(const QString& path)
{
    // Null stays null, whereas a name without a slash gives an empty string that is not null.
    if (path.isNull())
        return QString();
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("");
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

QString CBAddFilesPaths::extension(const QString& path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts a hidden name and is no extension: ".x" gives "", "a.b.mp3"
    // gives "mp3".
    return dot <= 0 ? QStringLiteral("") : name.mid(dot + 1);
}

QString CBAddFilesPaths::deletingExtension(const QString& path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return path;
    return path.left(path.size() - (name.size() - dot));
}
