/*
 * Builds and runs the outline of discs, headers, tracks and sub-tracks on the album edit sheet.
 * Each row is a wrapper around a stored object: loadOutline fills discsArray with disc wrappers,
 * and the outline model reads that same list. Adding, removing and reordering rows happen between
 * the model's beginChange and endChange, whose reset signals save and restore the open and
 * selected rows. The selection decides which buttons are enabled, where a new row goes and which
 * wrappers the sub-item panel receives. Adding or removing a row changes the stored objects at
 * once, while renumbering and restoring the order write to the wrappers.
 */
#include "edit/CBEditItemWithOutlets.h"

#include "edit/CBDiscOutlineModel.h"
#include "edit/CBEditWrappers.h"
#include "edit/CBImageTextCell.h"
#include "foundation/CBArray.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"
#include "platform/CBModalRunner.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <typeinfo>

namespace {

const QString kSubItemPanelClass = QStringLiteral("CBEditSubItemPanelWithOutlets");
// In milliseconds, as QTreeView::setAutoExpandDelay takes it; a negative delay switches opening on
// hover off.
constexpr int kHoverExpandDelay = 500;

bool subItemPanelAvailable()
{
    return CBWindowController::canMakeWindowWithSubClass(kSubItemPanelClass);
}

// A null item gives false, because dynamic_cast of a null pointer is null. The enabled checks
// below rely on this when no row is selected.
template<class Wrapper>
bool isKind(const CBMusicCollectibleWrapper* item)
{
    return dynamic_cast<const Wrapper*>(item) != nullptr;
}

// Every row of the outline below `parent`, depth first in display order.
void collectRows(const CBDiscOutlineModel* model, CBMusicCollectibleWrapper* parent,
                 QList<CBMusicCollectibleWrapper*>& rows)
{
    // A row is appended before its children, so in the result a parent comes ahead of everything
    // below it. A null parent stands for the top level, where the discs are.
    for (CBMusicCollectibleWrapper* child : model->childrenOf(parent)) {
        rows.append(child);
        collectRows(model, child, rows);
    }
}

QList<CBMusicCollectibleWrapper*> allRows(const CBDiscOutlineModel* model)
{
    QList<CBMusicCollectibleWrapper*> rows;
    // Without a model the list stays empty, so callers need no check of their own before the page
    // is built.
    if (model)
        collectRows(model, nullptr, rows);
    return rows;
}

bool hasAncestorIn(const CBMusicCollectibleWrapper* item, const QList<CBMusicCollectibleWrapper*>& items)
{
    // The walk starts at the parent, so an item that is itself in the list does not count as its
    // own ancestor.
    for (CBMusicCollectibleWrapper* up = CBDiscOutlineModel::parentOf(item); up; up = CBDiscOutlineModel::parentOf(up))
        if (items.contains(up))
            return true;
    return false;
}

// The cast is unchecked: o has to be a CBEditItemWithOutlets, which holds as long as these
// operations are registered on that class.
void run(CBObject* o, void (CBEditItemWithOutlets::*action)())
{
    (static_cast<CBEditItemWithOutlets*>(o)->*action)();
}

} // namespace

// Makes the outline's actions and state reachable by name. The actions in the list take no
// parameters, so arguments sent with their selectors are dropped; the two panel operations after
// it do read their first argument.
void CBEditItemWithOutlets::registerOutlineKeys(CBClass& cls)
{
    using T = CBEditItemWithOutlets;
    const QList<std::pair<QString, void (T::*)()>> actions{
        {QStringLiteral("addDisc:"), &T::addDisc},
        {QStringLiteral("addHeader:"), &T::addHeader},
        {QStringLiteral("addTrack:"), &T::addTrack},
        {QStringLiteral("addSubTrack:"), &T::addSubTrack},
        {QStringLiteral("removeSubItem:"), &T::removeSubItem},
        {QStringLiteral("renumberTracks:"), &T::renumberTracks},
        {QStringLiteral("restoreOriginalOrder:"), &T::restoreOriginalOrder},
        {QStringLiteral("editSubItem:"), &T::editSubItem},
        {QStringLiteral("addSubItem"), &T::addSubItem},
        {QStringLiteral("playMusic:"), &T::playMusic},
        {QStringLiteral("editTrackFromStart:"), &T::editTrackFromStart},
        {QStringLiteral("invalidateAddButtons"), &T::invalidateAddButtons},
        {QStringLiteral("updateEditScreen"), &T::updateEditScreen},
    };
    // The member pointer is copied into each lambda, since the list is a local that is gone once
    // this method returns while the operations live on in the class.
    for (const auto& [selector, action] : actions)
        cls.addOperation(selector, [action = action](CBObject* o, const QVariantList&) {
            run(o, action);
            return QVariant();
        });
    cls.addOperation(QStringLiteral("openSubItemPanel:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->openSubItemPanel(a.value(0).toString());
        return QVariant();
    });
    // A missing argument reads as an empty QVariant, so the panel then ends with code 0; in the
    // same way openSubItemPanel: gets an empty operation name.
    cls.addOperation(QStringLiteral("endSubItemPanel:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->endSubItemPanel(a.value(0).toInt());
        return QVariant();
    });
    cls.addKey(QStringLiteral("editSubItemPanel"), [](const CBObject* o) {
        return CBVariant(static_cast<const T*>(o)->subItemPanel());
    });
    cls.addKey(QStringLiteral("canAlterSubItem"), &T::canAlterSubItem);
    cls.addKey(QStringLiteral("isHeaderEnabled"), &T::isHeaderEnabled);
    cls.addKey(QStringLiteral("isTrackEnabled"), &T::isTrackEnabled);
    cls.addKey(QStringLiteral("isSubTrackEnabled"), &T::isSubTrackEnabled);
    cls.addKey(QStringLiteral("editSubItemEnabled"), &T::editSubItemEnabled);
    cls.addKey(QStringLiteral("currentDiscWrapper"), &T::currentDiscWrapper);
    // The one key here with a setter: it takes the track that editTrackFromStart looks for once
    // the outline is loaded.
    cls.addKey(QStringLiteral("trackEditItem"), &T::trackEditItem, &T::setTrackEditItem);
}

// ---- The page ----

void CBEditItemWithOutlets::buildOutlinePage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);

    auto* summary = new QHBoxLayout;
    m_tracksField = new QLabel(page);
    m_tracksField->setObjectName(QStringLiteral("tracksField"));
    m_lengthField = new QLabel(page);
    m_lengthField->setObjectName(QStringLiteral("lengthField"));
    summary->addWidget(m_tracksField);
    summary->addSpacing(24);
    summary->addWidget(m_lengthField);
    summary->addStretch();
    layout->addLayout(summary);

    m_discsTable = new QTreeView(page);
    m_discsTable->setObjectName(QStringLiteral("discsTable"));
    // The model is given the address of discsArray, not a copy, so it sees later loads and
    // removals directly. That is why code changing the list once the model exists has to put the
    // change between beginChange and endChange.
    m_outlineModel = new CBDiscOutlineModel(&discsArray, m_discsTable);
    m_titleCell = new CBImageTextCell(m_discsTable);
    // setModel gives the view a new selection model, so the connections to selectionModel()
    // further down have to come after this call.
    m_discsTable->setModel(m_outlineModel);
    m_discsTable->setItemDelegateForColumn(CBDiscOutlineModel::TitleColumn, m_titleCell);
    m_discsTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_discsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // No editing in the cells: a double click opens the sub-item panel instead.
    m_discsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_discsTable->setUniformRowHeights(true);
    m_discsTable->setAlternatingRowColors(true);
    m_discsTable->setDragEnabled(true);
    m_discsTable->setAcceptDrops(true);
    m_discsTable->setDropIndicatorShown(true);
    m_discsTable->setDragDropMode(QAbstractItemView::InternalMove);
    m_discsTable->setAutoExpandDelay(kHoverExpandDelay);
    m_discsTable->setIconSize(QSize(16, 16));
    QHeaderView* header = m_discsTable->header();
    // A tree view's header stretches its last column by default. This is turned off so that the
    // title column alone takes up the spare width.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(CBDiscOutlineModel::TitleColumn, QHeaderView::Stretch);
    m_discsTable->setColumnWidth(CBDiscOutlineModel::ArtistColumn, 140);
    m_discsTable->setColumnWidth(CBDiscOutlineModel::LengthColumn, 60);
    m_discsTable->setColumnWidth(CBDiscOutlineModel::MusicFileColumn, 120);
    m_discsTable->setColumnWidth(CBDiscOutlineModel::OriginalOrderColumn, 50);
    m_discsTable->setColumnWidth(CBDiscOutlineModel::ComposerColumn, 110);
    m_discsTable->setColumnWidth(CBDiscOutlineModel::CompositionColumn, 110);
    layout->addWidget(m_discsTable, 1);

    // A reset of the model (reload, add, remove, drop) keeps the rows open and selected that stay.
    QObject::connect(m_outlineModel, &QAbstractItemModel::modelAboutToBeReset, m_discsTable, [this] {
        // The lists hold bare pointers across the reset, and some of those wrappers may be deleted
        // before it ends. The modelReset handler therefore compares the kept pointers with the
        // rows that exist then, and does not read through one that found no match.
        m_keptExpanded.clear();
        for (CBMusicCollectibleWrapper* row : allRows(m_outlineModel))
            if (m_discsTable->isExpanded(m_outlineModel->indexOf(row)))
                m_keptExpanded.append(row);
        m_keptSelected = selectedOutlineItems();
    });
    QObject::connect(m_outlineModel, &QAbstractItemModel::modelReset, m_discsTable, [this] {
        const QList<CBMusicCollectibleWrapper*> rows = allRows(m_outlineModel);
        for (CBMusicCollectibleWrapper* row : rows)
            if (m_keptExpanded.contains(row))
                m_discsTable->expand(m_outlineModel->indexOf(row));
        QList<CBMusicCollectibleWrapper*> selected;
        for (CBMusicCollectibleWrapper* row : m_keptSelected)
            if (rows.contains(row))
                selected.append(row);
        m_keptExpanded.clear();
        m_keptSelected.clear();
        // Called even when nothing is left to select: an empty list clears the selection and still
        // brings the buttons up to date.
        selectOutlineItems(selected, false);
        refreshOutlineSummary();
    });
    // The selected row is the one selected last: the current row counts as well.
    QObject::connect(m_discsTable->selectionModel(), &QItemSelectionModel::selectionChanged, m_discsTable,
                     [this] { outlineViewSelectionDidChange(); });
    QObject::connect(m_discsTable->selectionModel(), &QItemSelectionModel::currentChanged, m_discsTable,
                     [this] { outlineViewSelectionDidChange(); });
    QObject::connect(m_discsTable, &QAbstractItemView::doubleClicked, m_discsTable, [this] { editSubItem(); });
    // Decided afresh at the start of each drag: -1 stops rows from opening under the pointer when
    // the dragged rows have no use for it. The drop handler sets the normal delay again.
    m_outlineModel->setDragStarted([this] {
        m_discsTable->setAutoExpandDelay(m_outlineModel->shouldExpandWhileDragging() ? kHoverExpandDelay : -1);
    });
    // A null target means there is no single row to open, so the whole tree is opened. The rows
    // are opened before the dropped items are selected.
    m_outlineModel->setDropDone([this](CBMusicCollectibleWrapper* target, const QList<CBMusicCollectibleWrapper*>& select) {
        if (target)
            m_discsTable->expandRecursively(m_outlineModel->indexOf(target));
        else
            m_discsTable->expandAll();
        selectDroppedItems(select);
        m_discsTable->setAutoExpandDelay(kHoverExpandDelay);
    });
    m_titleCell->setPlayHandler([this](CBMusicCollectibleWrapper* item) { playOutlineItem(item); });
    // The model, cell and connections live with the window, which may outlive this part's members;
    // they only show the sheet's disc copies, which the sheet frees after this has run.
    m_outlineRelease = std::shared_ptr<void>(nullptr, [this, table = QPointer<QTreeView>(m_discsTable)](void*) {
        // A shared_ptr with a custom deleter runs it even for a null pointer, so this serves as a
        // clean-up hook. If the window has already destroyed the table, the QPointer is null and
        // the model and cell are left alone.
        if (table) {
            // The handlers were connected with the table as their context object, so naming it as
            // the receiver cuts them off. The callbacks held by the model and the cell are not Qt
            // connections and have to be emptied one by one.
            QObject::disconnect(m_outlineModel, nullptr, table, nullptr);
            QObject::disconnect(table->selectionModel(), nullptr, table, nullptr);
            QObject::disconnect(table, nullptr, table, nullptr);
            m_outlineModel->setDropDone({});
            m_outlineModel->setDragStarted({});
            m_outlineModel->setDiscs(nullptr);
            m_titleCell->setPlayHandler({});
        }
    });

    auto* buttons = new QHBoxLayout;
    auto addButton = [page, buttons](const QString& name, const QString& title, void (CBEditItemWithOutlets::*action)(),
                                     CBEditItemWithOutlets* self) {
        auto* button = new QPushButton(title, page);
        // The object name is how outlineButton finds the button again later, so the names here and
        // in the lookups have to agree.
        button->setObjectName(name);
        // Push buttons in a QDialog are auto-default, so Return could otherwise set off one of
        // these actions.
        button->setAutoDefault(false);
        if (action)
            QObject::connect(button, &QPushButton::clicked, page, [self, action] { (self->*action)(); });
        buttons->addWidget(button);
        return button;
    };
    using T = CBEditItemWithOutlets;
    addButton(QStringLiteral("addDiscButton"), QStringLiteral("Add Disc"), &T::addDisc, this);
    addButton(QStringLiteral("addHeaderButton"), QStringLiteral("Add Header"), &T::addHeader, this);
    addButton(QStringLiteral("addTrackButton"), QStringLiteral("Add Track"), &T::addTrack, this);
    addButton(QStringLiteral("addSubTrackButton"), QStringLiteral("Add Sub-track"), &T::addSubTrack, this);
    addButton(QStringLiteral("removeSubItemButton"), QStringLiteral("Remove"), &T::removeSubItem, this);
    addButton(QStringLiteral("editSubItemButton"), QStringLiteral("Edit..."), &T::editSubItem, this);
    buttons->addStretch();
    addButton(QStringLiteral("renumberTracksButton"), QStringLiteral("Renumber"), &T::renumberTracks, this);
    addButton(QStringLiteral("restoreOriginalOrderButton"), QStringLiteral("Original Order"), &T::restoreOriginalOrder,
              this);
    buildCDButtons(buttons, page);
    layout->addLayout(buttons);

    // The outline may have been loaded before the page was built.
    m_discsTable->expandAll();
    // Sets the first enabled state of the buttons, which have to exist by now to be found by name.
    outlineViewSelectionDidChange();
    // The document may have asked for a track; the sheet is loaded by the next turn of the loop.
    QTimer::singleShot(0, m_discsTable, [this] { editTrackFromStart(); });
}

// The table and the buttons are children of the same page, so the search starts at the table's
// parent. The result is null until the page is built, and callers test for that.
QPushButton* CBEditItemWithOutlets::outlineButton(const QString& name) const
{
    return m_discsTable && m_discsTable->parentWidget() ? m_discsTable->parentWidget()->findChild<QPushButton*>(name)
                                                        : nullptr;
}

// ---- Loading and ending ----

void CBEditItemWithOutlets::freeDiscsArray()
{
    // This points at one of the wrappers about to be deleted, so it is cleared first.
    m_currentDiscWrapper = nullptr;
    // The panel is kept for the next item: it forgets the rows it was given.
    if (m_subItemPanel && !m_subItemPanelUp)
        m_subItemPanel->performSelector(QStringLiteral("setCurrentWrappers:"), {QVariantList()});
    // Deletes the disc wrappers, which hold the wrappers below them. qDeleteAll leaves the dead
    // pointers in the list, so it has to be cleared as well. The stored discs are not deleted
    // here.
    qDeleteAll(discsArray);
    discsArray.clear();
}

// Replaces the rows with fresh wrappers for the album being edited. An item that is not an album
// leaves the outline empty, and with several items edited nothing is touched. It also works before
// the page exists: the list is filled then, and buildOutlinePage shows it.
void CBEditItemWithOutlets::loadOutline()
{
    if (!isEditingSingleItem())
        return;
    auto* album = dynamic_cast<CBAlbum*>(lastEditedItem());
    if (m_outlineModel)
        m_outlineModel->beginChange();
    freeDiscsArray();
    if (album) {
        for (CBDisc* disc : album->Discs()) {
            auto* wrapper = new CBDiscWrapper();
            wrapper->setFromMusicCollectible(disc);
            discsArray.append(wrapper);
        }
    }
    if (m_outlineModel) {
        m_outlineModel->endChange();
        // The wrappers are new objects, so the rows remembered as open across the reset do not
        // carry over; everything is opened instead.
        m_discsTable->expandAll();
    }
}

void CBEditItemWithOutlets::endOutline()
{
    if (m_outlineModel) {
        // Cleared while the rows still exist, so the selection handlers run on live wrappers and
        // the coming reset has no selected rows to remember.
        m_discsTable->selectionModel()->clearSelection();
        m_outlineModel->beginChange();
    }
    freeDiscsArray();
    if (m_outlineModel)
        m_outlineModel->endChange();
}

void CBEditItemWithOutlets::updateEditScreen()
{
    if (!m_outlineModel)
        return;
    // Unlike reloadOutline, which leaves closed rows closed through the reset handlers, this opens
    // the whole tree afterwards.
    m_outlineModel->reload();
    m_discsTable->expandAll();
}

void CBEditItemWithOutlets::reloadOutline()
{
    if (m_outlineModel)
        m_outlineModel->reload();
}

void CBEditItemWithOutlets::expandAllOutline()
{
    if (m_discsTable)
        m_discsTable->expandAll();
}

void CBEditItemWithOutlets::refreshOutlineSummary()
{
    auto* album = dynamic_cast<CBAlbum*>(lastEditedItem());
    // For an item that is not an album, or before the labels exist, the old text is left as it is.
    if (!album || !m_tracksField)
        return;
    const QString count = album->tracksCount();
    m_tracksField->setText(QStringLiteral("Tracks: %1").arg(count.isEmpty() || count == QLatin1String("0") ? QStringLiteral("0") : count));
    // The test is for a null string, not an empty one: null shows as 00:00. If the album gives
    // "42" and "07", the label reads "Length: 42:07".
    const QString minutes = album->LengthMins();
    m_lengthField->setText(minutes.isNull() ? QStringLiteral("Length: 00:00")
                                            : QStringLiteral("Length: %1:%2").arg(minutes, album->LengthSecs()));
}

// ---- Selection ----

QList<CBMusicCollectibleWrapper*> CBEditItemWithOutlets::selectedOutlineItems() const
{
    QList<CBMusicCollectibleWrapper*> selected;
    if (!m_discsTable)
        return selected;
    // The selection model does not promise display order, so the marked rows are filtered through
    // allRows. If the fifth row was clicked first and then the second, the result is still the
    // second followed by the fifth, and a parent comes before its children.
    QList<CBMusicCollectibleWrapper*> marked;
    for (const QModelIndex& index : m_discsTable->selectionModel()->selectedRows())
        marked.append(CBDiscOutlineModel::wrapperAt(index));
    for (CBMusicCollectibleWrapper* row : allRows(m_outlineModel))
        if (marked.contains(row))
            selected.append(row);
    return selected;
}

QList<CBMusicCollectibleWrapper*> CBEditItemWithOutlets::trackRowsOfSelection() const
{
    QList<CBMusicCollectibleWrapper*> tracks;
    const QList<CBMusicCollectibleWrapper*> selected = selectedOutlineItems();
    if (selected.isEmpty())
        return tracks;
    for (CBMusicCollectibleWrapper* row : allRows(m_outlineModel)) {
        if (!isKind<CBTrackWrapper>(row))
            continue;
        // A track counts if it is selected, if the disc or header above it is, or if one of its
        // sub-tracks is. Selecting a disc thus yields its tracks, those under headers included,
        // and selecting one sub-track yields its track. Each track is added once, in display
        // order.
        bool chosen = selected.contains(row) || hasAncestorIn(row, selected);
        for (CBMusicCollectibleWrapper* child : m_outlineModel->childrenOf(row))
            chosen = chosen || selected.contains(child);
        if (chosen)
            tracks.append(row);
    }
    return tracks;
}

CBMusicCollectibleWrapper* CBEditItemWithOutlets::selectedOutlineItem() const
{
    if (!m_discsTable)
        return nullptr;
    // The row selected last: the current one while it is selected.
    const QModelIndex current = m_discsTable->selectionModel()->currentIndex();
    // The current row need not be selected: a Ctrl-click that deselects a row leaves it current.
    // In that case the lowest selected row in the outline is used.
    if (current.isValid() && m_discsTable->selectionModel()->isSelected(current))
        return CBDiscOutlineModel::wrapperAt(current);
    const QList<CBMusicCollectibleWrapper*> selected = selectedOutlineItems();
    return selected.isEmpty() ? nullptr : selected.last();
}

void CBEditItemWithOutlets::selectOutlineItems(const QList<CBMusicCollectibleWrapper*>& items, bool expand)
{
    if (!m_discsTable)
        return;
    QItemSelectionModel* selection = m_discsTable->selectionModel();
    QItemSelection rows;
    QModelIndex last;
    for (CBMusicCollectibleWrapper* item : items) {
        const QModelIndex index = m_outlineModel->indexOf(item);
        // An item the model cannot find is skipped, so one stale entry does not stop the others
        // from being selected.
        if (!index.isValid())
            continue;
        // The range runs to the last column because selectedRows reports a row only when all its
        // columns are selected. With the first cell alone, selectedOutlineItems would miss the
        // row.
        rows.select(index, index.siblingAtColumn(CBDiscOutlineModel::ColumnCount - 1));
        if (expand)
            m_discsTable->expand(index);
        last = index;
    }
    selection->select(rows, QItemSelectionModel::ClearAndSelect);
    // Makes the last item current without changing the selection, so selectedOutlineItem returns
    // it and the next row is added relative to it.
    if (last.isValid())
        selection->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    // Called directly as well, because the selection model sends no signal when the same rows are
    // selected again, and the buttons still have to be refreshed.
    outlineViewSelectionDidChange();
}

void CBEditItemWithOutlets::selectDroppedItems(const QList<CBMusicCollectibleWrapper*>& items)
{
    selectOutlineItems(items, true);
}

void CBEditItemWithOutlets::outlineViewSelectionDidChange()
{
    m_editSubItemEnabled = false;
    m_rescanEnabled = false;
    const QList<CBMusicCollectibleWrapper*> selected = selectedOutlineItems();
    // With nothing selected, editing and rescanning are off, but m_currentDiscWrapper keeps its
    // last value; it is set anew only when there is a selection.
    if (!selected.isEmpty()) {
        m_editSubItemEnabled = true;
        m_currentDiscWrapper = nullptr;
        // A single row can be edited whatever its kind. The cast gives null for anything but a
        // disc, so the current disc and the rescan flag are set only for a disc row.
        if (selected.size() == 1) {
            m_currentDiscWrapper = dynamic_cast<CBDiscWrapper*>(selected.first());
            m_rescanEnabled = m_currentDiscWrapper != nullptr;
        } else {
            // The panel edits several rows only when they are of one kind.
            const std::type_info& kind = typeid(*selected.first());
            // Compares the exact run-time types: two tracks keep editing enabled, a disc together
            // with a track turns it off.
            for (const CBMusicCollectibleWrapper* item : selected)
                if (typeid(*item) != kind)
                    m_editSubItemEnabled = false;
        }
    }
    // The flag speaks of the selection alone; the button also needs a panel class that can be
    // created.
    if (QPushButton* edit = outlineButton(QStringLiteral("editSubItemButton")))
        edit->setEnabled(m_editSubItemEnabled && subItemPanelAvailable());
    if (QPushButton* remove = outlineButton(QStringLiteral("removeSubItemButton")))
        remove->setEnabled(canAlterSubItem());
    invalidateAddButtons();
    invalidateCDButtons();
}

bool CBEditItemWithOutlets::canAlterSubItem() const
{
    // This check and the three below go by the row selected last, the same one the add methods use
    // as the parent. With several rows selected, that one row decides which kinds can be added.
    return selectedOutlineItem() != nullptr;
}

bool CBEditItemWithOutlets::isHeaderEnabled() const
{
    return isKind<CBDiscWrapper>(selectedOutlineItem());
}

bool CBEditItemWithOutlets::isTrackEnabled() const
{
    const CBMusicCollectibleWrapper* item = selectedOutlineItem();
    // Tracks may hang directly under a disc or under a header.
    return isKind<CBDiscWrapper>(item) || isKind<CBHeaderWrapper>(item);
}

bool CBEditItemWithOutlets::isSubTrackEnabled() const
{
    return isKind<CBTrackWrapper>(selectedOutlineItem());
}

void CBEditItemWithOutlets::invalidateAddButtons()
{
    if (QPushButton* button = outlineButton(QStringLiteral("addHeaderButton")))
        button->setEnabled(isHeaderEnabled());
    if (QPushButton* button = outlineButton(QStringLiteral("addTrackButton")))
        button->setEnabled(isTrackEnabled());
    if (QPushButton* button = outlineButton(QStringLiteral("addSubTrackButton")))
        button->setEnabled(isSubTrackEnabled());
}

// ---- Adding rows ----

int CBEditItemWithOutlets::computeOriginalOrder(CBMusicCollectibleWrapper* parent) const
{
    // Works out the place a new track takes among all tracks of the disc when it goes at the end
    // of parent. It has to be called before the track is added, since the new one is counted by
    // the + 1 below. A parent that leads to no disc gives 0.
    auto* parentHeader = dynamic_cast<CBHeaderWrapper*>(parent);
    CBDiscWrapper* disc = parentHeader ? parentHeader->discWrapper() : dynamic_cast<CBDiscWrapper*>(parent);
    if (!disc)
        return 0;
    const int parentRank = parent->Rank().value_or(0);
    // Take a disc with direct tracks at ranks 0 and 2, header A at rank 1 with 3 tracks and header
    // B at rank 3 with 4. A new track in A gets 3 + 1, plus the one direct track ranked before A,
    // which is 5. A new track directly on the disc gets 2 + 1 + 3 + 4 = 10, since then the tracks
    // of both headers count.
    int order = int(parentHeader ? parentHeader->TrackWrappers().size() : disc->TrackWrappers().size()) + 1;
    for (CBHeaderWrapper* header : disc->HeaderWrappers())
        if (!parentHeader || header->Rank().value_or(0) < parentRank)
            order += int(header->TrackWrappers().size());
    if (parentHeader)
        for (CBTrackWrapper* track : disc->TrackWrappers())
            if (track->Rank().value_or(0) < parentRank)
                ++order;
    return order;
}

void CBEditItemWithOutlets::addedOutlineItem(CBMusicCollectibleWrapper* item)
{
    // Closes the change its caller opened with beginChange. This has to come first, because the
    // row can be found, shown and selected only after the model has taken it in.
    m_outlineModel->endChange();
    if (CBMusicCollectibleWrapper* parent = CBDiscOutlineModel::parentOf(item))
        m_discsTable->expand(m_outlineModel->indexOf(parent));
    selectOutlineItems({item}, false);
    // Set before the panel opens, so that dropAddedRows can recognise the row while the panel is
    // up. The panel takes its rows from the selection, which is why the new row was selected just
    // above.
    m_addedRow = item;
    addSubItem();
    // If the panel did not come up, there is nothing to cancel: the row stays and is no longer
    // treated as newly added.
    if (!m_subItemPanelUp)
        m_addedRow = nullptr;
}

void CBEditItemWithOutlets::addDisc()
{
    auto* album = dynamic_cast<CBAlbum*>(lastEditedItem());
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    if (!album || !context || !m_outlineModel)
        return;
    auto* disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), QString(), context));
    if (!disc)
        return;
    // Opened only after the last early return, so that no path leaves a change without its
    // endChange; the other add methods keep the same order.
    m_outlineModel->beginChange();
    disc->setAlbum(album);
    const int number = int(album->Discs().size());
    const QString title = album->Title();
    // For number 3 and an album titled "Live" this gives "Live - Disc 3", and without an album
    // title "Disc 3".
    disc->setTitle(title.isEmpty() ? QStringLiteral("Disc %1").arg(number)
                                   : QStringLiteral("%1 - Disc %2").arg(title).arg(number));
    disc->setRank(number);
    auto* wrapper = new CBDiscWrapper();
    wrapper->setFromMusicCollectible(disc);
    // Disc wrappers are held as plain pointers in this list and freed by freeDiscsArray, while
    // wrappers for the lower levels are passed to their parent as unique_ptr.
    discsArray.append(wrapper);
    addedOutlineItem(wrapper);
}

void CBEditItemWithOutlets::addHeader()
{
    auto* parent = dynamic_cast<CBDiscWrapper*>(selectedOutlineItem());
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    if (!parent || !parent->level() || !context)
        return;
    auto* header = dynamic_cast<CBHeader*>(CBItem::newObjectWithEntityName(QStringLiteral("Header"), QString(), context));
    if (!header)
        return;
    // Counted before the header is added. Headers and tracks share one run of ranks under a disc:
    // with 1 header and 3 tracks there, the new header is titled "Header 2" and gets rank 4.
    const int headers = int(parent->HeaderWrappers().size());
    const int tracks = int(parent->TrackWrappers().size());
    m_outlineModel->beginChange();
    header->setDisc(parent->level());
    header->setTitle(QStringLiteral("Header %1").arg(headers + 1));
    header->setRank(headers + tracks);
    auto wrapper = std::make_unique<CBHeaderWrapper>();
    wrapper->setFromMusicCollectible(header);
    // The bare pointer is taken before the move, after which wrapper is empty; it stays valid
    // because the parent now holds the object.
    CBHeaderWrapper* added = wrapper.get();
    parent->appendHeaderWrapper(std::move(wrapper));
    addedOutlineItem(added);
}

void CBEditItemWithOutlets::addTrack()
{
    CBMusicCollectibleWrapper* parent = selectedOutlineItem();
    auto* parentDisc = dynamic_cast<CBDiscWrapper*>(parent);
    auto* parentHeader = dynamic_cast<CBHeaderWrapper*>(parent);
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    // Goes on only if the selected row is a disc or a header that has a stored object; the code
    // below can then treat "not a disc" as "a header".
    if ((!parentDisc || !parentDisc->level()) && (!parentHeader || !parentHeader->level()))
        return;
    if (!context)
        return;
    auto* track = dynamic_cast<CBTrack*>(CBItem::newObjectWithEntityName(QStringLiteral("Track"), QString(), context));
    if (!track)
        return;
    // Headers count towards the rank but not towards the position. On a disc with 2 headers and 3
    // direct tracks, the new track gets position 4, title "Track 4" and rank 5. Inside a header
    // there are no further headers, so only its tracks count.
    const int headers = parentDisc ? int(parentDisc->HeaderWrappers().size()) : 0;
    const int tracks = int(parentDisc ? parentDisc->TrackWrappers().size() : parentHeader->TrackWrappers().size());
    // Has to be computed while the parent's lists do not yet hold the new track.
    const int originalOrder = computeOriginalOrder(parent);
    m_outlineModel->beginChange();
    if (parentDisc)
        parentDisc->addTracksObject(track);
    else
        parentHeader->addTracksObject(track);
    track->setPosition(tracks + 1);
    track->setTitle(QStringLiteral("Track %1").arg(tracks + 1));
    track->setRank(headers + tracks);
    track->setOriginalOrder(originalOrder);
    track->updateSearchField();
    auto wrapper = std::make_unique<CBTrackWrapper>();
    wrapper->setFromMusicCollectible(track);
    CBTrackWrapper* added = wrapper.get();
    if (parentDisc) {
        parentDisc->appendTrackWrapper(std::move(wrapper));
    } else {
        parentHeader->appendTrackWrapper(std::move(wrapper));
    }
    addedOutlineItem(added);
}

void CBEditItemWithOutlets::addSubTrack()
{
    auto* parent = dynamic_cast<CBTrackWrapper*>(selectedOutlineItem());
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    if (!parent || !parent->level() || !context)
        return;
    auto* subTrack =
        dynamic_cast<CBSubTrack*>(CBItem::newObjectWithEntityName(QStringLiteral("SubTrack"), QString(), context));
    if (!subTrack)
        return;
    const int subTracks = int(parent->SubTrackWrappers().size());
    m_outlineModel->beginChange();
    subTrack->setTrack(parent->level());
    subTrack->setTitle(QStringLiteral("SubTrack %1").arg(subTracks + 1));
    subTrack->setRank(subTracks);
    // A new sub-track starts without a position, unlike a new track; its rank alone, counted from
    // 0, places it among its siblings.
    subTrack->setPosition(std::nullopt);
    auto wrapper = std::make_unique<CBSubTrackWrapper>();
    wrapper->setFromMusicCollectible(subTrack);
    // The link to the parent is what continueRemovingSubItem later uses to take the wrapper out of
    // the list that holds it.
    wrapper->setTrackWrapper(parent);
    CBSubTrackWrapper* added = wrapper.get();
    parent->appendSubTrackWrapper(std::move(wrapper));
    addedOutlineItem(added);
}

// ---- Removing rows ----

void CBEditItemWithOutlets::removeSubItem()
{
    const QList<CBMusicCollectibleWrapper*> items = selectedOutlineItems();
    if (items.isEmpty())
        return;
    CBAlert alert;
    alert.messageText = items.size() == 1
                            ? QStringLiteral("Are you sure you want to remove this %1 ?").arg(items.first()->levelName())
                            : QStringLiteral("Are you sure you want to remove all these items ?");
    alert.buttons = {QStringLiteral("No"), QStringLiteral("Yes")};
    // The answer arrives in a callback, so the rows are captured by value now; a selection changed
    // in the meantime does not alter what is removed. The default answer ends without a change,
    // and any other code removes the rows.
    CBModalRunner::shared().beginAlertSheet(alert, isWindowLoaded() ? window() : nullptr,
                                            [this, items](int code, bool) {
                                                if (CBModalRunner::questionReturn(code) == CBAlertDefaultReturn)
                                                    return;
                                                continueRemovingSubItem(items);
                                            });
}

void CBEditItemWithOutlets::continueRemovingSubItem(const QList<CBMusicCollectibleWrapper*>& selected)
{
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    if (!context || !m_outlineModel)
        return;
    // The rows as they stand; a row whose parent goes too goes with it.
    const QList<CBMusicCollectibleWrapper*> rows = allRows(m_outlineModel);
    // The pointers may date from before the question was answered. They are first looked up among
    // the present rows, and only one that is found is followed to its parents; swapping the two
    // tests could read a deleted wrapper. If a disc and one of its tracks are both selected, only
    // the disc is kept, so the track is not removed twice.
    QList<CBMusicCollectibleWrapper*> items;
    for (CBMusicCollectibleWrapper* item : selected)
        if (rows.contains(item) && !hasAncestorIn(item, selected))
            items.append(item);
    if (items.isEmpty())
        return;
    // Emptied while the rows still exist, so the reset has no doomed rows to select again.
    m_discsTable->selectionModel()->clearSelection();
    m_outlineModel->beginChange();
    for (CBMusicCollectibleWrapper* item : items) {
        // Removed rows are deleted with everything below them and their role objects, so they
        // no longer count for their persons or the album; the item's undo group brings them back.
        CBMusicCollectible* stored = item->MusicCollectible();
        // Each branch first unties the stored object from its parent and then gets rid of the
        // wrapper; the stored object itself is deleted after the branches.
        if (auto* discWrapper = dynamic_cast<CBDiscWrapper*>(item)) {
            CBDisc* disc = discWrapper->level();
            CBAlbum* album = disc ? disc->Album() : nullptr;
            if (album)
                album->removeDiscsObject(disc);
            discsArray.removeOne(discWrapper);
            if (m_currentDiscWrapper == discWrapper)
                m_currentDiscWrapper = nullptr;
            delete discWrapper;
            if (album) {
                // In the order shown: a drag ranks the wrappers only, the stored discs at OK.
                const auto shownRank = [this](CBDisc* disc) {
                    // Prefers the wrapper's rank and falls back to the stored one for a disc
                    // without a row. If a drag gave the wrappers of A, B and C the ranks 2, 3 and
                    // 1 while the stored ranks are still 1, 2 and 3, removing A has to leave C
                    // before B; the stored ranks would put B first.
                    for (CBDiscWrapper* wrapper : std::as_const(discsArray))
                        if (wrapper->level() == disc)
                            return wrapper->Rank().value_or(0);
                    return disc->Rank().value_or(0);
                };
                QList<CBDisc*> remaining = album->Discs();
                // A stable sort, so discs of equal rank keep the order the album gave them.
                std::stable_sort(remaining.begin(), remaining.end(),
                                 [&shownRank](CBDisc* a, CBDisc* b) { return shownRank(a) < shownRank(b); });
                QVariantList list;
                for (CBDisc* left : remaining)
                    list.append(CBVariant(left));
                CBArray::reassignRankToObjectsAtKeyPath(list, QStringLiteral("Rank"), 1);
                // The wrappers push their Rank at OK: they take the new numbers too.
                for (CBDiscWrapper* wrapper : discsArray)
                    if (wrapper->level() && remaining.contains(wrapper->level()))
                        wrapper->setRank(wrapper->level()->Rank());
            }
        } else if (auto* header = dynamic_cast<CBHeaderWrapper*>(item)) {
            if (CBHeader* level = header->level(); level && level->Disc())
                level->Disc()->removeHeadersObject(level);
            // A header under a disc is held by the disc wrapper, so it has to be taken out there;
            // deleting it directly would leave its owner with a dead pointer. Plain delete is for
            // a wrapper without an owner, and the track and sub-track branches follow the same
            // rule.
            if (CBDiscWrapper* disc = header->discWrapper())
                disc->takeHeaderWrapper(header);
            else
                delete header;
        } else if (auto* track = dynamic_cast<CBTrackWrapper*>(item)) {
            CBTrack* level = track->level();
            // The header is asked first, so a track under a header is untied from that header and
            // not from the disc. Only a track without one is taken from the disc's own list.
            if (CBHeaderWrapper* parent = track->headerWrapper()) {
                if (level && level->Header())
                    level->Header()->removeTracksObject(level);
                parent->takeTrackWrapper(track);
            } else if (CBDiscWrapper* parentDisc = track->discWrapper()) {
                if (level && level->storedDisc())
                    level->storedDisc()->removeTracksObject(level);
                parentDisc->takeTrackWrapper(track);
            } else {
                delete track;
            }
        } else if (auto* subTrack = dynamic_cast<CBSubTrackWrapper*>(item)) {
            CBSubTrack* level = subTrack->level();
            if (level && level->Track())
                level->Track()->removeSubTracksObject(level);
            if (CBTrackWrapper* parent = subTrack->trackWrapper())
                parent->takeSubTrackWrapper(subTrack);
            else
                delete subTrack;
        }
        // Read at the top of the loop because the wrapper is gone by now, and deleted last because
        // the branches above still need the stored object to untie it.
        if (stored)
            context->deleteObject(stored);
    }
    m_outlineModel->endChange();
    outlineViewSelectionDidChange();
}

// ---- Numbering ----

void CBEditItemWithOutlets::renumberTracks()
{
    if (!m_outlineModel)
        return;
    for (CBMusicCollectibleWrapper* disc : m_outlineModel->childrenOf(nullptr)) {
        // Positions start at 1 on each disc and run on through its headers. A disc showing a
        // track, a header with two tracks and another track gets 1, then 2 and 3, then 4. Headers
        // take no number, and sub-tracks keep theirs.
        int position = 1;
        // A std::function rather than a plain lambda, because walk has to call itself by name. It
        // captures position by reference, so the count carries on after a header has been walked.
        std::function<void(CBMusicCollectibleWrapper*)> walk = [&](CBMusicCollectibleWrapper* parent) {
            for (CBMusicCollectibleWrapper* child : m_outlineModel->childrenOf(parent)) {
                if (isKind<CBTrackWrapper>(child))
                    child->setPosition(position++);
                else if (isKind<CBHeaderWrapper>(child))
                    walk(child);
            }
        };
        walk(disc);
    }
    reloadOutline();
}

void CBEditItemWithOutlets::restoreOriginalOrder()
{
    if (!m_outlineModel)
        return;
    m_outlineModel->beginChange();
    // The list of rows is complete before the first rank changes, so the new ranks cannot disturb
    // the walk. Discs and sub-tracks keep their rank.
    for (CBMusicCollectibleWrapper* row : allRows(m_outlineModel))
        if (isKind<CBHeaderWrapper>(row) || isKind<CBTrackWrapper>(row))
            row->setRank(row->OriginalOrder());
    m_outlineModel->endChange();
}

void CBEditItemWithOutlets::reassignRank(int index, const QList<CBMusicCollectibleWrapper*>& itemsToMove,
                                         const QList<CBMusicCollectibleWrapper*>& allChildren)
{
    CBDiscOutlineModel::reassignRank(index, itemsToMove, allChildren);
}

// ---- The sub-item panel, playing, the track asked for ----

void CBEditItemWithOutlets::editSubItem()
{
    openSubItemPanel(QStringLiteral("Edit"));
}

void CBEditItemWithOutlets::addSubItem()
{
    openSubItemPanel(QStringLiteral("Add"));
}

void CBEditItemWithOutlets::openSubItemPanel(const QString& operation)
{
    const QList<CBMusicCollectibleWrapper*> items = selectedOutlineItems();
    // Only one panel can be up at a time; a second request is ignored rather than queued.
    if (items.isEmpty() || m_subItemPanelUp)
        return;
    if (!m_subItemPanel) {
        if (!subItemPanelAvailable()) {
            CBDebugLog(QStringLiteral("No sub-item panel: \"%1\" of %2 rows skipped").arg(operation).arg(items.size()));
            return;
        }
        // Created on first use and kept for later calls, so each opening has to hand over the
        // rows, the operation and the edit item again, as done below.
        m_subItemPanel = modalWindowWithSubClass(kSubItemPanelClass);
        if (!m_subItemPanel)
            return;
    }
    CBWindowController* panel = m_subItemPanel.get();
    QVariantList wrappers;
    for (CBMusicCollectibleWrapper* item : items)
        wrappers.append(CBVariant(item));
    panel->performSelector(QStringLiteral("setCurrentWrappers:"), {QVariant(wrappers)});
    panel->performSelector(QStringLiteral("setOperation:"), {operation});
    panel->performSelector(QStringLiteral("setEditItem:"), {CBVariant(this)});
    panel->setRootDocument(rootDocument());
    panel->loadWindow();
    // A refusal returns before m_subItemPanelUp is set, which addedOutlineItem reads as a panel
    // that did not open.
    if (!panel->prepareItemForBeginEdit())
        return;
    panel->performSelector(QStringLiteral("resetPanel"));
    // When no frame could be restored, the panel is centred and that frame is saved at once for
    // later openings.
    if (!panel->performSelector(QStringLiteral("restoreFrame")).toBool()) {
        // Its frame counts in the centring only once the window exists.
        panel->window()->winId();
        centerPanelInCurrentWindow(panel->window());
        panel->performSelector(QStringLiteral("saveFrame"));
    }
    // Set before the sheet begins, so that the end handler, whenever it runs, is what clears it
    // last.
    m_subItemPanelUp = true;
    // The application delegate's isSierra always answers YES here: the panel runs as a sheet.
    QPointer<QDialog> sheetWindow = window();
    // The handler runs when the sheet ends, which may be after the edit window has gone. The
    // guarded pointer is then null and this object is not touched.
    CBModalRunner::shared().beginSheet(panel->window(), sheetWindow, [this, sheetWindow](int) {
        if (sheetWindow)
            didEndSubItemPanel();
    });
}

void CBEditItemWithOutlets::endSubItemPanel(int code)
{
    // Does nothing unless the panel is up. The flag is cleared in didEndSubItemPanel, not here.
    if (m_subItemPanel && m_subItemPanelUp)
        CBModalRunner::shared().endSheet(m_subItemPanel->window(), code);
}

void CBEditItemWithOutlets::dropAddedRows(const QList<CBMusicCollectibleWrapper*>& rows)
{
    // Acts only when the list is exactly the one row just added, so existing rows opened for
    // editing are not removed this way. The removal asks no question, unlike removeSubItem.
    if (!m_addedRow || rows != QList<CBMusicCollectibleWrapper*>{m_addedRow})
        return;
    m_addedRow = nullptr;
    continueRemovingSubItem(rows);
}

void CBEditItemWithOutlets::didEndSubItemPanel()
{
    m_subItemPanelUp = false;
    // Ended from outside (the sheet went first): the edit is given up as a close without OK.
    if (m_subItemPanel)
        m_subItemPanel->performSelector(QStringLiteral("abandonEdit"));
    m_addedRow = nullptr;
    // Shows what the panel changed; the reset handlers keep the open and selected rows.
    reloadOutline();
}

void CBEditItemWithOutlets::playMusic()
{
    playOutlineItem(selectedOutlineItem());
}

void CBEditItemWithOutlets::playOutlineItem(CBMusicCollectibleWrapper* item)
{
    // Playing works on the stored object, not on the wrapper, so a row without one is ignored.
    CBMusicCollectible* stored = item ? item->MusicCollectible() : nullptr;
    if (!stored)
        return;
    CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    CBObject* mainWindow = document ? document->layoutController() : nullptr;
    // The player is reached through the main window's layout controller by selector name. With no
    // main window, or one that does not answer to the selector, the request is only logged.
    if (!mainWindow || !mainWindow->respondsToSelector(QStringLiteral("playItems:"))) {
        CBDebugLog(QStringLiteral("No main window to play \"%1\"").arg(item->Title()));
        return;
    }
    mainWindow->performSelector(QStringLiteral("playItems:"), {QVariant(QVariantList{CBVariant(stored)})});
}

void CBEditItemWithOutlets::editTrackFromStart()
{
    // Nothing happens unless a track was asked for and the page has been built, so the timer can
    // call this on each start.
    if (!m_trackEditItem || !m_outlineModel)
        return;
    m_discsTable->expandAll();
    CBMusicCollectibleWrapper* found = nullptr;
    // Rows are matched by their stored object, since the wrappers are made anew at each load. If
    // several rows matched, the last in display order would be used.
    for (CBMusicCollectibleWrapper* row : allRows(m_outlineModel))
        if (row->MusicCollectible() == static_cast<CBMusicCollectible*>(m_trackEditItem))
            found = row;
    if (!found)
        return;
    selectOutlineItems({found}, false);
    if (QTabWidget* tabs = tabView())
        if (QWidget* page = tabs->findChild<QWidget*>(QStringLiteral("tabTracks")))
            tabs->setCurrentWidget(page);
    // Opens the panel on the current selection, so the row has to be selected first.
    editSubItem();
}
