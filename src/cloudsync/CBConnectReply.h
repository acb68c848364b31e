#pragma once

// A reply of the web-collection service: the body decoded (Base64, raw inflate, capped) and
// parsed as XML with no network access, no DTD loading and no entity expansion. Owns the parsed
// document; move-only. Safe on any thread (one reply per thread at a time).

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

struct _xmlDoc;
struct _xmlNode;

class CBConnectReply
{
public:
    enum class Outcome {
        Empty,       // no bytes: the transport failed
        NotDecoded,  // not Base64 of a raw deflate stream, or not UTF-8
        NotXML,      // decoded, but not well-formed XML
        NoResponse,  // XML without stashworks/response
        ServerError, // response/iserror set (any text whose integer is not 0)
        Ok,
    };

    CBConnectReply();
    ~CBConnectReply();
    CBConnectReply(CBConnectReply&&) noexcept;
    CBConnectReply& operator=(CBConnectReply&&) noexcept;
    CBConnectReply(const CBConnectReply&) = delete;
    CBConnectReply& operator=(const CBConnectReply&) = delete;

    static CBConnectReply read(const QByteArray& body);
    // For tests and tools: a reply from already decoded XML text.
    static CBConnectReply readDecoded(const QByteArray& xml);

    Outcome outcome() const { return m_outcome; }
    // Any outcome but Ok.
    bool isError() const { return m_outcome != Outcome::Ok; }
    // The text of response/message, empty when missing.
    QString message() const { return m_message; }
    // The decoded XML text (empty when it did not decode).
    const QString& decodedText() const { return m_decoded; }
    // The elements at the slash-separated path of element names under the root
    // ("data/musicinfo/musiclist/music"), in document order.
    QList<_xmlNode*> items(const QString& itemXPath) const;
    // The parsed document (null unless NoResponse, ServerError or Ok).
    _xmlDoc* document() const;

    // The text of the last child element named `name` of `node`; empty when there is none.
    static QString childText(_xmlNode* node, const char* name);
    // Whether `node` has a child element named `name`.
    static bool hasChild(_xmlNode* node, const char* name);

private:
    struct DocumentDeleter { void operator()(_xmlDoc* document) const; };
    std::unique_ptr<_xmlDoc, DocumentDeleter> m_document;
    Outcome m_outcome = Outcome::Empty;
    QString m_message;
    QString m_decoded;
};
