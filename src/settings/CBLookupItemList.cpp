/*
 * Runs the pick-list window: favourite and other lists on one side, the values of the chosen list
 * on the other. Choosing a list leads through selectFieldFromTable() to
 * reloadMainTableWithFolderKey(), which fetches the values, wraps them in proxy rows and gives
 * these to the array controller that filter, sort order and selection work on. The key of the
 * chosen list is held in m_currentListKey and in the user defaults, and the two are compared to
 * avoid needless fetches. windowDidLoad() has to build the widgets before awakeFromNib() fills
 * them; windowWillClose() stores column widths, sort order and favourites.
 */
#include "settings/CBLookupItemList.h"

#include "edit/CBProxyLookupListItem.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "foundation/CBLoaner.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedField.h"
#include "platform/CBArrayController.h"
#include "platform/CBArrayItemModel.h"
#include "platform/CBKeyedArchive.h"
#include "platform/CBSelectionModelAdaptor.h"
#include "platform/CBUndoManager.h"
#include "platform/CBUserDefaults.h"
#include "settings/CBLookupItemPanel.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBControllerArrangement.h"
#include "shell/CBDocument.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBOneShotTimer.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

CB_REGISTER_CLASS(CBLookupItemList, CBWindowController)
{
    using T = CBLookupItemList;
    cls.addOperation(QStringLiteral("setLoadCategory:"), &T::setLoadCategory);
    // The argument is an object wrapped in a variant, so it is unwrapped here. value(0) gives an
    // invalid variant when no argument was passed, where indexing would run past the end of the
    // list.
    cls.addOperation(QStringLiteral("setLookupItemToEdit:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setLookupItemToEdit(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setDisplayNameOfItemToEdit:"), &T::setDisplayNameOfItemToEdit);
    cls.addOperation(QStringLiteral("setAllowLookupItemMerge:"), &T::setAllowLookupItemMerge);
    cls.addOperation(QStringLiteral("setCurrentSearchString:"), &T::setCurrentSearchString);
    cls.addOperation(QStringLiteral("addLookupItemClicked:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->addLookupItemClicked();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("editLookupItemClicked:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->editLookupItemClicked();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("removeLookupItemClicked:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->removeLookupItemClicked();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("mainOKButtonClicked:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->mainOKButtonClicked();
        return QVariant();
    });
}

namespace {

const QString& kLastOpened = kPreferencesLastOpenedEditLookup;
const QString& kLastSortKey = kPreferencesLastOpenedEditLookupSortKey;
const QString& kLastSortOrder = kPreferencesLastOpenedEditLookupSortKeyOrder;
const QString& kFavourites = kPreferencesLookupListFavorites;
const QString kFromOther = QStringLiteral("fromOtherFieldsDragDrop");
const QString kFromMain = QStringLiteral("fromMainFieldsDragDrop");
// These are compared with the column titles, not with the keys, so a changed title in a value
// class also changes whether its column can be edited in the list.
const QStringList kEditableColumns = {QStringLiteral("Display Name"), QStringLiteral("First Name"), QStringLiteral("Name"),
                                      QStringLiteral("Last Name"),    QStringLiteral("The"),        QStringLiteral("URL"),
                                      QStringLiteral("Title")};

CBUserDefaults& lookupListDefaults()
{
    return CBUserDefaults::standardUserDefaults();
}

CBApplicationDelegate* lookupListAppDelegate()
{
    CBApplication* app = CBApplication::sharedApplication();
    return app ? app->delegate() : nullptr;
}

// The value table: the icon column shows the value's picture, the others the row's keys; in
// list-editing mode the editable columns are grey-free black, the others grey.
class ValueTableModel final : public CBArrayItemModel
{
public:
    using CBArrayItemModel::CBArrayItemModel;
    bool editingMode = false;

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The first column's text is a picture path. It is turned into an icon for the decoration
        // role, and the other roles stay blank so that the path is never shown as text.
        if (index.column() == 0) {
            if (role != Qt::DecorationRole)
                return {};
            const QString path = CBArrayItemModel::data(index, Qt::DisplayRole).toString();
            return path.isEmpty() ? QVariant() : QVariant(QIcon(path));
        }
        if (role == Qt::ForegroundRole && editingMode && !(flags(index) & Qt::ItemIsEditable))
            return QColor(Qt::gray);
        return CBArrayItemModel::data(index, role);
    }
};

// A list table: one key per row, dragged to the other table as archived row numbers. Its first
// column ("icon") marks the table's selected rows.
class FieldListModel final : public QStandardItemModel
{
public:
    FieldListModel(CBLookupItemList* manager, bool favourites, QObject* parent)
        : QStandardItemModel(parent), m_manager(manager), m_favourites(favourites) {}

    // The table whose selection the icon column shows; its selection changes repaint the column.
    void setTable(QTableView* table)
    {
        // Call this after the view's setModel(), which gives the view a new selection model; a
        // connection made earlier would listen to the replaced one.
        m_table = table;
        QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            // An empty table has no valid first and last index to announce.
            if (rowCount() > 0)
                Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
        });
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.column() != 0)
            return QStandardItemModel::data(index, role);
        // The icon cell still answers for Qt::UserRole, where reloadListTables() puts the list's
        // key; other roles are blank.
        if (role != Qt::DecorationRole)
            return role == Qt::UserRole ? QStandardItemModel::data(index, role) : QVariant();
        const bool isSelected = m_table && m_table->selectionModel() && m_table->selectionModel()->isRowSelected(index.row(), {});
        return QIcon(CBImageStorage::bundleImagePath(isSelected ? QStringLiteral("TOOLS-manage-picklists-selected-16x16.png")
                                                                : QStringLiteral("TOOLS-manage-picklists-NOTselected-16x16.png")));
    }

    // A table accepts the type of the other table, while mimeData() writes its own. A drag let go
    // over the table it came from is therefore refused.
    QStringList mimeTypes() const override
    {
        return {CBLookupItemList::dragTypeForTable(!m_favourites)};
    }
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        // A selected row has two cells and so arrives as two indexes. With rows 1 and 3 selected
        // there are four indexes, and the check reduces them to two row numbers.
        QList<int> rows;
        for (const QModelIndex& index : indexes) {
            if (!rows.contains(index.row()))
                rows.append(index.row());
        }
        auto* data = new QMimeData;
        data->setData(CBLookupItemList::dragTypeForTable(m_favourites), CBLookupItemList::archivedRows(rows));
        return data;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const override
    {
        return data->hasFormat(CBLookupItemList::dragTypeForTable(!m_favourites));
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) override
    {
        // The drop position is ignored because moveFields() sorts the receiving list anyway. Both
        // tables are refilled before this call returns, so indexes taken before it are stale
        // afterwards.
        const QString type = CBLookupItemList::dragTypeForTable(!m_favourites);
        return m_manager->acceptFieldDrop(m_favourites, type, data->data(type));
    }
    // The manager moved the keys itself: the view removes nothing after a move.
    bool removeRows(int, int, const QModelIndex&) override { return false; }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The drop flag is also given for an invalid index, which stands for the blank space below
        // the rows. Without it an empty table could not receive its first list.
        return (QStandardItemModel::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled) & ~Qt::ItemIsEditable;
    }

private:
    CBLookupItemList* m_manager;
    bool m_favourites;
    QTableView* m_table = nullptr;
};

QTableView* makeListTable(QWidget* parent, QStandardItemModel* model, const QString& name)
{
    auto* table = new QTableView(parent);
    table->setObjectName(name);
    table->setModel(model);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    // Rows travel between two views, so the mode has to allow drags out and drops in, not just
    // moves within one view.
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->setDefaultDropAction(Qt::MoveAction);
    table->setDropIndicatorShown(true);
    return table;
}

} // namespace

// The controller exists from construction on, before any widget does. Loading, filtering and
// sorting test their widget pointers and can work on the controller alone.
CBLookupItemList::CBLookupItemList() : m_mainArrayController(std::make_unique<CBArrayController>())
{
    m_mainArrayController->setAvoidsEmptySelection(false);
    m_mainArrayController->setClearsFilterOnInsertion(false);
}

CBLookupItemList::~CBLookupItemList()
{
    // The views read the controller and the rows: the window goes first. The controller
    // observes the rows, so it goes before them (members go in the reverse order).
    if (isWindowLoaded())
        delete window();
    m_mainArrayController.reset();
}

// ---- Keys and records ----

QString CBLookupItemList::currentKey()
{
    // Read from the defaults on every call. It can differ from m_currentListKey until a list has
    // been loaded successfully, which is why selectFieldFromTable() looks at both.
    return lookupListDefaults().stringForKey(kLastOpened);
}

QString CBLookupItemList::metaKeyOf(const QString& key)
{
    // If isUserListKey() accepts it, "dfGenre" becomes "Genre". Any other key comes back whole,
    // even one that happens to begin with "df".
    if (isUserListKey(key) && key.startsWith(QLatin1String("df")))
        return key.mid(2);
    return key;
}

_CBEditLookupMetadata CBLookupItemList::metadataForKey(const QString& key)
{
    CBApplicationDelegate* delegate = lookupListAppDelegate();
    if (!delegate || key.isEmpty())
        return {};
    // The prefix is taken off first and put back for the lookup, so a user list is found whether
    // its key came with "df" or without. If the metadata key finds nothing, the plain key is
    // tried. Callers must test the result with CBEditLookupMetadataIsNull(), since an empty key or
    // a missing delegate gives an empty record.
    const QString metaKey = metaKeyOf(key);
    _CBEditLookupMetadata record = delegate->editLookupItemMetadataForMetadataKey(
        isUserListKey(metaKey) ? QStringLiteral("df") + metaKey : metaKey);
    if (CBEditLookupMetadataIsNull(record))
        record = delegate->editLookupItemMetadataForKey(metaKey);
    return record;
}

QString CBLookupItemList::listNameForKey(const QString& key)
{
    const _CBEditLookupMetadata record = metadataForKey(key);
    if (CBEditLookupMetadataIsNull(record))
        return {};
    // A user list takes its name from the field in the main document. If the delegate, the state
    // or the field is missing, the record's display name is used instead.
    if (isUserListKey(key)) {
        if (CBApplicationDelegate* delegate = lookupListAppDelegate()) {
            if (CBDocumentState* state = delegate->mainDocumentState()) {
                if (CBUserDefinedField* field = state->findUserDefinedFieldByMetaKey(metaKeyOf(key)))
                    return field->FieldName();
            }
        }
    }
    return record.displayName;
}

_CBEditLookupMetadata CBLookupItemList::currentMetadata() const
{
    return metadataForKey(m_currentListKey);
}

CBManagedObjectContext* CBLookupItemList::context() const
{
    return rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
}

CBUndoManager* CBLookupItemList::undoManager() const
{
    return rootDocument() ? rootDocument()->undoManager() : nullptr;
}

bool CBLookupItemList::saveContext()
{
    // False stands for a missing context as well as for a failed save; just the failed save leaves
    // a message in the debug log.
    CBManagedObjectContext* moc = context();
    if (!moc)
        return false;
    QString error;
    if (!moc->save(&error)) {
        CBDebugLog(QStringLiteral("Save error: %1").arg(error));
        CBDebugLog(QStringLiteral("Unresolved error %1, %2").arg(error, error));
        return false;
    }
    return true;
}

// ---- The window ----

void CBLookupItemList::windowDidLoad()
{
    // The dialog is the parent of the widgets and the context object of the connections, so
    // deleting the window ends both, together with the lambdas that hold this object.
    QDialog* dialog = window();
    dialog->setObjectName(windowNibName());
    dialog->setWindowTitle(QStringLiteral("Pick Lists"));

    // Lists, favourites above.
    m_mainFieldsModel = new FieldListModel(this, true, dialog);
    m_otherFieldsModel = new FieldListModel(this, false, dialog);
    m_mainFieldsTable = makeListTable(dialog, m_mainFieldsModel, QStringLiteral("mainFieldsTable"));
    m_otherFieldsTable = makeListTable(dialog, m_otherFieldsModel, QStringLiteral("otherFieldsTable"));
    static_cast<FieldListModel*>(m_mainFieldsModel)->setTable(m_mainFieldsTable);
    static_cast<FieldListModel*>(m_otherFieldsModel)->setTable(m_otherFieldsTable);
    for (bool favourites : {true, false}) {
        QTableView* table = favourites ? m_mainFieldsTable : m_otherFieldsTable;
        QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, dialog, [this, favourites, table] {
            // Refilling the tables changes their selection from code. Without this flag such a
            // change would be taken for the user's choice and could load another list in the
            // middle of the rebuild.
            if (m_reloadingLists)
                return;
            // An emptied selection keeps the loaded list and just refreshes the buttons. If
            // several lists are selected, the last index returned decides which one is shown.
            const QModelIndexList rows = table->selectionModel()->selectedRows();
            if (rows.isEmpty()) {
                valueSelectionDidChange();
                return;
            }
            selectFieldFromTable(favourites, rows.last().row());
        });
    }
    auto* favouritesLabel = new QLabel(QStringLiteral("Favorites"), dialog);
    auto* othersLabel = new QLabel(QStringLiteral("Other Lists"), dialog);
    auto* lists = new QWidget(dialog);
    auto* listsLayout = new QVBoxLayout(lists);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    listsLayout->addWidget(favouritesLabel);
    listsLayout->addWidget(m_mainFieldsTable, 1);
    listsLayout->addWidget(othersLabel);
    listsLayout->addWidget(m_otherFieldsTable, 2);

    // Values.
    m_titleTextField = new QLabel(dialog);
    m_titleTextField->setObjectName(QStringLiteral("titleTextField"));
    QFont titleFont = m_titleTextField->font();
    titleFont.setBold(true);
    m_titleTextField->setFont(titleFont);
    m_listLabel = new QLabel(dialog);
    m_listLabel->setObjectName(QStringLiteral("listLabel"));
    m_searchField = new QLineEdit(dialog);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Filter"));
    m_searchField->setClearButtonEnabled(true);
    // textEdited() reports the user's changes but not setText(), so filling the field from code
    // does not start a filter.
    QObject::connect(m_searchField, &QLineEdit::textEdited, dialog, [this](const QString& text) { setCurrentSearchString(text); });

    m_mainModel = new ValueTableModel(m_mainArrayController.get(), {}, dialog);
    m_mainTableView = new QTableView(dialog);
    m_mainTableView->setObjectName(QStringLiteral("mainTableView"));
    m_mainTableView->setModel(m_mainModel);
    m_mainTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_mainTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_mainTableView->verticalHeader()->hide();
    m_mainTableView->verticalHeader()->setDefaultSectionSize(20);
    m_mainTableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_mainTableView->setAlternatingRowColors(true);
    m_mainTableView->horizontalHeader()->setSectionsClickable(true);
    new CBSelectionModelAdaptor(m_mainTableView->selectionModel(), m_mainModel, m_mainTableView);
    // The buttons follow the controller's selection, not the view's, so rows chosen in code
    // through selectRows() count as well.
    m_mainModel->observeControllerSelection([this] { valueSelectionDidChange(); });
    QObject::connect(m_mainTableView, &QTableView::doubleClicked, dialog,
                     [this](const QModelIndex& index) { doubleClickedRow(index.row()); });
    QObject::connect(m_mainTableView->horizontalHeader(), &QHeaderView::sectionClicked, dialog, [this](int section) {
        // Section 0 is the icon column, which has no key, so section 3 belongs to m_columnKeys[2].
        // The upper bound is therefore the number of keys itself.
        if (section <= 0 || section > m_columnKeys.size())
            return;
        const QString key = m_columnKeys.value(section - 1);
        // A second click on the sorted column reverses it, and another column starts ascending.
        // The comparison needs the old m_sortKey, so the key is replaced only after it.
        m_sortAscending = key == m_sortKey ? !m_sortAscending : true;
        m_sortKey = key;
        // Kept on close and before a merge.
        applySortOrder();
    });

    m_tableMenu = new QMenu(m_mainTableView);
    m_tableMenu->setObjectName(QStringLiteral("tableMenu"));
    const QList<std::pair<QString, QString>> menuEntries = {
        {QStringLiteral("Add Item"), QStringLiteral("tableMenuAddItem:")},
        {QStringLiteral("Edit Item"), QStringLiteral("tableMenuEditItem:")},
        {QStringLiteral("Remove Items"), QStringLiteral("tableMenuRemoveItems:")},
        {QStringLiteral("Select Unused Items"), QStringLiteral("tableMenuSelectUnused:")},
        {QStringLiteral("Generate Display Names"), QStringLiteral("tableMenuGenerateDisplayNames:")},
        {QStringLiteral("Generate Fields from Display Names"), QStringLiteral("tableMenuGenerateFromDisplayNames:")},
        {QStringLiteral("Merge into Most Used Item"), QStringLiteral("doMergeToMostUsed:")}};
    for (const auto& [title, selector] : menuEntries) {
        QAction* action = m_tableMenu->addAction(title);
        action->setObjectName(selector);
        // The selector is copied into the lambda because menuEntries no longer exists when the
        // action is triggered.
        QObject::connect(action, &QAction::triggered, dialog, [this, selector = selector] {
            if (selector == QLatin1String("tableMenuAddItem:"))
                addLookupItemClicked();
            else if (selector == QLatin1String("tableMenuEditItem:"))
                editLookupItemClicked();
            else if (selector == QLatin1String("tableMenuRemoveItems:"))
                removeLookupItemClicked();
            else if (selector == QLatin1String("tableMenuSelectUnused:"))
                tableMenuSelectUnused();
            else if (selector == QLatin1String("tableMenuGenerateDisplayNames:"))
                tableMenuGenerateDisplayNames();
            else if (selector == QLatin1String("tableMenuGenerateFromDisplayNames:"))
                tableMenuGenerateFromDisplayNames();
            else
                doMergeToMostUsed();
        });
    }
    m_mergeToMenu = m_tableMenu->addMenu(QStringLiteral("Merge into"));
    m_mergeToMenu->setObjectName(QStringLiteral("mergeToMenu"));
    // Counted from 0, position 6 is "Merge into Most Used Item", the last of menuEntries. Adding,
    // removing or moving an entry means adjusting this number, or valueSelectionDidChange() will
    // enable the wrong action.
    m_mergeItem = m_tableMenu->actions().value(6);
    m_mainTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_mainTableView, &QWidget::customContextMenuRequested, dialog, [this](const QPoint& at) {
        for (QAction* action : m_tableMenu->actions()) {
            bool hidden = false;
            // The submenu's name was set on the menu, not on the action that opens it, so that
            // action is recognised by having a menu. The other actions carry their selector as
            // object name.
            const QString selector = action->menu() ? QStringLiteral("mergeToMenu") : action->objectName();
            action->setEnabled(validateMenuItem(selector, &hidden));
            action->setVisible(!hidden);
        }
        m_tableMenu->popup(m_mainTableView->viewport()->mapToGlobal(at));
    });

    m_totalItemTextField = new QLabel(dialog);
    m_totalItemTextField->setObjectName(QStringLiteral("totalItemTextField"));
    m_addButton = new QPushButton(QStringLiteral("Add"), dialog);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    QObject::connect(m_addButton, &QPushButton::clicked, dialog, [this] { addLookupItemClicked(); });
    m_editButton = new QPushButton(QStringLiteral("Edit"), dialog);
    m_editButton->setObjectName(QStringLiteral("editButton"));
    QObject::connect(m_editButton, &QPushButton::clicked, dialog, [this] { editLookupItemClicked(); });
    m_removeButton = new QPushButton(QStringLiteral("Remove"), dialog);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    QObject::connect(m_removeButton, &QPushButton::clicked, dialog, [this] { removeLookupItemClicked(); });
    m_mergeButton = new QToolButton(dialog);
    m_mergeButton->setObjectName(QStringLiteral("mergeButton"));
    m_mergeButton->setText(QStringLiteral("Merge into"));
    m_mergeButton->setPopupMode(QToolButton::InstantPopup);
    m_mergeButtonMenu = new QMenu(m_mergeButton);
    m_mergeButtonMenu->setObjectName(QStringLiteral("mergeButtonMenu"));
    m_mergeButton->setMenu(m_mergeButtonMenu);
    m_editInListButton = new QPushButton(QStringLiteral("Edit in List"), dialog);
    m_editInListButton->setObjectName(QStringLiteral("editInListButton"));
    m_editInListButton->setCheckable(true);
    QObject::connect(m_editInListButton, &QPushButton::toggled, dialog, [this](bool on) { toggleEditListMode(on); });
    auto* optionsButton = new QPushButton(QStringLiteral("Options..."), dialog);
    optionsButton->setObjectName(QStringLiteral("openOptionsButton"));
    QObject::connect(optionsButton, &QPushButton::clicked, dialog, [this] { openOptionsClicked(); });
    m_okButton = new QPushButton(QStringLiteral("OK"), dialog);
    m_okButton->setObjectName(QStringLiteral("mainOKButton"));
    m_okButton->setDefault(true);
    QObject::connect(m_okButton, &QPushButton::clicked, dialog, [this] { mainOKButtonClicked(); });

    auto* values = new QWidget(dialog);
    auto* valuesLayout = new QVBoxLayout(values);
    valuesLayout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(m_titleTextField);
    top->addStretch();
    top->addWidget(m_searchField);
    valuesLayout->addLayout(top);
    valuesLayout->addWidget(m_mainTableView, 1);
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(m_addButton);
    rowButtons->addWidget(m_editButton);
    rowButtons->addWidget(m_removeButton);
    rowButtons->addWidget(m_mergeButton);
    rowButtons->addWidget(m_editInListButton);
    rowButtons->addStretch();
    rowButtons->addWidget(m_totalItemTextField);
    valuesLayout->addLayout(rowButtons);

    auto* splitter = new QSplitter(dialog);
    splitter->addWidget(lists);
    splitter->addWidget(values);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 640});
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_listLabel);
    bottom->addStretch();
    bottom->addWidget(optionsButton);
    bottom->addWidget(m_okButton);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);
    dialog->resize(880, 540);

    // This comes last because it fills the tables, selects a list and sets the button states, all
    // of which need the widgets created above.
    awakeFromNib();
}

void CBLookupItemList::sortFields(QStringList& fields) const
{
    // By the names shown: a user list by its field's name.
    std::sort(fields.begin(), fields.end(), [](const QString& a, const QString& b) {
        // Without a delegate the key itself takes the place of the name, so there is still
        // something to compare. Names that differ only in case count as equal, and std::sort
        // leaves the order of such a pair open.
        const auto shown = [](const QString& key) {
            if (!isUserListKey(key))
                return key;
            CBApplicationDelegate* delegate = lookupListAppDelegate();
            return delegate ? delegate->lookupItemFieldNameFromUDF(QStringLiteral("df") + metaKeyOf(key)) : key;
        };
        return shown(a).compare(shown(b), Qt::CaseInsensitive) < 0;
    });
}

void CBLookupItemList::awakeFromNib()
{
    CBApplicationDelegate* delegate = lookupListAppDelegate();
    // With no remembered list, the first editable one is stored as last opened, so that
    // currentKey() has something to load further down.
    if (currentKey().isEmpty() && delegate) {
        const QStringList lists = delegate->editableLookupItems();
        if (!lists.isEmpty())
            lookupListDefaults().setObject(lists.first(), kLastOpened);
    }
    m_nextPrevEnabled = true;

    const QVariant favourites = rootDocument() ? rootDocument()->applicationPreferenceForKey(kFavourites) : QVariant();
    const QStringList favouriteKeys = favourites.typeId() == QMetaType::QVariantList || favourites.typeId() == QMetaType::QStringList
                                          ? favourites.toStringList()
                                          : QStringList();
    m_mainFields.clear();
    m_otherFields.clear();
    QStringList keys = delegate ? delegate->editLookupItems() : QStringList();
    if (delegate)
        keys += delegate->udfEditLookupItems();
    // The loop runs over the keys the delegate knows, not over the stored favourites. A favourite
    // whose list no longer exists drops out here, and out of the preference too when the window
    // closes.
    for (const QString& key : keys)
        (favouriteKeys.contains(key) ? m_mainFields : m_otherFields).append(key);
    sortFields(m_mainFields);
    sortFields(m_otherFields);

    // Both sort members are read before the list is loaded, because loading ends in
    // buildColumns(), which sorts by them. Testing for a stored value lets a missing entry mean
    // ascending while a stored false still means descending.
    m_sortKey = lookupListDefaults().stringForKey(kLastSortKey);
    m_sortAscending = lookupListDefaults().objectForKey(kLastSortOrder).isValid() ? lookupListDefaults().boolForKey(kLastSortOrder) : true;

    // A category set beforehand wins over the remembered list and is used once. The values must be
    // loaded before the two searches below, which look through the arranged rows.
    if (!m_loadCategory.isEmpty()) {
        reloadMainTableWithFolderKey(m_loadCategory);
        m_loadCategory.clear();
    } else {
        reloadMainTableWithFolderKey(currentKey());
    }
    m_selectedBoxsetCoverIndex = 0;

    // The value is matched by identity, so one that belongs to another list finds no row and
    // leaves the selection empty. The pointer is cleared afterwards, so the request works once.
    if (m_lookupItemToEdit) {
        QList<CBProxyLookupListItem*> rows;
        for (CBProxyLookupListItem* row : arrangedRows()) {
            if (row->item() == m_lookupItemToEdit)
                rows.append(row);
        }
        selectRows(rows);
        if (rows.size() == 1)
            openPanelLater();
        m_lookupItemToEdit = nullptr;
    }
    // Several values can share a display name. All of them are selected and the first is scrolled
    // into view, but the panel opens only when exactly one matches.
    if (!m_displayNameOfItemToEdit.isEmpty()) {
        QList<CBProxyLookupListItem*> rows;
        for (CBProxyLookupListItem* row : arrangedRows()) {
            if (row->item() && row->item()->valueForKey(QStringLiteral("DisplayName")).toString() == m_displayNameOfItemToEdit)
                rows.append(row);
        }
        selectRows(rows);
        if (!rows.isEmpty() && m_mainTableView) {
            const int index = int(arrangedRows().indexOf(rows.first()));
            m_mainTableView->scrollTo(m_mainModel->index(index, 0));
        }
        if (rows.size() == 1)
            openPanelLater();
        m_displayNameOfItemToEdit.clear();
    }
    // The list tables are filled after the values. When the list loaded above,
    // restoreFieldSelection() finds its key already current and does not fetch again, so the rows
    // selected above stay selected.
    reloadListTables();
    restoreFieldSelection();
    valueSelectionDidChange();
}

void CBLookupItemList::reloadListTables()
{
    if (!m_mainFieldsModel)
        return;
    m_reloadingLists = true;
    for (bool favourites : {true, false}) {
        QStandardItemModel* model = favourites ? m_mainFieldsModel : m_otherFieldsModel;
        const QStringList& fields = favourites ? m_mainFields : m_otherFields;
        model->clear();
        // Row n of the table is entry n of its key list. Selections and drops hand back row
        // numbers that are looked up there, so a change to the key lists needs this rebuild.
        for (const QString& key : fields) {
            auto* icon = new QStandardItem;
            icon->setData(key, Qt::UserRole);
            auto* item = new QStandardItem(listNameForKey(key));
            item->setData(key, Qt::UserRole);
            model->appendRow({icon, item});
        }
        // The clear dropped the columns with their widths.
        model->setColumnCount(2);
        model->setHorizontalHeaderLabels({QStringLiteral("icon"), QString()});
        QTableView* table = favourites ? m_mainFieldsTable : m_otherFieldsTable;
        if (table)
            table->horizontalHeader()->resizeSection(0, 22);
    }
    m_reloadingLists = false;
}

void CBLookupItemList::restoreFieldSelection()
{
    const QString key = currentKey();
    m_reloadingLists = true;
    int row = int(m_mainFields.indexOf(key));
    const bool favourites = row >= 0;
    if (!favourites)
        row = int(m_otherFields.indexOf(key));
    if (m_mainFieldsTable) {
        m_mainFieldsTable->clearSelection();
        m_otherFieldsTable->clearSelection();
        if (row >= 0)
            (favourites ? m_mainFieldsTable : m_otherFieldsTable)->selectRow(row);
    }
    m_reloadingLists = false;
    // The row was selected silently, so the choice is passed on here once by hand. A key found in
    // neither table selects nothing and leaves the loaded values in place.
    if (row >= 0)
        selectFieldFromTable(favourites, row);
}

void CBLookupItemList::selectFieldFromTable(bool favourites, int row)
{
    const QStringList& fields = favourites ? m_mainFields : m_otherFields;
    if (row < 0 || row >= fields.size())
        return;
    // The two tables act as one list, so choosing in one clears the other. The flag keeps that
    // clearing from being handled as a choice of its own.
    if (m_mainFieldsTable) {
        m_reloadingLists = true;
        (favourites ? m_otherFieldsTable : m_mainFieldsTable)->clearSelection();
        m_reloadingLists = false;
    }
    // A list without metadata is replaced by the empty key. That is stored as last opened, while
    // the reload returns early and keeps the values already shown; the next opening then starts
    // from the first editable list.
    QString key = fields[row];
    const _CBEditLookupMetadata record = metadataForKey(key);
    if (CBEditLookupMetadataIsNull(record))
        key.clear();
    else if (m_listLabel)
        m_listLabel->setText(QStringLiteral("%1 List").arg(listNameForKey(key)));
    // Choosing the list already shown does nothing, which saves a fetch and keeps the selected
    // rows. Both keys must agree, since a remembered key alone does not mean its values are
    // loaded.
    if (key != currentKey() || key != m_currentListKey) {
        lookupListDefaults().setObject(key, kLastOpened);
        reloadMainTableWithFolderKey(key);
    }
}

QString CBLookupItemList::dragTypeForTable(bool favourites)
{
    return favourites ? kFromMain : kFromOther;
}

QByteArray CBLookupItemList::archivedRows(const QList<int>& rows)
{
    // The numbers are positions in the source list and mean something only while that list is
    // unchanged. moveFields() skips those out of range.
    QVariantList list;
    for (int row : rows)
        list.append(row);
    return CBKeyedArchiver::archivedData(list);
}

bool CBLookupItemList::acceptFieldDrop(bool ontoFavourites, const QString& type, const QByteArray& data)
{
    // Only from the other table, always as a move.
    if (type != dragTypeForTable(!ontoFavourites))
        return false;
    QList<int> rows;
    for (const QVariant& row : CBKeyedUnarchiver::unarchivedData(data).toList())
        rows.append(row.toInt());
    moveFields(!ontoFavourites, rows);
    return true;
}

void CBLookupItemList::moveFields(bool fromFavourites, const QList<int>& rows)
{
    QStringList& source = fromFavourites ? m_mainFields : m_otherFields;
    QStringList& destination = fromFavourites ? m_otherFields : m_mainFields;
    // The keys are collected before anything is removed, because a removal shifts the rows behind
    // it. With A, B, C, D and rows 1 and 2, removing B first would turn row 2 from C into D.
    QStringList moved;
    for (int row : rows) {
        if (row >= 0 && row < source.size())
            moved.append(source[row]);
    }
    for (const QString& key : moved) {
        source.removeOne(key);
        destination.append(key);
    }
    const auto byKey = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    std::sort(source.begin(), source.end(), byKey);
    std::sort(destination.begin(), destination.end(), byKey);
    reloadListTables();
    // The moved list may be the current one, so the selection is looked up again by key in
    // whichever table now holds it.
    restoreFieldSelection();
}

// ---- The value table ----

void CBLookupItemList::reloadMainTableWithFolderKey(const QString& given)
{
    // Nothing is changed before the record is known: an unknown key leaves the stored key, the
    // rows and the title as they were.
    const _CBEditLookupMetadata record = metadataForKey(given);
    if (CBEditLookupMetadataIsNull(record)) {
        CBDebugLog(QStringLiteral("Error, metadata is NULL"));
        return;
    }
    // A metadata key ("dfGenre", from a folder's menu) names the list its tables show ("Genre").
    const QString key = isUserListKey(given) ? metaKeyOf(given) : record.displayName;
    lookupListDefaults().setObject(key, kLastOpened);
    m_currentListKey = key;
    CBManagedObjectContext* moc = context();
    QList<CBManagedObject*> values;
    if (moc) {
        CBFetchRequest request(record.entityName);
        // User values are told apart by the key of their field. Without this condition the values
        // of other fields kept in the same entity would be listed too.
        if (isUserListKey(key))
            request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("FieldMetaKey = %@"), {metaKeyOf(key)}));
        QString error;
        values = moc->executeFetchRequest(request, &error);
        if (!error.isEmpty())
            CBDebugLog(QStringLiteral("Fetch error: %1").arg(error));
    }
    // The old rows live until the controller has let go of them: it stops observing them then.
    const std::vector<std::shared_ptr<CBProxyLookupListItem>> previous = std::exchange(m_proxyContentArray, {});
    // The controller gets plain pointers, while m_proxyContentArray shares ownership of the rows.
    // The two have to be replaced together, or the controller could be left pointing at rows that
    // are gone.
    QList<CBObject*> rows;
    for (CBManagedObject* value : values) {
        m_proxyContentArray.push_back(CBProxyLookupListItem::proxyLookupListItemWithItem(value));
        rows.append(m_proxyContentArray.back().get());
    }
    m_currentSelectedItem = nullptr;
    m_mainArrayController->setContent(rows);
    updateCountLine(values.size());

    // The title starts as the record's display name. A user list replaces it with its field's
    // name, and another list with its field label if that is not empty.
    QString title = record.displayName;
    if (isUserListKey(key)) {
        title = listNameForKey(key);
    } else if (CBApplicationDelegate* delegate = lookupListAppDelegate()) {
        const _CBFieldNameMetadata label = delegate->fieldNameMetadataForMetaDataKey(record.metadataKey);
        if (!label.fieldName.isEmpty())
            title = label.fieldName;
    }
    if (m_titleTextField)
        m_titleTextField->setText(QStringLiteral("List: %1").arg(title));

    // The columns of the value's class.
    m_columnTitles.clear();
    m_columnKeys.clear();
    if (record.className == QLatin1String("CBLoaner")) {
        m_columnTitles = CBLoaner::editLookupColumns();
        m_columnKeys = CBLoaner::editLookupKeys();
    } else if (const CBClass* cls = CBClass::named(record.className)) {
        // These operations are called with a null object, so a value class must answer them
        // without touching an instance. Titles and keys belong together by position. A class that
        // registers neither leaves the table with just its icon column.
        if (const CBClass::Operation* columns = cls->operation(QStringLiteral("editLookupColumns")))
            m_columnTitles = (*columns)(nullptr, {}).toStringList();
        if (const CBClass::Operation* keys = cls->operation(QStringLiteral("editLookupKeys")))
            m_columnKeys = (*keys)(nullptr, {}).toStringList();
    }
    buildColumns();
}

void CBLookupItemList::applySortOrder()
{
    QString sortKey = m_sortKey;
    bool ascending = m_sortAscending;
    // A sort key this list has no column for gives way to "SortName", ascending. m_sortKey itself
    // is left alone, so the user's choice applies again in the next list that has the column.
    if (sortKey.isEmpty() || !m_columnKeys.contains(sortKey)) {
        sortKey = QStringLiteral("SortName");
        ascending = true;
    }
    const QList<CBObject*>& arranged = m_mainArrayController->arrangedObjects();
    // The last arranged row stands for the whole column: if its value is text, rows are compared
    // by locale and without regard to case, otherwise by plain comparison. An empty table or a
    // null value there also means plain comparison.
    const QVariant last = arranged.isEmpty() ? QVariant() : arranged.last()->valueForKey(sortKey);
    const QString selector = last.typeId() == QMetaType::QString ? QStringLiteral("localizedCaseInsensitiveCompare:")
                                                                  : QStringLiteral("compare:");
    m_mainArrayController->setOrder(CBOrderForSortDescriptors({CBSortDescriptor(sortKey, ascending, selector)}));
    if (!m_mainTableView)
        return;
    QHeaderView* header = m_mainTableView->horizontalHeader();
    // The added 1 makes room for the icon column: a key at index 2 is section 3. A key without a
    // column has index -1 and becomes 0, which hides the sort arrow.
    const int sortColumn = int(m_columnKeys.indexOf(sortKey)) + 1;
    header->setSortIndicatorShown(sortColumn > 0);
    if (sortColumn > 0)
        header->setSortIndicator(sortColumn, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CBLookupItemList::buildColumns(bool keepWidths)
{
    // Sorting comes before the check for the model, so that the controller gets its order even
    // when there is no table.
    applySortOrder();
    if (!m_mainModel)
        return;
    // The widths are read before setColumns() replaces the columns. Switching in-list editing uses
    // this to keep widths the user has changed but that are not stored yet.
    QList<int> widths;
    if (keepWidths) {
        for (int position = 0; position < m_mainModel->columnCount(); ++position)
            widths.append(m_mainTableView->columnWidth(position));
    }
    QList<CBItemModelColumn> columns;
    columns.append({QStringLiteral("ImageProcessedPath"), {}, {}, false});
    // The loop ends with the shorter of the two lists, so a title without a key adds no column. A
    // column can be edited just while the mode is on and its title is in kEditableColumns.
    for (qsizetype i = 0; i < m_columnTitles.size() && i < m_columnKeys.size(); ++i)
        columns.append({m_columnKeys[i], {}, m_columnTitles[i], m_editingListMode && isEditableColumn(m_columnTitles[i])});
    m_mainModel->setColumns(columns);
    m_mainTableView->horizontalHeader()->setMinimumSectionSize(15);
    m_mainTableView->setColumnWidth(0, 20);
    for (int position = 1; position < columns.size(); ++position) {
        if (position < widths.size()) {
            m_mainTableView->setColumnWidth(position, widths[position]);
            continue;
        }
        // Widths are kept by position and shared by every list.
        const QVariant width = lookupListDefaults().objectForKey(QStringLiteral("lookuplistcolumn_%1").arg(position));
        // A stored width below 40 is raised: 12 becomes 40, while 150 stays 150. A position with
        // no stored width gets 110.
        m_mainTableView->setColumnWidth(position, width.isValid() ? std::max(40, int(width.toDouble())) : 110);
    }
    // Repeated because the header has its new sections only now; the first call set the arrow on
    // the old ones.
    applySortOrder();
}

QList<CBProxyLookupListItem*> CBLookupItemList::arrangedRows() const
{
    QList<CBProxyLookupListItem*> rows;
    // The cast holds because reloadMainTableWithFolderKey() fills the controller with proxy rows
    // and nothing else. Any new code that adds content must keep to that. Rows hidden by the
    // filter are not among these.
    for (CBObject* object : m_mainArrayController->arrangedObjects())
        rows.append(static_cast<CBProxyLookupListItem*>(object));
    return rows;
}

QList<CBProxyLookupListItem*> CBLookupItemList::selectedRows() const
{
    QList<CBProxyLookupListItem*> rows;
    for (CBObject* object : m_mainArrayController->selectedObjects())
        rows.append(static_cast<CBProxyLookupListItem*>(object));
    return rows;
}

void CBLookupItemList::selectRows(const QList<CBProxyLookupListItem*>& rows)
{
    QList<CBObject*> objects;
    for (CBProxyLookupListItem* row : rows)
        objects.append(row);
    m_mainArrayController->setSelectedObjects(objects);
}

void CBLookupItemList::updateCountLine(qsizetype count)
{
    if (m_totalItemTextField)
        m_totalItemTextField->setText(QStringLiteral("%1 items").arg(count));
}

// ---- Filter and in-list editing ----

void CBLookupItemList::setCurrentSearchString(const QString& text)
{
    // Only the last of quick keystrokes filters, 0.1 s after it.
    m_searchTimer = CBOneShotTimer::make();
    // The callback acts only if its own timer is still the current one. Typing "a" and then "ab"
    // within 0.1 s replaces the first timer, so just "ab" is filtered.
    CBOneShotTimer* timer = m_searchTimer.get();
    timer->start(0.1, [this, timer, text] {
        if (m_searchTimer.get() != timer)
            return;
        filterResults(text);
        // The reset comes last because it may destroy the timer whose callback is still running,
        // and the captured text with it.
        m_searchTimer.reset();
    });
}

void CBLookupItemList::filterResults(const QString& text)
{
    // An empty text takes the filter away altogether. Otherwise [c] makes the match ignore case,
    // so "rock" finds "Hard Rock".
    if (text.isEmpty()) {
        m_mainArrayController->setFilter({});
    } else {
        // The text is the predicate's argument, never part of its format.
        m_mainArrayController->setFilter(
            CBFilterForPredicate(CBPredicate::predicateWithFormat(QStringLiteral("DisplayName  CONTAINS[c] %@"), {text})));
    }
    // The rows are arranged before they are counted, so the count line gives the number that pass
    // the filter.
    m_mainArrayController->rearrangeObjects();
    updateCountLine(m_mainArrayController->arrangedObjectsCount());
}

bool CBLookupItemList::isEditableColumn(const QString& identifier) const
{
    return kEditableColumns.contains(identifier);
}

void CBLookupItemList::toggleEditListMode(bool on)
{
    if (on == m_editingListMode)
        return;
    m_editingListMode = on;
    // The model's flag is set before the columns are rebuilt, so that the grey text and the new
    // edit flags change together.
    if (m_mainModel) {
        static_cast<ValueTableModel*>(m_mainModel)->editingMode = on;
        buildColumns(true);
    }
    if (m_editInListButton) {
        // When the mode is switched from code, the button has to follow. setChecked() would emit
        // toggled(), which is connected to this very method, so the signal is blocked meanwhile.
        const QSignalBlocker blocker(m_editInListButton);
        m_editInListButton->setChecked(on);
    }
    if (on) {
        if (m_editInListButton)
            m_editInListButton->setText(QStringLiteral("Editing..."));
        if (m_mainTableView)
            m_mainTableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                             | QAbstractItemView::SelectedClicked);
        return;
    }
    // Leaving the mode is the step that saves; entering it returns above and writes nothing.
    saveEditListChanges();
}

void CBLookupItemList::saveEditListChanges()
{
    // An editor still open hands its text over first.
    if (m_mainTableView) {
        // An open cell editor is a child of the table. Moving the focus from it to the table makes
        // Qt's item delegate commit the text, which must happen before saveContext() or the last
        // edit would miss the save.
        QWidget* focus = window()->focusWidget();
        if (focus && m_mainTableView->isAncestorOf(focus))
            m_mainTableView->setFocus();
        m_mainTableView->clearFocus();
    }
    saveContext();
    if (rootDocument())
        rootDocument()->saveDocument();
    if (m_editInListButton)
        m_editInListButton->setText(QStringLiteral("Edit in List"));
    // An edited name may no longer fit its place in the sort order or pass the filter, so the rows
    // are arranged anew once the edits are saved.
    m_mainArrayController->rearrangeObjects();
}

// ---- Selection, menus ----

void CBLookupItemList::valueSelectionDidChange()
{
    // One test covers the other controls used here: windowDidLoad() creates the edit button, the
    // merge action and the submenu before the merge button. Selection changes during the set-up
    // therefore end here.
    if (!m_mergeButton)
        return;
    m_mergeButton->setVisible(m_allowLookupItemMerge);
    const QList<CBProxyLookupListItem*> rows = selectedRows();
    m_editButton->setEnabled(rows.size() == 1);
    if (rows.size() == 1 && rows.first()->item() && rows.first()->item()->objectClass()->name() == QLatin1String("CBBoxset"))
        loadBoxsetCovers();
    // Merging needs at least two rows and the permission flag. When it is not possible the menus
    // are not rebuilt; their old entries, which hold plain row pointers, stay behind disabled
    // controls until the next rebuild.
    const bool merging = rows.size() > 1 && m_allowLookupItemMerge;
    m_mergeButton->setEnabled(merging);
    m_mergeItem->setEnabled(merging);
    m_mergeToMenu->setEnabled(merging);
    if (merging)
        rebuildMergeMenus();
}

void CBLookupItemList::rebuildMergeMenus()
{
    m_mergeButtonMenu->clear();
    m_mergeToMenu->clear();
    // Each selected row gets an entry in both menus, and choosing it passes that row to doMerge().
    // Three selected rows give three entries per menu. A value without a name gets a placeholder
    // title, as its entry would otherwise be blank.
    for (CBProxyLookupListItem* row : selectedRows()) {
        QString title = row->item() ? row->item()->valueForKey(QStringLiteral("DisplayName")).toString() : QString();
        if (title.isEmpty())
            title = QStringLiteral("<Unnamed Item>");
        for (QMenu* menu : {m_mergeButtonMenu, m_mergeToMenu}) {
            QAction* action = menu->addAction(title);
            action->setData(CBVariant(row));
            QObject::connect(action, &QAction::triggered, window(), [this, row] { doMerge(row); });
        }
    }
}

QStringList CBLookupItemList::mergeMenuTitles() const
{
    QStringList titles;
    if (m_mergeButtonMenu) {
        for (QAction* action : m_mergeButtonMenu->actions())
            titles.append(action->text());
    }
    return titles;
}

bool CBLookupItemList::validateMenuItem(const QString& selector, bool* hidden)
{
    if (hidden)
        *hidden = false;
    // Counted when the menu opens, so the answers fit the selection of that moment. Selectors not
    // tested below, such as those for adding an item and for selecting unused ones, stay enabled
    // whatever is selected.
    const qsizetype selected = selectedRows().size();
    if (selector == QLatin1String("tableMenuEditItem:"))
        return selected == 1;
    if (selector == QLatin1String("tableMenuRemoveItems:") || selector == QLatin1String("tableMenuGenerateDisplayNames:")
        || selector == QLatin1String("tableMenuGenerateFromDisplayNames:"))
        return selected >= 1;
    // Two cases look different to the user: where merging is not allowed the entries are hidden,
    // and where it is allowed but fewer than two rows are selected they are shown disabled.
    if (selector == QLatin1String("doMergeToMostUsed:") || selector == QLatin1String("mergeToMenu")) {
        if (hidden)
            *hidden = !m_allowLookupItemMerge;
        return m_allowLookupItemMerge && selected >= 2;
    }
    return true;
}

void CBLookupItemList::tableMenuSelectUnused()
{
    QList<CBProxyLookupListItem*> unused;
    for (CBProxyLookupListItem* row : arrangedRows()) {
        // A count that is missing or cannot be read as a number also converts to 0, so such a
        // value is taken as unused. Rows hidden by the filter are not looked at.
        if (row->item() && row->item()->valueForKey(QStringLiteral("used")).toInt() == 0)
            unused.append(row);
    }
    // If nothing is unused, the present selection is kept instead of being emptied.
    if (!unused.isEmpty())
        selectRows(unused);
}

void CBLookupItemList::tableMenuGenerateDisplayNames()
{
    for (CBProxyLookupListItem* row : selectedRows()) {
        if (CBObject* value = row->item()) {
            // The name changes on the value, not on the proxy row that the table shows, so the row
            // announces it itself. The two calls must enclose the change, so that observers can
            // see the name before and after it.
            row->willChangeValueForKey(QStringLiteral("DisplayName"));
            value->performSelector(QStringLiteral("generateDisplayNameFromFields"));
            row->didChangeValueForKey(QStringLiteral("DisplayName"));
        }
    }
    saveContext();
}

void CBLookupItemList::tableMenuGenerateFromDisplayNames()
{
    for (CBProxyLookupListItem* row : selectedRows()) {
        if (CBObject* value = row->item()) {
            value->performSelector(QStringLiteral("generateFieldsFromDisplayName"));
            // Several fields can change at once here, so the row announces all its key paths
            // instead of a single one.
            row->changeValuesForAllKeyPaths();
        }
    }
    saveContext();
}

void CBLookupItemList::openOptionsClicked()
{
    if (CBApplicationDelegate* delegate = lookupListAppDelegate())
        delegate->showPreferences(this);
}

void CBLookupItemList::mainOKButtonClicked()
{
    if (rootDocument())
        rootDocument()->saveDocument();
    // Keep this the last step: closing makes the document release this list, so its members may be
    // gone afterwards.
    window()->close();
}

// ---- Closing ----

void CBLookupItemList::saveColumnSizes()
{
    if (!m_mainTableView || !m_mainModel)
        return;
    // Position 2 is stored as "lookuplistcolumn_2", the key buildColumns() reads for the column in
    // that place, whichever list is shown.
    for (int position = 0; position < m_mainModel->columnCount(); ++position)
        lookupListDefaults().setObject(double(m_mainTableView->columnWidth(position)), QStringLiteral("lookuplistcolumn_%1").arg(position));
}

void CBLookupItemList::saveCurrentSortKey()
{
    // An empty key means that no column was chosen, now or earlier. Nothing is stored then, and
    // applySortOrder() goes on using its fallback; the fallback itself is never written as the
    // user's choice.
    if (m_sortKey.isEmpty())
        return;
    lookupListDefaults().setObject(m_sortKey, kLastSortKey);
    lookupListDefaults().setObject(m_sortAscending, kLastSortOrder);
}

void CBLookupItemList::windowWillClose()
{
    // An open panel is ended through its cancel path first, while the rows and the window it works
    // with still exist.
    if (m_currentPanel)
        panelCancelButtonClicked();
    // Albums already read show the new names; the others read them when they wake.
    if (CBManagedObjectContext* moc = context()) {
        for (CBManagedObject* object : moc->registeredObjects()) {
            auto* item = dynamic_cast<CBItem*>(object);
            // Testing isFault() keeps this loop from loading every unread album from the store
            // just to refresh it. Registered objects can be of any kind, so the cast comes first
            // and a null result ends the test.
            if (item && !object->isFault() && !object->isDeleted() && item->objectClass()->isSubclassOf(QStringLiteral("CBCollectible")))
                item->reloadTransients();
        }
    }
    saveColumnSizes();
    saveCurrentSortKey();
    // Which lists are in it is what counts, not their order, since awakeFromNib() sorts the
    // favourites again.
    if (rootDocument())
        rootDocument()->setApplicationPreference(QVariant(m_mainFields), kFavourites);
    CBWindowController::windowWillClose();
    // The document may destroy this object here, so the call comes after the base class has
    // finished, and nothing that uses a member may follow it.
    if (rootDocument())
        rootDocument()->releaseLookupItemList();
}
