/*
 * Turns the body of a reply into an outcome, a message and a tree of libxml2 nodes. read
 * unscrambles the text and passes it to readDecoded, which parses it and settles the outcome;
 * items then walks the kept tree, and childText and hasChild look below a single node. The nodes
 * belong to the document that the reply owns, so pointers from items are good only while that
 * reply, or the one it was moved into, lives.
 */
#include "cloudsync/CBConnectReply.h"

#include "foundation/CBString.h"
#include "foundation/CBStringEncodings.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

xmlNode* cbConnectReplyLastChild(xmlNode* parent, const char* name)
{
    // The search runs on to the end, so of several children with the same name the last one
    // counts. Deeper descendants are not seen. A null parent gives null, which lets childText and
    // hasChild take a null node.
    xmlNode* found = nullptr;
    if (!parent)
        return nullptr;
    for (xmlNode* child = parent->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST name) == 0)
            found = child;
    return found;
}

// The element's own text and CDATA, read without expanding entity references: a reply never
// needs them, and expanding them is how a small reply grows without bound.
QString cbConnectReplyText(xmlNode* element)
{
    // Text may be split over several nodes: "a" followed by a CDATA section "b" reads as "ab".
    // Text inside child elements is left out.
    QByteArray text;
    for (xmlNode* child = element->children; child; child = child->next)
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            text += reinterpret_cast<const char*>(child->content);
    return QString::fromUtf8(text);
}

} // namespace

void CBConnectReply::DocumentDeleter::operator()(_xmlDoc* document) const
{
    xmlFreeDoc(document);
}

CBConnectReply::CBConnectReply() = default;
CBConnectReply::~CBConnectReply() = default;
CBConnectReply::CBConnectReply(CBConnectReply&&) noexcept = default;
CBConnectReply& CBConnectReply::operator=(CBConnectReply&&) noexcept = default;

CBConnectReply CBConnectReply::read(const QByteArray& body)
{
    CBConnectReply reply;
    if (body.isEmpty())
        return reply; // Empty
    const std::optional<QString> decoded = CBString::unmangledString(QString::fromUtf8(body));
    if (!decoded || decoded->isEmpty()) {
        reply.m_outcome = Outcome::NotDecoded;
        return reply;
    }
    reply = readDecoded(decoded->toUtf8());
    return reply;
}

CBConnectReply CBConnectReply::readDecoded(const QByteArray& xml)
{
    CBConnectReply reply;
    reply.m_decoded = QString::fromUtf8(xml);
    // Set in advance, so the early returns below report it as they are. The decoded text is kept
    // even then, and a caller can log what could not be parsed.
    reply.m_outcome = Outcome::NotXML;
    // The parser takes its length as an int; a larger size would be mangled by the cast.
    if (xml.isEmpty() || xml.size() > INT_MAX)
        return reply;
    // No network, no DTD loading, no entity substitution, libxml2's size limits kept.
    std::unique_ptr<_xmlDoc, DocumentDeleter> document(
        xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    // The service never sends a DTD; one in a reply can only declare entities to blow it up.
    if (!root || document->intSubset || document->extSubset)
        return reply;
    // Kept only after the checks above, so items() finds nothing in a refused reply, but before
    // the search for the response element, so it still works when the outcome is NoResponse.
    reply.m_document = std::move(document);
    xmlNode* response = xmlStrcmp(root->name, BAD_CAST "stashworks") == 0 ? cbConnectReplyLastChild(root, "response")
                                                                          : nullptr;
    if (!response) {
        reply.m_outcome = Outcome::NoResponse;
        return reply;
    }
    reply.m_message = childText(response, "message");
    // Trimmed, so a number set between line breaks still counts; 1 gives ServerError, 0 gives Ok.
    const QString isError = childText(response, "iserror").trimmed();
    reply.m_outcome = CBString::integerValue(isError) != 0 ? Outcome::ServerError : Outcome::Ok;
    return reply;
}

QList<_xmlNode*> CBConnectReply::items(const QString& itemXPath) const
{
    QList<_xmlNode*> level;
    xmlNode* root = m_document ? xmlDocGetRootElement(m_document.get()) : nullptr;
    if (!root)
        return level;
    // The path starts below the root, whose own name is not part of it: "response/data" takes the
    // root's response children, then the data children of all of them, in document order. Empty
    // steps are dropped, so "//" means the same as "/".
    level.append(root);
    for (const QString& step : itemXPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QByteArray name = step.toUtf8();
        QList<_xmlNode*> next;
        for (xmlNode* node : level)
            for (xmlNode* child = node->children; child; child = child->next)
                if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST name.constData()) == 0)
                    next.append(child);
        level = std::move(next);
        if (level.isEmpty())
            break;
    }
    // Only a path without any steps leaves the root itself standing, and that selects nothing.
    if (level.size() == 1 && level.first() == root)
        return {};
    return level;
}

_xmlDoc* CBConnectReply::document() const
{
    return m_document.get();
}

QString CBConnectReply::childText(_xmlNode* node, const char* name)
{
    xmlNode* child = cbConnectReplyLastChild(node, name);
    // A missing element and an empty one both read as empty text; hasChild tells them apart.
    return child ? cbConnectReplyText(child) : QString();
}

bool CBConnectReply::hasChild(_xmlNode* node, const char* name)
{
    return cbConnectReplyLastChild(node, name) != nullptr;
}
