/*
 * Runs the music add window, in which four pages (disc ID, artist/title, barcode, catalogue
 * number) share one search view that the search controller builds. switchView shows the group of
 * the chosen page and empties the criteria listed for it, while adding, queue keeping and
 * searching are handed to the controller. Incoming barcodes go straight to the controller once the
 * window is loaded and wait in m_barcodeList until then. A disc comes in through the disc watcher
 * or a button: checkVolumePath reads its TOC into the m_current fields, then didScanTOC either
 * fills the selected search or starts a new one.
 */
#include "lookup/CBAddAutomaticallyMusic.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBDiscWatcher.h"
#include "mainwindow/CBEditControls.h"
#include "lookup/CBReadTOC.h"
#include "lookup/CBMusicSearchController.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBSearchResult.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBUserDefaults.h"
#include "model/CDDBUtils.h"
#include "shell/CBApplication.h"
#include "shell/CBCDReader.h"
#include "shell/CBDocument.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"

#include <QTableView>
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// One name for saving and restoring: didCloseWindow stores the view's frame under it, and
// didAwakeFromNib and switchView look it up again, so a changed name loses the saved size.
const QString kSearchViewFrameName = QStringLiteral("searchTab");
const QString kResultsSelectionChangedNotification = QStringLiteral("resultsSelectionChanged");
constexpr double kToolbarMarkDelaySeconds = 0.1;

} // namespace

CB_REGISTER_CLASS(CBAddAutomaticallyMusic, CBAddAutomatically)
{
    using T = CBAddAutomaticallyMusic;
    // Wraps a member that takes a sender as an operation taking an argument list. value(0) gives
    // an invalid QVariant for an empty list, so a call without arguments does not read past its
    // end.
    const auto withSender = [&cls](const char* selector, void (T::*member)(CBObject*)) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*member)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    withSender("addAsMultiDisc:", &T::addAsMultiDisc);
    withSender("scanCD:", &T::scanCD);
    withSender("scanCDForCurrentSearch:", &T::scanCDForCurrentSearch);
    withSender("ejectCD:", &T::ejectCD);
    cls.addOperation(QStringLiteral("switchView"), &T::switchView);
    // The sender is a toolbar item, or nil.
    cls.addOperation(QStringLiteral("changeView:"), [](CBObject* o, const QVariantList& a) {
        // qobject_cast turns a missing argument, or an object that is not a QAction, into null,
        // the "no item" case.
        static_cast<T*>(o)->changeView(qobject_cast<QAction*>(a.value(0).value<QObject*>()));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("didScanTOC"), &T::didScanTOC);
    cls.addOperation(QStringLiteral("checkVolumePath:"), &T::checkVolumePath);
    cls.addOperation(QStringLiteral("didMountVolume:"), &T::didMountVolume);
    cls.addOperation(QStringLiteral("didUnmountVolume:"), &T::didUnmountVolume);
    cls.addOperation(QStringLiteral("tabView:didSelectTabViewItem:"), &T::tabViewDidSelectTabViewItem);
    // Read-only because it is computed from currentID; setCurrentID announces its changes.
    cls.addKey(QStringLiteral("hexID"), &T::hexID);
    cls.addKey(QStringLiteral("scan"), &T::scan);
    cls.addKey(QStringLiteral("TOC"), &T::TOC, &T::setTOC);
    cls.addKey(QStringLiteral("currentID"), &T::currentID, &T::setCurrentID);
    cls.addKey(QStringLiteral("currentTOC"), &T::currentTOC, &T::setCurrentTOC);
    cls.addKey(QStringLiteral("currentVolume"), &T::currentVolume, &T::setCurrentVolume);
    cls.addKey(QStringLiteral("currentVolumePath"), &T::currentVolumePath, &T::setCurrentVolumePath);
    cls.addKey(QStringLiteral("barcodeList"), &T::barcodeList);
}

CBAddAutomaticallyMusic::CBAddAutomaticallyMusic()
    : m_searchController(std::make_unique<CBMusicSearchController>()),
      m_discWatcher(std::make_unique<CBDiscWatcher>(
          [this](const QString& device) { didMountVolume(device); },
          [this](const QString& device) { didUnmountVolume(device); }))
{
    // The controller knows its window before the watcher starts, because a mounted disc can lead
    // through didMountVolume to a search at once.
    m_searchController->setAddController(this);
    // A disc put into a drive while the window exists is its "mount".
    m_discWatcher->start();
}

CBAddAutomaticallyMusic::~CBAddAutomaticallyMusic()
{
    // The adding queue may hold a result on its way, which the search controller owns: the queue
    // lets go of it before the controller goes.
    setAddController(nullptr);
    // The watcher's callbacks hold a bare pointer to this window, so they must end before its
    // members go.
    m_discWatcher->stop();
    // The address of m_barcodeList serves only as the observer's identity; it must be the same one
    // that didAwakeFromNib registered with. The registered block captures this and must not
    // outlive it.
    CBNotificationCenter::defaultCenter().removeObserversFor(&m_barcodeList);
}

// ---- The window ----

void CBAddAutomaticallyMusic::windowDidLoad()
{
    // The base goes first: the controller should get waiting codes only when the window's parts
    // are made.
    CBAddAutomatically::windowDidLoad();
    // std::exchange empties the list before the controller sees the codes, so codes that arrive
    // during the processing start a fresh list and none is handed over twice.
    if (!m_barcodeList.isEmpty())
        m_searchController->processBarcodes(std::exchange(m_barcodeList, {}));
}

// The tags 1 to 4 are the page indexes that switchView tests, and "barcodeTab" is the identifier
// that processBarcodes marks; change them together. The items come first because the controller is
// given the one with tag 3, and the search view comes before the controller's awakeFromNib so that
// its widgets exist by then.
void CBAddAutomaticallyMusic::buildPages()
{
    addToolbarItem(1, QStringLiteral("cdidTab"), QStringLiteral("CD ID"));
    addToolbarItem(2, QStringLiteral("artistTitleTab"), QStringLiteral("Artist/Title"));
    addToolbarItem(3, QStringLiteral("barcodeTab"), QStringLiteral("Barcode"));
    addToolbarItem(4, QStringLiteral("catalogNrTab"), QStringLiteral("Cat. Number"));
    searchView = makeSearchView(contentBox);
    searchView->hide();
    m_searchController->setMainWindow(window());
    m_searchController->setBarcodeItem(QVariant::fromValue<QObject*>(toolbarItemWithTag(3)));
    m_searchController->awakeFromNib();
}

void CBAddAutomaticallyMusic::didAwakeFromNib()
{
    restoreViewSize(searchView, kSearchViewFrameName);
    // The flag keeps a second awakening from adding a second observer, which would run both
    // updates twice for each selection change.
    if (!m_observingSelection) {
        m_observingSelection = true;
        CBNotificationCenter::defaultCenter().addObserverFor(&m_barcodeList, kResultsSelectionChangedNotification, nullptr,
                                                             [this](const CBNotification&) {
                                                                 resultsSelectionChanged();
                                                                 updateReportButton();
                                                             });
    }
}

// Makes a push button whose click runs the given member with a null sender inside CBRunGuarded.
// The click handler keeps the `name` pointer and not a copy of the text, so pass a string literal
// or something else that outlives the button.
QPushButton* CBAddAutomaticallyMusic::makeButton(QWidget* parent, const char* name, const QString& title,
                                                  void (CBAddAutomaticallyMusic::*action)(CBObject*))
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QLatin1String(name));
    // In a dialog, Return typed in a field can press an auto-default button; these buttons should
    // answer only to their own click.
    button->setAutoDefault(false);
    // The button is also the context object, so the connection ends when the button is destroyed.
    QObject::connect(button, &QPushButton::clicked, button,
                     [this, action, name] { CBRunGuarded(name, [&] { (this->*action)(nullptr); }); });
    return button;
}

// The controller makes the view and its four groups; this window keeps pointers to them for
// switchView, then adds what belongs to the window itself: the disc buttons on the disc ID page
// and the report button at the bottom.
QWidget* CBAddAutomaticallyMusic::makeSearchView(QWidget* parent)
{
    CBMusicSearchController* controller = m_searchController.get();
    QWidget* view = controller->makeSearchView(parent);
    byArtistTitleView = controller->byArtistTitleView();
    byBarcodeView = controller->byBarcodeView();
    byCDIDView = controller->byCDIDView();
    byCatalogNrView = controller->byCatalogNrView();
    addAsMultiDiscButton = controller->addAsMultiDiscButton();
    // The disc ID read last shows in the controller's disc ID field.
    hexCddbIDField = controller->hexIDField();

    auto* cdButtons = new QWidget(byCDIDView);
    cdButtons->setObjectName(QStringLiteral("cdButtons"));
    auto* cdRow = new QHBoxLayout(cdButtons);
    cdRow->setContentsMargins(0, 0, 0, 0);
    scanCDButton = makeButton(cdButtons, "scanCDButton", QStringLiteral("Read CD"), &CBAddAutomaticallyMusic::scanCD);
    scanCDForCurrentSearchButton = makeButton(cdButtons, "scanCDForCurrentSearchButton", QStringLiteral("Read CD into Selected Search"),
                                              &CBAddAutomaticallyMusic::scanCDForCurrentSearch);
    ejectCDButton = makeButton(cdButtons, "ejectCDButton", QStringLiteral("Eject"), &CBAddAutomaticallyMusic::ejectCD);
    cdRow->addWidget(scanCDButton);
    cdRow->addWidget(scanCDForCurrentSearchButton);
    cdRow->addWidget(ejectCDButton);
    cdRow->addStretch(1);
    // A form layout takes the buttons as a row across both columns; another kind of layout just
    // gets them as one more widget.
    if (auto* form = qobject_cast<QFormLayout*>(byCDIDView->layout()))
        form->addRow(cdButtons);
    else if (byCDIDView->layout())
        byCDIDView->layout()->addWidget(cdButtons);

    auto* actions = new QHBoxLayout;
    reportErrorButton = makeButton(view, "reportErrorButton", QStringLiteral("Report Wrong CD"), &CBAddAutomaticallyMusic::reportErrorToAtlas);
    reportErrorButton->setToolTip(QStringLiteral("Tell the online database that the selected album holds the wrong disc"));
    // Nothing is selected yet. updateReportButton turns it on when the selection notification
    // finds a result with a disc ID.
    reportErrorButton->setEnabled(false);
    actions->addWidget(reportErrorButton);
    actions->addStretch(1);
    if (auto* column = qobject_cast<QBoxLayout*>(view->layout()))
        column->addLayout(actions);
    return view;
}

// ---- Pages ----

namespace {

// Empties a line edit or the text of an editable combo box, whose list entries stay. Null and
// other kinds of widget are passed over, since qobject_cast gives null for them.
void emptyField(QWidget* field)
{
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->clear();
    else if (auto* box = qobject_cast<QComboBox*>(field))
        box->setEditText(QString());
}

} // namespace

// Empties one criterion in both places that hold it, the controller's value and the visible field.
// With only one emptied, the page would show something other than what the controller holds. The
// TOC has no field here, so only its value goes.
void CBAddAutomaticallyMusic::clearCriterion(Criterion criterion)
{
    CBMusicSearchController* controller = m_searchController.get();
    switch (criterion) {
    case Criterion::Title:
        controller->setMusicTitle(QString());
        emptyField(controller->titleField());
        break;
    case Criterion::Artist:
        controller->setArtist(QString());
        emptyField(controller->artistField());
        break;
    case Criterion::DiscID:
        controller->setHexID(QString());
        emptyField(controller->hexIDField());
        break;
    case Criterion::TOC:
        controller->setTOC(QString());
        break;
    case Criterion::Barcode:
        controller->setBarcode(QString());
        emptyField(controller->barcodeField());
        break;
    case Criterion::CatNumber:
        controller->setCatNumber(QString());
        emptyField(controller->catNumberField());
        break;
    }
}

// Empties all six criteria, for a fresh start; switchView instead empties just those its page
// lists.
void CBAddAutomaticallyMusic::clearCriteria()
{
    for (Criterion criterion : {Criterion::Title, Criterion::Artist, Criterion::DiscID, Criterion::TOC, Criterion::Barcode,
                                Criterion::CatNumber})
        clearCriterion(criterion);
}

void CBAddAutomaticallyMusic::tabViewDidSelectTabViewItem()
{
    clearCriteria();
}

bool CBAddAutomaticallyMusic::prepareItemForBeginEdit()
{
    // Called for its effect and not its result: the window has to be there before the fields and
    // the queue table are touched.
    window();
    clearCriteria();
    if (QTableView* queue = m_searchController->getSearchTableView()) {
        queue->clearSelection();
        // Starts with the first queued search selected; a table without a model or without rows
        // keeps an empty selection.
        if (queue->model() && queue->model()->rowCount() > 0)
            queue->selectRow(0);
    }
    // Comes last because the base goes on to show the page of selectedToolbarItemIndex, which
    // should find the criteria already emptied.
    return CBAddAutomatically::prepareItemForBeginEdit();
}

// The base handles the item first, since switchView takes its page from selectedToolbarItemIndex
// and not from the sender. The Add button's title is then worked out again for the selected
// search.
void CBAddAutomaticallyMusic::changeView(QAction* sender)
{
    CBAddAutomatically::changeView(sender);
    switchView();
    updateAddSelectedButton(m_searchController->selectedSearch());
}

void CBAddAutomaticallyMusic::switchView()
{
    window();
    using C = Criterion;
    // What differs between the pages: the window title, the group to show and the criteria to
    // empty. A value left from another page would otherwise go unseen into the next search.
    struct Page
    {
        const char* title;
        QWidget* group;
        QList<C> cleared;
    };
    int index = selectedToolbarItemIndex();
    // An index without a page of its own falls back to Artist/Title. With 0 or 7, for example,
    // index becomes 2 and is written back, so that the toolbar and the page agree.
    if (index != 1 && index != 3 && index != 4) {
        index = 2;
        setSelectedToolbarItemIndex(2);
    }
    // For index 3 this gives the barcode title and group and empties title, artist, disc ID, TOC
    // and catalogue number; a barcode already entered stays.
    const Page page = index == 1   ? Page{"Add Albums Automatically - CDID", byCDIDView, {C::Barcode, C::Title, C::Artist, C::CatNumber}}
                      : index == 3 ? Page{"Add Albums Automatically - Barcode", byBarcodeView,
                                          {C::Title, C::Artist, C::DiscID, C::TOC, C::CatNumber}}
                      : index == 4 ? Page{"Add Albums Automatically - Cat. Number", byCatalogNrView, {C::Title, C::Artist, C::DiscID, C::TOC}}
                                   : Page{"Add Albums Automatically - Artist/Title", byArtistTitleView,
                                          {C::Barcode, C::DiscID, C::TOC, C::CatNumber}};
    window()->setWindowTitle(QString::fromLatin1(page.title));
    // The groups share one view, so showing one means hiding the other three.
    for (QWidget* group : {byCDIDView, byArtistTitleView, byBarcodeView, byCatalogNrView})
        group->setVisible(group == page.group);
    for (C criterion : page.cleared)
        clearCriterion(criterion);
    // True on the first switch, or when something else filled the window. Later page changes skip
    // this, so a size the user has given the view since is not replaced by the saved one. The size
    // is restored before the view goes in.
    if (contentView() != searchView) {
        restoreViewSize(searchView, kSearchViewFrameName);
        setContentView(searchView);
        m_searchController->didSelectTab();
    }
    // The page's field takes the keys: a scanner that types its code (a keyboard wedge) fills it
    // while the window is in front, whatever had the focus before.
    QWidget* field = index == 3   ? static_cast<QWidget*>(m_searchController->barcodeField())
                     : index == 4 ? static_cast<QWidget*>(m_searchController->catNumberField())
                     : index == 2 ? static_cast<QWidget*>(m_searchController->artistField())
                                  : nullptr;
    // Page 1 has no field in the choice above, so the focus stays where it was.
    if (field)
        field->setFocus(Qt::OtherFocusReason);
}

// ---- The search controller ----

CBObject* CBAddAutomaticallyMusic::getCurrentController() const
{
    return m_searchController.get();
}

void CBAddAutomaticallyMusic::processBarcodes(const QStringList& codes)
{
    // A loaded window passes the codes on at once. Before that they are appended in order of
    // arrival: batches of two and three codes reach the controller from windowDidLoad as one list
    // of five.
    if (isWindowLoaded()) {
        // The marker only; the page stays.
        CBPerformAfterDelay([this] { setSelectedToolbarItemIdentifier(QStringLiteral("barcodeTab")); }, kToolbarMarkDelaySeconds,
                            window());
        m_searchController->showQueue();
        m_searchController->processBarcodes(codes);
        return;
    }
    // Batches that come before the window is loaded wait together, none lost.
    m_barcodeList.append(codes);
}

void CBAddAutomaticallyMusic::removeLastSearch(CBObject* search)
{
    // An object that is not a CBSearch reaches the controller as null.
    m_searchController->removeLastSearch(dynamic_cast<CBSearch*>(search));
}

bool CBAddAutomaticallyMusic::addNextSearch()
{
    return m_searchController->addNextSearch();
}

void CBAddAutomaticallyMusic::removeAddedSearches()
{
    m_searchController->removeAddedSearches();
}

void CBAddAutomaticallyMusic::saveSearchQueue()
{
    m_searchController->saveSearchQueue();
}

void CBAddAutomaticallyMusic::restoreSearchQueue()
{
    m_searchController->restoreSearchQueue();
}

std::optional<bool> CBAddAutomaticallyMusic::queuePaneShown() const
{
    // This window has a queue, so there is a value in both cases, where the base answers none.
    // That lets queuePaneHidden, which compares with false, become true.
    return !m_searchController->searchAllHidden();
}

void CBAddAutomaticallyMusic::addSelected(CBObject* sender)
{
    m_searchController->addSelected(sender);
}

void CBAddAutomaticallyMusic::addAsMultiDisc(CBObject* sender)
{
    // The document is marked before the adding starts, so the mark is in place for the first
    // result. Without a music document the selection is still added, just unmarked.
    if (auto* document = dynamic_cast<CBMusicDocument*>(rootDocument()))
        document->setAddAsMultiDiscAlbum(true);
    addSelected(sender);
}

void CBAddAutomaticallyMusic::itemChecked(CBObject* sender)
{
    CBAddAutomatically::itemChecked(sender);
    // Runs after the base has toggled the rows, so the button is judged by the new check marks.
    m_searchController->validateAddMultiDiscButton();
}

void CBAddAutomaticallyMusic::searchDidStartSearching(const QVariantMap& info)
{
    CBAddAutomatically::searchDidStartSearching(info);
    CBObject* search = CBObjectFromVariant(info.value(QStringLiteral("object")));
    // The base shows the status for whichever search started, but the controller hears only of its
    // own current one. The null test matters: without it, info lacking an object would match a
    // controller that has no search.
    if (search && search == m_searchController->theSearch())
        m_searchController->searchDidStartSearching(info);
}

void CBAddAutomaticallyMusic::searchDidFinish(const QVariantMap& info)
{
    CBAddAutomatically::searchDidFinish(info);
    // Unlike the start, the end is passed on for other searches too, not just the current one.
    m_searchController->searchDidFinish(info);
}

void CBAddAutomaticallyMusic::didCloseWindow()
{
    saveFrameUsingName(searchView, kSearchViewFrameName);
}

// ---- The criteria sheet ----

void CBAddAutomaticallyMusic::buildCriteriaPanel(QDialog* panel)
{
    auto* form = new QFormLayout;
    // Adds one labelled row to the form and returns its line edit for the matching outlet.
    const auto field = [&](const char* name, const QString& label) {
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(QLatin1String(name));
        edit->setMinimumWidth(320);
        form->addRow(label, edit);
        return edit;
    };
    titleTextField = field("titleTextField", QStringLiteral("Title:"));
    artistTextField = field("artistTextField", QStringLiteral("Artist:"));
    barcodeTextField = field("barcodeTextField", QStringLiteral("Barcode:"));
    catNumberTextField = field("catNumberTextField", QStringLiteral("Cat. Number:"));
    // Despite its name this field holds the TOC: it is filled from TOC() and written back with
    // setTOC.
    hexCddbIDTextField = field("hexCddbIDTextField", QStringLiteral("CD TOC:"));
    // The cast is unchecked, so the panel must come in with a QVBoxLayout already set.
    static_cast<QVBoxLayout*>(panel->layout())->addLayout(form);
}

void CBAddAutomaticallyMusic::fillSearchCriteriaPanelFrom(CBObject* search)
{
    // Remembers the values as they were when the sheet opened; updateSearchCriteriaFor compares
    // with these and not with the search. Null, or a search of another kind, gives empty fields.
    auto* music = dynamic_cast<CBSearchMusic*>(search);
    m_hexCddbIDInitialValue = music ? music->TOC() : QString();
    m_titleInitialValue = music ? music->title() : QString();
    m_barcodeInitialValue = music ? music->barcode() : QString();
    m_catalogNrInitialValue = music ? music->catNumber() : QString();
    m_artistInitialValue = music ? music->artist() : QString();
    // The line edits are made by buildCriteriaPanel, so the window is asked for before they are
    // used.
    window();
    hexCddbIDTextField->setText(m_hexCddbIDInitialValue);
    titleTextField->setText(m_titleInitialValue);
    barcodeTextField->setText(m_barcodeInitialValue);
    catNumberTextField->setText(m_catalogNrInitialValue);
    artistTextField->setText(m_artistInitialValue);
}

bool CBAddAutomaticallyMusic::updateSearchCriteriaFor(CBObject* search)
{
    auto* music = dynamic_cast<CBSearchMusic*>(search);
    // The five fields are made together, so a null title field means that the panel has not been
    // built.
    if (!music || !titleTextField)
        return false;
    bool changed = false;
    // Writes a field back only when its text differs from what the sheet opened with. A value that
    // the search gained meanwhile is thus not overwritten by old text. If only the title is
    // edited, only setTitle runs and the result is true; if nothing is edited, the search stays
    // untouched and the result is false.
    const auto update = [&](QLineEdit* field, const QString& initial, void (CBSearchMusic::*set)(const QString&)) {
        if (field->text() == initial)
            return;
        (music->*set)(field->text());
        changed = true;
    };
    update(hexCddbIDTextField, m_hexCddbIDInitialValue, &CBSearchMusic::setTOC);
    update(titleTextField, m_titleInitialValue, &CBSearchMusic::setTitle);
    update(barcodeTextField, m_barcodeInitialValue, &CBSearchMusic::setBarcode);
    update(catNumberTextField, m_catalogNrInitialValue, &CBSearchMusic::setCatNumber);
    update(artistTextField, m_artistInitialValue, &CBSearchMusic::setArtist);
    return changed;
}

// ---- CD reading ----

QString CBAddAutomaticallyMusic::hexID() const
{
    // Eight lower-case hex digits, filled with zeros on the left: 0x2A0B gives "00002a0b". An ID
    // of 0 stands for no disc and gives an empty string.
    return m_currentID == 0 ? QString() : QStringLiteral("%1").arg(m_currentID, 8, 16, QLatin1Char('0'));
}

void CBAddAutomaticallyMusic::setCurrentID(quint32 id)
{
    // hexID is computed from m_currentID, so its observers are told here, around the assignment.
    willChangeValueForKey(QStringLiteral("hexID"));
    m_currentID = id;
    didChangeValueForKey(QStringLiteral("hexID"));
}

void CBAddAutomaticallyMusic::checkForScanning()
{
    // Only the value 1 turns automatic reading on; a preference that was never set leaves the
    // discs alone.
    if (CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesAutoScan) != 1)
        return;
    for (const QString& medium : m_discWatcher->mountedMedia())
        checkVolumePath(medium);
    // Must follow the reading, because ejectCD takes its path from m_currentVolumePath, which
    // checkVolumePath sets.
    ejectCD();
}

void CBAddAutomaticallyMusic::didMountVolume(const QString& devicePath)
{
    // The same preference governs a disc put in while the window exists; without it, the disc
    // waits for the Read CD button.
    if (CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesAutoScan) != 1)
        return;
    if (!devicePath.isEmpty())
        checkVolumePath(devicePath);
    ejectCD();
}

void CBAddAutomaticallyMusic::didUnmountVolume(const QString& devicePath)
{
    // Another drive's disc leaving must not wipe the one read last. Once the TOC is cleared,
    // scanCD goes back to the drive and no longer reuses it.
    if (devicePath != m_currentVolumePath)
        return;
    m_currentVolumePath.clear();
    m_currentTOC.clear();
    m_currentVolume.clear();
}

void CBAddAutomaticallyMusic::checkVolumePath(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // An installed reader takes the place of CBReadTOC.
    CBCDReader* reader = CBCDReader::installed();
    const QString toc = reader ? reader->readTOC(path) : CBReadTOC(path);
    // A medium that gives no TOC leaves the last disc's values as they were and starts no search.
    if (toc.isEmpty())
        return;
    // All the current values are set before didScanTOC, which takes its TOC from m_currentTOC and
    // not from an argument.
    setCurrentID(CDDBUtils::CBCDDBIDFromTOC(toc));
    m_currentTOC = toc;
    // The last part of the path: "/dev/sr0" gives "sr0".
    m_currentVolume = QFileInfo(path).fileName();
    m_currentVolumePath = path;
    didScanTOC();
}

void CBAddAutomaticallyMusic::didScanTOC()
{
    // Emptied before the test below, so that without a TOC the field does not go on showing an
    // earlier disc's ID.
    if (hexCddbIDField)
        hexCddbIDField->clear();
    if (m_currentTOC.isEmpty())
        return;
    // m_TOC is the working copy, cleared after the search. m_currentTOC stays, which lets scanCD
    // search for the same disc again without reading it.
    m_TOC = m_currentTOC;
    const QString discID = CDDBUtils::hexCDDBIDFromTOC(m_TOC);
    CBMusicSearchController* controller = m_searchController.get();
    // Set by scanCDForCurrentSearch: the disc goes into the selected search and no new search
    // starts. The request counts for one scan, so it is dropped here even when no music search is
    // selected.
    if (m_tocForSelectedSearch) {
        if (auto* search = dynamic_cast<CBSearchMusic*>(controller->selectedSearch())) {
            search->setHexID(discID);
            search->setTOC(m_TOC);
        }
        m_tocForSelectedSearch = false;
        return;
    }
    // The two calls enclose both setters, so observers of reportAtlasEnabled are told once, with
    // disc ID and TOC both in place.
    controller->willChangeValueForKey(QStringLiteral("reportAtlasEnabled"));
    if (hexCddbIDField)
        hexCddbIDField->setText(discID);
    controller->setHexID(discID);
    controller->setTOC(m_TOC);
    controller->didChangeValueForKey(QStringLiteral("reportAtlasEnabled"));
    // Comes after the setters, so that the search starts with this disc's ID and TOC.
    controller->performSearch(this);
    m_TOC.clear();
}

void CBAddAutomaticallyMusic::scanCD(CBObject*)
{
    // A disc already read is searched for again from the TOC in memory. Only without one is the
    // medium mounted last read.
    if (!m_currentTOC.isEmpty()) {
        didScanTOC();
        return;
    }
    const QString medium = m_discWatcher->lastMountedMedium();
    if (!medium.isEmpty())
        checkVolumePath(medium);
}

void CBAddAutomaticallyMusic::scanCDForCurrentSearch(CBObject*)
{
    // Set before the reading, since checkVolumePath calls didScanTOC itself, and that is where the
    // flag is looked at.
    m_tocForSelectedSearch = true;
    const QString medium = m_discWatcher->lastMountedMedium();
    if (!medium.isEmpty())
        checkVolumePath(medium);
}

void CBAddAutomaticallyMusic::ejectCD(CBObject*)
{
    // Without a disc that was read there is nothing to eject. The current values are not cleared
    // here but in didUnmountVolume, when the disc has gone.
    if (!m_currentVolumePath.isEmpty())
        m_discWatcher->eject(m_currentVolumePath);
}

// ---- Wrong disc ----

bool CBAddAutomaticallyMusic::canReportWrongDisc() const
{
    // Needs a selected result whose details hold a non-empty "tavDiscID". Both the button's state
    // and the report itself rely on this one test.
    const CBSearchResult* result = m_searchController->selectedSearchResult();
    return result && !result->resultDetails().value(QStringLiteral("tavDiscID")).toString().isEmpty();
}

void CBAddAutomaticallyMusic::updateReportButton()
{
    // The button is null until makeSearchView has run.
    if (reportErrorButton)
        reportErrorButton->setEnabled(canReportWrongDisc());
}

void CBAddAutomaticallyMusic::reportErrorToAtlas(CBObject*)
{
    // Without a disc ID the report would name the disc "(null)".
    if (!canReportWrongDisc()) {
        // The test is repeated here because this method can also be called without the button,
        // whose disabled state then stops nothing.
        CBDebugLog(QStringLiteral("reportErrorToAtlas: no selected result with a disc ID"));
        return;
    }
    const QString disc = m_searchController->selectedSearchResult()->resultDetails().value(QStringLiteral("tavDiscID")).toString();
    // For disc 1234 the query is "id=0&disc=1234&toc=", with the TOC left empty. An application
    // delegate of another kind sends no report.
    if (auto* delegate = dynamic_cast<CBMusicApplicationDelegate*>(CBApplication::sharedApplication()->delegate()))
        delegate->reportToAtlasWithQueryString(QStringLiteral("id=0&disc=%1&toc=").arg(disc), false);
}
