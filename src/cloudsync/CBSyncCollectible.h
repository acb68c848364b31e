#pragma once

// The phone export's change-list rows and the saved record of one phone's last export. A row is
// an album's summary (made by the album's generateExportInfo through the product's sync-item
// records); the saved record keeps one row per album the phone holds, as keyed-archive data in
// the collection's preferences under "EXPORT_<host>".

#include "platform/CBKeyedArchive.h"
#include "platform/CBObject.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <functional>
#include <memory>

class CBCollectible;

class CBSyncCollectible : public CBObject, public CBCoding
{
    CB_OBJECT(CBSyncCollectible)
public:
    enum Status : quint32 { Saved = 0, Addition = 1, Update = 2, Removal = 3 };

    // Starts ticked, and says so ("chosenChangesChanged" with the row, on the making thread). The
    // row is still being made when observers hear of it: they may count, not read it.
    CBSyncCollectible();

    QVariant UniqueID() const { return m_uniqueID; }
    void setUniqueID(const QVariant& uniqueID) { m_uniqueID = uniqueID; }
    qint64 uniqueIDNumber() const { return m_uniqueID.toLongLong(); }
    QString Year() const { return m_baseYear; }
    // A music row answers its own year here; the base field then stays empty.
    virtual void setYear(const QString& year) { m_baseYear = year; }
    quint32 syncStatus() const { return m_syncStatus; }
    void setSyncStatus(quint32 status) { m_syncStatus = status; }
    bool toProcess() const { return m_toProcess; }
    // With a change notification for "toProcess" and "chosenChangesChanged" posted with the row.
    void setToProcess(bool toProcess);
    // With the change notification only.
    void silentlySetToProcess(bool toProcess);
    // Red removal, orange update, green addition, black otherwise.
    QColor textColor() const;

    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    void initWithCoder(const CBKeyedUnarchiver& coder) override;

    // While one lives on this thread, new rows start ticked without a post (rows read back).
    class QuietScope
    {
    public:
        QuietScope();
        ~QuietScope();
        QuietScope(const QuietScope&) = delete;
        QuietScope& operator=(const QuietScope&) = delete;
    };

private:
    QVariant m_uniqueID;
    QString m_baseYear;
    quint32 m_syncStatus = 0;
    bool m_toProcess = false;
};

class CBSyncMusic : public CBSyncCollectible
{
    CB_OBJECT(CBSyncMusic)
public:
    CBSyncMusic() = default;

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QString artist() const { return m_artist; }
    void setArtist(const QString& artist) { m_artist = artist; }
    QString year() const { return m_year; }
    void setYear(const QString& year) override { m_year = year; }
    QString barcode() const { return m_barcode; }
    void setBarcode(const QString& barcode) { m_barcode = barcode; }

    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    void initWithCoder(const CBKeyedUnarchiver& coder) override;

private:
    QString m_title, m_artist, m_year, m_barcode;
};

using CBSyncRow = std::shared_ptr<CBSyncCollectible>;
using CBSyncRows = QList<CBSyncRow>;

// The saved record of one phone.
class CBSavedMobileDevice : public CBObject, public CBCoding
{
    CB_OBJECT(CBSavedMobileDevice)
public:
    QString idString() const { return m_idString; }
    void setIdString(const QString& idString) { m_idString = idString; }
    QDateTime lastExportDate() const { return m_lastExportDate; }
    void setLastExportDate(const QDateTime& date) { m_lastExportDate = date; }
    const CBSyncRows& syncArray() const { return m_syncArray; }
    void setSyncArray(const CBSyncRows& rows) { m_syncArray = rows; }

    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    void initWithCoder(const CBKeyedUnarchiver& coder) override;

    // The record as stored in the preferences, and back; null for data that is no record.
    QByteArray archivedData() const;
    static std::unique_ptr<CBSavedMobileDevice> fromArchivedData(const QByteArray& data);

private:
    QString m_idString;
    QDateTime m_lastExportDate;
    CBSyncRows m_syncArray;
};

namespace CBMobileChanges {

// A row of the product's class made from the album (generateExportInfo); null when the class is
// not registered.
CBSyncRow rowForAlbum(const CBCollectible* album);

// The change list of an update export: saved rows missing from the albums are removals, albums
// missing from the saved rows additions (new rows), albums edited after the last export updates
// (the saved rows). Both lists are sorted by UniqueID here. progress gets 0…100 after each step
// and may be empty. Run it on the thread that may read the albums.
CBSyncRows calculateChanges(QList<const CBCollectible*> albums, CBSyncRows savedRows, const QDateTime& lastExportDate,
                            const std::function<void(double)>& progress = {});

// The saved rows after an update export: the ticked additions, then the saved rows in ID order
// without the ticked removals.
CBSyncRows rowsAfterUpdate(const CBSyncRows& changes, CBSyncRows savedRows);

} // namespace CBMobileChanges
