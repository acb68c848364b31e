#pragma once

// The adding queue: the results the user chose become albums one after another, behind a
// window-modal progress sheet on the add window. For each result it fetches the details when the
// result has none, lets the result download the covers the preferences ask for, and hands it to
// the document. After the last one it finishes the add, may open the edit screen or close the add
// window, and posts CBAddScreenFinishedAdding. Main thread only.
//
// A result whose details cannot be had (time-out, a reply that does not decode, a reply without
// the album) is not added: its row is marked failed, it can be chosen again, and one message
// after the run says how many were left out. A lost connection (code 1) stops the run.

#include "lookup/CBSearch.h"
#include "lookup/CBSearchResult.h"
#include "platform/CBObject.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <memory>

class CBAddProgressSheet;
class CBDocument;
class QObject;
class QWidget;

// What the queue asks of the add window it belongs to. The add window implements it; while none
// is set a run does not start (a debug line says why).
class CBAddWindowHost
{
public:
    virtual ~CBAddWindowHost() = default;
    // The add window's window: the progress sheet's parent.
    virtual QWidget* addWindowWidget() const = 0;
    // The collection the results go to.
    virtual CBDocument* addDocument() const = 0;
    // The tab shown (search or queue tab), asked by selector for searchAllHidden and
    // searchQueueCount.
    virtual CBObject* currentController() const = 0;
    // A search whose result was added leaves the queued searches.
    virtual void removeLastSearch(CBObject* search) = 0;
    // After the last result: whether another queued search was started.
    virtual bool addNextSearch() = 0;
    // Closes the add window (its close saves the document).
    virtual void closeAddWindow() = 0;
};

class CBAddController : public CBObject, public CBSearchDelegate, public CBSearchResultProgressDelegate
{
    CB_OBJECT(CBAddController)

public:
    CBAddController();
    ~CBAddController() override;

    void setHost(CBAddWindowHost* host) { m_host = host; }
    CBAddWindowHost* host() const { return m_host; }

    // Ignored when the result is queued or added already (didAdd); else appended and counted.
    // Results are owned by the tab that shows them and must outlive the run.
    void addToQueue(CBSearchResult* result);
    // Starts a run, or says there is nothing new to add.
    void startAdding();
    // Takes the next result and starts it on a later turn; false when the queue is empty.
    bool addNext();
    // Stop: the waiting results are dropped (and can be chosen again); the one on its way is
    // still added when it arrives.
    void cancel(CBObject* sender = nullptr);
    void addCurrentResult();

    // The details lookup of the current result.
    void searchDidStartSearching(const QVariantMap& info) override;
    void searchDidUpdate(const QVariantMap& info) override;
    void searchDidFinish(const QVariantMap& info) override;

    // The current result's covers.
    void didFinishDownloading(CBSearchResult* result) override;
    void setOneItemValue(const QString& text) override;
    void setOneItemProgress(double fraction) override;

    double oneItemProgress() const { return m_oneItemProgress; }
    double allItemsProgress() const { return m_allItemsProgress; }
    void setAllItemsProgress(double fraction);
    QString oneItemValue() const { return m_oneItemValue; }
    QString allItemsValue() const { return m_allItemsValue; }
    void setAllItemsValue(const QString& text);
    bool doNotCloseScreen() const { return m_doNotCloseScreen; }
    void setDoNotCloseScreen(bool value) { m_doNotCloseScreen = value; }
    bool doNotOpenEditScreen() const { return m_doNotOpenEditScreen; }
    void setDoNotOpenEditScreen(bool value) { m_doNotOpenEditScreen = value; }

    bool shouldStop() const { return m_shouldStop; }
    int totalAdds() const { return m_totalAdds; }
    int itemProcessed() const { return m_itemProcessed; }
    // Results of the current run left out because their details could not be had.
    int failedAdds() const { return m_failedAdds; }
    // Whether a run is going on (from startAdding to its end).
    bool isAdding() const { return m_running; }
    const QList<CBSearchResult*>& searchResults() const { return m_searchResults; }
    CBSearchResult* currentResult() const { return m_currentResult; }
    // The progress sheet, made on first use.
    CBAddProgressSheet* progressView();

private:
    void scheduleCurrentResult();
    // The current result could not be added: its row says so and it can be chosen again.
    void resultFailed(CBSearchResult* result, int code);
    // One result is done, added or not: the count, the next result or the end of the run.
    void resultDone(CBSearchResult* result, bool add);
    void finishRun();
    void endProgressSheet();
    void progressSheetDidEnd(int code);

    CBAddWindowHost* m_host = nullptr;
    QList<CBSearchResult*> m_searchResults;
    CBSearchResult* m_currentResult = nullptr;
    double m_oneItemProgress = 0;
    double m_allItemsProgress = 0;
    QString m_oneItemValue;
    QString m_allItemsValue;
    bool m_shouldStop = false;
    int m_totalAdds = 0;
    int m_itemProcessed = 0;
    int m_failedAdds = 0;
    bool m_doNotOpenEditScreen = false;
    bool m_doNotCloseScreen = false;
    bool m_running = false;
    bool m_sheetUp = false;
    bool m_endingSheet = false;
    // Counts the runs, so that a start queued for an earlier run does not run in a later one.
    int m_run = 0;
    QPointer<CBAddProgressSheet> m_progressView;
    // Queued starts and the Stop button's connection go with the queue.
    std::unique_ptr<QObject> m_context;
};
