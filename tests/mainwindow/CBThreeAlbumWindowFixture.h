#pragma once

// The main window on three albums listed in the order "Blue Hour", "Kind of Green", "Dawn": what
// the document's commands and the toolbar's enabling act on.

#include "CBDetailsWindowFixture.h"

#include "platform/CBTreeController.h"

class CBThreeAlbumWindowFixture : public CBDetailsWindowFixture
{
protected:
    // Opens the window and lists the three albums; empty (a failure added) when it did not open.
    QList<CBObject*> openThreeAlbums()
    {
        const QStringList titles{QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green"), QStringLiteral("Dawn")};
        if (!openWindow(titles)) {
            ADD_FAILURE() << "the window did not open";
            return {};
        }
        QList<CBObject*> albums;
        for (const QString& title : titles)
            albums.append(albumTitled(document, title));
        window->itemsTreeController()->setContent(albums);
        return albums;
    }
};
