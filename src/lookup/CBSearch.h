#pragma once

// One lookup in the maker's online music database: builds the query for its type, scrambles it,
// sends it by HTTP GET, turns the reply back into XML text and tells its delegate that it
// started, how far it is and how it ended (a return code). The product subclass supplies the
// fields, endpoints and result parsing; the base raises "AbstractMethod" for them.
//
// Delegate calls are always queued for the main thread, never made inside the call that caused
// them, and keep arriving while a modal window runs. The synchronous run blocks its caller (also
// on a worker thread, with a network manager and event loop of its own) and tells the delegate
// nothing.

#include "network/CBURLConnection.h"
#include "platform/CBKeyedArchive.h"
#include "shell/CBSearchResult.h"

#include <QStringList>
#include <QVariantMap>
#include <memory>

class QObject;
class QTimer;

enum CBSearchQueryType {
    CBSearchQueryTypeDetails = 5,
    CBSearchQueryTypeUpdateLinked = 6,
    CBSearchQueryTypeUpdateSearch = 7,
    CBSearchQueryTypeResultDetails = 8,
    CBSearchQueryTypeSearch = 26,
    CBSearchQueryTypeMissing = 43,
};

enum CBSearchReturnCode {
    CBSearchReturnCodeSuccess = 0,
    CBSearchReturnCodeFailed = 1,
    CBSearchReturnCodeTimedOut = 2,
    CBSearchReturnCodeCancelled = 3,
    CBSearchReturnCodeServerError = 5,
};

// Whom a search reports to. Each call carries one dictionary: start {"description", "object"},
// finish {"object", "returnCode"}, progress {"progress"} (the fraction of the reply received).
class CBSearchDelegate
{
public:
    virtual ~CBSearchDelegate() = default;
    virtual void searchDidStartSearching(const QVariantMap& info) = 0;
    virtual void searchDidFinish(const QVariantMap& info) = 0;
    virtual void searchDidUpdate(const QVariantMap&) {}
};

class CBSearch : public CBObject, public CBCoding, public CBURLConnectionDelegate, public CBAddSearch
{
    CB_OBJECT(CBSearch)

public:
    using Results = QList<std::shared_ptr<CBObject>>;

    CBSearch();
    ~CBSearch() override;

    // ---- What a product supplies ----
    virtual int protocolVersion() const { return 100; }
    // The URL text of a query type; empty when the type has no query or the scrambling failed.
    virtual QString makeQueryForType(int queryType) const;
    virtual int detailsQueryType() const;
    // The results of a reply; the owner is the search tab (may be null).
    virtual Results searchResultsFromXML(const QString& xml, int queryType, CBObject* owner) const;

    // ---- The query ----
    // 30 seconds; the time-out both runs use is timeOutMilliseconds().
    unsigned timeOut() const { return 30; }
    // timeOut() in milliseconds, or the test override.
    static int timeOutMilliseconds();
    // Tests shorten the time-out; 0 restores timeOut().
    static void setTimeOutMillisecondsForTesting(int milliseconds);
    static QString queryDelimeter() { return QStringLiteral(" "); }
    QStringList basicQuery() const;
    // Each field percent-escaped on its own (RFC 2396 excluded characters, UTF-8), joined by " ".
    QString getQueryStringFromArray(const QStringList& fields) const;
    // The scrambled form of the joined fields; empty when the scrambling failed.
    QString mangleQueryArray(const QStringList& fields) const;

    // ---- Runs ----
    void startSearching();
    // {"object": the search, "returnCode": number}; blocks up to the time-out.
    QVariantMap startSearchingSynchronously();
    void cancelSearching();
    virtual QString searchDescription() const { return QStringLiteral("Searching"); }
    void resetSearch(bool resetStatus);
    virtual void resetQueueSearch();

    // ---- Results ----
    bool isResultExactMatch() const { return m_isExactMatch; }
    virtual bool canSubmitMissing() const;
    int nrResults() const;
    int numberOfCheckedResults() const;
    void setOwnerForAll(CBObject* owner);
    // Whether the last updateCollectible loaded a reply that changed the item's values or covers.
    bool hasBeenUpdated() const;
    void updateCollectible();
    void updateCollectibleWithSearchResult(CBObject* result);

    // ---- Reply handling ----
    void connectionDidFinishLoadingData(CBURLConnection* connection, const QByteArray& data,
                                        const CBURLError* error) override;
    void connectionDidUpdateProgress(CBURLConnection* connection, float progress) override;
    // True when the reply could not be turned into text. The lookup's replies are scrambled;
    // a subclass whose endpoint answers plain text keeps it as it came.
    virtual bool processReturnData(const QByteArray& data);
    void determineMatchType();

    // ---- Accessors ----
    CBObject* collectible() const { return m_collectible; }
    void setCollectible(CBObject* collectible) { m_collectible = collectible; }
    int queryType() const { return m_queryType; }
    void setQueryType(int queryType) { m_queryType = queryType; }
    const Results& searchResults() const { return m_searchResults; }
    void setSearchResults(const Results& results) { m_searchResults = results; }
    QString searchStatus() const { return m_searchStatus; }
    void setSearchStatus(const QString& status) { m_searchStatus = status; }
    QString errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const QString& message) { m_errorMessage = message; }
    QString resultXML() const { return m_resultXML; }
    void setResultXML(const QString& xml) { m_resultXML = xml; }
    // Not owned; a delegate that is no CBSearchDelegate hears nothing.
    CBObject* delegate() const { return m_delegate; }
    void setDelegate(CBObject* delegate) { m_delegate = delegate; }
    // Expires when the search goes: a window that holds a search it does not own asks this.
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }
    bool isSearching() const { return m_isSearching; }
    bool isSearched() const { return m_isSearched; }
    bool isExactMatch() const { return m_isExactMatch; }
    void setIsExactMatch(bool exact) { m_isExactMatch = exact; }
    bool isAdded() const override { return m_isAdded; }
    void setIsAdded(bool added) override { m_isAdded = added; }
    void setSearchDelegate(CBObject* delegate) override { setDelegate(delegate); }
    bool autoExpand() const { return m_autoExpand; }
    void setAutoExpand(bool expand) { m_autoExpand = expand; }
    bool throwConnectionError() const { return m_throwConnectionError; }
    void setThrowConnectionError(bool show) { m_throwConnectionError = show; }
    bool isDecoded() const { return m_isDecoded; }
    CBURLConnection* urlConnection() const { return m_urlConnection.get(); }

    // ---- Archives ----
    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    void initWithCoder(const CBKeyedUnarchiver& coder) override;

    // The return code of a finished request (both runs): a time-out 2, another network failure
    // 1 (also when the part that came cannot be read), a reply that could not be read or was cut
    // off at the size cap 5, and 1 for a body under 3 bytes whatever came before.
    static int returnCodeFor(qsizetype bodySize, const CBURLError* error, bool unscrambleFailed);

protected:
    void setIsDecoded(bool decoded) { m_isDecoded = decoded; }

private:
    void finishWithoutQuery();
    void startTimeOut();
    void onTimeOut();
    void sendToDelegate(std::function<void(CBSearchDelegate*)> call);
    void showConnectionError();

    int m_queryType = 0;
    // Counts runs, so a late time-out or queued end of an earlier run is ignored.
    int m_run = 0;
    QString m_resultXML;
    CBObject* m_delegate = nullptr;
    std::unique_ptr<CBURLConnection> m_urlConnection;
    bool m_isSearching = false;
    QString m_searchStatus;
    QString m_errorMessage;
    Results m_searchResults;
    bool m_isSearched = false;
    bool m_isAdded = false;
    bool m_isExactMatch = false;
    CBObject* m_collectible = nullptr;
    bool m_isDecoded = true;
    bool m_throwConnectionError = true;
    bool m_autoExpand = true;
    // Owns the time-out timer and cancels queued delegate calls when the search goes.
    std::unique_ptr<QObject> m_context;
    std::shared_ptr<const void> m_lifetime = std::make_shared<char>();
    QTimer* m_timer = nullptr;
    // Whether the last updateCollectible loaded its reply into the item: the item's change marks
    // tell of its last load, which may be an earlier one.
    bool m_collectibleLoaded = false;
};
