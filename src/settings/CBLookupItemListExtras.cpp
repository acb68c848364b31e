// The pick-list panels' extras: box-set covers (shown, browsed, dropped, cleared, searched
// online, imported on commit), the image files of a value, its links, and the combo-box sources.

#include "settings/CBLookupItemList.h"

#include "edit/CBProxyLookupListItem.h"
#include "edit/CBUrlOpener.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBImageView.h"
#include "model/CBImageSearchInputs.h"
#include "platform/CBArrayController.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "settings/CBLookupItemPanel.h"
#include "shell/CBDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBSortDescriptor.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QUrl>

namespace {

// A tag other than 1 gives the back cover's key, so the range has to be checked before a write.
// clearBoxsetCover and browseForBoxsetCover let 1 and 2 through and nothing else.
QString coverKey(int tag)
{
    return tag == 1 ? QStringLiteral("FrontCover") : QStringLiteral("BackCover");
}

// Accepts null, which counts as no box set. The class name must match exactly, so an object whose
// class has another name is refused even if it derives from the box set.
bool isBoxset(const CBObject* value)
{
    return value && value->objectClass()->name() == QLatin1String("CBBoxset");
}

} // namespace

// ---- Box-set covers ----

QString CBLookupItemList::boxsetFrontCoverPath()
{
    // With several rows selected the last one decides which cover is shown. An empty selection
    // returns before the message is touched.
    const QList<CBProxyLookupListItem*> rows = selectedRows();
    if (rows.isEmpty())
        return {};
    CBObject* value = rows.last()->item();
    const QString path = value ? value->valueForKey(QStringLiteral("FrontCover")).toString() : QString();
    if (path.isEmpty())
        m_boxsetFrontCoverMessage = QStringLiteral("No image");
    return path.isEmpty() ? QString() : path;
}

QString CBLookupItemList::boxsetBackCoverPath()
{
    // Works as boxsetFrontCoverPath does, on the BackCover key and the back cover's own message.
    const QList<CBProxyLookupListItem*> rows = selectedRows();
    if (rows.isEmpty())
        return {};
    CBObject* value = rows.last()->item();
    const QString path = value ? value->valueForKey(QStringLiteral("BackCover")).toString() : QString();
    if (path.isEmpty())
        m_boxsetBackCoverMessage = QStringLiteral("No image");
    return path.isEmpty() ? QString() : path;
}

void CBLookupItemList::loadBoxsetCovers()
{
    // Both getters may set "No image", but loadBoxsetCover writes the message again in each of its
    // branches, so its text is the one that stays.
    const QString front = boxsetFrontCoverPath();
    const QString back = boxsetBackCoverPath();
    loadBoxsetCover(1, front);
    loadBoxsetCover(2, back);
}

void CBLookupItemList::loadBoxsetCover(int tag, const QString& stored)
{
    // A reference to the manager's own field, so the assignments below keep the text there even
    // when no box-set panel exists to show it.
    QString& message = tag == 1 ? m_boxsetFrontCoverMessage : m_boxsetBackCoverMessage;
    CBLookupItemPanel* panel = panelNamed(QStringLiteral("boxsetPanel"));
    CBImageView* view = panel ? panel->coverView(tag) : nullptr;
    QImage image;
    if (stored.isEmpty()) {
        message = QStringLiteral("No image");
    } else {
        // A leading tilde is replaced by the home folder: "~/Covers/a.jpg" loses its first
        // character and gets the home path in front. "a.jpg" has no slash, so it is looked up in
        // the internal cover folder instead.
        QString path = stored;
        if (path.startsWith(QLatin1Char('~')))
            path = QDir::homePath() + path.mid(1);
        // A bare file name lies in the collection's image folder.
        const bool bare = !path.contains(QLatin1Char('/'));
        if (bare && rootDocument())
            path = QDir(rootDocument()->internalCoverDirectory()).filePath(path);
        // QImage is null when the file is missing or cannot be decoded, and both cases give the
        // same message. On success a bare name is shown as stored, any other path in its expanded
        // form.
        image = QImage(path);
        message = image.isNull() ? QStringLiteral("Image does not exist") : (bare ? stored : path);
    }
    // The view is set in the failing cases too. The null image removes the picture of the value
    // shown before.
    if (view)
        view->setImage(image);
    if (panel) {
        // The drop hint depends on the stored path and not on the picture: a path whose file is
        // gone hides the hint and leaves the "does not exist" message.
        panel->coverLabel(tag)->setVisible(stored.isEmpty());
        panel->coverMessage(tag)->setText(message);
    }
}

void CBLookupItemList::setBoxsetCover(int tag, const QString& path)
{
    // The value is written directly, not through the row, so the row has to announce the change
    // itself, before and after the write. An empty path is stored as a null variant, not as empty
    // text.
    if (m_currentSelectedItem && panelValue()) {
        CBObject* value = panelValue();
        m_currentSelectedItem->willChangeValueForKey(coverKey(tag));
        value->setValueForKey(path.isEmpty() ? QVariant() : QVariant(path), coverKey(tag));
        m_currentSelectedItem->didChangeValueForKey(coverKey(tag));
    }
    // Runs even when there was no row or value to write to, so the view follows the path that was
    // passed in.
    loadBoxsetCover(tag, path);
}

void CBLookupItemList::clearBoxsetCover(int tag)
{
    if (tag != 1 && tag != 2)
        return;
    setBoxsetCover(tag, {});
}

void CBLookupItemList::browseForBoxsetCover(int tag)
{
    CBPanelOptions options;
    options.canChooseFiles = true;
    options.canCreateDirectories = false;
    options.allowedFileTypes = {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg")};
    QWidget* parent = m_currentPanel ? static_cast<QWidget*>(m_currentPanel) : window();
    // The tag is captured by value because the callback may outlive this call. An empty list
    // leaves the cover as it was.
    CBModalRunner::shared().beginOpenPanelSheet(options, parent, [this, tag](const QStringList& paths) {
        if (paths.isEmpty() || (tag != 1 && tag != 2))
            return;
        setBoxsetCover(tag, paths.last());
    });
}

void CBLookupItemList::didDroppedFileOnCover(const QString& path, int tag)
{
    // With the setting at 2 the value refers to the dropped file where it lies. Otherwise the file
    // is decoded and passed on as picture data, and a new JPEG is stored.
    if (CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesDroppingCoverImage) == 2) {
        setBoxsetCover(tag, path);
        return;
    }
    // Any other setting: the file is imported as the cover, as dropped picture data is.
    didDroppedDataOnCover(QImage(path), tag);
}

void CBLookupItemList::didDroppedDataOnCover(const QImage& image, int tag)
{
    // The cast gives null for a value of another type, and isBoxset refuses null, so value can be
    // used below without a further test. A file that could not be decoded arrives here as a null
    // image and changes nothing.
    auto* value = dynamic_cast<CBLookupItem*>(panelValue());
    if (image.isNull() || !isBoxset(value) || (tag != 1 && tag != 2) || !rootDocument())
        return;
    // Stored as that cover of the box set, the way a file is imported on commit.
    QByteArray data;
    {
        // The inner scope closes the buffer before data is handed on. Whatever the dropped format
        // was, the bytes are JPEG at quality 90, so transparency is lost.
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 90);
    }
    const bool internal = CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesSaveImageIn) == 1;
    const QString directory = internal ? rootDocument()->internalCoverDirectory()
                                       : CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesSaveImageFolder);
    // The internal folder is used when the setting is 1, and also when another setting has no
    // folder filled in. The last argument is true in exactly these two cases.
    if (!value->saveCoverData(data, directory.isEmpty() ? rootDocument()->internalCoverDirectory() : directory, tag,
                              internal || directory.isEmpty())) {
        CBDebugLog(QStringLiteral("The dropped cover could not be stored"));
        return;
    }
    // saveCoverData worked on the value and not through the row, so the row is told to renew its
    // key paths. The stored cover is then read back from the value, because the path was not
    // chosen here.
    if (m_currentSelectedItem)
        m_currentSelectedItem->changeValuesForAllKeyPaths();
    loadBoxsetCover(tag, value->valueForKey(coverKey(tag)).toString());
}

void CBLookupItemList::setCoverForItems(const QString& path, const QString& key, int coverType)
{
    // Text made of blanks is ignored, while a truly empty path goes on and clears the cover.
    if (!path.isEmpty() && path.trimmed().isEmpty())
        return;
    CBObject* value = panelValue();
    if (!value)
        return;
    // A file in the temporary folder is imported whatever the setting, since a path there cannot
    // be relied on to last. With setting 1 other files are imported too. With another setting
    // "/data/a.jpg" is stored as a plain path, and nothing is copied here.
    const bool inTemporary = !path.isEmpty() && QFileInfo(path).absoluteFilePath().startsWith(QDir::tempPath());
    const bool internal = CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesSaveImageIn) == 1;
    if (path.isEmpty() || (!inTemporary && !internal)) {
        if (coverType == 1 || coverType == 2)
            value->setValueForKey(path.isEmpty() ? QVariant() : QVariant(path), key);
        return;
    }
    // Already one of the collection's own covers: nothing to import.
    if (!path.contains(QLatin1Char('/')))
        return;
    // Values that are not box sets are left alone here. A failed import is logged and the method
    // returns normally, so the caller gets no sign of it.
    if (auto* boxset = dynamic_cast<CBLookupItem*>(value); boxset && isBoxset(value)) {
        if (!boxset->loadCoverFromFile(path, coverType))
            CBDebugLog(QStringLiteral("The cover %1 could not be imported").arg(path));
    }
}

void CBLookupItemList::findCover(int tag)
{
    static const QString kSearchWindow = QStringLiteral("CBSearchImagesController");
    // The member keeps the window alive after this method returns; search is a plain pointer to
    // it. It is null where the window class cannot be made.
    m_searchImagesController = CBWindowController::modalWindowWithSubClass(kSearchWindow);
    CBWindowController* search = m_searchImagesController.get();
    if (!search || !m_currentSelectedItem)
        return;
    search->setRootDocument(rootDocument());
    // The window is driven by selector names, so this file needs no header of it. A renamed
    // selector would not be noticed by the compiler.
    search->performSelector(QStringLiteral("setKeywords:"), {m_currentSelectedItem->getImageKeywords()});
    const CBCoverSearchSettings settings = coverSearchSettingsForTag(tag);
    // The image type joins the row's own parameters in a copy of the list, so the row's result is
    // not changed.
    QVariantList params = m_currentSelectedItem->getImageParams().toList();
    if (!settings.imageType.isEmpty())
        params.append(CBImageSearchInputs::param(QStringLiteral("imagetype"), settings.imageType));
    search->performSelector(QStringLiteral("setImageParams:"), {QVariant(params)});
    search->performSelector(QStringLiteral("setPoweredString:"), {settings.poweredString});
    search->performSelector(QStringLiteral("setHideSearchPanel:"), {settings.hideSearchPanel});
    search->performSelector(QStringLiteral("setDoNotifyServer:"), {settings.doNotifyServer});
    search->performSelector(QStringLiteral("setNotificationParams:"), {m_currentSelectedItem->getNotificationParams()});
    search->centerOnMainWindow();
    // The path can be read once the modal loop has ended. An empty path keeps the present cover,
    // and tags other than 1 and 2 run the search without storing a result here.
    search->showModal();
    const QString filePath = search->valueForKey(QStringLiteral("filePath")).toString();
    if (!filePath.isEmpty() && (tag == 1 || tag == 2))
        setBoxsetCover(tag, filePath);
}

CBCoverSearchSettings CBLookupItemList::coverSearchSettingsForTag(int tag)
{
    CBCoverSearchSettings settings;
    // Tag 2 has no case and gets the defaults of the struct. Tags 5, 6 and 7 share the image type,
    // but 5 alone of them also hides the search panel.
    switch (tag) {
    case 1:
        settings.doNotifyServer = true;
        break;
    case 3:
        settings.imageType = QStringLiteral("previewart");
        break;
    case 4:
        settings.imageType = QStringLiteral("movieposter");
        settings.poweredString = QStringLiteral("Images provided by the online image sources");
        settings.hideSearchPanel = true;
        break;
    case 5:
        settings.imageType = QStringLiteral("backdrop");
        settings.hideSearchPanel = true;
        break;
    case 6:
    case 7:
        settings.imageType = QStringLiteral("backdrop");
        break;
    default:
        break;
    }
    return settings;
}

// ---- Value images ----

void CBLookupItemList::setOnSelectedValues(const QString& key, const QVariant& value)
{
    // The write goes to each selected row, while the open panel shows just the current one and is
    // refreshed from it. Rearranging comes last, so that the list's order can follow the new
    // values.
    for (CBProxyLookupListItem* row : selectedRows())
        row->setValueForKey(value, key);
    if (m_currentPanel && m_currentSelectedItem)
        m_currentPanel->refreshFromRow(m_currentSelectedItem);
    m_mainArrayController->rearrangeObjects();
}

void CBLookupItemList::performDragDropOperation(const QString& path, int tag)
{
    // Tag 1 is the image and tag 2 the template image. Dropped files and files chosen in
    // browseForFile both end here.
    if (tag == 1 || tag == 2)
        setOnSelectedValues(tag == 1 ? QStringLiteral("Image") : QStringLiteral("TemplateImage"), path);
    else
        m_mainArrayController->rearrangeObjects();
}

bool CBLookupItemList::shouldShowFilename(const QString& fileName)
{
    // Folders and names without an extension pass, so that the user can walk through folders.
    // "a.PNG" passes because case is ignored; "a.gif" does not, unless it is a folder.
    const QFileInfo info(fileName);
    const QString extension = info.suffix();
    if (extension.isEmpty() || extension == QLatin1String("/") || info.isDir())
        return true;
    CBDebugLog(QStringLiteral("Ext: '%1'").arg(extension));
    return extension.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0
           || extension.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0
           || extension.compare(QLatin1String("jpeg"), Qt::CaseInsensitive) == 0;
}

void CBLookupItemList::browseForFile(int tag)
{
    CBPanelOptions options;
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.canCreateDirectories = false;
    options.allowedFileTypes = {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg")};
    QWidget* parent = m_currentPanel ? static_cast<QWidget*>(m_currentPanel) : window();
    CBModalRunner::shared().beginOpenPanelSheet(options, parent, [this, tag](const QStringList& paths) {
        if (paths.isEmpty())
            return;
        performDragDropOperation(paths.last(), tag);
    });
}

void CBLookupItemList::clearField(int tag)
{
    // Stores empty text, unlike setBoxsetCover with its null variant, and does so on each selected
    // row.
    if (tag == 1 || tag == 2)
        setOnSelectedValues(tag == 1 ? QStringLiteral("Image") : QStringLiteral("TemplateImage"), QString());
}

// ---- Links ----

void CBLookupItemList::URLGoButtonClicked()
{
    CBObject* value = panelValue();
    const QString link = value ? value->valueForKey(QStringLiteral("URL")).toString() : QString();
    // fromUserInput adds a scheme to a link typed without one. With no value or no link the button
    // does nothing.
    if (!link.isEmpty())
        CBUrlOpener::shared().openUrl(QUrl::fromUserInput(link));
}

void CBLookupItemList::imageURLGoButtonClicked()
{
    CBObject* value = panelValue();
    const QString link = value ? value->valueForKey(QStringLiteral("ImageUrl")).toString() : QString();
    if (!link.isEmpty())
        CBUrlOpener::shared().openUrl(QUrl::fromUserInput(link));
}

// ---- Combo-box sources ----

QStringList CBLookupItemList::comboSource(const QString& entity)
{
    // Asks contains and not for a filled list, so an entity without records is also answered from
    // the cache. Records added later do not show up while the entry stays in m_comboSources.
    if (m_comboSources.contains(entity))
        return m_comboSources.value(entity);
    CBManagedObjectContext* moc = context();
    // Without a context nothing is cached, so a later call tries again.
    if (!moc)
        return {};
    CBFetchRequest request(entity);
    QString error;
    QList<CBManagedObject*> values = moc->executeFetchRequest(request, &error);
    QVariantList sorted;
    for (CBManagedObject* value : values)
        sorted.append(CBVariant(value));
    // Stores by sort name, conditions as they come, the others by their sort text.
    if (entity == QLatin1String("Store"))
        CBSortDescriptor::sortList(sorted, {CBSortDescriptor(QStringLiteral("SortName"), true)});
    else if (entity != QLatin1String("Condition"))
        CBSortDescriptor::sortList(sorted, {CBSortDescriptor(QStringLiteral("theSortName"), true)});
    // The names are taken after sorting because the sort key is not the text shown. Sorting the
    // names themselves could give another order.
    QStringList names;
    for (const QVariant& value : sorted)
        names.append(CBObjectFromVariant(value)->valueForKey(QStringLiteral("DisplayName")).toString());
    m_comboSources.insert(entity, names);
    return names;
}
