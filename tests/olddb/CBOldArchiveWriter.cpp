/*
 * Turns album, list and loan records into the bytes of one collection file. archive opens the root
 * and hands its parts to writeList and writeRecord; writeRecord names the record's classes through
 * chainOf and calls writeFields, which picks the field order by the record's dynamic type and
 * calls writeRecord again for whatever the record holds. The result is one recursive walk in which
 * the order of the stream calls is the format itself, so a swapped or dropped call shifts the
 * values after it. The versions and the stream are shared by these methods, and appVersion decides
 * which fields exist.
 */
#include "CBOldArchiveWriter.h"

#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldLookupList.h"
#include "olddb/CBOldRecords.h"
#include "olddb/CBOldVersions.h"

#include <QTimeZone>

namespace CBOldArchiveWriterParts {

// Seconds since 2001-01-01 00:00:00 UTC.
double referenceSeconds(const QDateTime& date)
{
    // Built on first use and kept, with an explicit UTC zone so that the result does not depend on
    // the machine's local time.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // Milliseconds are divided as a double to keep fractions: 1.5 seconds after the reference
    // gives 1500 and then 1.5. Dates before 2001 come out negative.
    return double(reference.msecsTo(date)) / 1000.0;
}

// Keeps the order of the names it is given, so callers must list the most derived class first.
QList<CBArchivedClass> chain(std::initializer_list<const char*> names)
{
    QList<CBArchivedClass> classes;
    for (const char* name : names)
        classes.append({QString::fromLatin1(name), 0});
    return classes;
}

} // namespace CBOldArchiveWriterParts

// The parameters have other names than the members because archive is also a method of this class.
CBOldArchiveWriter::CBOldArchiveWriter(uint32_t app, uint32_t archive) : appVersion(app), archiveVersion(archive) {}

// Albums and loans may hold null entries, which writeRecord turns into nil, but a null list would
// be dereferenced for its name. The stream is not reset here, so a second call on the same writer
// goes on with the stream of the first.
QByteArray CBOldArchiveWriter::archive(const QList<std::shared_ptr<CBOldAlbum>>& albums, uint32_t nextID,
                                       const QList<std::shared_ptr<CBOldLookupList>>& lists,
                                       const QList<std::shared_ptr<CBOldLoanInfo>>& loans)
{
    // The root has no record object of its own, so the address of this static serves as its
    // identity in the stream. Being static, it stays valid and distinct from the addresses of the
    // records for as long as the writer lives.
    static const int rootKey = 0;
    stream.encodeRecord(&rootKey, CBOldArchiveWriterParts::chain({"CBDatabase"}), [&] {
        stream.encodeUInt32(archiveVersion);
        stream.encodeUInt32(appVersion);
        stream.encodeUInt32(nextID);
        writeList(albums);
        stream.encodeDictionary(int32_t(lists.size()), [&] {
            for (const auto& list : lists) {
                // A dictionary entry is a key followed by its value. The name is therefore written
                // here as the key and once more by writeFields as the list's first field.
                writeText(list->name);
                writeRecord(list.get());
            }
        }, nullptr, true);
        writeList(loans);
    });
    return stream.data();
}

void CBOldArchiveWriter::writeText(const QString& text)
{
    // Tests isNull rather than isEmpty: a null string becomes nil, while an empty but non-null one
    // is still written as a text of no characters.
    if (text.isNull())
        stream.encodeNil();
    else
        stream.encodeText(text);
}

void CBOldArchiveWriter::writeRecord(const CBOldArchivable* record)
{
    if (!record) {
        stream.encodeNil();
        return;
    }
    // The record's address is its identity, so two pointers to one object count as the same
    // record, and two equal but separate objects do not. Records must stay alive and in place
    // until the whole file is written.
    stream.encodeRecord(record, chainOf(*record), [&] { writeFields(*record); });
}

// Used where a child points back to its owner: a track to its parent, a loan to the item lent. The
// owner is still being written at that moment, because its own fields led to the child.
void CBOldArchiveWriter::writeBackReference(const CBOldArchivable* record)
{
    // A back-reference names a record already begun; it never writes one.
    if (record && stream.beginObject(record, chainOf(*record))) {
        // When beginObject returns true the fields have to follow here and endObject has to close
        // them; when it returns false, nothing more is added for this record.
        writeFields(*record);
        stream.endObject();
    } else if (!record) {
        stream.encodeNil();
    }
}

// Matches className by equality, so the order of the table is free, but a new record class needs a
// row of its own to get its full chain.
QList<CBArchivedClass> CBOldArchiveWriter::chainOf(const CBOldArchivable& record)
{
    using CBOldArchiveWriterParts::chain;
    const QString name = record.className();
    // Built once, on the first call, and shared by all writers after that.
    static const QList<std::pair<QString, QList<CBArchivedClass>>> chains = {
        {QStringLiteral("CBOldMusicianLookupItem"),
         chain({"CBMusicianLookupItem", "CBPersonLookupItem", "CBURLLookupItem", "CBSortableLookupItem",
                "CBLookupItem", "CBDatabaseObject"})},
        {QStringLiteral("CBOldPersonLookupItem"),
         chain({"CBPersonLookupItem", "CBURLLookupItem", "CBSortableLookupItem", "CBLookupItem", "CBDatabaseObject"})},
        {QStringLiteral("CBOldURLLookupItem"),
         chain({"CBURLLookupItem", "CBSortableLookupItem", "CBLookupItem", "CBDatabaseObject"})},
        {QStringLiteral("CBOldSortableLookupItem"), chain({"CBSortableLookupItem", "CBLookupItem", "CBDatabaseObject"})},
        {QStringLiteral("CBOldLookupItem"), chain({"CBLookupItem", "CBDatabaseObject"})},
        {QStringLiteral("CBOldLoanInfo"), chain({"CBLoanInfo", "CBDatabaseObject"})},
        {QStringLiteral("CBOldAlbum"), chain({"CBAlbum", "CBMusicItem", "CBCollectible", "CBDatabaseObject"})},
        {QStringLiteral("CBOldDisc"),
         chain({"CBDisc", "CBCustomTrack", "CBMusicItem", "CBCollectible", "CBDatabaseObject"})},
        {QStringLiteral("CBOldHeader"),
         chain({"CBHeader", "CBCustomTrack", "CBMusicItem", "CBCollectible", "CBDatabaseObject"})},
        {QStringLiteral("CBOldTrack"),
         chain({"CBTrack", "CBCustomTrack", "CBMusicItem", "CBCollectible", "CBDatabaseObject"})},
        {QStringLiteral("CBOldSubTrack"),
         chain({"CBSubTrack", "CBCustomTrack", "CBMusicItem", "CBCollectible", "CBDatabaseObject"})},
        {QStringLiteral("CBOldCreditItemMusician"), chain({"CBCreditItemMusician", "CBCreditItem"})},
        {QStringLiteral("CBOldCreditItem"), chain({"CBCreditItem"})},
        {QStringLiteral("CBOldLink"), chain({"CBLink"})},
        {QStringLiteral("CBOldPartialDate"), chain({"CBPartialDate"})},
        {QStringLiteral("CBOldLookupList"), chain({"CBLookupList"})},
        {QStringLiteral("CBOldCollectible"), chain({"CBCollectible", "CBDatabaseObject"})},
    };
    for (const auto& [className, classes] : chains) {
        if (className == name)
            return classes;
    }
    // A class without a row is described as a bare database object.
    return chain({"CBDatabaseObject"});
}

// Goes down the inheritance line from base to derived and stops at the first cast that fails. A
// plain lookup item ends after its display name, a sortable one after name and the, a URL one
// after URL, and a person after firstName.
void CBOldArchiveWriter::writeLookupItemFields(const CBOldLookupItem& value)
{
    stream.encodeUInt32(value.OID);
    writeText(value.displayName);
    const auto* sortable = dynamic_cast<const CBOldSortableLookupItem*>(&value);
    if (!sortable)
        return;
    writeText(sortable->name);
    writeText(sortable->the);
    const auto* url = dynamic_cast<const CBOldURLLookupItem*>(&value);
    if (!url)
        return;
    writeText(url->URL);
    const auto* person = dynamic_cast<const CBOldPersonLookupItem*>(&value);
    if (!person)
        return;
    writeText(person->firstName);
    const auto* musician = dynamic_cast<const CBOldMusicianLookupItem*>(&value);
    // Layouts older than this version have no instrument field, so even a nil must be left out
    // there.
    if (musician && appVersion >= CBOldVersions::kAppArchiveVersionDefaultInstrumentAdded)
        writeRecord(musician->instrument.get());
}

void CBOldArchiveWriter::writeCollectibleFields(const CBOldCollectible& item)
{
    stream.encodeUInt32(item.OID);
    // The loan is written in the middle of its item, before the index, and refers back to the item
    // that is still open.
    writeRecord(item.loanInfo.get());
    stream.encodeUInt32(item.index);
}

void CBOldArchiveWriter::writeCreditFields(const CBOldCreditItem& credit)
{
    stream.encodeUInt32(credit.role);
    writeRecord(credit.person.get());
    // A musician credit is an ordinary credit with the instrument added at the end, so the shared
    // fields come first.
    if (const auto* musician = dynamic_cast<const CBOldCreditItemMusician*>(&credit))
        writeRecord(musician->mInstrument.get());
}

// Writes the part shared by albums, discs, headers and tracks; writeFields adds what the derived
// class has after it.
void CBOldArchiveWriter::writeMusicItemFields(const CBOldMusicItem& item)
{
    writeCollectibleFields(item);
    writeText(item.mTitle);
    writeText(item.mTitleSort);
    writeText(item.mTitleThe);
    writeList(item.mArtists);
    writeRecord(item.mReleaseDate.get());
    writeRecord(item.mRecordingDate.get());
    writeList(item.mGenres);
    stream.encodeInt32(item.mGenreCddbID);
    stream.encodeInt32(item.mSecondaryGenreCddbID);
    writeText(item.mNotes);
    writeRecord(item.mStudio.get());
    writeRecord(item.mConductor.get());
    writeRecord(item.mOrchestra.get());
    stream.encodeInt32(item.mRating);
    stream.encodeInt32(item.mLive);
    writeRecord(item.mLabel.get());
    // toInt sets numeric to false for empty text and for text that is not wholly a number, so the
    // value is used only after checking the flag.
    bool numeric = false;
    const int32_t labelNumber = item.mLabelNumber.toInt(&numeric);
    // Version 4 alone stores a numeric label number as a number: "4711" becomes 4711 there and
    // stays text from version 5 on. "SD 8236" is text in both.
    if (appVersion == 4 && numeric)
        stream.encodeNumber(labelNumber);
    else
        writeText(item.mLabelNumber);
    writeList(item.mMusicians);
    writeList(item.mCredits);
    // The children are written in full here, which is where the walk goes down from album to disc
    // to track.
    writeList(item.mItems);
    // These fields were appended to the shared part, so in newer layouts they stand before the
    // fields of the derived class.
    if (appVersion >= CBOldVersions::kAppArchiveVersion21b3) {
        writeText(item.mSubtitle);
        writeList(item.mComposers);
        writeRecord(item.mComposition.get());
        writeRecord(item.mChorus.get());
        writeRecord(item.mOriginalReleaseDate.get());
        writeList(item.mTags);
    }
}

// Finds the layout by dynamic_cast, where a base class also matches its derived objects. The
// branch for music items must therefore stay ahead of the one for collectibles, which would
// otherwise take them and write only three fields.
void CBOldArchiveWriter::writeFields(const CBOldArchivable& record)
{
    if (const auto* value = dynamic_cast<const CBOldLookupItem*>(&record)) {
        writeLookupItemFields(*value);
    } else if (const auto* credit = dynamic_cast<const CBOldCreditItem*>(&record)) {
        writeCreditFields(*credit);
    } else if (const auto* link = dynamic_cast<const CBOldLink*>(&record)) {
        writeText(link->key);
        writeText(link->value);
    } else if (const auto* date = dynamic_cast<const CBOldPartialDate*>(&record)) {
        // The year is a lookup record and may be nil, whereas month and day are plain numbers
        // written unchecked.
        writeRecord(date->year.get());
        stream.encodeUInt32(date->month);
        stream.encodeUInt32(date->day);
    } else if (const auto* list = dynamic_cast<const CBOldLookupList*>(&record)) {
        writeText(list->name);
        writeList(list->items);
    } else if (const auto* loan = dynamic_cast<const CBOldLoanInfo*>(&record)) {
        stream.encodeUInt32(loan->OID);
        // The order is loan, due, return. An unset date still takes its place as nil, so a loan
        // not yet returned has nil as its third date.
        for (const QDateTime* date : {&loan->loanDate, &loan->dueDate, &loan->returnDate}) {
            if (date->isValid())
                stream.encodeDate(CBOldArchiveWriterParts::referenceSeconds(*date));
            else
                stream.encodeNil();
        }
        writeRecord(loan->loaner.get());
        writeBackReference(loan->lentItem().get());
        writeText(loan->notes);
    } else if (const auto* item = dynamic_cast<const CBOldMusicItem*>(&record)) {
        writeMusicItemFields(*item);
        if (const auto* album = dynamic_cast<const CBOldAlbum*>(item)) {
            writeRecord(album->mStore.get());
            writeRecord(album->mOwner.get());
            writeRecord(album->mFormat.get());
            writeRecord(album->mLocation.get());
            writeRecord(album->mPurchaseDate.get());
            writeRecord(album->mCondition.get());
            stream.encodeUInt32(album->mQuantity);
            stream.encodeFloat(album->mPurchasePrice);
            stream.encodeFloat(album->mCurrentValue);
            writeText(album->mSoloists);
            writeText(album->mTourName);
            writeRecord(album->mSpars.get());
            writeList(album->mSound);
            writeText(album->mCoverFront);
            writeText(album->mCoverBack);
            stream.encodeInt32(album->mRare);
            // The value is the same on both sides of this version, but older layouts store it as
            // signed and newer ones as unsigned.
            if (appVersion < CBOldVersions::kAppArchiveVersionWithFullCollectionStatus)
                stream.encodeInt32(int32_t(album->mInCollection));
            else
                stream.encodeUInt32(uint32_t(album->mInCollection));
            writeText(album->mText1);
            writeText(album->mText2);
            writeRecord(album->mLookup1.get());
            writeRecord(album->mLookup2.get());
            stream.encodeBool(album->mFromSiblingImport);
            writeRecord(album->mCountry.get());
            writeRecord(album->mPackaging.get());
            writeList(album->mExtras);
            writeText(album->mUPC);
            writeList(album->mLinks);
            // The version checks from here on go upwards because newer fields were added at the
            // end; a layout of version 34 gets the edit date and the album ID but no hash.
            if (appVersion >= CBOldVersions::kAppArchiveVersion32) {
                if (album->mLastEdited.isValid())
                    stream.encodeDate(CBOldArchiveWriterParts::referenceSeconds(album->mLastEdited));
                else
                    stream.encodeNil();
            }
            if (appVersion >= CBOldVersions::kAppArchiveVersion34)
                stream.encodeInt32(album->mAlbumID);
            if (appVersion >= CBOldVersions::kAppArchiveVersion35)
                writeText(album->mConnectHash);
            // An album is no custom track, so none of the fields below belong to it.
            return;
        }
        const auto* custom = dynamic_cast<const CBOldCustomTrack*>(item);
        if (!custom)
            return;
        writeText(custom->mText1);
        writeRecord(custom->mLookup1.get());
        stream.encodeInt32(custom->mBPM);
        writeText(custom->mLyricsFilePath);
        writeText(custom->mAudioFilePath);
        // Refers to the disc, header or track whose item list is being written.
        writeBackReference(custom->parent);
        if (const auto* disc = dynamic_cast<const CBOldDisc*>(custom)) {
            stream.encodeUInt32(disc->mMsID);
            stream.encodeUInt32(disc->mLeadOutOffset);
            writeText(disc->mCddbTocString);
            writeText(disc->mCddbMediaID);
            writeText(disc->mCddbMuiID);
            writeText(disc->mCddbTitleUID);
            stream.encodeUInt32(disc->mCddbID);
            stream.encodeUInt32(disc->mCddbRevision);
            // The same version limits as for the album's ID and hash apply to the disc, so both
            // have to be changed together.
            if (appVersion >= CBOldVersions::kAppArchiveVersion34)
                stream.encodeInt32(disc->mTocID);
            if (appVersion >= CBOldVersions::kAppArchiveVersion35) {
                writeText(disc->mConnectHash);
                writeText(disc->mDiscID);
            }
        } else if (const auto* track = dynamic_cast<const CBOldTrack*>(custom)) {
            stream.encodeUInt32(track->mLength);
            stream.encodeUInt32(track->mOffset);
            stream.encodeUInt32(track->mPosition);
        } else if (const auto* subTrack = dynamic_cast<const CBOldSubTrack*>(custom)) {
            stream.encodeUInt32(subTrack->mLength);
        }
    } else if (const auto* collectible = dynamic_cast<const CBOldCollectible*>(&record)) {
        // Reached by collectibles that are no music items, since those were taken by the branch
        // above.
        writeCollectibleFields(*collectible);
    } else {
        // A bare identified record: only its ID.
        if (const auto* object = dynamic_cast<const CBOldDatabaseObject*>(&record))
            stream.encodeUInt32(object->OID);
    }
}
