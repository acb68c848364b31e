/*
 * Runs the window in which user-defined fields are added, removed, renamed, retyped, reordered and
 * given defaults, with a preview beside the list. The definitions sit in m_userDefinedFields; a
 * removed one stays there flagged deleted, and the row lookups skip it. Edits change definitions
 * in memory and mark them added, modified or deleted, then refresh the model and, for most edits,
 * the preview. Cancelling and closing both pass through shouldCancel, which reads those flags to
 * decide whether to ask. windowDidLoad has to build the widgets before it loads fields, sets
 * titles and shows the preview.
 */
#include "settings/CBUserDefinedFieldsWindowController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedField.h"
#include "mainwindow/CBPopupMessages.h"
#include "mainwindow/CBPopupWindows.h"
#include "mainwindow/CBSmallViews.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "settings/CBUserDefinedFieldDefinition.h"
#include "settings/CBUserDefinedFieldsModel.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"

#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// Column identifiers that shouldEditColumn, objectValue and setObjectValue compare against. For an
// ordinary field, a name matching none of the three reads as an invalid value.
const QString CBUserDefinedFieldsWindowController::kNameColumn = QStringLiteral("fieldName");
const QString CBUserDefinedFieldsWindowController::kTypeColumn = QStringLiteral("fieldTypeString");
const QString CBUserDefinedFieldsWindowController::kDefaultColumn = QStringLiteral("defaultStringValue");
const QString CBUserDefinedFieldsWindowController::kDragType = QStringLiteral("definitionDragDrop");

// Binds string names to members, so the titles can be read and the actions run by name. A renamed
// method needs its string kept as it is, or callers by name lose it.
CB_REGISTER_CLASS(CBUserDefinedFieldsWindowController, CBWindowController)
{
    using T = CBUserDefinedFieldsWindowController;
    cls.addKey(QStringLiteral("tabTitle"), &T::tabTitle);
    cls.addKey(QStringLiteral("tabSubCollectibleTitle"), &T::tabSubCollectibleTitle);
    cls.addKey(QStringLiteral("previewTitle"), &T::previewTitle);
    // The field type travels as the first argument. With no argument, value(0) is an invalid
    // variant and toInt() makes it type 0.
    cls.addOperation(QStringLiteral("addField:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->addField(a.value(0).toInt());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("removeField:"), &T::removeField);
    cls.addOperation(QStringLiteral("moveFieldUp:"), &T::moveFieldUp);
    cls.addOperation(QStringLiteral("moveFieldDown:"), &T::moveFieldDown);
    cls.addOperation(QStringLiteral("OKClicked:"), &T::OKClicked);
    cls.addOperation(QStringLiteral("cancelWindow:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->cancelWindow();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("loadUserDefinedFields"), &T::loadUserDefinedFields);
    cls.addOperation(QStringLiteral("reloadFields"), &T::reloadFields);
    cls.addOperation(QStringLiteral("saveUserDefinedFields"), &T::saveUserDefinedFields);
    cls.addOperation(QStringLiteral("shouldSaveUserDefinedFields"), &T::shouldSaveUserDefinedFields);
    cls.addOperation(QStringLiteral("showPreview"), &T::showPreview);
}

namespace {

const QString kDoNotShowAgain = QStringLiteral("Do not show this message again");

// The preview area's document view is this much smaller than the area.
constexpr int kDocumentInset = 20;

} // namespace

// The level list is read once, here, and getTableViewTypes splits this copy from then on, so a
// later change in the delegate does not reach an open editor. Without a delegate "1" stands in,
// which gives a single level and therefore no second tab.
CBUserDefinedFieldsWindowController::CBUserDefinedFieldsWindowController()
    : m_model(std::make_unique<CBUserDefinedFieldsModel>(this))
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    m_appTableViewTypes = delegate ? delegate->tableViewTypes() : QStringLiteral("1");
}

CBUserDefinedFieldsWindowController::~CBUserDefinedFieldsWindowController()
{
    // The view lets go of the model before the definitions go.
    if (m_fieldDefinitions)
        m_fieldDefinitions->setModel(nullptr);
}

QTreeView* CBUserDefinedFieldsWindowController::fieldDefinitions() const
{
    return m_fieldDefinitions;
}

QTabWidget* CBUserDefinedFieldsWindowController::tabView() const
{
    return m_tabView;
}

QScrollArea* CBUserDefinedFieldsWindowController::scrollViewCollectible() const
{
    return m_scrollViewCollectible;
}

QScrollArea* CBUserDefinedFieldsWindowController::scrollViewSubCollectible() const
{
    return m_scrollViewSubCollectible;
}

QProgressBar* CBUserDefinedFieldsWindowController::progIndicator() const
{
    return m_progIndicator;
}

// Splits on semicolons: "1;2" gives two levels, "1" gives one. The result is never empty, since
// splitting an empty string still yields one empty entry; callers test for fewer than two levels,
// not for none.
QStringList CBUserDefinedFieldsWindowController::getTableViewTypes() const
{
    return m_appTableViewTypes.split(QLatin1Char(';'));
}

// Null when the window has no root document, so callers have to check before using the state.
// mainContext follows the same rule.
CBDocumentState* CBUserDefinedFieldsWindowController::documentState() const
{
    CBDocument* document = rootDocument();
    return document ? CBDocumentState::of(document->managedObjectContext()) : nullptr;
}

CBManagedObjectContext* CBUserDefinedFieldsWindowController::mainContext() const
{
    CBDocument* document = rootDocument();
    return document ? document->managedObjectContext() : nullptr;
}

// m_owned owns the definition and the caller gets a plain pointer. Each object has its own heap
// allocation, so pointers kept in the row lists stay good when the vector grows. They must not be
// deleted by whoever holds them.
CBUserDefinedFieldDefinition* CBUserDefinedFieldsWindowController::makeDefinition(int fieldType)
{
    m_owned.push_back(std::make_unique<CBUserDefinedFieldDefinition>(fieldType));
    return m_owned.back().get();
}

// ---- The window ----

void CBUserDefinedFieldsWindowController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setWindowTitle(QStringLiteral("User Defined Fields"));

    m_fieldDefinitions = new QTreeView(dialog);
    m_fieldDefinitions->setObjectName(QStringLiteral("fieldDefinitions"));
    // The model goes in before the selection signal is connected below: setModel gives the view a
    // new selection model, and a connection made earlier would stay with the old one.
    m_fieldDefinitions->setModel(m_model.get());
    m_fieldDefinitions->setItemDelegate(new CBUserDefinedFieldsDelegate(this, m_fieldDefinitions));
    m_fieldDefinitions->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fieldDefinitions->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fieldDefinitions->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                        | QAbstractItemView::SelectedClicked);
    m_fieldDefinitions->setDragDropMode(QAbstractItemView::DragDrop);
    m_fieldDefinitions->setDefaultDropAction(Qt::MoveAction);
    m_fieldDefinitions->setDragEnabled(true);
    m_fieldDefinitions->setAcceptDrops(true);
    m_fieldDefinitions->setDropIndicatorShown(true);
    // Keeps the user from collapsing a group. Row numbers in this class come from flatRows, which
    // counts every group as open, so a collapsed group would put them out of step with what is
    // seen.
    m_fieldDefinitions->setItemsExpandable(false);
    m_fieldDefinitions->header()->resizeSection(0, 170);
    m_fieldDefinitions->header()->resizeSection(1, 130);
    m_fieldDefinitions->setMinimumWidth(440);
    // The dialog is the context object here and in the connections below, so they end with the
    // dialog and the captured this is not called through them afterwards.
    QObject::connect(m_fieldDefinitions->selectionModel(), &QItemSelectionModel::selectionChanged, dialog,
                     [this] { selectionDidChange(); });

    m_addField = new QToolButton(dialog);
    m_addField->setObjectName(QStringLiteral("addField"));
    m_addField->setText(QStringLiteral("Add Field"));
    m_addField->setPopupMode(QToolButton::InstantPopup);
    auto* types = new QMenu(m_addField);
    const QStringList typeNames = CBUserDefinedField::fullTypeStringArray();
    // The position in the type name list is itself the field type handed to addField, so the order
    // of fullTypeStringArray has to agree with the type numbers.
    for (int type = 0; type < typeNames.size(); ++type) {
        QAction* action = types->addAction(typeNames.at(type));
        action->setProperty("tag", type);
        QObject::connect(action, &QAction::triggered, dialog, [this, type] { addField(type); });
    }
    m_addField->setMenu(types);
    auto makeButton = [dialog](const char* name, const QString& title, std::function<void()> action) {
        auto* button = new QPushButton(title, dialog);
        button->setObjectName(QLatin1String(name));
        // In a dialog, push buttons are auto-default and may take the Return key when focused.
        // Turning that off leaves Return to OK, which is made the default button below.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, dialog, std::move(action));
        return button;
    };
    m_removeField = makeButton("removeField", QStringLiteral("Remove"), [this] { removeField(); });
    m_moveFieldUp = makeButton("moveFieldUp", QStringLiteral("Move Up"), [this] { moveFieldUp(); });
    m_moveFieldDown = makeButton("moveFieldDown", QStringLiteral("Move Down"), [this] { moveFieldDown(); });

    auto* headerLabel = new QLabel(QStringLiteral("Tab title:"), dialog);
    m_headerTitleField = new QLineEdit(dialog);
    m_headerTitleField->setObjectName(QStringLiteral("headerTitleField"));
    m_headerTitleField->setPlaceholderText(QStringLiteral("User Defined"));
    m_headerTitleField->setText(CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesUDFHeaderTitle));
    // textEdited fires for typing only, not for setText, so filling the field from the defaults
    // does not write it back. The text is stored before controlTextDidChange because the titles
    // are read from the defaults, not from this field.
    QObject::connect(m_headerTitleField, &QLineEdit::textEdited, dialog, [this](const QString& text) {
        CBUserDefaults::standardUserDefaults().setObject(text, kPreferencesUDFHeaderTitle);
        controlTextDidChange();
    });

    m_previewTitleLabel = new QLabel(dialog);
    m_previewTitleLabel->setObjectName(QStringLiteral("previewTitle"));
    m_tabView = new QTabWidget(dialog);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    auto makeArea = [this](const char* name) {
        auto* area = new QScrollArea(m_tabView);
        area->setObjectName(QLatin1String(name));
        // The area leaves its document view at the size that view sets for itself, instead of
        // stretching it to the viewport.
        area->setWidgetResizable(false);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setMinimumSize(440, 380);
        return area;
    };
    m_scrollViewCollectible = makeArea("scrollViewCollectible");
    m_scrollViewSubCollectible = makeArea("scrollViewSubCollectible");
    // The same widget under a second name: the page that is taken out below when there is only one
    // level.
    m_subCollectibleTab = m_scrollViewSubCollectible;
    // The tabs start without text, and updateTitles fills it in at the end. Both are added before
    // currentChanged is connected, because adding the first page already changes the current index
    // and would call tabDidSelect before any field is loaded.
    m_tabView->addTab(m_scrollViewCollectible, QString());
    m_tabView->addTab(m_scrollViewSubCollectible, QString());
    QObject::connect(m_tabView, &QTabWidget::currentChanged, dialog, [this](int index) { tabDidSelect(index); });

    m_progIndicator = new QProgressBar(dialog);
    m_progIndicator->setObjectName(QStringLiteral("progIndicator"));
    // A range of 0 to 1 keeps this an ordinary bar; Qt would show a moving busy indicator for 0 to
    // 0.
    m_progIndicator->setRange(0, 1);
    m_progIndicator->setTextVisible(false);
    m_progIndicator->setMaximumWidth(120);
    m_progIndicator->hide();
    QPushButton* cancel = makeButton("CancelButton", QStringLiteral("Cancel"), [this] { cancelWindow(); });
    QPushButton* ok = makeButton("OKButton", QStringLiteral("OK"), [this] { OKClicked(); });
    ok->setDefault(true);

    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(m_addField);
    listButtons->addWidget(m_removeField);
    listButtons->addStretch(1);
    listButtons->addWidget(m_moveFieldUp);
    listButtons->addWidget(m_moveFieldDown);
    auto* headerRow = new QHBoxLayout;
    headerRow->addWidget(headerLabel);
    headerRow->addWidget(m_headerTitleField, 1);
    auto* left = new QVBoxLayout;
    left->addWidget(m_fieldDefinitions, 1);
    left->addLayout(listButtons);
    left->addLayout(headerRow);
    auto* right = new QVBoxLayout;
    right->addWidget(m_previewTitleLabel);
    right->addWidget(m_tabView, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_progIndicator);
    bottom->addStretch(1);
    bottom->addWidget(cancel);
    bottom->addWidget(ok);
    auto* layout = new QGridLayout(dialog);
    layout->addLayout(left, 0, 0);
    layout->addLayout(right, 0, 1);
    layout->addLayout(bottom, 1, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    dialog->resize(980, 560);

    // What the interface file's awakening did: the preview areas' document views, the second tab
    // only with a second level.
    for (QScrollArea* area : {m_scrollViewCollectible.data(), m_scrollViewSubCollectible.data()}) {
        // With the minimum size of 440 by 380 and an inset of 20, the view becomes 420 by 360.
        // setWidget hands it to the area, which deletes it.
        auto* view = new CBFlippedView;
        view->resize(area->minimumWidth() - kDocumentInset, area->minimumHeight() - kDocumentInset);
        area->setWidget(view);
    }
    // removeTab takes the page out of the tab bar but does not delete it, so
    // m_scrollViewSubCollectible still points to a live widget. It is hidden because it no longer
    // belongs to a tab.
    if (getTableViewTypes().size() < 2) {
        m_tabView->removeTab(1);
        m_subCollectibleTab->hide();
    }
    // The preview comes last, once the fields are loaded and it is settled which tabs exist.
    loadUserDefinedFields();
    updateTitles();
    showPreview();
}

// ---- Rows ----

bool CBUserDefinedFieldsWindowController::isLabelDefinition(const CBUserDefinedFieldDefinition* definition) const
{
    // Goes by pointer identity in the list of group rows, not by what the definition says of
    // itself. The const_cast only fits the pointer to the list's element type; nothing is changed.
    return definition && m_labelDefinitions.contains(const_cast<CBUserDefinedFieldDefinition*>(definition));
}

int CBUserDefinedFieldsWindowController::userDefinedFieldsCount() const
{
    int count = 0;
    for (const CBUserDefinedFieldDefinition* definition : m_userDefinedFields)
        if (!definition->deleted)
            ++count;
    return count;
}

// Matches the whole string, so a field for "1;2" is not found under "1". The result is sorted by
// fieldIndex, and the sort is stable, so fields with equal indexes keep their order in
// m_userDefinedFields.
QList<CBUserDefinedFieldDefinition*> CBUserDefinedFieldsWindowController::definitionsForTableViewTypes(
    const QString& tableViewTypes) const
{
    QList<CBUserDefinedFieldDefinition*> found;
    for (CBUserDefinedFieldDefinition* definition : m_userDefinedFields)
        if (!definition->deleted && definition->tableViewTypes == tableViewTypes)
            found.append(definition);
    std::stable_sort(found.begin(), found.end(), [](const auto* left, const auto* right) {
        return left->fieldIndex < right->fieldIndex;
    });
    return found;
}

// Counts in the order of m_userDefinedFields, unlike definitionsForTableViewTypes, which sorts by
// fieldIndex. n++ sits last in the condition so that only shown fields of this level advance the
// count. An index past the end, or a negative one, gives null.
CBUserDefinedFieldDefinition* CBUserDefinedFieldsWindowController::userDefinedFieldAtIndex(
    int index, const QString& tableViewTypes) const
{
    int n = 0;
    for (CBUserDefinedFieldDefinition* definition : m_userDefinedFields)
        if (!definition->deleted && definition->tableViewTypes == tableViewTypes && n++ == index)
            return definition;
    return nullptr;
}

// With groups the top rows are the group rows themselves. Without them they are the shown fields
// of the first level, in list order.
QList<CBUserDefinedFieldDefinition*> CBUserDefinedFieldsWindowController::topLevelRows() const
{
    if (hasGroups())
        return m_labelDefinitions;
    QList<CBUserDefinedFieldDefinition*> rows;
    const QString first = getTableViewTypes().value(0);
    for (CBUserDefinedFieldDefinition* definition : m_userDefinedFields)
        if (!definition->deleted && definition->tableViewTypes == first)
            rows.append(definition);
    return rows;
}

// Finds the group with exactly the same tableViewTypes. A group row passed in matches itself or an
// earlier group with the same string; null comes back when there are no groups or none fits.
CBUserDefinedFieldDefinition* CBUserDefinedFieldsWindowController::groupOf(
    const CBUserDefinedFieldDefinition* definition) const
{
    if (!definition)
        return nullptr;
    for (CBUserDefinedFieldDefinition* group : m_labelDefinitions)
        if (group->tableViewTypes == definition->tableViewTypes)
            return group;
    return nullptr;
}

// Rows as the list shows them, every group open: each group row, then its fields.
static QList<CBUserDefinedFieldDefinition*> flatRows(const CBUserDefinedFieldsWindowController& editor)
{
    if (!editor.hasGroups())
        return editor.topLevelRows();
    QList<CBUserDefinedFieldDefinition*> rows;
    // Two groups holding two fields and one field give rows 0 to 4: group, field, field, group,
    // field. Group rows therefore take up row numbers too, which moveField has to allow for.
    for (CBUserDefinedFieldDefinition* group : editor.labelDefinitions()) {
        rows.append(group);
        rows.append(editor.definitionsForTableViewTypes(group->tableViewTypes));
    }
    return rows;
}

// A row out of range, including -1, gives null, so the result of a failed findRowForDefinition can
// be passed straight to selectRow.
CBUserDefinedFieldDefinition* CBUserDefinedFieldsWindowController::userDefinedFieldAtRow(int row) const
{
    return flatRows(*this).value(row, nullptr);
}

// The reverse of userDefinedFieldAtRow. A definition that is not shown, such as one flagged
// deleted, gives -1.
int CBUserDefinedFieldsWindowController::findRowForDefinition(const CBUserDefinedFieldDefinition* definition) const
{
    return int(flatRows(*this).indexOf(const_cast<CBUserDefinedFieldDefinition*>(definition)));
}

int CBUserDefinedFieldsWindowController::selectedRow() const
{
    return findRowForDefinition(selectedDefinition());
}

CBUserDefinedFieldDefinition* CBUserDefinedFieldsWindowController::selectedDefinition() const
{
    if (!m_fieldDefinitions)
        return nullptr;
    const QModelIndexList selected = m_fieldDefinitions->selectionModel()->selectedRows();
    return selected.isEmpty() ? nullptr : m_model->definitionAt(selected.first());
}

// A row without a valid index clears the selection. Otherwise the index is made current as well as
// selected, across the whole row, so that keyboard moves go on from there.
void CBUserDefinedFieldsWindowController::selectRow(int row)
{
    if (!m_fieldDefinitions)
        return;
    const QModelIndex index = m_model->indexOf(userDefinedFieldAtRow(row));
    if (!index.isValid()) {
        m_fieldDefinitions->selectionModel()->clearSelection();
        return;
    }
    m_fieldDefinitions->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_fieldDefinitions->scrollTo(index);
}

// ---- Editing in the list ----

bool CBUserDefinedFieldsWindowController::shouldEditColumn(const QString& column, CBUserDefinedFieldDefinition* item)
{
    // Column and item are noted even when the answer turns out to be no; selectionDidChange clears
    // both. Group rows are refused whichever way they are recognised, by the list or by isLabel.
    m_editColumn = column;
    m_editItem = item;
    if (!item || isLabelDefinition(item) || item->isLabel())
        return false;
    if (column == kDefaultColumn && item->fieldType == CBUserDefinedField::TypeDate) {
        // The calendar runs once the list has finished asking.
        QTimer::singleShot(0, window(), [this, item] { runDatePanel(item); });
        // No inline editor opens for a date, since the popup takes its place. The timer has the
        // window as context, so a pending call is dropped if the window goes first.
        return false;
    }
    m_model->redisplay();
    return true;
}

QVariant CBUserDefinedFieldsWindowController::objectValue(const QString& column, const CBUserDefinedFieldDefinition* item,
                                                          bool editing) const
{
    if (!item)
        return {};
    // The name is tested before isLabel, so a group row shows its name while its other columns are
    // blank.
    if (column == kNameColumn)
        return item->fieldName;
    if (item->isLabel())
        return QString();
    if (column == kTypeColumn)
        return item->fieldTypeString();
    // The editor gets the stored value and the list the readable form of it. setObjectValue writes
    // back to the stored value.
    if (column == kDefaultColumn)
        return editing ? item->defaultValue : item->defaultStringValue();
    return {};
}

void CBUserDefinedFieldsWindowController::setObjectValue(const QVariant& value, const QString& column,
                                                         CBUserDefinedFieldDefinition* item)
{
    if (!item || item->isLabel())
        return;
    m_editColumn.clear();
    item->modified = true;
    if (column == kNameColumn) {
        item->changeFieldName(value.toString());
    } else if (column == kDefaultColumn) {
        // A check-box default is held as "0", "1" or an empty string. No value counts as "0"; any
        // other text, such as "2" or "true", ends up empty.
        if (item->fieldType == CBUserDefinedField::TypeCheckbox) {
            if (!value.isValid() || value.toString() == QStringLiteral("0"))
                item->defaultValue = QStringLiteral("0");
            else if (value.toString() == QStringLiteral("1"))
                item->defaultValue = QStringLiteral("1");
            else
                item->defaultValue = QString();
        } else {
            item->defaultValue = value.toString();
        }
    } else if (column == kTypeColumn) {
        const QString typeName = value.toString();
        const int newType = CBUserDefinedField::fieldTypeFromFullString(typeName);
        // Each test can settle the matter before the question is reached: a field added in this
        // session, a warning switched off, or a pair of types that needs no warning changes at
        // once. The question must stay last, because calling it opens a modal window and may store
        // the switch.
        const bool change = item->added || !switchIsOn(kPreferencesShowUDFChangeFieldTypeWarning)
                            || !warnForFieldTypeChange(item->fieldType, newType)
                            || confirmWithSwitch(kPreferencesShowUDFChangeFieldTypeWarning, QStringLiteral("Change Field Type"),
                                                 QStringLiteral("Changing the Field Type from %1 to %2 could cause data loss. Continue?")
                                                     .arg(item->fieldTypeString(), typeName));
        if (change)
            item->changeFieldTypeFromString(typeName);
    } else {
        item->modified = false;
    }
    m_model->redisplay();
    rebuildPreview();
}

// An edit belongs to the row it began in, so a new selection forgets the noted column and item.
void CBUserDefinedFieldsWindowController::selectionDidChange()
{
    m_model->redisplay();
    m_editColumn.clear();
    m_editItem = nullptr;
}

// Called from the timer in shouldEditColumn. The popup is owned by made, and the cast pointer only
// borrows it, so its date has to be read before this method returns.
void CBUserDefinedFieldsWindowController::runDatePanel(CBUserDefinedFieldDefinition* item)
{
    if (!item)
        return;
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCalendarPopupController"));
    auto* popup = dynamic_cast<CBCalendarPopupController*>(made.get());
    if (!popup) {
        CBDebugLog(QStringLiteral("No calendar popup: the date default stays as it is"));
        return;
    }
    popup->setRootDocument(rootDocument());
    popup->setClearHidden(false);
    popup->loadWindow();
    popup->placeNearMouse(QCursor::pos());
    // The stored default is read as day, month and four-digit year joined by hyphens, without
    // leading zeros. An empty or unreadable one opens the calendar at today.
    const QDate current = QDate::fromString(item->defaultValue, QStringLiteral("d-M-yyyy"));
    popup->setDate(current.isValid() ? current : QDate::currentDate());
    popup->showModal();
    // Only return code 1 changes the field. If the popup then holds no valid date, the default
    // becomes empty; any other code leaves it as it was.
    if (popup->returnCode() == 1) {
        const QDate date = popup->date();
        item->defaultValue = date.isValid() ? CBUserDefinedFieldDefinition::dateDefaultString(date.day(), date.month(), date.year())
                                            : QString();
        item->modified = true;
    }
    m_model->redisplay();
}

bool CBUserDefinedFieldsWindowController::warnForFieldTypeChange(int fromType, int toType) const
{
    return CBUserDefinedField::shouldWarnForChangeFieldType(fromType, toType);
}

// A preference that was never set counts as off, so the question is not asked. The value comes
// from the document when there is one and from the user defaults otherwise, the same choice
// confirmWithSwitch makes when it writes.
bool CBUserDefinedFieldsWindowController::switchIsOn(const QString& preferenceKey) const
{
    CBDocument* document = rootDocument();
    const QVariant value = document ? document->applicationPreferenceForKey(preferenceKey)
                                    : CBUserDefaults::standardUserDefaults().objectForKey(preferenceKey);
    return value.isValid() && value.toBool();
}

// Asks with a check box and returns true only for return code 1. When the message window cannot be
// made the answer is false, so the callers, which all treat false as a refusal, change nothing.
bool CBUserDefinedFieldsWindowController::confirmWithSwitch(const QString& preferenceKey, const QString& title,
                                                            const QString& message)
{
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCheckboxMessageController"));
    auto* question = dynamic_cast<CBCheckboxMessageController*>(made.get());
    if (!question) {
        CBDebugLog(QStringLiteral("No check-box message window: \"%1\" not asked, nothing changed").arg(title));
        return false;
    }
    question->setRootDocument(rootDocument());
    question->initWithTitle(title, message, kDoNotShowAgain, false);
    question->loadWindow();
    if (isWindowLoaded())
        centerWindowInCurrentWindow(question->window());
    question->showModal();
    // The box says not to show the message again, so ticked is stored as false, and switchIsOn
    // then skips the question next time. This is stored whatever the answer was, even after a
    // refusal.
    const bool on = !question->checkboxState();
    if (CBDocument* document = rootDocument())
        document->setApplicationPreference(on, preferenceKey);
    else
        CBUserDefaults::standardUserDefaults().setObject(on, preferenceKey);
    return question->returnCode() == 1;
}

// ---- Buttons ----

void CBUserDefinedFieldsWindowController::editNameOf(CBUserDefinedFieldDefinition* definition)
{
    if (!m_fieldDefinitions)
        return;
    const QModelIndex index = m_model->indexOf(definition, 0);
    if (index.isValid())
        m_fieldDefinitions->edit(index);
}

void CBUserDefinedFieldsWindowController::addField(int fieldType)
{
    CBUserDefinedFieldDefinition* definition = makeDefinition(fieldType);
    // Taken before the append, so it equals the new definition's position in the list: with four
    // definitions there, removed ones included, the new one gets 4.
    definition->fieldIndex = int(m_userDefinedFields.size());
    definition->fieldName = QStringLiteral("New Field");
    const CBUserDefinedFieldDefinition* selected = selectedDefinition();
    // A group row carries tableViewTypes as well, so selecting either a group or one of its fields
    // puts the new field in that group. With nothing selected it goes to the first level.
    definition->tableViewTypes = selected ? selected->tableViewTypes : getTableViewTypes().value(0);
    definition->added = true;
    m_userDefinedFields.append(definition);
    // The model has to learn of the new row before it can be selected and its editor opened.
    reloadFields();
    selectRow(findRowForDefinition(definition));
    editNameOf(definition);
    rebuildPreview();
}

void CBUserDefinedFieldsWindowController::removeField()
{
    CBUserDefinedFieldDefinition* definition = selectedDefinition();
    if (!definition || definition->isLabel())
        return;
    // A field added in this session goes without a question, as does any field once the warning is
    // switched off.
    if (!definition->added && switchIsOn(kPreferencesShowUDFDeleteWarning)
        && !confirmWithSwitch(kPreferencesShowUDFDeleteWarning, QStringLiteral("Delete Field"),
                              QStringLiteral("Deleting a field could cause data loss. Continue?")))
        return;
    // The definition is flagged, not taken out of the list, so shouldCancel still sees a change.
    // Clearing added leaves deleted as its one state, and the index of -1 sorts it before the
    // shown fields.
    definition->deleted = true;
    definition->added = false;
    definition->fieldIndex = -1;
    reloadFields();
    rebuildPreview();
}

void CBUserDefinedFieldsWindowController::moveFieldUp()
{
    moveField(-1);
}

void CBUserDefinedFieldsWindowController::moveFieldDown()
{
    moveField(1);
}

// Swaps the selected field with the row above (-1) or below (1). Rows count group rows too, and a
// group row as neighbour ends the move, so a field cannot leave its group this way; that takes a
// drag.
void CBUserDefinedFieldsWindowController::moveField(int direction)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const int rows = int(flatRows(*this).size());
    if ((direction < 0 && row == 0) || (direction > 0 && row == rows - 1))
        return;
    CBUserDefinedFieldDefinition* field = userDefinedFieldAtRow(row);
    CBUserDefinedFieldDefinition* neighbour = userDefinedFieldAtRow(row + direction);
    if (!field || field->isLabel() || !neighbour || neighbour->isLabel())
        return;
    // An index of 0 cannot go lower: -1 is what removeField gives to removed fields.
    if (direction < 0 && field->fieldIndex < 1)
        return;
    // Shown neighbours are one apart: a removed field sorts to the start of its group.
    field->fieldIndex += direction;
    // Moving up from index 3 past a neighbour at 2 makes the field 2 and the neighbour 3, so the
    // two trade places and no other index changes.
    neighbour->fieldIndex -= direction;
    reloadFields();
    selectRow(row + direction);
    rebuildPreview();
}

// True means nothing has changed and the caller may go on at once. Otherwise the sheet is put up
// and false returned straight away; the answer arrives later in didEndShouldCancelAlert.
bool CBUserDefinedFieldsWindowController::shouldCancel()
{
    bool changed = false;
    for (const CBUserDefinedFieldDefinition* definition : m_userDefinedFields)
        changed = changed || definition->modified || definition->deleted || definition->added;
    if (!changed)
        return true;
    CBAlert alert;
    alert.messageText = QStringLiteral("Discard field changes?");
    alert.informativeText = QStringLiteral("You have made changes to the fields. Cancelling will lose these changes. Continue?");
    // The order matters: Yes is the second button, and didEndShouldCancelAlert compares with
    // CBAlertSecondButtonReturn.
    alert.buttons = {QStringLiteral("No"), QStringLiteral("Yes")};
    CBModalRunner::shared().beginAlertSheet(alert, window(), [this](int code, bool) { didEndShouldCancelAlert(code); });
    return false;
}

void CBUserDefinedFieldsWindowController::didEndShouldCancelAlert(int returnCode)
{
    // Calls the base class directly. This class's own cancelWindow would find the same changes and
    // ask again.
    if (returnCode == CBAlertSecondButtonReturn)
        CBWindowController::cancelWindow();
}

void CBUserDefinedFieldsWindowController::cancelWindow()
{
    if (shouldCancel())
        CBWindowController::cancelWindow();
}

// ---- Drags ----

bool CBUserDefinedFieldsWindowController::beginDrag(CBUserDefinedFieldDefinition* definition)
{
    // Group rows and removed fields cannot be dragged. The item is remembered here because
    // acceptDrop is told only the target.
    if (!definition || definition->isLabel() || definition->deleted)
        return false;
    m_draggingItem = definition;
    return true;
}

bool CBUserDefinedFieldsWindowController::acceptDrop(CBUserDefinedFieldDefinition* onto, int childIndex)
{
    CBUserDefinedFieldDefinition* dragged = m_draggingItem;
    // Cleared before any test, so a refused drop leaves no item behind for the next one.
    m_draggingItem = nullptr;
    if (!dragged)
        return false;
    // Onto a field: nothing moves.
    if (onto && !onto->isLabel())
        return false;
    // Where it goes: before `anchor`, or after it, or last when there is none.
    CBUserDefinedFieldDefinition* anchor = nullptr;
    bool after = false;
    if (onto) {
        // The question is only for a move into a group of a single level: "1" splits into one part
        // and may ask, "1;2" into two and does not. A refusal returns before anything has changed.
        const int levelCount = int(onto->tableViewTypes.split(QLatin1Char(';')).size());
        if (onto->tableViewTypes != dragged->tableViewTypes && levelCount == 1
            && switchIsOn(kPreferencesShowUDFChangeTableViewTypeWarning)
            && !confirmWithSwitch(kPreferencesShowUDFChangeTableViewTypeWarning, QStringLiteral("Change Type"),
                                  QStringLiteral("Changing the type could cause data loss. Continue?")))
            return false;
        // Read before the dragged field takes on the new tableViewTypes, so a field from another
        // group is not yet among these. For a group A, B, C, childIndex 1 means before B and 3
        // means after C; a negative one counts as 0, the front.
        const QList<CBUserDefinedFieldDefinition*> group = definitionsForTableViewTypes(onto->tableViewTypes);
        const int k = std::max(childIndex, 0);
        if (k < group.size()) {
            anchor = group.at(k);
        } else if (!group.isEmpty()) {
            anchor = group.last();
            after = true;
        }
        dragged->tableViewTypes = onto->tableViewTypes;
    } else {
        // With no group as target, childIndex counts the shown fields only. Outside their range
        // there is no anchor and the field goes to the end.
        QList<CBUserDefinedFieldDefinition*> shown;
        for (CBUserDefinedFieldDefinition* definition : m_userDefinedFields)
            if (!definition->deleted)
                shown.append(definition);
        if (childIndex >= 0 && childIndex < shown.size())
            anchor = shown.at(childIndex);
    }
    // When the anchor is the dragged field itself, it already stands where it was dropped. Going
    // on would remove it and then search for it in vain.
    if (anchor != dragged) {
        // Removed first, so the anchor's position is looked up in the shortened list. Dragging A
        // before C in A, B, C, D leaves B, C, D, where C is at 1, and gives B, A, C, D.
        m_userDefinedFields.removeOne(dragged);
        if (!anchor)
            m_userDefinedFields.append(dragged);
        else
            m_userDefinedFields.insert(m_userDefinedFields.indexOf(anchor) + (after ? 1 : 0), dragged);
    }
    dragged->modified = true;
    // The list order now decides, so each fieldIndex is set to its position, from 0 up. This has
    // to come before reloadFields, since the rows of a group are sorted by fieldIndex.
    for (int position = 0; position < m_userDefinedFields.size(); ++position)
        m_userDefinedFields.at(position)->fieldIndex = position;
    reloadFields();
    selectRow(findRowForDefinition(dragged));
    rebuildPreview();
    return true;
}

// ---- Closing ----

bool CBUserDefinedFieldsWindowController::windowShouldClose()
{
    // The close button: with nothing changed it ends as OK does; otherwise the question decides.
    // The close itself does not go on, and the commit runs once it has been turned down: hiding
    // the window inside the close would end its run as closed, not with 1.
    if (shouldCancel())
        QTimer::singleShot(0, window(), [this] { commitWindow(); });
    // With changes the sheet is now up, and its Yes button ends the window through the base
    // class's cancelWindow.
    return false;
}

void CBUserDefinedFieldsWindowController::windowWillClose()
{
    CBWindowController::windowWillClose();
    removeUserDefinedFields();
    // The lists and the noted items hold plain pointers, so they are emptied together. The model
    // reloads last, when there are no rows left for it to find.
    m_userDefinedFields.clear();
    m_labelDefinitions.clear();
    m_editItem = nullptr;
    m_draggingItem = nullptr;
    m_model->reload();
}

// ---- Titles ----

QString CBUserDefinedFieldsWindowController::tabTitle() const
{
    // With one level the tab carries the user's own title, or "User Defined" when that is blank.
    // With two, each tab is named after its level: for "1;2" this asks the delegate for the name
    // of type 1 and tabSubCollectibleTitle for that of type 2.
    const QStringList levels = getTableViewTypes();
    if (levels.size() < 2) {
        const QString header = CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesUDFHeaderTitle);
        return header.isEmpty() ? QStringLiteral("User Defined") : header;
    }
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->getNameForTableViewType(levels.first().toInt()) : QString();
}

QString CBUserDefinedFieldsWindowController::tabSubCollectibleTitle() const
{
    const QStringList levels = getTableViewTypes();
    if (levels.size() < 2)
        return QString();
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->getNameForTableViewType(levels.at(1).toInt()) : QString();
}

// Uses the user's title even with two levels, where tabTitle shows the name of the first level
// instead.
QString CBUserDefinedFieldsWindowController::previewTitle() const
{
    const QString header = CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesUDFHeaderTitle);
    return QStringLiteral("Preview of \"%1\" tab").arg(header.isEmpty() ? QStringLiteral("User Defined") : header);
}

// Both titles are computed from the stored text and have no setter to announce a change, so the
// notifications are sent by hand for anyone observing these keys. The window's own labels are then
// set directly by updateTitles.
void CBUserDefinedFieldsWindowController::controlTextDidChange()
{
    willChangeValueForKey(QStringLiteral("previewTitle"));
    didChangeValueForKey(QStringLiteral("previewTitle"));
    willChangeValueForKey(QStringLiteral("tabTitle"));
    didChangeValueForKey(QStringLiteral("tabTitle"));
    updateTitles();
}

void CBUserDefinedFieldsWindowController::updateTitles()
{
    if (m_previewTitleLabel)
        m_previewTitleLabel->setText(previewTitle());
    if (m_tabView) {
        m_tabView->setTabText(0, tabTitle());
        // The second tab is missing when there is one level, because windowDidLoad has removed it.
        if (m_tabView->count() > 1)
            m_tabView->setTabText(1, tabSubCollectibleTitle());
    }
}
