// The backup index: whatever reads is written again and reads back to the same collections and
// entries; whatever does not read says why and holds nothing.

#include "FuzzSupport.h"

#include "shell/CBBackups.h"

namespace {

bool sameCollections(const QList<CBBackupCollection>& a, const QList<CBBackupCollection>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].guid != b[i].guid || a[i].backups.size() != b[i].backups.size())
            return false;
        for (qsizetype j = 0; j < a[i].backups.size(); ++j) {
            const CBBackupEntry& x = a[i].backups[j];
            const CBBackupEntry& y = b[i].backups[j];
            if (x.fileName != y.fileName || x.appVersion != y.appVersion || x.date != y.date || x.itemCount != y.itemCount)
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CBBackupIndex index;
    QString error;
    if (index.read(fuzz::bytes(data, size), &error) != CBBackupIndex::Status::Loaded) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(index.collections.isEmpty());
        return 0;
    }
    // The texts the runs read of every entry, under the sanitizers.
    for (const CBBackupCollection& collection : index.collections) {
        for (const CBBackupEntry& entry : collection.backups) {
            (void)CBBackups::isCopyName(entry.fileName);
            (void)CBBackups::dateFromTimeStamp(entry.date);
        }
    }
    const QByteArray written = index.toXml();
    FUZZ_CHECK(fuzz::isWellFormedXML(QString::fromUtf8(written)));
    CBBackupIndex again;
    FUZZ_CHECK(again.read(written, &error) == CBBackupIndex::Status::Loaded);
    FUZZ_CHECK(sameCollections(index.collections, again.collections));
    FUZZ_CHECK(again.toXml() == written);
    return 0;
}
