/*
 * Turns element calls into indented UTF-8 text that goes straight to append(). Starting an element
 * pushes its name and deepens the indent; ending one pops that name, so the two calls must
 * balance. One-line elements use the same pair, with a flag that drops the line break and indent
 * between their tags.
 */
#include "formats/CBXMLWriter.h"

#include "foundation/XMLExport.h"
#include "platform/CBSystemLog.h"

namespace {

constexpr char kXMLWriterDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

} // namespace

CB_REGISTER_CLASS(CBXMLWriter, CBObject) {}

CBXMLWriter::CBXMLWriter() = default;

CBXMLWriter::CBXMLWriter(const QString& path)
{
    openWithDeclaration(path);
}

CBXMLWriter::~CBXMLWriter() = default;

void CBXMLWriter::openWithDeclaration(const QString& path)
{
    open(path);
    append(QByteArray(kXMLWriterDeclaration));
}

void CBXMLWriter::setFileURL(const QString& path)
{
    finish();
    openWithDeclaration(path);
    m_oneLiner = false;
}

void CBXMLWriter::writeString(const QString& text)
{
    append(text.toUtf8());
}

void CBXMLWriter::writeTabs()
{
    if (m_tabCount > 0)
        append(QByteArray(m_tabCount, '\t'));
}

QString CBXMLWriter::xmlStartTag(const QString& name, const std::optional<QVariantMap>& attributes)
{
    if (!attributes || attributes->isEmpty())
        return XMLExport::openElement(name);
    QString tag = u'<' + name;
    // QVariantMap iterates in ascending key order, so b=2 inserted before a=1 still gives <n a="1"
    // b="2">.
    for (auto attribute = attributes->cbegin(); attribute != attributes->cend(); ++attribute)
        tag += u' ' + attribute.key() + QStringLiteral("=\"") + attribute.value().toString() + u'"';
    return tag + u'>';
}

void CBXMLWriter::startXMLElement(const QString& name, const std::optional<QVariantMap>& attributes)
{
    m_elementStack.append(name);
    QString tag = QString(m_tabCount > 0 ? m_tabCount : 0, u'\t') + xmlStartTag(name, attributes);
    if (!m_oneLiner)
        tag += u'\n';
    writeString(tag);
    ++m_tabCount;
}

void CBXMLWriter::endXMLElement()
{
    if (m_elementStack.isEmpty()) {
        CBSystemLog(QStringLiteral("endXMLElement with no element open"));
        return;
    }
    // Lowered before the tabs are written, so the end tag lines up with its start tag.
    --m_tabCount;
    if (!m_oneLiner)
        writeTabs();
    writeString(XMLExport::closeElement(m_elementStack.constLast()) + u'\n');
    // Cleared here so that the enclosing element's end tag is indented again.
    m_oneLiner = false;
    m_elementStack.removeLast();
}

void CBXMLWriter::writeOneLiner(const QString& name, const std::optional<QVariantMap>& attributes,
                                const QString& content, const QString& body)
{
    // Only absent attributes lead here: an empty map goes on to the start and end pair. The stack
    // and depth stay untouched.
    if (!attributes && content.isEmpty()) {
        writeTabs();
        writeString(XMLExport::textToXML(QString(), name) + u'\n');
        return;
    }
    m_oneLiner = true;
    startXMLElement(name, attributes);
    writeString(body);
    endXMLElement();
}

void CBXMLWriter::insertXMLElement(const QString& name, const std::optional<QVariantMap>& attributes,
                                   const QString& content)
{
    // The escaped text between the tags of XMLExport's element.
    const QString element = XMLExport::element(name, content);
    // For "title" and "Hi" the element <title>Hi</title> has 17 characters: 7 are skipped and 17 -
    // 10 - 5 = 2 are taken.
    writeOneLiner(name, attributes, content, element.mid(name.size() + 2, element.size() - 2 * name.size() - 5));
}

void CBXMLWriter::insertXMLElementWithCData(const QString& name, const std::optional<QVariantMap>& attributes,
                                            const QString& content)
{
    writeOneLiner(name, attributes, content, QStringLiteral("<![CDATA[") + content + QStringLiteral("]]>"));
}
