/*
 * Holds one entry of a lookup as a node in a tree, loads its details through a search of its own
 * and fetches the pictures those details name. A details search reports back by selector;
 * searchDidFinish turns the reply into children or stores it as the detail XML. fetchCovers then
 * reads the picture addresses from that XML and downloads them, either blocking or one after
 * another with callbacks. Owner, add window and queue are loosely coupled receivers that are asked
 * by name. The detail XML has to be there before covers can be fetched.
 */
#include "lookup/CBSearchResult.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBMetadataTypes.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBProduct.h"
#include "network/CBURLConnection.h"
#include "network/CBWebImage.h"
#include "platform/CBSystemLog.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBWholeFile.h"
#include "shell/CBApplication.h"

#include <QColor>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUrl>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// The order images are fetched in, and the message each shows.
struct CoverKind
{
    int kind;
    const char* message;
};
constexpr CoverKind kCoverOrder[] = {
    {CBSearchResult::kFrontCover, "Downloading front cover..."},
    {CBSearchResult::kBackCover, "Downloading back cover..."},
    {CBSearchResult::kPreviewArt, "Downloading preview art..."},
    {CBSearchResult::kMoviePoster, "Downloading movie poster..."},
    {CBSearchResult::kBackdrop, "Downloading backdrop..."},
    {CBSearchResult::kSeriesBackdrop, "Downloading backdrop..."},
};
constexpr int kTimeoutSeconds = 30;

// Looks the kind up in the fetch table; a kind that is not listed gives a null string.
QString progressMessage(int kind)
{
    for (const CoverKind& entry : kCoverOrder)
        if (entry.kind == kind)
            return QString::fromLatin1(entry.message);
    return QString();
}

// Only the exact value 1 counts as on; a stored 2 would count as off.
bool preferenceIsOne(const QString& key)
{
    return CBUserDefaults::standardUserDefaults().integerForKey(key) == 1;
}

// Writes the bytes to a new temporary file in one step; its path, or empty when that failed.
QString writeTemporaryFile(const QByteArray& data)
{
    // Without an application object there is no source of temporary names, so the caller gets the
    // same empty path as for a failed write.
    const CBApplication* application = CBApplication::sharedApplication();
    if (!application)
        return QString();
    const QString path = application->temporaryFile();
    QString error;
    if (path.isEmpty() || !CBWholeFile::write(path, data, &error)) {
        CBDebugLog(QStringLiteral("Cover not written to %1: %2").arg(path, error));
        return QString();
    }
    return path;
}

// Only web addresses go to the network (CBWebImage). A file address in the details is the cover
// the user chose (setNewFrontCover); any other came from the server.
bool isWebAddress(const QString& address)
{
    return CBWebImage::isWebAddress(address);
}

// An answer that is a cover: a 2xx status and a body that decodes as a picture.
bool isCover(const CBResultDownloads::Reply& reply)
{
    return CBWebImage::isImageReply(reply.failed, reply.httpStatus, reply.body);
}

// Wraps the pointers for the object system; the list owns nothing, the results stay with their
// parent.
QVariant resultList(const QList<CBSearchResult*>& results)
{
    QVariantList list;
    for (CBSearchResult* result : results)
        list.append(CBVariant(result));
    return list;
}

// The tab, the add window and the adding queue are reached by selector: each is told only what
// it answers to.
void tellIfAnswered(CBObject* receiver, const QString& selector, const QVariantList& arguments = {})
{
    // A null receiver is skipped quietly, so callers can pass an owner or add window without
    // checking it first.
    if (receiver && receiver->respondsToSelector(selector))
        receiver->performSelector(selector, arguments);
}

// One download over a CBURLConnection with its own time-out (the connection has none).
class ResultDownload final : public CBURLConnectionDelegate
{
public:
    // With letsItselfGo the object must come from new, because it deletes itself after finishing.
    // Without it the creator owns the object, which may then live on the stack.
    ResultDownload(const QString& address, int timeoutSeconds, CBResultDownloads::Callbacks callbacks,
                   QNetworkAccessManager* manager, bool letsItselfGo)
        : m_callbacks(std::move(callbacks)), m_letsItselfGo(letsItselfGo)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (m_connection)
                m_connection->failWithError({kCBURLErrorTimedOut, QStringLiteral("The request timed out.")});
        });
        // QTimer counts in milliseconds, so 30 seconds become 30000. The timer is started before
        // the connection is made, which is why its handler checks m_connection.
        m_timer.start(timeoutSeconds * 1000);
        m_connection = CBURLConnection::connectionWithRequest(QNetworkRequest(QUrl(address)), this, manager);
    }

    void connectionDidReceiveResponse(CBURLConnection*, int) override
    {
        if (m_callbacks.didReceiveResponse)
            m_callbacks.didReceiveResponse();
    }
    void connectionDidUpdateProgress(CBURLConnection*, float fraction) override
    {
        if (m_callbacks.didUpdateProgress)
            m_callbacks.didUpdateProgress(fraction);
    }
    void connectionDidFinishLoadingData(CBURLConnection* connection, const QByteArray& data, const CBURLError* error) override
    {
        // Stopped first, so that the time-out cannot fail a connection that has already delivered
        // its answer.
        m_timer.stop();
        const CBResultDownloads::Reply reply{data, connection->httpStatus(), error != nullptr};
        // Moved to a local so that the callable outlives this object: if the callback runs an
        // event loop of its own, the queued delete may happen while the callback is still on the
        // stack.
        const std::function<void(const CBResultDownloads::Reply&)> finish = std::move(m_callbacks.didFinish);
        if (m_letsItselfGo) {
            // Not from inside the connection's or the timer's own call.
            QMetaObject::invokeMethod(&m_timer, [this] { delete this; }, Qt::QueuedConnection);
        }
        if (finish)
            finish(reply);
    }

private:
    CBResultDownloads::Callbacks m_callbacks;
    bool m_letsItselfGo;
    QTimer m_timer;
    std::unique_ptr<CBURLConnection> m_connection;
};

// The downloads of the program: the main thread's shared network manager for those that run
// along, a manager and event loop of their own for blocking ones (also on a worker thread).
class CBURLConnectionDownloads final : public CBResultDownloads
{
public:
    void load(const QString& address, int timeoutSeconds, Callbacks callbacks) override
    {
        // Nobody keeps this pointer; the object frees itself once the connection has reported its
        // end. The null manager selects the shared one.
        new ResultDownload(address, timeoutSeconds, std::move(callbacks), nullptr, true);
    }
    Reply loadSynchronously(const QString& address, int timeoutSeconds) override
    {
        // The locals are captured by reference below. The download is declared last and so
        // destroyed first, while the manager, the loop and the answer it refers to still exist.
        QNetworkAccessManager manager;
        QEventLoop loop;
        Reply answer;
        bool done = false;
        Callbacks callbacks;
        callbacks.didFinish = [&](const Reply& reply) {
            answer = reply;
            done = true;
            loop.quit();
        };
        ResultDownload download(address, timeoutSeconds, std::move(callbacks), &manager, false);
        // If the connection finished while the download was being constructed, quit() came before
        // exec() and had no effect; entering the loop then would wait for an end that has already
        // passed.
        if (!done)
            loop.exec();
        return answer;
    }
};

CBURLConnectionDownloads g_downloads;
[[maybe_unused]] const bool g_downloadsInstalled = [] {
    // Runs during static initialisation and leaves downloads that were installed earlier in place,
    // so a substitute can take over from this one.
    if (!CBResultDownloads::installed())
        CBResultDownloads::install(&g_downloads);
    return true;
}();

} // namespace

// Decodes the whole picture to find out, so the cost grows with its size; empty data is refused
// before that.
bool CBIsImageData(const QByteArray& data)
{
    return !data.isEmpty() && !QImage::fromData(data).isNull();
}

// Lists what other objects can reach by name. The strings are the contract: a selector or key
// renamed here is no longer found by callers that use performSelector or valueForKey.
CB_REGISTER_CLASS(CBSearchResult, CBObject)
{
    using T = CBSearchResult;
    cls.addKey(QStringLiteral("existsInDatabase"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->existsInDatabase); });
    cls.addKey(QStringLiteral("isClickRow"), &T::isClickRow);
    cls.addKey(QStringLiteral("isChecked"), &T::isChecked, &T::setIsChecked);
    cls.addKey(QStringLiteral("isLoaded"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->isLoaded); });
    cls.addKey(QStringLiteral("resultDetails"), &T::resultDetails);
    cls.addKey(QStringLiteral("title"), &T::title);
    cls.addKey(QStringLiteral("tavID"), &T::tavID);
    cls.addKey(QStringLiteral("children"), [](const CBObject* o) { return resultList(static_cast<const T*>(o)->children()); });
    // Told by the result's own details search.
    cls.addOperation(QStringLiteral("searchDidStartSearching:"), &T::searchDidStartSearching);
    cls.addOperation(QStringLiteral("searchDidUpdate:"), &T::searchDidUpdate);
    cls.addOperation(QStringLiteral("searchDidFinish:"), &T::searchDidFinish);
    // What the searches ask of their results by name.
    cls.addOperation(QStringLiteral("setTheSearch:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setTheSearch(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setOwnerForAll:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setOwnerForAll(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setProgressDelegate:"), [](CBObject* o, const QVariantList& a) {
        // An object that is not a progress delegate becomes null here, which simply turns the
        // progress reports off.
        static_cast<T*>(o)->setProgressDelegate(dynamic_cast<CBSearchResultProgressDelegate*>(CBObjectFromVariant(a.value(0))));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("fetchCovers:withCollectible:"), [](CBObject* o, const QVariantList& a) {
        // A missing first argument reads as false, which means the fetch that runs along with
        // callbacks.
        static_cast<T*>(o)->fetchCovers(a.value(0).toBool(), CBCast<CBCollectible>(a.value(1)));
        return QVariant();
    });
}

// m_alive is a shared cell that points back to this result. Download callbacks keep only a weak
// reference to it and look through it before they touch the result.
CBSearchResult::CBSearchResult() : m_alive(std::make_shared<CBSearchResult*>(this))
{
}

// Clearing the cell covers a callback that has it locked while the result is destroyed: the lock
// keeps the cell alive, but the pointer inside is then null.
CBSearchResult::~CBSearchResult()
{
    *m_alive = nullptr;
}

// ---- Tree ----

void CBSearchResult::takeChildren(Results children)
{
    // m_heldChildren owns the children, m_children and m_preFilterChildren only point at them.
    // Replacing the owner list destroys the former children, so both pointer lists have to be
    // rebuilt before anyone reads them.
    m_heldChildren = std::move(children);
    m_children.clear();
    for (const std::unique_ptr<CBSearchResult>& child : m_heldChildren) {
        child->m_parent = this;
        m_children.append(child.get());
    }
    m_preFilterChildren = m_children;
}

void CBSearchResult::setChildren(Results children)
{
    takeChildren(std::move(children));
}

// Changes which children are shown without changing which are owned. A pointer this result does
// not hold is dropped: with A, B and C held, passing C and X shows only C. With filtered set, the
// new list also becomes the one kept as the state before filtering.
void CBSearchResult::setChildrenWithFiltered(const QList<CBSearchResult*>& children, bool filtered)
{
    QList<CBSearchResult*> shown;
    for (CBSearchResult* child : children) {
        const bool held = std::any_of(m_heldChildren.begin(), m_heldChildren.end(),
                                      [child](const std::unique_ptr<CBSearchResult>& h) { return h.get() == child; });
        if (held) {
            child->m_parent = this;
            shown.append(child);
        }
    }
    m_children = shown;
    if (filtered)
        m_preFilterChildren = shown;
}

// Fills the children once. If some are already held, the new ones are destroyed with the
// parameter, so pointers to the present children stay valid when a details search answers twice.
void CBSearchResult::addChildren(Results children)
{
    if (!m_heldChildren.empty())
        return;
    // New children take over the parent's check mark. The field is written directly because
    // setIsChecked would ask the owner for a reload per child before the children are in the tree.
    for (const std::unique_ptr<CBSearchResult>& child : children)
        child->m_isChecked = m_isChecked;
    takeChildren(std::move(children));
}

// The index counts the children shown, not all that are held; an index out of range gives null.
CBSearchResult* CBSearchResult::resultAtIndex(int index) const
{
    return index >= 0 && index < m_children.size() ? m_children.at(index) : nullptr;
}

// The loading child is the placeholder row for a running or failed fetch. It is owned apart from
// the real children, so it never turns up in children(); passing null removes it.
void CBSearchResult::setLoadingChild(std::unique_ptr<CBSearchResult> child)
{
    m_loadingChild = std::move(child);
    if (m_loadingChild)
        m_loadingChild->m_parent = this;
}

// Goes down through all held children, including those a filter hides, so that a child shown again
// later has the right owner.
void CBSearchResult::setOwnerForAll(CBObject* owner)
{
    m_owner = owner;
    if (m_loadingChild)
        m_loadingChild->m_owner = owner;
    for (const std::unique_ptr<CBSearchResult>& child : m_heldChildren)
        child->setOwnerForAll(owner);
}

// ---- Row ----

void CBSearchResult::setIsChecked(bool checked)
{
    // An unchanged value causes no reload, which keeps repeated calls such as those of
    // clearSelection cheap.
    if (m_isChecked == checked)
        return;
    m_isChecked = checked;
    if (m_owner)
        m_owner->performSelector(QStringLiteral("reloadOutlineviewForItem:clearSelectedItem:"), {CBVariant(this), false});
}

// Works on the held children rather than the shown ones, so a row hidden by a filter does not keep
// its check mark.
void CBSearchResult::clearSelection()
{
    setIsChecked(false);
    for (const std::unique_ptr<CBSearchResult>& child : m_heldChildren)
        child->clearSelection();
}

void CBSearchResult::reloadOutlineViewCell()
{
    if (m_owner)
        m_owner->performSelector(QStringLiteral("reloadOutlineviewForItem:clearSelectedItem:"), {CBVariant(this), false});
}

QColor CBSearchResult::textColor() const
{
    return existsInDatabase ? QColor(Qt::blue) : QColor(Qt::black);
}

// Compares nothing but the seriesID of the details. Two results that both lack one count as equal,
// as two invalid values are equal.
bool CBSearchResult::isEqualToResult(const CBSearchResult* other) const
{
    return other && m_resultDetails.value(QStringLiteral("seriesID")) == other->m_resultDetails.value(QStringLiteral("seriesID"));
}

void CBSearchResult::setDetailXML(const QByteArray& xml)
{
    m_detailXML = xml;
    // -1 marks the cached answer as unknown; hasItemDetails parses the new XML when it is next
    // asked.
    m_hasItemDetails = -1;
}

// ---- The search behind the result ----

CBAddSearch* CBSearchResult::theSearch() const
{
    return dynamic_cast<CBAddSearch*>(m_theSearch);
}

// Makes the details search on first use and keeps it for later calls. The owner is told on each
// call, not just the first, because another result's search may have become its current one
// meanwhile.
CBAddSearch* CBSearchResult::fetchResultSearch() const
{
    if (!m_fetchSearch) {
        m_fetchSearch = makeFetchResultSearch();
        if (!m_fetchSearch) {
            CBDebugLog(QStringLiteral("No details search for %1").arg(title()));
            return nullptr;
        }
    }
    tellIfAnswered(m_owner, QStringLiteral("setTheSearch:"), {CBVariant(m_fetchSearch.get())});
    return m_fetchSearch.get();
}

void CBSearchResult::fetchResultWithDelegates()
{
    // Details already in hand need no request, so the covers start at once, with no collectible to
    // restrict them.
    if (!m_detailXML.isEmpty()) {
        fetchCovers(false, nullptr);
        return;
    }
    if (fetchResultSearch()) {
        m_fetchSearch->setDelegate(m_searchDelegate);
        m_fetchSearch->startSearching();
    }
}

// Restarts the search given by setTheSearch. After a failed fetch searchDidFinish gives it to the
// loading child, so that row can repeat the request.
void CBSearchResult::retrySearch()
{
    if (auto* search = dynamic_cast<CBSearch*>(m_theSearch))
        search->startSearching();
    else
        CBDebugLog(QStringLiteral("%1: no search to retry").arg(title()));
}

void CBSearchResult::fetchResult()
{
    // isLoaded is also set after a failed search, so this does not start a second request; a
    // repeat goes through retrySearch.
    if (isLoaded || !fetchResultSearch())
        return;
    // The result listens to its own search here, so the answer arrives in searchDidFinish.
    m_fetchSearch->setDelegate(this);
    m_fetchSearch->startSearching();
}

CBSearchResultSource CBSearchResult::searchResultSource() const
{
    CBSearchResultSource source;
    source.queryType = m_queryType;
    source.detailXML = m_detailXML;
    // Kinds whose download failed may be present with an empty path; they are left out, so each
    // file listed has a path.
    for (auto it = m_local.begin(); it != m_local.end(); ++it)
        if (!it.value().isEmpty())
            source.coverFiles.insert(it.key(), it.value());
    return source;
}

// ---- The result as delegate of its own details search ----

namespace {

// Gives null when there is no owner or the owner knows no add window; tellIfAnswered then drops
// the message.
CBObject* addWindowOf(CBObject* owner)
{
    return owner && owner->respondsToSelector(QStringLiteral("addController"))
               ? CBObjectFromVariant(owner->performSelector(QStringLiteral("addController")))
               : nullptr;
}

} // namespace

CBSearchResult::Results CBSearchResult::resultsFromReply(const QByteArray&, int, CBObject*) const
{
    // The base class cannot read a reply, so a subclass whose details search returns a reply to be
    // parsed has to override this.
    CBRaiseAbstractMethod("-[CBSearchResult searchResultsFromXML:queryType:owner:]");
}

void CBSearchResult::searchDidStartSearching(const QVariantMap&)
{
    // Blocks the search button for the length of the fetch; searchDidFinish enables it again
    // whatever the outcome.
    tellIfAnswered(m_owner, QStringLiteral("setEnableSearchButton:"), {false});
    if (CBObject* window = addWindowOf(m_owner)) {
        tellIfAnswered(window, QStringLiteral("setShowStatus:"), {true});
        tellIfAnswered(window, QStringLiteral("setStatusValue:"), {QStringLiteral("Fetching %1").arg(title())});
        tellIfAnswered(window, QStringLiteral("setIsSpinning:"), {true});
    }
}

void CBSearchResult::searchDidUpdate(const QVariantMap& info)
{
    tellIfAnswered(addWindowOf(m_owner), QStringLiteral("searchDidUpdate:"), {info});
}

void CBSearchResult::searchDidFinish(const QVariantMap& info)
{
    CBObject* search = CBObjectFromVariant(info.value(QStringLiteral("object")));
    // A missing return code reads as 0, which is none of the failure codes tested below.
    const int code = info.value(QStringLiteral("returnCode")).toInt();
    // The type comes from the search that ran, since it can differ from the type this result was
    // found with. It decides below whether the reply is kept as details.
    const int searchType = search ? search->valueForKey(QStringLiteral("queryType")).toInt() : m_queryType;
    isLoaded = true;
    tellIfAnswered(m_owner, QStringLiteral("setEnableSearchButton:"), {true});
    if (CBObject* window = addWindowOf(m_owner)) {
        tellIfAnswered(window, QStringLiteral("setShowStatus:"), {false});
        tellIfAnswered(window, QStringLiteral("setIsSpinning:"), {false});
    }
    if (m_loadingChild)
        m_loadingChild->isLoadingCell = false;
    setQueryType(searchType);

    // These codes mean that no usable reply came. The failure is shown in the loading child, and
    // the early return leaves children, detail XML and this result's own return code untouched.
    if (code == 1 || code == 2 || code == 5) {
        if (m_loadingChild) {
            m_loadingChild->setTheSearch(search);
            m_loadingChild->setReturnCode(code);
            m_loadingChild->details().insert(QStringLiteral("title"),
                                             code == 1   ? QStringLiteral("Request failed (No internet connection?)")
                                             : code == 2 ? QStringLiteral("Request timed out")
                                                         : QStringLiteral("Request failed (Server error)"));
            m_loadingChild->loadingFailed = true;
            tellIfAnswered(m_owner, QStringLiteral("reloadOutlineviewForItem:clearSelectedItem:"), {CBVariant(m_loadingChild.get()), true});
        }
        return;
    }

    const QByteArray reply = search ? search->valueForKey(QStringLiteral("resultXML")).toString().toUtf8() : QByteArray();
    // The reply of an exact match is not broken up into children; it can still be stored as
    // details below.
    const bool exactMatch = search && search->valueForKey(QStringLiteral("isExactMatch")).toBool();
    if (!reply.isEmpty() && !exactMatch) {
        Results children = resultsFromReply(reply, searchType, m_owner);
        if (!children.empty()) {
            // addChildren ignores the new results if some are already held, so a repeated answer
            // does not double the rows.
            addChildren(std::move(children));
            setReturnCode(code);
            if (m_loadingChild)
                m_loadingChild->loadingFailed = false;
        } else if (m_loadingChild) {
            m_loadingChild->loadingFailed = true;
            m_loadingChild->setReturnCode(code);
            m_loadingChild->details().insert(QStringLiteral("title"), QStringLiteral("Parsing error %1").arg(title()));
        }
    }
    // For these two types the reply itself is the detail XML that fetchCovers and hasItemDetails
    // read. It is stored even when children were made from it.
    if (searchType == 5 || searchType == 8) {
        setDetailXML(reply);
        retrieved = true;
        tellIfAnswered(m_owner, QStringLiteral("showPreviewForItem:"), {CBVariant(this)});
    }
    // Without a search delegate the result belongs to a visible tree and its row is redrawn. With
    // one, the children shown are handed to the queue and the queue is told to go on, also when
    // there are no children.
    if (!m_searchDelegate) {
        tellIfAnswered(m_owner, QStringLiteral("reloadOutlineviewForItem:clearSelectedItem:"), {CBVariant(this), false});
        return;
    }
    for (CBSearchResult* child : m_children)
        tellIfAnswered(m_searchDelegate, QStringLiteral("addToQueue:"), {CBVariant(child)});
    tellIfAnswered(m_searchDelegate, QStringLiteral("addNext"));
}

// ---- Product hooks ----

QString CBSearchResult::itemXPath() const
{
    // This and the other raising hooks below have no default: calling one that the product's class
    // does not override raises an error. fetchCovers and hasItemDetails depend on the XPath hooks.
    CBRaiseAbstractMethod("-[CBSearchResult itemXPath]");
}

QString CBSearchResult::frontCoverXPath() const
{
    CBRaiseAbstractMethod("-[CBSearchResult frontCoverXPath]");
}

QString CBSearchResult::backCoverXPath() const
{
    CBRaiseAbstractMethod("-[CBSearchResult backCoverXPath]");
}

QString CBSearchResult::previewArtXPath() const
{
    CBRaiseAbstractMethod("-[CBSearchResult previewArtXPath]");
}

QVariant CBSearchResult::getImageKeywords() const
{
    CBRaiseAbstractMethod("-[CBSearchResult getImageKeywords]");
}

QVariant CBSearchResult::getImageParams() const
{
    CBRaiseAbstractMethod("-[CBSearchResult getImageParams]");
}

QVariant CBSearchResult::getNotificationParams() const
{
    CBRaiseAbstractMethod("-[CBSearchResult getNotificationParams]");
}

// Fills the details from a table rather than from fixed code: the product's registry lists the
// keys for the query type, and each key's record gives the XPath, the detail name and an optional
// parse method. A match is accepted even when no table is there, with no details read.
bool CBSearchResult::loadXML(_xmlNode* match, int queryType)
{
    setQueryType(queryType);
    const CBMetadataRegistry* registry = CBProduct::currentRegistry();
    if (!registry) {
        CBDebugLog(QStringLiteral("No product tables; the match is not read"));
        return true;
    }
    for (const QString& key : registry->xmlParsingForType(queryType)) {
        const _CBXMLParsingMetadata record = registry->xmlParsingMetadataForKey(key);
        if (CBXMLParsingMetadataIsNull(record))
            continue;
        _xmlNode* node = CBItem::lastNodeForXPath(match, record.xpath);
        // Null text means nothing to store, while an empty string is stored as it is; an earlier
        // value for the same name is replaced.
        const QString text = CBItem::stringFromXMLNode(node);
        if (!text.isNull() && !record.searchProperty.isEmpty())
            m_resultDetails.insert(record.searchProperty, text);
        // The parse method is called even when the XPath found no node, so it must cope with an
        // empty value. A selector the class does not answer to is skipped.
        if (!record.parseSelector.isEmpty() && objectClass()->respondsTo(record.parseSelector))
            performSelector(record.parseSelector, {CBItem::variantFromXMLNode(node)});
    }
    return true;
}

// ---- Images ----

_xmlDoc* CBSearchResult::parseDocument(const QByteArray& xml)
{
    // Null stands for empty or unreadable XML. The caller owns the document and frees it with
    // xmlFreeDoc.
    if (xml.isEmpty())
        return nullptr;
    // The text comes from outside: no network, no DTD, no entity expansion.
    return xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8",
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

QString CBSearchResult::lastTextAt(_xmlDoc* document, const QString& xpath)
{
    if (!document || xpath.isEmpty())
        return QString();
    // A libxml2 document begins with the same fields as a node, so it can be passed as the node
    // the XPath starts from.
    return CBItem::lastStringForXPath(reinterpret_cast<_xmlNode*>(document), xpath);
}

// Three-valued cache: -1 not yet known, 0 no, 1 yes. The XML is parsed only on the first question
// after it changed.
bool CBSearchResult::hasItemDetails() const
{
    if (m_hasItemDetails < 0) {
        std::unique_ptr<_xmlDoc, void (*)(_xmlDoc*)> document(parseDocument(m_detailXML), xmlFreeDoc);
        m_hasItemDetails = hasItemIn(document.get()) ? 1 : 0;
    }
    return m_hasItemDetails == 1;
}

bool CBSearchResult::hasItemIn(_xmlDoc* document) const
{
    return document && CBItem::lastNodeForXPath(reinterpret_cast<_xmlNode*>(document), itemXPath());
}

void CBSearchResult::fetchCovers(bool synchronous, CBCollectible* collectible)
{
    // A blocking caller learns of the end by the return, while a caller that does not wait needs
    // didFinishDownloading even when nothing could be started, or it would wait forever.
    if (m_detailXML.isEmpty()) {
        CBSystemLog(QStringLiteral("DetailXML is NIL; Can not call fetchCovers here!!!"));
        if (!synchronous)
            tellFinished();
        return;
    }
    std::unique_ptr<_xmlDoc, void (*)(_xmlDoc*)> document(parseDocument(m_detailXML), xmlFreeDoc);
    // The document is parsed here anyway, so the cached answer is renewed without a second parse.
    m_hasItemDetails = hasItemIn(document.get()) ? 1 : 0;
    if (!document) {
        CBSystemLog(QStringLiteral("DetailXML is not a valid XML Document"));
        if (!synchronous)
            tellFinished();
        return;
    }
    // Files of an earlier fetch must be forgotten, because downloadNextCover skips a kind that
    // already has a local file.
    m_remote.clear();
    m_local.clear();
    auto take = [&](int kind, const QString& xpath) {
        const QString address = lastTextAt(document.get(), xpath);
        if (!address.isEmpty())
            m_remote.insert(kind, address);
    };
    // With a collectible, both its own wish and the preference must say yes; without one the
    // preference alone decides. The XPath hook is asked only when the picture is wanted.
    if ((!collectible || collectible->shouldDownloadFrontCover()) && preferenceIsOne(kSearchPreferencesDownloadFrontCover))
        take(kFrontCover, frontCoverXPath());
    // Here the product hook shouldDownloadCover stands in the place of the preference test.
    if ((!collectible || collectible->shouldDownloadBackCover()) && shouldDownloadCover())
        take(kBackCover, backCoverXPath());
    if ((!collectible || collectible->shouldDownloadPreviewArt()) && preferenceIsOne(kSearchPreferencesDownloadPreviewArt))
        take(kPreviewArt, previewArtXPath());
    // One condition governs both backdrops, and the product can decline them when
    // lookupItemWithBackdropAlready finds one for this document.
    if ((!collectible || collectible->shouldDownloadBackdrop()) && preferenceIsOne(kSearchPreferencesDownloadBackdrop)
        && !lookupItemWithBackdropAlready(document.get())) {
        take(kBackdrop, backdropXPath());
        if (!remoteImage(kBackdrop).isEmpty())
            CBDebugLog(QStringLiteral("backdrop: %1").arg(remoteImage(kBackdrop)));
        take(kSeriesBackdrop, seriesBackdropXPath());
    }
    // The collectible has no say in the poster; only the preference counts.
    if (preferenceIsOne(kSearchPreferencesDownloadMoviePoster))
        take(kMoviePoster, moviePosterXPath());

    if (synchronous) {
        for (const CoverKind& entry : kCoverOrder) {
            const QString address = remoteImage(entry.kind);
            // A failed download is entered with an empty path, and the loop goes on with the
            // remaining kinds.
            if (!address.isEmpty())
                m_local.insert(entry.kind, downloadRemoteCover(address, QString::fromLatin1(entry.message)));
        }
        return;
    }
    // 0 stands for no kind yet, so the search for work begins at the head of the order.
    downloadNextCover(0);
}

QString CBSearchResult::downloadRemoteCover(const QString& address, const QString& message)
{
    // Progress is reset before the address is looked at, so the message also shows for a chosen
    // file that needs no download.
    if (m_progressDelegate) {
        m_progressDelegate->setOneItemValue(message);
        m_progressDelegate->setOneItemProgress(0);
        m_progressDelegate->updateProgress();
    }
    if (!isWebAddress(address))
        return chosenCoverCopy(address);
    CBResultDownloads* downloads = CBResultDownloads::installed();
    if (!downloads) {
        CBDebugLog(QStringLiteral("No network for downloads; %1 not fetched").arg(address));
        return QString();
    }
    const CBResultDownloads::Reply reply = downloads->loadSynchronously(address, kTimeoutSeconds);
    // Error pages and other bodies that are no picture are dropped here, so no file is written for
    // them.
    if (!isCover(reply)) {
        CBDebugLog(QStringLiteral("No cover at %1 (status %2, %3 bytes)").arg(address).arg(reply.httpStatus).arg(reply.body.size()));
        return QString();
    }
    return writeTemporaryFile(reply.body);
}

// Starts the first kind after `after` in the fetch order that has an address and no file yet;
// tells the delegate the downloads are over when none is left.
void CBSearchResult::downloadNextCover(int after)
{
    // Skips everything up to and including the kind just dealt with. After the back cover, the
    // front cover is passed over, the back cover sets past and is itself skipped, and the preview
    // art is the first one considered. A kind that failed is therefore not tried again.
    bool past = after == 0;
    for (const CoverKind& entry : kCoverOrder) {
        if (!past) {
            past = entry.kind == after;
            continue;
        }
        const QString address = remoteImage(entry.kind);
        if (address.isEmpty() || !localImage(entry.kind).isEmpty())
            continue;
        // A local file is copied at once and the loop moves on; there is no callback to wait for.
        // A copy that fails costs only this one kind.
        if (!isWebAddress(address)) {
            const QString path = chosenCoverCopy(address);
            if (path.isEmpty())
                CBDebugLog(QStringLiteral("Error saving cover type: %1").arg(entry.kind));
            else
                m_local.insert(entry.kind, path);
            continue;
        }
        CBResultDownloads* downloads = CBResultDownloads::installed();
        if (!downloads) {
            CBDebugLog(QStringLiteral("No network for downloads; the covers are not fetched"));
            // Leaves the loop for the code after it, so the delegate still hears that the
            // downloads are over.
            break;
        }
        coverType = entry.kind;
        // The download can outlast this result, so its callbacks hold the weak cell and not the
        // bare pointer.
        std::weak_ptr<CBSearchResult*> alive = m_alive;
        const int kind = entry.kind;
        CBResultDownloads::Callbacks callbacks;
        callbacks.didReceiveResponse = [alive, kind] {
            const auto self = alive.lock();
            if (!self || !*self || !(*self)->m_progressDelegate)
                return;
            // The series backdrop leaves the message as it stands and only sets the progress back
            // to zero.
            if (kind != kSeriesBackdrop)
                (*self)->m_progressDelegate->setOneItemValue(progressMessage(kind));
            (*self)->m_progressDelegate->setOneItemProgress(0);
        };
        callbacks.didUpdateProgress = [alive](double fraction) {
            const auto self = alive.lock();
            if (self && *self && (*self)->m_progressDelegate)
                (*self)->m_progressDelegate->setOneItemProgress(fraction);
        };
        callbacks.didFinish = [alive, kind](const CBResultDownloads::Reply& reply) {
            const auto self = alive.lock();
            if (self && *self)
                (*self)->coverDidFinish(kind, reply);
        };
        downloads->load(address, kTimeoutSeconds, std::move(callbacks));
        // Just one download runs at a time. Its end calls coverDidFinish, which comes back here
        // with this kind as the new starting point.
        return;
    }
    // Reached when no kind is left to download; 0 again means that no cover is under way.
    coverType = 0;
    tellFinished();
}

void CBSearchResult::coverDidFinish(int kind, const CBResultDownloads::Reply& reply)
{
    // A 404 page or an HTML answer is no cover: only a picture is kept.
    const QString path = isCover(reply) ? writeTemporaryFile(reply.body) : QString();
    if (path.isEmpty())
        CBDebugLog(QStringLiteral("Error saving cover type: %1").arg(kind));
    else
        m_local.insert(kind, path);
    // Goes on whether the picture was kept or not, so one bad address does not end the chain.
    downloadNextCover(kind);
}

// Copies a local file only if it is the very one given to setNewFrontCover. The details come from
// a server, and without this comparison a file address in them could name any file on the machine.
// Both paths are cleaned first, so /a/./b.jpg and /a/b.jpg count as the same file.
QString CBSearchResult::chosenCoverCopy(const QString& address) const
{
    const QUrl url(address);
    if (m_chosenFrontCover.isEmpty() || !url.isLocalFile()
        || QDir::cleanPath(url.toLocalFile()) != QDir::cleanPath(m_chosenFrontCover)) {
        CBDebugLog(QStringLiteral("Not a web address; not fetched: %1").arg(address));
        return QString();
    }
    // A copy of its own, as a download would be: the add removes the file it stores.
    const std::optional<QByteArray> data =
        CBImageStorage::readImageFile(m_chosenFrontCover, CBImageStorage::ImageCheck::DecodesAsImage);
    return data ? writeTemporaryFile(*data) : QString();
}

void CBSearchResult::tellFinished()
{
    if (m_progressDelegate)
        m_progressDelegate->didFinishDownloading(this);
}

// Writes the user's file into the detail XML as the front cover address, so that the normal cover
// fetch picks it up in place of the server's picture. Without readable details, or when there is
// neither a cover node nor an item to hold one, nothing changes.
void CBSearchResult::setNewFrontCover(const QString& path)
{
    std::unique_ptr<_xmlDoc, void (*)(_xmlDoc*)> document(parseDocument(m_detailXML), xmlFreeDoc);
    if (!document)
        return;
    _xmlNode* root = reinterpret_cast<_xmlNode*>(document.get());
    const QByteArray address = "file://" + QUrl::toPercentEncoding(path, "/");
    const auto text = reinterpret_cast<const xmlChar*>(address.constData());
    if (_xmlNode* cover = CBItem::lastNodeForXPath(root, frontCoverXPath())) {
        // Clears the old address, then adds the new one as plain text. xmlNodeAddContent takes raw
        // text, whereas xmlNodeSetContent expects its argument to be escaped already.
        xmlNodeSetContent(cover, nullptr);
        xmlNodeAddContent(cover, text);
    } else if (_xmlNode* item = CBItem::lastNodeForXPath(root, itemXPath())) {
        xmlNode* cover = xmlNewDocNode(document.get(), nullptr, reinterpret_cast<const xmlChar*>("coverfront"), nullptr);
        xmlNodeAddContent(cover, text);
        // The new node goes in front of the item's other children; an item without children has
        // nothing to stand before, so the node is appended. Either way the document owns it
        // afterwards.
        if (item->children)
            xmlAddPrevSibling(item->children, cover);
        else
            xmlAddChild(item, cover);
    } else {
        return;
    }
    // libxml2 allocates this buffer, so it is copied into the byte array and released with
    // xmlFree.
    xmlChar* dumped = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(document.get(), &dumped, &size, "UTF-8");
    if (dumped) {
        m_detailXML = QByteArray(reinterpret_cast<const char*>(dumped), size);
        m_hasItemDetails = -1;
        // Set only once the XML has been rewritten, so the permitted file and the address in the
        // details change together.
        m_chosenFrontCover = path;
        xmlFree(dumped);
    }
}

// ---- Archives ----

void CBSearchResult::encodeWithCoder(CBKeyedArchiver& coder) const
{
    // Saves the details, flags and tree, but not owner, delegates or searches, which belong to the
    // running session. The key names must match those in initWithCoder.
    coder.encodeValue(m_resultDetails, QStringLiteral("resultDetails"));
    coder.encodeValue(isLoaded, QStringLiteral("isLoaded"));
    coder.encodeValue(m_isChecked, QStringLiteral("isChecked"));
    coder.encodeValue(m_queryType, QStringLiteral("queryType"));
    if (!m_detailXML.isEmpty())
        coder.encodeValue(QString::fromUtf8(m_detailXML), QStringLiteral("detailXML"));
    coder.encodeValue(m_returnCode, QStringLiteral("returnCode"));
    coder.encodeValue(isLoadingCell, QStringLiteral("isLoadingCell"));
    coder.encodeObject(m_loadingChild.get(), QStringLiteral("loadingChild"));
    coder.encodeValue(loadingFailed, QStringLiteral("loadingFailed"));
    coder.encodeValue(shouldHideCheckBox, QStringLiteral("shouldHideCheckBox"));
    // Writes the children as shown, in their shown order; each is encoded as an object of its own.
    coder.encodeValue(resultList(m_children), QStringLiteral("children"));
    coder.encodeValue(hasChildren, QStringLiteral("hasChildren"));
    coder.encodeValue(isLeaf, QStringLiteral("isLeaf"));
    coder.encodeValue(childrenCount, QStringLiteral("childrenCount"));
    // Only the addresses are kept. The downloaded files are temporary, so m_local is not saved and
    // a restored result has to fetch its covers again.
    const std::pair<int, const char*> remote[] = {{kPreviewArt, "remotePreviewArt"}, {kMoviePoster, "remoteMoviePoster"},
                                                  {kBackdrop, "remoteBackdrop"},     {kFrontCover, "remoteFrontCover"},
                                                  {kBackCover, "remoteBackCover"},   {kSeriesBackdrop, "remoteSeriesBackdrop"}};
    for (const auto& [kind, key] : remote)
        if (!remoteImage(kind).isEmpty())
            coder.encodeValue(remoteImage(kind), QLatin1String(key));
    if (!m_tavID.isEmpty())
        coder.encodeValue(m_tavID, QStringLiteral("tavID"));
}

// Rebuilds the state written by encodeWithCoder. The result has no owner from the archive, so
// setOwnerForAll must be called on the root before changes to a row can reach a view.
void CBSearchResult::initWithCoder(const CBKeyedUnarchiver& coder)
{
    m_resultDetails = coder.decodeValue(QStringLiteral("resultDetails")).toMap();
    isLoaded = coder.decodeBool(QStringLiteral("isLoaded"));
    m_isChecked = coder.decodeBool(QStringLiteral("isChecked"));
    m_queryType = int(coder.decodeInteger(QStringLiteral("queryType")));
    m_detailXML = coder.decodeString(QStringLiteral("detailXML")).toUtf8();
    m_hasItemDetails = -1;
    // Not stored but derived: details that were saved count as retrieved, and missing ones do not.
    retrieved = !m_detailXML.isEmpty();
    m_returnCode = int(coder.decodeInteger(QStringLiteral("returnCode")));
    isLoadingCell = coder.decodeBool(QStringLiteral("isLoadingCell"));
    // The decoded object is owned from the start. It is released only to hand it to its new owner;
    // an object of another class is destroyed here.
    std::unique_ptr<CBObject> loading(coder.decodeObject(QStringLiteral("loadingChild")));
    if (auto* child = dynamic_cast<CBSearchResult*>(loading.get())) {
        loading.release();
        setLoadingChild(std::unique_ptr<CBSearchResult>(child));
    }
    loadingFailed = coder.decodeBool(QStringLiteral("loadingFailed"));
    shouldHideCheckBox = coder.decodeBool(QStringLiteral("shouldHideCheckBox"));
    Results children;
    for (const QVariant& value : coder.decodeValue(QStringLiteral("children")).toList()) {
        // The list carries bare pointers, and ownership is taken one by one in the same way, so
        // entries that are no results are freed and left out.
        std::unique_ptr<CBObject> object(CBObjectFromVariant(value));
        if (auto* child = dynamic_cast<CBSearchResult*>(object.get())) {
            object.release();
            children.emplace_back(child);
        }
    }
    // Going through takeChildren also sets each child's parent and fills both the shown and the
    // unfiltered list.
    takeChildren(std::move(children));
    hasChildren = coder.decodeBool(QStringLiteral("hasChildren"));
    isLeaf = coder.decodeBool(QStringLiteral("isLeaf"));
    childrenCount = int(coder.decodeInteger(QStringLiteral("childrenCount")));
    const std::pair<int, const char*> remote[] = {{kPreviewArt, "remotePreviewArt"}, {kMoviePoster, "remoteMoviePoster"},
                                                  {kBackdrop, "remoteBackdrop"},     {kFrontCover, "remoteFrontCover"},
                                                  {kBackCover, "remoteBackCover"},   {kSeriesBackdrop, "remoteSeriesBackdrop"}};
    // Only keys present in the archive are entered, as absent ones were empty when the result was
    // saved.
    for (const auto& [kind, key] : remote)
        if (coder.containsValueForKey(QLatin1String(key)))
            m_remote.insert(kind, coder.decodeString(QLatin1String(key)));
    m_tavID = coder.decodeString(QStringLiteral("tavID"));
}
