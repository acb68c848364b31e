// A musician credit of a plain person, from the file to the stored album: the credit's person is
// repaired into a musician value of the same names while reading, so the stored musician keeps
// the person's name instead of becoming "<No Name>".

#include "../settings/CBOpenCollection.h"
#include "../settings/CBSettingsSession.h"
#include "CBOldArchiveWriter.h"
#include "model/CBAlbum.h"
#include "model/CBInstrument.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"
#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldDatabaseConversion.h"
#include "olddb/CBOldRecords.h"
#include "store/CBManagedObjectContext.h"

namespace CBOldMusicianRepairTestParts {

// The fixture opens an empty collection inside a settings session, and the test takes one album
// through the import against it. The album is built from the old record classes, archived to
// bytes, read back into a CBOldDatabase and imported into the document's managed object context.
// The expectations read the stored objects through key paths, so they judge what was stored and
// not the records built at the start.
class CBOldMusicianRepairTest : public CBSettingsSession
{
public:
    void SetUp() override
    {
        // A fatal failure inside beginSession returns from beginSession alone; the wrapper makes
        // SetUp stop too instead of opening a collection without a session.
        ASSERT_NO_FATAL_FAILURE(beginSession({.bundleDefaults = true}));
        QString error;
        document = CBOpenEmptyCollection(folder.filePath(QStringLiteral("Repaired.musiclib")), &error);
        ASSERT_TRUE(document) << error.toStdString();
    }

    void TearDown() override
    {
        // Teardown mirrors SetUp: the document is closed and released while the session still
        // exists.
        closeDocuments();
        document.reset();
        endSession();
    }

    std::shared_ptr<CBMusicDocument> document;
};

TEST_F(CBOldMusicianRepairTest, MusicianCreditOfAPlainPersonKeepsItsName)
{
    // The type matters here: a CBOldMusicianLookupItem would already be what the credit expects
    // and leave the repair unexercised.
    auto miles = std::make_shared<CBOldPersonLookupItem>(0, QStringLiteral("Miles Davis"));
    miles->name = QStringLiteral("Davis");
    miles->firstName = QStringLiteral("Miles");
    auto album = std::make_shared<CBOldAlbum>(0);
    album->mTitle = QStringLiteral("Kind of Blue");
    album->mMusicians = {std::make_shared<CBOldCreditItemMusician>(
        miles, std::make_shared<CBOldSortableLookupItem>(0, QStringLiteral("Trumpet")))};
    std::shared_ptr<CBOldDatabase> root = CBOldDatabase::unarchiveOrThrow(CBOldArchiveWriter(11).archive({album}));
    ASSERT_TRUE(root);

    CBOldDatabaseConversion conversion(document->managedObjectContext());
    conversion.setOldDb(root);
    CBAlbum* stored = conversion.importAlbumAt(0, QStringLiteral("Album"));
    ASSERT_TRUE(stored);
    const QList<CBMusician*> musicians = stored->Musicians();
    ASSERT_EQ(musicians.size(), 1);
    ASSERT_TRUE(musicians[0]->MusicianPerson());
    EXPECT_EQ(musicians[0]->MusicianPerson()->valueForKeyPath(QStringLiteral("DisplayName")).toString(),
              QStringLiteral("Miles Davis"));
    EXPECT_EQ(musicians[0]->MusicianPerson()->valueForKeyPath(QStringLiteral("LastName")).toString(),
              QStringLiteral("Davis"));
    ASSERT_TRUE(musicians[0]->Instrument());
    EXPECT_EQ(musicians[0]->Instrument()->valueForKeyPath(QStringLiteral("DisplayName")).toString(),
              QStringLiteral("Trumpet"));
}

} // namespace
