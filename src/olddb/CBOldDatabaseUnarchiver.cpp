#include "olddb/CBOldDatabaseUnarchiver.h"

CBOldDatabaseUnarchiver::CBOldDatabaseUnarchiver(QByteArray data)
    : CBTypedStreamReader(std::move(data))
{
    for (const auto& [nameInFile, className] : classNameSubstitutions())
        decodeClassName(nameInFile, className);
}

const QList<std::pair<QString, QString>>& CBOldDatabaseUnarchiver::classNameSubstitutions()
{
    // The previous generation's names; each is read with "Old" after "CB". Five of them are also
    // names of the stored model: these make in-memory records, never stored objects.
    static const QList<std::pair<QString, QString>> table = [] {
        QList<std::pair<QString, QString>> rows;
        for (const char* name : {"CBDatabase", "CBDatabaseObject", "CBLink", "CBPartialDate", "CBCollectible",
                                 "CBCreditItem", "CBLookupItem", "CBPersonLookupItem", "CBSortableLookupItem",
                                 "CBURLLookupItem", "CBLookupList", "CBLoanInfo", "CBMusicItem", "CBAlbum",
                                 "CBDisc", "CBHeader", "CBTrack", "CBSubTrack", "CBCustomTrack",
                                 "CBMusicianLookupItem", "CBCreditItemMusician"}) {
            const QString inFile = QString::fromLatin1(name);
            rows.append({inFile, QStringLiteral("CBOld") + inFile.mid(2)});
        }
        return rows;
    }();
    return table;
}
