#pragma once

// The collections the cloud sync suites start from: fixture albums, each known to the cloud by a
// hash of its own.

#include "CBFixtureCollection.h"
#include "foundation/CBCollectible.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using CBHashedAlbums = QList<std::pair<CBFixtureAlbum, QString>>;

// Writes the albums to `package`, opens it with `open`, gives each album its hash (none when
// empty) and the dirty flag, and saves.
inline CBDocument* openHashedCollection(const QString& package, const CBHashedAlbums& albums, bool dirty,
                                        const std::function<CBDocument*(const QString&)>& open)
{
    QList<CBFixtureAlbum> rows;
    for (const auto& [album, hash] : albums)
        rows.append(album);
    EXPECT_EQ(CBFixtureCollection::write(package, rows), QString());
    CBDocument* document = open(package);
    EXPECT_TRUE(document);
    if (!document)
        return nullptr;
    for (const auto& [album, hash] : albums)
        for (CBCollectible* stored : document->allRootObjects())
            if (stored->Title() == album.title) {
                stored->setConnectHash(hash);
                stored->setDirty(dirty);
            }
    QString error;
    EXPECT_TRUE(document->managedObjectContext()->save(&error)) << error.toStdString();
    return document;
}
