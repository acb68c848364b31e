/*
 * Turns XML replies about albums into result objects, and builds a details document of the same
 * shape from a CD's table of contents. searchResultsFromXML chooses a reader by query type, and
 * the readers pass match elements to loadXML under a fixed row type. The handlers registered here
 * store identifiers, cover status and description in the result's details, which the fetch search
 * and the image search inputs read later. While a list of matches is read, a thread-local list
 * gathers the results, so that one fetch can settle which of them the collection already holds.
 */
#include "lookup/CBSearchResultMusic.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/EscapedStrings.h"
#include "lookup/CBSearchMusic.h"
#include "model/CBImageSearchInputs.h"
#include "model/CDDBUtils.h"
#include "platform/CBSystemLog.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPredicate.h"

#include <QSet>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

using Document = std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)>;

// Music replies are read with the rows of the search context, whatever the search's type.
constexpr int kMatchQueryType = 26;

// While a whole reply is read, identifiers are collected and the collection asked once at the
// end rather than once per match.
thread_local QList<CBSearchResultMusic*>* t_awaitingExistence = nullptr;

// Gives a holder that frees the document, or an empty one both for unreadable text and for a
// document without a root element, so callers need a single test before they use the root.
Document parseReply(const QByteArray& xml)
{
    // NONET keeps libxml2 from fetching anything over the network while parsing. NOERROR and
    // NOWARNING silence its own messages, which leaves the log entry below as the only trace of a
    // failure.
    Document document(xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
                      xmlFreeDoc);
    if (!document || !xmlDocGetRootElement(document.get())) {
        CBSystemLog(QStringLiteral("Error parsing XML: %1").arg(QString::fromUtf8(xml)));
        return Document(nullptr, xmlFreeDoc);
    }
    return document;
}

// Sets the flag on every result passed in. One without an ID is left out of the question but still
// gets an answer: with the IDs A and B asked and only B in the collection, A and the result
// without an ID become false and B true.
void markExisting(const QList<CBSearchResultMusic*>& results)
{
    QStringList ids;
    for (const CBSearchResultMusic* result : results)
        if (!result->tavID().isEmpty())
            ids.append(result->tavID());
    const QSet<QString> present = CBSearchResultMusic::tavIDsInCollection(ids);
    for (CBSearchResultMusic* result : results)
        result->existsInDatabase = present.contains(result->tavID());
}

} // namespace

CB_REGISTER_CLASS(CBSearchResultMusic, CBSearchResult)
{
    using T = CBSearchResultMusic;
    // Handlers are found by these strings and not by the C++ names, so a method can be renamed
    // freely, but a changed string breaks any row that names it.
    CBItem::addXMLHandler(cls, QStringLiteral("parseIdentifier:"), &T::parseIdentifier);
    CBItem::addXMLHandler(cls, QStringLiteral("parseCover:"), &T::parseCover);
    CBItem::addXMLHandler(cls, QStringLiteral("parseDescription:"), &T::parseDescription);
    // The searches parse their replies through a result of the product, by name.
    cls.addOperation(QStringLiteral("searchResultsFromXML:queryType:owner:"), [](CBObject*, const QVariantList& a) {
        // The arguments go by position: reply text, query type, owner. A missing type reads as 0,
        // for which the parser returns no results and the list stays empty.
        QVariantList list;
        for (std::unique_ptr<CBSearchResult>& result :
             T::searchResultsFromXML(a.value(0).toString().toUtf8(), a.value(1).toInt(), CBObjectFromVariant(a.value(2))))
            list.append(CBVariant(result.release())); // the caller owns them
        return QVariant(list);
    });
    cls.addKey(QStringLiteral("tavDiscID"), &T::tavDiscID);
    cls.addKey(QStringLiteral("TOC"), &T::TOC);
}

// ---- Replies ----

CBSearchResult::Results CBSearchResultMusic::searchResultsFromXML(const QByteArray& xml, int queryType, CBObject* owner)
{
    switch (queryType) {
    case 5:
        return parseXMLAlbumDetails(xml, owner);
    case 6:
    // The reply is not examined here: it is kept whole as the details of a single result, already
    // marked loaded and retrieved. Even an unreadable reply therefore yields one result for these
    // types.
    case 8: {
        auto result = std::make_unique<CBSearchResultMusic>();
        result->setQueryType(queryType);
        result->setOwner(owner);
        // The base version is named so that the reply is stored as given; the override would
        // replace it whenever a table of contents is set.
        result->CBSearchResult::setDetailXML(xml);
        result->isLoaded = true;
        result->retrieved = true;
        Results results;
        results.push_back(std::move(result));
        return results;
    }
    case 7:
    case 26:
        return parseXMLSearchAlbums(xml, owner, queryType);
    default:
        return {};
    }
}

// Handles two shapes of reply: a details document, recognised by its script element, and a list of
// match elements directly below the root.
CBSearchResult::Results CBSearchResultMusic::parseXMLSearchAlbums(const QByteArray& xml, CBObject* owner, int queryType)
{
    const Document document = parseReply(xml);
    if (!document)
        return {};
    // The path below begins with the root element's own name, so it has to be evaluated from the
    // document and not from the root. The cast works because libxml2 gives xmlDoc and xmlNode the
    // same leading fields.
    xmlNode* top = reinterpret_cast<xmlNode*>(document.get());
    if (CBItem::lastStringForXPath(top, QStringLiteral("musicinfo/musiclist/music/script")) == QLatin1String("details")) {
        // The bytes are parsed a second time by the details reader. Its result is then marked
        // loaded and retrieved, because this reply already carries the details. If that reader
        // finds nothing, the empty list is returned as it is, without the "No match found" row.
        Results results = parseXMLAlbumDetails(xml, owner);
        if (!results.empty()) {
            CBSearchResult* first = results.front().get();
            first->setOwner(owner);
            first->CBSearchResult::setDetailXML(xml);
            first->setQueryType(queryType);
            first->isLoaded = true;
            first->retrieved = true;
            first->isLeaf = true;
        }
        return results;
    }

    Results results;
    // Plain pointers into results that the list above owns. They stay valid when a unique_ptr is
    // moved, since the object itself does not move.
    QList<CBSearchResultMusic*> awaiting;
    {
        // Restored however the reading ends.
        struct Gathering
        {
            QList<CBSearchResultMusic*>* outer;
            // Installs the new list and remembers the previous one in a single step, so a reading
            // nested in another would hand the outer list back when it ends.
            explicit Gathering(QList<CBSearchResultMusic*>* list) : outer(std::exchange(t_awaitingExistence, list)) {}
            ~Gathering() { t_awaitingExistence = outer; }
        } gathering(&awaiting);
        for (xmlNode* node = xmlDocGetRootElement(document.get())->children; node; node = node->next) {
            // Whitespace between elements appears as text nodes among the siblings, so the node
            // type is tested before the name. Matches nested deeper are not visited.
            if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>("match")) != 0)
                continue;
            auto result = std::make_unique<CBSearchResultMusic>();
            result->setOwner(owner);
            result->loadXML(node, kMatchQueryType);
            // The rows were read as type 26, but the result records the caller's type, because
            // makeFetchResultSearch decides by it: 7 leads to a details search of type 8, 26 to
            // one of type 5.
            result->setQueryType(queryType);
            result->isLeaf = true;
            result->hasChildren = false;
            results.push_back(std::move(result));
        }
    }
    // Runs after the gathering has ended and covers the results whose identifier handler ran.
    markExisting(awaiting);

    if (results.empty()) {
        auto none = std::make_unique<CBSearchResultMusic>();
        none->details().insert(QStringLiteral("title"), QStringLiteral("No match found"));
        none->isLeaf = true;
        none->isLoaded = true;
        none->shouldHideCheckBox = true;
        none->isLoadingCell = false;
        results.push_back(std::move(none));
    }
    return results;
}

CBSearchResult::Results CBSearchResultMusic::parseXMLAlbumDetails(const QByteArray& xml, CBObject* owner)
{
    const Document document = parseReply(xml);
    if (!document)
        return {};
    // The path starts below the root element, hence no "musicinfo" in it. No gathering list is set
    // up for this single match, so parseIdentifier asks the collection at once.
    xmlNode* match = CBItem::lastNodeForXPath(xmlDocGetRootElement(document.get()), QStringLiteral("musiclist/music/match"));
    CBDebugLog(QStringLiteral("Match: %1").arg(CBItem::xmlTextOfNode(match)));
    if (!match)
        return {};
    auto result = std::make_unique<CBSearchResultMusic>();
    result->loadXML(match, kMatchQueryType);
    result->isLeaf = true;
    result->setOwner(owner);
    Results results;
    results.push_back(std::move(result));
    return results;
}

// An empty set can mean that none of the IDs is present, that no collection is open, or that the
// fetch failed; only the failure is logged.
QSet<QString> CBSearchResultMusic::tavIDsInCollection(const QStringList& tavIDs)
{
    QSet<QString> present;
    const CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    CBManagedObjectContext* context = delegate ? delegate->mainDocumentContext() : nullptr;
    // A context can only have come from a delegate, so this test also covers the use of the
    // delegate below. An empty ID list returns before any fetch is made.
    if (tavIDs.isEmpty() || !context)
        return present;
    CBFetchRequest request(delegate->collectibleEntityName());
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("TAVID IN %@"), {QVariant(tavIDs)}));
    QString error;
    for (CBManagedObject* item : context->executeFetchRequest(request, &error))
        present.insert(item->valueForKey(QStringLiteral("TAVID")).toString());
    if (!error.isEmpty())
        CBSystemLog(QStringLiteral("Fetch error: %1").arg(error));
    return present;
}

// ---- Row handlers ----

void CBSearchResultMusic::parseIdentifier(_xmlNode* node)
{
    // Each ID is kept twice. The copy in the details feeds the fetch search and the image
    // parameters; the one on the result serves the collection test and, for the disc, the archive.
    if (node && node->name) {
        const QString text = CBItem::stringFromXMLNode(node);
        if (xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>("album_id")) == 0) {
            details().insert(QStringLiteral("tavAlbumID"), text);
            setTavID(text);
        } else if (xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>("disc_id")) == 0) {
            details().insert(QStringLiteral("tavDiscID"), text);
            m_tavDiscID = text;
        }
    }
    if (t_awaitingExistence) {
        // The handler can run more than once for the same result, for example for album_id and
        // then disc_id, and the result should be queued once. Its flag is left for markExisting to
        // set.
        if (!t_awaitingExistence->contains(this))
            t_awaitingExistence->append(this);
        return;
    }
    existsInDatabase = tavIDsInCollection({tavID()}).contains(tavID()) && !tavID().isEmpty();
}

void CBSearchResultMusic::parseCover(_xmlNode*)
{
    // The node is ignored: the status comes from the "covers" field, which must already be in the
    // details when this handler runs. "both" becomes "F+B"; a missing or unknown value, or one in
    // different case such as "Front", gives "-".
    const QString covers = resultDetails().value(QStringLiteral("covers")).toString();
    QString status = QStringLiteral("-");
    if (covers == QLatin1String("front"))
        status = QStringLiteral("F");
    else if (covers == QLatin1String("back"))
        status = QStringLiteral("B");
    else if (covers == QLatin1String("both"))
        status = QStringLiteral("F+B");
    else if (covers == QLatin1String("default"))
        status = QStringLiteral("default");
    details().insert(QStringLiteral("coverstatus"), status);
}

void CBSearchResultMusic::parseDescription(_xmlNode*)
{
    const QString key = QStringLiteral("description");
    // The test avoids adding an empty description where there was none. A literal entity left in
    // the text is replaced, so "Live&nbsp;album" becomes "Live album".
    if (details().contains(key))
        details().insert(key, details().value(key).toString().replace(QLatin1String("&nbsp;"), QLatin1String(" ")));
}

// ---- Details ----

void CBSearchResultMusic::setDetailXML(const QByteArray& xml)
{
    if (m_toc.isEmpty()) {
        CBSearchResult::setDetailXML(xml);
        return;
    }
    CBSearchResult::setDetailXML(detailsFromTOC(m_toc));
    // Must follow the line above, which still reads it. From here on the next call stores its
    // argument, and neither searchResultSource nor the archive carries the table of contents any
    // more.
    m_toc.clear();
}

QByteArray CBSearchResultMusic::detailsFromTOC(const QString& toc)
{
    // If no lengths can be worked out, the list is empty and a document is still produced, with a
    // track count of 0 and no track entries.
    const QList<int> lengths = CDDBUtils::lengthsWithOffsets(CDDBUtils::offsetsWithTOC(toc)).value_or(QList<int>());
    const int count = int(lengths.size());
    // The script text and the empty match element are what parseXMLSearchAlbums and
    // parseXMLAlbumDetails look for, so the document has the shape of a real details reply.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><musicinfo><musiclist><music>"
                                 "<script>details</script><match></match>");
    xml += QStringLiteral("<nrtracks>%1</nrtracks>").arg(count);
    xml += QLatin1String("<details><detail type='disc'>");
    // The only free text in the document, and so the only part that needs escaping; the rest is
    // fixed markup and numbers.
    xml += QStringLiteral("<toc>%1</toc>").arg(EscapedStrings::escapedXMLString(toc));
    xml += QStringLiteral("<nrtracks>%1</nrtracks>").arg(count);
    xml += QLatin1String("<details>");
    // Positions count from 1: lengths of 200 and 180 give a track of 200 at position 1 and one of
    // 180 at position 2.
    for (int i = 0; i < count; ++i)
        xml += QStringLiteral("<detail type=\"track\"><title></title><index></index><lengthsecs>%1</lengthsecs>"
                              "<position>%2</position></detail>")
                   .arg(lengths.at(i))
                   .arg(i + 1);
    xml += QLatin1String("</details></detail></details></music></musiclist></musicinfo>");
    return xml.toUtf8();
}

CBSearchResultSource CBSearchResultMusic::searchResultSource() const
{
    CBSearchResultSource source = CBSearchResult::searchResultSource();
    source.toc = m_toc;
    return source;
}

void CBSearchResultMusic::retrySearch()
{
    details().insert(QStringLiteral("title"), QStringLiteral("Retrying..."));
    // The owner is told before the base class starts the search, so it hears of the start before
    // anything the new attempt reports. An owner without this operation is passed over.
    CBObject* tab = owner();
    if (tab && tab->respondsToSelector(QStringLiteral("searchDidStart:")))
        tab->performSelector(QStringLiteral("searchDidStart:"),
                             {QVariantMap{{QStringLiteral("object"), CBVariant(dynamic_cast<CBObject*>(theSearch()))}}});
    CBSearchResult::retrySearch();
}

// ---- Product answers ----

std::unique_ptr<CBSearch> CBSearchResultMusic::makeFetchResultSearch() const
{
    auto search = std::make_unique<CBSearchMusic>();
    search->setQueryType(queryType() == 7 ? 8 : 5);
    const QVariantMap fields = resultDetails();
    // An ID is set only if the details have the field, which leaves the search's own default in
    // place otherwise.
    if (fields.contains(QStringLiteral("tavAlbumID")))
        search->setTavAlbumID(fields.value(QStringLiteral("tavAlbumID")).toString());
    if (fields.contains(QStringLiteral("tavDiscID")))
        search->setTavDiscID(fields.value(QStringLiteral("tavDiscID")).toString());
    search->setLanguage(QStringLiteral("en"));
    return search;
}

QString CBSearchResultMusic::itemXPath() const { return QStringLiteral("musicinfo/musiclist/music"); }
QString CBSearchResultMusic::frontCoverXPath() const { return QStringLiteral("musicinfo/musiclist/music/coverfront"); }
QString CBSearchResultMusic::backCoverXPath() const { return QStringLiteral("musicinfo/musiclist/music/coverback"); }
QString CBSearchResultMusic::previewArtXPath() const { return QString(); }

bool CBSearchResultMusic::shouldDownloadCover() const
{
    const qlonglong value = CBUserDefaults::standardUserDefaults().integerForKey(kSearchPreferencesDownloadBackCover);
    CBDebugLog(QStringLiteral("kSearchPreferencesDownloadBackCover %1").arg(value));
    return value != 0;
}

QVariant CBSearchResultMusic::getImageKeywords() const
{
    // Fields missing from the details still give an entry, with empty text, so the list keeps its
    // three entries in this order.
    const QVariantMap fields = resultDetails();
    return QVariantList{
        CBImageSearchInputs::keyword(QStringLiteral("artist"), fields.value(QStringLiteral("artist")).toString()),
        CBImageSearchInputs::keyword(QStringLiteral("title"), fields.value(QStringLiteral("title")).toString()),
        CBImageSearchInputs::keyword(QStringLiteral("barcode"), fields.value(QStringLiteral("barcode")).toString())};
}

QVariant CBSearchResultMusic::getImageParams() const
{
    const QVariantMap fields = resultDetails();
    return QVariantList{
        CBImageSearchInputs::param(QStringLiteral("tavdiscid"), fields.value(QStringLiteral("tavDiscID")).toString()),
        CBImageSearchInputs::param(QStringLiteral("tavalbumid"), tavID()),
        CBImageSearchInputs::param(QStringLiteral("title"), fields.value(QStringLiteral("title")).toString()),
        CBImageSearchInputs::param(QStringLiteral("artist"), fields.value(QStringLiteral("artist")).toString())};
}

// ---- Archives ----

void CBSearchResultMusic::encodeWithCoder(CBKeyedArchiver& coder) const
{
    // Empty values are left out of the archive. The keys are part of the stored format: changing
    // one makes the value in existing archives unreachable.
    CBSearchResult::encodeWithCoder(coder);
    if (!m_tavDiscID.isEmpty())
        coder.encodeValue(m_tavDiscID, QStringLiteral("tavdiscid"));
    if (!m_toc.isEmpty())
        coder.encodeValue(m_toc, QStringLiteral("toc"));
}

void CBSearchResultMusic::initWithCoder(const CBKeyedUnarchiver& coder)
{
    // The base class decodes first because the collection test at the end reads tavID(). That test
    // makes one fetch for each result decoded with an ID while a collection is open.
    CBSearchResult::initWithCoder(coder);
    m_tavDiscID = coder.decodeString(QStringLiteral("tavdiscid"));
    m_toc = coder.decodeString(QStringLiteral("toc"));
    // The collection may have changed since the archive was written.
    existsInDatabase = !tavID().isEmpty() && tavIDsInCollection({tavID()}).contains(tavID());
}
