#include "foundation/CBXSLT.h"

#include "foundation/CBDebugger.h"
#include "platform/CBWholeFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// What every parse here refuses: the network, DTDs (and so external entities) and entity
// substitution. CDATA becomes plain text, which is how templates read covers and notes.
constexpr int kForbiddenParseOptions =
    XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID | XML_PARSE_XINCLUDE;
constexpr int kDocumentParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

int safeOptions(int options)
{
    return (options & ~kForbiddenParseOptions) | XML_PARSE_NONET;
}

// The bounds of one transform: a fixed floor, or a fixed multiple of the document it is given
// when that is larger. A template takes about the same instructions, XPath steps and memory per
// element of its document, so an honest page of an album of any size fits, while one that runs
// without end or doubles a string is stopped at a size that follows the item: after a few
// seconds and at 64 MiB for all but the largest items, not after hours or at gigabytes.
struct Bounds
{
    unsigned long instructions = 0;
    unsigned long xpathSteps = 0;
    // What a parse of a stylesheet and its transform may hold of libxml2's memory, on top of what
    // was held before. Past `memory` the transform is stopped at its next instruction or XPath
    // step; past `refusal` libxml2 is refused the memory, for a single step that would grow past
    // both at once.
    qint64 memory = 0;
    qint64 refusal = 0;
};

// At the floors a details page of a box set of a thousand tracks takes well under a tenth.
constexpr unsigned long kInstructionFloor = 10'000'000;
constexpr unsigned long kXPathStepFloor = 100'000'000;
constexpr qint64 kMemoryFloor = qint64(64) * 1024 * 1024;
constexpr qint64 kRefusalAboveBound = qint64(192) * 1024 * 1024;
// Per byte of the document. Our templates take one instruction per 40 bytes of an album's
// document, under one XPath step and 3 bytes of memory per byte (a page of 40,000 tracks: 32 MB
// of document, 82 MB held).
constexpr unsigned long kBytesPerInstruction = 4;
constexpr unsigned long kXPathStepsPerByte = 4;
constexpr qint64 kMemoryPerByte = 16;

std::atomic<qint64> s_memoryFloor{kMemoryFloor};

Bounds boundsFor(qint64 documentBytes)
{
    const auto size = static_cast<unsigned long>(std::max<qint64>(documentBytes, 0));
    Bounds bounds;
    bounds.instructions = std::max(kInstructionFloor, size / kBytesPerInstruction);
    bounds.xpathSteps = std::max(kXPathStepFloor, kXPathStepsPerByte * size);
    bounds.memory = std::max(s_memoryFloor.load(), kMemoryPerByte * qint64(size));
    bounds.refusal = bounds.memory + kRefusalAboveBound;
    return bounds;
}

// The memory the running thread's parse and transform hold, while one runs.
struct MemoryBudget
{
    qint64 bound = kMemoryFloor;
    qint64 refusal = kMemoryFloor + kRefusalAboveBound;
    qint64 held = 0;
    bool exceeded = false;
    xsltTransformContextPtr transform = nullptr;
};
thread_local MemoryBudget* t_budget = nullptr;

// Past the budget: the transform's instruction and XPath step budgets are spent, so it stops at
// its next step with an error, as at the time bound.
void budgetExceeded(MemoryBudget& budget)
{
    if (!budget.exceeded)
        CBDebugLog(QStringLiteral("XSL: the transform held more memory than its bound and was stopped"));
    budget.exceeded = true;
    if (xsltTransformContextPtr context = budget.transform) {
        context->opLimit = std::max<unsigned long>(context->opCount, 1);
        if (context->xpathCtxt)
            context->xpathCtxt->opLimit = std::max<unsigned long>(context->xpathCtxt->opCount, 1);
    }
}

// libxml2's allocation functions for the whole process: the C library's, and on a thread running
// a transform here also counted against its budget. Blocks from either free with either, so
// nothing depends on when these are installed.
bool mayGrow(MemoryBudget& budget, size_t more)
{
    if (budget.held + qint64(more) > budget.refusal) {
        budgetExceeded(budget);
        return false;
    }
    return true;
}

void noteGrowth(MemoryBudget& budget, qint64 change)
{
    budget.held += change;
    if (budget.held > budget.bound)
        budgetExceeded(budget);
}

void* countedMalloc(size_t size)
{
    MemoryBudget* budget = t_budget;
    if (budget && !mayGrow(*budget, size))
        return nullptr;
    void* block = std::malloc(size);
    if (budget && block)
        noteGrowth(*budget, qint64(malloc_usable_size(block)));
    return block;
}

void* countedRealloc(void* block, size_t size)
{
    MemoryBudget* budget = t_budget;
    if (!budget)
        return std::realloc(block, size);
    const size_t before = block ? malloc_usable_size(block) : 0;
    if (size > before && !mayGrow(*budget, size - before))
        return nullptr;
    void* moved = std::realloc(block, size);
    if (moved)
        noteGrowth(*budget, qint64(malloc_usable_size(moved)) - qint64(before));
    else if (size == 0)
        budget->held -= qint64(before);
    return moved;
}

void countedFree(void* block)
{
    if (MemoryBudget* budget = t_budget; budget && block)
        budget->held -= qint64(malloc_usable_size(block));
    std::free(block);
}

char* countedStrdup(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(countedMalloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

// Counts the running thread's libxml2 memory for as long as it lives.
class BudgetScope
{
public:
    explicit BudgetScope(MemoryBudget& budget)
        : m_previous(t_budget)
    {
        t_budget = &budget;
    }
    ~BudgetScope() { t_budget = m_previous; }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    MemoryBudget* m_previous;
};

// The folder the running thread's transform may read in, canonical; empty while none runs.
thread_local QString t_reach;

// Sets the folder a parse and transform may read in for as long as it lives.
class ReachScope
{
public:
    explicit ReachScope(const QString& folder)
        : m_previous(t_reach)
    {
        t_reach = QFileInfo(folder).canonicalFilePath();
    }
    ~ReachScope() { t_reach = m_previous; }
    ReachScope(const ReachScope&) = delete;
    ReachScope& operator=(const ReachScope&) = delete;

private:
    QString m_previous;
};

// A file inside the reach once links are resolved (a missing file is not).
bool isWithinReach(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (t_reach.isEmpty() || canonical.isEmpty())
        return false;
    return canonical.startsWith(t_reach.endsWith(u'/') ? t_reach : t_reach + u'/');
}

QString textOfXmlChars(const xmlChar* text)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}

bool refused(const QString& what)
{
    CBDebugLog(QStringLiteral("XSL: reading %1 refused: outside the template's folder").arg(what));
    return false;
}

// The same rule for an address: a local file inside the reach; no other scheme.
bool mayLoad(const xmlChar* address)
{
    xmlURIPtr uri = xmlParseURI(reinterpret_cast<const char*>(address));
    const bool local = uri && (!uri->scheme || xmlStrcmp(BAD_CAST uri->scheme, BAD_CAST "file") == 0) && uri->path;
    const QString path = local ? QFile::decodeName(uri->path) : QString();
    xmlFreeURI(uri);
    return (local && isWithinReach(path)) || refused(textOfXmlChars(address));
}

// libxslt's read check for the stylesheet, its imports and includes and document(): it hands
// over the path of a local address.
int checkRead(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* path)
{
    const QString name = path ? QFile::decodeName(path) : QString();
    return isWithinReach(name) || refused(name) ? 1 : 0;
}

// libxslt's loader for stylesheets, their imports and document(), with the unsafe options taken
// out of whatever libxslt asks for and nothing read outside the reach. Otherwise as libxslt's own
// loader: the dictionary is shared.
xmlDocPtr safeDocumentLoader(const xmlChar* uri, xmlDictPtr dict, int options, void*, xsltLoadType)
{
    if (!mayLoad(uri))
        return nullptr;
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (!parser)
        return nullptr;
    if (dict) {
        if (parser->dict)
            xmlDictFree(parser->dict);
        parser->dict = dict;
        xmlDictReference(dict);
    }
    xmlCtxtUseOptions(parser, safeOptions(options) | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParserInputPtr input = xmlLoadExternalEntity(reinterpret_cast<const char*>(uri), nullptr, parser);
    if (!input) {
        xmlFreeParserCtxt(parser);
        return nullptr;
    }
    inputPush(parser, input);
    if (!parser->directory)
        parser->directory = xmlParserGetDirectory(reinterpret_cast<const char*>(uri));
    xmlParseDocument(parser);
    xmlDocPtr doc = parser->myDoc;
    if (!parser->wellFormed) {
        CBDebugLog(QStringLiteral("XSL: %1 does not parse").arg(textOfXmlChars(uri)));
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    parser->myDoc = nullptr;
    xmlFreeParserCtxt(parser);
    return doc;
}

// libxslt's messages (a template's xsl:message, a faulty stylesheet) go to the debug log.
void xsltMessage(void*, const char* format, ...)
{
    if (!CBDebugger::isActive())
        return;
    va_list args;
    va_start(args, format);
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    const QString text = QString::fromUtf8(buffer).trimmed();
    if (!text.isEmpty())
        CBDebugLog(QStringLiteral("XSLT: %1").arg(text));
}

xsltSecurityPrefsPtr s_securityPrefs = nullptr;

void cleanUpAtExit()
{
    xsltSetDefaultSecurityPrefs(nullptr);
    xsltFreeSecurityPrefs(s_securityPrefs);
    s_securityPrefs = nullptr;
    xsltCleanupGlobals();
}

// Once per process: the safe loader, the messages, and the security preferences every parse and
// transform gets (reading only inside the reach, no writing files or folders, no network).
// libxslt's globals are cleaned at exit, not after each call, so transforms on other threads keep
// what they share; the reach is each thread's own.
xsltSecurityPrefsPtr setUpOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlMemSetup(&countedFree, &countedMalloc, &countedRealloc, &countedStrdup);
        xmlInitParser();
        xsltInit();
        xsltSetLoaderFunc(&safeDocumentLoader);
        xsltSetGenericErrorFunc(nullptr, &xsltMessage);
        s_securityPrefs = xsltNewSecurityPrefs();
        for (xsltSecurityOption option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                          XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
            xsltSetSecurityPrefs(s_securityPrefs, option, xsltSecurityForbid);
        xsltSetSecurityPrefs(s_securityPrefs, XSLT_SECPREF_READ_FILE, &checkRead);
        xsltSetDefaultSecurityPrefs(s_securityPrefs);
        std::atexit(&cleanUpAtExit);
    });
    return s_securityPrefs;
}

struct DocFree
{
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct StyleFree
{
    void operator()(xsltStylesheetPtr style) const { xsltFreeStylesheet(style); }
};
struct TransformFree
{
    void operator()(xsltTransformContextPtr context) const { xsltFreeTransformContext(context); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
using StylePtr = std::unique_ptr<xsltStylesheet, StyleFree>;
using TransformPtr = std::unique_ptr<xsltTransformContext, TransformFree>;

DocPtr parseDocument(const QByteArray& xml)
{
    setUpOnce();
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (!parser)
        return nullptr;
    DocPtr doc(xmlCtxtReadMemory(parser, xml.constData(), int(xml.size()), nullptr, nullptr, kDocumentParseOptions));
    if (!doc) {
        const xmlError* error = xmlCtxtGetLastError(parser);
        CBDebugLog(QStringLiteral("XML Error: %1").arg(error && error->message ? QString::fromUtf8(error->message).trimmed()
                                                                               : QStringLiteral("unknown")));
    }
    xmlFreeParserCtxt(parser);
    return doc;
}

StylePtr parseStylesheet(const QString& xslPath)
{
    if (!QFileInfo(xslPath).isFile()) {
        CBDebugLog(QStringLiteral("XSL file missing: %1").arg(xslPath));
        return nullptr;
    }
    // As an address, so that libxslt's checks read a folder name with blanks or "%" as it is.
    const QByteArray address = QUrl::fromLocalFile(QFileInfo(xslPath).absoluteFilePath()).toEncoded();
    return StylePtr(xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(address.constData())));
}

// The transform's result as bytes, within the budget.
QByteArray transformedBytes(xsltStylesheetPtr style, xmlDocPtr doc, const Bounds& bounds, MemoryBudget& budget,
                            CBXSLT::Outcome& outcome)
{
    TransformPtr context(xsltNewTransformContext(style, doc));
    if (!context || !context->xpathCtxt)
        return {};
    xsltSetCtxtSecurityPrefs(setUpOnce(), context.get());
    context->opLimit = bounds.instructions;
    context->xpathCtxt->opLimit = bounds.xpathSteps;
    budget.transform = context.get();
    DocPtr result(xsltApplyStylesheetUser(style, doc, nullptr, nullptr, nullptr, context.get()));
    budget.transform = nullptr;
    if (budget.exceeded)
        return {};
    if (context->opCount >= context->opLimit || context->xpathCtxt->opCount >= context->xpathCtxt->opLimit) {
        CBDebugLog(QStringLiteral("XSL: the transform ran past its bound and was stopped"));
        outcome = CBXSLT::Outcome::Stopped;
        return {};
    }
    if (!result || context->state != XSLT_STATE_OK)
        return {};
    xmlChar* bytes = nullptr;
    int length = 0;
    if (xsltSaveResultToString(&bytes, &length, result.get(), style) != 0 || !bytes)
        return {};
    QByteArray data(reinterpret_cast<const char*>(bytes), length);
    xmlFree(bytes);
    return data;
}

QString transform(xsltStylesheetPtr style, xmlDocPtr doc, const Bounds& bounds, MemoryBudget& budget,
                  CBXSLT::Outcome& outcome)
{
    outcome = CBXSLT::Outcome::Failed;
    const QByteArray data = transformedBytes(style, doc, bounds, budget, outcome);
    if (data.isEmpty())
        return {};
    outcome = CBXSLT::Outcome::Done;
    // The result is in the stylesheet's output encoding, UTF-8 unless it says otherwise.
    const QByteArray encoding = style->encoding ? QByteArray(reinterpret_cast<const char*>(style->encoding)) : QByteArray();
    if (!encoding.isEmpty() && encoding.compare("UTF-8", Qt::CaseInsensitive) != 0) {
        QStringDecoder decoder(encoding.constData());
        if (decoder.isValid())
            return decoder.decode(data);
    }
    return QString::fromUtf8(data);
}

QString resolvedReferences(QString text)
{
    static const QRegularExpression reference(QStringLiteral("&(#x[0-9a-fA-F]+|#[0-9]+|amp|lt|gt|quot|apos);"));
    QString out;
    qsizetype last = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        const QString name = match.captured(1);
        if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code = name.startsWith(QLatin1String("#x")) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok);
            if (ok && code > 0 && code <= 0x10FFFF)
                out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        } else {
            out += name == u"amp" ? u'&' : name == u"lt" ? u'<' : name == u"gt" ? u'>' : name == u"quot" ? u'"' : u'\'';
        }
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// The file named by the document's xml-stylesheet instruction.
QString stylesheetPath(xmlDocPtr doc)
{
    for (xmlNodePtr node = doc->children; node; node = node->next) {
        if (node->type != XML_PI_NODE || xmlStrcmp(node->name, BAD_CAST "xml-stylesheet") != 0 || !node->content)
            continue;
        static const QRegularExpression href(QStringLiteral("\\bhref\\s*=\\s*([\"'])(.*?)\\1"));
        const QRegularExpressionMatch match = href.match(QString::fromUtf8(reinterpret_cast<const char*>(node->content)));
        if (!match.hasMatch())
            continue;
        const QUrl url(resolvedReferences(match.captured(2)));
        if (!url.isLocalFile()) {
            CBDebugLog(QStringLiteral("Stylesheet not a local file: %1").arg(url.toString()));
            return {};
        }
        return url.toLocalFile();
    }
    return {};
}

xmlNodePtr childElement(xmlNodePtr parent, const char* name)
{
    for (xmlNodePtr node = parent ? parent->children : nullptr; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0)
            return node;
    return nullptr;
}

// The text of the document's metadata/baseurl.
QString metadataBaseURL(xmlDocPtr doc)
{
    xmlNodePtr base = childElement(childElement(xmlDocGetRootElement(doc), "metadata"), "baseurl");
    if (!base)
        return {};
    xmlChar* content = xmlNodeGetContent(base);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(content)).trimmed();
    xmlFree(content);
    return text;
}

// The stylesheet applied to the document, reading only inside the folder, within the bounds of a
// document of that many bytes.
QString applyWithin(const QString& folder, const QString& xslPath, xmlDocPtr doc, qint64 documentBytes,
                    CBXSLT::Outcome& outcome)
{
    const ReachScope reach(folder);
    const Bounds bounds = boundsFor(documentBytes);
    MemoryBudget budget;
    budget.bound = bounds.memory;
    budget.refusal = bounds.refusal;
    QString result;
    {
        // The stylesheet (with its imports) is parsed, applied and freed within the budget.
        const BudgetScope counted(budget);
        const StylePtr style = parseStylesheet(xslPath);
        if (style && !budget.exceeded)
            result = transform(style.get(), doc, bounds, budget, outcome);
    }
    if (budget.exceeded) {
        outcome = CBXSLT::Outcome::TooLarge;
        return {};
    }
    return result;
}

} // namespace

QString CBXSLT::resultOfApplyingXSLT(const QString& xslPath, const QByteArray& xmlDocument, Outcome* outcome)
{
    Outcome ended = Outcome::Failed;
    QString result;
    if (!xslPath.isEmpty() && !xmlDocument.isEmpty())
        if (const DocPtr doc = parseDocument(xmlDocument))
            result = applyWithin(QFileInfo(xslPath).absolutePath(), xslPath, doc.get(), xmlDocument.size(), ended);
    if (outcome)
        *outcome = ended;
    return result;
}

bool CBXSLT::applyXSLT(const QString& xslPath, const QByteArray& xmlDocument, const QString& outputPath)
{
    if (outputPath.isEmpty()) {
        CBSystemLog(QStringLiteral("Error: file is NIL"));
        return false;
    }
    const QString result = resultOfApplyingXSLT(xslPath, xmlDocument);
    if (result.isNull()) {
        CBSystemLog(QStringLiteral("Error: result is NIL"));
        return false;
    }
    QString error;
    if (!CBWholeFile::write(outputPath, result.toUtf8(), &error)) {
        CBSystemLog(QStringLiteral("Error: failed to save result to %1: %2").arg(outputPath, error));
        return false;
    }
    return true;
}

void CBXSLT::setMemoryFloorForTesting(qint64 bytes)
{
    s_memoryFloor = bytes > 0 ? bytes : kMemoryFloor;
}

QString CBXSLT::stylesheetPathOfDocument(const QByteArray& xmlDocument)
{
    const DocPtr doc = parseDocument(xmlDocument);
    return doc ? stylesheetPath(doc.get()) : QString();
}

QString CBXSLT::renderDocument(const QByteArray& xmlDocument, QString* baseFolder, Outcome* outcome)
{
    Outcome ended = Outcome::Failed;
    QString result;
    const DocPtr doc = parseDocument(xmlDocument);
    const QString xslPath = doc ? stylesheetPath(doc.get()) : QString();
    if (doc && xslPath.isEmpty())
        CBDebugLog(QStringLiteral("The details document names no stylesheet"));
    if (!xslPath.isEmpty()) {
        const QString xslFolder = QFileInfo(xslPath).absolutePath();
        const QUrl base(metadataBaseURL(doc.get()));
        const QString root = base.isLocalFile() ? QDir::cleanPath(base.toLocalFile()) : QString();
        // The template's root when it holds the XSL file, as the documents the program makes name it.
        const bool holdsXSL = !root.isEmpty() && QString(QDir::cleanPath(xslFolder) + u'/').startsWith(QString(root + u'/'));
        const QString folder = holdsXSL ? root : xslFolder;
        if (baseFolder)
            *baseFolder = QDir::cleanPath(folder);
        result = applyWithin(folder, xslPath, doc.get(), xmlDocument.size(), ended);
    }
    if (outcome)
        *outcome = ended;
    return result;
}
