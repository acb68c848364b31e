/*
 * Runs the cover images of the edit screen, from showing the item's pictures to writing the chosen
 * ones back. Three well records hold a path, a message and a caption for front, back and backdrop;
 * the file panel, image search, drops and Clear all end in setCover, which records the path and
 * shows it. Nothing reaches the items until setCoverForItems compares each item's stored path with
 * the screen's and either stores the path or imports the file. A null path means cleared, while an
 * empty but non-null one means untouched during a multiple edit, so the two must be kept apart
 * throughout. The wells work before their widgets exist: texts are kept in the record and shown
 * once buildCoverWells has run.
 */
#include "edit/CBEditItemWithOutletsBase.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBImageDroppedAction.h"
#include "mainwindow/CBImageView.h"
#include "model/CBImageSearchInputs.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBWholeFile.h"
#include "shell/CBApplication.h"
#include "shell/CBCloudServices.h"
#include "shell/CBDocument.h"

#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <utility>

namespace {

// The search window is made from this name at run time and driven by selectors, so its type is not
// needed here and its absence only disables the command.
const QString kSearchImagesClass = QStringLiteral("CBSearchImagesController");

// These numbers travel as widget tags, selector arguments and the type handed to the items, so a
// changed value must be changed in all of those places.
enum CoverType { FrontCover = 1, BackCover = 2, PreviewArt = 3, MoviePoster = 4, Backdrop = 5, LastBackdrop = 7 };

CBUserDefaults& defaults()
{
    return CBUserDefaults::standardUserDefaults();
}

// An image waiting to be imported: dropped data or a downloaded picture.
bool isTemporaryFile(const QString& path)
{
    // The added slash makes this a test for the folder itself: with a temporary folder of /tmp,
    // "/tmpfiles/a.jpg" does not match. Both sides are cleaned, so "/tmp/../home/a.jpg" counts as
    // "/home/a.jpg" and does not match either.
    const QString temporary = QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/');
    return QDir::cleanPath(path).startsWith(temporary);
}

// Where a stored or chosen path lies: "~" expanded, a bare file name in the collection's images.
QString resolvedPath(const QString& path, const CBDocument* document)
{
    // The tilde is expanded first, so that "~/a.jpg" is already a path with slashes when the test
    // for a bare name comes. "a.jpg" becomes the image folder plus "/a.jpg"; without a document it
    // is returned as it is.
    const QString expanded = CBImageStorage::expandTilde(path);
    if (!expanded.isEmpty() && !expanded.contains(QLatin1Char('/')) && document)
        return document->internalCoverDirectory() + QLatin1Char('/') + expanded;
    return expanded;
}

// The picture in a file, read the program's one way (a regular file of bounded size that decodes);
// null when it is none.
QImage readPicture(const QString& path)
{
    const std::optional<QByteArray> bytes = CBImageStorage::readImageFile(path, CBImageStorage::ImageCheck::DecodesAsImage);
    // Bytes that could not be read and bytes that do not decode both end as a null image, so
    // callers need only one isNull test.
    return bytes ? QImage::fromData(*bytes) : QImage();
}

} // namespace

// The wells hand drops, cuts and deletes to the screen with their tag as the cover type.
class CBCoverWellDelegate : public QObject, public CBImageViewDelegate
{
public:
    // The parent owns this object through Qt, but the screen is only borrowed: it must stay alive
    // as long as the wells can still send events.
    CBCoverWellDelegate(CBEditItemWithOutletsBase* screen, QObject* parent) : QObject(parent), m_screen(screen) {}

    std::optional<bool> didDroppedData(const QImage& image, CBImageView* view) override
    {
        return m_screen->didDroppedData(image, view->tag());
    }
    std::optional<bool> didDroppedFile(const QString& path, CBImageView* view) override
    {
        return m_screen->didDroppedFile(path, view->tag());
    }
    // Deleting goes through clearCover, so the null path that marks a cleared cover is recorded as
    // well as shown.
    std::optional<bool> didDeleteDataOnImageView(CBImageView* view) override
    {
        m_screen->clearCover(view->tag());
        return true;
    }
    // A cut removes the image exactly as a delete does; nothing is put on the clipboard here.
    std::optional<bool> didCutDataOnImageView(CBImageView* view) override { return didDeleteDataOnImageView(view); }

private:
    CBEditItemWithOutletsBase* m_screen;
};

// Makes the cover state readable by key and the commands callable by selector. Selector calls skip
// the buttons and their enabled state, so the commands check their own conditions again.
void CBEditItemWithOutletsBase::registerCoverKeys(CBClass& cls)
{
    using T = CBEditItemWithOutletsBase;
    cls.addKey(QStringLiteral("frontCoverPath"), &T::frontCoverPath);
    cls.addKey(QStringLiteral("backCoverPath"), &T::backCoverPath);
    cls.addKey(QStringLiteral("backdropPath"), &T::backdropPath);
    // One method answers for all the wells, so each message key needs a small function that fixes
    // the cover type.
    cls.addKey(QStringLiteral("frontCoverMessage"), [](const CBObject* o) {
        return QVariant(static_cast<const T*>(o)->coverMessage(FrontCover));
    });
    cls.addKey(QStringLiteral("backCoverMessage"), [](const CBObject* o) {
        return QVariant(static_cast<const T*>(o)->coverMessage(BackCover));
    });
    cls.addKey(QStringLiteral("backdropMessage"), [](const CBObject* o) {
        return QVariant(static_cast<const T*>(o)->coverMessage(Backdrop));
    });
    // The preview art and the movie poster have no place on these screens.
    cls.addKey(QStringLiteral("previewArtPath"), [](const CBObject*) { return QVariant(); });
    cls.addKey(QStringLiteral("moviePosterPath"), [](const CBObject*) { return QVariant(); });
    cls.addKey(QStringLiteral("moviePostersAreSame"), [](const CBObject*) { return QVariant(false); });
    cls.addOperation(QStringLiteral("setFrontCover:"), &T::setFrontCover);
    cls.addOperation(QStringLiteral("setBackCover:"), &T::setBackCover);
    cls.addOperation(QStringLiteral("setBackdrop:"), &T::setBackdrop);
    cls.addOperation(QStringLiteral("loadFrontCover:"), &T::loadFrontCover);
    cls.addOperation(QStringLiteral("loadBackCover:"), &T::loadBackCover);
    cls.addOperation(QStringLiteral("loadBackdrop:"), &T::loadBackdrop);
    cls.addOperation(QStringLiteral("clearCover:"), &T::clearCover);
    cls.addOperation(QStringLiteral("browseForCover:"), &T::browseForCover);
    cls.addOperation(QStringLiteral("findCover:"), &T::findCover);
    // The selector ends in a colon and so may bring a sender, but uploadCover takes no argument;
    // the wrapper drops whatever was passed.
    cls.addOperation(QStringLiteral("uploadCover:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->uploadCover();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("processDroppedImageFile:"), &T::processDroppedImageFile);
}

// ---- The wells ----

CBEditItemWithOutletsBase::CoverWell* CBEditItemWithOutletsBase::coverWell(int coverType)
{
    // as_const picks the const overload; without it this function would call itself forever.
    // Casting the const away is allowed because this object is not const here.
    return const_cast<CoverWell*>(std::as_const(*this).coverWell(coverType));
}

const CBEditItemWithOutletsBase::CoverWell* CBEditItemWithOutletsBase::coverWell(int coverType) const
{
    // Types 1 and 2 have a well each, and 5, 6 and 7 share the third. Other numbers, such as 0, 3,
    // 4 or 8, give null, which callers taking a type from outside must check before using the
    // result.
    if (coverType == FrontCover)
        return &m_coverWells[0];
    if (coverType == BackCover)
        return &m_coverWells[1];
    if (coverType >= Backdrop && coverType <= LastBackdrop)
        return &m_coverWells[2];
    return nullptr;
}

// Builds one tab and one pane for each entry of the table below. The widgets belong to the
// container; the well records only keep pointers to them, through which later loads reach the
// screen.
void CBEditItemWithOutletsBase::buildCoverWells(QWidget* container)
{
    auto* delegate = new CBCoverWellDelegate(this, container);
    struct Page
    {
        int type;
        const char* well;
        const char* caption;
        const char* message;
        const char* name;
        const char* title;
    };
    const Page pages[] = {
        {FrontCover, "frontImageView", "frontLabel", "frontCoverMessage", "Front", "Front Cover"},
        {BackCover, "backImageView", "backLabel", "backCoverMessage", "Back", "Back Cover"},
        {Backdrop, "backdropView", "backdropLabel", "backdropMessage", "Backdrop", "Backdrop"},
    };

    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* coverIndex = new QTabBar(container);
    coverIndex->setObjectName(QStringLiteral("coverIndex"));
    coverIndex->setDrawBase(false);
    coverIndex->setExpanding(true);
    layout->addWidget(coverIndex);
    auto* stack = new QStackedWidget(container);
    stack->setObjectName(QStringLiteral("coverStack"));
    layout->addWidget(stack, 1);
    // Tab and pane numbers agree because the loop adds one of each per page. The first addTab
    // already signals index 0 while the stack is still empty, which does no harm: the stack shows
    // its first pane by itself.
    QObject::connect(coverIndex, &QTabBar::currentChanged, stack, &QStackedWidget::setCurrentIndex);

    // Both answers are taken once, when the screen is built, so the buttons do not follow later
    // changes; findCover and uploadCover ask again when they run.
    const bool canFind = canFindCover();
    const bool canUpload = canUploadCover();
    for (const Page& page : pages) {
        coverIndex->addTab(QLatin1String(page.title));
        auto* pane = new QWidget(stack);
        auto* paneLayout = new QVBoxLayout(pane);
        paneLayout->setContentsMargins(0, 4, 0, 0);
        // The table holds only types 1, 2 and 5, which all have a well, so the pointer needs no
        // test. A new page needs its type in coverWell first.
        CoverWell& well = *coverWell(page.type);
        well.view = new CBImageView(pane);
        well.view->setObjectName(QLatin1String(page.well));
        // The delegate reads this tag back as the cover type of a drop, cut or delete.
        well.view->setTag(page.type);
        well.view->setDelegate(delegate);
        well.view->setMinimumSize(220, 220);
        auto* inWell = new QVBoxLayout(well.view);
        well.messageLabel = new QLabel(well.view);
        well.messageLabel->setObjectName(QLatin1String(page.message));
        well.messageLabel->setAlignment(Qt::AlignCenter);
        // The label lies over the image view, so mouse events must pass through it to reach the
        // view.
        well.messageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        well.messageLabel->setEnabled(false);
        inWell->addWidget(well.messageLabel);
        paneLayout->addWidget(well.view, 1);
        well.captionLabel = new QLabel(pane);
        well.captionLabel->setObjectName(QLatin1String(page.caption));
        well.captionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Without this a long path in the caption would force the whole pane to be at least as
        // wide as the text.
        well.captionLabel->setMinimumWidth(1);
        paneLayout->addWidget(well.captionLabel);

        auto* buttons = new QHBoxLayout;
        // Names a button from its action and page, so "browse" and "Front" give
        // "browseFrontButton". The tag carries the cover type.
        auto addButton = [&](const char* action, const QString& title, bool enabled, auto&& run) {
            auto* button = new QPushButton(title, pane);
            button->setObjectName(QStringLiteral("%1%2Button").arg(QLatin1String(action), QLatin1String(page.name)));
            button->setProperty("tag", page.type);
            button->setEnabled(enabled);
            // The command and the type are captured by value, because the click comes long after
            // this loop and its page table are gone.
            QObject::connect(button, &QPushButton::clicked, button, [run, type = page.type] {
                CBRunGuarded("cover button", [&] { run(type); });
            });
            buttons->addWidget(button);
        };
        addButton("browse", QStringLiteral("Browse…"), true, [this](int type) { browseForCover(type); });
        addButton("clear", QStringLiteral("Clear"), true, [this](int type) { clearCover(type); });
        addButton("find", QStringLiteral("Find…"), canFind, [this](int type) { findCover(type); });
        if (page.type == FrontCover)
            addButton("upload", QStringLiteral("Upload"), canUpload, [this](int) { uploadCover(); });
        paneLayout->addLayout(buttons);
        stack->addWidget(pane);
        // What was loaded before the window was built shows now.
        if (well.caption.isNull() && well.message.isNull())
            showCoverWell(well);
        else
            loadCoverWell(well, well.path);
    }
}

// Puts a record's texts on the screen. Before the widgets are built it does nothing, and the texts
// wait in the record.
void CBEditItemWithOutletsBase::showCoverWell(CoverWell& well)
{
    if (!well.view)
        return;
    well.messageLabel->setText(well.message);
    // Null, not merely empty, is the sign that a picture is showing and the label must be out of
    // its way.
    well.messageLabel->setVisible(!well.message.isNull());
    well.captionLabel->setText(well.caption);
    well.captionLabel->setToolTip(well.caption);
}

// ---- Paths and showing them ----

QString CBEditItemWithOutletsBase::coverPath(int coverType) const
{
    // A type without a well answers null, the same value as a cleared cover.
    const CoverWell* well = coverWell(coverType);
    return well ? well->path : QString();
}

QString CBEditItemWithOutletsBase::frontCoverPath() const
{
    return coverPath(FrontCover);
}

QString CBEditItemWithOutletsBase::backCoverPath() const
{
    return coverPath(BackCover);
}

QString CBEditItemWithOutletsBase::backdropPath() const
{
    return coverPath(Backdrop);
}

QString CBEditItemWithOutletsBase::coverMessage(int coverType) const
{
    const CoverWell* well = coverWell(coverType);
    return well ? well->message : QString();
}

// Every change of a cover made on the screen comes through here. The path is recorded even when
// its file cannot be read, so the well may say that there is no image while the path is still
// kept.
void CBEditItemWithOutletsBase::setCover(int coverType, const QString& path)
{
    CoverWell* well = coverWell(coverType);
    if (!well)
        return;
    well->path = path;
    if (coverType == FrontCover)
        loadFrontCover(path);
    else if (coverType == BackCover)
        loadBackCover(path);
    else
        loadBackdrop(path);
}

void CBEditItemWithOutletsBase::setFrontCover(const QString& path)
{
    setCover(FrontCover, path);
}

void CBEditItemWithOutletsBase::setBackCover(const QString& path)
{
    setCover(BackCover, path);
}

void CBEditItemWithOutletsBase::setBackdrop(const QString& path)
{
    setCover(Backdrop, path);
}

// Only shows the path: the recorded one stays, and that is what setCoverForItems later writes. Use
// setFrontCover to change the cover itself.
void CBEditItemWithOutletsBase::loadFrontCover(const QString& path)
{
    loadCoverWell(*coverWell(FrontCover), path);
}

void CBEditItemWithOutletsBase::loadBackCover(const QString& path)
{
    loadCoverWell(*coverWell(BackCover), path);
}

void CBEditItemWithOutletsBase::loadBackdrop(const QString& path)
{
    loadCoverWell(*coverWell(Backdrop), path);
}

// Null reads as cleared, empty in a multiple edit as "Multiple", and anything else is read from
// disk. Each case leaves a caption that is not null, even when empty, by which buildCoverWells
// tells a loaded well from one never loaded.
void CBEditItemWithOutletsBase::loadCoverWell(CoverWell& well, const QString& path)
{
    const bool multiple = isEditingMultiple();
    QImage image;
    if (path.isNull()) {
        well.caption = multiple ? QStringLiteral("Clear") : QString(QLatin1String(""));
        well.message = multiple ? QStringLiteral("Clear") : QStringLiteral("No image");
    } else if (path.isEmpty() && multiple) {
        // Untouched in multiple edit: each item keeps its own.
        well.caption = QStringLiteral("Multiple");
        well.message = QStringLiteral("Multiple");
    } else {
        // A temporary file shows its picture without a caption; other paths appear as they were
        // given, before a bare name is resolved.
        well.caption = isTemporaryFile(path) ? QString(QLatin1String("")) : path;
        image = readPicture(resolvedPath(path, rootDocument()));
        // An unreadable file keeps its path: only the well says so.
        if (!image.isNull())
            well.message = QString();
        else
            well.message = &well == coverWell(BackCover) ? QStringLiteral("Image does not exist") : QStringLiteral("No image");
    }
    // In the cases without a picture the image is still null here, which empties the view of the
    // one shown before.
    if (well.view)
        well.view->setImage(image);
    showCoverWell(well);
}

// ---- Commands ----

void CBEditItemWithOutletsBase::clearCover(int coverType)
{
    // The path must be null rather than empty: in a multiple edit an empty one would read as
    // untouched, and the items would keep their covers.
    if (coverWell(coverType))
        setCover(coverType, QString());
}

// The answer arrives later through the callback, so this returns before a file is chosen. An empty
// list leaves the cover as it was.
void CBEditItemWithOutletsBase::browseForCover(int coverType)
{
    if (!coverWell(coverType))
        return;
    CBPanelOptions options;
    options.allowedFileTypes = {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg")};
    CBModalRunner::shared().beginOpenPanelSheet(options, isWindowLoaded() ? window() : nullptr,
                                                [this, coverType](const QStringList& paths) {
                                                    if (!paths.isEmpty())
                                                        setCover(coverType, paths.constFirst());
                                                });
}

bool CBEditItemWithOutletsBase::canFindCover() const
{
    return CBWindowController::canMakeWindowWithSubClass(kSearchImagesClass);
}

void CBEditItemWithOutletsBase::findCover(int coverType)
{
    if (!coverWell(coverType))
        return;
    // The Find button is disabled in this case, but the "findCover:" selector can still arrive
    // here.
    if (!canFindCover()) {
        CBDebugLog(QStringLiteral("No window class %1: findCover skipped").arg(kSearchImagesClass));
        return;
    }
    // The controller stays in the member after the search, and the next search replaces and frees
    // it.
    m_searchImagesController = CBWindowController::modalWindowWithSubClass(kSearchImagesClass);
    CBCollectible* item = lastEditedItem();
    if (!m_searchImagesController || !item)
        return;
    CBWindowController* search = m_searchImagesController.get();
    const bool backdrop = coverType >= Backdrop;
    QVariantList keywords = item->getImageKeywords().toList();
    // The item's further words help to find its covers, not its backdrops.
    if (coverType == FrontCover || coverType == BackCover)
        keywords += item->getAdditionalKeywords().toList();
    QVariantList params = item->getImageParams().toList();
    if (backdrop)
        params.append(CBImageSearchInputs::param(QStringLiteral("imagetype"), QStringLiteral("backdrop")));
    search->setRootDocument(rootDocument());
    // The inputs are passed by selector, as the controller is known here only by its base class,
    // and all of them before the window is loaded.
    search->performSelector(QStringLiteral("setKeywords:"), {QVariant(keywords)});
    search->performSelector(QStringLiteral("setImageParams:"), {QVariant(params)});
    search->performSelector(QStringLiteral("setPoweredString:"), {QString(QLatin1String(""))});
    search->performSelector(QStringLiteral("setHideSearchPanel:"), {false});
    search->performSelector(QStringLiteral("setDoNotifyServer:"), {coverType == FrontCover});
    search->performSelector(QStringLiteral("setNotificationParams:"), {item->getNotificationParams()});
    search->loadWindow();
    // Qt::Dialog keeps the search a window of its own although it gets a parent. Setting a parent
    // hides a widget, so this has to come before showModal.
    if (isWindowLoaded())
        search->window()->setParent(window(), Qt::Dialog);
    search->showModal();
    // The result is read after the modal run has ended; an empty path means nothing was chosen and
    // the cover stays.
    const QString file = search->valueForKey(QStringLiteral("filePath")).toString();
    if (!file.isEmpty())
        setCover(coverType, file);
}

bool CBEditItemWithOutletsBase::canUploadCover() const
{
    return CBCloudServices::installed() != nullptr;
}

void CBEditItemWithOutletsBase::uploadCover()
{
    CBCollectible* item = lastEditedItem();
    if (!item)
        return;
    CBCloudServices* cloud = CBCloudServices::installed();
    if (!cloud) {
        CBDebugLog(QStringLiteral("No cloud services installed: uploadCover skipped"));
        return;
    }
    // The upload reads the item's front cover: the one shown (none: "No cover specified") is lent
    // for it and given back.
    const QString earlier = item->FrontCover();
    item->setFrontCover(frontCoverPath());
    const std::optional<CBAlert> alert = CBCloudServices::uploadCover(*cloud, item);
    // The item carries the screen's path only during the upload call. It is put back before any
    // alert, so an upload alone does not change the item's cover.
    item->setFrontCover(earlier);
    // Asked to sign in instead: the sign-in window is the answer, not an error beside it.
    if (alert)
        CBModalRunner::shared().beginAlertSheet(*alert, isWindowLoaded() ? window() : nullptr, {});
}

// ---- Drops ----

bool CBEditItemWithOutletsBase::didDroppedFile(const QString& path, int coverType)
{
    CoverWell* well = coverWell(coverType);
    if (!well)
        return false;
    // The file is read before the preference is looked at, so something that is no picture never
    // brings up the question.
    const QImage image = readPicture(path);
    if (image.isNull()) {
        CBDebugLog(QStringLiteral("Dropped file refused, not a picture: %1").arg(path));
        return false;
    }
    const qlonglong choice = defaults().integerForKey(kPreferencesDroppingCoverImage);
    if (choice == 2) {
        setCover(coverType, path);
        return true;
    }
    if (choice == 1) {
        processDroppedImageData(image, coverType);
        return true;
    }
    // A question still open from an earlier drop is closed first, then its answer state is
    // replaced; the latest drop is the one that gets answered.
    closeImageDroppedAction();
    m_dontAskAgainForDropFileAction = false;
    m_droppedImageFile = path;
    m_droppedImageFileTag = coverType;
    QWidget* anchor = well->view;
    // The question opens 8 pixels below the middle of the well: for one of 220 by 220 that is the
    // point (110, 118), turned into screen coordinates.
    const QPoint below = anchor ? anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() / 2 + 8)) : QPoint();
    QWidget* question = CBImageDroppedAction::open(isWindowLoaded() ? window() : nullptr, below,
                                                   [this](int tag, bool dontAskAgain) {
                                                       m_dontAskAgainForDropFileAction = dontAskAgain;
                                                       // The tick is stored just before this call because
                                                       // processDroppedImageFile reads it from the member.
                                                       processDroppedImageFile(tag);
                                                   });
    m_imageDroppedActionPopup = question;
    // An earlier question may be destroyed only after a new one has opened, so the pointer is
    // cleared only if it still names this one.
    QObject::connect(question, &QObject::destroyed, [this, question] {
        if (m_imageDroppedActionPopup == question)
            m_imageDroppedActionPopup = nullptr;
    });
    return false;
}

bool CBEditItemWithOutletsBase::didDroppedData(const QImage& image, int coverType)
{
    if (!coverWell(coverType))
        return false;
    processDroppedImageData(image, coverType);
    return true;
}

// Any tag other than 1 or 2 drops the waiting file and closes the question without changing the
// cover.
void CBEditItemWithOutletsBase::processDroppedImageFile(int tag)
{
    if (!m_droppedImageFile.isEmpty()) {
        // The file is taken out of the member before it is used, so a second answer finds nothing
        // to process.
        const QString file = std::exchange(m_droppedImageFile, QString());
        // A linked file stays where it lies for now; setCoverForItems still imports it on commit
        // when kPreferencesSaveImageIn is 1. For a copy the file is read again, and if it has
        // become unreadable since the drop the null image is ignored.
        if (tag == 2)
            setCover(m_droppedImageFileTag, file);
        else if (tag == 1)
            processDroppedImageData(readPicture(file), m_droppedImageFileTag);
    }
    closeImageDroppedAction();
    // Only a real answer is remembered. The stored number is the one didDroppedFile tests, so
    // after "copy" with the tick set the next drop finds 1 and is copied without asking.
    if (m_dontAskAgainForDropFileAction && (tag == 1 || tag == 2))
        defaults().setObject(tag, kPreferencesDroppingCoverImage);
}

void CBEditItemWithOutletsBase::processDroppedImageData(const QImage& image, int coverType)
{
    // The folder the picture will be imported into must be usable before it is taken.
    if (!coverWell(coverType) || !CBImageStorage::prepareFolder(CBImageStorage::storageFolder(nullptr))
        || image.isNull())
        return;
    const QString path = CBApplication::sharedApplication()->temporaryFile() + QStringLiteral(".jpg");
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    // The picture is encoded in memory first, so a failed encoding writes no file. On either
    // failure the well keeps what it showed; the error text is empty if the encoding was what
    // failed.
    if (!image.save(&buffer, "JPG", 50) || !CBWholeFile::write(path, jpeg, &error)) {
        CBSystemLog(QStringLiteral("Could not write the dropped picture to %1: %2").arg(path, error));
        return;
    }
    setCover(coverType, path);
}

QWidget* CBEditItemWithOutletsBase::imageDroppedActionPopup() const
{
    return m_imageDroppedActionPopup;
}

void CBEditItemWithOutletsBase::closeImageDroppedAction()
{
    // The member is emptied before the window closes, so the destroyed handler finds nothing left
    // to clear, and a repeated call does nothing.
    if (QWidget* question = std::exchange(m_imageDroppedActionPopup, nullptr)) {
        question->hide();
        question->close();
    }
}

// ---- Writing on commit ----

void CBEditItemWithOutletsBase::setCoverForItems(const QList<CBCollectible*>& items, const QString& key, int coverType)
{
    setCoverForItems(coverPath(coverType), items, key, coverType);
}

void CBEditItemWithOutletsBase::setCoverForItems(const QString& path, const QList<CBCollectible*>& items,
                                                 const QString& key, int coverType)
{
    if (coverType < FrontCover || coverType > LastBackdrop)
        return;
    // Multiple edit: untouched leaves every item its own.
    if (isEditingMultiple() && !path.isNull() && path.isEmpty())
        return;
    CBDebugLog(QStringLiteral("coverpref: %1").arg(defaults().integerForKey(kPreferencesDroppingCoverImage)));
    // An item already holding the path keeps it as it is: no second copy of an imported file.
    QList<CBCollectible*> changing;
    // Collects the items whose stored path really differs; null and empty count as the same. With
    // "a.jpg" chosen, an item holding "a.jpg" is left out and one holding "b.jpg" is kept.
    for (CBCollectible* item : items) {
        const QString stored = item->valueForKey(key).toString();
        if (stored != path && !(stored.isEmpty() && path.isEmpty()))
            changing.append(item);
    }
    if (changing.isEmpty())
        return;
    // A picture in the temporary folder is imported whatever the preference says, since its file
    // may not last. With the preference at 1, "/home/pictures/a.jpg" is imported too; otherwise
    // that path is stored unchanged.
    const bool import = !path.isEmpty()
                        && (isTemporaryFile(path) || defaults().integerForKey(kPreferencesSaveImageIn) == 1);
    if (!import) {
        // A cleared cover also ends here, since an empty path is never imported: the items then
        // get the empty path.
        for (CBCollectible* item : changing)
            item->setCover(path, QString(), coverType);
        return;
    }
    const QString source = resolvedPath(path, rootDocument());
    // The source is checked once before any item is touched, so an unreadable file leaves all of
    // them as they were.
    bool imported = !readPicture(source).isNull();
    for (CBCollectible* item : changing) {
        // The first failed import ends the loop, so a single alert is shown however many items
        // were to change.
        if (!imported)
            break;
        imported = item->loadCoverFromFile(source, coverType);
    }
    if (imported)
        return;
    CBAlert alert;
    alert.messageText = QStringLiteral("The picture could not be stored.");
    alert.informativeText = QStringLiteral("\"%1\" could not be read as a picture or copied into the image folder. "
                                           "The previous picture was kept.")
                                .arg(source);
    alert.buttons = {QStringLiteral("OK")};
    CBModalRunner::shared().runAlert(alert, isWindowLoaded() ? window() : nullptr);
}
