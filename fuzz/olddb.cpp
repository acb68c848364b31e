// Collection files of the previous generation: the typed-stream reader with the old records
// behind it, then the conversion of what it read into stored albums. A damaged file may only end
// in an exception the unarchiver turns into its alert: the reader's own, or a record's own check
// (a list value without an ID).

#include "FuzzSupport.h"

#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldDatabaseConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::startApplication();
    std::shared_ptr<CBOldDatabase> root;
    try {
        root = CBOldDatabase::unarchiveOrThrow(fuzz::bytes(data, size));
    } catch (const CBException&) {
        return 0;
    }
    FUZZ_CHECK(root);
    FUZZ_CHECK(root->archiveVersion == 8);
    FUZZ_CHECK(root->appArchiveVersion >= 4 && root->appArchiveVersion <= 11);

    CBManagedObjectContext* context = fuzz::collection().freshContext();
    CBOldDatabaseConversion conversion(context);
    conversion.setOldDb(root);
    const int albums = std::min(conversion.count(), 20);
    for (int at = 0; at < albums; ++at)
        conversion.importAlbumAt(at, QStringLiteral("Album"));
    return 0;
}
