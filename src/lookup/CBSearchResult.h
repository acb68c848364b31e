#pragma once

// One answer of an online lookup and one node of the result tree the add, queue and link windows
// show: the fields parsed from its match, the album's details once fetched, the addresses of its
// images and the temporary files they were downloaded to, and the flags of its row. Main thread
// only. Products subclass it (CBSearchResultMusic); the image search and the instant search have
// their own results.

#include "lookup/CBSearch.h"
#include "platform/CBInstalled.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBObject.h"
#include "shell/CBSearchResult.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class CBCollectible;
class CBSearchResult;
class QColor;
struct _xmlDoc;
struct _xmlNode;

// Told about a result's image downloads: the adding queue, the update, link and image-search
// windows.
class CBSearchResultProgressDelegate
{
public:
    virtual ~CBSearchResultProgressDelegate() = default;
    // The result's downloads are over, whatever became of each image.
    virtual void didFinishDownloading(CBSearchResult* result) = 0;
    virtual void setOneItemValue(const QString& text) = 0;
    virtual void setOneItemProgress(double fraction) = 0;
    // Sent before each blocking download, to let a progress window draw.
    virtual void updateProgress() {}
};

// The network as a result's downloads need it: a GET of an address with the default cache policy
// and a time-out, its body, its HTTP status, and whether the transfer itself failed. The lookup's
// connection class installs it; while none is installed a result downloads nothing and says so in
// the debug log.
class CBResultDownloads : public CBInstalled<CBResultDownloads>
{
public:
    struct Reply
    {
        QByteArray body;
        int httpStatus = 0;   // 0 when no answer came
        bool failed = false;  // the transfer failed (no connection, time-out, cut off)
    };
    struct Callbacks
    {
        std::function<void()> didReceiveResponse;
        std::function<void(double fraction)> didUpdateProgress;
        std::function<void(const Reply& reply)> didFinish;
    };
    virtual ~CBResultDownloads() = default;
    // Starts the GET; the callbacks come on the main thread, never inside this call.
    virtual void load(const QString& address, int timeoutSeconds, Callbacks callbacks) = 0;
    // The blocking GET.
    virtual Reply loadSynchronously(const QString& address, int timeoutSeconds) = 0;
};

class CBSearchResult : public CBObject, public CBAddSearchResult, public CBCoding, public CBSearchDelegate
{
    CB_OBJECT(CBSearchResult)

public:
    using Results = std::vector<std::unique_ptr<CBSearchResult>>;

    // Image kinds, as coverType numbers them.
    enum CoverType { kFrontCover = 1, kBackCover = 2, kPreviewArt = 3, kMoviePoster = 4, kBackdrop = 5, kSeriesBackdrop = 8 };

    CBSearchResult();
    ~CBSearchResult() override;

    // ---- Tree ----
    // The children shown, in order; every one has this result as parent.
    const QList<CBSearchResult*>& children() const { return m_children; }
    // All children before the owner's filter.
    const QList<CBSearchResult*>& preFilterchildren() const { return m_preFilterChildren; }
    // Takes the children, as shown and unfiltered.
    void setChildren(Results children);
    // Shows some of the children the result already holds (the owner's filter); with `filtered`
    // they also become the unfiltered list. Results the result does not hold are passed over.
    void setChildrenWithFiltered(const QList<CBSearchResult*>& children, bool filtered);
    // Takes the children when the result has none yet: each gets the result as parent and the
    // result's tick; otherwise they are dropped.
    virtual void addChildren(Results children);
    CBSearchResult* resultAtIndex(int index) const;
    int filteredCount() const { return int(m_children.size()); }
    CBSearchResult* parent() const { return m_parent; }
    CBSearchResult* loadingChild() const { return m_loadingChild.get(); }
    void setLoadingChild(std::unique_ptr<CBSearchResult> child);

    // ---- Row ----
    // Whom the row belongs to (the search tab or the link window); asked to redraw by selector.
    CBObject* owner() const { return m_owner; }
    void setOwner(CBObject* owner) { m_owner = owner; }
    void setOwnerForAll(CBObject* owner);
    bool isChecked() const { return m_isChecked; }
    // Redraws the row on a change only.
    void setIsChecked(bool checked) override;
    // Unticks the result and everything below it.
    void clearSelection();
    void reloadOutlineViewCell() override;
    // Blue for an album already in the collection, else black.
    QColor textColor() const;

    // ---- Fields ----
    QVariantMap resultDetails() const override { return m_resultDetails; }
    QVariantMap& details() { return m_resultDetails; }
    QString title() const { return m_resultDetails.value(QStringLiteral("title")).toString(); }
    QString identifier() const { return m_resultDetails.value(QStringLiteral("identifier")).toString(); }
    bool isClickRow() const { return m_resultDetails.contains(QStringLiteral("clickRow")); }
    bool isEqualToResult(const CBSearchResult* other) const;
    QString tavID() const override { return m_tavID; }
    void setTavID(const QString& id) { m_tavID = id; }
    const QByteArray& detailXML() const { return m_detailXML; }
    void setDetailXML(const QByteArray& xml) override;
    // Whether the details are XML that holds the item (itemXPath): a reply without the album or
    // no XML at all would make an empty one.
    bool hasItemDetails() const;
    int queryType() const { return m_queryType; }
    void setQueryType(int type) { m_queryType = type; }
    int returnCode() const { return m_returnCode; }
    void setReturnCode(int code) { m_returnCode = code; }

    bool isLoaded = false;
    bool retrieved = false;
    bool isLoadingCell = false;
    bool loadingFailed = false;
    bool shouldHideCheckBox = false;
    bool hasChildren = false;
    bool isLeaf = false;
    int childrenCount = 0;
    bool isPopular = false;
    bool onPullList = false;
    bool existsInDatabase = false;
    bool didAdd = false;
    int coverType = 0;

    void setExistsInDatabase(bool exists) override { existsInDatabase = exists; }
    void setDidAdd(bool added) override { didAdd = added; }

    // ---- The search behind the result ----
    // The search the result came from (held by its tab; the result does not own it).
    void setTheSearch(CBObject* search) { m_theSearch = search; }
    CBAddSearch* theSearch() const override;
    // The search of the result's details, made on first use and held by the result; it also
    // becomes the owner's current search. Not started. None where the product has no search.
    CBAddSearch* fetchResultSearch() const override;
    void setSearchDelegate(CBObject* delegate) override { m_searchDelegate = delegate; }
    CBObject* searchDelegate() const { return m_searchDelegate; }
    CBSearchResultSource searchResultSource() const override;

    // The adding run's fetch: with details the covers are fetched one after another; without, the
    // details search runs with the search delegate (the adding queue) told.
    void fetchResultWithDelegates();
    // The tabs' fetch of a result's details, unless it is loaded: the result hears the search.
    void fetchResult();

    // Starts the search the result came from again (a failed row's retry).
    virtual void retrySearch();

    // ---- The result as delegate of its own details search ----
    // `info` holds the search under "object" and, at the end, "returnCode". The search is asked by
    // key for "resultXML", "queryType" and "isExactMatch"; the owner (the search tab) and the add
    // window are told by selector what they answer to.
    void searchDidStartSearching(const QVariantMap& info) override;
    void searchDidUpdate(const QVariantMap& info) override;
    // Marks the result loaded; a failed search (1, 2, 5) shows its reason on the loading row,
    // otherwise the reply's results become children (or "Parsing error …"), a details reply (5, 8)
    // becomes the details and is previewed, and the adding run gets the children.
    void searchDidFinish(const QVariantMap& info) override;
    // The results of a reply to a search of this product, for the details search's end.
    virtual Results resultsFromReply(const QByteArray& reply, int queryType, CBObject* owner) const;

    // ---- Images ----
    CBSearchResultProgressDelegate* progressDelegate() const { return m_progressDelegate; }
    void setProgressDelegate(CBSearchResultProgressDelegate* delegate) { m_progressDelegate = delegate; }
    // The address read from the details for an image kind, and the file it was downloaded to
    // (empty when it was not).
    QString remoteImage(int kind) const { return m_remote.value(kind); }
    void setRemoteImage(int kind, const QString& address) { m_remote.insert(kind, address); }
    QString localImage(int kind) const { return m_local.value(kind); }
    // A cover file the user chose or downloaded for the kind (the preview pane's cover links).
    void setLocalImage(int kind, const QString& path) { m_local.insert(kind, path); }
    // Reads the image addresses from the details and downloads them: blocking, all in turn, or
    // one after another with the progress delegate told each step and the end. With a
    // collectible only the images it lacks are fetched.
    void fetchCovers(bool synchronous, CBCollectible* collectible);
    // A blocking download into a new temporary file; its path, or empty when the download or the
    // write failed, or the body is no image.
    QString downloadRemoteCover(const QString& address, const QString& progressMessage);
    // Puts a cover the user chose into the details, as the front cover's file address.
    void setNewFrontCover(const QString& path);

    // ---- Product hooks ----
    // A new search of the product for the result's details; none in the base.
    virtual std::unique_ptr<CBSearch> makeFetchResultSearch() const { return nullptr; }
    virtual QString itemXPath() const;
    virtual QString frontCoverXPath() const;
    virtual QString backCoverXPath() const;
    virtual QString previewArtXPath() const;
    // None of these three in the music product: the kinds are skipped.
    virtual QString moviePosterXPath() const { return QString(); }
    virtual QString backdropXPath() const { return QString(); }
    virtual QString seriesBackdropXPath() const { return QString(); }
    virtual bool shouldDownloadCover() const { return true; }
    virtual bool lookupItemWithBackdropAlready(_xmlDoc*) const { return false; }
    virtual QVariant getImageKeywords() const;
    virtual QVariant getImageParams() const;
    // No product answers it for a result: a result is never the item a cover is reported for.
    virtual QVariant getNotificationParams() const;
    // Fills the details from a match element through the product's XML-parsing rows.
    bool loadXML(_xmlNode* match, int queryType);

    // ---- Archives ----
    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    void initWithCoder(const CBKeyedUnarchiver& coder) override;

protected:
    // The details as parsed, owned by the caller; null (logged) when they are missing or no XML.
    static _xmlDoc* parseDocument(const QByteArray& xml);
    static QString lastTextAt(_xmlDoc* document, const QString& xpath);

private:
    void takeChildren(Results children);
    bool hasItemIn(_xmlDoc* document) const;
    void downloadNextCover(int after);
    void coverDidFinish(int kind, const CBResultDownloads::Reply& reply);
    // A new temporary copy of the chosen cover when the address is its file; else empty.
    QString chosenCoverCopy(const QString& address) const;
    void tellFinished();

    QVariantMap m_resultDetails;
    QByteArray m_detailXML;
    // hasItemDetails' answer for m_detailXML, kept by the parse fetchCovers makes anyway: an add
    // asks it twice. -1 while not known; every change of the details clears it.
    mutable int m_hasItemDetails = -1;
    QString m_tavID;
    int m_queryType = 0;
    int m_returnCode = 0;
    bool m_isChecked = false;
    CBObject* m_owner = nullptr;
    CBObject* m_theSearch = nullptr;
    CBObject* m_searchDelegate = nullptr;
    CBSearchResultProgressDelegate* m_progressDelegate = nullptr;
    CBSearchResult* m_parent = nullptr;
    std::unique_ptr<CBSearchResult> m_loadingChild;
    mutable std::unique_ptr<CBSearch> m_fetchSearch;
    std::vector<std::unique_ptr<CBSearchResult>> m_heldChildren;
    QList<CBSearchResult*> m_children;
    QList<CBSearchResult*> m_preFilterChildren;
    QMap<int, QString> m_remote;
    QMap<int, QString> m_local;
    // The file setNewFrontCover put into the details: the one file address the covers' fetch reads.
    QString m_chosenFrontCover;
    // Outlives the result in the callbacks of a download still running.
    std::shared_ptr<CBSearchResult*> m_alive;
};

// Whether the bytes decode as a picture: a cover that is an error page or a cut-off transfer is
// no cover.
bool CBIsImageData(const QByteArray& data);
