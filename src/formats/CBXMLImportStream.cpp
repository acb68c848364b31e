#include "formats/CBXMLImportStream.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBProduct.h"
#include "foundation/EscapedStrings.h"
#include "platform/CBRegularFile.h"

#include <QFile>
#include <QList>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <memory>

// Trampolines from libxml2's events to the pass; the user data is the pass.
struct CBXMLImportStream::Handlers
{
    static CBXMLImportStream* pass(void* user) { return static_cast<CBXMLImportStream*>(user); }
    static bool ignored(CBXMLImportStream* stream)
    {
        if (stream->m_stopped || !stream->m_firstError.isNull())
            return true;
        if (stream->shouldStop())
            stream->m_stopped = true;
        return stream->m_stopped;
    }

    static void startElement(void* user, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
                             int attributeCount, int, const xmlChar** attributes)
    {
        CBXMLImportStream* stream = pass(user);
        if (!ignored(stream))
            stream->elementStarted(reinterpret_cast<const char*>(localName), attributeCount, attributes);
    }
    static void endElement(void* user, const xmlChar* localName, const xmlChar*, const xmlChar*)
    {
        CBXMLImportStream* stream = pass(user);
        if (!ignored(stream))
            stream->elementEnded(reinterpret_cast<const char*>(localName));
    }
    static void characters(void* user, const xmlChar* text, int length)
    {
        CBXMLImportStream* stream = pass(user);
        if (!ignored(stream))
            stream->textRead(reinterpret_cast<const char*>(text), length);
    }
    static void cdata(void* user, const xmlChar* text, int length)
    {
        CBXMLImportStream* stream = pass(user);
        if (!ignored(stream))
            stream->cdataRead(reinterpret_cast<const char*>(text), length);
    }
    static void error(void* user, xmlErrorPtr failure)
    {
        // Warnings do not stop the pass.
        if (failure && failure->level >= XML_ERR_ERROR)
            pass(user)->noteError(failure->message);
    }
};

QString CBXMLImportStream::baseTagName()
{
    const CBProduct* product = CBProduct::current();
    return product ? product->baseXMLTag() : QStringLiteral("music");
}

void CBXMLImportStream::noteError(const char* message)
{
    if (!m_firstError.isNull())
        return;
    // As a message formatted into 1,000 bytes: at most 999 of it.
    QByteArray text(message ? message : "unknown error");
    text.truncate(999);
    m_firstError = QString::fromUtf8(text).trimmed();
    CBDebugLog(QStringLiteral("XML Parser error: %1").arg(m_firstError));
}

CBXMLImportStream::Outcome CBXMLImportStream::feed(const std::function<qint64(char*, qint64)>& read)
{
    m_firstError = QString();
    m_stopped = false;
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = &Handlers::startElement;
    handler.endElementNs = &Handlers::endElement;
    handler.characters = &Handlers::characters;
    handler.cdataBlock = &Handlers::cdata;
    handler.serror = &Handlers::error;

    // An entity declaration makes libxml2 keep a document of its own in the context, which
    // freeing the context leaves behind.
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> parser(
        xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr), [](xmlParserCtxtPtr context) {
            xmlFreeDoc(context->myDoc);
            xmlFreeParserCtxt(context);
        });
    if (!parser) {
        noteError("The XML parser could not be started.");
        return Outcome::Failed;
    }
    // No network; no DTD loading, entity substitution or XML_PARSE_HUGE: libxml2's limits stay.
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET);

    bool unreadable = false;
    QByteArray buffer(int(kChunkSize), Qt::Uninitialized);
    for (;;) {
        if (m_stopped || shouldStop()) {
            m_stopped = true;
            break;
        }
        const qint64 got = read(buffer.data(), kChunkSize);
        if (got < 0) {
            unreadable = true;
            break;
        }
        if (got == 0)
            break;
        if (xmlParseChunk(parser.get(), buffer.constData(), int(got), 0) != 0 && m_firstError.isNull())
            noteError(parser->lastError.message);
        if (!m_firstError.isNull())
            break;
    }
    // A stopped or failed pass is ended too, so the parser lets go of what it holds.
    if (!unreadable && !m_stopped && m_firstError.isNull()) {
        if (xmlParseChunk(parser.get(), nullptr, 0, 1) != 0 && m_firstError.isNull())
            noteError(parser->lastError.message);
    }
    if (unreadable)
        return Outcome::Unreadable;
    if (m_stopped)
        return Outcome::Stopped;
    return m_firstError.isNull() ? Outcome::Finished : Outcome::Failed;
}

CBXMLImportStream::Outcome CBXMLImportStream::parseFile(const QString& path)
{
    QFile file(path);
    // Only a regular file: opening a FIFO would hold this thread, and the run waiting for it, until
    // something wrote to it.
    QString reason;
    if (!CBRegularFile::openForReading(file, &reason)) {
        m_firstError = QStringLiteral("The file could not be opened: %1").arg(reason);
        return Outcome::Unreadable;
    }
    const Outcome outcome = feed([&file](char* buffer, qint64 size) { return file.read(buffer, size); });
    if (outcome == Outcome::Unreadable)
        m_firstError = QStringLiteral("The file could not be read: %1").arg(file.errorString());
    return outcome;
}

CBXMLImportStream::Outcome CBXMLImportStream::parseBytes(const QByteArray& bytes, qint64 chunkSize)
{
    qint64 at = 0;
    return feed([&](char* buffer, qint64 size) {
        const qint64 length = qMin(qMin(size, chunkSize), qint64(bytes.size()) - at);
        std::memcpy(buffer, bytes.constData() + at, size_t(length));
        at += length;
        return length;
    });
}

// ---- Items ----

CBXMLImportItemCollector::CBXMLImportItemCollector(QString baseTagName, qsizetype maxItemBytes)
    : m_baseTagName(baseTagName.toUtf8()), m_maxItemBytes(maxItemBytes)
{
}

QByteArray CBXMLImportItemCollector::frame(const QString& baseTagName, const QByteArray& item)
{
    const QByteArray tag = baseTagName.toUtf8();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + tag + "info><" + tag + "list>" + item + "</" + tag + "list></"
           + tag + "info>";
}

void CBXMLImportItemCollector::append(const QByteArray& text)
{
    if (m_tooLarge)
        return;
    if (m_currentItem.size() + text.size() > m_maxItemBytes) {
        // Nothing more is kept of it; it is counted at its end.
        m_tooLarge = true;
        m_currentItem = QByteArray();
        return;
    }
    m_currentItem.append(text);
}

void CBXMLImportItemCollector::elementStarted(const char* localName, int attributeCount, const unsigned char** attributes)
{
    if (m_baseTagName == localName) {
        // An item inside an item starts again: the outer one's text so far is dropped.
        m_currentItem = QByteArray("");
        m_currentItem.reserve(250);
        m_tooLarge = false;
    }
    if (m_currentItem.isNull())
        return;
    QByteArray tag = "<" + QByteArray(localName);
    QList<QByteArray> names;
    for (int i = 0; i < attributeCount; ++i) {
        const unsigned char* const* attribute = attributes + 5 * i;
        // Written by local name only, so two of one name from different namespaces would make the
        // item unreadable: the first is kept.
        const QByteArray name(reinterpret_cast<const char*>(attribute[0]));
        if (names.contains(name))
            continue;
        names.append(name);
        // Without entity substitution libxml2 hands "&" on as "&#38;"; anything else comes decoded.
        QByteArray value(reinterpret_cast<const char*>(attribute[3]), int(attribute[4] - attribute[3]));
        value.replace("&#38;", "&");
        tag += " " + name + "=\"" + EscapedStrings::attributeTextAsTyped(QString::fromUtf8(value)).toUtf8() + "\"";
    }
    append(tag + ">");
}

void CBXMLImportItemCollector::elementEnded(const char* localName)
{
    const bool collecting = !m_currentItem.isNull() || m_tooLarge;
    if (!m_currentItem.isNull())
        append("</" + QByteArray(localName) + ">");
    if (m_baseTagName != localName)
        return;
    // Null when it outgrew the cap, or when an item inside it took its place.
    const QByteArray item = collecting && !m_tooLarge ? m_currentItem : QByteArray();
    m_currentItem = QByteArray();
    m_tooLarge = false;
    itemCollected(item);
}

void CBXMLImportItemCollector::textRead(const char* text, int length)
{
    if (!m_currentItem.isNull())
        append(EscapedStrings::elementTextAsTyped(QString::fromUtf8(text, length)).toUtf8());
}

void CBXMLImportItemCollector::cdataRead(const char* text, int length)
{
    if (!m_currentItem.isNull())
        append(EscapedStrings::cdataAsTyped(QString::fromUtf8(text, length)).toUtf8());
}
