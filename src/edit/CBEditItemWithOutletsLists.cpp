/*
 * Builds the two list pages of the edit sheet and runs the lists behind them: check lists of
 * shared values, and ranked rows for ensembles and links. The page builders give a list its table,
 * model and controller and observe its key; loadLists then fills the lists from the selected
 * albums. A list is changed between willChangeValueForKey and didChangeValueForKey, and that
 * notice leads to showList, which passes the rows to the controller. Buttons, drops and registered
 * operations all end in the same add, edit, remove and move methods. Ranked lists keep their order
 * in the rows' Rank value, while tags on the buttons decide which list a move or a pick-list
 * command concerns.
 */
#include "edit/CBEditItemWithOutlets.h"

#include "edit/CBArrayControllerOrdering.h"
#include "edit/CBEditActions.h"
#include "edit/CBProxyRows.h"
#include "edit/CBUrlOpener.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "mainwindow/CBClearableControls.h"
#include "mainwindow/CBEditControls.h"
#include "platform/CBArrayController.h"
#include "platform/CBArrayItemModel.h"
#include "platform/CBModalRunner.h"
#include "platform/CBSelectionModelAdaptor.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <QUrl>
#include <QVBoxLayout>

#include <map>

namespace {

using Rows = QList<std::shared_ptr<CBObject>>;

// Position of a row in its list, counted from 0. Adding, removing, dragging and moving rows all
// write this key, and rankOrder sorts by it, so the list's own storage order does not decide what
// the table shows.
const QString kRank = QStringLiteral("Rank");

// The check lists: list key, pick list, entry field, table, title, pick-list button tag.
using Command = void (CBEditItemWithOutlets::*)();

// One check list of the first page. The table drives both buildListPage, which makes the widgets,
// and loadLists, which fills the rows, so a new entry here also needs a branch in checkListRows.
struct CheckList
{
    const char* listKey;
    // Also the stem of the key used for several albums: loadLists turns "Genre" into
    // "GenreMultipleEdit" then.
    const char* lookupKey;
    // Must start with three letters to be dropped: buildListPage cuts them off and builds the
    // button names from the rest.
    const char* field;
    const char* table;
    const char* title;
    // One-based position in kLookupTargets, so Studios carries 4 because "Studio" is the fourth
    // entry there.
    int lookupTag;
    Command add;
};
const CheckList kCheckLists[] = {
    {"genresProxy", "Genre", "newGenre", "genresTable", "Genres", 1, &CBEditItemWithOutlets::addGenre},
    {"studiosProxy", "Studio", "newStudio", "studiosTable", "Studios", 4, &CBEditItemWithOutlets::addStudio},
    {"soundsProxy", "Sound", "newSound", "soundsTable", "Sounds", 5, &CBEditItemWithOutlets::addSound},
    {"extrasProxy", "Extra", "newExtra", "extrasTable", "Extras", 6, &CBEditItemWithOutlets::addExtra},
    {"tagsProxy", "Tag", "newTag", "tagsTable", "Tags", 7, &CBEditItemWithOutlets::addTag},
};

// The lists of rows made from the album's own sub-items (single edit).
struct RelationList
{
    const char* listKey;
    // A function rather than the class itself, so that the class is first asked for when loadLists
    // runs and not while this table is being initialised.
    const CBClass* (*rowClass)();
    const char* relation;
    const char* table;
    // Must equal the move tag given to the up and down buttons by the page builders, since moveRow
    // finds the list by it. These numbers are separate from the pick-list tags: 5 means the online
    // links here but "Sound" in kLookupTargets.
    int moveTag;
};
const RelationList kRelationLists[] = {
    {"orchestrasProxy", &CBAlbumProxyOrchestra::staticClass, "Orchestras", "orchestrasTable", 9},
    {"chorusesProxy", &CBAlbumProxyChorus::staticClass, "Choruses", "chorusesTable", 10},
    {"onlineLinkProxy", &CBAlbumProxyOnlineLink::staticClass, "OnlineLinks", "onlineLinkTable", 5},
    {"localLinkProxy", &CBAlbumProxyLocalLink::staticClass, "LocalLinks", "localLinkTable", 6},
};

// The tables whose rows a drag reorders by rank, the person tables among them.
const QStringList kRankedTables = {
    QStringLiteral("onlineLinkTable"),       QStringLiteral("editableArtistTable"),
    QStringLiteral("editableComposerTable"), QStringLiteral("localLinkTable"),
    QStringLiteral("editableMusicianTable"), QStringLiteral("editableCreditTable"),
    QStringLiteral("chorusesTable"),         QStringLiteral("editableCompositionTable"),
    QStringLiteral("editableConductorTable"), QStringLiteral("orchestrasTable"),
};

// The pick-list buttons' tags: the list opened, the combo box whose value it shows, and the key
// the selected table row answers for the value.
struct LookupTarget
{
    const char* list;
    const char* comboBox;
    // Used only when the sender is an editable table; a button that sends the same tag opens the
    // list without a value key.
    const char* cellKey;
};
// The order is a contract: a tag is the position plus one, so "Genre" is 1, "Orchestra" 15,
// "Chorus" 17 and "Key" 27. Inserting an entry anywhere but at the end shifts the tags after it
// and makes existing buttons open the wrong list.
constexpr LookupTarget kLookupTargets[] = {
    {"Genre", nullptr, nullptr},           {"Artist", nullptr, nullptr},
    {"Composer", nullptr, "ComposerForComposition"},
    {"Studio", nullptr, nullptr},          {"Sound", nullptr, nullptr},
    {"Extra", nullptr, nullptr},           {"Tags", nullptr, nullptr},
    {"Musician", nullptr, nullptr},        {"Credit", nullptr, nullptr},
    {"Label", "labelBox", nullptr},        {"Format", "formatBox", nullptr},
    {"Box Set", "boxsetBox", nullptr},     {"Packaging", "packagingBox", nullptr},
    {"Composition", nullptr, nullptr},     {"Orchestra", nullptr, nullptr},
    {"Conductor", nullptr, nullptr},       {"Chorus", nullptr, nullptr},
    {"Spars", "sparsBox", nullptr},        {"Country", "countryBox", nullptr},
    {"Owner", "ownerBox", nullptr},        {"Location", "locationBox", nullptr},
    {"Store", "storeBox", nullptr},        {"Condition", "conditionBox", nullptr},
    {"Album Lookup 1", "albumLookup1Box", nullptr},
    {"Album Lookup 2", "albumLookup2Box", nullptr},
    {"Instrument", nullptr, "InstrumentForMusician"},
    {"Key", nullptr, "KeyForComposition"},
};

// A null sender, or one with no tag property, gives 0. No ranked list and no pick list uses 0, so
// such a sender moves nothing and selects no entry.
int tagOf(const QObject* sender)
{
    return sender ? sender->property("tag").toInt() : 0;
}

// Orders rows by ascending rank. The values are compared as integers, so 10 comes after 9, and a
// row without a rank reads as 0 and sorts with the first ones.
CBObjectOrder rankOrder()
{
    CBObjectOrder order;
    order.compare = [](CBObject* a, CBObject* b) {
        const int left = a->valueForKey(kRank).toInt();
        const int right = b->valueForKey(kRank).toInt();
        return left < right ? -1 : (left > right ? 1 : 0);
    };
    order.keyPaths = {kRank};
    return order;
}

// A table over one of the screen's lists: a check box column for the check lists, and drags and
// drops handed to the screen for the others.
class CBListTableModel : public CBArrayItemModel
{
public:
    CBListTableModel(CBEditItemWithOutlets* screen, QAbstractItemView* table, CBArrayController* controller,
                     const QList<CBItemModelColumn>& columns, bool checkColumn)
        : CBArrayItemModel(controller, columns)
        , m_screen(screen)
        , m_table(table)
        , m_checkColumn(checkColumn)
    {
    }

    // Column 0 of a check list is answered here from the row's isChecked value; all other cells
    // come from the base model.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!m_checkColumn || index.column() != 0)
            return CBArrayItemModel::data(index, role);
        // Other roles get an empty value, so the cell shows the box alone, without the state
        // number as text beside it.
        if (role != Qt::CheckStateRole)
            return QVariant();
        CBObject* row = objectAtRow(index.row());
        const int state = row ? row->valueForKey(QStringLiteral("isChecked")).toInt() : 0;
        // 1 is checked and 0 unchecked; any other number, in practice the -1 of a multiple edit,
        // shows as partially checked. A missing row reads as 0.
        return state == 1 ? Qt::Checked : (state == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
    }

    // Handles two kinds of edit: a typed text, which is stored by the base model and then
    // committed to the row, and a click on a check box, which steps the row's state.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!m_checkColumn || index.column() != 0) {
            if (!CBArrayItemModel::setData(index, value, role))
                return false;
            // A name typed reaches its role objects now: the sheet's commit saves before it
            // commits its rows, and an uncommitted name does not survive the save.
            if (auto* edited = dynamic_cast<CBProxyItem*>(objectAtRow(index.row())))
                edited->commitEdits();
            return true;
        }
        CBObject* row = objectAtRow(index.row());
        // The value the view passes is not used. A view only knows how to toggle between checked
        // and unchecked, while the next state here depends on the kind of row.
        if (role != Qt::CheckStateRole || !row)
            return false;
        // A multiple-edit row steps leave alone (-1), add (1), remove (0); a single-edit row toggles.
        const int state = row->valueForKey(QStringLiteral("isChecked")).toInt();
        const bool threeWay = dynamic_cast<CBProxyItemMultipleEdit*>(row) != nullptr;
        // A multiple-edit row goes 0, -1, 1 and back to 0; a single-edit row goes 0, 1, 0. A
        // single-edit row holding -1 would step to 1.
        const int next = state == 1 ? 0 : (state == 0 && threeWay ? -1 : 1);
        row->setValueForKey(next, QStringLiteral("isChecked"));
        // The notice covers the whole row, not just the box, so the name beside it is redrawn as
        // well.
        Q_EMIT dataChanged(index, index.siblingAtColumn(columnCount() - 1));
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = CBArrayItemModel::flags(index);
        if (m_checkColumn) {
            if (index.column() == 0)
                flags |= Qt::ItemIsUserCheckable;
            // Check lists stop here and gain neither drag nor drop flags, because their rows have
            // no rank to change.
            return flags;
        }
        if (index.isValid())
            flags |= Qt::ItemIsDragEnabled;
        // The drop flag is also given for an invalid index. Qt asks for the flags of the root when
        // the pointer is between rows or below the last one, and would refuse those drops without
        // it.
        return flags | Qt::ItemIsDropEnabled;
    }

    // Copy is accepted as well as move, since links dragged in from another program may offer only
    // a copy; rows dragged out of the table are offered as a move.
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override
    {
        // Qt's views check these types before they ask canDropMimeData, so both kinds of drop must
        // be listed: URLs for the link tables, and the table's own type for reordering.
        return {QStringLiteral("text/uri-list"), m_screen->pasteboardTypeForTableView(m_table)};
    }

    // Rows travel as every table of the screen carries them: a type naming the document and the table.
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        return m_screen->writeRowsWithIndexes(m_table, indexes);
    }

    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) const override
    {
        // Works on local copies of the position. Only the verdict counts here; dropMimeData works
        // the position out again for itself.
        bool onRow = false;
        row = dropRow(row, parent, &onRow);
        return !m_checkColumn && m_screen->validateTableDrop(m_table, data, &row, &onRow) != 0;
    }

    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override
    {
        if (!canDropMimeData(data, action, row, column, parent))
            return false;
        bool onRow = false;
        row = dropRow(row, parent, &onRow);
        // Called again for its effect on row rather than its result: a dropped link is moved to
        // the end of the list, whatever row it was dropped at.
        m_screen->validateTableDrop(m_table, data, &row, &onRow);
        return m_screen->acceptTableDrop(m_table, data, row);
    }

private:
    // Turns Qt's drop position into a plain row. Qt passes row -1 with a valid parent for a drop
    // onto an item, and -1 with no parent for one on the empty area. Dropped onto the third row
    // this gives 2 and sets onRow; dropped below five rows it gives 5. onRow is only ever set to
    // true, so the caller must start it at false.
    int dropRow(int row, const QModelIndex& parent, bool* onRow) const
    {
        if (row < 0 && parent.isValid()) {
            *onRow = true;
            return parent.row();
        }
        return row < 0 ? rowCount() : row;
    }

    // Neither the screen nor the table is owned. The screen holds the ListControls that own this
    // model, and the destructor there drops the screen's observers first.
    CBEditItemWithOutlets* m_screen;
    QAbstractItemView* m_table;
    bool m_checkColumn;
};

// Copies the pointers into a list of the base type, since a QList of a derived pointer type does
// not convert to one of the base type. Order is kept and ownership does not change.
QList<CBManagedObject*> managed(const QList<CBCollectible*>& collectibles)
{
    QList<CBManagedObject*> list;
    list.reserve(collectibles.size());
    for (CBCollectible* collectible : collectibles)
        list.append(collectible);
    return list;
}

// The sheet's lists by their keys; null for another key.
CBProxyRows* relationRows(CBEditItemWithOutlets* screen, const QString& listKey)
{
    // The result points at the screen's own member, so callers change the list through it. They
    // must wrap the change in the will and did notices for the same key, or the table keeps
    // showing the old rows.
    if (listKey == QLatin1String("orchestrasProxy"))
        return &screen->orchestrasProxy;
    if (listKey == QLatin1String("chorusesProxy"))
        return &screen->chorusesProxy;
    if (listKey == QLatin1String("onlineLinkProxy"))
        return &screen->onlineLinkProxy;
    if (listKey == QLatin1String("localLinkProxy"))
        return &screen->localLinkProxy;
    return nullptr;
}

// The counterpart for the check lists. These hold plain CBObject rows, which is why
// addCheckListValue has to cast them before it can work with them as proxy items.
Rows* checkListRows(CBEditItemWithOutlets* screen, const QString& listKey)
{
    if (listKey == QLatin1String("genresProxy"))
        return &screen->genresProxy;
    if (listKey == QLatin1String("studiosProxy"))
        return &screen->studiosProxy;
    if (listKey == QLatin1String("soundsProxy"))
        return &screen->soundsProxy;
    if (listKey == QLatin1String("extrasProxy"))
        return &screen->extrasProxy;
    if (listKey == QLatin1String("tagsProxy"))
        return &screen->tagsProxy;
    return nullptr;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& title, int tag = 0)
{
    auto* push = new QPushButton(title, parent);
    push->setObjectName(name);
    // In a dialog, Return would otherwise press an auto-default button. The entry fields use
    // Return to add a value, so that key must not also trigger some other button.
    push->setAutoDefault(false);
    // A tag of 0 is not stored, because tagOf reads a missing property as 0 anyway.
    if (tag)
        push->setProperty("tag", tag);
    return push;
}

} // namespace

// The controllers, models and the rows the tables show. A controller does not own its rows and
// the sheet empties its lists when an item edit ends, so the rows shown are held here until the
// table shows others. Destroyed in reverse order: tables' models, then controllers, then rows.
struct CBEditItemWithOutlets::ListControls
{
    explicit ListControls(CBEditItemWithOutlets* owner) : screen(owner) {}
    ~ListControls()
    {
        // The observers capture the screen and call showList. They go before any member is
        // destroyed, so no notice can reach a controller that is already gone.
        for (int token : observations)
            screen->removeObserver(token);
    }

    CBEditItemWithOutlets* screen;
    // Keeps alive the objects behind the raw pointers in the controllers. Declared first so that
    // it is destroyed last.
    QHash<QString, Rows> held;
    std::map<QString, std::unique_ptr<CBArrayController>> controllers;
    // A model keeps a raw pointer to its controller, so the models must stay declared after the
    // controllers.
    std::vector<std::unique_ptr<CBListTableModel>> models;
    // The pages own the tables as child widgets; the guarded pointer turns null when a table is
    // deleted with its page.
    QHash<QString, QPointer<QAbstractItemView>> tables;
    // The tokens addObserver returned, needed to take the observers off again.
    QList<int> observations;

    // Null for a list whose page has not been built. Callers allow for that, so lists can be
    // loaded and changed without any table.
    CBArrayController* controller(const QString& listKey) const
    {
        auto it = controllers.find(listKey);
        return it == controllers.end() ? nullptr : it->second.get();
    }
};

CBEditItemWithOutlets::ListControls& CBEditItemWithOutlets::lists()
{
    // Made on first use, so a method called before any page exists finds an empty set of
    // controllers instead of a null pointer.
    if (!m_lists)
        m_lists = std::make_shared<ListControls>(this);
    return *m_lists;
}

void CBEditItemWithOutlets::registerListKeys(CBClass& cls)
{
    using T = CBEditItemWithOutlets;
    // Makes the commands callable by selector name as well as from the buttons. Both helpers
    // register names that end in a colon; they differ in whether the method receives the sender.
    const auto plain = [&cls](const char* selector, void (T::*method)()) { cbAddAction(cls, selector, method); };
    const auto withSender = [&cls](const char* selector, void (T::*method)(QObject*)) { cbAddAction(cls, selector, method); };
    plain("addGenre:", &T::addGenre);
    plain("addStudio:", &T::addStudio);
    plain("addSound:", &T::addSound);
    plain("addExtra:", &T::addExtra);
    plain("addTag:", &T::addTag);
    plain("addOrchestra:", &T::addOrchestra);
    plain("addChorus:", &T::addChorus);
    plain("removeOrchestra:", &T::removeOrchestra);
    plain("removeChorus:", &T::removeChorus);
    plain("editLocalLink:", &T::editLocalLink);
    plain("openLocalLink:", &T::openLocalLink);
    plain("removeLocalLink:", &T::removeLocalLink);
    plain("editOnlineLink:", &T::editOnlineLink);
    plain("openOnlineLink:", &T::openOnlineLink);
    plain("removeOnlineLink:", &T::removeOnlineLink);
    // addLocalLink and addOnlineLink each have a second form taking a type, so the cast is needed
    // to choose the one that takes only the sender.
    withSender("addLocalLink:", static_cast<void (T::*)(QObject*)>(&T::addLocalLink));
    withSender("addOnlineLink:", static_cast<void (T::*)(QObject*)>(&T::addOnlineLink));
    withSender("moveRowUp:", &T::moveRowUp);
    withSender("moveRowDown:", &T::moveRowDown);
    withSender("openEditLookup:", &T::openEditLookup);
    cls.addOperation(QStringLiteral("addLocalLinkOfType:"), &T::addLocalLinkOfType);
    cls.addOperation(QStringLiteral("addOnlineLinkOfType:"), &T::addOnlineLinkOfType);
    cls.addOperation(QStringLiteral("moveRow:movingUp:"), &T::moveRow);
    // Unpacks the arguments in the order table, dropped rows, target row, the same order in which
    // reorderItemsInTableView sends them on to the panel. A missing argument reads as an empty
    // value: a null table, no rows, or row 0.
    cls.addOperation(QStringLiteral("reorderItemsInTableView:droppedIndexes:atRow:"),
                     [](CBObject* o, const QVariantList& a) {
                         QList<int> indexes;
                         for (const QVariant& index : a.value(1).toList())
                             indexes.append(index.toInt());
                         static_cast<T*>(o)->reorderItemsInTableView(
                             qobject_cast<QAbstractItemView*>(a.value(0).value<QObject*>()), indexes, a.value(2).toInt());
                         return QVariant();
                     });
}

// ---- Pages ----

void CBEditItemWithOutlets::buildListPage(QWidget* page)
{
    ListControls& controls = lists();
    auto* grid = new QGridLayout(page);
    // The pick-list manager opens through the document's command; without it (tests) the edit
    // buttons stay off.
    const bool pickLists = canOpenEditLookup();

    // Creates the controller, model and selection link for one table, and records them under the
    // list key. The finished parts move into ListControls because they must outlive this call.
    auto makeTable = [this, &controls](QAbstractItemView* table, const QString& listKey, const QString& name,
                                       const QList<CBItemModelColumn>& columns, bool checkColumn) {
        table->setObjectName(name);
        auto controller = std::make_unique<CBArrayController>();
        auto model = std::make_unique<CBListTableModel>(this, table, controller.get(), columns, checkColumn);
        // The model must be set before the adaptor is made: setModel gives the table a new
        // selection model, and an adaptor bound to the earlier one would miss the selection.
        table->setModel(model.get());
        new CBSelectionModelAdaptor(table->selectionModel(), model.get(), model.get());
        if (auto* view = qobject_cast<QTableView*>(table)) {
            view->horizontalHeader()->setStretchLastSection(true);
            view->verticalHeader()->hide();
            view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
            view->setSelectionBehavior(QAbstractItemView::SelectRows);
        }
        controls.tables.insert(listKey, table);
        controls.controllers[listKey] = std::move(controller);
        controls.models.push_back(std::move(model));
        // The key is captured by value because the observer outlives this call. From here on a
        // change notice for the key refills the table.
        controls.observations.append(addObserver(listKey, [this, listKey](CBObject*, const QString&) { showList(listKey); }));
    };

    // Running position over both loops, four boxes to a grid row. The five check lists take row 0
    // and the first cell of row 1, so Orchestras lands at row 1, column 1 and Choruses at row 1,
    // column 2.
    int column = 0;
    for (const CheckList& list : kCheckLists) {
        auto* box = new QGroupBox(QLatin1String(list.title), page);
        auto* layout = new QVBoxLayout(box);
        auto* table = new QTableView(box);
        makeTable(table, QLatin1String(list.listKey), QLatin1String(list.table),
                  {{QStringLiteral("isChecked")}, {QStringLiteral("DisplayName"), {}, QLatin1String(list.title)}}, true);
        table->horizontalHeader()->hide();
        // Works only after makeTable, since the header has no section 0 until the model is set.
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        layout->addWidget(table);
        auto* entry = new QHBoxLayout;
        auto* field = new QLineEdit(box);
        field->setObjectName(QLatin1String(list.field));
        // Drops the leading "new": "newGenre" becomes "Genre", which names the buttons
        // "addGenreButton" and "editGenreLookupButton".
        const QString name = QLatin1String(list.field).mid(3);
        auto* add = button(box, QStringLiteral("add%1Button").arg(name), QStringLiteral("Add"));
        add->setMaximumWidth(56);
        auto* lookup = button(box, QStringLiteral("edit%1LookupButton").arg(name), QStringLiteral("…"), list.lookupTag);
        lookup->setEnabled(pickLists);
        lookup->setMaximumWidth(32);
        entry->addWidget(field, 1);
        entry->addWidget(add);
        entry->addWidget(lookup);
        layout->addLayout(entry);
        // Shared by the Add button and Return in the field. The member pointer is copied into the
        // lambda, so the handler does not depend on the loop variable.
        auto run = [this, add = list.add] { (this->*add)(); };
        QObject::connect(add, &QPushButton::clicked, field, run);
        QObject::connect(field, &QLineEdit::returnPressed, field, run);
        // The button passes itself as sender because openEditLookup reads the pick-list tag from
        // it.
        QObject::connect(lookup, &QPushButton::clicked, lookup, [this, lookup] { openEditLookup(lookup); });
        grid->addWidget(box, column / 4, column % 4);
        ++column;
    }

    struct Ensemble
    {
        const char* listKey;
        const char* table;
        const char* name;
        const char* column;
        const char* title;
        // Two separate numbers: moveTag must match kRelationLists, while lookupTag is the
        // one-based position in kLookupTargets.
        int moveTag;
        int lookupTag;
        Command add;
        Command remove;
    };
    const Ensemble ensembles[] = {
        {"orchestrasProxy", "orchestrasTable", "Orchestra", "orchestraPersonString", "Orchestras", 9, 15,
         &CBEditItemWithOutlets::addOrchestra, &CBEditItemWithOutlets::removeOrchestra},
        {"chorusesProxy", "chorusesTable", "Chorus", "chorusPersonString", "Choruses", 10, 17,
         &CBEditItemWithOutlets::addChorus, &CBEditItemWithOutlets::removeChorus},
    };
    for (const Ensemble& ensemble : ensembles) {
        auto* box = new QGroupBox(QLatin1String(ensemble.title), page);
        auto* layout = new QVBoxLayout(box);
        auto* table = new CBClearableTableView(box);
        makeTable(table, QLatin1String(ensemble.listKey), QLatin1String(ensemble.table),
                  {{QLatin1String(ensemble.column), {}, QLatin1String(ensemble.name), true}}, false);
        // Sorting by rank lets addEnsemble append to the stored list and lets drags change only
        // rank values, with the table still in the right order.
        controls.controller(QLatin1String(ensemble.listKey))->setOrder(rankOrder());
        table->horizontalHeader()->hide();
        table->setDragEnabled(true);
        table->setAcceptDrops(true);
        table->setDragDropMode(QAbstractItemView::DragDrop);
        table->setDefaultDropAction(Qt::MoveAction);
        layout->addWidget(table);
        const QString name = QLatin1String(ensemble.name);
        auto* buttons = new QHBoxLayout;
        auto* add = button(box, QStringLiteral("add%1Button").arg(name), QStringLiteral("+"));
        auto* remove = button(box, QStringLiteral("remove%1Button").arg(name), QStringLiteral("−"));
        auto* up = button(box, QStringLiteral("move%1UpButton").arg(name), QStringLiteral("▲"), ensemble.moveTag);
        auto* down = button(box, QStringLiteral("move%1DownButton").arg(name), QStringLiteral("▼"), ensemble.moveTag);
        auto* lookup = button(box, QStringLiteral("edit%1LookupButton").arg(name), QStringLiteral("…"), ensemble.lookupTag);
        lookup->setEnabled(pickLists);
        // Both move buttons carry the same tag, so direction comes from which handler is connected
        // and not from the tag.
        for (QPushButton* push : {add, remove, up, down, lookup}) {
            push->setMaximumWidth(36);
            buttons->addWidget(push);
        }
        buttons->addStretch(1);
        layout->addLayout(buttons);
        QObject::connect(add, &QPushButton::clicked, add, [this, command = ensemble.add] { (this->*command)(); });
        QObject::connect(remove, &QPushButton::clicked, remove, [this, command = ensemble.remove] { (this->*command)(); });
        QObject::connect(up, &QPushButton::clicked, up, [this, up] { moveRowUp(up); });
        QObject::connect(down, &QPushButton::clicked, down, [this, down] { moveRowDown(down); });
        QObject::connect(lookup, &QPushButton::clicked, lookup, [this, lookup] { openEditLookup(lookup); });
        grid->addWidget(box, column / 4, column % 4);
        ++column;
    }
    // Equal stretch keeps the four columns the same width, including the last one, which has a box
    // only in the first grid row.
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
}

void CBEditItemWithOutlets::buildLinkPage(QWidget* page)
{
    // Does the same wiring as makeTable in buildListPage, with columns that depend on the kind of
    // link, an order by rank, and no editing in the cells. A change to how tables, models and
    // observers are tied together has to be made in both places.
    ListControls& controls = lists();
    auto* layout = new QVBoxLayout(page);
    struct LinkList
    {
        const char* listKey;
        const char* table;
        const char* name;
        const char* title;
        // Doubles as the Add button's tag and so becomes the new link's TypeID: 4 for an online
        // link, 1 for a local one. The value 1 also tells the loop below that it is building the
        // local table.
        int type;
        int moveTag;
        Command edit;
        Command remove;
        Command open;
    };
    using T = CBEditItemWithOutlets;
    const LinkList links[] = {
        {"onlineLinkProxy", "onlineLinkTable", "OnlineLink", "Online Links", 4, 5, &T::editOnlineLink,
         &T::removeOnlineLink, &T::openOnlineLink},
        {"localLinkProxy", "localLinkTable", "LocalLink", "Local Links", 1, 6, &T::editLocalLink, &T::removeLocalLink,
         &T::openLocalLink},
    };
    for (const LinkList& link : links) {
        const bool local = link.type == 1;
        auto* box = new QGroupBox(QLatin1String(link.title), page);
        auto* boxLayout = new QVBoxLayout(box);
        auto* table = new QTableView(box);
        const QString listKey = QLatin1String(link.listKey);
        table->setObjectName(QLatin1String(link.table));
        QList<CBItemModelColumn> columns;
        // Only local links show their type, as an extra first column.
        if (local)
            columns.append({QStringLiteral("TypeIDString"), {}, QStringLiteral("Type")});
        columns.append({QStringLiteral("Description"), {}, QStringLiteral("Description")});
        columns.append({QStringLiteral("URL"), {}, local ? QStringLiteral("File") : QStringLiteral("Address")});
        auto controller = std::make_unique<CBArrayController>();
        controller->setOrder(rankOrder());
        auto model = std::make_unique<CBListTableModel>(this, table, controller.get(), columns, false);
        table->setModel(model.get());
        new CBSelectionModelAdaptor(table->selectionModel(), model.get(), model.get());
        table->horizontalHeader()->setStretchLastSection(true);
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
        table->horizontalHeader()->setDefaultSectionSize(160);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Cells are not edited in place. A double click opens the link panel instead, which sets
        // type, address and description together.
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setDragEnabled(true);
        table->setAcceptDrops(true);
        table->setDragDropMode(QAbstractItemView::DragDrop);
        table->setDefaultDropAction(Qt::MoveAction);
        controls.tables.insert(listKey, table);
        controls.controllers[listKey] = std::move(controller);
        controls.models.push_back(std::move(model));
        controls.observations.append(addObserver(listKey, [this, listKey](CBObject*, const QString&) { showList(listKey); }));
        boxLayout->addWidget(table);

        const QString name = QLatin1String(link.name);
        auto* buttons = new QHBoxLayout;
        auto* add = button(box, QStringLiteral("add%1Button").arg(name), QStringLiteral("Add…"), link.type);
        auto* edit = button(box, QStringLiteral("edit%1Button").arg(name), QStringLiteral("Edit…"));
        auto* remove = button(box, QStringLiteral("remove%1Button").arg(name), QStringLiteral("Remove"));
        auto* open = button(box, QStringLiteral("open%1Button").arg(name), QStringLiteral("Open"));
        auto* up = button(box, QStringLiteral("move%1UpButton").arg(name), QStringLiteral("▲"), link.moveTag);
        auto* down = button(box, QStringLiteral("move%1DownButton").arg(name), QStringLiteral("▼"), link.moveTag);
        for (QPushButton* push : {add, edit, remove, open, up, down})
            buttons->addWidget(push);
        buttons->addStretch(1);
        boxLayout->addLayout(buttons);
        // The two kinds need their own calls because addOnlineLink may first take an address from
        // the pasteboard, which addLocalLink does not do.
        QObject::connect(add, &QPushButton::clicked, add, [this, add, local] {
            if (local)
                addLocalLink(add);
            else
                addOnlineLink(add);
        });
        auto perform = [this](QPushButton* push, Command command) {
            QObject::connect(push, &QPushButton::clicked, push, [this, command] { (this->*command)(); });
        };
        perform(edit, link.edit);
        perform(remove, link.remove);
        perform(open, link.open);
        QObject::connect(table, &QAbstractItemView::doubleClicked, table, [this, command = link.edit] { (this->*command)(); });
        QObject::connect(up, &QPushButton::clicked, up, [this, up] { moveRowUp(up); });
        QObject::connect(down, &QPushButton::clicked, down, [this, down] { moveRowDown(down); });
        layout->addWidget(box, 1);
    }
}

// ---- Loading the lists ----

void CBEditItemWithOutlets::loadLists()
{
    // The albums being edited are the source for all the lists. A single edit loads the ranked
    // rows and the check lists; a multiple edit loads only the check lists.
    const QList<CBManagedObject*> albums = managed(selectedCollectibles());
    const bool multiple = isEditingMultiple();

    // With several albums the ranked lists are left as they are, since their rows stand for one
    // album's own sub-items.
    if (!multiple) {
        for (const RelationList& relation : kRelationLists) {
            const QString listKey = QLatin1String(relation.listKey);
            CBProxyRows rows = CBProxyItem::proxyOfClass(relation.rowClass(), QLatin1String(relation.relation), albums);
            // Rows are made ready before they are published, so the table never shows a row that
            // does not yet know its albums.
            for (const std::shared_ptr<CBProxyItem>& row : rows) {
                row->setSelectedCollectibles(albums);
                row->prepareItemForBeginEdit();
            }
            // The notices must enclose the assignment: the observer added by the page builder
            // reads the list when the change is announced.
            willChangeValueForKey(listKey);
            *relationRows(this, listKey) = std::move(rows);
            didChangeValueForKey(listKey);
        }
    }

    CBDocument* document = rootDocument();
    for (const CheckList& list : kCheckLists) {
        const QString listKey = QLatin1String(list.listKey);
        // For several albums "Genre" becomes "GenreMultipleEdit", which asks for the rows with the
        // third, leave-alone state.
        QString proxyKey = QLatin1String(list.lookupKey);
        if (multiple)
            proxyKey += QStringLiteral("MultipleEdit");
        // The rows are built before the change is announced, so the gap between the two notices
        // holds nothing but the assignment.
        const Rows sorted = beginCheckListRows(document, proxyKey, multiple, albums);
        willChangeValueForKey(listKey);
        *checkListRows(this, listKey) = sorted;
        didChangeValueForKey(listKey);
    }
}

void CBEditItemWithOutlets::showList(const QString& listKey)
{
    ListControls& controls = lists();
    CBArrayController* controller = controls.controller(listKey);
    // No page has been built for this key, so there is nothing to fill.
    if (!controller)
        return;
    Rows rows;
    // The two kinds of list hold different pointer types. Copying relation rows into Rows converts
    // each one and shares ownership, so the rows stay alive even if the screen's list is emptied.
    if (CBProxyRows* relation = relationRows(this, listKey))
        rows = Rows(relation->cbegin(), relation->cend());
    else if (Rows* check = checkListRows(this, listKey))
        rows = *check;
    QList<CBObject*> content;
    content.reserve(rows.size());
    for (const std::shared_ptr<CBObject>& row : rows)
        content.append(row.get());
    // The controller lets go of the old rows before they may go.
    controller->setContent(content);
    // This replaces the previous rows and may destroy them, which is why it must stay after
    // setContent.
    controls.held.insert(listKey, rows);
}

CBObject* CBEditItemWithOutlets::lastSelectedRow(const QString& listKey)
{
    CBArrayController* controller = lists().controller(listKey);
    // With several rows selected, the link commands act on the last one. An empty selection or a
    // page that was never built gives null.
    const QList<CBObject*> selected = controller ? controller->selectedObjects() : QList<CBObject*>();
    return selected.isEmpty() ? nullptr : selected.last();
}

// ---- Check lists ----

void CBEditItemWithOutlets::addCheckListValue(const QString& lookupKey, const QString& field, Rows& rows,
                                              const QString& listKey)
{
    auto* entry = window()->findChild<QLineEdit*>(field);
    // Blank input is ignored and left in the field. Trimming serves only for this test; the text
    // goes on exactly as typed.
    if (!entry || entry->text().trimmed().isEmpty())
        return;
    const QString value = entry->text();
    // Cleared before the lookup, so the field is emptied even when no row can be made for the
    // value.
    entry->clear();
    // A working copy with the type proxyWithLookupItem needs. It is written back to the list
    // below, so objects that are not proxy items would drop out at that point.
    CBProxyRows typed;
    for (const std::shared_ptr<CBObject>& object : rows)
        if (auto row = std::dynamic_pointer_cast<CBProxyItem>(object))
            typed.append(row);
    const std::shared_ptr<CBProxyItem> row = proxyWithLookupItem(lookupKey, value, typed);
    if (!row) {
        CBDebugLog(QStringLiteral("No %1 row for \"%2\"").arg(lookupKey, value));
        return;
    }
    // Set before the notice, so the table already shows the row checked when it refills. In a
    // multiple edit, 1 means the value is added to the albums.
    row->setIsChecked(1);
    willChangeValueForKey(listKey);
    rows = Rows(typed.cbegin(), typed.cend());
    didChangeValueForKey(listKey);
}

void CBEditItemWithOutlets::addGenre()
{
    // The list and its key are passed separately and must name the same list; otherwise the rows
    // change while another table is told to refill. This holds for the four methods below as well.
    addCheckListValue(QStringLiteral("Genre"), QStringLiteral("newGenre"), genresProxy, QStringLiteral("genresProxy"));
}

void CBEditItemWithOutlets::addStudio()
{
    addCheckListValue(QStringLiteral("Studio"), QStringLiteral("newStudio"), studiosProxy, QStringLiteral("studiosProxy"));
}

void CBEditItemWithOutlets::addSound()
{
    addCheckListValue(QStringLiteral("Sound"), QStringLiteral("newSound"), soundsProxy, QStringLiteral("soundsProxy"));
}

void CBEditItemWithOutlets::addExtra()
{
    addCheckListValue(QStringLiteral("Extra"), QStringLiteral("newExtra"), extrasProxy, QStringLiteral("extrasProxy"));
}

void CBEditItemWithOutlets::addTag()
{
    addCheckListValue(QStringLiteral("Tag"), QStringLiteral("newTag"), tagsProxy, QStringLiteral("tagsProxy"));
}

// ---- Ensembles and links: rows of the album's own sub-items ----

namespace {

// Appends a new row over the edited albums, each given a new sub-item with the values.
std::shared_ptr<CBProxyItem> newRow(CBEditItemWithOutlets* screen, const CBClass* rowClass, const QString& entity,
                                    const QVariantMap& values)
{
    std::shared_ptr<CBProxyItem> row = CBProxyItem::make(rowClass);
    CBDocument* document = screen->rootDocument();
    // Null here means the class gave no row or the screen has no document, and a document is
    // needed for the context that receives the new sub-items.
    if (!row || !document)
        return nullptr;
    row->initWithManagedCollectibles(managed(screen->selectedCollectibles()), entity, values,
                                     document->managedObjectContext());
    // A row with no sub-items behind it, for example when no album is selected, would have nothing
    // to store its values in, so it is not returned.
    if (row->managedItems().isEmpty())
        return nullptr;
    row->prepareItemForBeginEdit();
    return row;
}

} // namespace

void CBEditItemWithOutlets::addEnsemble(const CBClass* rowClass, const QString& entity, const QString& listKey)
{
    // Adds an empty orchestra or chorus row at the end, then selects it and opens its cell for
    // typing. The key must be one that relationRows knows, as the list is used without a further
    // test.
    CBProxyRows* list = relationRows(this, listKey);
    CBArrayController* controller = lists().controller(listKey);
    const qsizetype shown = controller ? controller->arrangedObjectsCount() : list->size();
    // Ranks start at 0, so the count is the next free one: with three rows ranked 0 to 2, the new
    // row gets 3 and sorts last.
    std::shared_ptr<CBProxyItem> row = newRow(this, rowClass, entity, {{kRank, int(shown)}});
    if (!row)
        return;
    // Pending edits in the other rows are committed before the list is announced as changed and
    // the table is refilled.
    for (const std::shared_ptr<CBProxyItem>& existing : *list)
        existing->commitEdits();
    willChangeValueForKey(listKey);
    list->append(row);
    didChangeValueForKey(listKey);
    if (!controller)
        return;
    // Must follow the notice: until showList has run, the controller does not contain the row and
    // cannot select it.
    controller->setSelectedObjects({row.get()});
    // The index is read back from the controller because the table shows rows in rank order, which
    // need not be the order of the stored list.
    if (QAbstractItemView* table = lists().tables.value(listKey))
        table->edit(table->model()->index(controller->selectionIndex(), 0));
}

void CBEditItemWithOutlets::removeRows(const QString& listKey)
{
    CBProxyRows* list = relationRows(this, listKey);
    CBArrayController* controller = lists().controller(listKey);
    if (!list || !controller)
        return;
    // A copy taken before anything changes. The pointers stay valid during the loop because
    // ListControls still holds the rows until showList replaces them.
    const QList<CBObject*> selected = controller->selectedObjects();
    if (selected.isEmpty())
        return;
    willChangeValueForKey(listKey);
    for (CBObject* object : selected) {
        for (qsizetype i = 0; i < list->size(); ++i) {
            if (list->at(i).get() != object)
                continue;
            // The row removes its own sub-items first; dropping it from the list alone would only
            // take it off the screen.
            list->at(i)->remove();
            list->removeAt(i);
            // Positions have shifted after the removal, so the search stops here and starts afresh
            // for the next selected row.
            break;
        }
    }
    didChangeValueForKey(listKey);
    const QList<CBObject*> rest = controller->arrangedObjects();
    // Closes the gaps so the row count is again the next free rank. Removing the second of four
    // leaves 0, 2, 3, which becomes 0, 1, 2; without this, a new row would get rank 3 and share it
    // with the last one. The relative order stays the same, so no new sort is needed.
    for (qsizetype rank = 0; rank < rest.size(); ++rank)
        rest.at(rank)->setValueForKey(int(rank), kRank);
}

void CBEditItemWithOutlets::addOrchestra()
{
    addEnsemble(CBAlbumProxyOrchestra::staticClass(), QStringLiteral("Orchestra"), QStringLiteral("orchestrasProxy"));
}

void CBEditItemWithOutlets::addChorus()
{
    addEnsemble(CBAlbumProxyChorus::staticClass(), QStringLiteral("Chorus"), QStringLiteral("chorusesProxy"));
}

void CBEditItemWithOutlets::removeOrchestra()
{
    removeRows(QStringLiteral("orchestrasProxy"));
}

void CBEditItemWithOutlets::removeChorus()
{
    removeRows(QStringLiteral("chorusesProxy"));
}

void CBEditItemWithOutlets::addLink(bool local, int type)
{
    // The link properties of the screen carry the values to the panel and back: they are set
    // before it opens and read once it is committed. A drop or the pasteboard may already have put
    // an address there.
    setLinkTypeID(type);
    // The local panel is told whether an address is still lacking; after a dropped file there
    // already is one.
    const int answer = local ? showLocalLinkPanel(linkURL().isEmpty()) : showOnlineLinkPanel();
    if (answer == CBModalResponseCommitted) {
        const QString listKey = local ? QStringLiteral("localLinkProxy") : QStringLiteral("onlineLinkProxy");
        CBProxyRows* list = relationRows(this, listKey);
        CBArrayController* controller = lists().controller(listKey);
        // Counted before the row is added, so the number is the rank that puts it last.
        const qsizetype shown = controller ? controller->arrangedObjectsCount() : list->size();
        std::shared_ptr<CBProxyItem> row =
            newRow(this, local ? CBAlbumProxyLocalLink::staticClass() : CBAlbumProxyOnlineLink::staticClass(),
                   local ? QStringLiteral("LocalLink") : QStringLiteral("OnlineLink"),
                   {{QStringLiteral("TypeID"), linkTypeID()},
                    {QStringLiteral("URL"), linkURL()},
                    {QStringLiteral("Description"), linkDescription()}});
        if (row) {
            // Set before the notice, so the row is sorted into its place as soon as the table
            // refills.
            row->setValueForKey(int(shown), kRank);
            willChangeValueForKey(listKey);
            list->append(row);
            didChangeValueForKey(listKey);
            if (controller)
                controller->setSelectedObjects({row.get()});
        }
    }
    // Cleared after cancelling too, since a leftover address would appear in the next new link and
    // keep addOnlineLink from looking at the pasteboard.
    setLinkURL(QString());
    setLinkDescription(QString());
}

void CBEditItemWithOutlets::editLink(bool local)
{
    // Edits the last selected row through the same link properties addLink uses. The row is
    // written only if the panel is committed, so cancelling leaves it as it was.
    CBObject* row = lastSelectedRow(local ? QStringLiteral("localLinkProxy") : QStringLiteral("onlineLinkProxy"));
    if (!row)
        return;
    const QString typeKey = QStringLiteral("TypeID");
    const QString urlKey = QStringLiteral("URL");
    const QString descriptionKey = QStringLiteral("Description");
    setLinkTypeID(row->valueForKey(typeKey).toInt());
    setLinkURL(row->valueForKey(urlKey).toString());
    setLinkDescription(row->valueForKey(descriptionKey).toString());
    const int answer = local ? showLocalLinkPanel(false) : showOnlineLinkPanel();
    if (answer == CBModalResponseCommitted) {
        row->setValueForKey(linkTypeID(), typeKey);
        row->setValueForKey(linkURL(), urlKey);
        row->setValueForKey(linkDescription(), descriptionKey);
    }
    // Emptied on both outcomes, so the next added link does not start with this row's address.
    setLinkURL(QString());
    setLinkDescription(QString());
}

void CBEditItemWithOutlets::addLocalLink(QObject* sender)
{
    // The Add button's tag is the link type, so the page's button passes 1.
    addLocalLink(sender, tagOf(sender));
}

void CBEditItemWithOutlets::addLocalLinkOfType(int type)
{
    // The form for callers without a sender: the delayed call after a file drop and the registered
    // operation.
    addLink(true, type);
}

void CBEditItemWithOutlets::addLocalLink(QObject*, int type)
{
    addLink(true, type);
}

void CBEditItemWithOutlets::editLocalLink()
{
    editLink(true);
}

void CBEditItemWithOutlets::openLocalLink()
{
    CBObject* row = lastSelectedRow(QStringLiteral("localLinkProxy"));
    const QString stored = row ? row->valueForKey(QStringLiteral("URL")).toString() : QString();
    if (stored.isEmpty())
        return;
    // A file may itself be named with "+" or "%": only a path that names no file is decoded.
    QString path = stored;
    // Plus signs are replaced before decoding, so an encoded "%2B" still ends up as a real plus. A
    // stored "My+Disc%20One.pdf" that names no file becomes "My Disc One.pdf".
    if (!QFileInfo::exists(stored))
        path = QUrl::fromPercentEncoding(QString(stored).replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
    CBUrlOpener::shared().openUrl(QUrl::fromLocalFile(path));
}

void CBEditItemWithOutlets::removeLocalLink()
{
    removeRows(QStringLiteral("localLinkProxy"));
}

void CBEditItemWithOutlets::addOnlineLink(QObject* sender)
{
    // The pasteboard is asked only when no address is waiting. A dropped address goes through
    // addOnlineLinkOfType and does not pass here.
    if (linkURL().isEmpty())
        setLinkURLFromPasteboard();
    addOnlineLink(sender, tagOf(sender));
}

void CBEditItemWithOutlets::addOnlineLinkOfType(int type)
{
    addLink(false, type);
}

void CBEditItemWithOutlets::addOnlineLink(QObject*, int type)
{
    addLink(false, type);
}

void CBEditItemWithOutlets::editOnlineLink()
{
    editLink(false);
}

void CBEditItemWithOutlets::openOnlineLink()
{
    CBObject* row = lastSelectedRow(QStringLiteral("onlineLinkProxy"));
    const QString stored = row ? row->valueForKey(QStringLiteral("URL")).toString() : QString();
    // The stored text is used as it stands, without the decoding openLocalLink does; no selected
    // row or an empty address opens nothing.
    if (!stored.isEmpty())
        CBUrlOpener::shared().openUrl(QUrl(stored));
}

void CBEditItemWithOutlets::removeOnlineLink()
{
    removeRows(QStringLiteral("onlineLinkProxy"));
}

// ---- Drops and row moves ----

int CBEditItemWithOutlets::validateTableDrop(QAbstractItemView* table, const QMimeData* data, int* row, bool* onRow)
{
    // Decides whether a table takes a drop and where it lands. 0 refuses; 1 accepts a link and 16
    // a row of the table itself, though the callers here only test for non-zero. row and onRow are
    // changed only when the drop is accepted.
    if (!table || !data)
        return 0;
    const int end = table->model() ? table->model()->rowCount() : 0;
    if (!data->hasUrls()) {
        // The type names the document and the table, so rows dragged from a different table or
        // document do not match and are refused.
        if (!data->hasFormat(pasteboardTypeForTableView(table)))
            return 0;
        *onRow = false; // onto a row means above it
        return 16;
    }
    const QList<QUrl> urls = data->urls();
    if (table->objectName() == QLatin1String("onlineLinkTable")) {
        const QUrl& url = urls.first();
        // An address on this machine does not belong among the online links. Only the first URL is
        // looked at, the same one acceptTableDrop uses.
        if (url.scheme() == QLatin1String("file") || url.host() == QLatin1String("localhost"))
            return 0;
        *row = end;
        *onRow = false;
        return 1;
    }
    if (table->objectName() == QLatin1String("localLinkTable")) {
        // Exactly one file is taken at a time, because each new link needs its own pass through
        // the panel.
        if (urls.size() != 1 || !urls.first().isLocalFile())
            return 0;
        *row = end;
        *onRow = false;
        return 1;
    }
    return 0;
}

bool CBEditItemWithOutlets::acceptTableDrop(QAbstractItemView* table, const QMimeData* data, int row)
{
    // Carries out a drop that validateTableDrop has accepted. A link drop goes through the link
    // panel and always appends, so row matters only for the table's own rows.
    const QList<QUrl> urls = data->hasUrls() ? data->urls() : QList<QUrl>();
    if (!urls.isEmpty() && urls.last().isLocalFile()) {
        setLinkURL(urls.last().toLocalFile());
        // The panel waits for an answer, so it is opened a moment later, after the drop event has
        // returned to the drag source. With the window as context, the call is dropped if the
        // window is destroyed first. The 1 here and the 4 below match the types in buildLinkPage.
        QTimer::singleShot(10, window(), [this] { addLocalLinkOfType(1); });
    } else if (!urls.isEmpty()) {
        setLinkURL(urls.first().toString());
        QTimer::singleShot(10, window(), [this] { addOnlineLinkOfType(4); });
    } else {
        // No URLs means the drag carries rows, which the drop handling shared by the screen's
        // tables takes over.
        return acceptDrop(table, data, row);
    }
    return true;
}

bool CBEditItemWithOutlets::validateDrop(QAbstractItemView* table, const QMimeData* data, int row)
{
    // For callers that only want a yes or no: the corrected position stays in local variables and
    // is lost.
    bool onRow = false;
    return validateTableDrop(table, data, &row, &onRow) != 0;
}

void CBEditItemWithOutlets::reorderItemsInTableView(QAbstractItemView* table, const QList<int>& droppedIndexes, int row)
{
    // The panel's editable tables share their names with the sheet's and their drops come here
    // first; only the panel renumbers its own, so that a drop is not applied twice.
    if (table && table->window() == window() && kRankedTables.contains(table->objectName())) {
        if (auto* model = dynamic_cast<CBArrayItemModel*>(table->model())) {
            // Only the rank values are rewritten here, counted from 0; the rearrangement after it
            // makes the table show the new order.
            CBArrayControllerOrdering::reorderItemsInArrayController(model->controller(), droppedIndexes, row, kRank, 0);
            model->controller()->rearrangeObjects();
        }
    }
    // Passed on even when the table was the sheet's own. The panel is reached by operation name,
    // with the arguments in the order registerListKeys unpacks them.
    if (CBWindowController* panel = subItemPanel()) {
        QVariantList indexes;
        for (int index : droppedIndexes)
            indexes.append(index);
        panel->performSelector(QStringLiteral("reorderItemsInTableView:droppedIndexes:atRow:"),
                               {QVariant::fromValue<QObject*>(table), indexes, row});
    }
}

void CBEditItemWithOutlets::moveRowUp(QObject* sender)
{
    moveRow(tagOf(sender), true);
}

void CBEditItemWithOutlets::moveRowDown(QObject* sender)
{
    moveRow(tagOf(sender), false);
}

void CBEditItemWithOutlets::moveRow(int tag, bool up)
{
    QString listKey;
    // Finds the list from the tag, for example 9 for the orchestras and 6 for the local links. An
    // unknown tag, 0 included, leaves the key empty and nothing moves.
    for (const RelationList& relation : kRelationLists)
        if (relation.moveTag == tag)
            listKey = QLatin1String(relation.listKey);
    CBArrayController* controller = listKey.isEmpty() ? nullptr : lists().controller(listKey);
    if (!controller || controller->selectionIndex() < 0)
        return;
    // Only the selection's index is moved, one step in the given direction, with the rank key
    // named so the new order is stored in the rows.
    CBArrayControllerOrdering::moveItemInArrayController(controller, controller->selectionIndex(), up, kRank);
}

// ---- Pick lists ----

void CBEditItemWithOutlets::openEditLookup(QObject* sender)
{
    // The sender may be a button with its own tag or a table whose cell supplies one, hence the
    // wider lookup than tagOf.
    const int tag = tagOfSenderOrCell(sender);
    const LookupTarget none{"", nullptr, nullptr};
    // Tags 1 to 27 are valid and are shifted down by one, so 15 reads entry 14, "Orchestra".
    // Anything else falls back to an entry with an empty list name and no targets.
    const LookupTarget& target = tag >= 1 && tag <= int(std::size(kLookupTargets)) ? kLookupTargets[tag - 1] : none;
    QComboBox* comboBox = target.comboBox ? window()->findChild<QComboBox*>(QLatin1String(target.comboBox)) : nullptr;
    CBArrayController* controller = nullptr;
    QString valueKey;
    if (target.cellKey) {
        // The cell key makes sense only with a table whose selected row can answer it. For a
        // button, the controller stays null and the key empty, and the list opens without a value
        // from a row.
        if (auto* table = dynamic_cast<CBEditableTableView*>(sender)) {
            if (auto* model = dynamic_cast<CBArrayItemModel*>(table->model())) {
                controller = model->controller();
                valueKey = QLatin1String(target.cellKey);
            }
        }
    }
    openEditLookupWithComboBox(comboBox, QLatin1String(target.list), controller, valueKey);
}
