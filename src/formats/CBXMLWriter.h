#pragma once

// Writes one UTF-8 XML file from start to end as a stream, so an export of any size never holds
// the whole document in memory. The file itself (temporary beside the target, checked writes,
// finish() and abandon()) is CBStreamedFile's.
//
// Element text goes through XMLExport. Attribute values and CDATA content are written as given:
// the callers pass values that need no escaping.

#include "formats/CBStreamedFile.h"
#include "platform/CBObject.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class CBXMLWriter : public CBObject, public CBStreamedFile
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

    // Finishes the file being written (its outcome kept for finish()) and starts one at `path`,
    // keeping depth and element stack.
    void setFileURL(const QString& path);
    int tabCount() const { return m_tabCount; }
    void setTabCount(int count) { m_tabCount = count; }
    const QStringList& elementStack() const { return m_elementStack; }

private:
    void openWithDeclaration(const QString& path);
    void writeTabs();
    // One line around `body`, or "<name/>" with neither attributes nor content.
    void writeOneLiner(const QString& name, const std::optional<QVariantMap>& attributes, const QString& content,
                       const QString& body);

    bool m_oneLiner = false;
    int m_tabCount = 0;
    QStringList m_elementStack;
};
