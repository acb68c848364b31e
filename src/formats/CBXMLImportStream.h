#pragma once

// The two passes of the XML collection import read the file the same way: libxml2's push parser
// in its namespace-aware event mode, fed 262,144 bytes at a time, without network access, DTD
// loading or entity substitution, inside libxml2's own limits of size and depth. The parser may
// report several errors; the first is kept and the feeding stops there.
//
// CBXMLImportItemCollector writes each item element again as text the model's loader reads: the
// item's elements with their attributes, the text escaped, CDATA kept as CDATA, so that the
// loader's XML reader gives back exactly the text the file holds (entity forms typed into a value,
// carriage returns and all).

#include <QByteArray>
#include <QString>

#include <functional>

class CBXMLImportStream
{
public:
    static constexpr qint64 kChunkSize = 262144;

    enum class Outcome {
        Finished,   // the whole input was parsed without error
        Stopped,    // shouldStop answered yes
        Failed,     // the parser reported an error: firstError()
        Unreadable, // the file could not be opened or read: firstError()
    };

    virtual ~CBXMLImportStream() = default;

    // The item element's name: the product's XML tag ("music").
    static QString baseTagName();

    Outcome parseFile(const QString& path);
    // The same over bytes in memory, cut into chunks as a file would be.
    Outcome parseBytes(const QByteArray& bytes, qint64 chunkSize = kChunkSize);

    // The first error, at most 999 bytes of the parser's message.
    const QString& firstError() const { return m_firstError; }

protected:
    // Asked before each chunk and at each event; the events of a stopped pass are ignored.
    virtual bool shouldStop() { return false; }
    // Attributes: localname, prefix, URI, value, end of value, per attribute.
    virtual void elementStarted(const char* localName, int attributeCount, const unsigned char** attributes)
    {
        (void)localName, (void)attributeCount, (void)attributes;
    }
    virtual void elementEnded(const char* localName) { (void)localName; }
    virtual void textRead(const char* text, int length) { (void)text, (void)length; }
    virtual void cdataRead(const char* text, int length) { (void)text, (void)length; }

private:
    struct Handlers;
    Outcome feed(const std::function<qint64(char* buffer, qint64 size)>& read);
    void noteError(const char* message);

    QString m_firstError;
    bool m_stopped = false;
};

class CBXMLImportItemCollector : public CBXMLImportStream
{
public:
    // One item's text beyond this counts as not imported. The collection file writes about
    // 1 KB a track (1.35 KB with three roles), so an album of 100,000 tracks fits.
    static constexpr qsizetype kMaxItemBytes = 256 * 1024 * 1024;

    explicit CBXMLImportItemCollector(QString baseTagName, qsizetype maxItemBytes = kMaxItemBytes);

    // The text handed to the loader for one item: "<?xml ...?><musicinfo><musiclist>item</musiclist></musicinfo>".
    static QByteArray frame(const QString& baseTagName, const QByteArray& item);

protected:
    // Each item element at its end: its text, or, when it outgrew the cap, a null text.
    virtual void itemCollected(const QByteArray& item) = 0;

    void elementStarted(const char* localName, int attributeCount, const unsigned char** attributes) override;
    void elementEnded(const char* localName) override;
    void textRead(const char* text, int length) override;
    void cdataRead(const char* text, int length) override;

private:
    void append(const QByteArray& text);

    const QByteArray m_baseTagName;
    const qsizetype m_maxItemBytes;
    // Null between items.
    QByteArray m_currentItem;
    bool m_tooLarge = false;
};
