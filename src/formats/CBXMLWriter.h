#pragma once

// Writes one UTF-8 XML file from start to end as a stream, so an export of any size never holds
// the whole document in memory. The text goes to a temporary file beside the target, every write
// checked; finish() syncs it and renames it over the target. Until then, and whenever a write
// fails, the earlier file at the path stays as it was: a full disk or a cancelled export never
// leaves a truncated file where a good one was. A writer released without finish() is abandoned.
//
// Element text goes through XMLExport. Attribute values and CDATA content are written as given:
// the callers pass values that need no escaping.

#include "platform/CBObject.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class CBXMLWriter : public CBObject
{
    CB_OBJECT(CBXMLWriter)

public:
    CBXMLWriter();
    // Starts the file at `path`: the declaration line is written at once.
    explicit CBXMLWriter(const QString& path);
    ~CBXMLWriter() override;

    // Appends the text, UTF-8 without byte-order mark.
    void writeString(const QString& text);

    void startXMLElement(const QString& name, const std::optional<QVariantMap>& attributes = std::nullopt);
    void endXMLElement();
    // One line: the element with its content escaped; "<name/>" with neither attributes nor content.
    void insertXMLElement(const QString& name, const std::optional<QVariantMap>& attributes, const QString& content);
    // The same with the content in a CDATA section, unchanged.
    void insertXMLElementWithCData(const QString& name, const std::optional<QVariantMap>& attributes,
                                   const QString& content);

    // "<name a=\"v\">": values unchanged, in the dictionary's order; "<name>" without attributes.
    static QString xmlStartTag(const QString& name, const std::optional<QVariantMap>& attributes);

    QString fileURL() const { return m_fileURL; }
    // Finishes the file being written (its outcome kept for finish()) and starts one at `path`,
    // keeping depth and element stack.
    void setFileURL(const QString& path);
    quint32 fileLength() const { return m_fileLength; }
    int tabCount() const { return m_tabCount; }
    void setTabCount(int count) { m_tabCount = count; }
    const QStringList& elementStack() const { return m_elementStack; }

    // Syncs the file and puts it in place of the target. False when this or any earlier write or
    // file failed, with the first failure's reason (the system's text) in `error`; the target is
    // then left as it was and no temporary file remains.
    bool finish(QString* error = nullptr);
    // Drops the file being written (Cancel): the target stays as it was.
    void abandon();
    bool hasFailed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

private:
    void open(const QString& path);
    void append(const QByteArray& bytes);
    void fail(int code);
    void removeTemporary();
    void writeTabs();
    // One line around `body`, or "<name/>" with neither attributes nor content.
    void writeOneLiner(const QString& name, const std::optional<QVariantMap>& attributes, const QString& content,
                       const QString& body);

    QString m_fileURL;
    quint32 m_fileLength = 0;
    int m_fileDescriptor = -1;
    bool m_oneLiner = false;
    int m_tabCount = 0;
    QStringList m_elementStack;
    // Where the bytes go until finish(), and the file they replace then.
    QByteArray m_temporaryName;
    QByteArray m_targetName;
    QString m_error;
};
