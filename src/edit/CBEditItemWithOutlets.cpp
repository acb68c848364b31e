/*
 * Drives the edit sheet for one album or several: builds its pages and buttons, fills them, and
 * writes them back. prepareItemForBeginEdit loads the window and calls loadViewFromItem,
 * loadItemFromView moves the shown values into the album, and prepareItemForEndEdit empties the
 * row lists and the outline. The methods share the controls under m_tabView, the disc copies in
 * discsArray, the proxy lists and m_loadedFieldValues, the snapshot that tells whether something
 * was typed. isEditingMultiple splits the paths: discs, outline and links are for a single album
 * only. commitEdits has to run while the proxy lists are still filled.
 */
#include "edit/CBEditItemWithOutlets.h"

#include "edit/CBEditWrappers.h"
#include "edit/CBUserDefinedTabViewItem.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "model/CBAlbum.h"
#include "model/CBMusicCollectible.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

CB_REGISTER_CLASS(CBEditItemWithOutlets, CBEditItemWithOutletsBase)
{
    using T = CBEditItemWithOutlets;
    // Each of these adds one group of keys and selectors to the same class object; the commands of
    // the sheet itself are in registerSheetKeys below.
    T::registerOutlineKeys(cls);
    T::registerPersonKeys(cls);
    T::registerListKeys(cls);
    T::registerCDKeys(cls);
    T::registerSheetKeys(cls);
}

namespace {

// What the sheet waits before showing the outline again after Next or Previous.
constexpr int kUpdateEditScreenDelay = 10;

// The hints shown under the heading in multiple edit, one line each.
const char* const kMultipleEditMessageLines[] = {"Enter a value to apply it to ALL items.",
                                                 "Leave fields empty to keep current values.",
                                                 "Use delete on an empty field to clear values."};

// Builds a new list because a QList of derived pointers does not convert to one of base pointers;
// the objects are shared.
QList<CBManagedObject*> asManaged(const QList<CBCollectible*>& items)
{
    return QList<CBManagedObject*>(items.cbegin(), items.cend());
}

} // namespace

void CBEditItemWithOutlets::registerSheetKeys(CBClass& cls)
{
    using T = CBEditItemWithOutlets;
    // The wrapper drops the argument list, so a selector such as "editNextItem:" may be sent with
    // a sender although the method takes none.
    const auto action = [](void (T::*method)()) {
        return [method](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*method)();
            return QVariant();
        };
    };
    cls.addOperation(QStringLiteral("makeSortTitle:"), action(&T::makeSortTitle));
    cls.addOperation(QStringLiteral("clearTavID:"), action(&T::clearTavID));
    cls.addOperation(QStringLiteral("editNextItem:"), action(&T::editNextItem));
    cls.addOperation(QStringLiteral("editPreviousItem:"), action(&T::editPreviousItem));
    cls.addOperation(QStringLiteral("updateIDfields"), action(&T::updateIDfields));
    // A call without an argument gives an empty list, which processBarcodes ignores.
    cls.addOperation(QStringLiteral("processBarcodes:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->processBarcodes(a.value(0).toStringList());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("validateMenuItem:"), [](CBObject* o, const QVariantList& a) {
        return QVariant(static_cast<T*>(o)->validateMenuItem(a.value(0).toString()));
    });
    cls.addKey(QStringLiteral("areThereChanges"), &T::areThereChanges);
}

CBEditItemWithOutlets::CBEditItemWithOutlets() = default;

CBEditItemWithOutlets::~CBEditItemWithOutlets()
{
    // The disc copies are freed here once, after the two that hold them let go: the sub-item
    // panel (its rows) and the outline (its model). However the sheet ended, and whether or not
    // its window is still there.
    m_subItemPanel.reset();
    m_outlineRelease.reset();
    freeDiscsArray();
}

void CBEditItemWithOutlets::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->resize(900, 640);
    auto* layout = new QVBoxLayout(dialog);
    // A sheet shows no title bar: its title heads it.
    auto* heading = new QLabel(dialog);
    heading->setObjectName(QStringLiteral("editScreenTitleLabel"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto* hints = new QVBoxLayout;
    hints->setSpacing(0);
    int line = 0;
    for (const char* text : kMultipleEditMessageLines) {
        auto* hint = new QLabel(QString::fromLatin1(text), dialog);
        hint->setObjectName(QStringLiteral("multipleEditMessageLine%1").arg(++line));
        // Small type, as the lines sit in a narrow strip; at least the strip's 243 by 11.
        QFont small = hint->font();
        // pointSizeF is -1 for a font sized in pixels; such a font keeps its size. A 13 point font
        // becomes 11.05.
        if (small.pointSizeF() > 0) {
            small.setPointSizeF(small.pointSizeF() * 0.85);
            hint->setFont(small);
        }
        hint->setMinimumSize(243, 11);
        hint->setVisible(false);
        hints->addWidget(hint);
    }
    layout->addLayout(hints);
    // m_tabView doubles as the sign that the controls exist: loadViewFromItem, loadItemFromView
    // and isSomethingUpdated leave the fields alone while it is null.
    m_tabView = new QTabWidget(dialog);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    layout->addWidget(m_tabView, 1);

    auto addPage = [this](const QString& identifier, const QString& label) {
        auto* page = new QWidget(m_tabView);
        page->setObjectName(identifier);
        m_tabView->addTab(page, label);
        return page;
    };
    // Main has to stay the first tab: processBarcodes selects index 0 before it focuses the
    // barcode field.
    buildMainPage(addPage(QStringLiteral("tabMain"), QStringLiteral("Main")));
    buildDetailsPage(addPage(QStringLiteral("tabDetails"), QStringLiteral("Details")));
    QWidget* tracks = addPage(QStringLiteral("tabTracks"), QStringLiteral("Tracks"));
    buildOutlinePage(tracks);
    buildPersonPage(addPage(QStringLiteral("tabPersons"), QStringLiteral("Persons")));
    buildListPage(addPage(QStringLiteral("tabLists"), QStringLiteral("Genres")));
    buildPersonalPage(addPage(QStringLiteral("tabPersonal"), QStringLiteral("Personal")));
    QWidget* links = addPage(QStringLiteral("tabLinks"), QStringLiteral("Links"));
    buildLinkPage(links);
    buildNotesPage(addPage(QStringLiteral("tabNotes"), QStringLiteral("Notes")));
    buildUserFieldsPage(addPage(QStringLiteral("tabUserDefined"), CBUserDefinedTabViewItem::userDefinedTitle()));
    buildButtons();
    // No outline and no links in multiple edit; the pages stay, so their widgets are still found.
    if (isEditingMultiple()) {
        for (QWidget* page : {tracks, links}) {
            // removeTab takes the page off the tabs but does not delete it; it stays a child of
            // the tab view, so it is hidden as well.
            m_tabView->removeTab(m_tabView->indexOf(page));
            page->hide();
        }
    }
}

namespace {

// Calls back whenever the watched widget is resized.
class CBResizeRelay : public QObject
{
public:
    // The relay is a child of the widget it watches and goes with it, so whoever creates it need
    // not keep or delete it.
    CBResizeRelay(QObject* watched, std::function<void()> resized) : QObject(watched), m_resized(std::move(resized))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_resized();
        // False lets the event go on to the widget, which still has to lay itself out.
        return false;
    }

private:
    std::function<void()> m_resized;
};

} // namespace

void CBEditItemWithOutlets::buildUserFieldsPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("udfScrollView"));
    // The tab places its groups itself; the document widget only grows with them.
    scroll->setWidgetResizable(false);
    layout->addWidget(scroll);
    const QSize area = scroll->size();
    auto* document = new QWidget;
    document->setObjectName(QStringLiteral("udfDocumentView"));
    // Leaves 20 pixels on each axis and never goes negative: an area 100 wide gives 80, one 15
    // wide gives 0.
    document->resize(qMax(0, area.width() - 20), qMax(0, area.height() - 20));
    scroll->setWidget(document);

    auto tab = std::make_shared<CBUserDefinedTabViewItem>();
    tab->setEditScreen(this);
    tab->setRootDocument(rootDocument());
    tab->setTableViewType(1);
    tab->setUdfScrollView(scroll);
    // The shared pointer kept here holds the tab alive; setUdfTab gets only a plain pointer, and
    // the callbacks below hold weak ones, so they do nothing once the tab is gone.
    m_userFieldsTab = tab;
    setUdfTab(tab.get());
    tab->showUserDefinedFields();
    QDialog* dialog = window();
    tab->updatePosition(dialog->rect());
    const std::weak_ptr<CBUserDefinedTabViewItem> weak = tab;
    // The dialog may be captured as a plain pointer because the relay is its child and cannot
    // outlive it. The tab change below passes the tab view's rectangle instead of the dialog's.
    new CBResizeRelay(dialog, [weak, dialog] {
        if (const auto alive = weak.lock())
            alive->updatePosition(dialog->rect());
    });
    QObject::connect(m_tabView, &QTabWidget::currentChanged, dialog, [weak, tabs = m_tabView] {
        if (const auto alive = weak.lock())
            alive->updatePosition(tabs->rect());
    });
}

void CBEditItemWithOutlets::buildButtons()
{
    QDialog* dialog = window();
    auto* row = new QHBoxLayout;
    // Buttons appear from left to right in the order of the calls, and the stretch before Cancel
    // pushes Cancel and OK to the right edge.
    const auto button = [dialog, row](const QString& outlet, const QString& title) {
        auto* made = new QPushButton(title, dialog);
        made->setObjectName(outlet);
        // Push buttons in a QDialog are auto-default, so Return would press whichever has the
        // focus; with this off it goes to OK, the default set below.
        made->setAutoDefault(false);
        row->addWidget(made);
        return made;
    };
    QPushButton* previous = button(QStringLiteral("previousButton"), QStringLiteral("Previous"));
    QObject::connect(previous, &QPushButton::clicked, previous, [this] { editPreviousItem(); });
    QPushButton* next = button(QStringLiteral("nextButton"), QStringLiteral("Next"));
    QObject::connect(next, &QPushButton::clicked, next, [this] { editNextItem(); });
    QPushButton* update = button(QStringLiteral("updateItemButton"), QStringLiteral("Update from Online"));
    QObject::connect(update, &QPushButton::clicked, update, [this] { updateItem(); });
    // The titles are the main window's for the same reports; updateButtons shows the one that fits.
    QPushButton* reportErrors = button(QStringLiteral("reportErrorsButton"), QStringLiteral("Report an Error…"));
    QObject::connect(reportErrors, &QPushButton::clicked, reportErrors, [this] { reportErrorToAtlas(); });
    QPushButton* reportMissing = button(QStringLiteral("reportMissingButton"), QStringLiteral("Report Missing…"));
    QObject::connect(reportMissing, &QPushButton::clicked, reportMissing, [this] { reportMissingMovie(); });
    auto* settings = new QToolButton(dialog);
    settings->setObjectName(QStringLiteral("preferencesButton"));
    settings->setText(QStringLiteral("Options"));
    settings->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(settings);
    // The names are kept without the colon: validateCommand gets the selector with it,
    // showPreferencesPage the bare name.
    const std::pair<const char*, const char*> pages[] = {{"showOnlineSearch", "Online Search…"},
                                                         {"showAutoCapitalization", "Auto Capitalization…"},
                                                         {"showRecognizedArticles", "Recognized Articles…"},
                                                         {"showFolders", "Folders…"}};
    for (const auto& [selector, title] : pages) {
        QAction* item = menu->addAction(QString::fromUtf8(title));
        const QString page = QString::fromLatin1(selector);
        item->setEnabled(validateCommand(page + QLatin1Char(':')));
        QObject::connect(item, &QAction::triggered, item, [this, page] { showPreferencesPage(page); });
    }
    settings->setMenu(menu);
    row->addWidget(settings);
    row->addStretch();
    QPushButton* cancel = button(QStringLiteral("cancelButton"), QStringLiteral("Cancel"));
    QObject::connect(cancel, &QPushButton::clicked, cancel, [this] { cancelWindow(); });
    QPushButton* ok = button(QStringLiteral("okButton"), QStringLiteral("OK"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, ok, [this] { commitWindow(); });
    // Relies on windowDidLoad having given the dialog a QVBoxLayout before it calls buildButtons;
    // the row goes under the tabs.
    static_cast<QVBoxLayout*>(dialog->layout())->addLayout(row);
}

// ---- The item edit ----

namespace {

// The levels below an album: its discs, their headers and tracks, the headers' tracks and the
// tracks' sub-tracks.
void addLevelsBelow(const CBManagedObject* parent, const QString& key, QList<CBMusicCollectible*>& levels)
{
    // Which keys to follow below each key. "SubTracks" has no entry, so value() gives an empty
    // list there and the recursion ends.
    static const QHash<QString, QStringList> below{{QStringLiteral("Discs"), {QStringLiteral("Headers"), QStringLiteral("Tracks")}},
                                                   {QStringLiteral("Headers"), {QStringLiteral("Tracks")}},
                                                   {QStringLiteral("Tracks"), {QStringLiteral("SubTracks")}}};
    for (CBManagedObject* child : parent->objectsForKey(key)) {
        // A child is listed before what lies below it: a disc with one header holding track A, and
        // a track B of its own, gives disc, header, A, B.
        if (auto* level = dynamic_cast<CBMusicCollectible*>(child))
            levels.append(level);
        for (const QString& next : below.value(key))
            addLevelsBelow(child, next, levels);
    }
}

// The sub-item panel keeps the user fields of each level it opens for a Cancel of the album's
// edit. Once that edit is committed or cancelled they are no longer what a later Cancel may put
// back.
void endRollbacksBelow(CBCollectible* album)
{
    if (!album)
        return;
    QList<CBMusicCollectible*> levels;
    addLevelsBelow(album, QStringLiteral("Discs"), levels);
    for (CBMusicCollectible* level : levels)
        level->setAllowRollback(false);
}

} // namespace

bool CBEditItemWithOutlets::prepareItemForBeginEdit()
{
    // The controls are there before the first begin fills them.
    if (!isWindowLoaded() && rootDocument())
        loadWindow();
    if (!CBEditItemWithOutletsBase::prepareItemForBeginEdit())
        return false;
    loadViewFromItem();
    return true;
}

bool CBEditItemWithOutlets::loadViewFromItem()
{
    // The look resets every clearable control: before the base fills the user fields.
    const bool multiple = isEditingMultiple();
    if (m_tabView)
        setMultipleEditLook(multiple);
    if (!CBEditItemWithOutletsBase::loadViewFromItem())
        return false;
    // Without a window only the base part applies; there are no controls to fill.
    if (!m_tabView)
        return true;
    if (auto* heading = dynamic_cast<QLabel*>(outlet(QStringLiteral("editScreenTitleLabel"))))
        heading->setText(editScreenTitle());
    if (multiple)
        clearFields();
    else
        loadFields();
    loadBackdropFromItem();
    if (!multiple)
        loadOutline();
    loadPersonTables();
    loadLists();
    // Taken after the fields are filled, since isSomethingUpdated compares the controls with it;
    // taken earlier, the loading itself would count as a change.
    m_loadedFieldValues = shownFieldValues();
    // What these commands may do can change with the album, so the buttons are set again at each
    // load.
    for (const auto& [outletName, action] : {std::pair{"nextButton", "editNextItem:"},
                                             std::pair{"previousButton", "editPreviousItem:"},
                                             std::pair{"updateItemButton", "updateItem:"}})
        if (QWidget* button = outlet(QString::fromLatin1(outletName)))
            button->setEnabled(validateCommand(QString::fromLatin1(action)));
    updateButtons();
    return true;
}

bool CBEditItemWithOutlets::loadItemFromView()
{
    if (!CBEditItemWithOutletsBase::loadItemFromView())
        return false;
    if (!m_tabView)
        return true;
    // Untouched in multiple edit the backdrop path is empty, and nothing is written.
    setCoverForItems(selectedCollectibles(), QStringLiteral("Backdrop"), 5);
    // With several albums the work ends with the fields: discs are neither created nor pushed.
    if (isEditingMultiple()) {
        storeFieldsIntoAll();
        return true;
    }
    storeFields();
    // Comes before the loop so that the new disc's wrapper, appended to discsArray, is pushed with
    // the others.
    addDefaultDiscIfNone();
    for (CBDiscWrapper* disc : std::as_const(discsArray))
        disc->pushChangesToMusicCollectible();
    return true;
}

void CBEditItemWithOutlets::loadBackdropFromItem()
{
    // An empty path is "untouched" (several albums); a null one would clear the backdrop at OK.
    if (isEditingMultiple())
        setBackdrop(QString(QLatin1String("")));
    else if (auto* album = dynamic_cast<CBAlbum*>(lastEditedItem()))
        setBackdrop(album->Backdrop());
}

// Gives an album without discs a first one, both as a stored object and as a wrapper in
// discsArray. Without an album or an open collection, or when there is a disc already, nothing
// happens.
void CBEditItemWithOutlets::addDefaultDiscIfNone()
{
    CBCollectible* album = lastEditedItem();
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    if (!album || !context || !album->objectsForKey(QStringLiteral("Discs")).isEmpty())
        return;
    auto* disc = dynamic_cast<CBMusicCollectible*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), context));
    if (!disc)
        return;
    disc->setValueForKey(CBVariant(album), QStringLiteral("Album"));
    const QString title = album->Title();
    // An album titled "Blue" gets "Blue - Disc 1"; without a title the disc is just "Disc 1".
    disc->setValueForKey(title.isEmpty() ? QStringLiteral("Disc %1").arg(1) : QStringLiteral("%1 - Disc %2").arg(title).arg(1),
                         QStringLiteral("Title"));
    disc->setValueForKey(1, QStringLiteral("Rank"));
    // Setting Album may already have put the disc into the album's Discs; the test keeps it from
    // being entered twice.
    if (!album->objectsForKey(QStringLiteral("Discs")).contains(disc))
        album->addObject(QStringLiteral("Discs"), disc);
    // discsArray takes over the new wrapper; the destructor frees it through freeDiscsArray.
    auto* wrapper = new CBDiscWrapper;
    wrapper->setFromMusicCollectible(disc);
    discsArray.append(wrapper);
}

void CBEditItemWithOutlets::commitEdits()
{
    const QList<CBCollectible*> albums = selectedCollectibles();
    for (CBCollectible* album : albums)
        if (auto* music = dynamic_cast<CBMusicCollectible*>(album))
            music->commitUDFEdits();
    // The panel opens levels in single edit only.
    if (albums.size() == 1)
        endRollbacksBelow(albums.first());
    CBEditItemWithOutletsBase::commitEdits();
    // The rows must still be in their lists here: endRowLists clears them at the end of the edit,
    // and a commit after that would reach none.
    for (CBProxyRows* rows : {&artistsProxy, &compositionsProxy, &composersProxy, &musiciansProxy, &creditsProxy,
                              &conductorsProxy, &chorusesProxy, &orchestrasProxy})
        for (const std::shared_ptr<CBProxyItem>& row : std::as_const(*rows))
            row->commitEdits();
}

bool CBEditItemWithOutlets::prepareItemForEndEdit()
{
    // When the base refuses to end, the rows and the outline are left as they are.
    if (!CBEditItemWithOutletsBase::prepareItemForEndEdit())
        return false;
    // The person tables let go of the rows before the lists end and empty them.
    endPersonTables();
    endRowLists();
    endOutline();
    return true;
}

// Ends the rows of a list, then empties it, all between willChangeValueForKey and
// didChangeValueForKey, so that the key announces one change for the whole list and not one for
// each row.
void CBEditItemWithOutlets::endRowLists()
{
    const bool multiple = isEditingMultiple();
    const QList<CBManagedObject*> albums = asManaged(selectedCollectibles());
    const auto end = [&](const QString& key, CBProxyItem* row) {
        Q_UNUSED(key);
        // The cast in endChecks gives null for a row that is not a CBProxyItem; such a row is only
        // dropped with its list.
        if (!row)
            return;
        // Multiple edit: a ticked row adds its value to every album, an unticked one removes it.
        if (multiple)
            row->applyToSelectedCollectibles(albums);
        row->prepareItemForEndEdit();
    };
    const auto endRows = [&](const QString& key, CBProxyRows& rows) {
        willChangeValueForKey(key);
        for (const std::shared_ptr<CBProxyItem>& row : std::as_const(rows))
            end(key, row.get());
        rows.clear();
        didChangeValueForKey(key);
    };
    const auto endChecks = [&](const QString& key, QList<std::shared_ptr<CBObject>>& rows) {
        willChangeValueForKey(key);
        for (const std::shared_ptr<CBObject>& row : std::as_const(rows))
            end(key, dynamic_cast<CBProxyItem*>(row.get()));
        rows.clear();
        didChangeValueForKey(key);
    };
    endRows(QStringLiteral("artistsProxy"), artistsProxy);
    endRows(QStringLiteral("composersProxy"), composersProxy);
    endRows(QStringLiteral("creditsProxy"), creditsProxy);
    endRows(QStringLiteral("musiciansProxy"), musiciansProxy);
    // Links belong to a single album; the sheet has no Links tab for several.
    if (!multiple) {
        endRows(QStringLiteral("onlineLinkProxy"), onlineLinkProxy);
        endRows(QStringLiteral("localLinkProxy"), localLinkProxy);
    }
    endChecks(QStringLiteral("genresProxy"), genresProxy);
    endChecks(QStringLiteral("studiosProxy"), studiosProxy);
    endChecks(QStringLiteral("soundsProxy"), soundsProxy);
    endChecks(QStringLiteral("extrasProxy"), extrasProxy);
    endChecks(QStringLiteral("tagsProxy"), tagsProxy);
    endRows(QStringLiteral("compositionsProxy"), compositionsProxy);
    endRows(QStringLiteral("conductorsProxy"), conductorsProxy);
    endRows(QStringLiteral("orchestrasProxy"), orchestrasProxy);
    endRows(QStringLiteral("chorusesProxy"), chorusesProxy);
    // Lists the end does not walk (links in multiple edit, features) are only let go.
    onlineLinkProxy.clear();
    localLinkProxy.clear();
    featuresProxy.clear();
}

// Reaches the selected albums directly; for a single album the levels below are then closed to
// later rollbacks, as in commitEdits.
void CBEditItemWithOutlets::cancelUDFEdits()
{
    const QList<CBCollectible*> albums = selectedCollectibles();
    for (CBCollectible* album : albums)
        if (auto* music = dynamic_cast<CBMusicCollectible*>(album))
            music->rollBackUDFEdits();
    if (albums.size() == 1)
        endRollbacksBelow(albums.first());
    CBEditItemWithOutletsBase::cancelUDFEdits();
}

// A yes from the base is enough. Otherwise the fields shown now are compared with the snapshot
// from loadViewFromItem, so text typed and then put back counts as no change.
bool CBEditItemWithOutlets::isSomethingUpdated() const
{
    if (CBEditItemWithOutletsBase::isSomethingUpdated())
        return true;
    // A title typed but not yet written is as much a change as one already in the album.
    return m_tabView && itemPrepared() && shownFieldValues() != m_loadedFieldValues;
}

QString CBEditItemWithOutlets::titleFieldValue() const
{
    auto* title = dynamic_cast<QLineEdit*>(outlet(QStringLiteral("titleField")));
    return title ? title->text() : QString();
}

void CBEditItemWithOutlets::setTitleFieldValue(const QString& title)
{
    if (auto* field = dynamic_cast<QLineEdit*>(outlet(QStringLiteral("titleField"))))
        field->setText(title);
}

// ---- Small commands ----

void CBEditItemWithOutlets::makeSortTitle()
{
    // Works from the text in the field, which may not be in the album yet, and writes only to the
    // sort field. An empty title leaves the sort title as it is.
    const QString title = titleFieldValue();
    auto* sort = dynamic_cast<QLineEdit*>(outlet(QStringLiteral("titleSortField")));
    if (title.isEmpty() || !sort)
        return;
    sort->setText(CBString::stringByRemovingFirstWordInArray(title, CBString::titleSortArticles()));
}

void CBEditItemWithOutlets::updateIDfields()
{
    // Puts the album's current id back into the field; without an album the field is emptied.
    CBCollectible* album = lastEditedItem();
    if (auto* tavid = dynamic_cast<QLineEdit*>(outlet(QStringLiteral("tavidField"))))
        tavid->setText(album ? album->TAVID() : QString());
}

void CBEditItemWithOutlets::clearTavID()
{
    CBEditItemWithOutletsBase::clearTavID();
    // The discs' ids go with the push at OK.
    for (CBDiscWrapper* disc : std::as_const(discsArray))
        disc->setTAVDiscID(QString());
}

void CBEditItemWithOutlets::processBarcodes(const QStringList& codes)
{
    if (codes.isEmpty())
        return;
    // The base gets the whole list; the field shows only the last code, so "111" and "222" leave
    // "222".
    CBEditItemWithOutletsBase::processBarcodes(codes);
    auto* barcode = dynamic_cast<QLineEdit*>(outlet(QStringLiteral("barcodeTextField")));
    if (!barcode)
        return;
    barcode->setText(codes.last());
    // The page has to be shown before the field takes the focus, as a widget on a hidden tab
    // cannot hold it.
    m_tabView->setCurrentIndex(0);
    barcode->setFocus();
}

void CBEditItemWithOutlets::editNextItem()
{
    CBEditItemWithOutletsBase::editNextItem();
    // The window is the timer's context: if it is destroyed during the delay, the update is not
    // called.
    QTimer::singleShot(kUpdateEditScreenDelay, window(), [this] { updateEditScreen(); });
}

void CBEditItemWithOutlets::editPreviousItem()
{
    CBEditItemWithOutletsBase::editPreviousItem();
    QTimer::singleShot(kUpdateEditScreenDelay, window(), [this] { updateEditScreen(); });
}

bool CBEditItemWithOutlets::validateMenuItem(const QString& action) const
{
    // Only this action can be refused. The key is looked up in the class before its value is read,
    // so a class without such a getter answers no.
    if (action != QLatin1String("editSubItem:"))
        return true;
    // The outline says whether a row can be edited.
    return objectClass()->getter(QStringLiteral("editSubItemEnabled")) &&
           valueForKey(QStringLiteral("editSubItemEnabled")).toBool();
}

namespace {

// `levels` names the child keys still to follow, one for each step down: with Tracks and SubTracks
// a header is checked, then its tracks with SubTracks, then their sub-tracks with an empty list,
// where it stops. The first updated object ends the search.
bool anyUpdated(const CBManagedObject* object, const QStringList& levels)
{
    if (!object)
        return false;
    if (object->isUpdated())
        return true;
    if (levels.isEmpty())
        return false;
    const QStringList below = levels.mid(1);
    const QList<CBManagedObject*> children = object->objectsForKey(levels.first());
    return std::any_of(children.cbegin(), children.cend(),
                       [&below](const CBManagedObject* child) { return anyUpdated(child, below); });
}

} // namespace

// Looks at the stored objects only; text typed but not yet written is left to isSomethingUpdated.
bool CBEditItemWithOutlets::areThereChanges() const
{
    // Any setting but 1 answers no, whatever has changed.
    if (CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesConfirmOnCancel) != 1)
        return false;
    const CBCollectible* album = lastEditedItem();
    if (!album)
        return false;
    if (album->isUpdated())
        return true;
    for (const CBManagedObject* disc : album->objectsForKey(QStringLiteral("Discs"))) {
        if (disc->isUpdated())
            return true;
        // Tracks hang under headers as well as directly under the disc, so both branches are
        // walked, each to its own depth.
        for (const CBManagedObject* header : disc->objectsForKey(QStringLiteral("Headers")))
            if (anyUpdated(header, {QStringLiteral("Tracks"), QStringLiteral("SubTracks")}))
                return true;
        for (const CBManagedObject* track : disc->objectsForKey(QStringLiteral("Tracks")))
            if (anyUpdated(track, {QStringLiteral("SubTracks")}))
                return true;
    }
    return false;
}
