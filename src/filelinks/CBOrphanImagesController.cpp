/*
 * Compares the image files in the storage folder with the paths held by the collection's records,
 * and offers the unmatched ones for the trash. A scan first gathers the record paths, then fills
 * one list of items, which the table, the thumbnails and the summary labels all read. The table
 * model keeps no data of its own, so a change to the list must be followed by a reload of the
 * views and a label update. Ticks live in the items and decide what is removed, while the
 * selection lives in the two views, which copy it to each other. Scanning and ticking also work
 * before the window is built.
 */
#include "filelinks/CBOrphanImagesController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBProduct.h"
#include "lookup/CBSearchResultImage.h"
#include "lookup/CBThumbnailBrowserView.h"
#include "platform/CBModalRunner.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The columns of the list, in order.
const QStringList& orphanImagesColumnKeys()
{
    // The position here is the column number: data() turns a column into a key through this list,
    // and the header titles keep the same order. Column 0 must stay the tick column, since the
    // model tests for it by number.
    static const QStringList keys{QStringLiteral("isChecked"), QStringLiteral("filename"), QStringLiteral("path"),
                                  QStringLiteral("size")};
    return keys;
}

// The extensions listed, compared exactly as the folder gives them.
bool orphanImagesListedExtension(const QString& suffix)
{
    // Case and spelling both count: "a.jpg" is listed, while "a.JPG" and "a.jpeg" are passed over
    // and so cannot be offered for removal.
    static const QSet<QString> listed{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("gif"),
                                      QStringLiteral("bmp"), QStringLiteral("tiff")};
    return listed.contains(suffix);
}

// The attributes in which records keep image files (and a local link's file, which may be one).
const QStringList& orphanImagesStoredPathAttributes()
{
    // An attribute that holds image files must be named here, or the scan takes the files it
    // refers to for unused ones.
    static const QStringList names{QStringLiteral("FrontCover"),  QStringLiteral("BackCover"),
                                   QStringLiteral("Backdrop"),    QStringLiteral("PreviewArt"),
                                   QStringLiteral("MoviePoster"), QStringLiteral("Image"),
                                   QStringLiteral("TemplateImage"), QStringLiteral("URL")};
    return names;
}

// Gives the cleaned form that the scan looks up among the record paths, which are cleaned in the
// same way. For example "/a/Images/" and "x.jpg" join to "/a/Images//x.jpg" and come out as
// "/a/Images/x.jpg".
QString orphanImagesFullPath(const QString& folder, const QString& name)
{
    return QDir::cleanPath(folder + QLatin1Char('/') + name);
}

// Whether `folder` is a trash's "files" folder: "<data home>/Trash/files", or a volume's
// ".Trash/<uid>/files" or ".Trash-<uid>/files".
bool orphanImagesIsTrashFilesFolder(const QString& folder)
{
    // Checks the last folder name first, then climbs. For "/mnt/.Trash/1000/files" the name is
    // "files", one step up is "1000", and a second step up is ".Trash", which matches.
    const QDir files(folder);
    if (files.dirName() != QLatin1String("files"))
        return false;
    // cdUp() changes the object it is called on and fails when the parent does not exist, so each
    // step works on a copy and a failure means no trash.
    QDir trash(files);
    if (!trash.cdUp())
        return false;
    const QString name = trash.dirName();
    if (name == QLatin1String("Trash") || name.startsWith(QLatin1String(".Trash-")))
        return true;
    QDir parent(trash);
    return parent.cdUp() && parent.dirName() == QLatin1String(".Trash");
}

// Moves the file to the user's trash. Qt moves the file into the working folder when it cannot
// set up the home trash (a plain file in its place, a missing data folder), so the home trash's
// folders are made first and anything that did not land in a trash is put back.
bool orphanImagesMoveToTrash(const QString& path)
{
    // With no data folder the path below would become "/Trash" at the root, so the move is refused
    // before anything is touched.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return false;
    const QString homeTrash = dataHome + QStringLiteral("/Trash");
    // Both folders have to exist: "files" takes the moved file and "info" the note of where it
    // came from. If either cannot be made, the image is not touched.
    for (const QString& part : {QStringLiteral("/files"), QStringLiteral("/info")}) {
        if (!QFileInfo(homeTrash + part).isDir() && !QDir().mkpath(homeTrash + part))
            return false;
    }
    // Gives the trash folder to its owner alone, as mkpath() creates folders with the default
    // permissions.
    QFile::setPermissions(homeTrash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString inTrash;
    // On success inTrash receives the file's new place, which is what the check below judges; a
    // true result alone does not prove that the file is in a trash.
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    if (orphanImagesIsTrashFilesFolder(QFileInfo(inTrash).absolutePath()))
        return true;
    CBSystemLog(QStringLiteral("The image %1 went to %2 instead of the trash").arg(path, inTrash));
    // The result stays false even once the file is moved back, so removeImages() keeps the item in
    // its list and reports it.
    QFile::rename(inTrash, path);
    return false;
}

} // namespace

// ---- The list's model ----

class CBOrphanImagesTableModel : public QAbstractTableModel
{
public:
    // Keeps a plain pointer to the controller and asks it for each cell, so the controller must
    // outlive the use of this model.
    CBOrphanImagesTableModel(CBOrphanImagesController* controller, QObject* parent)
        : QAbstractTableModel(parent), m_controller(controller)
    {
    }

    // Makes the view read all rows anew after the list has changed. A reset also drops the table's
    // selection, so a mere change of ticks goes through refreshChecks() instead.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    // Announces the whole tick column, because one click can change many rows. Selection and
    // scroll position are kept.
    void refreshChecks()
    {
        // With no rows the last index would be row -1, which is not a valid cell.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // The table is flat: a valid parent is a cell, and cells have no children.
        return parent.isValid() ? 0 : m_controller->numberOfRowsInTableView();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(orphanImagesColumnKeys().size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const QString key = orphanImagesColumnKeys().value(index.column());
        if (index.column() == 0) {
            // The tick column answers for the check state alone; otherwise the cell would show the
            // text of the boolean beside its box.
            if (role != Qt::CheckStateRole)
                return {};
            return m_controller->objectValue(key, index.row()).toBool() ? Qt::Checked : Qt::Unchecked;
        }
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return m_controller->objectValue(key, index.row());
        if (role == Qt::TextAlignmentRole && key == QLatin1String("size"))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (index.column() != 0 || role != Qt::CheckStateRole)
            return false;
        // The controller may tick other rows as well and then calls refreshChecks(), so no
        // dataChanged is emitted here.
        m_controller->setObjectValue(value.toInt() == Qt::Checked, orphanImagesColumnKeys().at(0), index.row());
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Cells are not editable; the tick box needs only the checkable flag for its clicks to
        // reach setData().
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (index.column() == 0)
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // Follows the order of the column keys. The tick column has an empty title, and value()
        // gives an empty string for a section out of range.
        static const QStringList titles{QString(), QStringLiteral("Filename"), QStringLiteral("Path"),
                                        QStringLiteral("Size")};
        return titles.value(section);
    }

private:
    CBOrphanImagesController* m_controller;
};

// ---- The item ----

CB_REGISTER_CLASS(CBOrphanImageItem, CBObject)
{
    using T = CBOrphanImageItem;
    // The first three keys have setters; imageUID and imageTitle are registered with getters
    // alone, since both are worked out from the path.
    cls.addKey(QStringLiteral("isChecked"), &T::isChecked, &T::setIsChecked);
    cls.addKey(QStringLiteral("path"), &T::path, &T::setPath);
    cls.addKey(QStringLiteral("size"), &T::size, &T::setSize);
    cls.addKey(QStringLiteral("imageUID"), &T::imageUID);
    cls.addKey(QStringLiteral("imageTitle"), &T::imageTitle);
}

QString CBOrphanImageItem::fileName() const
{
    // Works for both forms of the path: "x.jpg" and "/pics/x.jpg" both give "x.jpg".
    return QFileInfo(m_path).fileName();
}

QString CBOrphanImageItem::fullPath() const
{
    // Joins the scanned folder with the name instead of using the path, because the path may be a
    // bare name that would otherwise be looked for in the working folder.
    return orphanImagesFullPath(m_folder, fileName());
}

QImage CBOrphanImageItem::getImage()
{
    // The flag, not the image, records the attempt, so a file that cannot be read is tried once
    // and then keeps giving a null image. image() does not load and stays null until this has run.
    if (!m_imageLoaded) {
        m_image = QImage(fullPath());
        m_imageLoaded = true;
    }
    return m_image;
}

// ---- The controller ----

CB_REGISTER_CLASS(CBOrphanImagesController, CBWindowController)
{
    using T = CBOrphanImagesController;
    cls.addKey(QStringLiteral("progressValue"), &T::progressValue, &T::setProgressValue);
    cls.addKey(QStringLiteral("directoryPath"), &T::directoryPath, &T::setDirectoryPath);
    // Wraps a method without arguments as a named operation: the call's arguments are ignored and
    // the result is an invalid QVariant. The cast is unchecked, so the object must be of this
    // class.
    const auto action = [&cls](const QString& selector, void (T::*method)()) {
        cls.addOperation(selector, [method](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*method)();
            return QVariant();
        });
    };
    action(QStringLiteral("scan:"), &T::scan);
    action(QStringLiteral("selectAll:"), &T::selectAll);
    action(QStringLiteral("removeImages:"), &T::removeImages);
    action(QStringLiteral("changeView:"), &T::changeView);
    action(QStringLiteral("showHelp:"), &T::showHelp);
}

// The real trash is the default; setTrashMover() replaces it, and an empty mover makes every
// removal count as failed.
CBOrphanImagesController::CBOrphanImagesController()
    : m_trashMover(&orphanImagesMoveToTrash)
{
}

CBOrphanImagesController::~CBOrphanImagesController() = default;

// Builds the widgets, then sets the opening state and scans. The widgets belong to the dialog
// through their Qt parents, and the member pointers are null until this has run, which is why the
// other methods test them first.
void CBOrphanImagesController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("orphanImagesWindow"));
    dialog->setWindowTitle(QStringLiteral("Remove Unused Images"));
    dialog->resize(720, 520);

    auto* layout = new QVBoxLayout(dialog);
    auto* intro = new QLabel(QStringLiteral("These image files are not used by any item of the collection. "
                                            "Tick the files to move to the trash."),
                             dialog);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("Image folder:"), dialog));
    m_warningField = new QLabel(dialog);
    m_warningField->setObjectName(QStringLiteral("warningField"));
    m_warningField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folderRow->addWidget(m_warningField, 1);
    layout->addLayout(folderRow);
    auto* packageRow = new QHBoxLayout;
    packageRow->addWidget(new QLabel(QStringLiteral("Collection:"), dialog));
    m_warningField2 = new QLabel(dialog);
    m_warningField2->setObjectName(QStringLiteral("warningField2"));
    m_warningField2->setTextInteractionFlags(Qt::TextSelectableByMouse);
    packageRow->addWidget(m_warningField2, 1);
    layout->addLayout(packageRow);

    auto* viewRow = new QHBoxLayout;
    m_selectAllButton = new QCheckBox(QStringLiteral("Select All"), dialog);
    m_selectAllButton->setObjectName(QStringLiteral("selectAllButton"));
    // Uses clicked, which setChecked() does not emit, so a scan can clear the box without running
    // selectAll().
    QObject::connect(m_selectAllButton, &QCheckBox::clicked, dialog, [this] { selectAll(); });
    viewRow->addWidget(m_selectAllButton);
    viewRow->addStretch(1);
    m_segmentedControl = new QTabBar(dialog);
    m_segmentedControl->setObjectName(QStringLiteral("segmentedControl"));
    m_segmentedControl->addTab(QStringLiteral("List"));
    m_segmentedControl->addTab(QStringLiteral("Thumbnails"));
    m_segmentedControl->setDrawBase(false);
    // Connected after the tabs are added, because adding the first tab already emits
    // currentChanged, at a point when the pages do not exist yet.
    QObject::connect(m_segmentedControl, &QTabBar::currentChanged, dialog, [this] { changeView(); });
    viewRow->addWidget(m_segmentedControl);
    layout->addLayout(viewRow);

    m_tabView = new QStackedWidget(dialog);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    m_tableModel = new CBOrphanImagesTableModel(this, dialog);
    m_imagesTableView = new QTableView(m_tabView);
    m_imagesTableView->setObjectName(QStringLiteral("imagesTableView"));
    // Must come before the connection to selectionModel() below: setModel() gives the view a new
    // selection model, and a connection to an earlier one would hear nothing.
    m_imagesTableView->setModel(m_tableModel);
    m_imagesTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_imagesTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_imagesTableView->verticalHeader()->hide();
    m_imagesTableView->setShowGrid(false);
    m_imagesTableView->setAlternatingRowColors(true);
    m_imagesTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_imagesTableView->setColumnWidth(0, 28);
    m_imagesTableView->setColumnWidth(1, 180);
    m_imagesTableView->setColumnWidth(2, 360);
    m_imagesTableView->horizontalHeader()->setStretchLastSection(true);
    QObject::connect(m_imagesTableView->selectionModel(), &QItemSelectionModel::selectionChanged, dialog,
            [this] { copySelectionToBrowser(); });
    m_tabView->addWidget(m_imagesTableView);
    m_imagesBrowserView = new CBThumbnailBrowserView(m_tabView);
    m_imagesBrowserView->setObjectName(QStringLiteral("imagesBrowserView"));
    m_imagesBrowserView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_imagesBrowserView->setSelectionDidChange([this] { copySelectionToTable(); });
    m_tabView->addWidget(m_imagesBrowserView);
    layout->addWidget(m_tabView, 1);

    m_progressIndicator = new QProgressBar(dialog);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // The progress value runs from 0 to 1 and the bar takes whole numbers, so it is scaled by
    // 1000: 0.25 shows as 250.
    m_progressIndicator->setRange(0, 1000);
    layout->addWidget(m_progressIndicator);

    auto* summaryRow = new QHBoxLayout;
    m_countLabel = new QLabel(dialog);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_sizeLabel = new QLabel(dialog);
    m_sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    summaryRow->addWidget(m_countLabel);
    summaryRow->addSpacing(24);
    summaryRow->addWidget(m_sizeLabel);
    summaryRow->addStretch(1);
    layout->addLayout(summaryRow);

    auto* buttonRow = new QHBoxLayout;
    auto* help = new QPushButton(QStringLiteral("?"), dialog);
    help->setObjectName(QStringLiteral("helpButton"));
    help->setFixedWidth(32);
    QObject::connect(help, &QPushButton::clicked, dialog, [this] { showHelp(); });
    buttonRow->addWidget(help);
    auto* rescan = new QPushButton(QStringLiteral("Scan Again"), dialog);
    rescan->setObjectName(QStringLiteral("scanButton"));
    QObject::connect(rescan, &QPushButton::clicked, dialog, [this] { scan(); });
    buttonRow->addWidget(rescan);
    buttonRow->addStretch(1);
    m_deleteButton = new QPushButton(QStringLiteral("Delete Selected Images"), dialog);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    QFont deleteFont = m_deleteButton->font();
    deleteFont.setPixelSize(13);
    m_deleteButton->setFont(deleteFont);
    m_deleteButton->setStyleSheet(QStringLiteral("QPushButton:enabled { color: red; }"));
    // Buttons in a QDialog can otherwise be pressed by the Enter key; this one is left out of that
    // choice.
    m_deleteButton->setAutoDefault(false);
    QObject::connect(m_deleteButton, &QPushButton::clicked, dialog, [this] { removeImages(); });
    buttonRow->addWidget(m_deleteButton);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
    buttonRow->addWidget(close);
    layout->addLayout(buttonRow);

    // Opening: no list yet, the list view, the folders shown, then the scan.
    updateLabels();
    m_segmentedControl->setCurrentIndex(0);
    m_tabView->setCurrentIndex(0);
    m_warningField->setText(QDir::toNativeSeparators(folderToScan()));
    m_warningField2->setText(rootDocument() ? QDir::toNativeSeparators(rootDocument()->filePath()) : QString());
    m_progressIndicator->hide();
    // The scan runs to its end within this call, so the list is already filled when the dialog is
    // shown.
    scan();
    dialog->show();
}

QString CBOrphanImagesController::folderToScan() const
{
    // Passes null because only the folder is wanted here; scan() also asks whether it is the
    // internal one.
    return CBImageStorage::storageFolder(nullptr);
}

// Goes through the model's entities, fetches the path attributes of their records and adds up to
// two forms of each path: the full path as stored and, where the folder exists, the path with
// links resolved. Without a document, context or model the set is empty.
QSet<QString> CBOrphanImagesController::getImagesList() const
{
    QSet<QString> referenced;
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    const CBManagedObjectModel* model = context ? context->managedObjectModel() : nullptr;
    if (!model)
        return referenced;
    // A real path a folder at a time: resolving every stored path whole read each of its folders
    // again for every file in it, most of the check's time with tens of thousands of paths.
    QHash<QString, QString> realFolders;
    for (const auto& entity : model->entities()) {
        QStringList names;
        for (const QString& name : orphanImagesStoredPathAttributes()) {
            const CBAttributeDescription* attribute = entity->attributeNamed(name);
            // Each attribute once, on the entity that declares it (fetches include sub-entities).
            if (attribute && attribute->entity() == entity.get() && attribute->attributeType() == CBAttributeType::String)
                names.append(name);
        }
        // An entity that declares none of the path attributes needs no fetch.
        if (names.isEmpty())
            continue;
        CBFetchRequest request(entity->name());
        // Limits the fetch to the path attributes, as nothing else of the records is read.
        request.setPropertiesToFetch(names);
        QString error;
        const QList<CBManagedObject*> objects = context->executeFetchRequest(request, &error);
        if (!error.isEmpty())
            CBDebugLog(QStringLiteral("Orphan images: fetching %1 failed: %2").arg(entity->name(), error));
        for (const CBManagedObject* object : objects) {
            for (const QString& name : std::as_const(names)) {
                const QString stored = object->valueForKey(name).toString();
                if (stored.isEmpty())
                    continue;
                // Turned into a full path and cleaned, so that it can equal the text
                // orphanImagesFullPath() makes for a file of the folder.
                const QString path = QDir::cleanPath(CBImageStorage::processedPath(stored));
                referenced.insert(path);
                // A path through a linked folder, or a link itself, names the same file.
                const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
                // Skips a path without a slash and a file directly in the root folder, which have
                // no folder part to resolve.
                if (slash <= 0)
                    continue;
                // Take "/a/link/x.jpg", where "/a/link" leads to "/data/img". The last slash is at
                // 7, the folder part is "/a/link", and the rest "/x.jpg" put after the real folder
                // gives "/data/img/x.jpg".
                const QString folder = path.left(slash);
                // A folder that does not exist is kept in the table too, with an empty real path,
                // so it is also looked up only once.
                auto real = realFolders.find(folder);
                if (real == realFolders.end())
                    real = realFolders.insert(folder, QFileInfo(folder).canonicalFilePath());
                if (real->isEmpty())
                    continue;
                const QFileInfo file(*real + path.mid(slash));
                // The folder is already real here, so only the file itself can still be a link.
                // Its target is added as well; a link whose target is missing gives an empty path
                // and adds nothing.
                if (file.isSymLink()) {
                    const QString canonical = file.canonicalFilePath();
                    if (!canonical.isEmpty())
                        referenced.insert(canonical);
                } else {
                    // A missing file under its real folder names nothing either.
                    referenced.insert(file.filePath());
                }
            }
        }
    }
    return referenced;
}

// Rebuilds the list from the start, so earlier ticks are lost and the items are new objects. The
// record paths are read anew on each scan, before the folder is listed.
void CBOrphanImagesController::scan()
{
    if (m_progressIndicator) {
        m_progressIndicator->setValue(0);
        m_progressIndicator->show();
    }
    m_progressValue = 0.0;
    const QSet<QString> referenced = getImagesList();
    bool internal = true;
    // Also sets the flag that decides below whether an item shows its bare name or its full path.
    m_directoryPath = CBImageStorage::storageFolder(&internal);
    m_imagesToRemove.clear();
    // Set even if nothing is found, so imagesToRemove() can tell an empty result from no scan at
    // all.
    m_scanned = true;

    QStringList entries;
    // An empty path would make QDir list the working folder, so nothing is listed then.
    if (!m_directoryPath.isEmpty())
        entries = QDir(m_directoryPath).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (qsizetype index = 0; index < entries.size(); ++index) {
        // Progress moves on every twentieth entry, skipped files included. With 200 entries, index
        // 40 gives 0.2 and the bar shows 200.
        if (index % 20 == 0) {
            m_progressValue = double(index) / double(entries.size());
            if (m_progressIndicator)
                m_progressIndicator->setValue(int(m_progressValue * 1000));
        }
        const QString& name = entries.at(index);
        if (!orphanImagesListedExtension(QFileInfo(name).suffix()))
            continue;
        const QString full = orphanImagesFullPath(m_directoryPath, name);
        if (referenced.contains(full))
            continue;
        // Second test, for a folder or file reached through a link: if "/c/Images" leads to
        // "/data/img" and a record names "/data/img/a.jpg", the listed "/c/Images/a.jpg" matches
        // only by its real path.
        const QString canonical = QFileInfo(full).canonicalFilePath();
        if (!canonical.isEmpty() && referenced.contains(canonical))
            continue;
        auto item = std::make_shared<CBOrphanImageItem>();
        item->setPath(internal ? name : m_directoryPath + QLatin1Char('/') + name);
        item->setFolder(m_directoryPath);
        // An unreadable size counts 0.
        item->setSize(double(QFileInfo(full).size()) / 1000000.0);
        m_imagesToRemove.append(item);
    }

    m_progressValue = 1.0;
    if (m_progressIndicator)
        m_progressIndicator->setValue(1000);
    reloadViews();
    // New items start unticked, so the box must not stay ticked from the list before.
    if (m_selectAllButton)
        m_selectAllButton->setChecked(false);
    updateLabels();
    if (m_progressIndicator)
        m_progressIndicator->hide();
}

void CBOrphanImagesController::selectAll()
{
    // Before the window is built there is no box, and that counts as unticked.
    const bool checked = m_selectAllButton && m_selectAllButton->isChecked();
    for (const auto& item : std::as_const(m_imagesToRemove))
        item->setIsChecked(checked);
    if (m_tableModel)
        m_tableModel->refreshChecks();
    updateLabels();
}

// Works on the ticked items, not on the selected rows. Nothing is moved without a "Yes", and an
// empty choice ends without a question.
void CBOrphanImagesController::removeImages()
{
    // A separate list, because items are taken out of m_imagesToRemove while this one is walked.
    // It shares ownership, so an item stays alive after leaving the main list.
    Items ticked;
    for (const auto& item : std::as_const(m_imagesToRemove))
        if (item->isChecked())
            ticked.append(item);
    if (ticked.isEmpty())
        return;

    CBAlert question;
    question.messageText = QStringLiteral("Delete Selected Images");
    question.informativeText =
        QStringLiteral("The selected %1 image files will be deleted and moved to the trash. Are you sure?").arg(ticked.size());
    question.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
    // Any answer other than the first button, "Yes", leaves files and list as they are.
    if (CBModalRunner::shared().runAlert(question, isWindowLoaded() ? window() : nullptr) != CBAlertFirstButtonReturn)
        return;

    // Only what the trash took leaves the list; the rest stays, still ticked, and is reported.
    QStringList notMoved;
    for (const auto& item : std::as_const(ticked)) {
        const QString path = item->fullPath();
        if (m_trashMover && m_trashMover(path)) {
            // Shared pointers compare by object, so this removes exactly this item, whatever its
            // name.
            m_imagesToRemove.removeOne(item);
            continue;
        }
        CBSystemLog(QStringLiteral("The image %1 could not be moved to the trash").arg(QDir::toNativeSeparators(path)));
        notMoved.append(item->fileName());
    }
    // The views are refreshed before the report is shown, so the user sees what is left behind the
    // message.
    reloadViews();
    updateLabels();
    if (notMoved.isEmpty())
        return;
    CBAlert report;
    report.messageText = QStringLiteral("Not Moved to the Trash");
    report.informativeText = QStringLiteral("%1 image files could not be moved to the trash and were left in the folder:\n%2")
                                 .arg(notMoved.size())
                                 .arg(notMoved.join(QLatin1Char('\n')));
    report.buttons = {QStringLiteral("OK")};
    CBModalRunner::shared().runAlert(report, isWindowLoaded() ? window() : nullptr);
}

void CBOrphanImagesController::changeView()
{
    // The tab number is also the page number, so the tabs must keep the order in which the pages
    // were added.
    if (!m_segmentedControl || !m_tabView)
        return;
    const int index = m_segmentedControl->currentIndex();
    m_tabView->setCurrentIndex(index);
    // The thumbnails are read only once they are to be seen.
    if (index == 1 && !m_browserLoaded)
        reloadBrowser();
}

QString CBOrphanImagesController::helpPath()
{
    const CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    // The lower-case name is the first part of the path: an application called "Example" gives
    // "/example/manual/mac/topic/orphaned-images".
    const QString name = delegate ? delegate->applicationName().toLower() : QString();
    return QStringLiteral("/%1/manual/mac/topic/orphaned-images").arg(name);
}

void CBOrphanImagesController::showHelp()
{
    const CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    if (!delegate) {
        CBDebugLog(QStringLiteral("showHelp: skipped: no application delegate"));
        return;
    }
    delegate->openURL(QUrl(delegate->serviceURL(CBServiceHost::WebSite, helpPath())));
}

int CBOrphanImagesController::numberOfRowsInTableView() const
{
    return int(m_imagesToRemove.size());
}

QVariant CBOrphanImagesController::objectValue(const QString& columnKey, int row) const
{
    // A row out of range gives an invalid value, which shows as an empty cell.
    if (row < 0 || row >= m_imagesToRemove.size())
        return {};
    const CBOrphanImageItem* item = m_imagesToRemove.at(row).get();
    if (columnKey == QLatin1String("isChecked"))
        return item->isChecked();
    if (columnKey == QLatin1String("filename"))
        return item->fileName();
    if (columnKey == QLatin1String("path"))
        return item->path();
    // Rounded to two decimals: 1,234,567 bytes are held as 1.234567 and shown as "1.23 MB", while
    // 4,000 bytes show as "0.00 MB".
    if (columnKey == QLatin1String("size"))
        return QString::asprintf("%.02f MB", item->size());
    return {};
}

void CBOrphanImagesController::setObjectValue(const QVariant& value, const QString& columnKey, int row)
{
    if (columnKey != QLatin1String("isChecked") || row < 0 || row >= m_imagesToRemove.size())
        return;
    const bool checked = value.toBool();
    const QList<int> selected = selectedRows();
    QList<int> rows{row};
    // With rows 1, 2 and 3 selected, ticking row 2 sets all three to its new state, not each to
    // its opposite; ticking row 5 changes row 5 alone.
    if (selected.contains(row))
        rows = selected;
    for (int each : std::as_const(rows))
        if (each >= 0 && each < m_imagesToRemove.size())
            m_imagesToRemove.at(each)->setIsChecked(checked);
    // Needed for the other rows changed here, since the click came from one cell only.
    if (m_tableModel)
        m_tableModel->refreshChecks();
    updateLabels();
}

int CBOrphanImagesController::numberOfItemsInImageBrowser() const
{
    return m_scanned ? int(m_imagesToRemove.size()) : 0;
}

// The list keeps ownership: the pointer must not be deleted, nor kept across a scan or a removal.
// An index out of range gives null.
CBOrphanImageItem* CBOrphanImagesController::imageBrowserItemAtIndex(int index) const
{
    return index >= 0 && index < m_imagesToRemove.size() ? m_imagesToRemove.at(index).get() : nullptr;
}

QString CBOrphanImagesController::countText() const
{
    qsizetype ticked = 0;
    for (const auto& item : m_imagesToRemove)
        ticked += item->isChecked() ? 1 : 0;
    return QStringLiteral("%1 of %2 images").arg(ticked).arg(m_imagesToRemove.size());
}

QString CBOrphanImagesController::sizeText() const
{
    // Adds the exact sizes and rounds only the sums, so the total can differ slightly from the sum
    // of the rounded sizes in the rows.
    double ticked = 0.0;
    double all = 0.0;
    for (const auto& item : m_imagesToRemove) {
        all += item->size();
        if (item->isChecked())
            ticked += item->size();
    }
    return QString::asprintf("%.02f MB of %.02f MB", ticked, all);
}

bool CBOrphanImagesController::canDelete() const
{
    // False for an empty list, so the delete button is disabled when there is nothing to remove.
    return std::any_of(m_imagesToRemove.begin(), m_imagesToRemove.end(),
                       [](const auto& item) { return item->isChecked(); });
}

// To be called after each change of ticks or list, as the labels and the button do not follow the
// items by themselves.
void CBOrphanImagesController::updateLabels()
{
    if (m_countLabel)
        m_countLabel->setText(countText());
    if (m_sizeLabel)
        m_sizeLabel->setText(sizeText());
    if (m_deleteButton)
        m_deleteButton->setEnabled(canDelete());
}

QList<int> CBOrphanImagesController::selectedRows() const
{
    QList<int> rows;
    if (!m_imagesTableView)
        return rows;
    for (const QModelIndex& index : m_imagesTableView->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model returns rows in the order of its ranges, so they are sorted to give
    // callers rising row numbers.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CBOrphanImagesController::selectRows(const QList<int>& rows)
{
    if (!m_imagesTableView)
        return;
    QItemSelection selection;
    // Selects each row from the first to the last column, because selectedRows() counts a row only
    // when all its columns are selected. Rows outside the list are ignored.
    for (int row : rows)
        if (row >= 0 && row < m_tableModel->rowCount())
            selection.select(m_tableModel->index(row, 0), m_tableModel->index(row, m_tableModel->columnCount() - 1));
    // Replaces the old selection, and an empty list clears it. The change also reaches
    // copySelectionToBrowser(), so the thumbnails follow unless a copy is already under way.
    m_imagesTableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void CBOrphanImagesController::reloadViews()
{
    if (m_tableModel)
        m_tableModel->reload();
    // Marks the thumbnails as out of date. If they are on show they are rebuilt at once; otherwise
    // they are emptied and changeView() rebuilds them when their tab is opened.
    m_browserLoaded = false;
    if (m_tabView && m_tabView->currentIndex() == 1)
        reloadBrowser();
    else if (m_imagesBrowserView)
        m_imagesBrowserView->setResults({});
}

void CBOrphanImagesController::reloadBrowser()
{
    if (!m_imagesBrowserView)
        return;
    CBThumbnailBrowserModel::ImageResults results;
    // One result for each item, in list order, so that row n means the same file in both views.
    // Copying the selection by row number depends on this.
    for (const auto& item : std::as_const(m_imagesToRemove)) {
        auto result = std::make_shared<CBSearchResultImage>();
        result->setThumbFile(item->fullPath());
        result->setDescription(item->imageTitle());
        results.append(result);
    }
    m_imagesBrowserView->setResults(results);
    // Must be set before the copy below, which returns at once while the thumbnails count as not
    // loaded.
    m_browserLoaded = true;
    copySelectionToBrowser();
}

// The list and the thumbnails share one selection: a change in either replaces the other's.
void CBOrphanImagesController::copySelectionToBrowser()
{
    // The flag stops the echo: selecting here can call copySelectionToTable(), which would write
    // the selection back. While the thumbnails are not loaded their rows do not match the list;
    // reloadBrowser() copies the selection later.
    if (m_syncingSelection || !m_browserLoaded || !m_imagesBrowserView)
        return;
    m_syncingSelection = true;
    QItemSelection selection;
    // The thumbnails have one cell for each file, in column 0, so a row is selected by that single
    // index.
    QAbstractItemModel* model = m_imagesBrowserView->model();
    for (int row : selectedRows())
        selection.select(model->index(row, 0), model->index(row, 0));
    m_imagesBrowserView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncingSelection = false;
}

void CBOrphanImagesController::copySelectionToTable()
{
    if (m_syncingSelection || !m_imagesBrowserView)
        return;
    // Held while the table changes, because its selectionChanged signal runs
    // copySelectionToBrowser() before selectRows() returns.
    m_syncingSelection = true;
    QList<int> rows;
    for (const QModelIndex& index : m_imagesBrowserView->selectionModel()->selectedIndexes())
        rows.append(index.row());
    selectRows(rows);
    m_syncingSelection = false;
}
