#pragma once

// Test-only writer of whole previous-generation collection files from records made in memory,
// in the layout of any application version from 4 to 11 (the program itself never writes the
// format). Every class writes its fields in the order it reads them; records shared in memory
// are written once and referenced after, as the old archiver did.

#include "CBTypedStreamWriter.h"

#include <QList>
#include <QString>

#include <memory>
#include <utility>

class CBOldAlbum;
class CBOldArchivable;
class CBOldCollectible;
class CBOldCreditItem;
class CBOldLink;
class CBOldLoanInfo;
class CBOldLookupItem;
class CBOldLookupList;
class CBOldMusicItem;
class CBOldPartialDate;

class CBOldArchiveWriter
{
public:
    explicit CBOldArchiveWriter(uint32_t appVersion = 11, uint32_t archiveVersion = 8);

    // A whole file: the root with its versions, the next ID, the albums, the lists (name, list)
    // and the loans.
    QByteArray archive(const QList<std::shared_ptr<CBOldAlbum>>& albums, uint32_t nextID = 0,
                       const QList<std::shared_ptr<CBOldLookupList>>& lists = {},
                       const QList<std::shared_ptr<CBOldLoanInfo>>& loans = {});

    // One record or value as an object; nil for none. For files of odd shapes built piece by piece.
    void writeRecord(const CBOldArchivable* record);
    void writeText(const QString& text);
    template<typename T>
    void writeList(const QList<std::shared_ptr<T>>& list)
    {
        stream.encodeArray(int32_t(list.size()), [&] {
            for (const auto& element : list)
                writeRecord(element.get());
        }, nullptr, true);
    }

    // The file-side class chain of a record (most derived first, without NSObject).
    static QList<CBArchivedClass> chainOf(const CBOldArchivable& record);

    uint32_t appVersion;
    uint32_t archiveVersion;
    CBTypedStreamWriter stream;

private:
    void writeFields(const CBOldArchivable& record);
    void writeLookupItemFields(const CBOldLookupItem& value);
    void writeCollectibleFields(const CBOldCollectible& item);
    void writeMusicItemFields(const CBOldMusicItem& item);
    void writeCreditFields(const CBOldCreditItem& credit);
    void writeBackReference(const CBOldArchivable* record);
};
