/*
 * Implements a pick-list value as a front for its name companion: names, images and URL are read
 * and written there by key, and nothing of them is held in the value. The name operations work in
 * both directions, splitting the display name into article and name with a new sort name, or
 * joining the two parts back together. Image methods have CBImageStorage write the file first and
 * record its path only after that succeeded. Box-set covers are recorded on the value itself, and
 * their old files are removed through the managed object context once a save has gone through.
 */
#include "foundation/CBLookupItem.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBLookupItemDelegate.h"
#include "foundation/CBNameParts.h"
#include "foundation/CBString.h"
#include "foundation/EscapedStrings.h"
#include "foundation/XMLExport.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Each of the first eight serves both as the registered key and as the key of the companion's
// value, so the spelling has to suit both. FrontCover and BackCover are attributes of the value's
// own entity.
const QString kLookupDisplayName = QStringLiteral("DisplayName");
const QString kLookupThe = QStringLiteral("The");
const QString kName = QStringLiteral("Name");
const QString kLookupSortName = QStringLiteral("SortName");
const QString kLookupImage = QStringLiteral("Image");
const QString kLookupTemplateImage = QStringLiteral("TemplateImage");
const QString kLookupImageUrl = QStringLiteral("ImageUrl");
const QString kLookupURL = QStringLiteral("URL");
const QString kBoxsetFrontCover = QStringLiteral("FrontCover");
const QString kBoxsetBackCover = QStringLiteral("BackCover");

using XMLExport::element;

} // namespace

CB_REGISTER_CLASS(CBLookupItem, CBItem)
{
    using T = CBLookupItem;
    cls.addKey(kLookupDisplayName, &T::DisplayName, &T::setDisplayName);
    cls.addKey(kLookupThe, &T::The, &T::setThe);
    cls.addKey(kName, &T::Name, &T::setName);
    cls.addKey(kLookupSortName, &T::SortName, &T::setSortName);
    cls.addKey(kLookupImage, &T::Image, &T::setImage);
    cls.addKey(kLookupTemplateImage, &T::TemplateImage, &T::setTemplateImage);
    cls.addKey(kLookupImageUrl, &T::ImageUrl, &T::setImageUrl);
    cls.addKey(kLookupURL, &T::URL, &T::setURL);
    cls.addKey(QStringLiteral("theSortName"), &T::theSortName);
    cls.addKey(QStringLiteral("firstLetter"), &T::firstLetter);
    cls.addKey(QStringLiteral("ImageProcessedPath"), &T::ImageProcessedPath);
    cls.addKey(QStringLiteral("TemplateImageProcessedPath"), &T::TemplateImageProcessedPath);
    cls.addKey(QStringLiteral("used"), &T::used);
    cls.addKey(QStringLiteral("tempRank"), &T::tempRank, &T::setTempRank);
    cls.addOperation(QStringLiteral("updateSortName"), &T::updateSortName);
    cls.addOperation(QStringLiteral("generateFieldsFromDisplayName"), &T::generateFieldsFromDisplayName);
    cls.addOperation(QStringLiteral("generateDisplayNameFromFields"), &T::generateDisplayNameFromFields);
    // The two lists come from static functions, which have no object to be called on, hence the
    // lambdas. They stay with CBLookupItem's lists even if a subclass declares functions of the
    // same name.
    cls.addOperation(QStringLiteral("editLookupKeys"), [](CBObject*, const QVariantList&) { return QVariant(T::editLookupKeys()); });
    cls.addOperation(QStringLiteral("editLookupColumns"), [](CBObject*, const QVariantList&) { return QVariant(T::editLookupColumns()); });
    // These four are virtual, and a pointer to a virtual member still calls the override of the
    // object's class, as it does for `used` above.
    cls.addOperation(QStringLiteral("getImageKeywords"), &T::getImageKeywords);
    cls.addOperation(QStringLiteral("getAdditionalKeywords"), &T::getAdditionalKeywords);
    cls.addOperation(QStringLiteral("getImageParams"), &T::getImageParams);
    cls.addOperation(QStringLiteral("getNotificationParams"), &T::getNotificationParams);
}

// --- Companion ------------------------------------------------------------------------------

void CBLookupItem::awakeFromInsert()
{
    CBItem::awakeFromInsert();
    ensureDelegate();
}

CBLookupItemDelegate* CBLookupItem::ensureDelegate()
{
    // The result is null when the companion is of another class than CBLookupItemDelegate.
    return dynamic_cast<CBLookupItemDelegate*>(CBNameParts::ensureCompanion(this));
}

QString CBLookupItem::DisplayName() const { return companionValue(kLookupDisplayName); }
void CBLookupItem::setDisplayName(const QString& value) { setCompanionValue(kLookupDisplayName, value); }
QString CBLookupItem::The() const { return companionValue(kLookupThe); }
void CBLookupItem::setThe(const QString& value) { setCompanionValue(kLookupThe, value); }
QString CBLookupItem::Name() const { return companionValue(kName); }
void CBLookupItem::setName(const QString& value) { setCompanionValue(kName, value); }
QString CBLookupItem::SortName() const { return companionValue(kLookupSortName); }
void CBLookupItem::setSortName(const QString& value) { setCompanionValue(kLookupSortName, value); }
QString CBLookupItem::Image() const { return companionValue(kLookupImage); }
void CBLookupItem::setImage(const QString& value) { setCompanionValue(kLookupImage, value); }
QString CBLookupItem::TemplateImage() const { return companionValue(kLookupTemplateImage); }
void CBLookupItem::setTemplateImage(const QString& value) { setCompanionValue(kLookupTemplateImage, value); }
QString CBLookupItem::ImageUrl() const { return companionValue(kLookupImageUrl); }
void CBLookupItem::setImageUrl(const QString& value) { setCompanionValue(kLookupImageUrl, value); }
QString CBLookupItem::URL() const { return companionValue(kLookupURL); }
void CBLookupItem::setURL(const QString& value) { setCompanionValue(kLookupURL, value); }

// --- Names ----------------------------------------------------------------------------------

QString CBLookupItem::theSortName() const
{
    // With "The" among the articles, a display name "The Beatles" and no sort name give "Beatles".
    // A sort name "Beatles, The" comes back unchanged, because its article is not the first word.
    QString sort = SortName();
    if (sort.isEmpty())
        sort = DisplayName();
    return CBString::stringByRemovingFirstWordInArray(sort, CBString::titleSortArticles());
}

QString CBLookupItem::firstLetter() const
{
    // Taken from the sort text and not from the display name, so that letter groups agree with the
    // sort order: "The Beatles" belongs under B.
    return CBString::getFirstLetter(theSortName());
}

int CBLookupItem::used() const
{
    // Asked by key because this class declares no Collectibles relation itself. A nil answer
    // counts as 0.
    const QVariant collectibles = valueForKey(QStringLiteral("Collectibles"));
    return CBIsNil(collectibles) ? 0 : int(collectibles.toList().size());
}

void CBLookupItem::updateSortName()
{
    // Name "Beatles" with The "The" gives "Beatles, The", and a name alone is taken as it is.
    // Without a name the display name is used, even if an article is set, and a null one is stored
    // as "".
    const QString name = Name();
    const QString the = The();
    if (!name.isEmpty() && !the.isEmpty())
        setSortName(QStringLiteral("%1, %2").arg(name, the));
    else if (!name.isEmpty())
        setSortName(name);
    else
        setSortName(DisplayName().isNull() ? QStringLiteral("") : DisplayName());
}

void CBLookupItem::generateFieldsFromDisplayName()
{
    // Trimmed for the split only; the stored display name keeps its blanks. "The Beatles" gives
    // The "The" and Name "Beatles", and the sort name then becomes "Beatles, The".
    const QString displayName = DisplayName().trimmed();
    const CBNameParts::Article article = CBNameParts::splitArticle(displayName, CBString::titleSortArticles());
    if (article.found) {
        setThe(article.article);
        setName(article.rest);
        CBDebugLog(QStringLiteral("Found THE field: '%1' and NAME field: '%2'").arg(article.article, article.rest));
    } else {
        // The article typed earlier stays: the user may have set it apart from the name.
        setName(displayName);
    }
    // Has to come last, since it reads the fields set above. In the branch without an article a
    // kept The still counts: display name "Beatles" with an earlier "The" also sorts as "Beatles,
    // The".
    updateSortName();
}

void CBLookupItem::generateDisplayNameFromFields()
{
    const QString name = Name();
    const QString the = The();
    // Without a name the present display name stays as it is instead of being reduced to the
    // article or blanked. The sort name is not updated in either case.
    if (name.isEmpty())
        return;
    setDisplayName(the.isEmpty() ? name : QStringLiteral("%1 %2").arg(the, name));
}

QString CBLookupItem::description() const
{
    return QStringLiteral("%1 (%2)").arg(className(), DisplayName());
}

QStringList CBLookupItem::editLookupColumns()
{
    return {QStringLiteral("Sort Name"), QStringLiteral("Display Name"), QStringLiteral("Name"),
            QStringLiteral("The"),       QStringLiteral("Used"),         QStringLiteral("ID")};
}

QStringList CBLookupItem::editLookupKeys()
{
    // The first six keys match the six titles of editLookupColumns by position; the four image
    // keys after them have no title. Keep the order of both lists in step.
    return {kLookupSortName, kLookupDisplayName, kName, kLookupThe, QStringLiteral("used"), QStringLiteral("UniqueID"),
            kLookupImage, kLookupTemplateImage, QStringLiteral("ImageProcessedPath"),
            QStringLiteral("TemplateImageProcessedPath")};
}

// --- XML ------------------------------------------------------------------------------------

QString CBLookupItem::toXML(const QString& elementName) const
{
    QString xml;
    if (!elementName.isEmpty())
        xml += QStringLiteral("<%1>").arg(elementName);
    // The base part is requested with an empty name because the enclosing element is written here.
    xml += CBItem::toXML(QString());
    const QString displayName = DisplayName();
    if (!displayName.isEmpty())
        xml += element(u"displayname", displayName);
    const QString sortName = theSortName();
    if (!sortName.isEmpty())
        xml += element(u"sortname", sortName);
    // The test looks at the recorded image and not at the processed path: without an image that
    // path is the folder icon, which would end up in the document.
    if (!Image().isEmpty())
        xml += element(u"image", ImageProcessedPath());
    if (!TemplateImage().isEmpty())
        xml += element(u"templateimage", TemplateImageProcessedPath());
    if (!elementName.isEmpty())
        xml += QStringLiteral("</%1>").arg(elementName);
    return xml;
}

void CBLookupItem::exportXMLToString(QString& exportString, const QString& nodeName, bool withDisplayElement) const
{
    exportString += QStringLiteral("<%1>").arg(nodeName);
    if (withDisplayElement) {
        // Unlike toXML, this form writes the display name and sort name even when they are empty,
        // while images and URL still depend on a value being there.
        exportString += element(u"displayname", DisplayName());
        exportString += element(u"sortname", theSortName());
        if (!Image().isEmpty())
            exportString += element(u"image", ImageProcessedPath());
        if (!TemplateImage().isEmpty())
            exportString += element(u"templateimage", TemplateImageProcessedPath());
        const QString url = URL();
        if (!url.isEmpty())
            exportString += element(u"url", url);
    } else {
        exportString += EscapedStrings::elementTextAsTyped(DisplayName());
    }
    exportString += QStringLiteral("</%1>").arg(nodeName);
}

// --- Images ---------------------------------------------------------------------------------

QString CBLookupItem::ImageProcessedPath() const
{
    return CBImageStorage::imagePathOrFolderIcon(Image());
}

QString CBLookupItem::TemplateImageProcessedPath() const
{
    return CBImageStorage::processedPath(TemplateImage());
}

QVariant CBLookupItem::defaultItemSmallIcon() const
{
    return QVariant(ImageProcessedPath());
}

QString CBLookupItem::generateImageFileName(const QString& sourcePath) const
{
    // UniqueID 12 and a source "/Pics/Front.JPG" give a name starting with "12__", the middle part
    // being empty, followed by the cleaned form of "front.jpg" and ".jpg". The number keeps two
    // values apart that take images from files of the same name.
    const QString base = QFileInfo(sourcePath.toLower()).fileName();
    return QStringLiteral("%1_%2_%3.jpg").arg(QString::number(UniqueID()), QString(),
                                              CBImageStorage::cleanedFileNamePart(base));
}

bool CBLookupItem::loadImageFromFile(const QString& sourcePath, const QString& property)
{
    // saveImageData writes to whatever companion key it is given, so other properties are turned
    // away here before a file is copied.
    if (property != kLookupImage && property != kLookupTemplateImage)
        return false;
    const QString fileName = generateImageFileName(sourcePath);
    // The callback captures locals by reference, so it must have run before this method returns.
    // Storage supplies the data, the folder and whether that folder is the collection's own.
    return CBImageStorage::storeImageFile(sourcePath, CBImageStorage::ImageCheck::AnyData,
                                          [&](const QByteArray& data, const QString& folder, bool internal) {
                                              return saveImageData(data, fileName, property, folder, internal);
                                          });
}

bool CBLookupItem::saveImageData(const QByteArray& data, const QString& fileName, const QString& property,
                                 const QString& directory, bool isInternalStorage)
{
    const QString target = CBImageStorage::writeImage(data, directory, fileName, managedObjectContext());
    // A null target means no file was written; the companion then keeps the path it had.
    if (target.isNull())
        return false;
    setCompanionValue(property, isInternalStorage ? fileName : target);
    return true;
}

bool CBLookupItem::saveImageData(const QByteArray& data, const QString& directory, const QString& fileName)
{
    // Writes the file and records nothing, so the caller has to keep the name. Mind the argument
    // order: here the directory comes before the file name, in the other overload after it.
    return !CBImageStorage::writeImage(data, directory, fileName, managedObjectContext()).isNull();
}

bool CBLookupItem::canDeleteCurrentCoverAtPath(const QString& path)
{
    return CBImageStorage::canDeleteImageAtPath(path);
}

// --- Deletion -------------------------------------------------------------------------------

bool CBLookupItem::validateForDelete(QString* error)
{
    // For a box set this schedules the removal of the covers, provided the base check passes. Its
    // result can be ignored because the base check runs again below and gives the final answer.
    if (entityName() == QLatin1String("Boxset"))
        boxsetValidateForDelete(error);
    return CBItem::validateForDelete(error);
}

bool CBLookupItem::boxsetValidateForDelete(QString* error)
{
    // Checked before anything is scheduled, so a refused delete leaves the cover files alone.
    if (!CBItem::validateForDelete(error))
        return false;
    // The files go only once the delete is saved: undo or a failed save must still find them.
    for (const QString& key : {kBoxsetFrontCover, kBoxsetBackCover}) {
        const QString cover = CBStored::Value<QString>::get(storedValueForKey(key));
        // Permission is decided on the recorded text, where a bare name and a full path are
        // treated differently; the removal needs the full path and gets the processed one.
        if (canDeleteCurrentCoverAtPath(cover))
            CBImageStorage::removeAfterSave(managedObjectContext(), CBImageStorage::processedPath(cover));
    }
    return true;
}

// --- Box-set covers -------------------------------------------------------------------------

QString CBLookupItem::boxsetgenerateImageFileName(int tag) const
{
    // For UniqueID 12 the name starts with "box_12_f_" for the front and "box_12_b_" for the back,
    // so the two covers do not overwrite each other. Another tag leaves the letter empty.
    const QString letter = tag == 1 ? QStringLiteral("f") : tag == 2 ? QStringLiteral("b") : QString();
    return QStringLiteral("box_%1_%2_%3.jpg")
        .arg(QString::number(UniqueID()), letter, CBImageStorage::cleanedFileNamePart(DisplayName().toLower()));
}

bool CBLookupItem::loadCoverFromFile(const QString& sourcePath, int tag)
{
    return CBImageStorage::storeImageFile(sourcePath, CBImageStorage::ImageCheck::AnyData,
                                          [this, tag](const QByteArray& data, const QString& folder, bool internal) {
                                              return saveCoverData(data, folder, tag, internal);
                                          });
}

bool CBLookupItem::saveCoverData(const QByteArray& data, const QString& directory, int tag, bool isInternalStorage)
{
    CBDebugLog(QStringLiteral("Save boxset cover for: %1").arg(description()));
    // The display name is part of the file name, so a cover loaded after a rename goes into a new
    // file and the old one is dealt with at the end.
    const QString fileName = boxsetgenerateImageFileName(tag);
    CBManagedObjectContext* context = managedObjectContext();
    // The file is written before the record changes: after a failed write the old cover is still
    // recorded and its file has not been scheduled for removal.
    const QString target = CBImageStorage::writeImage(data, directory, fileName, context);
    if (target.isNull())
        return false;
    const QString recorded = isInternalStorage ? fileName : target;
    const QString key = tag == 2 ? kBoxsetBackCover : tag == 1 ? kBoxsetFrontCover : QString();
    // Another tag, or an entity without the attribute, has no place for a record: the file is
    // written and the result is still true. The order of the tests keeps attributeNamed from being
    // called on a null entity.
    if (key.isEmpty() || !entity() || !entity()->attributeNamed(key))
        return true;
    // Read before the new value replaces it; afterwards the old path would be lost.
    const QString old = CBStored::Value<QString>::get(storedValueForKey(key));
    // Announced, so undo and rollback bring the old cover back with the file below.
    setStoredValueForKey(recorded, key);
    // When the old and new records are equal, the write went to the same file, and a removal would
    // delete the new cover. They differ after a rename, or when a bare name gives way to a full
    // path because the storage place changed.
    if (!old.isEmpty() && old != recorded && canDeleteCurrentCoverAtPath(old))
        CBImageStorage::removeAfterSaveUndoably(context, CBImageStorage::processedPath(old));
    return true;
}
