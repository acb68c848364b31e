#pragma once

// Base of the pick-list values (formats, labels, genres, box sets, storage devices, …). Their
// names and pictures live on the name companion (`Delegate`), created with every new value; the
// value's own accessors read and write the companion. The names derive from each other: the
// display name splits into a leading article (`The`) and the rest (`Name`), from which the sort
// name follows ("Beatles, The").

#include "foundation/CBItem.h"
#include "foundation/CBProxyLookupProtocol.h"

class QByteArray;

CB_STORED_DECLARE(CBLookupItemDelegate)
CB_STORED_DECLARE(CBLookupItem)

class CBLookupItem : public CBItem, public CBProxyLookupProtocol
{
    CB_OBJECT(CBLookupItem)
public:
    CB_TO_ONE(CBLookupItemDelegate, Delegate)

    // The companion's names and pictures; nil when the value has no companion. A setter makes
    // the missing companion first.
    QString DisplayName() const;
    void setDisplayName(const QString& value);
    QString The() const;
    void setThe(const QString& value);
    QString Name() const;
    void setName(const QString& value);
    QString SortName() const;
    void setSortName(const QString& value);
    QString Image() const;
    void setImage(const QString& value);
    QString TemplateImage() const;
    void setTemplateImage(const QString& value);
    QString ImageUrl() const;
    void setImageUrl(const QString& value);
    // Nil when the companion's entity has no URL.
    QString URL() const;
    void setURL(const QString& value);

    // An ordering number editors may attach; not stored.
    QVariant tempRank() const { return m_tempRank; }
    void setTempRank(const QVariant& rank) { m_tempRank = rank; }

    // The sort text used everywhere: SortName (DisplayName when that is empty) without a leading
    // article of kPreferencesTitleSort when it has at least two words.
    QString theSortName() const;
    // Its first character; nil when it is empty.
    QString firstLetter() const;
    // How many collectibles use the value (the music values count their own sets).
    virtual int used() const;

    void updateSortName() override;
    void generateFieldsFromDisplayName() override;
    void generateDisplayNameFromFields() override;

    // "<name><id>…</id><displayname>…" with the non-empty names and image paths, XML-escaped;
    // no enclosing element for an empty name.
    QString toXML(const QString& elementName) const override;
    // Appends the export element: with `withDisplayElement` the names, images and URL, else only
    // the escaped display name as its text.
    virtual void exportXMLToString(QString& exportString, const QString& nodeName, bool withDisplayElement) const;

    // Full paths of the two images. Without an image the first answers the program's folder icon,
    // the second nil.
    QString ImageProcessedPath() const;
    QString TemplateImageProcessedPath() const;
    // The path of the small image (ImageProcessedPath); views make the icon.
    QVariant defaultItemSmallIcon() const override;

    // "<UniqueID>__<cleaned source file name>.jpg".
    QString generateImageFileName(const QString& sourcePath) const;
    // Copies the image file into the image storage place and records it under `property`
    // ("Image" or "TemplateImage"). False (nothing recorded) when the file cannot be read, the
    // folder cannot be made or the copy cannot be written.
    bool loadImageFromFile(const QString& sourcePath, const QString& property);
    // Writes the image (undoably) and records it: a bare name for the collection's own folder,
    // the full path otherwise. False for nil data or a failed write.
    bool saveImageData(const QByteArray& data, const QString& fileName, const QString& property,
                       const QString& directory, bool isInternalStorage);
    // Writes the data undoably as `fileName` in `directory`; nil data writes nothing.
    bool saveImageData(const QByteArray& data, const QString& directory, const QString& fileName);
    // Whether the recorded image may be deleted: bare names yes, full paths only inside the user's
    // image folder.
    static bool canDeleteCurrentCoverAtPath(const QString& path);

    // The deletion check. A box set's covers are removed once the save that deletes it succeeds.
    bool validateForDelete(QString* error) override;

    // The questions of the cover image search; a plain value has no answers.
    virtual QVariant getImageKeywords() const { return {}; }
    virtual QVariant getAdditionalKeywords() const { return {}; }
    virtual QVariant getImageParams() const { return {}; }
    virtual QVariant getNotificationParams() const { return {}; }

    // Box-set covers (entity Boxset; tag 1 front, 2 back), kept in FrontCover and BackCover.
    bool loadCoverFromFile(const QString& sourcePath, int tag);
    // Writes the cover and records it; a replaced cover file is removed after the next save that
    // leaves no record using it (undo puts it back).
    bool saveCoverData(const QByteArray& data, const QString& directory, int tag, bool isInternalStorage);
    // "box_<UniqueID>_<f|b|>_<cleaned display name>.jpg".
    QString boxsetgenerateImageFileName(int tag) const;
    bool boxsetValidateForDelete(QString* error);

    static QStringList editLookupColumns();
    static QStringList editLookupKeys();

    // "<class name> (<display name>)"; some kinds add their use count.
    virtual QString description() const;

protected:
    // The identity companion, then the name companion.
    void awakeFromInsert() override;

    // The companion, made (and linked) when missing, so a setter never loses its value.
    CBLookupItemDelegate* ensureDelegate();

private:
    QVariant m_tempRank;
};
