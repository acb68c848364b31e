/*
 * Runs the six person tables of an edit sheet, from building their widgets to loading, adding,
 * removing and focusing their rows. The tables share one set of methods, which take a kind index
 * and read that kind's widget names, entities and columns from personKind. Names typed in an entry
 * box arrive as notifications and end in addPersonRow, or go on to a sub-item panel when the box
 * belongs to it. Rows are owned by shared pointers in two lists per kind, while the array
 * controllers get plain pointers, so owners must be updated in step with the controllers. The flag
 * m_movingOrAddingRow holds back the musicians' instrument refresh while rows are being changed in
 * bulk.
 */
#include "edit/CBEditItemWithOutlets.h"

#include "edit/CBProxyRows.h"
#include "foundation/CBArray.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "mainwindow/CBEditControls.h"
#include "platform/CBArrayController.h"
#include "platform/CBArrayItemModel.h"
#include "platform/CBNotificationCenter.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBLazyComboBox.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

// One person table of the sheet: its widgets, rows and the stored objects behind them.
struct CBEditItemWithOutlets::PersonKind
{
    // Shown on the group box, and also turned into the entry box's hint by dropping the last
    // letter, so it has to be a plural that ends in a single s.
    QString title;
    // The table, comboBox and button strings are widget object names. findChild and personKindOf
    // look the widgets up by them, so each must belong to one kind only.
    QString table;
    QString comboBox;
    QString button;
    // Name under which the row's class is registered with CBClass. Loading and adding both create
    // rows through it, and adding gives up if no row can be made.
    QString rowClass;
    // Entity of the stored object that joins an item to a person; the person itself is a separate
    // object set on it under personKey.
    QString roleEntity;
    // The person entity, found by display name, and the role's relationship to it.
    QString personEntity;
    QString personKey;
    // Key announced with willChangeValueForKey and didChangeValueForKey when loading swaps the
    // whole row list, so observers of the list hear of it.
    QString proxyKey;
    // Column names in display order, each described by a record in
    // initPersonsTableTableColumnMetadata. Index 2 must stay the column a new row is edited in:
    // dragging is 0, the edit button 1, and the name or role 2.
    QStringList columns;
    // The sub-item panel's accessors and actions for its table of the same kind.
    QString panelTable, panelComboBox, panelButton, panelAdd, panelRemove;
    // Where the focus goes from an empty entry box: the kind, or -1 for the sort title field.
    int nextFocus;
};

namespace {

const QString kPersonRank = QStringLiteral("Rank");
const QString kPersonDisplayName = QStringLiteral("DisplayName");
const QString kSubItemPanel = QStringLiteral("editSubItemPanel");
// These are positions in personKind's table, and personRows and the controller arrays use the same
// order. The nextFocus values and the numbers passed by addArtist, removeArtist and their siblings
// count on it too, so a reordering has to change all of them together.
constexpr int kArtists = 0, kMusicians = 1, kCredits = 2;
constexpr int kKinds = 6;
// The name column (the role column in the credit table): a new row is edited there.
constexpr int kFirstEditedColumn = 2;

// A list of derived pointers does not convert to a list of base pointers, so the pointers are
// copied one by one. The order is kept and no ownership passes.
QList<CBManagedObject*> asManagedObjects(const QList<CBCollectible*>& items)
{
    QList<CBManagedObject*> list;
    for (CBCollectible* item : items)
        list.append(item);
    return list;
}

// Gives null when the variant holds no QObject, for example when a key is missing from a notice.
// Callers pass the result to qobject_cast, which also accepts null, and test only the final
// pointer.
QObject* objectOf(const QVariant& value)
{
    return value.value<QObject*>();
}

// Rows in rank order; rows without a rank keep their place at the end.
CBObjectOrder personRankOrder()
{
    CBObjectOrder order;
    order.keyPaths = {kPersonRank};
    // Negative puts a first, positive puts b first, and 0 leaves the two as equals. Ranks compare
    // as numbers, so 2 comes before 10, which a comparison of texts would reverse.
    order.compare = [](CBObject* a, CBObject* b) {
        const QVariant x = a->valueForKey(kPersonRank);
        const QVariant y = b->valueForKey(kPersonRank);
        // Two missing ranks count as equal. With only one missing, that row goes last: no rank
        // against rank 4 gives 1, and rank 4 against no rank gives -1.
        if (CBIsNil(x) || CBIsNil(y))
            return CBIsNil(x) == CBIsNil(y) ? 0 : (CBIsNil(x) ? 1 : -1);
        const qint64 left = x.toLongLong(), right = y.toLongLong();
        return left < right ? -1 : (left > right ? 1 : 0);
    };
    return order;
}

// Return in a person combo box belongs to the box while it is typed in, in whichever window it is.
void setWindowOkTakesReturn(QWidget* control, bool on)
{
    // A null control or a window without a button named okButton is left alone, so the delayed
    // call in lazyComboBoxEndEditing may pass a box that has gone.
    QWidget* window = control ? control->window() : nullptr;
    if (auto* ok = window ? window->findChild<QPushButton*>(QStringLiteral("okButton")) : nullptr) {
        // Both properties are switched, because a dialog can make an auto-default button its
        // default again once the button gets the focus.
        ok->setAutoDefault(on);
        ok->setDefault(on);
    }
}

// The sub-item panel, while the sheet has one.
CBObject* subItemPanelOf(const CBObject* sheet)
{
    // Null when the sheet has no panel. The loops over the panel's tables test for that in their
    // condition and then simply do not run.
    return CBObjectFromVariant(sheet->valueForKey(kSubItemPanel));
}

} // namespace

// The index is not range checked, so a -1 from personKindOf has to be caught before calling this.
// The table is built on the first call and lives until the program ends, so the returned reference
// can be kept.
const CBEditItemWithOutlets::PersonKind& CBEditItemWithOutlets::personKind(int kind)
{
    static const PersonKind kinds[kKinds] = {
        {QStringLiteral("Artists"), QStringLiteral("editableArtistTable"), QStringLiteral("editableArtistComboBox"),
         QStringLiteral("editableArtistButton"), QStringLiteral("CBAlbumProxyArtist"), QStringLiteral("Artist"),
         QStringLiteral("ArtistPerson"), QStringLiteral("ArtistPerson"), QStringLiteral("artistsProxy"),
         {QStringLiteral("Dragging"), QStringLiteral("EditArtist"), QStringLiteral("DisplayName"), QStringLiteral("FirstName"),
          QStringLiteral("LastName"), QStringLiteral("SortName"), QStringLiteral("ID")},
         QStringLiteral("getArtistsTable"), QStringLiteral("getArtistsComboBox"), QStringLiteral("getAddArtistsButton"),
         QStringLiteral("addArtist:"), QStringLiteral("removeArtist:"), -1},
        {QStringLiteral("Musicians"), QStringLiteral("editableMusicianTable"), QStringLiteral("editableMusicianComboBox"),
         QStringLiteral("editableMusicianButton"), QStringLiteral("CBAlbumProxyMusician"), QStringLiteral("Musician"),
         QStringLiteral("MusicianPerson"), QStringLiteral("MusicianPerson"), QStringLiteral("musiciansProxy"),
         {QStringLiteral("Dragging"), QStringLiteral("EditMusician"), QStringLiteral("DisplayName"), QStringLiteral("FirstName"),
          QStringLiteral("LastName"), QStringLiteral("SortName"), QStringLiteral("Instrument"),
          QStringLiteral("InstrumentButton"), QStringLiteral("ID")},
         QStringLiteral("getMusiciansTable"), QStringLiteral("getMusiciansComboBox"), QStringLiteral("getAddMusiciansButton"),
         QStringLiteral("addMusician:"), QStringLiteral("removeMusician:"), kCredits},
        {QStringLiteral("Credits"), QStringLiteral("editableCreditTable"), QStringLiteral("editableCreditComboBox"),
         QStringLiteral("editableCreditButton"), QStringLiteral("CBAlbumProxyCredit"), QStringLiteral("Credit"),
         QStringLiteral("CreditPerson"), QStringLiteral("CreditPerson"), QStringLiteral("creditsProxy"),
         {QStringLiteral("Dragging"), QStringLiteral("EditCredit"), QStringLiteral("Role"), QStringLiteral("DisplayName"),
          QStringLiteral("FirstName"), QStringLiteral("LastName"), QStringLiteral("SortName"), QStringLiteral("ID")},
         QStringLiteral("getCreditsTable"), QStringLiteral("getCreditsComboBox"), QStringLiteral("getAddCreditsButton"),
         QStringLiteral("addCredit:"), QStringLiteral("removeCredit:"), kMusicians},
        {QStringLiteral("Composers"), QStringLiteral("editableComposerTable"), QStringLiteral("editableComposerComboBox"),
         QStringLiteral("editableComposerButton"), QStringLiteral("CBAlbumProxyComposer"), QStringLiteral("Composer"),
         QStringLiteral("ComposerPerson"), QStringLiteral("ComposerPerson"), QStringLiteral("composersProxy"),
         {QStringLiteral("Dragging"), QStringLiteral("EditComposer"), QStringLiteral("DisplayName"), QStringLiteral("FirstName"),
          QStringLiteral("LastName"), QStringLiteral("SortName"), QStringLiteral("ID")},
         QStringLiteral("getComposersTable"), QStringLiteral("getComposersComboBox"), QStringLiteral("getAddComposersButton"),
         QStringLiteral("addComposer:"), QStringLiteral("removeComposer:"), 4},
        {QStringLiteral("Compositions"), QStringLiteral("editableCompositionTable"),
         QStringLiteral("editableCompositionComboBox"), QStringLiteral("editableCompositionButton"),
         QStringLiteral("CBAlbumProxyComposition"), QStringLiteral("CompositionCollectible"), QStringLiteral("Composition"),
         QStringLiteral("Composition"), QStringLiteral("compositionsProxy"),
         {QStringLiteral("Dragging"), QStringLiteral("EditComposition"), QStringLiteral("DisplayName"),
          QStringLiteral("Composer"), QStringLiteral("ComposerButton"), QStringLiteral("Key"), QStringLiteral("KeyButton"),
          QStringLiteral("Opus"), QStringLiteral("Date"), QStringLiteral("ID")},
         QStringLiteral("getCompositionsTable"), QStringLiteral("getCompositionsComboBox"),
         QStringLiteral("getAddCompositionsButton"), QStringLiteral("addComposition:"), QStringLiteral("removeComposition:"), 5},
        {QStringLiteral("Conductors"), QStringLiteral("editableConductorTable"), QStringLiteral("editableConductorComboBox"),
         QStringLiteral("editableConductorButton"), QStringLiteral("CBAlbumProxyConductor"), QStringLiteral("Conductor"),
         QStringLiteral("ConductorPerson"), QStringLiteral("ConductorPerson"), QStringLiteral("conductorsProxy"),
         {QStringLiteral("Dragging"), QStringLiteral("EditConductor"), QStringLiteral("DisplayName"),
          QStringLiteral("FirstName"), QStringLiteral("LastName"), QStringLiteral("SortName"), QStringLiteral("ID")},
         QStringLiteral("getConductorsTable"), QStringLiteral("getConductorsComboBox"),
         QStringLiteral("getAddConductorsButton"), QStringLiteral("addConductor:"), QStringLiteral("removeConductor:"), 3},
    };
    return kinds[kind];
}

// Makes the page's getters and actions reachable by name through CBClass. Each entry casts the
// CBObject it is given to this class without a check, so the keys belong only on a class whose
// objects really are such sheets.
void CBEditItemWithOutlets::registerPersonKeys(CBClass& cls)
{
    using T = CBEditItemWithOutlets;
    cls.addKey(QStringLiteral("songwriterTitle"), &T::songwriterTitle);
    cls.addKey(QStringLiteral("producerTitle"), &T::producerTitle);
    cls.addKey(QStringLiteral("engineerTitle"), &T::engineerTitle);
    cls.addKey(QStringLiteral("userCredit1Title"), &T::userCredit1Title);
    cls.addKey(QStringLiteral("userCredit2Title"), &T::userCredit2Title);
    // Registered with a setter as well, so code outside this class can hold back the instrument
    // refresh during its own row changes.
    cls.addKey(QStringLiteral("movingOrAddingRow"), &T::movingOrAddingRow, &T::setMovingOrAddingRow);
    // The getter is copied into the inner lambda because that lambda runs after this function has
    // returned. The reference to cls is used only while the keys are being added.
    const auto controllerKey = [&cls](const char* key, CBArrayController* (T::*getter)() const) {
        cls.addKey(QLatin1String(key), [getter](const CBObject* o) {
            return CBVariant((static_cast<const T*>(o)->*getter)());
        });
    };
    controllerKey("artistsArrayController", &T::artistsArrayController);
    controllerKey("musiciansArrayController", &T::musiciansArrayController);
    controllerKey("creditsArrayController", &T::creditsArrayController);
    controllerKey("composersArrayController", &T::composersArrayController);
    controllerKey("compositionsArrayController", &T::compositionsArrayController);
    controllerKey("conductorsArrayController", &T::conductorsArrayController);
    controllerKey("instrumentsArrayController", &T::instrumentsArrayController);
    using Add = void (T::*)(QObject*);
    const std::pair<const char*, Add> adds[] = {{"addArtist:", &T::addArtist},       {"addMusician:", &T::addMusician},
                                                {"addCredits:", &T::addCredits},     {"addComposer:", &T::addComposer},
                                                {"addComposition:", &T::addComposition}, {"addConductor:", &T::addConductor}};
    // The init capture add = add is needed because C++17 does not let a lambda capture a
    // structured binding directly. A call without arguments reaches the method with a null sender,
    // which addPersonRow does not take for its add button.
    for (const auto& [selector, add] : adds)
        cls.addOperation(QLatin1String(selector), [add = add](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*add)(objectOf(a.value(0)));
            return QVariant();
        });
    using Remove = void (T::*)();
    const std::pair<const char*, Remove> removes[] = {
        {"removeArtist:", &T::removeArtist},         {"removeMusician:", &T::removeMusician},
        {"removeCredits:", &T::removeCredits},       {"removeComposer:", &T::removeComposer},
        {"removeComposition:", &T::removeComposition}, {"removeConductor:", &T::removeConductor}};
    // The arguments are ignored although the selectors end in a colon: removal works on the
    // controller's selection, not on the sender.
    for (const auto& [selector, remove] : removes)
        cls.addOperation(QLatin1String(selector), [remove = remove](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*remove)();
            return QVariant();
        });
    cls.addOperation(QStringLiteral("editWithDelay"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->editWithDelay();
        return QVariant();
    });
    // A null row is a valid argument here: updateInstruments then takes the last selected musician
    // row.
    cls.addOperation(QStringLiteral("updateInstruments:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->updateInstruments(CBCast<CBProxyItem>(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("lazyComboBoxCellTyped:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->lazyComboBoxCellTyped(a.value(0).toMap());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("lazyComboBoxEndEditing:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->lazyComboBoxEndEditing(a.value(0).toMap());
        return QVariant();
    });
    // The sub-item panel hands its tables' removal and focus requests here.
    cls.addOperation(QStringLiteral("removeEditableItem:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->removeEditableItemInTable(qobject_cast<QAbstractItemView*>(objectOf(a.value(0))));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("selectComboFieldForTable:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->selectComboFieldForTable(qobject_cast<QAbstractItemView*>(objectOf(a.value(0))));
        return QVariant();
    });
}

// ---- Column records ----

void CBEditItemWithOutlets::initPersonsTableTableColumnMetadata()
{
    // A null string fills the fields that a column has no value for.
    const QString none;
    const QString text = editableTextField(), button = editableButton();
    // Tables share these records by column name: DisplayName, for instance, has one record for all
    // the tables that show it. The edit buttons have one record per kind, because each carries its
    // own string, such as 2 for artists and 8 for musicians. A column added to a kind's list in
    // personKind needs a record here too.
    const QList<_CBEditPersonTableColumnMetadata> records = {
        {"Dragging", "", "DraggingIcon", 20, 20, none, none, false},
        {"DisplayName", "Display Name", "DisplayName", 20, 600, text, none, true},
        {"FirstName", "First Name", "FirstName", 20, 400, text, none, false},
        {"LastName", "Last Name", "LastName", 20, 400, text, none, false},
        {"SortName", "Sort Name", "SortName", 20, 400, none, none, false},
        {"Instrument", "Instrument", "InstrumentForMusician", 20, 400, editableComboBoxWithFilter(), "Instrument", false},
        {"InstrumentButton", "", none, 20, 20, button, "26", false},
        {"ID", "ID", "PersonUniqueID", 20, 80, none, none, false},
        {"Role", "Role", "role", 20, 400, notEditableComboBox(), "AllRoles", true},
        {"Composer", "Composer", "ComposerForComposition", 120, 400, editableComboBoxWithFilter(), "ComposerPerson", false},
        {"ComposerButton", "", none, 20, 20, button, "3", false},
        {"Key", "Key", "KeyForComposition", 120, 400, editableComboBox(), "Key", false},
        {"KeyButton", "", none, 20, 20, button, "27", false},
        {"Opus", "Opus", "Opus", 300, 600, text, none, false},
        {"Date", "Date", "CompositionDate", 100, 140, editableDateField(), none, false},
        {"EditArtist", "", "EditIcon", 20, 20, button, "2", false},
        {"EditComposer", "", "EditIcon", 20, 20, button, "3", false},
        {"EditComposition", "", "EditIcon", 20, 20, button, "14", false},
        {"EditConductor", "", "EditIcon", 20, 20, button, "16", false},
        {"EditMusician", "", "EditIcon", 20, 20, button, "8", false},
        {"EditCredit", "", "EditIcon", 20, 20, button, "9", false},
    };
    CBEditItemWithOutletsBase::initPersonsTableTableColumnMetadata(records);
}

// ---- The page ----

void CBEditItemWithOutlets::ensurePersonControllers()
{
    // Creates only what is still missing, so it can be called at the start of any method that
    // touches the controllers. Actions may arrive by name before a page has been built, and they
    // then find controllers that are ready but empty.
    for (int kind = 0; kind < kKinds; ++kind) {
        if (!m_personControllers[kind]) {
            m_personControllers[kind] = std::make_shared<CBArrayController>();
            m_personControllers[kind]->setOrder(personRankOrder());
            // An empty selection has to stay possible: showPersonRows clears the selection after
            // filling a table, and updateInstruments treats no selection as nothing to do.
            m_personControllers[kind]->setAvoidsEmptySelection(false);
        }
        // This second set does not hold the sheet's own rows. Its controllers are handed to
        // showPopupList to serve the suggestion lists of the entry boxes.
        if (!m_allPersonControllers[kind])
            m_allPersonControllers[kind] = std::make_shared<CBArrayController>();
    }
    if (!m_instrumentsController)
        m_instrumentsController = std::make_shared<CBArrayController>();
    // Set up once, since a second observation would run every refresh twice.
    if (!m_musicianObservation) {
        // The list's notices say only that rows came, went or moved: a row's own musician text
        // is watched on the row, and the watch follows the rows shown. Rows are held weakly, so
        // one already gone is simply not unwatched.
        using RowWatch = std::pair<std::weak_ptr<CBProxyItem>, int>;
        // Shared with the observer below, so the list of watches lasts from one notice to the next
        // and is freed along with the observer.
        auto watched = std::make_shared<QList<RowWatch>>();
        // One callback object serves all the rows; what differs per row is the number addObserver
        // returns, which is needed to take the watch off again.
        const auto rowChanged = std::make_shared<const CBObject::ObserverCallback>(
            [this](CBObject*, const QString&) { refreshInstrumentOnMusicianChange(); });
        m_musicianObservation = m_personControllers[kMusicians]->addObserver(
            QStringLiteral("arrangedObjects"), [this, watched, rowChanged](CBObject*, const QString&) {
                for (const RowWatch& watch : std::as_const(*watched))
                    if (const std::shared_ptr<CBProxyItem> row = watch.first.lock())
                        row->removeObserver(watch.second);
                // The old watches are all taken off before new ones are set. A row that stays in
                // the table would otherwise gain one more watch with every notice.
                watched->clear();
                // The controller hands out plain pointers, while a weak watch needs the shared
                // owner. So the rows are looked up in both owner lists: during a load personRows
                // already has the new rows while m_shownPersonRows still has the old ones.
                const QList<CBObject*> shown = m_personControllers[kMusicians]->arrangedObjects();
                // The same row usually stands in both owner lists. This set makes sure that it is
                // watched once.
                QSet<const CBObject*> rows;
                for (const CBProxyRows* owners : {&personRows(kMusicians), &m_shownPersonRows[kMusicians]})
                    for (const std::shared_ptr<CBProxyItem>& row : *owners)
                        if (shown.contains(row.get()) && !rows.contains(row.get())) {
                            rows.insert(row.get());
                            watched->append({row, row->addObserver(QStringLiteral("musicianPersonString"), rowChanged)});
                        }
                refreshInstrumentOnMusicianChange();
            });
    }
    // Points at the sheet but does not own it: the deleter runs endPersonTables instead of
    // deleting anything. That method uses the controllers and the shown rows, so the guard has to
    // be released before those members are destroyed.
    if (!m_personTablesGuard)
        m_personTablesGuard = std::shared_ptr<void>(this, [](void* sheet) {
            static_cast<CBEditItemWithOutlets*>(sheet)->endPersonTables();
        });
}

void CBEditItemWithOutlets::endPersonTables()
{
    const bool wasMoving = m_movingOrAddingRow;
    // Emptying the musicians' controller raises its notice, and without the flag this would go on
    // into updateInstruments in the middle of the teardown.
    m_movingOrAddingRow = true;
    for (int kind = 0; kind < kKinds; ++kind) {
        // The controller lets go of its plain pointers before the shown rows are cleared, because
        // that clearing may destroy the rows they point to.
        if (m_personControllers[kind])
            m_personControllers[kind]->setContent({});
        if (m_allPersonControllers[kind]) {
            m_allPersonControllers[kind]->setFilter({});
            m_allPersonControllers[kind]->setContent({});
        }
        m_shownPersonRows[kind].clear();
    }
    if (m_instrumentsController)
        m_instrumentsController->setContent({});
    m_movingOrAddingRow = wasMoving;
}

void CBEditItemWithOutlets::buildPersonPage(QWidget* page)
{
    if (!page)
        return;
    // The controllers have to exist before the loop, since each table's columns are tied to its
    // controller as they are added.
    ensurePersonControllers();
    m_personPage = page;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);
    for (int kind = 0; kind < kKinds; ++kind) {
        const PersonKind& k = personKind(kind);
        auto* group = new QGroupBox(k.title, page);
        auto* column = new QVBoxLayout(group);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(4);
        auto* entry = new QHBoxLayout;
        auto* comboBox = new CBLazyComboBox(group);
        comboBox->setObjectName(k.comboBox);
        // Drops the plural s and lowers the case: Artists becomes "Add artist".
        comboBox->lineEdit()->setPlaceholderText(QStringLiteral("Add %1").arg(k.title.chopped(1).toLower()));
        auto* add = new QPushButton(QStringLiteral("+"), group);
        add->setObjectName(k.button);
        // In a dialog push buttons are auto-default unless told otherwise, so Return could press
        // this one.
        add->setAutoDefault(false);
        // A click leaves the focus in the box: a box that loses it to a click empties itself,
        // and the button adds what the box holds. Tab still reaches the button.
        add->setFocusPolicy(Qt::TabFocus);
        add->setFixedWidth(28);
        entry->addWidget(comboBox, 1);
        entry->addWidget(add);
        column->addLayout(entry);
        auto* table = new CBEditableTableView(group);
        table->setObjectName(k.table);
        table->setAlternatingRowColors(true);
        addColumnsToPersonTable(table, m_personControllers[kind], k.columns, k.table);
        column->addWidget(table, 1);
        // Two groups to a line: kind 0 goes to row 0, column 0, kind 3 to row 1, column 1, and
        // kind 5 to row 2, column 1.
        grid->addWidget(group, kind / 2, kind % 2);
        // The button is passed along as the sender because addPersonRow compares it with the
        // page's button, and only then fills in the person and opens the new row for editing.
        QObject::connect(add, &QPushButton::clicked, add, [this, kind, add] { addPersonRow(kind, add); });
    }
    // The person combo boxes' notices: typing fills their lists, the end of typing adds a row.
    auto* tag = new int(0);
    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    // Ours: the sheet's boxes and those of its sub-item panel, which the handlers route on.
    const auto mine = [this](const CBNotification& notice) {
        auto* control = qobject_cast<QWidget*>(objectOf(notice.userInfo.value(QStringLiteral("comboBox"))));
        if (!control || !m_personPage)
            return false;
        if (m_personPage->window() == control->window())
            return true;
        auto* panel = dynamic_cast<CBWindowController*>(subItemPanelOf(this));
        return panel && panel->isWindowLoaded() && panel->window() == control->window();
    };
    center.addObserverFor(tag, QStringLiteral("PersonComboBoxCellTyped"), nullptr, [this, mine](const CBNotification& notice) {
        if (mine(notice))
            lazyComboBoxCellTyped(notice.userInfo);
    });
    center.addObserverFor(tag, QStringLiteral("PersonComboBoxEndEditing"), nullptr, [this, mine](const CBNotification& notice) {
        if (mine(notice))
            lazyComboBoxEndEditing(notice.userInfo);
    });
    // The observers are removed before the tag is freed. In the other order a new allocation could
    // get the same address while the old observers were still registered under it. Building a page
    // again replaces this pointer and so drops the earlier page's observers.
    m_personNotices = std::shared_ptr<void>(tag, [](void* owner) {
        CBNotificationCenter::defaultCenter().removeObserversFor(owner);
        delete static_cast<int*>(owner);
    });
}

// Goes by object name alone and gives -1 for null, unnamed or unknown controls. A control with the
// same name in another window gets the same kind, which is why removal and the end of editing also
// compare windows.
int CBEditItemWithOutlets::personKindOf(const QObject* control) const
{
    if (!control || control->objectName().isEmpty())
        return -1;
    const QString name = control->objectName();
    for (int kind = 0; kind < kKinds; ++kind) {
        const PersonKind& k = personKind(kind);
        if (name == k.table || name == k.comboBox || name == k.button)
            return kind;
    }
    return -1;
}

// The list follows the order of personKind's table. It returns a reference, so callers can
// replace, append to or trim the sheet's own rows.
CBProxyRows& CBEditItemWithOutlets::personRows(int kind)
{
    CBProxyRows* lists[kKinds] = {&artistsProxy, &musiciansProxy, &creditsProxy,
                                  &composersProxy, &compositionsProxy, &conductorsProxy};
    return *lists[kind];
}

void CBEditItemWithOutlets::showPersonRows(int kind)
{
    // The controller gets its new content while m_shownPersonRows still owns the rows shown
    // before. Swapping the two steps could destroy rows that the controller still lists.
    QList<CBObject*> rows;
    for (const std::shared_ptr<CBProxyItem>& row : personRows(kind))
        rows.append(row.get());
    m_personControllers[kind]->setContent(rows);
    m_shownPersonRows[kind] = personRows(kind);
    m_personControllers[kind]->setSelectionIndexes({});
}

// ---- Loading ----

void CBEditItemWithOutlets::loadPersonTables()
{
    ensurePersonControllers();
    const bool wasMoving = m_movingOrAddingRow;
    // Replacing the musicians' rows raises several notices; with the flag set they renew the row
    // watches but change no instrument.
    m_movingOrAddingRow = true;
    const QList<CBCollectible*> items = selectedCollectibles();
    const QList<CBManagedObject*> albums = asManagedObjects(items);
    for (int kind = 0; kind < kKinds; ++kind) {
        const PersonKind& k = personKind(kind);
        CBProxyRows& rows = personRows(kind);
        // A second load replaces the rows of the first.
        for (const std::shared_ptr<CBProxyItem>& row : rows)
            row->prepareItemForEndEdit();
        // Stays empty when several items are edited, so the tables are cleared in that case rather
        // than left with the rows of an earlier load.
        CBProxyRows made;
        if (isEditingSingleItem()) {
            const CBClass* rowClass = CBClass::named(k.rowClass);
            // This row is made only to ask its class for a keyPath, which proxyOfClass needs to
            // find the stored roles. It never joins the table.
            std::shared_ptr<CBProxyItem> prototype = CBProxyItem::make(rowClass);
            if (prototype)
                made = CBProxyItem::proxyOfClass(rowClass, prototype->keyPath(), albums);
            for (const std::shared_ptr<CBProxyItem>& row : made) {
                row->setSelectedCollectibles(albums);
                row->prepareItemForBeginEdit();
            }
            // Rows with the higher check state come first, and the stable sort keeps equal ones in
            // order: A off, B on, C off becomes B, A, C. The controller's rank order is applied on
            // top, so this decides only between rows that the ranks leave equal.
            std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a->isChecked() > b->isChecked(); });
        }
        // The change is announced on both sides of the assignment, and the controller is emptied
        // in between, before the sheet's list lets go of the old rows.
        willChangeValueForKey(k.proxyKey);
        m_personControllers[kind]->setContent({});
        rows = made;
        didChangeValueForKey(k.proxyKey);
        showPersonRows(kind);
    }
    // Without a document or context the list stays empty, and setting it still clears the
    // instruments of an earlier load.
    QList<CBObject*> instruments;
    if (CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr)
        for (CBManagedObject* instrument : context->executeFetchRequest(CBFetchRequest(QStringLiteral("Instrument"))))
            instruments.append(instrument);
    m_instrumentsController->setContent(instruments);
    // The flag outlives this load only if it was already set and the item is not yet prepared; in
    // the other cases the instrument refresh is active from here on.
    m_movingOrAddingRow = wasMoving && !itemPrepared();
}

// ---- Adding ----

void CBEditItemWithOutlets::addArtist(QObject* sender) { addPersonRow(0, sender); }
void CBEditItemWithOutlets::addMusician(QObject* sender) { addPersonRow(1, sender); }
void CBEditItemWithOutlets::addCredits(QObject* sender) { addPersonRow(2, sender); }
void CBEditItemWithOutlets::addComposer(QObject* sender) { addPersonRow(3, sender); }
void CBEditItemWithOutlets::addComposition(QObject* sender) { addPersonRow(4, sender); }
void CBEditItemWithOutlets::addConductor(QObject* sender) { addPersonRow(5, sender); }

void CBEditItemWithOutlets::addPersonRow(int kind, QObject* sender)
{
    // Takes the name from the page's entry box, makes a row with its stored roles, and hands it to
    // the owner lists and the controller. An empty box or a missing context ends it before
    // anything has changed. Called with the add button as sender it also sets the person, empties
    // the box and opens the row for editing; with any other sender it only adds the row.
    ensurePersonControllers();
    const PersonKind& k = personKind(kind);
    auto* comboBox = m_personPage ? m_personPage->findChild<QComboBox*>(k.comboBox) : nullptr;
    auto* table = m_personPage ? m_personPage->findChild<CBEditableTableView*>(k.table) : nullptr;
    const QString name = comboBox ? comboBox->currentText() : QString();
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    if (name.isEmpty() || !context)
        return;
    // The earlier value is put back on every way out below, since a caller may have set the flag
    // already.
    const bool wasMoving = m_movingOrAddingRow;
    if (kind == kMusicians)
        m_movingOrAddingRow = true;
    CBProxyRows& rows = personRows(kind);
    CBArrayController* controller = m_personControllers[kind].get();
    // The new row's rank is the number of rows shown, which places it last: with rows ranked 0, 1
    // and 2 it gets 3.
    QVariantMap values{{kPersonRank, int(controller->arrangedObjects().size())}};
    if (kind == kCredits)
        values.insert(QStringLiteral("RoleID"), 1);
    std::shared_ptr<CBProxyItem> row = CBProxyItem::make(CBClass::named(k.rowClass));
    if (!row) {
        m_movingOrAddingRow = wasMoving;
        return;
    }
    // True for a click and also when typing ends in the box, because lazyComboBoxEndEditing passes
    // the same button. The name was read from the box, so comboBox is known to exist wherever this
    // is true.
    const bool fromAddButton =
        sender && sender == static_cast<QObject*>(m_personPage ? m_personPage->findChild<QPushButton*>(k.button) : nullptr);
    QList<CBManagedObject*> albums = asManagedObjects(selectedCollectibles());
    if (fromAddButton) {
        // A person stands once in a table: an album that lists the name already gets no second
        // entry, and with none left the listed row is shown instead.
        for (const std::shared_ptr<CBProxyItem>& existing : rows)
            existing->commitEdits();
        // Keeps only the items that still lack the name: with albums A and B selected and A
        // already listing the person, the new row gets a role for B alone.
        albums = row->collectiblesNotNaming(albums, k.personKey, name);
        if (albums.isEmpty()) {
            showListedPerson(comboBox, table, name, kFirstEditedColumn);
            m_movingOrAddingRow = wasMoving;
            return;
        }
    }
    row->initWithManagedCollectibles(albums, k.roleEntity, values, context);
    // The person goes in before the row is prepared: a role prepared without one holds an empty
    // person text, which would take the person away again when the row commits.
    if (fromAddButton) {
        // Looked up once by display name and set on each of the row's roles, so all the selected
        // items share one person object.
        CBManagedObject* person = CBItem::objectWithEntityName(k.personEntity, kPersonDisplayName, name, context);
        for (CBManagedObject* item : row->managedItems())
            item->setValueForKey(CBVariant(person), k.personKey);
    }
    row->prepareItemForBeginEdit();
    // The other rows' pending edits are committed on every path, also when the sender was not the
    // button and the earlier loop did not run. The new row is not in the list yet and so stays
    // open for editing.
    for (const std::shared_ptr<CBProxyItem>& existing : rows)
        existing->commitEdits();
    // Both owner lists get the row before the controller does. The notice that follows addObject
    // looks for owners there, and without one the new musician row would go unwatched.
    rows.append(row);
    m_shownPersonRows[kind].append(row);
    controller->addObject(row.get());

    if (fromAddButton) {
        comboBox->clearEditText();
        // The row has to be selected here, because editWithDelay later finds the credit row
        // through the controller's selection.
        controller->setSelectedObjects({row.get()});
        if (kind == kMusicians) {
            updateInstruments(row.get());
            comboBox->clearEditText();
            controller->setSelectedObjects({row.get()});
        }
        if (table) {
            // The model is brought up to date before a cell is asked for, as an index for a row it
            // does not know yet would be invalid and nothing would open.
            if (auto* model = dynamic_cast<CBArrayItemModel*>(table->model()))
                model->reloadData();
            table->setFocus();
            // Looked up rather than taken as the last row, because the controller arranges its
            // rows by rank.
            const int shown = int(controller->arrangedObjects().indexOf(row.get()));
            updateMetadataFor(table, kFirstEditedColumn, shown);
            if (kind == kCredits) {
                table->setEditedColumnMetadata(tableColumnMetadataForKey(QStringLiteral("Role")));
                updateMetadataFor(table, kFirstEditedColumn, shown);
                // The role cell is opened 100 ms later instead of at once. The table is the
                // timer's context, so the call is dropped if the table is destroyed first.
                QTimer::singleShot(100, table, [this] { editWithDelay(); });
            } else {
                const QModelIndex cell = table->model()->index(shown, kFirstEditedColumn);
                table->setCurrentIndex(cell);
                table->edit(cell);
            }
        }
    }
    m_movingOrAddingRow = wasMoving;
}

// ---- Removing ----

void CBEditItemWithOutlets::removeArtist() { removePersonRows(0); }
void CBEditItemWithOutlets::removeMusician() { removePersonRows(1); }
void CBEditItemWithOutlets::removeCredits() { removePersonRows(2); }
void CBEditItemWithOutlets::removeComposer() { removePersonRows(3); }
void CBEditItemWithOutlets::removeComposition() { removePersonRows(4); }
void CBEditItemWithOutlets::removeConductor() { removePersonRows(5); }

void CBEditItemWithOutlets::removePersonRows(int kind)
{
    ensurePersonControllers();
    CBArrayController* controller = m_personControllers[kind].get();
    const bool wasMoving = m_movingOrAddingRow;
    if (kind == kMusicians) {
        m_movingOrAddingRow = true;
        // Arranging the rows raises a notice, so the flag is set first. The selection is read only
        // afterwards and so matches the new arrangement.
        controller->rearrangeObjects();
    }
    const QList<CBObject*> selected = controller->selectedObjects();
    if (selected.isEmpty()) {
        m_movingOrAddingRow = wasMoving;
        return;
    }
    // Each row removes itself while the owner lists still keep it alive; the controller and then
    // the lists let go of it afterwards.
    for (CBObject* object : selected)
        if (auto* row = dynamic_cast<CBProxyItem*>(object))
            row->remove();
    controller->removeObjects(selected);
    CBProxyRows& rows = personRows(kind);
    // Compares addresses only and never follows the selected pointers, since a row may be
    // destroyed as soon as the second list drops it.
    const auto removed = [&selected](const std::shared_ptr<CBProxyItem>& row) { return selected.contains(row.get()); };
    rows.removeIf(removed);
    m_shownPersonRows[kind].removeIf(removed);
    // The remaining rows are ranked anew in the order shown. Otherwise removing the middle one of
    // 0, 1, 2 would leave 0 and 2, and the next row added would get the count, 2, and tie with the
    // last.
    QVariantList remaining;
    for (CBObject* object : controller->arrangedObjects())
        remaining.append(CBVariant(object));
    CBArray::reassignRankToObjectsAtKeyPath(remaining, kPersonRank);
    m_movingOrAddingRow = wasMoving;
}

void CBEditItemWithOutlets::removeEditableItemInTable(QAbstractItemView* table)
{
    if (!table)
        return;
    // The cell the user is in decides which row goes, so the controller's selection is set to it
    // first; removePersonRows then works from that selection.
    if (CBArrayController* controller = arrayControllerForTable(table))
        if (table->currentIndex().isValid())
            controller->setSelectionIndex(table->currentIndex().row());
    const int kind = personKindOf(table);
    // The name alone is not enough, as a table in the sub-item panel may have the same one. Only a
    // table in the page's own window is handled here; others are looked for among the panel's
    // tables.
    if (kind >= 0 && table->window() == (m_personPage ? m_personPage->window() : nullptr)) {
        removePersonRows(kind);
        return;
    }
    CBObject* panel = subItemPanelOf(this);
    for (int other = 0; panel && other < kKinds; ++other)
        if (objectOf(panel->performSelector(personKind(other).panelTable)) == table) {
            panel->performSelector(personKind(other).panelRemove, {QVariant()});
            return;
        }
    CBDebugLog(QStringLiteral("Not a person table of the sheet or its open sub-item panel: nothing removed from %1")
                   .arg(table->objectName()));
}

// ---- Focus and typing ----

void CBEditItemWithOutlets::selectComboFieldForTable(QAbstractItemView* table)
{
    // A table known by name gets the page's entry box of its kind. One that is not known is
    // compared with each table the panel returns, and the panel's matching box gets the focus.
    const int kind = personKindOf(table);
    if (kind >= 0 && m_personPage) {
        if (auto* comboBox = m_personPage->findChild<QComboBox*>(personKind(kind).comboBox))
            comboBox->setFocus(Qt::OtherFocusReason);
        return;
    }
    CBObject* panel = subItemPanelOf(this);
    for (int other = 0; panel && other < kKinds; ++other)
        if (objectOf(panel->performSelector(personKind(other).panelTable)) == table) {
            if (auto* comboBox = qobject_cast<QWidget*>(objectOf(panel->performSelector(personKind(other).panelComboBox))))
                comboBox->setFocus(Qt::OtherFocusReason);
            return;
        }
}

void CBEditItemWithOutlets::lazyComboBoxCellTyped(const QVariantMap& info)
{
    CBEditItemWithOutletsBase::lazyComboBoxCellTyped(info);
    auto* comboBox = qobject_cast<QComboBox*>(objectOf(info.value(QStringLiteral("comboBox"))));
    if (!comboBox)
        return;
    // Done before the kind is known, so it applies to every lazy combo box that reports typing.
    // lazyComboBoxEndEditing undoes it under the same condition.
    if (dynamic_cast<CBLazyComboBox*>(comboBox))
        setWindowOkTakesReturn(comboBox, false);
    ensurePersonControllers();
    // The page's boxes are known by name; only if that fails is the panel asked for its boxes,
    // until one is the same object. A box that matches neither gets no suggestions.
    int kind = personKindOf(comboBox);
    if (CBObject* panel = kind < 0 ? subItemPanelOf(this) : nullptr)
        for (int other = 0; other < kKinds && kind < 0; ++other)
            if (objectOf(panel->performSelector(personKind(other).panelComboBox)) == comboBox)
                kind = other;
    if (kind < 0)
        return;
    // Both the page's box and the panel's box of a kind use that kind's one suggestion controller,
    // so its content follows whichever was typed in last.
    showPopupList(comboBox, info.value(QStringLiteral("typedText")).toString(), personKind(kind).personEntity,
                  m_allPersonControllers[kind].get());
}

void CBEditItemWithOutlets::lazyComboBoxEndEditing(const QVariantMap& info)
{
    CBEditItemWithOutletsBase::lazyComboBoxEndEditing(info);
    auto* comboBox = qobject_cast<QComboBox*>(objectOf(info.value(QStringLiteral("comboBox"))));
    if (!comboBox)
        return;
    if (dynamic_cast<CBLazyComboBox*>(comboBox)) {
        // The button takes Return again only after 10 ms, so the key press that ended the typing
        // does not also press OK. The guarded pointer turns null if the box is destroyed
        // meanwhile.
        QPointer<QComboBox> box(comboBox);
        QTimer::singleShot(10, comboBox, [box] { setWindowOkTakesReturn(box, true); });
    }
    const bool typed = !comboBox->currentText().isEmpty();
    const int kind = personKindOf(comboBox);
    if (kind >= 0 && m_personPage && comboBox->window() == m_personPage->window()) {
        // Text in the box counts as a press of the add button: passing that button makes
        // addPersonRow set the person and open the new row.
        if (typed) {
            addPersonRow(kind, m_personPage->findChild<QPushButton*>(personKind(kind).button));
            return;
        }
        // An empty box moves the focus on. Musicians and credits lead to each other, composers,
        // compositions and conductors go round as 3, 4, 5, 3, and artists lead to the sort title
        // field.
        const int next = personKind(kind).nextFocus;
        QWidget* target = next < 0 ? window()->findChild<QWidget*>(QStringLiteral("titleSortField"))
                                   : m_personPage->findChild<QComboBox*>(personKind(next).comboBox);
        if (target)
            target->setFocus(Qt::TabFocusReason);
        return;
    }
    // The panel's boxes follow the same rule, but through selectors: text runs the panel's own add
    // action with its own button, and an empty box asks the panel for the next widget.
    CBObject* panel = subItemPanelOf(this);
    for (int other = 0; panel && other < kKinds; ++other) {
        const PersonKind& k = personKind(other);
        if (objectOf(panel->performSelector(k.panelComboBox)) != comboBox)
            continue;
        if (typed) {
            panel->performSelector(k.panelAdd, {panel->performSelector(k.panelButton)});
            return;
        }
        const QString target = k.nextFocus < 0 ? QStringLiteral("getTitleSortField") : personKind(k.nextFocus).panelComboBox;
        if (auto* widget = qobject_cast<QWidget*>(objectOf(panel->performSelector(target))))
            widget->setFocus(Qt::TabFocusReason);
        return;
    }
}

// ---- Musicians' instruments ----

void CBEditItemWithOutlets::refreshInstrumentOnMusicianChange()
{
    // Called for each change to the list or to a row's musician text. While rows are moved or
    // added the selection may not be the row that changed, so nothing is written then.
    if (!m_movingOrAddingRow)
        updateInstruments(nullptr);
}

void CBEditItemWithOutlets::updateInstruments(CBProxyItem* row)
{
    ensurePersonControllers();
    CBArrayController* controller = m_personControllers[kMusicians].get();
    auto* table = m_personPage ? m_personPage->findChild<CBEditableTableView*>(personKind(kMusicians).table) : nullptr;
    // Without a given row the last of the selected musicians is used, so with three selected only
    // one is updated.
    if (!row) {
        const QList<CBObject*> selected = controller->selectedObjects();
        row = selected.isEmpty() ? nullptr : dynamic_cast<CBProxyItem*>(selected.last());
    }
    // With nothing selected row is still null here. The lines below use it without a test and
    // count on getting no instrument for it. A musician without an instrument leaves the row as it
    // is.
    CBObject* instrument = instrumentOfMusicianRow(row);
    if (!instrument)
        return;
    m_instrumentsController->setSelectedObjects({instrument});
    const QString name = instrument->valueForKey(kPersonDisplayName).toString();
    // The name is stored on the row under its key in any case; the direct setter is called as well
    // only when the page has a musician table and the row is of the musician class.
    row->setValueForKey(name, QStringLiteral("instrumentString"));
    if (table)
        if (auto* musician = dynamic_cast<CBAlbumProxyMusician*>(row))
            musician->setInstrumentForMusician(name);
}

void CBEditItemWithOutlets::editWithDelay()
{
    auto* table = m_personPage ? m_personPage->findChild<CBEditableTableView*>(personKind(kCredits).table) : nullptr;
    // Unlike other methods this one does not create the controllers, so it has to test for a
    // missing one. It also stops if the new row has lost its selection since the timer was
    // started.
    CBArrayController* controller = m_personControllers[kCredits].get();
    if (!table || !controller || controller->selectionIndex() < 0)
        return;
    const QModelIndex cell = table->model()->index(controller->selectionIndex(), kFirstEditedColumn);
    table->setCurrentIndex(cell);
    table->edit(cell);
}

// ---- Credit titles ----

QString CBEditItemWithOutlets::creditTitle(const char* metaKey) const
{
    // The title is looked up on each call and not kept, so it follows what the delegate currently
    // returns. Without a delegate it is an empty string.
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    if (!delegate)
        return QString();
    return delegate->fieldNameMetadataForMetaDataKey(QLatin1String(metaKey)).fieldName;
}

QString CBEditItemWithOutlets::songwriterTitle() const { return creditTitle("dfSongwriter"); }
QString CBEditItemWithOutlets::producerTitle() const { return creditTitle("dfProducer"); }
QString CBEditItemWithOutlets::engineerTitle() const { return creditTitle("dfEngineer"); }
QString CBEditItemWithOutlets::userCredit1Title() const { return creditTitle("dfUserCredit1"); }
QString CBEditItemWithOutlets::userCredit2Title() const { return creditTitle("dfUserCredit2"); }
