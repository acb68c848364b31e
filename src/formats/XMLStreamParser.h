#pragma once

// Turns an XML document that arrives in pieces into nested dictionaries (QVariantMap): an element
// with child elements maps each child's name to its value, a leaf holds its text; `document` maps
// the root's name to its value. A subclass registers actions by selector text: a start action gets
// the element's name, a completion action the element's finished value, which then leaves the tree,
// so long lists of records are never held whole.
//
// The input is outside data: libxml2's push parser reads it without network access, without
// loading any DTD and without substituting entities (an entity other than the five predefined
// ones is an error), inside libxml2's default limits of size and depth.

#include "platform/CBObject.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <variant>
#include <vector>

struct _xmlParserCtxt;

// A dictionary of the tree while it grows: containers are shared, so an element's value can be
// filled in after it was stored in its parent.
struct XMLStreamDictionary
{
    using Value = std::variant<QString, std::shared_ptr<XMLStreamDictionary>>;
    QHash<QString, Value> entries;

    static QVariant toVariant(const Value& value);
    QVariantMap toVariantMap() const;
};

class XMLStreamParser : public CBObject
{
    CB_OBJECT(XMLStreamParser)

public:
    // The size of the pieces parseData hands to libxml2.
    static constexpr qsizetype chunkSize = 262144;

    XMLStreamParser();
    ~XMLStreamParser() override;

    void setStartCallback(const QString& selector, const QString& element);
    void setCompleteCallback(const QString& selector, const QString& element);

    void parseData(const QByteArray& data);
    // The end of the input: an unfinished document is reported as an error here.
    void parseEnd();

    void appendCharacters(const char* bytes, int length);
    // Logs "XMLStreamParser: <message>"; the first error is kept.
    virtual void parseError(const QString& message);

    // The tree built so far (also after an error).
    QVariantMap document() const;
    // The first error libxml2 reported, empty when there was none.
    QString firstError() const { return m_firstError; }
    bool hasError() const { return !m_firstError.isEmpty(); }
    bool documentEnded() const { return m_documentEnded; }

    QStringList& mutableKeyStack() { return m_keyStack; }
    std::vector<std::shared_ptr<XMLStreamDictionary>>& mutableDictStack() { return m_dictStack; }
    const QStringList& keyStack() const { return m_keyStack; }
    bool isEmpty() const { return m_isEmpty; }
    bool storingCharacters() const { return m_storingCharacters; }
    const QByteArray& characterBuffer() const { return m_characterBuffer; }

    // The libxml2 events.
    void elementStarted(const QString& name);
    void elementEnded();
    void documentDidEnd() { m_documentEnded = true; }

private:
    _xmlParserCtxt* m_xmlContext = nullptr;
    QHash<QString, QString> m_startCallbacks;
    QHash<QString, QString> m_completeCallbacks;
    std::shared_ptr<XMLStreamDictionary> m_document;
    QStringList m_keyStack;
    std::vector<std::shared_ptr<XMLStreamDictionary>> m_dictStack;
    bool m_isEmpty = true;
    bool m_storingCharacters = false;
    QByteArray m_characterBuffer;
    QString m_firstError;
    bool m_documentEnded = false;
};
