#pragma once

// A collection opened through the document controller with its main window, the details pane's
// pages recorded instead of shown in a web engine, and every address the program would open
// recorded instead of handed to the desktop.

#include "../shell/CBDocumentFixture.h"
#include "CBMainWindowSteps.h"

#include "mainwindow/CBLayoutWindowController.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBTrack.h"

#include <QMainWindow>
#include <QTimer>
#include <QUrl>

class CBDetailsWindowFixture : public CBDocumentFixture
{
protected:
    struct Page
    {
        QString html;
        QString base;
    };

    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        delegate.initFieldNameMetadata();
        ASSERT_TRUE(support.isValid());
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", support.path().toUtf8());
        CBLayoutWindowController::setDetailsPageRecorder([this](const QString& html, const QString& base) { pages.append({html, base}); });
        delegate.setURLOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }

    void TearDown() override
    {
        CBLayoutWindowController::setDetailsPageRecorder({});
        delegate.setURLOpener({});
        CBDocumentFixture::TearDown();
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    // The package opened, with its main window.
    CBLayoutWindowControllerMusic* openWindow(const QStringList& titles)
    {
        PackageContents contents;
        contents.albumTitles = titles;
        document = open(makePackage(QStringLiteral("Window.qdbx"), contents));
        if (!document)
            return nullptr;
        window = dynamic_cast<CBLayoutWindowControllerMusic*>(document->layoutController());
        EXPECT_TRUE(window);
        if (window)
            window->window()->resize(1200, 800);
        // The window's own first selection and its details come first.
        processEventsUntil([this] { return !followUpStepsPending() && !detailsTimerRunning(); });
        pages.clear();
        return window;
    }

    bool detailsTimerRunning() const
    {
        for (const QTimer* timer : window->window()->findChildren<QTimer*>(QStringLiteral("detailsViewTimer")))
            if (timer->isActive())
                return true;
        return false;
    }

    // Runs the event loop until every details timer of the window has fired (or been stopped).
    void waitForDetailsTimers(std::source_location where = std::source_location::current()) const
    {
        processEventsUntil([this] { return !detailsTimerRunning(); }, 30000, where);
    }

    CBManagedObjectContext* context() const { return document->managedObjectContext(); }

    template<class T>
    T* insert(const char* entity)
    {
        auto* object = dynamic_cast<T*>(CBItem::newObjectWithEntityName(QString::fromLatin1(entity), context()));
        EXPECT_TRUE(object) << entity;
        return object;
    }

    CBDisc* addDisc(CBAlbum* album, int rank)
    {
        auto* disc = insert<CBDisc>("Disc");
        disc->setRank(rank);
        album->addDiscsObject(disc);
        return disc;
    }

    template<class Owner>
    CBTrack* addTrack(Owner* owner, const QString& title, const QString& file = QString())
    {
        auto* track = insert<CBTrack>("Track");
        track->setTitle(title);
        if (!file.isEmpty())
            track->setMusicFile(file);
        owner->addTracksObject(track);
        return track;
    }

    // An artist role of that rank naming the person of that display name (found or made).
    void addArtist(CBManagedObject* owner, const QString& name, int rank)
    {
        bool added = false;
        CBManagedObject* person = CBItem::objectWithEntityName(QStringLiteral("ArtistPerson"), QStringLiteral("DisplayName"), name,
                                                      context(), &added);
        auto* role = insert<CBItem>("Artist");
        ASSERT_TRUE(person && role);
        role->setValueForKey(CBVariant(person), QStringLiteral("ArtistPerson"));
        role->setValueForKey(rank, QStringLiteral("Rank"));
        owner->addObject(QStringLiteral("Artists"), role);
    }

    QTemporaryDir support;
    QByteArray previousDataHome;
    CBDocument* document = nullptr;
    CBLayoutWindowControllerMusic* window = nullptr;
    QList<Page> pages;
    QList<QUrl> opened;
};
