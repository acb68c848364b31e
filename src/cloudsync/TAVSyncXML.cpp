/*
 * Wraps a parsed reply and reads values from it by element name. The lookups build on each other:
 * a number is read from a child's text, and the text from the first child of that name.
 */
#include "cloudsync/TAVSyncXML.h"

#include "foundation/CBString.h"

#include <libxml/tree.h>

TAVSyncXMLDocument::TAVSyncXMLDocument(const QString& text)
    : m_reply(CBConnectReply::readDecoded(text.toUtf8()))
{
}

// The node belongs to the document held in m_reply, so it must not be used after this object is
// gone.
_xmlNode* TAVSyncXMLDocument::root() const
{
    _xmlDoc* document = m_reply.document();
    return document ? xmlDocGetRootElement(document) : nullptr;
}

_xmlNode* TAVSyncXMLDocument::firstChild(const _xmlNode* parent, const char* name)
{
    if (!parent)
        return nullptr;
    for (xmlNode* child = parent->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST name) == 0)
            return child;
    return nullptr;
}

QString TAVSyncXMLDocument::childText(const _xmlNode* parent, const char* name)
{
    const xmlNode* element = firstChild(parent, name);
    if (!element)
        return {};
    // Entity references stay unexpanded: the replies never need them.
    QByteArray text;
    // Text and CDATA arrive as separate nodes, so "a<![CDATA[b]]>" is joined to "ab".
    for (const xmlNode* child = element->children; child; child = child->next)
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            text += reinterpret_cast<const char*>(child->content);
    return QString::fromUtf8(text);
}

int TAVSyncXMLDocument::childInteger(const _xmlNode* parent, const char* name)
{
    return CBString::integerValue(childText(parent, name));
}
