/*
 * Runs the lists of an album edit panel: eight tables of roles such as artists and credits, check
 * lists of genres and studios, and the instruments offered for a musician. The kRoles table
 * describes each role list, and the methods work on a list by its index there. ListState holds the
 * controllers and the rows they point at, so a controller must drop a row before the row is freed.
 * beginLists makes rows from the stored items, the buttons add, remove and rank them,
 * commitListRows commits the role rows, and endLists ends the editing and empties everything. The
 * pages have to be built before beginLists, which finds the tables by object name and passes over
 * those it does not find.
 */
#include "edit/CBEditSubItemPanelWithOutlets.h"

#include "edit/CBArrayControllerOrdering.h"
#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditWrappers.h"
#include "edit/CBProxyRows.h"
#include "foundation/CBArray.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "mainwindow/CBClearableControls.h"
#include "mainwindow/CBEditControls.h"
#include "model/CBMusicCollectible.h"
#include "platform/CBArrayController.h"
#include "platform/CBArrayItemModel.h"
#include "platform/CBSelectionModelAdaptor.h"
#include "shell/CBDocument.h"
#include "shell/CBLazyComboBox.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSubItemRank = QStringLiteral("Rank");
const QString kSubItemDisplayName = QStringLiteral("DisplayName");
// Observed on the panel itself: the path starts at a key that registerListKeys adds, so the
// controller key there and this string must stay the same.
const QString kMusiciansKeyPath = QStringLiteral("musiciansArrayController.arrangedObjects.musicianPersonString");

// Indexes into kRoles, good only while the first four entries keep their order. The end orders and
// the case for compositions in editableColumns use bare indexes of the same kind.
constexpr int kArtistsList = 0, kComposersList = 1, kCreditsList = 2, kMusiciansList = 3;
// The name column of an editable table (the role column of the credits): a new row is edited there.
constexpr int kEditedColumn = 2;

// One role list: its rows, stored roles and widgets. An editable list (`editable` set) shows a
// person table with an entry combo box and add button; the others a plain clearable table.
struct RoleList
{
    // The key setRoleRows announces around a change of the rows.
    const char* listKey;
    // The key under which registerListKeys hands out the list's controller.
    const char* controllerKey;
    // Looked up by name through CBClass, to make rows for stored roles in beginLists and for a new
    // role in addRole.
    const char* rowClass;
    // The entity a new row is initialised with in addRole.
    const char* roleEntity;
    // The entity addRole looks the typed name up in. Null for the plain lists, whose rows start
    // without a name.
    const char* personEntity;
    // The key under which a stored role holds its person; addRole sets it on each managed item of
    // a new row.
    const char* personKey;
    // The relation on the collectible that the rows are read from. storeListClears also builds the
    // remove selector from it: "Artists" gives "removeArtists:".
    const char* relation;
    // The group box caption, and also part of the lookup button's object name, so changing it
    // renames that button.
    const char* title;
    // "Artist" for editableArtistTable, editableArtistComboBox, editableArtistButton; or null.
    const char* editable;
    // Passed to the album sheet along with the columns. Null for the plain lists, which get no
    // columns from the sheet.
    const char* autosaveName;
    // The object name of a plain list's table; null when the list is editable. One of the two is
    // set in each entry, and code that looks for the table picks by that.
    const char* plainTable;
    // The column addRole opens for typing in a plain table. Editable lists use kEditedColumn
    // instead, so the value 1 for credits is not read.
    int plainColumn;
    // Tag of the up and down buttons, which moveRow turns back into a list. It is not the list's
    // index: compositions are list 7 with tag 5. Tags must be unique and not 0, as 0 stands for no
    // tag.
    int moveTag;
    // Tag of the lookup button; it must have an entry in kSubItemLookupTargets for openEditLookup
    // to find a list name.
    int lookupTag;
    // The accessor stem the album sheet asks by: getArtistsTable, getArtistsComboBox, getAddArtistsButton.
    const char* accessor;
    // Registered as an operation whose first argument is the sender; addRole compares that sender
    // with the add button.
    const char* addSelector;
    // Registered as an operation without use of its arguments: what goes is the controller's
    // selection.
    const char* removeSelector;
};

// In the order the lists are built.
const RoleList kRoles[CBEditSubItemPanelWithOutlets::kRoleLists] = {
    {"artistsProxy", "artistsArrayController", "CBAlbumProxyArtist", "Artist", "ArtistPerson", "ArtistPerson", "Artists",
     "Artists", "Artist", "editableSubArtistTable", nullptr, 0, 1, 2, "Artists", "addArtist:", "removeArtist:"},
    {"composersProxy", "composersArrayController", "CBAlbumProxyComposer", "Composer", "ComposerPerson",
     "ComposerPerson", "Composers", "Composers", "Composer", "editableComposerTable", nullptr, 0, 2, 3, "Composers",
     "addComposer:", "removeComposer:"},
    {"creditsProxy", "creditsArrayController", "CBAlbumProxyCredit", "Credit", "CreditPerson", "CreditPerson", "Credits",
     "Credits", "Credit", "editableSubCreditTable", nullptr, 1, 4, 9, "Credits", "addCredit:", "removeCredit:"},
    {"musiciansProxy", "musiciansArrayController", "CBAlbumProxyMusician", "Musician", "MusicianPerson",
     "MusicianPerson", "Musicians", "Musicians", "Musician", "editableSubMusicianTable", nullptr, 0, 3, 8, "Musicians",
     "addMusician:", "removeMusician:"},
    {"chorusesProxy", "chorusesArrayController", "CBAlbumProxyChorus", "Chorus", nullptr, nullptr, "Choruses",
     "Choruses", nullptr, nullptr, "chorusesTable", 0, 8, 17, nullptr, "addChorus:", "removeChorus:"},
    {"conductorsProxy", "conductorsArrayController", "CBAlbumProxyConductor", "Conductor", "ConductorPerson",
     "ConductorPerson", "Conductors", "Conductors", "Conductor", "editableConductorTable", nullptr, 0, 6, 16,
     "Conductors", "addConductor:", "removeConductor:"},
    {"orchestrasProxy", "orchestrasArrayController", "CBAlbumProxyOrchestra", "Orchestra", nullptr, nullptr,
     "Orchestras", "Orchestras", nullptr, nullptr, "orchestrasTable", 0, 7, 15, nullptr, "addOrchestra:",
     "removeOrchestra:"},
    {"compositionsProxy", "compositionsArrayController", "CBAlbumProxyComposition", "CompositionCollectible",
     "Composition", "Composition", "Compositions", "Compositions", "Composition", "editableCompositionTable", nullptr, 0,
     5, 14, "Compositions", "addComposition:", "removeComposition:"},
};

// End's order: artists, composers, credits, musicians, (genres, studios,) compositions,
// conductors, orchestras, choruses.
constexpr int kEndOrderBefore[] = {0, 1, 2, 3};
// Together with kEndOrderBefore this must name each index of kRoles once. A list left out would
// keep its rows after endLists, and a list named twice would be ended a second time with no rows.
constexpr int kEndOrderAfter[] = {7, 5, 6, 4};

// The editable tables' columns, by list.
QStringList editableColumns(int list)
{
    // In the tables that start with these fields after two leading columns, DisplayName falls on
    // index 2, which is kEditedColumn.
    const QStringList person{QStringLiteral("DisplayName"), QStringLiteral("FirstName"), QStringLiteral("LastName"),
                             QStringLiteral("SortName")};
    const QString drag = QStringLiteral("Dragging"), id = QStringLiteral("ID");
    // Column positions matter beyond their looks: index 2 is where a new row is edited. Credits
    // put Role before the person's fields, so Role takes index 2 there and DisplayName moves to 3.
    switch (list) {
    case kMusiciansList:
        return QStringList{drag, QStringLiteral("EditMusician")} + person +
               QStringList{QStringLiteral("Instrument"), QStringLiteral("InstrumentButton"), id};
    case kCreditsList:
        return QStringList{drag, QStringLiteral("EditCredit"), QStringLiteral("Role")} + person + QStringList{id};
    // 7 is the index of the compositions in kRoles. A composition has no first or last name, so
    // the person's fields are not used.
    case 7:
        return {drag,
                QStringLiteral("EditComposition"),
                QStringLiteral("DisplayName"),
                QStringLiteral("Composer"),
                QStringLiteral("ComposerButton"),
                QStringLiteral("Key"),
                QStringLiteral("KeyButton"),
                QStringLiteral("Opus"),
                QStringLiteral("Date"),
                id};
    // Artists, composers and conductors come here. For artists the result is Dragging, EditArtist,
    // DisplayName, FirstName, LastName, SortName, ID.
    default:
        return QStringList{drag, QStringLiteral("Edit%1").arg(QLatin1String(kRoles[list].editable))} + person +
               QStringList{id};
    }
}

// The index is not checked; callers pass one from a loop over kRoles or one they have tested.
const CBClass* rowClass(int list)
{
    return CBClass::named(QLatin1String(kRoles[list].rowClass));
}

// Builds the object name that both the page builder and outlet() use, so a widget is found only if
// both sides go through the same parts: list 2 with "Table" gives "editableCreditTable". Meant for
// lists with `editable` set.
QString editableName(int list, const char* part)
{
    return QStringLiteral("editable%1%2").arg(QLatin1String(kRoles[list].editable), QLatin1String(part));
}

// The pick-list buttons' tags: the list opened and the combo box whose value it shows.
struct SubItemLookupTarget
{
    // The value of the button's "tag" property.
    int tag;
    // The name handed to the album sheet to say which pick list to open.
    const char* list;
    // Object name of the combo box passed along with the list, or null when the list stands alone.
    const char* comboBox;
};
// Tags set by the page builders and by beginLists (11, on the format button) are looked up here.
// The numbering has gaps, so a tag is matched by value and never used as an index.
constexpr SubItemLookupTarget kSubItemLookupTargets[] = {
    {1, "Genre", nullptr},        {2, "Artist", nullptr},     {3, "Composer", nullptr},
    {4, "Studio", nullptr},       {5, "Sound", nullptr},      {6, "Extra", nullptr},
    {8, "Musician", nullptr},     {9, "Credit", nullptr},     {10, "Label", "labelBox"},
    {11, "Format", "formatBox"},  {14, "Composition", nullptr}, {15, "Orchestra", nullptr},
    {16, "Conductor", nullptr},   {17, "Chorus", nullptr},    {18, "Track Lookup 1", "trackLookup1Box"},
    {19, "StorageDevice", "storageDeviceBox"},
};

// Gives 0 for a null sender and for an object without the property. No move tag or lookup target
// is 0, so 0 matches nothing.
int subItemTagOf(const QObject* sender)
{
    return sender ? sender->property("tag").toInt() : 0;
}

// Rows in rank order; rows without a rank after the others, in their order.
CBObjectOrder subItemRankOrder()
{
    CBObjectOrder order;
    order.keyPaths = {kSubItemRank};
    // Two rows without a rank compare equal, as do two with the same rank, which leaves their
    // order to the sort. Ranks 2 and 5 give -1, and 5 against none also gives -1.
    order.compare = [](CBObject* a, CBObject* b) {
        const QVariant x = a->valueForKey(kSubItemRank), y = b->valueForKey(kSubItemRank);
        if (CBIsNil(x) || CBIsNil(y))
            return CBIsNil(x) == CBIsNil(y) ? 0 : (CBIsNil(x) ? 1 : -1);
        // Compared rather than subtracted: a difference of two 64-bit ranks could lose its sign
        // when cut down to int.
        const qint64 left = x.toLongLong(), right = y.toLongLong();
        return left < right ? -1 : (left > right ? 1 : 0);
    };
    return order;
}

// A tag of 0 sets no property, which subItemTagOf reads back as 0 again. An empty name leaves the
// button without an object name, so outlet() cannot find it by one.
QPushButton* subItemButton(QWidget* parent, const QString& name, const QString& title, int tag = 0)
{
    auto* push = new QPushButton(title, parent);
    if (!name.isEmpty())
        push->setObjectName(name);
    // In a dialog, push buttons are auto-default and Return may click one. With that off, Return
    // in an entry field does not set off a neighbouring button.
    push->setAutoDefault(false);
    if (tag)
        push->setProperty("tag", tag);
    return push;
}

// A check list's table: a check box before the name. Toggling a single-edit row changes the
// items at once; a multiple-edit row steps leave alone, add, remove and is applied at the end.
class CBCheckListModel : public CBArrayItemModel
{
public:
    using CBArrayItemModel::CBArrayItemModel;

    // The check column answers only for the check state. Other roles get an empty value, so the
    // number behind the check box is not also drawn as text.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.column() != 0)
            return CBArrayItemModel::data(index, role);
        if (role != Qt::CheckStateRole)
            return QVariant();
        CBObject* row = objectAtRow(index.row());
        const int state = row ? row->valueForKey(QStringLiteral("isChecked")).toInt() : 0;
        // 1 is checked and 0 unchecked; any other number, such as the -1 that setData writes,
        // shows as the partial mark.
        return state == 1 ? Qt::Checked : (state == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
    }

    // The value the view passes is ignored: the next state follows from the row's own state. A row
    // that is not a CBProxyItem refuses the change.
    bool setData(const QModelIndex& index, const QVariant&, int role) override
    {
        auto* row = dynamic_cast<CBProxyItem*>(objectAtRow(index.row()));
        if (index.column() != 0 || role != Qt::CheckStateRole || !row)
            return false;
        const int state = row->isChecked();
        const bool threeWay = dynamic_cast<CBProxyItemMultipleEdit*>(row) != nullptr;
        // A single-edit row goes 0, 1, 0. A multiple-edit row goes 0, -1, 1, 0: unchecked becomes
        // partial, partial becomes checked, and checked becomes unchecked. A single-edit row found
        // at -1 goes to 1.
        row->setIsChecked(state == 1 ? 0 : (state == 0 && threeWay ? -1 : 1));
        // Announces the whole row up to its last column, so the name cell is redrawn along with
        // the check box.
        Q_EMIT dataChanged(index, index.siblingAtColumn(columnCount() - 1));
        return true;
    }

    // Without the checkable flag on column 0 the view's delegate would draw the box but not pass
    // clicks on to setData.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = CBArrayItemModel::flags(index);
        return index.column() == 0 ? flags | Qt::ItemIsUserCheckable : flags;
    }
};

// Gives the table `replacement` (or no model) and deletes its old model. The selection adaptor
// leaves its controller's observers only while its model is whole, so it goes first: the
// controller may outlive the model.
void replaceTableModel(QAbstractItemView* table, QAbstractItemModel* replacement)
{
    // Both old objects are fetched before setModel, because the view gets a fresh selection model
    // then and deletes neither old one itself. `replacement` must not be the model already set, as
    // that one is deleted below.
    QAbstractItemModel* old = table->model();
    QItemSelectionModel* oldSelection = table->selectionModel();
    table->setModel(replacement);
    // A copy of the child list, since deleting a child takes it out of the model's own list during
    // the loop.
    const QObjectList children = old ? old->children() : QObjectList();
    for (QObject* child : children)
        if (dynamic_cast<CBSelectionModelAdaptor*>(child))
            delete child;
    delete oldSelection;
    delete old;
}

// Wrappers without a stored item are left out, so the result can be shorter than the input or
// empty. Callers therefore decide between single and multiple editing by the number of wrappers,
// not by this list.
QList<CBManagedObject*> storedObjects(const QList<CBMusicCollectibleWrapper*>& wrappers)
{
    QList<CBManagedObject*> objects;
    for (CBMusicCollectibleWrapper* wrapper : wrappers)
        if (CBMusicCollectible* stored = wrapper->MusicCollectible())
            objects.append(stored);
    return objects;
}

} // namespace

// The lists' controllers and rows. A controller does not own its rows: the rows are held here
// while shown, and a controller is emptied before its rows go.
struct CBEditSubItemPanelWithOutlets::ListState
{
    ListState()
    {
        for (auto& controller : roles) {
            controller = std::make_shared<CBArrayController>();
            controller->setOrder(subItemRankOrder());
            // Lets the list stand with no row selected. moveRow, removeRole, updateInstruments and
            // editWithDelaySubEdit each test for that case.
            controller->setAvoidsEmptySelection(false);
        }
    }
    // Members die in reverse order of declaration, so the row lists go before the controllers
    // above them. Emptying the controllers here keeps them from pointing at freed rows, also when
    // someone else still shares one.
    ~ListState()
    {
        // The panel's members go before its window: the tables let go of the controllers first.
        for (const QPointer<QAbstractItemView>& table : tables)
            if (table)
                replaceTableModel(table, nullptr);
        for (auto& controller : roles)
            controller->setContent({});
        genresController.setContent({});
        studiosController.setContent({});
        instrumentsController.setContent({});
    }

    // Shared because beginLists hands them to the album sheet for the tables' columns, which may
    // hold one longer than the panel does.
    std::shared_ptr<CBArrayController> roles[kRoleLists];
    // The owners of the rows; the controllers hold plain pointers to them. Each change has to
    // reach both sides: add here first and then to the controller, remove in the opposite order.
    QList<std::shared_ptr<CBProxyItem>> roleRows[kRoleLists];
    // The instruments' content is managed objects from a fetch, with no owning list here, unlike
    // the genres and studios below.
    CBArrayController genresController, studiosController, instrumentsController;
    QList<std::shared_ptr<CBObject>> genres, studios;
    // The tables over the controllers below.
    QList<QPointer<QAbstractItemView>> tables;
    // Token of the observer on the list as a whole; 0 means none is registered.
    int musicianObservation = 0;
    // One observed row with its token. The row pointers do not own, so the entries must be taken
    // off while the rows still live.
    QList<std::pair<CBObject*, int>> musicianRowObservations;
    // Raised while rows are filled, ended or moved. It holds back updateInstruments, which would
    // otherwise run on each intermediate change, and can be read from outside as a key.
    bool movingOrAddingRow = false;
};

// Made on the first call, from whichever method comes first. The const_cast is there because the
// const accessors also come through here.
CBEditSubItemPanelWithOutlets::ListState& CBEditSubItemPanelWithOutlets::listState() const
{
    auto* self = const_cast<CBEditSubItemPanelWithOutlets*>(this);
    if (!self->m_listState)
        self->m_listState = std::make_shared<ListState>();
    return *m_listState;
}

void CBEditSubItemPanelWithOutlets::registerListKeys(CBClass& cls)
{
    using T = CBEditSubItemPanelWithOutlets;
    // The closures capture `list` by value, since they are called long after the loop has ended.
    for (int list = 0; list < kRoleLists; ++list) {
        const RoleList& role = kRoles[list];
        cls.addKey(QLatin1String(role.controllerKey),
                   [list](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->roleController(list)); });
        // A missing argument gives a null sender. For an editable list addRole then adds a row
        // without looking for a listed person and without setting one.
        cls.addOperation(QLatin1String(role.addSelector), [list](CBObject* o, const QVariantList& a) {
            static_cast<T*>(o)->addRole(list, a.value(0).value<QObject*>());
            return QVariant();
        });
        cls.addOperation(QLatin1String(role.removeSelector), [list](CBObject* o, const QVariantList&) {
            static_cast<T*>(o)->removeRole(list);
            return QVariant();
        });
        // The plain lists have no combo box and no accessor stem, so they get no accessors.
        if (!role.editable)
            continue;
        // The album sheet handles the editable tables' events and finds them by these.
        const auto accessor = [&cls](const QString& selector, const QString& name) {
            // Looks the widget up at each call and not once at registration, as the class is
            // registered apart from a panel's window. For artists, "getArtistsTable" leads to
            // "editableArtistTable".
            cls.addOperation(selector, [name](CBObject* o, const QVariantList&) {
                return QVariant::fromValue<QObject*>(static_cast<T*>(o)->outlet(name));
            });
        };
        const QString stem = QLatin1String(role.accessor);
        accessor(QStringLiteral("get%1Table").arg(stem), editableName(list, "Table"));
        accessor(QStringLiteral("get%1ComboBox").arg(stem), editableName(list, "ComboBox"));
        accessor(QStringLiteral("getAdd%1Button").arg(stem), editableName(list, "Button"));
    }
    cls.addKey(QStringLiteral("instrumentsArrayController"),
               [](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->instrumentsArrayController()); });
    cls.addKey(QStringLiteral("genresArrayController"),
               [](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->genresArrayController()); });
    cls.addKey(QStringLiteral("studiosArrayController"),
               [](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->studiosArrayController()); });
    cls.addKey(QStringLiteral("movingOrAddingRow"), &T::movingOrAddingRow);
    // For methods that take a sender: the first argument, or null when there is none or it is not
    // an object.
    const auto withSender = [&cls](const char* selector, void (T::*method)(QObject*)) {
        cls.addOperation(QLatin1String(selector), [method](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*method)(a.value(0).value<QObject*>());
            return QVariant();
        });
    };
    const auto plain = [&cls](const char* selector, void (T::*method)()) {
        cls.addOperation(QLatin1String(selector), [method](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*method)();
            return QVariant();
        });
    };
    withSender("moveRowUp:", &T::moveRowUp);
    withSender("moveRowDown:", &T::moveRowDown);
    withSender("openEditLookup:", &T::openEditLookup);
    plain("addGenre:", &T::addGenre);
    plain("addStudio:", &T::addStudio);
    plain("updateInstruments:", &T::updateInstruments);
    plain("editWithDelaySubEdit", &T::editWithDelaySubEdit);
    cls.addOperation(QStringLiteral("moveRow:movingUp:"), &T::moveRow);
    // Takes the table, the dropped row indexes and the target row. An argument that is not an item
    // view becomes null, and the reorder then does nothing.
    cls.addOperation(QStringLiteral("reorderItemsInTableView:droppedIndexes:atRow:"), [](CBObject* o, const QVariantList& a) {
        QList<int> indexes;
        for (const QVariant& index : a.value(1).toList())
            indexes.append(index.toInt());
        static_cast<T*>(o)->reorderItemsInTableView(qobject_cast<QAbstractItemView*>(a.value(0).value<QObject*>()),
                                                    indexes, a.value(2).toInt());
        return QVariant();
    });
}

// ---- Accessors ----

bool CBEditSubItemPanelWithOutlets::movingOrAddingRow() const
{
    return listState().movingOrAddingRow;
}

// Null for an index outside kRoles.
CBArrayController* CBEditSubItemPanelWithOutlets::roleController(int list) const
{
    return list >= 0 && list < kRoleLists ? listState().roles[list].get() : nullptr;
}

CBArrayController* CBEditSubItemPanelWithOutlets::instrumentsArrayController() const
{
    return &listState().instrumentsController;
}

CBArrayController* CBEditSubItemPanelWithOutlets::genresArrayController() const
{
    return &listState().genresController;
}

CBArrayController* CBEditSubItemPanelWithOutlets::studiosArrayController() const
{
    return &listState().studiosController;
}

// Unlike roleController this does not check the index. The reference follows the live list, so it
// changes with the next add, remove or Begin.
const QList<std::shared_ptr<CBProxyItem>>& CBEditSubItemPanelWithOutlets::roleRows(int list) const
{
    return listState().roleRows[list];
}

const QList<std::shared_ptr<CBObject>>& CBEditSubItemPanelWithOutlets::genresProxy() const
{
    return listState().genres;
}

const QList<std::shared_ptr<CBObject>>& CBEditSubItemPanelWithOutlets::studiosProxy() const
{
    return listState().studios;
}

CBEditItemWithOutlets* CBEditSubItemPanelWithOutlets::listSheet() const
{
    return editItem();
}

QList<CBMusicCollectibleWrapper*> CBEditSubItemPanelWithOutlets::listWrappers() const
{
    return currentWrappers();
}

// ---- Pages ----

void CBEditSubItemPanelWithOutlets::buildPersonPage(QWidget* page)
{
    // Gives each list a group box with an entry line, its table, and the move and lookup buttons.
    // The object names set here are what outlet() later searches by.
    ListState& state = listState();
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);
    for (int list = 0; list < kRoleLists; ++list) {
        const RoleList& role = kRoles[list];
        auto* group = new QGroupBox(QLatin1String(role.title), page);
        auto* column = new QVBoxLayout(group);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(4);
        auto* entry = new QHBoxLayout;
        QAbstractItemView* shown = nullptr;
        if (role.editable) {
            auto* comboBox = new CBLazyComboBox(group);
            comboBox->setObjectName(editableName(list, "ComboBox"));
            QPushButton* add = subItemButton(group, editableName(list, "Button"), QStringLiteral("+"));
            // A click leaves the focus in the box, which would empty itself on losing it before
            // the button reads it. Tab still reaches the button.
            add->setFocusPolicy(Qt::TabFocus);
            add->setFixedWidth(28);
            // The button passes itself as the sender, which is how addRole knows that the typed
            // name is to become the person. With the button as context the connection ends with
            // it.
            QObject::connect(add, &QPushButton::clicked, add, [this, list, add] { addRole(list, add); });
            entry->addWidget(comboBox, 1);
            entry->addWidget(add);
            // Columns come at Begin, from the album sheet's column records.
            auto* table = new CBEditableTableView(group);
            table->setObjectName(editableName(list, "Table"));
            table->setAlternatingRowColors(true);
            // Tables are noted here so that ~ListState can detach their models from the
            // controllers.
            state.tables.append(table);
            shown = table;
        } else {
            auto* table = new CBClearableTableView(group);
            table->setObjectName(QLatin1String(role.plainTable));
            state.tables.append(table);
            auto* model = new CBArrayItemModel(state.roles[list].get(),
                                               {{kSubItemDisplayName, {}, QStringLiteral("Name"), true}}, table);
            table->setModel(model);
            // The adaptor is a child of the model, and replaceTableModel finds it among the
            // model's children to delete it first. Another parent would leave it behind.
            new CBSelectionModelAdaptor(table->selectionModel(), model, model);
            table->setSelectionBehavior(QAbstractItemView::SelectRows);
            table->horizontalHeader()->setStretchLastSection(true);
            table->verticalHeader()->hide();
            QPushButton* add = subItemButton(group, QString(), QStringLiteral("+"));
            QPushButton* remove = subItemButton(group, QString(), QStringLiteral("−"));
            // A null sender is enough: a plain list has no name to read, and addRole opens the new
            // row's cell for typing instead.
            QObject::connect(add, &QPushButton::clicked, add, [this, list] { addRole(list, nullptr); });
            QObject::connect(remove, &QPushButton::clicked, remove, [this, list] { removeRole(list); });
            entry->addStretch(1);
            entry->addWidget(add);
            entry->addWidget(remove);
            shown = table;
        }
        column->addLayout(entry);
        column->addWidget(shown, 1);
        auto* moves = new QHBoxLayout;
        // Up and down carry the same tag, which names the list; the direction comes from the slot
        // each one calls.
        QPushButton* up = subItemButton(group, QString(), QStringLiteral("▲"), role.moveTag);
        QPushButton* down = subItemButton(group, QString(), QStringLiteral("▼"), role.moveTag);
        QPushButton* lookup = subItemButton(group, QStringLiteral("edit%1LookupButton").arg(QLatin1String(role.title)),
                                            QStringLiteral("…"), role.lookupTag);
        // Marks the button for beginLists, which enables or disables all marked buttons together.
        lookup->setProperty("pickListButton", true);
        QObject::connect(up, &QPushButton::clicked, up, [this, up] { moveRowUp(up); });
        QObject::connect(down, &QPushButton::clicked, down, [this, down] { moveRowDown(down); });
        QObject::connect(lookup, &QPushButton::clicked, lookup, [this, lookup] { openEditLookup(lookup); });
        moves->addWidget(up);
        moves->addWidget(down);
        moves->addStretch(1);
        moves->addWidget(lookup);
        column->addLayout(moves);
        // Two groups to a row: list 5 lands in row 2, column 1.
        grid->addWidget(group, list / 2, list % 2);
    }
}

void CBEditSubItemPanelWithOutlets::buildListPage(QWidget* page)
{
    // Genres and studios differ only in names, tag, controller and add method, so one loop builds
    // both from a small table.
    ListState& state = listState();
    auto* row = new QHBoxLayout(page);
    const struct
    {
        const char* title;
        const char* field;
        const char* table;
        int lookupTag;
        CBArrayController* controller;
        void (CBEditSubItemPanelWithOutlets::*add)();
    } lists[] = {
        {"Genres", "newGenre", "genresTable", 1, &state.genresController, &CBEditSubItemPanelWithOutlets::addGenre},
        {"Studios", "newStudio", "studiosTable", 4, &state.studiosController, &CBEditSubItemPanelWithOutlets::addStudio},
    };
    for (const auto& list : lists) {
        auto* group = new QGroupBox(QLatin1String(list.title), page);
        auto* column = new QVBoxLayout(group);
        auto* table = new QTableView(group);
        table->setObjectName(QLatin1String(list.table));
        state.tables.append(table);
        // The check box column must stay first, as CBCheckListModel treats column 0 as the check
        // state.
        auto* model = new CBCheckListModel(list.controller,
                                           {{QStringLiteral("isChecked")}, {kSubItemDisplayName, {}, QLatin1String(list.title)}},
                                           table);
        table->setModel(model);
        new CBSelectionModelAdaptor(table->selectionModel(), model, model);
        table->horizontalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        table->verticalHeader()->hide();
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        column->addWidget(table, 1);
        auto* entry = new QHBoxLayout;
        auto* field = new QLineEdit(group);
        field->setObjectName(QLatin1String(list.field));
        // Drops "new" from the field's name: "newGenre" leaves "Genre", which gives
        // "addGenreButton" and "editGenreLookupButton".
        const QString stem = QLatin1String(list.field).mid(3);
        QPushButton* add = subItemButton(group, QStringLiteral("add%1Button").arg(stem), QStringLiteral("Add"));
        QPushButton* lookup = subItemButton(group, QStringLiteral("edit%1LookupButton").arg(stem), QStringLiteral("…"), list.lookupTag);
        lookup->setProperty("pickListButton", true);
        // Copied out so the lambdas hold the method pointer itself; `list` refers to a local array
        // that is gone when a button is clicked.
        const auto method = list.add;
        QObject::connect(add, &QPushButton::clicked, add, [this, method] { (this->*method)(); });
        // Return in the field does the same as the Add button.
        QObject::connect(field, &QLineEdit::returnPressed, field, [this, method] { (this->*method)(); });
        QObject::connect(lookup, &QPushButton::clicked, lookup, [this, lookup] { openEditLookup(lookup); });
        entry->addWidget(field, 1);
        entry->addWidget(add);
        entry->addWidget(lookup);
        column->addLayout(entry);
        row->addWidget(group, 1);
    }
}

// ---- Begin ----

void CBEditSubItemPanelWithOutlets::setRoleRows(int list, const QList<std::shared_ptr<CBProxyItem>>& rows)
{
    // Swaps a list's rows in the controller and in the owning list, between the two change
    // notices. An empty list clears both.
    ListState& state = listState();
    const QString key = QLatin1String(kRoles[list].listKey);
    willChangeValueForKey(key);
    QList<CBObject*> content;
    for (const std::shared_ptr<CBProxyItem>& row : rows)
        content.append(row.get());
    // The controller lets go of the old rows before they may go.
    state.roles[list]->setContent(content);
    // This assignment may free the old rows, so it has to follow setContent.
    state.roleRows[list] = rows;
    didChangeValueForKey(key);
}

// Brings the owned rows into rank order and has the controller arrange its own again. Called after
// ranks have changed or rows were loaded; it does not change ranks itself.
void CBEditSubItemPanelWithOutlets::sortRoleRows(int list)
{
    ListState& state = listState();
    const CBObjectOrder order = subItemRankOrder();
    // Stable, so rows with equal or missing ranks keep the order they had.
    std::stable_sort(state.roleRows[list].begin(), state.roleRows[list].end(),
                     [&order](const auto& a, const auto& b) { return order.compare(a.get(), b.get()) < 0; });
    state.roles[list]->rearrangeObjects();
}

void CBEditSubItemPanelWithOutlets::observeMusicians()
{
    ListState& state = listState();
    // The tag commands end and begin again without a store: one registration at any time.
    stopObservingMusicians();
    // Changes made by the panel's own filling and moving are passed over; only the user's edits
    // bring the instrument up to date.
    const auto refresh = [this] {
        if (!listState().movingOrAddingRow)
            updateInstruments();
    };
    // The path ends at the list, so each row's musician text is watched on its own, and the
    // watch moves with the rows. The old rows are still alive while the list announces.
    const auto watchRows = [this, refresh] {
        ListState& rows = listState();
        // Tokens belong to the row they came from, so each is taken off its own row before the new
        // set is built.
        for (const auto& [row, token] : rows.musicianRowObservations)
            row->removeObserver(token);
        rows.musicianRowObservations.clear();
        for (CBObject* row : rows.roles[kMusiciansList]->arrangedObjects())
            rows.musicianRowObservations.append(
                {row, row->addObserver(QStringLiteral("musicianPersonString"), [refresh](CBObject*, const QString&) { refresh(); })});
    };
    // Rows are watched again before the refresh, so the refresh already works with observers on
    // the present rows.
    state.musicianObservation = addObserver(kMusiciansKeyPath, [refresh, watchRows](CBObject*, const QString&) {
        watchRows();
        refresh();
    });
    // The list may already hold rows, and the observer above only runs at the next change.
    watchRows();
}

// Loads the lists in a fixed order: role rows, musician observers, check lists, sorting,
// instruments, then columns and buttons. Safe defaults follow from missing parts: without a stored
// item the role lists are empty, and without a document there are no instruments.
void CBEditSubItemPanelWithOutlets::beginLists()
{
    ListState& state = listState();
    const QList<CBMusicCollectibleWrapper*> wrappers = listWrappers();
    const QList<CBManagedObject*> stored = storedObjects(wrappers);
    const bool multiple = wrappers.size() > 1;
    // With several items the check lists are begun from the last stored one; with a single item it
    // is that item.
    CBManagedObject* last = stored.isEmpty() ? nullptr : stored.last();
    state.movingOrAddingRow = true;

    for (int list = 0; list < kRoleLists; ++list) {
        QList<std::shared_ptr<CBProxyItem>> rows;
        // Role lists start empty when several items are edited, so rows in them are only those
        // added during this edit.
        if (!multiple && last) {
            rows = CBProxyItem::proxyOfClass(rowClass(list), QLatin1String(kRoles[list].relation), stored);
            for (const std::shared_ptr<CBProxyItem>& row : rows) {
                row->setSelectedCollectibles({last});
                row->prepareItemForBeginEdit();
            }
        }
        setRoleRows(list, rows);
    }
    // Comes after the role rows are set, so the first watch finds the musicians already in the
    // controller.
    observeMusicians();

    CBDocument* document = rootDocument();
    const struct
    {
        const char* key;
        const char* listKey;
        QList<std::shared_ptr<CBObject>>* rows;
        CBArrayController* controller;
    } checkLists[] = {
        {"Genre", "genresProxy", &state.genres, &state.genresController},
        {"Studio", "studiosProxy", &state.studios, &state.studiosController},
    };
    for (const auto& list : checkLists) {
        // Several items use their own kind of row: "Genre" becomes "GenreMultipleEdit".
        const QString key = QLatin1String(list.key) + (multiple ? QStringLiteral("MultipleEdit") : QString());
        const QList<std::shared_ptr<CBObject>> sorted = CBEditItemWithOutletsBase::beginCheckListRows(
            document, key, multiple, last ? QList<CBManagedObject*>{last} : QList<CBManagedObject*>());
        QList<CBObject*> order;
        for (const std::shared_ptr<CBObject>& row : sorted)
            order.append(row.get());
        willChangeValueForKey(QLatin1String(list.listKey));
        // The controller takes the new rows while the old ones are still held by the list assigned
        // after it.
        list.controller->setContent(order);
        *list.rows = sorted;
        didChangeValueForKey(QLatin1String(list.listKey));
    }

    for (int list = 0; list < kRoleLists; ++list)
        sortRoleRows(list);
    // Lowered only after the sorting, whose rearranging may announce the musicians once more.
    state.movingOrAddingRow = false;

    QList<CBObject*> instruments;
    if (CBManagedObjectContext* context = document ? document->managedObjectContext() : nullptr)
        for (CBManagedObject* instrument : context->executeFetchRequest(CBFetchRequest(QStringLiteral("Instrument"))))
            instruments.append(instrument);
    // Runs without a document too, so instruments from an earlier Begin do not stay in the
    // controller.
    state.instrumentsController.setContent(instruments);

    CBEditItemWithOutlets* sheet = listSheet();
    // Without a sheet the loop ends at once and the editable tables get no columns. Each table is
    // given the list's own controller, so rows added there show in it.
    for (int list = 0; list < kRoleLists && sheet; ++list)
        if (kRoles[list].editable)
            if (auto* table = dynamic_cast<CBEditableTableView*>(outlet(editableName(list, "Table"))))
                sheet->addColumnsToPersonTable(table, state.roles[list], editableColumns(list),
                                               QLatin1String(kRoles[list].autosaveName));
    // The format list button stands on the main tab; it opens the format pick list from here.
    auto* format = dynamic_cast<QAbstractButton*>(outlet(QStringLiteral("formatListButton")));
    // Begin runs again and again on the same window. The property also serves as the sign that the
    // button is connected; a second connection would open the pick list twice for one click.
    if (format && !format->property("pickListButton").toBool()) {
        // 11 is the Format entry of kSubItemLookupTargets, which also names the combo box to pass
        // along.
        format->setProperty("tag", 11);
        format->setProperty("pickListButton", true);
        QObject::connect(format, &QAbstractButton::clicked, format, [this, format] { openEditLookup(format); });
    }
    // The pick-list buttons take the album sheet's road, which needs the document's manager.
    const bool pickLists = sheet && sheet->canOpenEditLookup();
    // Searches the whole window and not just the list pages, so the format button on the main tab
    // is included.
    if (isWindowLoaded())
        for (QAbstractButton* lookup : window()->findChildren<QAbstractButton*>())
            if (lookup->property("pickListButton").toBool())
                lookup->setEnabled(pickLists);
}

// Can be called with nothing registered. It has to run before the musicians' rows are freed,
// because the tokens are taken off through plain row pointers; endLists calls it first for that
// reason.
void CBEditSubItemPanelWithOutlets::stopObservingMusicians()
{
    ListState& state = listState();
    if (state.musicianObservation)
        removeObserver(state.musicianObservation);
    state.musicianObservation = 0;
    for (const auto& [row, token] : state.musicianRowObservations)
        row->removeObserver(token);
    state.musicianRowObservations.clear();
}

// ---- Store, commit, end ----

void CBEditSubItemPanelWithOutlets::storeListClears()
{
    // Carries out a clear requested on a table for all edited items at once. With fewer than two
    // items it does nothing.
    const QList<CBMusicCollectibleWrapper*> wrappers = listWrappers();
    if (wrappers.size() < 2)
        return;
    for (int list : {kArtistsList, kComposersList, kMusiciansList, kCreditsList}) {
        const RoleList& role = kRoles[list];
        auto* table = dynamic_cast<CBClearableTableView*>(
            outlet(role.plainTable ? QLatin1String(role.plainTable) : editableName(list, "Table")));
        if (!table || !table->isClearMultipleValuesSet())
            continue;
        const QString relation = QLatin1String(role.relation);
        // Passes the relation's whole present value to its own remove selector, for example all
        // artists to "removeArtists:", so that item by item the relation is emptied.
        for (CBMusicCollectibleWrapper* wrapper : wrappers)
            wrapper->performSelector(QStringLiteral("remove%1:").arg(relation), {wrapper->valueForKey(relation)});
        // Takes back the request, so a later store does not clear the relation again.
        table->resetClearableObject();
    }
}

// Covers the role rows only; genre and studio rows are not committed here.
void CBEditSubItemPanelWithOutlets::commitListRows()
{
    ListState& state = listState();
    for (int list = 0; list < kRoleLists; ++list)
        for (const std::shared_ptr<CBProxyItem>& row : state.roleRows[list])
            row->commitEdits();
}

// Takes the lists down in the reverse sense of beginLists: observers first, then the rows, the
// instruments and last the tables' models. The items are collected at the start, as the
// multiple-edit rows still have to be applied to them.
void CBEditSubItemPanelWithOutlets::endLists()
{
    ListState& state = listState();
    const QList<CBMusicCollectibleWrapper*> wrappers = listWrappers();
    const QList<CBManagedObject*> stored = storedObjects(wrappers);
    const bool multiple = wrappers.size() > 1;
    stopObservingMusicians();
    state.movingOrAddingRow = true;
    // A multiple-edit row is applied to all stored items before its editing ends. Objects that are
    // not a CBProxyItem are passed over.
    const auto endRows = [&](const QList<CBObject*>& rows) {
        for (CBObject* object : rows)
            if (auto* row = dynamic_cast<CBProxyItem*>(object)) {
                if (multiple)
                    row->applyToSelectedCollectibles(stored);
                row->prepareItemForEndEdit();
            }
    };
    // The rows are ended while still held, and only then does setRoleRows let go of them.
    const auto endRoles = [&](int list) {
        QList<CBObject*> rows;
        for (const std::shared_ptr<CBProxyItem>& row : state.roleRows[list])
            rows.append(row.get());
        endRows(rows);
        setRoleRows(list, {});
    };
    const auto endCheckList = [&](const char* listKey, QList<std::shared_ptr<CBObject>>& rows, CBArrayController& controller) {
        QList<CBObject*> plain;
        for (const std::shared_ptr<CBObject>& row : rows)
            plain.append(row.get());
        endRows(plain);
        willChangeValueForKey(QLatin1String(listKey));
        // The controller is emptied before rows.clear() may free what it points at.
        controller.setContent({});
        rows.clear();
        didChangeValueForKey(QLatin1String(listKey));
    };
    for (int list : kEndOrderBefore)
        endRoles(list);
    endCheckList("genresProxy", state.genres, state.genresController);
    endCheckList("studiosProxy", state.studios, state.studiosController);
    for (int list : kEndOrderAfter)
        endRoles(list);
    state.instrumentsController.setContent({});
    // The editable tables lose their columns; the next Begin gives them new ones.
    for (int list = kRoleLists - 1; list >= 0; --list)
        if (kRoles[list].editable)
            if (auto* table = dynamic_cast<CBEditableTableView*>(outlet(editableName(list, "Table"))))
                replaceTableModel(table, new QStandardItemModel(table));
    state.movingOrAddingRow = false;
}

// ---- Adding and removing role rows ----

void CBEditSubItemPanelWithOutlets::addRole(int list, QObject* sender)
{
    // Makes a row for the stored items, shows it and opens a cell for typing. From the add button
    // the combo box's name becomes the person; a plain list gets an unnamed row. Nothing is added
    // without a name in an editable list, a context, a stored item or a row class.
    if (list < 0 || list >= kRoleLists)
        return;
    ListState& state = listState();
    const RoleList& role = kRoles[list];
    auto* comboBox = role.editable ? qobject_cast<QComboBox*>(outlet(editableName(list, "ComboBox"))) : nullptr;
    const QString name = comboBox ? comboBox->currentText() : QString();
    if (role.editable && name.isEmpty())
        return;
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    const QList<CBManagedObject*> stored = storedObjects(listWrappers());
    std::shared_ptr<CBProxyItem> row = CBProxyItem::make(rowClass(list));
    if (!context || stored.isEmpty() || !row)
        return;
    CBArrayController* controller = state.roles[list].get();
    // The rank is the number of rows shown: with three rows the new one gets 3 and sorts last.
    // That holds only while the ranks have no gaps, which removeRole sees to.
    QVariantMap values{{kSubItemRank, int(controller->arrangedObjects().size())}};
    if (list == kCreditsList)
        values.insert(QStringLiteral("RoleID"), 1);
    QObject* addButton = role.editable ? outlet(editableName(list, "Button")) : nullptr;
    // A null sender must not count, even if the button itself is not found and is null as well.
    const bool fromAddButton = sender && sender == addButton;
    QList<CBManagedObject*> owners = stored;
    if (fromAddButton) {
        // A person stands once in a table, as on the album sheet.
        for (const std::shared_ptr<CBProxyItem>& existing : state.roleRows[list])
            existing->commitEdits();
        // Narrows the owners to the items that do not name this person yet. If none is left, the
        // row already listed is shown and the new one, not yet added anywhere, is dropped.
        owners = row->collectiblesNotNaming(stored, QLatin1String(role.personKey), name);
        if (owners.isEmpty()) {
            CBEditItemWithOutletsBase::showListedPerson(
                comboBox, qobject_cast<QAbstractItemView*>(outlet(editableName(list, "Table"))), name, kEditedColumn);
            return;
        }
    }
    row->initWithManagedCollectibles(owners, QLatin1String(role.roleEntity), values, context);
    // The person goes in before the row is prepared: a role prepared without one holds an empty
    // person text, which would take the person away again when the row commits.
    if (fromAddButton) {
        // Fetched once outside the loop, so all the new role objects refer to the same person.
        CBManagedObject* person = CBItem::objectWithEntityName(QLatin1String(role.personEntity), kSubItemDisplayName, name, context);
        for (CBManagedObject* item : row->managedItems())
            item->setValueForKey(CBVariant(person), QLatin1String(role.personKey));
    }
    row->prepareItemForBeginEdit();
    for (const std::shared_ptr<CBProxyItem>& existing : state.roleRows[list])
        existing->commitEdits();
    // The owning list takes the row first, since the controller keeps only a pointer to it.
    state.roleRows[list].append(row);
    controller->addObject(row.get());

    auto* table = qobject_cast<QTableView*>(
        outlet(role.editable ? editableName(list, "Table") : QLatin1String(role.plainTable)));
    // Asked from the controller and not taken to be the last row, because the controller arranges
    // its rows in its own order.
    const int shown = int(controller->arrangedObjects().indexOf(row.get()));
    if (fromAddButton) {
        controller->setSelectedObjects({row.get()});
        comboBox->clearEditText();
        // updateInstruments works on the selected musician, so the new row is selected before it
        // runs. Selecting it again makes sure it is the selected row when editing starts.
        if (list == kMusiciansList) {
            updateInstruments();
            controller->setSelectedObjects({row.get()});
        }
        if (!table)
            return;
        if (auto* model = dynamic_cast<CBArrayItemModel*>(table->model()))
            model->reloadData();
        table->setFocus();
        if (list == kCreditsList) {
            // Credits start editing 100 ms later, from the event loop. The table can be gone by
            // then, so it is held by a QPointer and is also the timer's context.
            QPointer<QTableView> owner(table);
            QTimer::singleShot(100, table, [this, owner] {
                if (owner)
                    editWithDelaySubEdit();
            });
            return;
        }
        // Column 2 is DisplayName in the lists that get this far; the credits, where it is Role,
        // have returned above.
        const QModelIndex cell = table->model()->index(shown, kEditedColumn);
        table->setCurrentIndex(cell);
        table->edit(cell);
    } else if (table && !role.editable) {
        // A plain table starts with an empty name, so the new row goes straight into editing at
        // its plainColumn.
        controller->setSelectedObjects({row.get()});
        const QModelIndex cell = table->model()->index(shown, role.plainColumn);
        table->setCurrentIndex(cell);
        table->edit(cell);
    }
}

// Opens the Role cell of the selected credit. The row is read from the selection at the time of
// the call, so after the delay it edits whatever credit is selected then, or does nothing if none
// is.
void CBEditSubItemPanelWithOutlets::editWithDelaySubEdit()
{
    auto* table = dynamic_cast<CBEditableTableView*>(outlet(editableName(kCreditsList, "Table")));
    CBArrayController* controller = roleController(kCreditsList);
    CBEditItemWithOutlets* sheet = listSheet();
    if (!table || controller->selectionIndex() < 0 || !table->model())
        return;
    // The column's metadata has to be in place before edit() makes the cell's editor. Without a
    // sheet the cell is edited without it.
    if (sheet) {
        table->setEditedColumnMetadata(sheet->tableColumnMetadataForKey(QStringLiteral("Role")));
        sheet->updateMetadataFor(table, kEditedColumn, controller->selectionIndex());
    }
    const QModelIndex cell = table->model()->index(controller->selectionIndex(), kEditedColumn);
    table->setCurrentIndex(cell);
    table->edit(cell);
}

// Removes the selected rows: each row first does its own removal, then the controller drops it,
// then the owning list frees it. The order matters, as the two earlier steps still use the row.
void CBEditSubItemPanelWithOutlets::removeRole(int list)
{
    if (list < 0 || list >= kRoleLists)
        return;
    ListState& state = listState();
    CBArrayController* controller = state.roles[list].get();
    const QList<CBObject*> selected = controller->selectedObjects();
    if (selected.isEmpty())
        return;
    for (CBObject* object : selected)
        if (auto* row = dynamic_cast<CBProxyItem*>(object))
            row->remove();
    controller->removeObjects(selected);
    // The controller no longer shows them, so the rows may go.
    state.roleRows[list].removeIf([&selected](const std::shared_ptr<CBProxyItem>& row) { return selected.contains(row.get()); });
    // Every list renumbers, credits too: a gap would give the next new row a rank already held.
    QVariantList remaining;
    // Ranks 0, 1, 2 without the middle row leave 0 and 2. The next new row would take the count,
    // 2, and share a rank with the last one.
    for (CBObject* object : controller->arrangedObjects())
        remaining.append(CBVariant(object));
    CBArray::reassignRankToObjectsAtKeyPath(remaining, kSubItemRank);
}

// ---- Moving and dropping ----

void CBEditSubItemPanelWithOutlets::moveRowUp(QObject* sender)
{
    moveRow(subItemTagOf(sender), true);
}

void CBEditSubItemPanelWithOutlets::moveRowDown(QObject* sender)
{
    moveRow(subItemTagOf(sender), false);
}

// Moves the selected row one way and puts the rows in their new rank order. An unknown tag or an
// empty selection does nothing.
void CBEditSubItemPanelWithOutlets::moveRow(int tag, bool up)
{
    int list = -1;
    for (int candidate = 0; candidate < kRoleLists; ++candidate)
        if (kRoles[candidate].moveTag == tag)
            list = candidate;
    if (list < 0)
        return;
    ListState& state = listState();
    CBArrayController* controller = state.roles[list].get();
    if (controller->selectionIndex() < 0)
        return;
    // Keeps the instrument refresh quiet while ranks and order do not yet agree.
    state.movingOrAddingRow = true;
    // The ordering works on the ranks and the controller; sortRoleRows afterwards brings the owned
    // rows into the same order.
    CBArrayControllerOrdering::moveItemInArrayController(controller, controller->selectionIndex(), up, kSubItemRank);
    sortRoleRows(list);
    state.movingOrAddingRow = false;
}

// The list is found by comparing the table with each editable list's table, so a drop on a plain
// table or a null table changes nothing.
void CBEditSubItemPanelWithOutlets::reorderItemsInTableView(QAbstractItemView* table, const QList<int>& droppedIndexes, int row)
{
    for (int list = 0; list < kRoleLists && table; ++list) {
        if (!kRoles[list].editable || table != outlet(editableName(list, "Table")))
            continue;
        CBArrayController* controller = roleController(list);
        CBArrayControllerOrdering::reorderItemsInArrayController(controller, droppedIndexes, row, kSubItemRank, 0);
        sortRoleRows(list);
        return;
    }
}

// ---- Instruments ----

void CBEditSubItemPanelWithOutlets::updateInstruments()
{
    // Selects the instrument of the selected musician and writes its name into that row. It ends
    // early if no musician is selected or the row has no instrument.
    ListState& state = listState();
    // The controller's selection is the musician table's (their selection models are joined).
    const QList<CBObject*> selected = state.roles[kMusiciansList]->selectedObjects();
    // With several musicians selected the last one counts.
    auto* row = selected.isEmpty() ? nullptr : dynamic_cast<CBProxyItem*>(selected.last());
    // `row` may be null at this call and is used without a test further down, so the method counts
    // on a null instrument for a null row.
    CBObject* instrument = CBEditItemWithOutletsBase::instrumentOfMusicianRow(row);
    if (!instrument)
        return;
    state.instrumentsController.setSelectedObjects({instrument});
    const QString name = instrument->valueForKey(kSubItemDisplayName).toString();
    row->setValueForKey(name, QStringLiteral("instrumentString"));
    if (outlet(editableName(kMusiciansList, "Table")))
        if (auto* musician = dynamic_cast<CBAlbumProxyMusician*>(row))
            musician->setInstrumentForMusician(name);
}

// ---- Genres and studios ----

void CBEditSubItemPanelWithOutlets::addCheckListValue(bool genres)
{
    // Turns the typed name into a checked row, or only sorts the list again when the field is
    // empty. Shared by addGenre and addStudio.
    ListState& state = listState();
    auto* entry = qobject_cast<QLineEdit*>(outlet(genres ? QStringLiteral("newGenre") : QStringLiteral("newStudio")));
    CBArrayController& controller = genres ? state.genresController : state.studiosController;
    CBEditItemWithOutlets* sheet = listSheet();
    if (!entry || entry->text().isEmpty()) {
        controller.rearrangeObjects();
        return;
    }
    const QString value = entry->text();
    // The text is already copied; the field is emptied whether or not a row is found for it.
    entry->clear();
    QList<std::shared_ptr<CBObject>>& rows = genres ? state.genres : state.studios;
    // The lookup gets this list of typed rows, and the shown content is rebuilt from it
    // afterwards. Objects that are not a CBProxyItem do not come back into the list.
    QList<std::shared_ptr<CBProxyItem>> typed;
    for (const std::shared_ptr<CBObject>& object : rows)
        if (auto row = std::dynamic_pointer_cast<CBProxyItem>(object))
            typed.append(row);
    const QString key = genres ? QStringLiteral("Genre") : QStringLiteral("Studio");
    const std::shared_ptr<CBProxyItem> row =
        sheet ? sheet->proxyForCollectiblesWithLookupItem(key, storedObjects(listWrappers()), value, typed) : nullptr;
    if (row) {
        // Checked before the list announces its change, so whoever reads it then finds the value
        // already ticked.
        row->setIsChecked(1);
        const QString listKey = genres ? QStringLiteral("genresProxy") : QStringLiteral("studiosProxy");
        willChangeValueForKey(listKey);
        QList<CBObject*> content;
        for (const std::shared_ptr<CBProxyItem>& shown : typed)
            content.append(shown.get());
        controller.setContent(content);
        // Follows setContent, so rows that fall out of the list are no longer pointed at when they
        // are freed.
        rows = QList<std::shared_ptr<CBObject>>(typed.cbegin(), typed.cend());
        didChangeValueForKey(listKey);
    } else {
        CBDebugLog(QStringLiteral("No %1 row for \"%2\"").arg(key, value));
    }
    // Also runs when no row was found, as in the case of an empty field.
    controller.rearrangeObjects();
}

void CBEditSubItemPanelWithOutlets::addGenre()
{
    addCheckListValue(true);
}

void CBEditSubItemPanelWithOutlets::addStudio()
{
    addCheckListValue(false);
}

// ---- Pick lists ----

void CBEditSubItemPanelWithOutlets::openEditLookup(QObject* sender)
{
    // Turns the button's tag into a list name and, for a few lists, a combo box. An unknown tag
    // leaves the name empty, and the sheet is still called with it.
    const int tag = subItemTagOf(sender);
    QString list;
    QComboBox* comboBox = nullptr;
    for (const SubItemLookupTarget& target : kSubItemLookupTargets)
        if (target.tag == tag) {
            list = QLatin1String(target.list);
            if (target.comboBox)
                comboBox = qobject_cast<QComboBox*>(outlet(QLatin1String(target.comboBox)));
        }
    CBEditItemWithOutlets* sheet = listSheet();
    if (!sheet) {
        CBDebugLog(QStringLiteral("No album sheet: the pick list \"%1\" stays closed").arg(list));
        return;
    }
    // The combo box is null for lists without one, and also when the named box is not found in the
    // window.
    sheet->openEditLookupWithComboBox(comboBox, list, nullptr, QString());
}
