#include "formats/XMLStreamParser.h"

#include "platform/CBSystemLog.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <mutex>

QVariant XMLStreamDictionary::toVariant(const Value& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    const auto& dictionary = std::get<std::shared_ptr<XMLStreamDictionary>>(value);
    return dictionary ? dictionary->toVariantMap() : QVariantMap();
}

QVariantMap XMLStreamDictionary::toVariantMap() const
{
    QVariantMap map;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
        map.insert(entry.key(), toVariant(entry.value()));
    return map;
}

namespace {

XMLStreamParser* streamParserOf(void* data)
{
    return static_cast<XMLStreamParser*>(data);
}

void streamParserStartElement(void* data, const xmlChar* localName, const xmlChar*, const xmlChar*, int,
                              const xmlChar**, int, int, const xmlChar**)
{
    streamParserOf(data)->elementStarted(QString::fromUtf8(reinterpret_cast<const char*>(localName)));
}

void streamParserEndElement(void* data, const xmlChar*, const xmlChar*, const xmlChar*)
{
    streamParserOf(data)->elementEnded();
}

void streamParserCharacters(void* data, const xmlChar* bytes, int length)
{
    XMLStreamParser* parser = streamParserOf(data);
    if (parser->storingCharacters())
        parser->appendCharacters(reinterpret_cast<const char*>(bytes), length);
}

void streamParserEndDocument(void* data)
{
    streamParserOf(data)->documentDidEnd();
}

// Only the handlers below are set: with no entity declaration, entity look-up or external subset
// handler, libxml2 records no entity and loads nothing, so an entity reference is an error rather
// than a way to read files or to multiply text.
xmlSAXHandler makeStreamParserHandler()
{
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = &streamParserStartElement;
    handler.endElementNs = &streamParserEndElement;
    handler.characters = &streamParserCharacters;
    handler.cdataBlock = &streamParserCharacters;
    handler.endDocument = &streamParserEndDocument;
    // The parameter is const in newer libxml2 versions; the lambda takes either.
    handler.serror = [](void* data, auto* error) {
        // Warnings (an undeclared entity after an external subset) leave the document usable.
        if (!error || error->level < XML_ERR_ERROR)
            return;
        QByteArray message(error->message ? error->message : "unknown error");
        message.truncate(999);
        streamParserOf(data)->parseError(QString::fromUtf8(message).trimmed());
    };
    return handler;
}

// libxml2 halts on bytes its decoder refuses without calling the error handler, so a document cut
// there would look whole.
void streamParserNoteHalt(XMLStreamParser* parser, xmlParserCtxtPtr context)
{
    if (!parser->hasError())
        parser->parseError(QStringLiteral("The document's bytes could not be decoded (error %1)").arg(context->errNo));
}

} // namespace

CB_REGISTER_CLASS(XMLStreamParser, CBObject) {}

XMLStreamParser::XMLStreamParser()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    static xmlSAXHandler handler = makeStreamParserHandler();
    m_xmlContext = xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr);
    // No network; no DTD loading, entity substitution or XML_PARSE_HUGE: libxml2's limits stay.
    if (m_xmlContext)
        xmlCtxtUseOptions(m_xmlContext, XML_PARSE_NONET);
    else
        parseError(QStringLiteral("no parser context"));
}

XMLStreamParser::~XMLStreamParser()
{
    if (m_xmlContext) {
        // An entity declaration makes libxml2 keep a document of its own in the context.
        xmlFreeDoc(m_xmlContext->myDoc);
        xmlFreeParserCtxt(m_xmlContext);
    }
}

void XMLStreamParser::setStartCallback(const QString& selector, const QString& element)
{
    m_startCallbacks.insert(element, selector);
}

void XMLStreamParser::setCompleteCallback(const QString& selector, const QString& element)
{
    m_completeCallbacks.insert(element, selector);
}

void XMLStreamParser::parseData(const QByteArray& data)
{
    if (!m_xmlContext)
        return;
    // In pieces, so that no length overflows libxml2's int.
    for (qsizetype offset = 0; offset < data.size(); offset += chunkSize) {
        const int length = int(std::min(chunkSize, data.size() - offset));
        if (xmlParseChunk(m_xmlContext, data.constData() + offset, length, 0) != 0 && m_xmlContext->disableSAX) {
            streamParserNoteHalt(this, m_xmlContext);
            return;
        }
    }
}

void XMLStreamParser::parseEnd()
{
    if (m_xmlContext && xmlParseChunk(m_xmlContext, nullptr, 0, 1) != 0 && m_xmlContext->disableSAX)
        streamParserNoteHalt(this, m_xmlContext);
}

void XMLStreamParser::appendCharacters(const char* bytes, int length)
{
    m_characterBuffer.append(bytes, length);
}

void XMLStreamParser::parseError(const QString& message)
{
    if (m_firstError.isEmpty())
        m_firstError = message;
    CBSystemLog(QStringLiteral("XMLStreamParser: %1").arg(message));
}

QVariantMap XMLStreamParser::document() const
{
    return m_document ? m_document->toVariantMap() : QVariantMap();
}

void XMLStreamParser::elementStarted(const QString& name)
{
    // libxml2's push parser leaves its depth limit to tree builders: it is kept here, so that deep
    // nesting ends as an error instead of deep recursion over the tree.
    if (m_keyStack.size() >= qsizetype(xmlParserMaxDepth)) {
        parseError(QStringLiteral("Excessive depth in document: %1").arg(xmlParserMaxDepth));
        if (m_xmlContext)
            xmlStopParser(m_xmlContext);
        return;
    }
    const bool hasParent = !m_keyStack.isEmpty();
    std::shared_ptr<XMLStreamDictionary> dictionary;
    if (!hasParent) {
        if (m_isEmpty || !m_document)
            m_document = std::make_shared<XMLStreamDictionary>();
        dictionary = m_document;
    } else {
        XMLStreamDictionary::Value& parentValue = m_dictStack.back()->entries[m_keyStack.constLast()];
        auto* existing = std::get_if<std::shared_ptr<XMLStreamDictionary>>(&parentValue);
        // The parent's first child makes its dictionary; its later children join it.
        if (!m_isEmpty && existing && *existing) {
            dictionary = *existing;
        } else {
            dictionary = std::make_shared<XMLStreamDictionary>();
            parentValue = dictionary;
        }
    }
    m_dictStack.push_back(dictionary);
    m_keyStack.append(name);
    m_isEmpty = true;
    m_characterBuffer.clear();
    m_storingCharacters = true;

    const auto action = m_startCallbacks.constFind(name);
    if (action != m_startCallbacks.cend())
        performSelector(action.value(), {name});
}

void XMLStreamParser::elementEnded()
{
    if (m_keyStack.isEmpty())
        return;
    const QString name = m_keyStack.constLast();
    const std::shared_ptr<XMLStreamDictionary> container = m_dictStack.back();
    if (m_isEmpty)
        container->entries.insert(name, QString::fromUtf8(m_characterBuffer));

    const auto action = m_completeCallbacks.constFind(name);
    if (action != m_completeCallbacks.cend()) {
        const QVariant value = XMLStreamDictionary::toVariant(container->entries.take(name));
        performSelector(action.value(), {value});
    }
    m_dictStack.pop_back();
    m_keyStack.removeLast();
    m_isEmpty = false;
    m_characterBuffer.clear();
    m_storingCharacters = false;
}
