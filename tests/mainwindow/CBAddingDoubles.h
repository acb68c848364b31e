#pragma once

// What the barcode and adding tests stand in for: a clock that drives the document's one-shot
// timers, the lookup's searches and results, and the add window with its search controller and
// adding queue. The add window is made by the product's name ("CBAddAutomatically" and the
// applicationName), so the product here answers a name of its own and its window double stands in
// for no other suite's add window.

#include "CBFolderFixture.h"
#include "CBMainWindowFixture.h"
#include "CBManualClock.h"

#include "platform/CBUndoManager.h"
#include "shell/CBOneShotTimer.h"
#include "shell/CBSearchResult.h"
#include "shell/CBWindowController.h"

#include <QDialog>
#include <algorithm>
#include <ostream>

// ---- The lookup ----

class CBTestAddSearch final : public CBAddSearch
{
public:
    void setIsAdded(bool added) override { m_added = added; }
    bool isAdded() const override { return m_added; }
    void setSearchDelegate(CBObject* delegate) override { delegateCleared = delegate == nullptr; }
    bool delegateCleared = false;

private:
    bool m_added = false;
};

// One result: its details, and the detail XML the album loads from.
class CBTestSearchResult final : public CBObject, public CBAddSearchResult
{
public:
    CBTestSearchResult(const QString& id, const QVariantMap& details, QByteArray xml)
        : details(details), id(id), xml(std::move(xml)) {}

    // A details reply holding one album with one untitled disc.
    static QByteArray albumXML(const QString& id, const QString& title, const QString& artist = {},
                               const QString& upc = {})
    {
        QString xml = QStringLiteral("<musicinfo><musiclist><music><bpalbumid>%1</bpalbumid><title>%2</title>").arg(id, title);
        if (!upc.isEmpty())
            xml += QStringLiteral("<upc>%1</upc>").arg(upc);
        if (!artist.isEmpty())
            xml += QStringLiteral("<artists><artist><displayname>%1</displayname></artist></artists>").arg(artist);
        xml += QStringLiteral("<details><detail type=\"disc\"><bpdiscid>%1-1</bpdiscid></detail></details>"
                              "</music></musiclist></musicinfo>")
                   .arg(id);
        return xml.toUtf8();
    }
    static std::unique_ptr<CBTestSearchResult> album(const QString& id, const QString& title, const QString& artist = {})
    {
        return std::make_unique<CBTestSearchResult>(
            id, QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("artist"), artist}}, albumXML(id, title, artist));
    }

    CBAddSearch* theSearch() const override { return &search; }
    QVariantMap resultDetails() const override { return details; }
    QString tavID() const override { return id; }
    CBAddSearch* fetchResultSearch() const override { return &fetch; }
    void reloadOutlineViewCell() override { ++redraws; }
    void setExistsInDatabase(bool exists) override { existsInDatabase = exists; }
    void setSearchDelegate(CBObject* delegate) override { delegateCleared = delegate == nullptr; }
    void setDidAdd(bool added) override { didAdd = added; }
    void setDetailXML(const QByteArray& detailXML) override { xml = detailXML; }
    void setIsChecked(bool isChecked) override { checked = isChecked; }
    CBSearchResultSource searchResultSource() const override
    {
        CBSearchResultSource source;
        source.queryType = 5; // album details
        source.detailXML = xml;
        return source;
    }

    mutable CBTestAddSearch search;
    mutable CBTestAddSearch fetch;
    QVariantMap details;
    QString id;
    QByteArray xml;
    bool existsInDatabase = false;
    bool didAdd = false;
    bool checked = true;
    bool delegateCleared = false;
    int redraws = 0;
};

// ---- The add window ----

// Every selector the add window, its search controller and its queue were sent, in order, with
// the barcode lists it was handed; the window's modal runs are the modal runner's.
struct CBAddWindowLog
{
    QStringList selectors;
    QList<QStringList> barcodes;
    int made = 0;
    static CBAddWindowLog& shared()
    {
        static CBAddWindowLog log;
        return log;
    }
};

// The search controller and the adding queue: they log what they are sent.
class CBAddWindowPart : public CBObject
{
    CB_OBJECT(CBAddWindowPart)
};

// Registered in CBAddingTest.cpp; logs what it is sent.
class CBAddAutomaticallyIntake : public CBWindowController
{
    CB_OBJECT(CBAddAutomaticallyIntake)

public:
    CBAddAutomaticallyIntake() { ++CBAddWindowLog::shared().made; }
    CBAddWindowPart searchController;
    CBAddWindowPart queue;

protected:
    void windowDidLoad() override { window()->setWindowTitle(QStringLiteral("Add Automatically")); }
};

// The product of these tests: the music product under a name of its own.
class CBIntakeDelegate : public CBMusicApplicationDelegate
{
public:
    QString applicationName() const override { return name; }
    // "CBAddAutomaticallyIntake" is the window double below; any other name has no window.
    QString name = QStringLiteral("Intake");
};

// ---- The fixture ----

class CBAddingFixture : public CBMainWindowFixture
{
protected:
    void SetUp() override
    {
        CBMainWindowFixture::SetUp();
        product.registerMetadata();
        CBApplication::sharedApplication()->setDelegate(&product);
        CBAddWindowLog::shared() = {};
        CBDocument::setAddCounter(0);
    }

    void TearDown() override
    {
        CBMainWindowFixture::TearDown();
        CBDocument::setAddCounter(0);
    }

    CBMusicDocument* openCollection()
    {
        auto* document = dynamic_cast<CBMusicDocument*>(open(makeCollection()));
        EXPECT_TRUE(document);
        return document;
    }

    static CBAlbum* albumTitled(CBDocument* document, const QString& title)
    {
        for (CBCollectible* item : document->allRootObjects())
            if (item->Title() == title)
                return dynamic_cast<CBAlbum*>(item);
        return nullptr;
    }

    static QStringList titles(CBDocument* document)
    {
        QStringList list;
        for (CBCollectible* item : document->allRootObjects())
            list.append(item->Title());
        list.sort();
        return list;
    }

    static CBModalRunner& runner() { return CBModalRunner::shared(); }
    static CBAddWindowLog& addLog() { return CBAddWindowLog::shared(); }

    CBIntakeDelegate product;
};
