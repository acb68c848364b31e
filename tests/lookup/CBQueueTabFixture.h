#pragma once

// What the queue tab's and the music search controller's suites share: the music search
// controller with its page built into a shown window, an add window that passes the searches'
// reports on as the real one does and records what it is told, the service emulator, a support
// folder of the test's own, scripted waits and a recorded URL opener.

#include "CBLookupFixture.h"
#include "CBServiceEmulator.h"

#include "lookup/CBMissingCDPanel.h"
#include "lookup/CBMusicSearchController.h"
#include "lookup/CBOutlineView.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBSearchQueueTableView.h"
#include "lookup/CBSearchResult.h"
#include "mainwindow/CBEditControls.h"
#include "platform/CBArrayController.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

// The add window as the search controller speaks to it: every search reports to it and it passes
// the reports on (the start only for the search shown, every end); what else it is told is recorded.
class CBTestQueueWindow : public CBObject, public CBSearchDelegate
{
    CB_OBJECT(CBTestQueueWindow)
public:
    void searchDidStartSearching(const QVariantMap& info) override
    {
        auto* search = dynamic_cast<CBSearchMusic*>(CBObjectFromVariant(info.value(QStringLiteral("object"))));
        // One request at a time: no other search of the queue is on its way.
        int running = 0;
        if (tab)
            for (CBSearch* queued : tab->queuedSearches())
                running += queued->isSearching() ? 1 : 0;
        maxRunning = qMax(maxRunning, running);
        events.append(QStringLiteral("start %1").arg(search ? search->barcode() : QString()));
        if (tab && search && search == tab->theSearch())
            tab->searchDidStartSearching(info);
        // The start is heard a turn after the request went out, and a quick reply may have been
        // read by then: a test that must act while the request is out holds the reply back at
        // the emulator.
        if (whileSearching)
            std::exchange(whileSearching, {})();
    }
    void searchDidFinish(const QVariantMap& info) override
    {
        auto* search = dynamic_cast<CBSearchMusic*>(CBObjectFromVariant(info.value(QStringLiteral("object"))));
        events.append(QStringLiteral("finish %1 %2").arg(search ? search->barcode() : QString()).arg(info.value(QStringLiteral("returnCode")).toInt()));
        ++finishes;
        if (tab)
            tab->searchDidFinish(info);
    }

    CBMusicSearchController* tab = nullptr;
    // Run once, at the next start, after the tab has heard it.
    std::function<void()> whileSearching;
    QStringList events;
    int finishes = 0;
    int maxRunning = 0;
    QList<CBObject*> queued;
    int startAdding = 0;
    QList<CBObject*> buttonUpdates;
    QVariantList pages;
    int multiDisc = 0;
};

inline void CBRegisterTestQueueWindow(CBClass& cls)
{
    using T = CBTestQueueWindow;
    cls.addOperation(QStringLiteral("addToQueue:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->queued.append(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("startAdding"), [](CBObject* o, const QVariantList&) {
        ++static_cast<T*>(o)->startAdding;
        return QVariant();
    });
    cls.addOperation(QStringLiteral("updateAddSelectedButton:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->buttonUpdates.append(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("changeView:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->pages.append(a.value(0));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("addAsMultiDisc:"), [](CBObject* o, const QVariantList&) {
        ++static_cast<T*>(o)->multiDisc;
        return QVariant();
    });
}

// The music delegate with a support folder of the test's own.
class CBQueueTestDelegate : public CBMusicApplicationDelegate
{
public:
    QString supportFolder() const override { return folder; }
    QString folder;
};

class CBQueueTabFixture : public CBEmulatorSuite<::testing::Test>
{
protected:
    void SetUp() override
    {
        delegate.registerMetadata();
        previousDelegate = CBApplication::sharedApplication()->delegate();
        delegate.folder = support.path();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        delegate.setURLOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        CBModalRunner::shared().setScripted(true);
        useEmulator();
        makeTab();
    }

    void TearDown() override
    {
        window.reset();
        tab.reset();
        CBSearch::setTimeOutMillisecondsForTesting(0);
        CBModalRunner::shared().setScripted(false);
        delegate.setURLOpener({});
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
    }

    // A new tab with its page in a shown window, as the add window makes it.
    void makeTab()
    {
        window.reset();
        tab.reset();
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Add Albums Automatically"));
        tab = std::make_unique<CBMusicSearchController>();
        addWindow.tab = tab.get();
        tab->setAddController(&addWindow);
        tab->setMainWindow(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(tab->makeSearchView(window.get()));
        tab->awakeFromNib();
        window->resize(1000, 700);
        window->show();
        QApplication::processEvents();
    }

    // Queues barcode searches as scanned codes arrive with the pane shown.
    void queueBarcodes(const QStringList& codes)
    {
        tab->showQueue();
        tab->processBarcodes(codes);
    }

    // Waits until the add window has heard `count` ends in all.
    bool waitForFinishes(int count) { return processEventsUntil([&] { return addWindow.finishes >= count; }); }

    // The barcodes the emulator was asked for, in order.
    QStringList searchedBarcodes() const
    {
        QStringList codes;
        const auto requests = s_emulator->requestsTo(QStringLiteral("search.php"));
        EXPECT_TRUE(requests) << s_emulator->errorString().toStdString();
        for (const QJsonObject& request : requests.value_or(QList<QJsonObject>()))
            codes.append(request.value(QLatin1String("named")).toObject().value(QLatin1String("barcode")).toString());
        return codes;
    }

    // The named fields of the last search request.
    QVariantMap lastSearchFields() const
    {
        const auto requests = s_emulator->requestsTo(QStringLiteral("search.php"));
        EXPECT_TRUE(requests && !requests->isEmpty()) << s_emulator->errorString().toStdString();
        if (!requests || requests->isEmpty())
            return {};
        return requests->last().value(QLatin1String("named")).toObject().toVariantMap();
    }

    QStringList queuedBarcodes() const
    {
        QStringList codes;
        for (CBSearch* search : tab->queuedSearches())
            codes.append(static_cast<CBSearchMusic*>(search)->barcode());
        return codes;
    }

    // The sheets that came up as the missing-CD panel.
    int missingPanels() const
    {
        int count = 0;
        for (const CBModalWait& wait : CBModalRunner::shared().waits())
            count += wait.sheet && wait.title == QLatin1String("Missing CD") ? 1 : 0;
        return count;
    }

    QTemporaryDir support;
    CBQueueTestDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
    QList<QUrl> opened;
    CBTestQueueWindow addWindow;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<CBMusicSearchController> tab;
};
