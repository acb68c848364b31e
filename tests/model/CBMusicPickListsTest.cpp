// The music pick lists that answer more than a name: use counts, box sets (covers, edit
// transients, their collection-file element read and written), storage devices, tags, owners and
// the album's links.

#include "CBMusicFixture.h"

#include "../foundation/CBTestImages.h"

#include "foundation/CBImageStorage.h"
#include "foundation/CBOwner.h"
#include "foundation/CBTag.h"
#include "model/CBBoxset.h"
#include "model/CBInstrument.h"
#include "model/CBLinkAlbum.h"
#include "model/CBLookupItemBoxset.h"
#include "model/CBStorageDevice.h"
#include "store/CBManagedObjectModel.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << s(path);
    file.write(bytes);
}

} // namespace

class CBMusicPickListsTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        images = dir.filePath(QStringLiteral("Images"));
        CBImageStorage::setInternalImageFolderProvider([folder = images] { return folder; });
    }

    void TearDown() override
    {
        CBImageStorage::setInternalImageFolderProvider({});
        CBMusicFixture::TearDown();
    }

    // A value of the entity found or created by display name, as the readers make them.
    template<class T>
    T* value(const char* entity, const QString& name, CBManagedObjectContext* in = nullptr)
    {
        auto* v = dynamic_cast<T*>(CBItem::objectWithEntityName(QString::fromLatin1(entity), QStringLiteral("DisplayName"),
                                                                name, in ? in : context.get()));
        EXPECT_TRUE(v) << entity;
        return v;
    }

    // A box set named as the user types it: article, name and sort name derived.
    CBBoxset* boxset(const QString& name, CBManagedObjectContext* in = nullptr)
    {
        auto* b = value<CBBoxset>("Boxset", name, in);
        b->generateFieldsFromDisplayName();
        return b;
    }

    QString images;
};
// ---- Use counts ----

// Each kind counts its own users, as a number to key-value coding; a set the entity lacks (a store
// has no media albums) counts nothing.
TEST_F(CBMusicPickListsTest, UseCountsCountEveryKindOfUser)
{
    auto* instrument = value<CBInstrument>("Instrument", QStringLiteral("Cello"));
    auto* player = person<CBMusicianPerson>("MusicianPerson", QStringLiteral("Jacqueline"));
    CBAlbum* first = album(QStringLiteral("One"));
    CBAlbum* second = album(QStringLiteral("Two"));
    instrument->addMusiciansObject(role<CBMusician>("Musician", "MusicianPerson", player, first, "Musicians"));
    instrument->addMusiciansObject(role<CBMusician>("Musician", "MusicianPerson", player, second, "Musicians"));
    instrument->addMusicianPersonsObject(player);

    auto* store = value<CBLookupItemBoxset>("Store", QStringLiteral("Shop"));
    store->addObject(QStringLiteral("Albums"), first);
    store->addObject(QStringLiteral("Albums"), second);
    store->addBoxsetsObject(boxset(QStringLiteral("Box")));

    auto* condition = value<CBLookupItemBoxset>("Condition", QStringLiteral("Mint"));
    condition->addObject(QStringLiteral("Albums"), first);
    condition->addMediaAlbumsObject(first);
    condition->addMediaAlbumsObject(second);
    condition->addBoxsetsObject(boxset(QStringLiteral("Other box")));

    auto* owner = value<CBOwner>("Owner", QStringLiteral("Me"));
    owner->addCollectiblesObject(first);

    auto* device = value<CBStorageDevice>("StorageDevice", QStringLiteral("Shelf"));
    device->addDiscsObject(disc(first));
    device->addDiscsObject(disc(first, 2));

    const struct
    {
        CBItem* item;
        int used;
    } cases[] = {{instrument, 3}, {store, 3}, {condition, 4}, {owner, 1}, {device, 2},
                 {value<CBLookupItemBoxset>("Store", QStringLiteral("Unused")), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(s(c.item->entityName()));
        const QVariant used = c.item->valueForKey(QStringLiteral("used"));
        EXPECT_TRUE(CBIsNumberVariant(used, false));
        EXPECT_EQ(used.toInt(), c.used);
    }
}

// The albums a change of the device touches: each album of its discs once.
TEST_F(CBMusicPickListsTest, StorageDeviceMoviesAreTheAlbumsOfItsDiscs)
{
    CBAlbum* first = album(QStringLiteral("One"));
    CBAlbum* second = album(QStringLiteral("Two"));
    auto* device = value<CBStorageDevice>("StorageDevice", QStringLiteral("Shelf"));
    device->addDiscsObject(disc(first));
    device->addDiscsObject(disc(second));
    device->addDiscsObject(disc(first, 2));
    device->addDiscsObject(disc(nullptr));

    const QVariantList movies = device->valueForKey(QStringLiteral("Movies")).toList();
    ASSERT_EQ(movies.size(), 2);
    EXPECT_EQ(CBObjectFromVariant(movies[0]), first);
    EXPECT_EQ(CBObjectFromVariant(movies[1]), second);
}

TEST_F(CBMusicPickListsTest, StorageDeviceHasNoCompactForm)
{
    auto* device = value<CBStorageDevice>("StorageDevice", QStringLiteral("Shelf"));
    for (const QString& name : {QStringLiteral("storagedevice"), QString()}) {
        const QVariant xml = device->performSelector(QStringLiteral("toXML:"), {name});
        EXPECT_TRUE(xml.isValid());
        EXPECT_EQ(s(xml.toString()), "");
    }
}

TEST_F(CBMusicPickListsTest, TagElementWithAndWithoutTheDisplayElement)
{
    auto* tag = value<CBTag>("Tag", QStringLiteral("Rock & <Roll>"));
    tag->setImage(QStringLiteral("tag.png"));
    QString bare = QStringLiteral("<tags>");
    tag->exportXMLToString(bare, QStringLiteral("tag"), false);
    EXPECT_EQ(s(bare), "<tags><tag>Rock &amp; &lt;Roll&gt;</tag>");

    const QVariant full = tag->performSelector(QStringLiteral("exportXMLToString:nodeName:withDisplayElement:"),
                                               {QVariant(), QStringLiteral("tag"), true});
    EXPECT_EQ(s(full.toString()), "<tag><displayname>Rock &amp; &lt;Roll&gt;</displayname></tag>");
}
