/*
 * Runs one lookup and keeps its state: the query type, the reply as XML, the parsed results and
 * the item they may update. startSearching sends the request and returns at once; the reply comes
 * in through connectionDidFinishLoadingData, which unscrambles the body, works out a return code
 * and queues the report to the delegate. startSearchingSynchronously does the same work with a
 * local event loop and returns the code instead. A run counter ties the queued end of a run to
 * that run, so a cancel or a new start makes an older one drop out. updateCollectible loads a
 * single result into the item.
 */
#include "lookup/CBSearch.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBProduct.h"
#include "foundation/CBStringEncodings.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <optional>

CB_REGISTER_CLASS(CBSearch, CBObject)
{
    cls.addKey(QStringLiteral("queryType"), &CBSearch::queryType, &CBSearch::setQueryType);
    cls.addKey(QStringLiteral("searchStatus"), &CBSearch::searchStatus, &CBSearch::setSearchStatus);
    cls.addKey(QStringLiteral("errorMessage"), &CBSearch::errorMessage, &CBSearch::setErrorMessage);
    cls.addKey(QStringLiteral("resultXML"), &CBSearch::resultXML, &CBSearch::setResultXML);
    // These two have no setter here, so callers that go by name can read the state of a run but
    // not change it.
    cls.addKey(QStringLiteral("isSearching"), &CBSearch::isSearching);
    cls.addKey(QStringLiteral("isSearched"), &CBSearch::isSearched);
    cls.addKey(QStringLiteral("isExactMatch"), &CBSearch::isExactMatch, &CBSearch::setIsExactMatch);
    cls.addKey(QStringLiteral("autoExpand"), &CBSearch::autoExpand, &CBSearch::setAutoExpand);
    // The item is a plain object pointer, so it has to be wrapped into a variant and unwrapped
    // again by hand.
    cls.addKey(QStringLiteral("collectible"), [](const CBObject* o) {
        return CBVariant(static_cast<const CBSearch*>(o)->collectible());
    }, [](CBObject* o, const QVariant& value) { static_cast<CBSearch*>(o)->setCollectible(CBObjectFromVariant(value)); });
    cls.addOperation(QStringLiteral("startSearching"), &CBSearch::startSearching);
    cls.addOperation(QStringLiteral("cancelSearching"), &CBSearch::cancelSearching);
    cls.addOperation(QStringLiteral("resetQueueSearch"), &CBSearch::resetQueueSearch);
    cls.addOperation(QStringLiteral("updateCollectible"), &CBSearch::updateCollectible);
}

namespace {

const QString kNotSearched = QStringLiteral("Not Searched");
const QString kSearchingStatus = QStringLiteral("Searching...");
const QString kProcessing = QStringLiteral("Processing...");

// Atomic because a synchronous run may read it on a worker thread while a test sets it on another.
std::atomic<int> g_timeOutOverride{0};

// Kept as they are by the escaping: RFC 2396's reserved characters and marks (QUrl keeps the
// letters, digits and "-._~" by itself).
const QByteArray kKeptCharacters = QByteArrayLiteral("!*'();/?:@&=+$,");

} // namespace

CBSearch::CBSearch() = default;

CBSearch::~CBSearch()
{
    // A reply still under way must not reach a search that is gone.
    if (m_urlConnection)
        m_urlConnection->setDelegate(nullptr);
}

// ---- What a product supplies ----

QString CBSearch::makeQueryForType(int) const
{
    // The raise does not come back, which is why no value is returned here or in the two methods
    // below.
    CBRaiseAbstractMethod("-[CBSearch makeQueryForType:]");
}

int CBSearch::detailsQueryType() const
{
    CBRaiseAbstractMethod("-[CBSearch detailsQueryType]");
}

CBSearch::Results CBSearch::searchResultsFromXML(const QString&, int, CBObject*) const
{
    CBRaiseAbstractMethod("-[CBSearch searchResultsFromXML:queryType:owner:]");
}

// ---- The query ----

int CBSearch::timeOutMilliseconds()
{
    const int override = g_timeOutOverride.load();
    // Zero and negative overrides both fall back to the normal limit of 30 * 1000 = 30000
    // milliseconds.
    return override > 0 ? override : 30 * 1000;
}

void CBSearch::setTimeOutMillisecondsForTesting(int milliseconds)
{
    g_timeOutOverride.store(milliseconds);
}

QStringList CBSearch::basicQuery() const
{
    // The fields carry no names, so their order is part of the protocol: protocol version, major,
    // minor and build number, then the fixed letter. The shared application must exist by now, as
    // it is used without a check.
    const CBApplication* application = CBApplication::sharedApplication();
    return {QString::number(protocolVersion()), QString::number(application->majorNumber()),
            QString::number(application->minorNumber()), QString::number(application->buildNumber()),
            QStringLiteral("M")};
}

QString CBSearch::getQueryStringFromArray(const QStringList& fields) const
{
    QStringList escaped;
    escaped.reserve(fields.size());
    // Escaping each field before joining keeps the delimiter unambiguous: the fields "100" and
    // "Abbey Road" become "100 Abbey%20Road", where the one bare space separates fields. A percent
    // sign in a field becomes "%25". The escaped bytes are plain ASCII, so reading them as Latin-1
    // loses nothing.
    for (const QString& field : fields)
        escaped.append(QString::fromLatin1(QUrl::toPercentEncoding(field, kKeptCharacters)));
    return escaped.join(queryDelimeter());
}

QString CBSearch::mangleQueryArray(const QStringList& fields) const
{
    // A failed scrambling becomes an empty string, which lets makeQueryForType report it as "no
    // query" and keeps the request from being sent.
    return CBString::mangledString(getQueryStringFromArray(fields)).value_or(QString());
}

// ---- Runs ----

void CBSearch::startSearching()
{
    // A second start during a run is ignored; it neither restarts the request nor tells the
    // delegate anything.
    if (m_isSearching)
        return;
    m_isSearching = true;
    m_searchStatus = kSearchingStatus;
    // Made on the first asynchronous start and kept for later ones. The timer and the queued calls
    // below hang on it, so it has to exist before any of them.
    if (!m_context)
        m_context = std::make_unique<QObject>();
    // The queued end of this run compares its copy of the number with m_run and does nothing when
    // they differ.
    const int run = ++m_run;

    const QString url = makeQueryForType(m_queryType);
    // The connection of an earlier run goes before the early return below, so a run without a
    // query does not leave an old one in urlConnection().
    m_urlConnection.reset();
    if (url.isEmpty()) {
        CBDebugLog(QStringLiteral("No query for query type %1: nothing sent").arg(m_queryType));
        sendToDelegate([this](CBSearchDelegate* delegate) {
            delegate->searchDidStartSearching({{QStringLiteral("description"), searchDescription()},
                                               {QStringLiteral("object"), CBVariant(this)}});
        });
        // The run ends on the next turn, as a failure, unless it was cancelled meanwhile.
        CBPerformAfterDelay([this, run] {
            if (run != m_run || !m_isSearching)
                return;
            m_isSearching = false;
            m_isExactMatch = false;
            m_isSearched = true;
            m_searchStatus = kProcessing;
            if (auto* delegate = dynamic_cast<CBSearchDelegate*>(m_delegate))
                delegate->searchDidFinish({{QStringLiteral("object"), CBVariant(this)},
                                           {QStringLiteral("returnCode"), int(CBSearchReturnCodeFailed)}});
        }, 0, m_context.get());
        return;
    }

    // The query text is already percent-escaped; fromEncoded takes it as it stands instead of
    // escaping it a second time.
    QNetworkRequest request(QUrl::fromEncoded(url.toUtf8()));
    // A lookup must get a fresh answer, so the network cache is passed over.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_urlConnection = CBURLConnection::connectionWithRequest(request, this);
    m_urlConnection->start();
    startTimeOut();
    sendToDelegate([this](CBSearchDelegate* delegate) {
        delegate->searchDidStartSearching({{QStringLiteral("description"), searchDescription()},
                                           {QStringLiteral("object"), CBVariant(this)}});
    });
}

void CBSearch::startTimeOut()
{
    // One timer serves all runs; start() on a running timer begins its interval again. The limit
    // covers the whole run, since progress does not restart it.
    if (!m_timer) {
        m_timer = new QTimer(m_context.get());
        m_timer->setSingleShot(true);
        QObject::connect(m_timer, &QTimer::timeout, m_context.get(), [this] { onTimeOut(); });
    }
    m_timer->start(timeOutMilliseconds());
}

void CBSearch::onTimeOut()
{
    // The time-out is reported as a connection error, so it takes the same way out as any other
    // failure and returnCodeFor picks the code.
    if (m_isSearching && m_urlConnection)
        m_urlConnection->failWithError({kCBURLErrorTimedOut, QStringLiteral("The request timed out.")});
}

QVariantMap CBSearch::startSearchingSynchronously()
{
    m_isSearching = true;
    m_searchStatus = kSearchingStatus;
    const QString url = makeQueryForType(m_queryType);

    QByteArray body;
    std::optional<CBURLError> error;
    if (url.isEmpty()) {
        CBDebugLog(QStringLiteral("No query for query type %1: nothing sent").arg(m_queryType));
        // With an empty body, returnCodeFor turns this into CBSearchReturnCodeFailed, the same
        // code the asynchronous run reports for a missing query.
        error = CBURLError{kCBURLErrorNetwork, QStringLiteral("No query")};
    } else {
        // A manager and loop of this run's own, so it works on any thread.
        struct Collector : CBURLConnectionDelegate
        {
            QEventLoop loop;
            QByteArray data;
            std::optional<CBURLError> error;
            bool done = false;
            void connectionDidFinishLoadingData(CBURLConnection*, const QByteArray& received,
                                                const CBURLError* failure) override
            {
                // Both are copied, because the caller reads them after this call has returned and
                // the connection is gone.
                data = received;
                if (failure)
                    error = *failure;
                done = true;
                loop.quit();
            }
        };
        QNetworkAccessManager manager;
        // Declared before the connection, so it is destroyed after it and stays a valid delegate
        // for the connection's whole life.
        Collector collector;
        QNetworkRequest request(QUrl::fromEncoded(url.toUtf8()));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        auto connection = CBURLConnection::connectionWithRequest(request, &collector, &manager);
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &timer, [&connection] {
            connection->failWithError({kCBURLErrorTimedOut, QStringLiteral("The request timed out.")});
        });
        timer.start(timeOutMilliseconds());
        // The reply may have ended before the loop runs. quit() has no effect on a loop that is
        // not running, so without this check exec() would wait for an end that has already come.
        if (!collector.done)
            collector.loop.exec();
        // The timer's handler uses the connection, so it is stopped before the connection is
        // released.
        timer.stop();
        connection.reset();
        body = collector.data;
        error = collector.error;
    }

    m_isSearching = false;
    m_isExactMatch = false;
    m_isSearched = true;
    bool unscrambleFailed = false;
    // Three bytes is the least that is treated as a reply; returnCodeFor uses the same limit, so a
    // shorter body is neither read nor counted as a success.
    if (body.size() >= 3) {
        unscrambleFailed = processReturnData(body);
        determineMatchType();
    }
    // The optional becomes a pointer here, where null means that the request ended without an
    // error.
    const int code = returnCodeFor(body.size(), error ? &*error : nullptr, unscrambleFailed);
    return {{QStringLiteral("object"), CBVariant(this)}, {QStringLiteral("returnCode"), code}};
}

void CBSearch::cancelSearching()
{
    // Once the reply has been taken in, a cancel does nothing: the finish already queued still
    // reaches the delegate with its own code.
    if (!m_isSearching)
        return;
    // Cleared before the connection is stopped, so that anything it still reports is turned away
    // by connectionDidFinishLoadingData.
    m_isSearching = false;
    // Also retires the queued end of a run that had no query, so the delegate does not hear a
    // failure after the cancel.
    ++m_run;
    if (m_timer)
        m_timer->stop();
    if (m_urlConnection)
        m_urlConnection->stop();
    sendToDelegate([this](CBSearchDelegate* delegate) {
        delegate->searchDidFinish({{QStringLiteral("object"), CBVariant(this)},
                                   {QStringLiteral("returnCode"), int(CBSearchReturnCodeCancelled)}});
    });
}

void CBSearch::resetSearch(bool resetStatus)
{
    // The reply text and the item stay as they are; only the results, the marks and, if asked for,
    // the status are reset.
    m_isSearched = false;
    if (resetStatus)
        m_searchStatus = kNotSearched;
    m_searchResults.clear();
    m_isExactMatch = false;
    m_isAdded = false;
}

void CBSearch::resetQueueSearch()
{
    resetSearch(true);
}

// ---- Reply handling ----

int CBSearch::returnCodeFor(qsizetype bodySize, const CBURLError* error, bool unscrambleFailed)
{
    // Some cases: 500 readable bytes without an error give 0; a time-out after 500 bytes gives 2,
    // but after no bytes gives 1, because the size test comes last and overrides the rest; a body
    // cut off at the size cap gives 5.
    int code = CBSearchReturnCodeSuccess;
    // A connection lost mid-body is a network failure, even though the part that came cannot be
    // read: the server did not answer wrongly, it did not finish.
    if (error && error->code == kCBURLErrorTimedOut)
        code = CBSearchReturnCodeTimedOut;
    else if (error && error->code != kCBURLErrorDataLengthExceedsMaximum)
        code = CBSearchReturnCodeFailed;
    else if (unscrambleFailed || error)
        code = CBSearchReturnCodeServerError;
    // A body too short to be a reply is a failure, whatever came before; also without an error.
    if (bodySize < 3)
        code = CBSearchReturnCodeFailed;
    return code;
}

void CBSearch::connectionDidFinishLoadingData(CBURLConnection* connection, const QByteArray& data,
                                              const CBURLError* error)
{
    // Lets through only the current connection of a run still under way; a reply that comes after
    // a cancel changes nothing.
    if (connection != m_urlConnection.get() || !m_isSearching)
        return;
    if (m_timer)
        m_timer->stop();
    // The state changes at once, although the delegate hears of it later. Code that asks
    // isSearching() in between already sees the run as ended.
    m_isSearching = false;
    m_isExactMatch = false;
    m_isSearched = true;
    m_searchStatus = kProcessing;
    bool unscrambleFailed = false;
    if (data.size() >= 3) {
        unscrambleFailed = processReturnData(data);
        determineMatchType();
    }
    // Without a delegate that can listen, the connection alert below is not shown either.
    if (!dynamic_cast<CBSearchDelegate*>(m_delegate))
        return;

    // Worked out now and captured as plain values, because the error pointer and the data belong
    // to the caller and may be gone when the queued call runs.
    const int code = returnCodeFor(data.size(), error, unscrambleFailed);
    // Narrower than the return code: a body under 3 bytes without an error also gives code 1, but
    // it brings up no connection alert.
    const bool networkFailure = error && error->code != kCBURLErrorTimedOut
                                && error->code != kCBURLErrorDataLengthExceedsMaximum;
    // Everything the delegate hears comes on a later turn of the loop, the alert first.
    const int run = m_run;
    CBPerformAfterDelay([this, code, networkFailure, run] {
        // A cancel or a new start since the reply came has changed m_run, and this report is then
        // dropped.
        if (run != m_run)
            return;
        if (networkFailure) {
            if (m_delegate && m_delegate->isKindOfClass(QStringLiteral("CBAddController")))
                m_delegate->performSelector(QStringLiteral("cancel:"), {CBVariant(this)});
            if (m_throwConnectionError) {
                // The alert runs the event loop: the search may go meanwhile.
                const QPointer<QObject> alive(m_context.get());
                showConnectionError();
                if (!alive)
                    return;
            }
        }
        if (auto* delegate = dynamic_cast<CBSearchDelegate*>(m_delegate))
            delegate->searchDidFinish({{QStringLiteral("object"), CBVariant(this)}, {QStringLiteral("returnCode"), code}});
    }, 0, m_context.get());
}

void CBSearch::connectionDidUpdateProgress(CBURLConnection* connection, float progress)
{
    // Progress of zero or less is not passed on, so the delegate's first update already shows some
    // of the reply.
    if (connection != m_urlConnection.get() || progress <= 0)
        return;
    sendToDelegate([progress](CBSearchDelegate* delegate) {
        delegate->searchDidUpdate({{QStringLiteral("progress"), double(progress)}});
    });
}

bool CBSearch::processReturnData(const QByteArray& data)
{
    // A decoder object is used because it can tell that bytes were not valid UTF-8;
    // QString::fromUtf8 would replace them without a word.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return true;
    const std::optional<QString> xml = CBString::unmangledString(text);
    if (!xml)
        return true;
    // Reached only when both steps worked, so a reply that cannot be read leaves the former text
    // in place.
    m_resultXML = *xml;
    return false;
}

void CBSearch::determineMatchType()
{
    // Only ever sets the mark, so callers clear m_isExactMatch first. The tag must appear in
    // exactly this spelling.
    if (m_resultXML.contains(QStringLiteral("<script>details</script>")))
        m_isExactMatch = true;
}

void CBSearch::sendToDelegate(std::function<void(CBSearchDelegate*)> call)
{
    // The delegate is looked up when the call runs, not when it is queued: one set or cleared in
    // between is respected.
    CBPerformAfterDelay([this, call = std::move(call)] {
        if (auto* delegate = dynamic_cast<CBSearchDelegate*>(m_delegate))
            call(delegate);
    }, 0, m_context.get());
}

void CBSearch::showConnectionError()
{
    CBAlert alert;
    alert.messageText = QStringLiteral("Internet Connection Error");
    alert.informativeText = QStringLiteral("Can't connect to the internet. Maybe a firewall is blocking this program's access?");
    alert.buttons = {QStringLiteral("Check our trouble shooting guide here"), QStringLiteral("OK")};
    // The first button is the one that opens the guide; any other answer ends here.
    if (CBModalRunner::shared().runAlert(alert) != CBAlertFirstButtonReturn)
        return;
    const CBApplicationDelegate* application = CBApplication::sharedApplication()->delegate();
    if (!application) {
        CBDebugLog(QStringLiteral("No application delegate: no help page"));
        return;
    }
    // An application named "Demo" would give "/demo/manual/topic/connection-problems".
    const QString path = QStringLiteral("/%1/manual/topic/connection-problems").arg(application->applicationName().toLower());
    application->openURL(QUrl(application->serviceURL(CBServiceHost::WebSite, path)));
}

// ---- Results ----

bool CBSearch::canSubmitMissing() const
{
    // This class does not write that status itself; it arrives through setSearchStatus or from an
    // archive, so the spelling must match what is set there.
    return m_searchStatus == QStringLiteral("No Results");
}

int CBSearch::nrResults() const
{
    int count = 0;
    // A reply without hits can hold one row titled "No match found". It is not counted, in
    // whatever case it is written, so such a list gives 0.
    for (const auto& result : m_searchResults)
        if (result && result->valueForKey(QStringLiteral("title")).toString().toLower() != QStringLiteral("no match found"))
            ++count;
    return count;
}

int CBSearch::numberOfCheckedResults() const
{
    int count = 0;
    for (const auto& result : m_searchResults)
        if (result && result->valueForKey(QStringLiteral("isChecked")).toBool())
            ++count;
    return count;
}

void CBSearch::setOwnerForAll(CBObject* owner)
{
    // Called by name, so results of a kind that has no such operation are passed over.
    for (const auto& result : m_searchResults)
        if (result && result->respondsToSelector(QStringLiteral("setOwnerForAll:")))
            result->performSelector(QStringLiteral("setOwnerForAll:"), {CBVariant(owner)});
}

bool CBSearch::hasBeenUpdated() const
{
    const auto* collectible = dynamic_cast<const CBCollectible*>(m_collectible);
    return m_collectibleLoaded && collectible && (collectible->didUpdate() || collectible->didUpdateCover());
}

void CBSearch::updateCollectible()
{
    m_collectibleLoaded = false;
    if (!m_collectible)
        return;
    // The reply is parsed only when no results are held yet, and as a linked update whatever
    // m_queryType says.
    if (m_searchResults.isEmpty() && !m_resultXML.isEmpty())
        m_searchResults = searchResultsFromXML(m_resultXML, CBSearchQueryTypeUpdateLinked, this);
    // With no result or several there is no telling which belongs to the item, so it is left
    // unchanged and hasBeenUpdated() stays false.
    if (m_searchResults.size() == 1)
        updateCollectibleWithSearchResult(m_searchResults.first().get());
}

void CBSearch::updateCollectibleWithSearchResult(CBObject* result)
{
    // Cleared here too, because this method can be called directly and may return before loading
    // anything.
    m_collectibleLoaded = false;
    auto* collectible = dynamic_cast<CBCollectible*>(m_collectible);
    if (!result || !collectible)
        return;
    // The result's own operations (its progress, its covers) are reached by name.
    if (m_delegate && result->respondsToSelector(QStringLiteral("setProgressDelegate:")))
        result->performSelector(QStringLiteral("setProgressDelegate:"), {CBVariant(m_delegate)});
    if (result->respondsToSelector(QStringLiteral("fetchCovers:withCollectible:")))
        result->performSelector(QStringLiteral("fetchCovers:withCollectible:"), {true, CBVariant(collectible)});
    else
        CBDebugLog(QStringLiteral("The result fetches no covers"));
    if (const auto* source = dynamic_cast<const CBAddSearchResult*>(result)) {
        if (collectible->loadWithSearchResult(source->searchResultSource(), false)) {
            m_collectibleLoaded = true;
            collectible->updateSearchField();
            CBDebugLog(QStringLiteral("Successfully updated collectible"));
        }
    }
    // Done whether or not the load succeeded, so a failed update does not leave the item marked as
    // syncing.
    collectible->setSyncingWithCloud(false);
}

// ---- Archives ----

void CBSearch::encodeWithCoder(CBKeyedArchiver& coder) const
{
    // The keys must match those in initWithCoder. The delegate, the item and the error message are
    // not stored.
    coder.encodeValue(m_queryType, QStringLiteral("queryType"));
    coder.encodeValue(m_resultXML, QStringLiteral("resultXML"));
    coder.encodeValue(m_searchStatus, QStringLiteral("searchStatus"));
    QVariantList results;
    for (const auto& result : m_searchResults)
        results.append(CBVariant(result.get()));
    coder.encodeValue(results, QStringLiteral("searchResults"));
    coder.encodeValue(m_isSearched, QStringLiteral("isSearched"));
    coder.encodeValue(m_isAdded, QStringLiteral("isAdded"));
    coder.encodeValue(m_isExactMatch, QStringLiteral("isExactMatch"));
}

void CBSearch::initWithCoder(const CBKeyedUnarchiver& coder)
{
    m_isDecoded = false;
    m_queryType = int(coder.decodeInteger(QStringLiteral("queryType")));
    m_resultXML = coder.decodeString(QStringLiteral("resultXML"));
    m_searchStatus = coder.decodeString(QStringLiteral("searchStatus"));
    m_searchResults.clear();
    for (const QVariant& value : coder.decodeValue(QStringLiteral("searchResults")).toList()) {
        // The shared pointer takes ownership of the decoded object; entries that are no objects
        // come out null and are skipped.
        std::shared_ptr<CBObject> result(CBObjectFromVariant(value));
        if (!result)
            continue;
        // The link from a result back to its search is set again here, by name, for results that
        // have one.
        if (result->respondsToSelector(QStringLiteral("setTheSearch:")))
            result->performSelector(QStringLiteral("setTheSearch:"), {CBVariant(this)});
        m_searchResults.append(std::move(result));
    }
    m_isSearched = coder.decodeBool(QStringLiteral("isSearched"));
    m_isAdded = coder.decodeBool(QStringLiteral("isAdded"));
    m_isExactMatch = coder.decodeBool(QStringLiteral("isExactMatch"));
    // A search read back from the queue archives reports to the open collection's add window.
    if (const CBApplicationDelegate* application = CBApplication::sharedApplication()->delegate())
        if (const CBDocument* document = application->currentDocument())
            if (CBObject* addWindow = document->addController())
                m_delegate = addWindow;
}
