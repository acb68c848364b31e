/*
 * Runs the window that scans audio files, shows them as albums or as single files, and turns the
 * chosen ones into albums of the collection. The scan fills a scanner of its own on a worker
 * thread; its lists are then moved into m_scanner, whose lists the outline model shows by address,
 * so a changed list has to be followed by a reload. Adding goes through proceedAdding and
 * addItems, which work in short turns of the event loop, drop the handled nodes from the lists and
 * save the document. Paths and the hide option live in the user defaults, and a scan reads them
 * from there, not from the widgets. The scan and the add both run a nested event loop, so user
 * actions can arrive while they are under way.
 */
#include "addfiles/CBAddFilesController.h"

#include "addfiles/CBAddFilesChooserWindow.h"
#include "addfiles/CBAddFilesOutlineModel.h"
#include "addfiles/CBAddFilesScanningWindow.h"
#include "addfiles/CBLinkTracksWindow.h"
#include "addfiles/CBTrackOrderWindow.h"
#include "audiofiles/CBAddFilesAlbums.h"
#include "audiofiles/CBTagReader.h"
#include "audiofiles/CBTagWriter.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "model/CBAlbum.h"
#include "platform/CBModalRunner.h"
#include "platform/CBWholeFile.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBRunOfSaves.h"

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <future>

// Makes the methods callable by selector name. Arguments come as a list of variants, and
// a.value(0) gives an invalid variant when the list is empty, so a call without arguments doesn't
// read past its end.
CB_REGISTER_CLASS(CBAddFilesController, CBWindowController)
{
    using T = CBAddFilesController;
    // What the album sheet sends when it links music files, and the window's own actions.
    cls.addOperation(QStringLiteral("setAddFilesdelegate:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setAddFilesdelegate(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setViewMode:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setViewMode(a.value(0).toInt());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setExternalCollectible:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setExternalCollectible(CBCast<CBCollectible>(a.value(0)));
        return QVariant();
    });
    // The lists are set to nothing by the sheet: nil empties them.
    cls.addOperation(QStringLiteral("setItems:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->items().clear();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setFolderItems:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->folderItems().clear();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setFilteredItems:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->filteredItems() = CBAddFilesItemList();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("getLatestPathToScan"),
                     [](CBObject* o, const QVariantList&) { return QVariant(static_cast<T*>(o)->getLatestPathToScan()); });
    cls.addOperation(QStringLiteral("linkingTracksWindow"), [](CBObject* o, const QVariantList&) {
        return QVariant::fromValue<QObject*>(static_cast<T*>(o)->linkingTracksWindow());
    });
    cls.addOperation(QStringLiteral("close"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->close();
        return QVariant();
    });
    // Wraps a method that takes a sender, which is the first argument of the call. What the sender
    // is matters to some of them: scan: and switchGetTitleFrom: act differently for a null sender,
    // and both read its tag.
    const auto action = [&cls](const char* selector, void (T::*method)(CBObject*)) {
        cls.addOperation(QString::fromLatin1(selector), [method](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*method)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    action("scan:", &T::scan);
    action("selectItemToLink:", &T::selectItemToLink);
    action("browseForFile:", &T::browseForFile);
    action("changeView:", &T::changeView);
    action("toggleHideLinkedFiles:", &T::toggleHideLinkedFiles);
    action("switchGetTitleFrom:", &T::switchGetTitleFrom);
    action("selectAll:", &T::selectAll);
    action("expand:", &T::expand);
    action("collapse:", &T::collapse);
    action("addCheckedFiles:", &T::addCheckedFiles);
    action("addSelectedFiles:", &T::addSelectedFiles);
    action("openLinkingWindow:", &T::openLinkingWindow);
    action("searchTitle:", &T::searchTitle);
    action("cancelLinkingWindow:", &T::cancelLinkingWindow);
    action("closeWindow:", &T::closeWindow);
    action("showAddFilesHelp:", &T::showAddFilesHelp);
    action("showAddBatchHelp:", &T::showAddBatchHelp);
    action("showLinkSelectedFileHelp:", &T::showLinkSelectedFileHelp);
    action("visitTagLib:", &T::visitTagLib);
}

namespace {

CBUserDefaults& cbAddFilesDefaults()
{
    return CBUserDefaults::standardUserDefaults();
}

// The tag of a sender that has one (0 when it has none).
int cbAddFilesSenderTag(CBObject* sender)
{
    return sender ? sender->valueForKey(QStringLiteral("tag")).toInt() : 0;
}

// Every node below `node`, `node` included.
void cbAddFilesCollect(const CBAddFilesItem* node, QSet<const CBAddFilesItem*>& into)
{
    into.insert(node);
    for (const CBAddFilesItemPtr& child : node->children())
        cbAddFilesCollect(child.get(), into);
}

// Compares by pointer, not by content, so two nodes with the same title are told apart. Only the
// list's own level is searched; the children of its nodes are left as they are.
void cbAddFilesRemoveFrom(CBAddFilesItemList& list, const QSet<const CBAddFilesItem*>& nodes)
{
    list.removeIf([&nodes](const CBAddFilesItemPtr& node) { return nodes.contains(node.get()); });
}

// "contains[cd]": letter case and diacritics ignored.
QString cbAddFilesFolded(const QString& text)
{
    // Decomposing first splits an accented letter into its base letter and a combining mark, which
    // the loop then drops: "Café" becomes "Cafe" and, folded, "cafe". Both sides of a comparison
    // have to go through here.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    return folded.toCaseFolded();
}

// One hook shared by the controllers, made on first use. runScan copies it into the progress
// handler, so a hook set during a scan takes effect with the next one.
CBAddFilesController::ScanProgressHook& cbAddFilesScanProgressHook()
{
    static CBAddFilesController::ScanProgressHook hook;
    return hook;
}

// What the scan's worker has reported last; the scanning window shows it on the main thread.
struct CBAddFilesProgressState
{
    QMutex mutex;
    QString upper;
    QString lower;
    double value = 0;
    bool counted = true;
    // True from the moment a queued call is posted until that call has read the state. The worker
    // sets it and the main thread clears it, both with the mutex held.
    bool deliveryPending = false;
};

} // namespace

CBAddFilesController::CBAddFilesController() = default;

CBAddFilesController::~CBAddFilesController()
{
    // A scan still running (the window torn down meanwhile) stops before its scanner goes.
    if (m_runningScanner)
        m_runningScanner->cancel();
    // The windows are also children of the dialog. If the dialog went first, these pointers have
    // become null and deleting them does nothing.
    delete m_linkingWindow.data();
    delete m_scanningWindow.data();
    delete m_linkingTracksWindow.data();
    delete m_reorderingTracksWindow.data();
}

void CBAddFilesController::setScanProgressHookForTesting(ScanProgressHook hook)
{
    cbAddFilesScanProgressHook() = std::move(hook);
}

// ---- Set-up ----

void CBAddFilesController::windowDidLoad()
{
    // Builds the widgets in code, then puts the controller in its starting state. Many methods
    // test their widgets for null because they can be called before this has run.
    QDialog* dialog = window();
    dialog->setObjectName(windowNibName());
    dialog->setWindowTitle(QStringLiteral("Add from Audio Files"));
    dialog->setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    auto* layout = new QVBoxLayout(dialog);

    // The source: a folder of audio files or an iTunes Library XML file.
    auto* modes = new QHBoxLayout;
    m_folderModeButton = new QToolButton(dialog);
    m_folderModeButton->setObjectName(QStringLiteral("scanfolder"));
    m_folderModeButton->setText(QStringLiteral("Music Folder"));
    m_libraryModeButton = new QToolButton(dialog);
    m_libraryModeButton->setObjectName(QStringLiteral("scanitunes"));
    m_libraryModeButton->setText(QStringLiteral("iTunes Library"));
    for (QToolButton* button : {m_folderModeButton.data(), m_libraryModeButton.data()}) {
        button->setCheckable(true);
        // Auto-exclusive buttons with the same parent behave as one group, so checking one
        // unchecks the other.
        button->setAutoExclusive(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        modes->addWidget(button);
    }
    modes->addStretch();
    layout->addLayout(modes);
    // clicked() comes from the user and not from setChecked(), so updateLayout can set the buttons
    // to match the mode without calling back into changeViewTo.
    QObject::connect(m_folderModeButton, &QToolButton::clicked, dialog, [this] { changeViewTo(CBAudioFileScanner::FolderMode); });
    QObject::connect(m_libraryModeButton, &QToolButton::clicked, dialog, [this] { changeViewTo(CBAudioFileScanner::LibraryMode); });

    auto* source = new QHBoxLayout;
    m_fieldLabel = new QLabel(dialog);
    m_fieldLabel->setObjectName(QStringLiteral("fieldLabel"));
    m_filePathField = new QLineEdit(dialog);
    m_filePathField->setObjectName(QStringLiteral("filePathField"));
    m_filePathField->setReadOnly(true);
    m_iTunesPathField = new QLineEdit(dialog);
    m_iTunesPathField->setObjectName(QStringLiteral("iTunesPathField"));
    m_iTunesPathField->setReadOnly(true);
    m_chooseButton = new QPushButton(dialog);
    m_chooseButton->setObjectName(QStringLiteral("chooseButton"));
    m_scanNewButton = new QPushButton(QStringLiteral("Scan New Files"), dialog);
    m_scanNewButton->setObjectName(QStringLiteral("scanNewButton"));
    m_scanNewButton->setToolTip(QStringLiteral("Scan, leaving out the files already linked to tracks"));
    m_scanAllButton = new QPushButton(QStringLiteral("Scan All Files"), dialog);
    m_scanAllButton->setObjectName(QStringLiteral("scanAllButton"));
    source->addWidget(m_fieldLabel);
    source->addWidget(m_filePathField, 1);
    source->addWidget(m_iTunesPathField, 1);
    source->addWidget(m_chooseButton);
    source->addWidget(m_scanNewButton);
    source->addWidget(m_scanAllButton);
    layout->addLayout(source);
    QObject::connect(m_chooseButton, &QPushButton::clicked, dialog, [this] { browseForFile(); });
    // The tag decides the hide option in runScan: 0 switches on hiding of linked files, 1 switches
    // it off. Either choice is stored and stays in force after the scan.
    QObject::connect(m_scanNewButton, &QPushButton::clicked, dialog, [this] { scanWithTag(0); });
    QObject::connect(m_scanAllButton, &QPushButton::clicked, dialog, [this] { scanWithTag(1); });

    auto* options = new QHBoxLayout;
    m_selectAllButton = new QCheckBox(QStringLiteral("Tick All"), dialog);
    m_selectAllButton->setObjectName(QStringLiteral("selectAllButton"));
    m_hideLinkedFilesButton = new QCheckBox(QStringLiteral("Hide files already linked"), dialog);
    m_hideLinkedFilesButton->setObjectName(QStringLiteral("hideLinkedFilesButton"));
    m_expandButton = new QPushButton(QStringLiteral("Expand All"), dialog);
    m_expandButton->setObjectName(QStringLiteral("expandButton"));
    m_collapseButton = new QPushButton(QStringLiteral("Collapse All"), dialog);
    m_collapseButton->setObjectName(QStringLiteral("collapseButton"));
    m_filesFound = new QLabel(dialog);
    m_filesFound->setObjectName(QStringLiteral("filesFound"));
    options->addWidget(m_selectAllButton);
    options->addWidget(m_hideLinkedFilesButton);
    options->addWidget(m_expandButton);
    options->addWidget(m_collapseButton);
    options->addStretch();
    options->addWidget(new QLabel(QStringLiteral("Albums found:"), dialog));
    options->addWidget(m_filesFound);
    layout->addLayout(options);
    // Connected to clicked() and not to toggled(): runScan ticks this box by code, and that must
    // not run selectAll a second time.
    QObject::connect(m_selectAllButton, &QCheckBox::clicked, dialog, [this] { selectAll(); });
    QObject::connect(m_hideLinkedFilesButton, &QCheckBox::clicked, dialog, [this] { toggleHideLinkedFiles(); });
    QObject::connect(m_expandButton, &QPushButton::clicked, dialog, [this] { expand(); });
    QObject::connect(m_collapseButton, &QPushButton::clicked, dialog, [this] { collapse(); });

    m_outlineModel = new CBAddFilesOutlineModel(dialog);
    m_filesOutlineView = new QTreeView(dialog);
    m_filesOutlineView->setObjectName(QStringLiteral("filesOutlineView"));
    m_filesOutlineView->setModel(m_outlineModel);
    m_filesOutlineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_filesOutlineView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_filesOutlineView->setDragDropMode(QAbstractItemView::DragDrop);
    m_filesOutlineView->setDefaultDropAction(Qt::MoveAction);
    m_filesOutlineView->setDragEnabled(true);
    m_filesOutlineView->setAcceptDrops(true);
    m_filesOutlineView->setDropIndicatorShown(true);
    m_filesOutlineView->setAlternatingRowColors(true);
    m_filesOutlineView->setUniformRowHeights(true);
    m_filesOutlineView->setMinimumHeight(280);
    QHeaderView* header = m_filesOutlineView->header();
    header->setStretchLastSection(true);
    header->resizeSection(CBAddFilesOutlineModel::CheckColumn, 64);
    header->resizeSection(CBAddFilesOutlineModel::IconColumn, 28);
    header->resizeSection(CBAddFilesOutlineModel::TitleColumn, 230);
    header->resizeSection(CBAddFilesOutlineModel::ArtistColumn, 150);
    header->resizeSection(CBAddFilesOutlineModel::TrackNrColumn, 40);
    header->resizeSection(CBAddFilesOutlineModel::LengthColumn, 56);
    header->resizeSection(CBAddFilesOutlineModel::FileColumn, 170);
    layout->addWidget(m_filesOutlineView, 1);
    m_outlineModel->setCheckedChangedHandler([this] { updateButtonsAvailability(); });
    m_outlineModel->setNodesDroppedHandler(
        [this](const CBAddFilesItemList& nodes, bool collapse) { selectNodes(nodes, collapse); });
    // Has to come after setModel, which gives the view a new selection model; a connection made
    // earlier would be to the old one.
    QObject::connect(m_filesOutlineView->selectionModel(), &QItemSelectionModel::selectionChanged, dialog,
                     [this] { updateButtonsAvailability(); });

    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton(QStringLiteral("?"), dialog);
    help->setObjectName(QStringLiteral("addFilesHelpButton"));
    help->setFixedWidth(32);
    help->setToolTip(QStringLiteral("Help"));
    auto* batchHelp = new QPushButton(QStringLiteral("?"), dialog);
    batchHelp->setObjectName(QStringLiteral("addBatchHelpButton"));
    batchHelp->setFixedWidth(32);
    auto* linkHelp = new QPushButton(QStringLiteral("?"), dialog);
    linkHelp->setObjectName(QStringLiteral("linkSelectedFileHelpButton"));
    linkHelp->setFixedWidth(32);
    m_batchAddCheckedButton = new QPushButton(QStringLiteral("Add Ticked Albums"), dialog);
    m_batchAddCheckedButton->setObjectName(QStringLiteral("batchAddCheckedButton"));
    m_addButton = new QPushButton(QStringLiteral("Add Selected Album..."), dialog);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_linkButton = new QPushButton(QStringLiteral("Link to Existing Album..."), dialog);
    m_linkButton->setObjectName(QStringLiteral("linkButton"));
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    auto* tagLib = new QPushButton(QStringLiteral("TagLib"), dialog);
    tagLib->setObjectName(QStringLiteral("visitTagLibButton"));
    tagLib->setToolTip(QStringLiteral("Tags are read and written with TagLib: opens its web page"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Return could press this
    // one and open a web page.
    tagLib->setAutoDefault(false);
    buttons->addWidget(help);
    buttons->addWidget(tagLib);
    buttons->addStretch();
    buttons->addWidget(batchHelp);
    buttons->addWidget(m_batchAddCheckedButton);
    buttons->addWidget(m_addButton);
    buttons->addWidget(linkHelp);
    buttons->addWidget(m_linkButton);
    buttons->addSpacing(16);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    QObject::connect(help, &QPushButton::clicked, dialog, [this] { showAddFilesHelp(); });
    QObject::connect(batchHelp, &QPushButton::clicked, dialog, [this] { showAddBatchHelp(); });
    QObject::connect(linkHelp, &QPushButton::clicked, dialog, [this] { showLinkSelectedFileHelp(); });
    QObject::connect(m_batchAddCheckedButton, &QPushButton::clicked, dialog, [this] { addCheckedFiles(); });
    QObject::connect(m_addButton, &QPushButton::clicked, dialog, [this] { addSelectedFiles(); });
    QObject::connect(m_linkButton, &QPushButton::clicked, dialog, [this] { openLinkingWindow(); });
    QObject::connect(close, &QPushButton::clicked, dialog, [this] { closeWindow(); });
    QObject::connect(tagLib, &QPushButton::clicked, dialog, [this] { visitTagLib(); });

    m_linkingWindow = new CBAddFilesChooserWindow(this, dialog);
    m_scanningWindow = new CBAddFilesScanningWindow(dialog);
    m_linkingTracksWindow = new CBLinkTracksWindow(this, dialog);
    m_reorderingTracksWindow = new CBTrackOrderWindow(this, dialog);

    // The base set-up, then the music window's: grouped, drops regroup.
    m_filesFound->setText(QStringLiteral("0"));
    m_addButton->setEnabled(false);
    m_linkButton->setEnabled(false);
    m_batchAddCheckedButton->setEnabled(false);
    // The hide option and the two paths carry over from the last use through the defaults, while
    // the ticks, the expanded state and the mode start afresh.
    m_hideLinkedFilesButton->setChecked(cbAddFilesDefaults().boolForKey(kAddFilesHideLinkedFile));
    m_selectAllButton->setChecked(true);
    m_justAddedCollectibles.clear();
    m_isExpanded = true;
    m_alreadyScannedOnce = false;
    m_fromFileName = false;
    m_scanner.viewMode = CBAudioFileScanner::FolderMode;
    m_filePathField->setText(cbAddFilesDefaults().stringForKey(kAddFilesLatestPathToScan));
    m_iTunesPathField->setText(cbAddFilesDefaults().stringForKey(kAddFilesLatestiTunesLibraryToBrowse));
    // The list is handed over by address. Later scans replace its contents in place and just call
    // reload(), so m_scanner.folderItems has to remain the same object for as long as the model
    // shows it.
    m_outlineModel->setRoots(&m_scanner.folderItems, false);
    m_outlineModel->setAcceptsDrops(true);
    updateLayout();
    dialog->resize(980, 600);
}

// Puts away the chooser and cancels the link and track-order windows before the base class
// finishes closing, so none of them is left working for a closed window. A controller with a
// delegate leaves the screen flag alone.
void CBAddFilesController::windowWillClose()
{
    hideChooser();
    if (m_linkingTracksWindow)
        m_linkingTracksWindow->cancelLinkingWindow();
    if (m_reorderingTracksWindow)
        m_reorderingTracksWindow->cancelReorderingTracksWindow();
    // The window the document opened is the one the screen flag is about, not the sheet's.
    if (!m_addFilesdelegate)
        cbAddFilesDefaults().setObject(false, kAddFilesScreenIsOpen);
    CBWindowController::windowWillClose();
}

// Call it once the window has loaded, because windowDidLoad sets the mode to FolderMode. The next
// scan takes its mode from here; results already shown stay as they are.
void CBAddFilesController::setViewMode(int mode)
{
    m_scanner.viewMode = mode;
    updateLayout();
}

// Returns the defaults key under which the folder path is stored, not the path itself. A caller
// looks the path up with it.
QString CBAddFilesController::getLatestPathToScan() const
{
    return kAddFilesLatestPathToScan;
}

void CBAddFilesController::updateLayout()
{
    // Without the loaded widgets there is nothing to lay out; the mode itself is already stored by
    // then.
    if (!isWindowLoaded() || !m_fieldLabel)
        return;
    const bool library = viewMode() == CBAudioFileScanner::LibraryMode;
    m_fieldLabel->setText(library ? QStringLiteral("iTunes Library XML:") : QStringLiteral("Music Folder:"));
    m_chooseButton->setText(library ? QStringLiteral("Browse") : QStringLiteral("Choose"));
    m_filePathField->setVisible(viewMode() == CBAudioFileScanner::FolderMode);
    m_iTunesPathField->setVisible(viewMode() != CBAudioFileScanner::FolderMode);
    m_folderModeButton->setChecked(viewMode() == CBAudioFileScanner::FolderMode);
    m_libraryModeButton->setChecked(library);
}

void CBAddFilesController::changeView(CBObject* sender)
{
    changeViewTo(cbAddFilesSenderTag(sender));
}

void CBAddFilesController::changeViewTo(int mode)
{
    setViewMode(mode);
}

// ---- Choosing and scanning ----

void CBAddFilesController::browseForFile(CBObject*)
{
    // The mode decides what can be picked: an XML file for the library, a directory for the
    // folder. In another mode no panel opens.
    CBPanelOptions options;
    options.canCreateDirectories = false;
    if (viewMode() == CBAudioFileScanner::LibraryMode) {
        options.canChooseFiles = true;
        options.canChooseDirectories = false;
        options.allowedFileTypes = {QStringLiteral("xml")};
    } else if (viewMode() == CBAudioFileScanner::FolderMode) {
        options.canChooseFiles = false;
        options.canChooseDirectories = true;
    } else {
        return;
    }
    // The answer arrives in the callback. A cancelled panel gives no paths and leaves the earlier
    // results and the stored path untouched. A real choice empties the lists, since they belong to
    // the previous source, and does not start a scan.
    CBModalRunner::shared().beginOpenPanelSheet(options, window(), [this](const QStringList& paths) {
        if (paths.isEmpty())
            return;
        m_scanner.items.clear();
        m_scanner.folderItems.clear();
        // Reset to no list at all, where runScan assigns an empty one. shownList tells the two
        // apart: without a filtered list it falls back to items.
        m_scanner.filteredItems.reset();
        if (m_outlineModel)
            m_outlineModel->reload();
        updateSearchField(paths.constLast());
        updateButtonsAvailability();
    });
}

void CBAddFilesController::updateSearchField(const QString& path)
{
    // The path goes to the defaults as well as to the field, because runScan reads the defaults.
    // Changing the field alone would have no effect on the next scan.
    if (viewMode() == CBAudioFileScanner::LibraryMode) {
        cbAddFilesDefaults().setObject(path, kAddFilesLatestiTunesLibraryToBrowse);
        if (m_iTunesPathField)
            m_iTunesPathField->setText(path);
    } else {
        cbAddFilesDefaults().setObject(path, kAddFilesLatestPathToScan);
        if (m_filePathField)
            m_filePathField->setText(path);
    }
}

void CBAddFilesController::scan(CBObject* sender)
{
    // No sender means no tag: the hide option stays as stored and the albums end up expanded. A
    // sender without a tag counts as 0, the same as "Scan New Files".
    runScan(sender ? std::optional<int>(cbAddFilesSenderTag(sender)) : std::nullopt);
}

void CBAddFilesController::scanWithTag(int tag)
{
    runScan(tag);
}

void CBAddFilesController::continueToggleHideLinkedFiles(bool hide)
{
    // Stores the option and shows it, but does not regroup. runScan calls this before it reads the
    // option to decide whether to collect the linked paths.
    cbAddFilesDefaults().setObject(hide, kAddFilesHideLinkedFile);
    if (m_hideLinkedFilesButton)
        m_hideLinkedFilesButton->setChecked(hide);
}

QStringList CBAddFilesController::linkedPaths() const
{
    // Gathers paths from two places, the URL of each LocalLink and the MusicFile of each Track,
    // skipping nil values. A path found in both is listed twice. Without a document the list is
    // empty, which is not the same as the nullopt that callers use when linked files are not
    // hidden.
    QStringList paths;
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    if (!context)
        return paths;
    for (CBManagedObject* link : context->executeFetchRequest(CBFetchRequest(QStringLiteral("LocalLink"))))
        if (const QVariant url = link->valueForKey(QStringLiteral("URL")); !CBIsNil(url))
            paths.append(url.toString());
    for (CBManagedObject* track : context->executeFetchRequest(CBFetchRequest(QStringLiteral("Track"))))
        if (const QVariant file = track->valueForKey(QStringLiteral("MusicFile")); !CBIsNil(file))
            paths.append(file.toString());
    return paths;
}

void CBAddFilesController::runScan(std::optional<int> tag)
{
    // The nested loop below keeps the buttons live, so a second click can get here while a scan
    // runs. It is ignored; otherwise it would replace m_runningScanner under the worker.
    if (m_scanning)
        return;
    // The old results go before the scan and the model is told at once, so the outline doesn't go
    // on showing nodes that have been released while the nested loop runs.
    m_scanner.items.clear();
    m_scanner.filteredItems = CBAddFilesItemList();
    m_scanner.folderItems.clear();
    if (m_outlineModel)
        m_outlineModel->reload();
    if (tag)
        continueToggleHideLinkedFiles(*tag == 0);

    m_alreadyScannedOnce = true;
    // The worker fills this separate scanner, and the main thread goes on using m_scanner for the
    // outline. Neither needs a lock on the lists, because they change hands only after the worker
    // has ended.
    auto scanner = std::make_unique<CBAudioFileScanner>();
    scanner->viewMode = viewMode();
    scanner->folderPath = cbAddFilesDefaults().stringForKey(kAddFilesLatestPathToScan);
    scanner->libraryPath = cbAddFilesDefaults().stringForKey(kAddFilesLatestiTunesLibraryToBrowse);
    scanner->useFilenameParsing = cbAddFilesDefaults().boolForKey(kPreferencesUseFilenameParsing);
    for (const QVariant& format : cbAddFilesDefaults().arrayForKey(kPreferencesFormatsParsing))
        scanner->parsingFormats.append(format.toString());
    // The same settings are kept in m_scanner too, since later regrouping works on that object and
    // not on the one the worker used.
    m_scanner.folderPath = scanner->folderPath;
    m_scanner.libraryPath = scanner->libraryPath;
    m_scanner.useFilenameParsing = scanner->useFilenameParsing;
    m_scanner.parsingFormats = scanner->parsingFormats;
    if (m_filePathField)
        m_filePathField->setText(scanner->folderPath);
    if (m_iTunesPathField)
        m_iTunesPathField->setText(scanner->libraryPath);
    // The store is read here, on the main thread, before the worker starts.
    std::optional<QStringList> linked;
    if (cbAddFilesDefaults().boolForKey(kAddFilesHideLinkedFile))
        linked = linkedPaths();

    // Progress reaches the window through queued calls; while one is on its way the next report
    // only updates what it will show.
    QPointer<CBAddFilesScanningWindow> scanningWindow = m_scanningWindow;
    if (scanningWindow) {
        // Shared by the handler and the queued calls. A call still in the queue when the scan ends
        // holds its own reference, so the state outlives the scanner.
        auto state = std::make_shared<CBAddFilesProgressState>();
        scanner->progressHandler = [state, scanningWindow,
                                    hook = cbAddFilesScanProgressHook()](const CBAudioFileScanner::Progress& progress) {
            if (hook)
                hook(progress);
            // Posting is decided under the lock but done after it is released, so the lock is held
            // just for copying.
            bool post = false;
            {
                QMutexLocker locker(&state->mutex);
                // A new upper line starts a step: its lower line goes with it. Otherwise a report
                // without a line keeps what is shown.
                if (!progress.upperLabel.isNull()) {
                    // Example: with "A" over "1" shown, a report with only the lower line "2"
                    // gives "A" over "2". A report with the upper line "B" and no lower one gives
                    // "B" over nothing, so "2" does not linger.
                    state->upper = progress.upperLabel;
                    state->lower = progress.lowerLabel;
                } else if (!progress.lowerLabel.isNull()) {
                    state->lower = progress.lowerLabel;
                }
                state->value = progress.value;
                state->counted = progress.counted;
                // If three reports come in before the main thread gets a turn, one call is posted
                // and it shows the values of the third. This keeps a fast scan from flooding the
                // event queue.
                if (!state->deliveryPending) {
                    state->deliveryPending = true;
                    post = true;
                }
            }
            if (post && scanningWindow)
                QMetaObject::invokeMethod(
                    scanningWindow.data(),
                    [state, scanningWindow] {
                        QString upper, lower;
                        double value = 0;
                        bool counted = true;
                        {
                            QMutexLocker locker(&state->mutex);
                            upper = state->upper;
                            lower = state->lower;
                            value = state->value;
                            counted = state->counted;
                            // Cleared under the same lock that read the values. A report that
                            // comes later finds it false and posts a new call, so the last report
                            // is shown too.
                            state->deliveryPending = false;
                        }
                        if (scanningWindow)
                            scanningWindow->showProgress(upper, lower, value, counted);
                    },
                    Qt::QueuedConnection);
        };
        // This plain pointer stays good when the unique_ptr is moved into m_runningScanner, as the
        // object itself does not move. The cancel handler that holds it is cleared after the scan,
        // before the scanner is destroyed.
        CBAudioFileScanner* running = scanner.get();
        scanningWindow->setCancelHandler([running] { running->cancel(); });
        scanningWindow->showProgress(QString(), QString(), 0);
        scanningWindow->cancelButton()->setEnabled(true);
        scanningWindow->show();
        scanningWindow->raise();
        scanningWindow->activateWindow();
    }

    m_scanning = true;
    m_runningScanner = std::move(scanner);
    CBAudioFileScanner* running = m_runningScanner.get();
    // runScan returns to its caller only when the scan is over, yet this loop keeps the windows
    // painting and lets Cancel be pressed.
    QEventLoop loop;
    QThread* worker = QThread::create([running, linked] { running->scan(linked); });
    worker->setObjectName(QStringLiteral("CBAddFilesScan"));
    // finished() is emitted on the worker thread, so quit() is queued to the thread of the loop.
    // If the worker ends before exec() is reached, the call waits in the queue and still ends the
    // loop.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    // finished() is emitted slightly before the thread has really stopped. Waiting makes the
    // delete legal, because a QThread must not be destroyed while it runs, and makes the worker's
    // results visible here.
    worker->wait();
    delete worker;

    // Taken out of the member first, so close() and the destructor no longer find a running scan.
    // The object lives until the end of this method.
    std::unique_ptr<CBAudioFileScanner> done = std::move(m_runningScanner);
    m_scanning = false;
    if (scanningWindow) {
        scanningWindow->setCancelHandler({});
        scanningWindow->hide();
    }
    // There is no separate path for a cancelled scan: whatever lists the scanner holds when it
    // ends are taken over and shown.
    m_scanner.items = std::move(done->items);
    m_scanner.filteredItems = std::move(done->filteredItems);
    m_scanner.folderItems = std::move(done->folderItems);
    m_scanner.filesFound = done->filesFound;
    m_scanner.scanningTotal = done->scanningTotal;

    showFilesFound();
    if (m_selectAllButton)
        m_selectAllButton->setChecked(true);
    // The reload comes before the expanding, since only rows the model already reports can be
    // expanded.
    if (m_outlineModel)
        m_outlineModel->reload();
    expandAll();
    updateButtonsAvailability();
    // The scan buttons leave the albums collapsed; the album sheet's scan leaves them open.
    if (tag)
        collapseAll();
}

void CBAddFilesController::showFilesFound()
{
    if (m_filesFound)
        m_filesFound->setText(QString::number(m_scanner.filesFound));
}

void CBAddFilesController::regroup()
{
    // Applies the hide option to the files already scanned, without reading the disk source again.
    // The outline is not reloaded here; toggleHideLinkedFiles gets that from the selectAll that
    // follows.
    m_scanner.updatefilteredItems(cbAddFilesDefaults().boolForKey(kAddFilesHideLinkedFile)
                                      ? std::optional<QStringList>(linkedPaths())
                                      : std::nullopt);
    showFilesFound();
}

void CBAddFilesController::toggleHideLinkedFiles(CBObject*)
{
    // A click has already changed the box, so its state is the new value. Without the box the
    // stored option is flipped instead: true becomes false.
    const bool hide = m_hideLinkedFilesButton ? m_hideLinkedFilesButton->isChecked()
                                              : !cbAddFilesDefaults().boolForKey(kAddFilesHideLinkedFile);
    cbAddFilesDefaults().setObject(hide, kAddFilesHideLinkedFile);
    regroup();
    selectAll();
}

// ---- The outline ----

CBAddFilesItemList& CBAddFilesController::shownList()
{
    // Grouped view shows the albums. The flat view shows the filtered list if there is one, even
    // an empty one, and otherwise all files. The result refers to a member list and not a copy,
    // and its address is what the model is given.
    if (!m_fromFileName)
        return m_scanner.folderItems;
    return m_scanner.filteredItems ? *m_scanner.filteredItems : m_scanner.items;
}

void CBAddFilesController::switchGetTitleFrom(CBObject* sender)
{
    // A sender with tag 0 picks the flat list of files; another tag, or no sender, picks the
    // albums. A sender that has no tag also reads as 0.
    m_fromFileName = sender && cbAddFilesSenderTag(sender) == 0;
    // The roots change together with the flag, as the two views are different lists and the old
    // roots would no longer match shownList.
    if (m_outlineModel)
        m_outlineModel->setRoots(&shownList(), m_fromFileName);
    for (const CBAddFilesItemPtr& group : m_scanner.folderItems)
        group->setIsChecked(false);
    for (const CBAddFilesItemPtr& file : m_scanner.items)
        file->setIsChecked(false);
    if (m_outlineModel)
        m_outlineModel->reload();
    expandAll();
    updateButtonsAvailability();
    selectAll();
}

void CBAddFilesController::selectAll(CBObject*)
{
    // A missing box counts as ticked, the same state windowDidLoad gives it.
    const bool ticked = !m_selectAllButton || m_selectAllButton->isChecked();
    // Groups and files are both set, because each view reads its own: addCheckedFiles looks at the
    // groups in the grouped view and at the files in the flat one. The files include those hidden
    // by the filter.
    for (const CBAddFilesItemPtr& group : m_scanner.folderItems)
        group->setIsChecked(ticked);
    for (const CBAddFilesItemPtr& file : m_scanner.items)
        file->setIsChecked(ticked);
    if (m_outlineModel)
        m_outlineModel->reload();
    // Honours what the user last chose with Expand All or Collapse All, as recorded in
    // m_isExpanded.
    if (m_isExpanded)
        expandAll();
    updateButtonsAvailability();
}

// Changes the view alone. expand() also records the choice in m_isExpanded, so code that opens the
// albums for its own purposes, such as a scan, doesn't alter what the user chose.
void CBAddFilesController::expandAll()
{
    if (m_filesOutlineView)
        m_filesOutlineView->expandAll();
}

void CBAddFilesController::collapseAll()
{
    if (m_filesOutlineView)
        m_filesOutlineView->collapseAll();
}

void CBAddFilesController::expand(CBObject*)
{
    expandAll();
    m_isExpanded = true;
}

void CBAddFilesController::collapse(CBObject*)
{
    collapseAll();
    m_isExpanded = false;
}

// For use after nodes have left the lists: the model is reloaded first, then the selection is
// cleared so that no row is kept from the old contents.
void CBAddFilesController::reloadOutline(bool expandGroups)
{
    if (m_outlineModel)
        m_outlineModel->reload();
    if (m_filesOutlineView) {
        m_filesOutlineView->clearSelection();
        if (expandGroups)
            expandAll();
        else
            collapseAll();
    }
    updateButtonsAvailability();
}

// Replaces the selection with the given nodes; a node the model doesn't show gives an invalid
// index and is passed over. The outline calls this after a drop, with nodes that have just been
// moved.
void CBAddFilesController::selectNodes(const CBAddFilesItemList& nodes, bool collapse)
{
    if (!m_filesOutlineView || !m_outlineModel)
        return;
    QItemSelectionModel* selection = m_filesOutlineView->selectionModel();
    selection->clearSelection();
    for (const CBAddFilesItemPtr& node : nodes)
        if (const QModelIndex index = m_outlineModel->indexOf(node.get()); index.isValid())
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (collapse)
        collapseAll();
    updateButtonsAvailability();
}

CBAddFilesItemList CBAddFilesController::selectedNodes() const
{
    CBAddFilesItemList nodes;
    if (!m_filesOutlineView || !m_outlineModel)
        return nodes;
    // selectedRows() gives one index per selected row, not one per cell, so a node is not returned
    // once for each column.
    QModelIndexList rows = m_filesOutlineView->selectionModel()->selectedRows();
    // Row order: top to bottom as shown, whatever order the rows were picked in.
    QTreeView* view = m_filesOutlineView;
    std::sort(rows.begin(), rows.end(), [view](const QModelIndex& a, const QModelIndex& b) {
        return view->visualRect(a).top() < view->visualRect(b).top();
    });
    for (const QModelIndex& index : rows)
        if (CBAddFilesItemPtr node = m_outlineModel->nodeAt(index))
            nodes.append(node);
    return nodes;
}

// Returns files in both views. In the grouped view an album stands for its children, in the order
// of folderItems: one selected album of 12 tracks gives 12 nodes. A selected track adds nothing
// there, since only top-level groups are matched.
CBAddFilesItemList CBAddFilesController::getSelectionList() const
{
    const CBAddFilesItemList selected = selectedNodes();
    if (m_fromFileName)
        return selected;
    QSet<const CBAddFilesItem*> groups;
    for (const CBAddFilesItemPtr& node : selected)
        groups.insert(node.get());
    CBAddFilesItemList list;
    for (const CBAddFilesItemPtr& group : m_scanner.folderItems)
        if (groups.contains(group.get()))
            list.append(group->children());
    return list;
}

// Goes by the order of items, whatever order the outline shows, and gives null when no file is
// ticked.
CBAddFilesItemPtr CBAddFilesController::firstCheckedItem() const
{
    for (const CBAddFilesItemPtr& node : m_scanner.items)
        if (node->isChecked())
            return node;
    return nullptr;
}

void CBAddFilesController::updateButtonsAvailability()
{
    if (!m_addButton)
        return;
    const CBAddFilesItemList selected = selectedNodes();
    bool albumSelected = false;
    // Adding and linking work on exactly one album: a top-level node that has children. Two
    // selected albums, a track inside an album, or a file in the flat view leave both buttons off.
    if (selected.size() == 1 && m_outlineModel) {
        const CBAddFilesItemPtr& node = selected.constFirst();
        albumSelected = !m_outlineModel->parentOf(node.get()) && !node->children().isEmpty();
    }
    m_addButton->setEnabled(albumSelected);
    m_linkButton->setEnabled(albumSelected);
    // The batch button follows the ticks of the groups and not the selection, so it can be on
    // while the other two are off.
    const bool anyTicked = std::any_of(m_scanner.folderItems.cbegin(), m_scanner.folderItems.cend(),
                                       [](const CBAddFilesItemPtr& group) { return group->isChecked(); });
    m_batchAddCheckedButton->setEnabled(anyTicked);
}

void CBAddFilesController::removeNodes(const QSet<const CBAddFilesItem*>& nodes)
{
    // The whole subtrees are collected before anything is removed, because removing can release
    // the nodes. With the children in the set, the files of a removed album also leave the flat
    // lists. The set holds plain pointers, so the caller has to keep the nodes alive, as
    // proceedAdding does through its handled list.
    QSet<const CBAddFilesItem*> gone;
    for (const CBAddFilesItem* node : nodes)
        cbAddFilesCollect(node, gone);
    cbAddFilesRemoveFrom(m_scanner.items, gone);
    if (m_scanner.filteredItems)
        cbAddFilesRemoveFrom(*m_scanner.filteredItems, gone);
    cbAddFilesRemoveFrom(m_scanner.folderItems, gone);
}

// ---- Adding ----

void CBAddFilesController::addCheckedFiles(CBObject*)
{
    hideChooser();
    CBAddFilesItemList nodes;
    // In the grouped view the children of the ticked albums are passed on, and addItems finds the
    // albums again through them. A ticked album without children therefore adds nothing.
    if (m_fromFileName) {
        for (const CBAddFilesItemPtr& node : shownList())
            if (node->isChecked())
                nodes.append(node);
    } else {
        for (const CBAddFilesItemPtr& group : m_scanner.folderItems)
            if (group->isChecked())
                nodes.append(group->children());
    }
    proceedAdding(nodes, nullptr);
}

// The track-order window takes over from here, unlike the ticked albums, which go straight to
// proceedAdding.
void CBAddFilesController::addSelectedFiles(CBObject*)
{
    hideChooser();
    if (m_reorderingTracksWindow)
        m_reorderingTracksWindow->addSelectedFiles();
    else
        CBDebugLog(QStringLiteral("No track-order window: adding the selected album skipped"));
}

void CBAddFilesController::proceedAdding(const CBAddFilesItemList& nodes, CBCollectible* collectible)
{
    // The music window adds without the warning.
    if (collectible)
        cancelLinkingWindow();
    // The covers the albums get are made lasting together, before the save that names them.
    CBWholeFile::Batch covers;
    // The first write-back error of the covers' syncs, those along the add included.
    QString coverError;
    // With a collectible the files go to that record; with null a new album is made for each
    // entry. The result holds just the nodes that were really taken, which can be fewer than were
    // given after a Cancel or a "No".
    const CBAddFilesItemList handled = addItems(nodes, collectible, covers, coverError);
    // Up while the albums were added and the collection is saved.
    struct HideWhenDone
    {
        // The destructor runs on each way out of proceedAdding, the early return included. It also
        // puts the title back, since addItems changed it to "Adding" and the same window serves
        // the scans.
        QPointer<CBAddFilesScanningWindow> window;
        ~HideWhenDone()
        {
            if (window) {
                window->hide();
                window->setWindowTitle(QStringLiteral("Scanning"));
            }
        }
    } hide{m_scanningWindow};
    // Nothing was added, so the lists keep their nodes and no save is made.
    if (handled.isEmpty())
        return;
    // The nodes leave the lists before the save, whatever its outcome, so the same files are not
    // offered for adding again.
    QSet<const CBAddFilesItem*> gone;
    for (const CBAddFilesItemPtr& node : handled)
        gone.insert(node.get());
    removeNodes(gone);
    m_scanner.additionalOperations();
    reloadOutline(true);
    if (QString lastError; !covers.sync(&lastError) && coverError.isEmpty())
        coverError = lastError;
    if (!coverError.isEmpty()) {
        CBAlert alert;
        alert.messageText = QStringLiteral("The covers could not be written to disk");
        alert.informativeText = coverError;
        alert.buttons = {QStringLiteral("OK")};
        CBModalRunner::shared().runAlert(alert, alertParent());
    }
    // Runs even after a cover error: the albums are saved all the same, and the alert has already
    // told the user about the covers.
    saveAndReloadMainTable();
    if (!collectible)
        selectInMainWindow(m_justAddedCollectibles);
    // Once the last file is gone there is nothing left to do in the window. The short timer lets
    // this call and its callers return before it closes, and with the dialog as its context the
    // call is dropped if the dialog is destroyed first.
    if (m_scanner.items.isEmpty() && m_scanner.folderItems.isEmpty() && isWindowLoaded()) {
        QPointer<QDialog> dialog = window();
        QTimer::singleShot(10, dialog.data(), [this] { closeWindow(); });
    }
}

namespace {
// A turn is short enough for the windows to stay live, long enough that waking the loop costs
// little beside the work.
int g_addFilesTurnMilliseconds = 25;
} // namespace

void CBAddFilesController::setTurnLengthForTesting(int milliseconds)
{
    // A negative length brings back the 25 ms. With 0 each turn runs a single step, because the
    // step comes before the time is checked.
    g_addFilesTurnMilliseconds = milliseconds < 0 ? 25 : milliseconds;
}

// Calls step until it returns false, and returns only then. Between turns the event loop handles
// clicks and painting, so a step has to expect that the user did something since the last one.
void CBAddFilesController::runInTurns(const std::function<bool()>& step)
{
    // The next turn is asked for only when this one has ended, so a question asked inside a step
    // (its own modal loop) never starts another turn.
    QEventLoop loop;
    QTimer next;
    next.setSingleShot(true);
    next.setInterval(0);
    bool done = false;
    QObject::connect(&next, &QTimer::timeout, &loop, [&] {
        // With a limit of 25 ms and steps of 10 ms, a turn runs three steps: after 20 ms there is
        // still time, after 30 ms there is not. A step is never cut short, so a long one makes a
        // long turn.
        QElapsedTimer turn;
        turn.start();
        do
            done = !step();
        while (!done && turn.elapsed() < g_addFilesTurnMilliseconds);
        if (done)
            loop.quit();
        else
            next.start();
    });
    next.start();
    loop.exec();
}

CBAddFilesItemList CBAddFilesController::addItems(const CBAddFilesItemList& nodes, CBCollectible* collectible,
                                                  CBWholeFile::Batch& covers, QString& coverError)
{
    CBAddFilesItemList handled;
    CBDocument* document = rootDocument();
    if (!document)
        return handled;
    // The albums of one add name the same persons, genres and labels: each is looked up once.
    const CBAddFilesAlbums::WriteScope names(document->managedObjectContext());
    // Finds the record for an entry. A given collectible is returned as it is, or null when it is
    // not a music record. Otherwise the user is asked about an album already present, and a "No"
    // gives null, which leaves the entry out of the handled list and so in the outline.
    const auto target = [&](CBAddFilesMusicItem& node) -> CBMusicCollectible* {
        if (collectible)
            return dynamic_cast<CBMusicCollectible*>(collectible);
        if (!checkAlreadyInCollection(node))
            return nullptr;
        auto* made = dynamic_cast<CBMusicCollectible*>(document->addCollectible());
        if (made)
            CBAddFilesAlbums::setValuesForCollectible(made, node, true);
        return made;
    };
    // What is added, one entry a step: each file (flat), or each group with a chosen member.
    CBAddFilesItemList work;
    if (m_fromFileName) {
        work = nodes;
    } else {
        // Turns the given files back into their albums. An album is taken once however many of its
        // files were given: 12 chosen tracks of one album make one entry.
        QSet<const CBAddFilesItem*> given;
        for (const CBAddFilesItemPtr& node : nodes)
            given.insert(node.get());
        for (const CBAddFilesItemPtr& group : std::as_const(m_scanner.folderItems)) {
            const CBAddFilesItemList& children = group->children();
            if (std::any_of(children.cbegin(), children.cend(),
                            [&given](const CBAddFilesItemPtr& child) { return given.contains(child.get()); }))
                work.append(group);
        }
    }

    // Many albums take a while: the progress window shows how far adding is, the windows stay
    // live between albums, and Cancel stops after the album in hand (those added stay added).
    QPointer<CBAddFilesScanningWindow> progress = work.size() > 1 ? m_scanningWindow : nullptr;
    // The cancel handler refers to this local, which is why the handler is cleared before the
    // method returns.
    bool cancelled = false;
    if (progress) {
        progress->setWindowTitle(QStringLiteral("Adding"));
        progress->setCancelHandler([&cancelled] { cancelled = true; });
        progress->cancelButton()->setEnabled(true);
        progress->showProgress(QStringLiteral("Adding albums to the collection."), QString(), 0);
        progress->show();
        progress->raise();
    }
    // Saved every few albums, so the closing save is short and a crash keeps what was added; the
    // saves leave the disk to the end of the run.
    CBManagedObjectContext* context = document->managedObjectContext();
    CBRunOfSaves saves(context);
    const bool deferring = context && !context->defersDiskSync() && context->setDefersDiskSync(true);
    // The covers the saved albums name are made lasting first, on a thread of its own: the sync
    // waits for whatever else the file system has to write (a second or more while other work
    // writes), and the windows stay live meanwhile. No album goes in until the save.
    std::future<QString> coversSyncing;
    // get() waits for the thread if needed and leaves the future invalid, which is how the steps
    // below know that the next due save has to start a new sync. Only the first error is kept.
    const auto coversSynced = [&coversSyncing, &coverError] {
        if (const QString error = coversSyncing.get(); !error.isEmpty() && coverError.isEmpty())
            coverError = error;
    };
    // The position in work. It lives outside the step because the step returns between entries,
    // and it does not advance in the steps spent on a save.
    qsizetype next = 0;
    runInTurns([&] {
        if (cancelled || next >= work.size())
            return false;
        // A due save takes several steps: the first starts the sync of the covers, the next ones
        // wait for it, and the last collects its result and saves. Returning true each time keeps
        // the run going, and the entry at next is not touched until the save is through.
        if (saves.saveIsDue()) {
            if (!coversSyncing.valid()) {
                // takeFolders() is called here on the main thread, while the lambda is being made.
                // The new thread works on the folders it was given and does not touch the batch.
                coversSyncing = std::async(std::launch::async, [folders = covers.takeFolders()] {
                    QString error;
                    CBWholeFile::syncFolders(folders, &error);
                    return error;
                });
                return true;
            }
            // Waits up to 5 ms and then tries again in the next step. This avoids a busy loop, and
            // about five such waits fill a turn of 25 ms, after which the windows get their
            // events.
            if (coversSyncing.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
                return true;
            coversSynced();
            // A turn of its own, so no turn holds both an album and a save.
            if (QString error; !saves.save(&error))
                CBDebugLog(QStringLiteral("Save error: %1").arg(error));
            return true;
        }
        // Counted before the entry is handled, so an entry that is skipped or declined also moves
        // the run on and shows in the progress.
        const CBAddFilesItemPtr& entry = work.at(next++);
        if (CBAddFilesMusicItem* node = CBAddFilesMusicItem::from(entry)) {
            // A group's cover is looked up just before the group becomes an album.
            if (!m_fromFileName)
                CBTagReader::storeCoverForAlbumItem(*node);
            if (CBMusicCollectible* record = target(*node)) {
                // Counts the albums really added, not the entries passed over, so a run of
                // declined ones does not bring a save closer.
                saves.countItem();
                m_justAddedCollectibles.append(record);
                record->loadTransients();
                if (!m_fromFileName)
                    record->updateSearchField();
                // Being in this list is what removes the entry from the outline later. Entries
                // without a record stay out of it and can be tried again.
                handled.append(entry);
            }
        }
        // next has already moved on, so the third of 12 entries reads "3 / 12" with its title and
        // a value of 0.25, and the last one reaches 1.
        if (progress)
            progress->showProgress(QStringLiteral("Adding albums to the collection."),
                                   QStringLiteral("%1 / %2: %3").arg(next).arg(work.size()).arg(entry->title()),
                                   double(next) / double(work.size()));
        // Cancel can have been pressed while a question was open inside this step, so it is tested
        // here as well as at the start. After the last entry the run ends at once; a save that has
        // become due by then is left to the closing save in proceedAdding.
        return !cancelled && next < work.size();
    });
    // Cancelled while the covers were being synced.
    if (coversSyncing.valid())
        coversSynced();
    // The deferral is ended only if it was begun here. One that was already on belongs to a
    // caller, who ends it later.
    QString syncError;
    if (deferring && !context->setDefersDiskSync(false, &syncError))
        CBSystemLog(QStringLiteral("The albums added may not outlast a power cut: %1").arg(syncError));
    if (progress) {
        // The handler goes first because it refers to the local cancelled, and the button is
        // disabled since the closing save cannot be stopped.
        progress->setCancelHandler({});
        progress->cancelButton()->setEnabled(false);
        // The save that follows is one step; the window says so while it runs.
        progress->showProgress(QStringLiteral("Saving the collection."), QString(), 1);
        // Paints at once. An ordinary update would wait for the event loop, which gets no turn
        // while the save runs.
        progress->repaint();
    }
    return handled;
}

// True means the entry may be added: there is no match, or the user answered "Yes". An entry
// without a title, or a missing document, gives false without a question.
bool CBAddFilesController::checkAlreadyInCollection(const CBAddFilesItem& node)
{
    const QString title = node.title();
    if (title.isEmpty() || !rootDocument())
        return false;
    QList<CBAlbum*> candidates;
    // Titles have to be equal to the letter, case included; the folding used by the chooser's
    // search is not applied here. For a music entry the matches are then narrowed by its other
    // details.
    for (CBCollectible* record : rootDocument()->allRootObjects())
        if (auto* album = dynamic_cast<CBAlbum*>(record); album && album->Title() == title)
            candidates.append(album);
    const auto* music = dynamic_cast<const CBAddFilesMusicItem*>(&node);
    if (music)
        candidates = CBAddFilesAlbums::filterMoreAlreadyInCollection(candidates, *music);
    if (candidates.isEmpty())
        return true;
    const QString item = music ? CBAddFilesAlbums::alreadyInCollectionItem(*music) : QStringLiteral("This item");
    return CBModalRunner::shared().runQuestion(
               QStringLiteral("Already in Collection"),
               QStringLiteral("%1 already exists in your database. Would you like to add it anyway?").arg(item),
               QStringLiteral("Yes"), QStringLiteral("No"), {}, alertParent())
           == CBAlertDefaultReturn;
}

void CBAddFilesController::saveAndReloadMainTable()
{
    CBDocument* document = rootDocument();
    if (!document)
        return;
    // A failure is shown by the document in an alert naming the reason; the window goes on.
    if (!document->saveDocument())
        CBDebugLog(QStringLiteral("Save error: %1").arg(document->lastSaveFailure()));
    // Sent after a failed save too, since the new albums are in the document either way and the
    // main table has to show them.
    document->tellMainWindow(QStringLiteral("reloadOutlineView"));
}

void CBAddFilesController::selectInMainWindow(const QList<CBCollectible*>& collectibles)
{
    CBDocument* document = rootDocument();
    if (!document || collectibles.isEmpty())
        return;
    // The records to select are stored in the document before the main window is told to restore
    // its selection.
    document->setLastCollectiblesToSelect(CBVariantList(collectibles));
    document->tellMainWindow(QStringLiteral("restoreSelection"));
}

// Returns true when the option is on and the window was told to close, so the caller knows that
// editing has taken over. With the option off nothing is closed or changed.
bool CBAddFilesController::closeAndEditAfterLinkIfSet()
{
    if (!cbAddFilesDefaults().boolForKey(kAddFilesEditAfterLink))
        return false;
    closeWindow();
    if (CBDocument* document = rootDocument())
        document->editSelectedRootItems();
    return true;
}

// ---- Linking ----

void CBAddFilesController::openLinkingWindow(CBObject*)
{
    if (!m_linkingWindow)
        return;
    m_linkingWindow->setWindowTitle(QStringLiteral("Select Existing Album"));
    m_linkingWindow->selectButton()->setText(QStringLiteral("Select Album"));
    // Cleared before the list is built, so the chooser starts from all records of the document and
    // not from an old search.
    m_linkingWindow->searchTitleField()->clear();
    updateFilteredCollectibles();
    expandAll();
    const CBAddFilesItemList selection = getSelectionList();
    if (!selection.isEmpty()) {
        const CBAddFilesItemPtr& first = selection.constFirst();
        QString title = first->title();
        // In the grouped view the selection consists of files, but an album is being looked for,
        // so the title of the parent is used: for the track "Intro" in the album "Blue" the field
        // gets "Blue". In the flat view the file's own title serves.
        if (!m_fromFileName && first->children().isEmpty()) {
            const CBAddFilesItem* parent = m_outlineModel ? m_outlineModel->parentOf(first.get()) : nullptr;
            title = parent ? parent->title() : QString();
        }
        // A null title, as for a file whose parent is not found, leaves the field empty.
        if (!title.isNull())
            m_linkingWindow->searchTitleField()->setText(title);
    }
    m_linkingWindow->show();
    m_linkingWindow->raise();
    m_linkingWindow->activateWindow();
}

void CBAddFilesController::searchTitle(CBObject*)
{
    updateFilteredCollectibles();
}

void CBAddFilesController::updateFilteredCollectibles()
{
    QList<CBCollectible*> list;
    if (CBDocument* document = rootDocument()) {
        const QString search = m_linkingWindow ? m_linkingWindow->searchTitleField()->text() : QString();
        // The search text is folded once, before the loop, and each title is folded to match:
        // "cafe" finds "Le Café". An empty search keeps every record.
        const QString folded = cbAddFilesFolded(search);
        for (CBCollectible* record : document->allRootObjects())
            if (search.isEmpty() || cbAddFilesFolded(record->Title()).contains(folded))
                list.append(record);
        // Sorted by the plain titles and not the folded ones, so capitals come before small
        // letters: "Zebra" stands before "apple". Being stable, the sort leaves records of the
        // same title in the document's order.
        std::stable_sort(list.begin(), list.end(),
                         [](CBCollectible* a, CBCollectible* b) { return a->Title().compare(b->Title()) < 0; });
    }
    // The member is replaced before the chooser reloads, because the chooser reads its rows from
    // this list.
    m_filteredCollectibles = list;
    if (m_linkingWindow)
        m_linkingWindow->reload();
}

CBCollectible* CBAddFilesController::chooserSelection() const
{
    return m_linkingWindow ? m_linkingWindow->selectedCollectible() : nullptr;
}

void CBAddFilesController::hideChooser()
{
    if (m_linkingWindow)
        m_linkingWindow->hide();
}

void CBAddFilesController::selectItemToLink(CBObject*)
{
    if (m_linkingTracksWindow)
        m_linkingTracksWindow->selectItemToLink();
    else
        CBDebugLog(QStringLiteral("No link-tracks window: linking skipped"));
}

void CBAddFilesController::cancelLinkingWindow(CBObject*)
{
    hideChooser();
    if (m_linkingTracksWindow)
        m_linkingTracksWindow->cancelLinkingWindow();
}

// ---- Closing and help ----

void CBAddFilesController::closeWindow(CBObject*)
{
    // Clears the screen flag even when a delegate is set, where windowWillClose would leave it.
    // Unlike close(), it does not cancel a running scan.
    cbAddFilesDefaults().setObject(false, kAddFilesScreenIsOpen);
    if (isWindowLoaded())
        window()->close();
}

void CBAddFilesController::close()
{
    // This only asks the scan to stop. runScan is still waiting in its nested loop and finishes
    // its work after the worker has ended, possibly after this method has returned.
    if (m_runningScanner)
        m_runningScanner->cancel();
    hideChooser();
    if (m_linkingTracksWindow)
        m_linkingTracksWindow->cancelLinkingWindow();
    if (m_reorderingTracksWindow)
        m_reorderingTracksWindow->cancelReorderingTracksWindow();
    if (isWindowLoaded())
        window()->close();
}

void CBAddFilesController::openHelpPage(const QString& format)
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    if (!delegate) {
        CBDebugLog(QStringLiteral("No application delegate: help page not opened"));
        return;
    }
    // The tag is filled in twice, as directory and as part of the page name. With the tag "music",
    // the format of showAddFilesHelp gives "/music/manual/add-music-files.html".
    const QString tag = delegate->baseXMLTag();
    // Strict parsing makes a malformed address invalid instead of having Qt repair it, so the
    // check below catches it and nothing is opened.
    const QUrl url(delegate->serviceURL(CBServiceHost::WebSite, format.arg(tag, tag)), QUrl::StrictMode);
    if (!url.isValid()) {
        CBDebugLog(QStringLiteral("Help page not opened, not an address: %1").arg(url.toString()));
        return;
    }
    delegate->openURL(url);
}

void CBAddFilesController::showAddFilesHelp(CBObject*)
{
    openHelpPage(QStringLiteral("/%1/manual/add-%2-files.html"));
}

void CBAddFilesController::showAddBatchHelp(CBObject*)
{
    openHelpPage(QStringLiteral("/%1/manual/batch-add-%2-files.html"));
}

void CBAddFilesController::showLinkSelectedFileHelp(CBObject*)
{
    openHelpPage(QStringLiteral("/%1/manual/link-%2-files.html"));
}

void CBAddFilesController::visitTagLib(CBObject*)
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    // The address comes from the defaults, so it can be missing or mistyped. Spaces around it are
    // dropped; an empty text, a malformed one, or one without a scheme, which counts as relative,
    // is logged and not opened.
    const QUrl url(cbAddFilesDefaults().stringForKey(kAddFilesTagLibURL).trimmed(), QUrl::StrictMode);
    if (!delegate || url.isEmpty() || !url.isValid() || url.isRelative()) {
        CBDebugLog(QStringLiteral("TagLib page not opened, not an address: %1").arg(url.toString()));
        return;
    }
    delegate->openURL(url);
}

QWidget* CBAddFilesController::alertParent() const
{
    // Null before the window has loaded, so questions and alerts then appear without a parent. The
    // cast is needed because window() is not const.
    return isWindowLoaded() ? const_cast<CBAddFilesController*>(this)->window() : nullptr;
}

// ---- Without a window ----

CBTagWriter::Report CBAddFilesController::updateFilesFromDatabase(const QList<CBCollectible*>& records)
{
    return CBTagWriter::updateFilesFromDatabase(records);
}

void CBAddFilesController::updateDatabaseFromFiles(const QList<CBCollectible*>& records)
{
    CBTagWriter::updateDatabaseFromFiles(records);
}

QString CBAddFilesController::getBitrateFromFilepath(const QString& path)
{
    return CBTagReader::getBitrateFromFilepath(path);
}
