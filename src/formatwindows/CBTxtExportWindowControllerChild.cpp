/*
 * Runs the text export window: for the collection's main records in the base class, and for tracks
 * in the child class while the track list is shown. Each setter stores a choice, puts it into its
 * control and asks for a new preview, so clicks, restored preferences and calls by key share one
 * path. awakeFromNib reads the stored choices and exportButtonClicked writes them back before it
 * starts the exporter. collectiblesToExport picks and orders the records through allObjects,
 * selectedItems and getCollectibleEntityName, which the child defines anew. One CBTxtExport object
 * makes both the preview and the file, so the preview stands still while an export runs.
 */
#include "formatwindows/CBTxtExportWindowControllerChild.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBArrayController.h"
#include "platform/CBTreeController.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBExportTarget.h"
#include "shell/CBMainWindowAccess.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// May be null, so each caller tests it and falls back to an empty or album result.
CBApplicationDelegate* txtExportDelegate()
{
    return CBApplication::sharedApplication()->delegate();
}

// Gives an empty string when there is no registry or no key, which the callers read as no column
// to name.
QString txtExportColumnHeader(const QString& key)
{
    const CBMetadataRegistry* registry = CBProduct::currentRegistry();
    return registry && !key.isEmpty() ? registry->tableColumnMetadataForKey(key).columnHeader : QString();
}

// An empty header gives an empty label instead of a sentence with its end missing.
QString txtExportSortOn(const QString& header)
{
    return header.isEmpty() ? QString() : QStringLiteral("Sort on %1").arg(header);
}

} // namespace

CB_REGISTER_CLASS(CBTxtExportWindowController, CBWindowController)
{
    using T = CBTxtExportWindowController;
    cls.addKey(QStringLiteral("windowNibName"), &T::windowNibName);
    cls.addKey(QStringLiteral("exportFileName"), &T::exportFileName, &T::setExportFileName);
    cls.addKey(QStringLiteral("allSelectedRadioStatus"), &T::allSelectedRadioStatus, &T::setAllSelectedRadioStatus);
    cls.addKey(QStringLiteral("useCustomSortingRadioIndex"), &T::useCustomSortingRadioIndex,
               &T::setUseCustomSortingRadioIndex);
    cls.addKey(QStringLiteral("shouldIncludeFieldNames"), &T::shouldIncludeFieldNames, &T::setShouldIncludeFieldNames);
    cls.addKey(QStringLiteral("textExportDelimiter"), &T::textExportDelimiter, &T::setTextExportDelimiter);
    cls.addKey(QStringLiteral("textExportQualifier"), &T::textExportQualifier, &T::setTextExportQualifier);
    cls.addKey(QStringLiteral("textExportLineBreakReplacement"), &T::textExportLineBreakReplacement,
               &T::setTextExportLineBreakReplacement);
    // The keys from here on have no setter: their texts and states are worked out at each call
    // from the open collection and the selection.
    cls.addKey(QStringLiteral("whatToExportString"), &T::whatToExportString);
    cls.addKey(QStringLiteral("allItemsString"), &T::allItemsString);
    cls.addKey(QStringLiteral("selectedItemsString"), &T::selectedItemsString);
    cls.addKey(QStringLiteral("selectedItemsEnabled"), &T::selectedItemsEnabled);
    cls.addKey(QStringLiteral("mainSortDescriptionString"), &T::mainSortDescriptionString);
    cls.addKey(QStringLiteral("customSortDescriptionString"), &T::customSortDescriptionString);
    // These methods take no sender, so the argument list that comes with a selector is dropped.
    auto action = [&cls](const char* selector, void (T::*member)()) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)();
            return QVariant();
        });
    };
    action("browseButtonClicked:", &T::browseButtonClicked);
    action("exportButtonClicked:", &T::exportButtonClicked);
    action("cancelButtonClicked:", &T::cancelButtonClicked);
    action("progressCancelButtonClicked:", &T::progressCancelButtonClicked);
    action("showTableColumnEditor:", &T::showTableColumnEditor);
    action("showSortFieldEditor:", &T::showSortFieldEditor);
    action("updatePreviewString", &T::updatePreviewString);
}

// Adds no keys or operations of its own; the second argument names the class it builds on.
CB_REGISTER_CLASS(CBTxtExportWindowControllerChild, CBTxtExportWindowController) {}

// One exporter is made here and serves the window for its whole life, for previews and for the
// file.
CBTxtExportWindowController::CBTxtExportWindowController()
    : m_txtExport(std::make_unique<CBTxtExport>(this))
{
}

// The cell goes null before anything else, so that a save panel answered late finds no window.
CBTxtExportWindowController::~CBTxtExportWindowController()
{
    *m_alive = nullptr;
    // Stops a running export and waits for its thread before anything it asks goes.
    m_txtExport.reset();
}

// ---- Settings ----

void CBTxtExportWindowController::setAllSelectedRadioStatus(int status)
{
    // 0 exports all records, any other value the selected ones. The value is kept even before the
    // radio buttons exist.
    m_allSelectedRadioStatus = status;
    if (m_whatToExportMatrix && m_whatToExportMatrix->button(status))
        m_whatToExportMatrix->button(status)->setChecked(true);
    updatePreviewString();
}

void CBTxtExportWindowController::setUseCustomSortingRadioIndex(int index)
{
    // 0 stands for custom sorting and 1 for the main list's order, the same numbers as the button
    // ids and the stored preference.
    m_useCustomSortingRadioIndex = index;
    if (m_sortingChoice && m_sortingChoice->button(index))
        m_sortingChoice->button(index)->setChecked(true);
    updateSortButton();
    updatePreviewString();
}

void CBTxtExportWindowController::setShouldIncludeFieldNames(bool include)
{
    // The box is connected through clicked, which setChecked does not raise, so setting it from
    // here does not loop.
    m_shouldIncludeFieldNames = include;
    if (m_fieldNamesBox)
        m_fieldNamesBox->setChecked(include);
    updatePreviewString();
}

void CBTxtExportWindowController::setTextExportDelimiter(int row)
{
    // The row is the value itself: it goes unchanged to the exporter and into the preferences. The
    // popup exists from windowDidLoad on.
    m_textExportDelimiter = row;
    if (m_delimiterPopup && row >= 0 && row < m_delimiterPopup->count())
        m_delimiterPopup->setCurrentIndex(row);
    updatePreviewString();
}

void CBTxtExportWindowController::setTextExportQualifier(int row)
{
    // As with the delimiter, the popup follows the value. Its activated signal answers the user
    // alone, so setCurrentIndex causes no second call.
    m_textExportQualifier = row;
    if (m_qualifierPopup && row >= 0 && row < m_qualifierPopup->count())
        m_qualifierPopup->setCurrentIndex(row);
    updatePreviewString();
}

void CBTxtExportWindowController::setTextExportLineBreakReplacement(int row)
{
    m_textExportLineBreakReplacement = row;
    if (m_lineBreakPopup && row >= 0 && row < m_lineBreakPopup->count())
        m_lineBreakPopup->setCurrentIndex(row);
    updatePreviewString();
}

void CBTxtExportWindowController::setExportFileName(const QString& path)
{
    // Unlike the other choices, which are stored when an export starts, the path goes into the
    // preferences at each change.
    m_exportFileName = path;
    CBUserDefaults::standardUserDefaults().setObject(path, kPreferencesTxtExportTxtFileDirectory);
    if (m_fileField)
        m_fileField->setText(path);
}

void CBTxtExportWindowController::updateSortButton()
{
    // The sort fields matter for custom sorting, choice 0, so the button is off for the main
    // list's order.
    if (m_editCustomSortFieldsButton)
        m_editCustomSortFieldsButton->setEnabled(m_useCustomSortingRadioIndex == 0);
}

// ---- Labels ----

QString CBTxtExportWindowController::whatToExportString() const
{
    return QStringLiteral("%1 to export").arg(CBFormatWindowParts::collectiblesName());
}

QString CBTxtExportWindowController::allItemsString() const
{
    return CBFormatWindowParts::allCollectiblesString(context(), getCollectibleEntityName());
}

bool CBTxtExportWindowController::selectedItemsEnabled() const
{
    // Asks about the kind of the selected rows too, not just whether there are some.
    return CBFormatWindowParts::selectionIsCollectibles(selectedMainItems());
}

QString CBTxtExportWindowController::selectedItemsString() const
{
    return CBFormatWindowParts::selectedCollectiblesString(selectedMainItems());
}

QString CBTxtExportWindowController::mainSortDescriptionString() const
{
    const CBDocument* document = rootDocument();
    const CBApplicationDelegate* delegate = txtExportDelegate();
    if (!document || !delegate)
        return QString();
    // Holds either a column's sort key or the word custom, which points to a set of sort fields
    // stored under another preference.
    const QString sortKey = document->applicationPreferenceForKey(kPreferencesListTableSort).toString();
    if (sortKey.isEmpty())
        return QString();
    if (sortKey == u"custom") {
        // This is the main list's own set. The one chosen for the export is read in
        // customSortDescriptionString.
        const QString uuid = document->applicationPreferenceForKey(delegate->preferencesCurrentSortFieldSet()).toString();
        // The method is const but the lookup wants a document it may change, hence the cast.
        std::unique_ptr<CBTableColumnSet> set =
            CBTableColumnSet::sortFieldSetForType(1, const_cast<CBDocument*>(document), uuid);
        const QStringList keys = set ? set->columnKeys() : QStringList();
        // value(0) gives an empty key for a set without columns, and the label then comes out
        // empty. Otherwise the first field alone is named, even when the set has more.
        return txtExportSortOn(txtExportColumnHeader(keys.value(0)));
    }
    const CBMetadataRegistry* registry = CBProduct::currentRegistry();
    return txtExportSortOn(registry ? registry->tableColumnMetadataForSortKey(sortKey).columnHeader : QString());
}

QString CBTxtExportWindowController::customSortDescriptionString() const
{
    CBDocument* document = rootDocument();
    QString header;
    if (document) {
        const QString uuid = document->applicationPreferenceForKey(kPreferencesTxtExportSortFieldSet).toString();
        std::unique_ptr<CBTableColumnSet> set = CBTableColumnSet::sortFieldSetForType(1, document, uuid);
        // A missing collection, set or column leaves the header empty.
        if (set && !set->columnKeys().isEmpty())
            header = txtExportColumnHeader(set->columnKeys().constFirst());
    }
    // Without a header the label names the kind of record instead of staying blank, unlike the
    // main order's label.
    return QStringLiteral("Sort on %1").arg(header.isEmpty() ? CBFormatWindowParts::collectiblesName() : header);
}

// ---- Records ----

CBManagedObjectContext* CBTxtExportWindowController::context() const
{
    return CBFormatWindowParts::storeContext(rootDocument(), m_context);
}

std::shared_ptr<CBPersistentStoreCoordinator> CBTxtExportWindowController::exportStoreCoordinator() const
{
    return rootDocument() ? rootDocument()->persistentStoreCoordinator() : nullptr;
}

QList<CBObject*> CBTxtExportWindowController::selectedMainItems() const
{
    return CBFormatWindowParts::mainWindowSelection(rootDocument());
}

QString CBTxtExportWindowController::getCollectibleEntityName() const
{
    // This name decides what collectiblesToExport fetches and which selected rows it keeps, so it
    // has to be an entity of the store.
    const CBApplicationDelegate* delegate = txtExportDelegate();
    return delegate ? delegate->collectibleEntityName() : QStringLiteral("Album");
}

QList<CBObject*> CBTxtExportWindowController::allObjects() const
{
    CBDocument* document = rootDocument();
    if (!document || !document->allRootObjectsController())
        return {};
    const QList<CBObject*>& all = document->allRootObjectsController()->arrangedObjects();
    // In the main list's order: the collection's records are kept in no order of the list's own.
    auto* mainWindow = dynamic_cast<CBMainWindowAccess*>(document->layoutController());
    const QList<CBSortDescriptor> descriptors = mainWindow ? mainWindow->getCurrentSortDescriptors() : QList<CBSortDescriptor>();
    if (descriptors.isEmpty())
        return all;
    // The sort works on a copy made of variants, so the controller's list keeps its order.
    QVariantList values = CBVariantList(all);
    CBSortDescriptor::sortList(values, descriptors);
    QList<CBObject*> ordered;
    ordered.reserve(values.size());
    for (const QVariant& value : std::as_const(values))
        ordered.append(CBObjectFromVariant(value));
    return ordered;
}

QList<CBObject*> CBTxtExportWindowController::selectedItems() const
{
    return selectedMainItems();
}

QList<CBSortDescriptor> CBTxtExportWindowController::getCurrentSortDescriptors() const
{
    CBDocument* document = rootDocument();
    const CBApplicationDelegate* delegate = txtExportDelegate();
    const CBMetadataRegistry* registry = CBProduct::currentRegistry();
    // An empty list means no sorting here; the caller then leaves the records in the order it
    // found them.
    if (m_useCustomSortingRadioIndex != 0 || !document || !delegate || !registry)
        return {};
    // The export's own sort set goes first, and the main list's current one stands in until the
    // user has chosen one.
    QString uuid = document->applicationPreferenceForKey(kPreferencesTxtExportSortFieldSet).toString();
    if (uuid.isEmpty())
        uuid = document->applicationPreferenceForKey(delegate->preferencesCurrentSortFieldSet()).toString();
    if (uuid.isEmpty())
        return {};
    // An absent set sorts nothing: the export window does not make one.
    std::unique_ptr<CBTableColumnSet> set = CBTableColumnSet::sortFieldSetForType(1, document, uuid);
    if (!set)
        return {};
    QList<CBSortDescriptor> descriptors;
    // The descriptors follow the order of the set's columns, so the first field leads and the
    // later ones settle ties.
    for (CBTableColumn* column : set->columns()) {
        const _CBTableColumnMetadata record = registry->tableColumnMetadataForKey(column->columnKey());
        // A column the registry does not know is passed over, and the remaining ones still sort.
        if (CBTableColumnMetadataIsNull(record))
            continue;
        // A column that names no comparison of its own gets the plain compare:.
        CBSortDescriptor descriptor(record.columnSortKeyPath, column->ascending(),
                                    record.columnSortSelector.isEmpty() ? QStringLiteral("compare:")
                                                                         : record.columnSortSelector);
        // Records without a value go to the end, so the list does not open with blanks.
        descriptor.setMissingValuesLast(true);
        descriptors.append(descriptor);
    }
    return descriptors;
}

QList<CBObject*> CBTxtExportWindowController::collectiblesToExport(bool preview)
{
    // Takes the list by value because it shortens it. A full export gets its records back whole.
    const auto firstForPreview = [preview](QList<CBObject*> records) {
        if (preview && records.size() > CBTxtExport::kPreviewCount)
            records.resize(CBTxtExport::kPreviewCount);
        return records;
    };
    // Does nothing unless custom sorting is chosen, since getCurrentSortDescriptors is empty
    // otherwise.
    const auto sorted = [this](const QList<CBObject*>& records) {
        const QList<CBSortDescriptor> descriptors = getCurrentSortDescriptors();
        if (descriptors.isEmpty())
            return records;
        QVariantList values = CBVariantList(records);
        CBSortDescriptor::sortList(values, descriptors);
        QList<CBObject*> ordered;
        for (const QVariant& value : values)
            ordered.append(CBObjectFromVariant(value));
        return ordered;
    };
    const QString entity = getCollectibleEntityName();
    const auto ofEntity = [&entity](const QList<CBObject*>& objects) {
        // Folder rows and other kinds have no line.
        QList<CBObject*> records;
        // The cast gives null for rows that are no stored records, and the name test drops records
        // of other entities, so a selected folder adds no line.
        for (CBObject* object : objects)
            if (auto* managed = dynamic_cast<CBManagedObject*>(object); managed && managed->entityName() == entity)
                records.append(object);
        return records;
    };

    // A preview cuts the selection down first and sorts what is left, so its cost does not grow
    // with the selection. Its lines are thus a sample and need not be the first lines of the file.
    // With the main list's order the selection keeps the order it came in.
    if (m_allSelectedRadioStatus != 0)
        return sorted(firstForPreview(ofEntity(selectedItems())));
    if (m_useCustomSortingRadioIndex == 0) {
        // With custom sorting the list's order does not matter, so the records are fetched from
        // the store by entity name and sorted afterwards. Without a context there is nothing to
        // export.
        CBManagedObjectContext* own = context();
        if (!own)
            return {};
        CBFetchRequest request(entity);
        // The limit goes into the request, so a preview does not fetch the whole collection for a
        // few lines.
        if (preview)
            request.setFetchLimit(CBTxtExport::kPreviewCount);
        QList<CBObject*> records;
        for (CBManagedObject* object : own->executeFetchRequest(request))
            records.append(object);
        return sorted(records);
    }
    // Here the order is settled before the cut, so the preview shows the first records in the
    // order of the list.
    return firstForPreview(ofEntity(allObjects()));
}

QStringList CBTxtExportWindowController::exportColumnKeys() const
{
    CBDocument* document = rootDocument();
    const CBApplicationDelegate* delegate = txtExportDelegate();
    if (!document || !delegate)
        return {};
    // The export's own column set goes first, then the one the main list uses. When neither leads
    // to a set the list of columns is empty.
    QString uuid = document->applicationPreferenceForKey(kPreferencesCurrentTxtExportColumnSet).toString();
    if (uuid.isEmpty())
        uuid = document->applicationPreferenceForKey(delegate->preferencesCurrentColumnSet()).toString();
    std::unique_ptr<CBTableColumnSet> set = CBTableColumnSet::columnSetInDocument(document, uuid);
    return set ? set->columnKeys() : QStringList();
}

// ---- The window ----

void CBTxtExportWindowController::windowDidLoad()
{
    // Builds the controls without their stored values; awakeFromNib fills them at the end.
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("TxtExport"));
    dialog->setWindowTitle(QStringLiteral("Export Text File"));
    dialog->resize(720, 600);

    auto* layout = new QVBoxLayout(dialog);

    // A typed name passes through exportFileFromField together with the present path before it is
    // stored, so the field is not taken word for word.
    m_fileField = CBFormatWindowParts::addFileRow(
        dialog, layout, QStringLiteral("exportFileName"), [this] { browseButtonClicked(); },
        [this](const QString& text) { setExportFileName(CBFormatWindowParts::exportFileFromField(text, m_exportFileName)); });

    auto* choices = new QHBoxLayout;
    auto* what = new QGroupBox(whatToExportString(), dialog);
    what->setObjectName(QStringLiteral("whatToExport"));
    auto* whatLayout = new QVBoxLayout(what);
    // The ids given below, 0 for all and 1 for selected, are what setAllSelectedRadioStatus
    // receives.
    m_whatToExportMatrix = new QButtonGroup(dialog);
    // Both radio buttons start without text, because their labels carry counts that awakeFromNib
    // asks for.
    m_allRadio = new QRadioButton(what);
    m_allRadio->setObjectName(QStringLiteral("allSelectedRadioStatus0"));
    m_selectedRadio = new QRadioButton(what);
    m_selectedRadio->setObjectName(QStringLiteral("allSelectedRadioStatus1"));
    m_whatToExportMatrix->addButton(m_allRadio, 0);
    m_whatToExportMatrix->addButton(m_selectedRadio, 1);
    whatLayout->addWidget(m_allRadio);
    whatLayout->addWidget(m_selectedRadio);
    whatLayout->addStretch(1);
    QObject::connect(m_whatToExportMatrix, &QButtonGroup::idClicked, dialog,
                     [this](int status) { setAllSelectedRadioStatus(status); });
    choices->addWidget(what, 1);

    auto* order = new QGroupBox(QStringLiteral("Order"), dialog);
    auto* orderLayout = new QGridLayout(order);
    m_sortingChoice = new QButtonGroup(dialog);
    auto* mainOrder = new QRadioButton(QStringLiteral("As in the main list"), order);
    mainOrder->setObjectName(QStringLiteral("useCustomSortingRadioIndex1"));
    auto* customOrder = new QRadioButton(QStringLiteral("Custom sorting"), order);
    customOrder->setObjectName(QStringLiteral("useCustomSortingRadioIndex0"));
    // The ids run against the order on screen: custom sorting is shown second but has id 0. The
    // numbers are stored in the preferences, so they must not be swapped to match the layout.
    m_sortingChoice->addButton(customOrder, 0);
    m_sortingChoice->addButton(mainOrder, 1);
    m_mainSortLabel = new QLabel(order);
    m_mainSortLabel->setObjectName(QStringLiteral("mainSortDescription"));
    m_customSortLabel = new QLabel(order);
    m_customSortLabel->setObjectName(QStringLiteral("customSortDescription"));
    m_editCustomSortFieldsButton = new QPushButton(QStringLiteral("Sort Fields…"), order);
    m_editCustomSortFieldsButton->setObjectName(QStringLiteral("editCustomSortFieldsButton"));
    // Keeps Return for the Export button; in a QDialog each push button would otherwise be a
    // candidate.
    m_editCustomSortFieldsButton->setAutoDefault(false);
    QObject::connect(m_editCustomSortFieldsButton, &QPushButton::clicked, dialog, [this] { showSortFieldEditor(); });
    orderLayout->addWidget(mainOrder, 0, 0);
    orderLayout->addWidget(m_mainSortLabel, 0, 1);
    orderLayout->addWidget(customOrder, 1, 0);
    orderLayout->addWidget(m_customSortLabel, 1, 1);
    orderLayout->addWidget(m_editCustomSortFieldsButton, 2, 0, 1, 2, Qt::AlignLeft);
    orderLayout->setColumnStretch(1, 1);
    QObject::connect(m_sortingChoice, &QButtonGroup::idClicked, dialog,
                     [this](int index) { setUseCustomSortingRadioIndex(index); });
    choices->addWidget(order, 1);
    layout->addLayout(choices);

    auto* format = new QGroupBox(QStringLiteral("Format"), dialog);
    auto* formatLayout = new QGridLayout(format);
    // The boxes get the group as parent, which deletes them; the item order given here becomes the
    // row number.
    const auto popup = [format](const char* name, const QStringList& items) {
        auto* box = new QComboBox(format);
        box->setObjectName(QLatin1String(name));
        box->addItems(items);
        return box;
    };
    // The rows are the format's table rows.
    m_delimiterPopup = popup("textExportDelimiter", {QStringLiteral("Semicolon ( ; )"), QStringLiteral("Comma ( , )"),
                                                     QStringLiteral("Tab"), QStringLiteral("Space")});
    // The row numbers are also what the preferences keep: 2 means no qualifier. A row put in
    // between would change the meaning of choices already stored.
    m_qualifierPopup = popup("textExportQualifier",
                             {QStringLiteral("Double quote ( \" )"), QStringLiteral("Single quote ( ' )"), QStringLiteral("None")});
    m_lineBreakPopup = popup("textExportLineBreakReplacement", {QStringLiteral("Space"), QStringLiteral("Line feed")});
    formatLayout->addWidget(new QLabel(QStringLiteral("Delimiter:"), format), 0, 0);
    formatLayout->addWidget(m_delimiterPopup, 0, 1);
    formatLayout->addWidget(new QLabel(QStringLiteral("Qualifier:"), format), 0, 2);
    formatLayout->addWidget(m_qualifierPopup, 0, 3);
    formatLayout->addWidget(new QLabel(QStringLiteral("Line breaks:"), format), 0, 4);
    formatLayout->addWidget(m_lineBreakPopup, 0, 5);
    m_fieldNamesBox = new QCheckBox(QStringLiteral("Include field names"), format);
    m_fieldNamesBox->setObjectName(QStringLiteral("shouldIncludeFieldNames"));
    formatLayout->addWidget(m_fieldNamesBox, 1, 0, 1, 3);
    auto* columnsButton = new QPushButton(QStringLiteral("Columns…"), format);
    columnsButton->setObjectName(QStringLiteral("showTableColumnEditor"));
    columnsButton->setAutoDefault(false);
    QObject::connect(columnsButton, &QPushButton::clicked, dialog, [this] { showTableColumnEditor(); });
    formatLayout->addWidget(columnsButton, 1, 5, Qt::AlignRight);
    // Column 6 holds nothing and takes the spare width, so the popups stay together on the left.
    formatLayout->setColumnStretch(6, 1);
    // activated answers a choice by the user. currentIndexChanged would also answer
    // setCurrentIndex and run the setter again from inside itself.
    QObject::connect(m_delimiterPopup, &QComboBox::activated, dialog, [this](int row) { setTextExportDelimiter(row); });
    QObject::connect(m_qualifierPopup, &QComboBox::activated, dialog, [this](int row) { setTextExportQualifier(row); });
    QObject::connect(m_lineBreakPopup, &QComboBox::activated, dialog,
                     [this](int row) { setTextExportLineBreakReplacement(row); });
    QObject::connect(m_fieldNamesBox, &QCheckBox::clicked, dialog, [this](bool on) { setShouldIncludeFieldNames(on); });
    layout->addWidget(format);

    layout->addWidget(new QLabel(QStringLiteral("Preview:"), dialog));
    m_preview = new QPlainTextEdit(dialog);
    m_preview->setObjectName(QStringLiteral("txtExportPreview"));
    m_preview->setReadOnly(true);
    // Lines never wrap: the view scrolls sideways instead.
    m_preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With letters of one width, delimiters and spaces are easier to tell apart in the preview.
    m_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(m_preview, 1);

    CBFormatWindowParts::addCancelAndDefaultButtons(
        dialog, layout, QStringLiteral("Export"), QStringLiteral("exportButton"), [this] { cancelButtonClicked(); },
        [this] { exportButtonClicked(); });

    // Comes last because it writes to the radio buttons and sort labels without testing that they
    // exist.
    awakeFromNib();
}

void CBTxtExportWindowController::awakeFromNib()
{
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    // The last export file, while its folder is there.
    const QString file = defaults.stringForKey(kPreferencesTxtExportTxtFileDirectory);
    // The setter stores the path again, so a proposal that replaced the old one is remembered as
    // well.
    setExportFileName(CBExportTarget::proposedFile(file, QStringLiteral("export.txt")));
    // Reading a number cannot tell a missing key from a stored 0, so the object is looked up
    // first. For the sorting choice the difference counts: missing gives 1, the main list's order,
    // while a stored 0 means custom.
    const auto stored = [&defaults](const QString& key, int fallback) {
        return CBIsNil(defaults.objectForKey(key)) ? fallback : int(defaults.integerForKey(key));
    };
    // A missing key turns the field names on; a stored false keeps them off.
    setShouldIncludeFieldNames(CBIsNil(defaults.objectForKey(kPreferencesTxtExportIncludeFieldNames))
                                   || defaults.boolForKey(kPreferencesTxtExportIncludeFieldNames));
    // Each of these setters asks for a preview, which updatePreviewString refuses while m_awake is
    // false, so loading does not build one for each setting.
    setUseCustomSortingRadioIndex(stored(kPreferencesTxtExportUseCustomSortingRadioIndex, 1));
    setTextExportDelimiter(stored(kPreferencesTxtExportDelimiter, 0));
    setTextExportQualifier(stored(kPreferencesTxtExportQualifier, 0));
    setTextExportLineBreakReplacement(stored(kPreferencesTxtExportLineBreakReplacement, 0));
    context();
    // The counts and the state of the selection are taken once, as the window loads.
    m_allRadio->setText(allItemsString());
    m_selectedRadio->setText(selectedItemsString());
    m_selectedRadio->setEnabled(selectedItemsEnabled());
    m_mainSortLabel->setText(mainSortDescriptionString());
    m_customSortLabel->setText(customSortDescriptionString());
    // From here on previews are allowed. It must come before the next call, which makes the first
    // one.
    m_awake = true;
    // The choice between all and selected is not remembered: each load starts with all.
    setAllSelectedRadioStatus(0);
}

void CBTxtExportWindowController::updatePreviewString()
{
    // The running export uses the same exporter object, so giving it new settings now would change
    // the file halfway through.
    if (!m_awake || !m_preview || m_txtExport->isRunning())
        return;
    // The exporter keeps its own copy of the settings, so they have to be handed over before the
    // preview is asked for.
    m_txtExport->setIncludeFieldNames(m_shouldIncludeFieldNames);
    m_txtExport->setDelimiterType(m_textExportDelimiter);
    m_txtExport->setQualifierType(m_textExportQualifier);
    m_txtExport->setLineBreakReplacementType(m_textExportLineBreakReplacement);
    m_preview->setPlainText(m_txtExport->getPreviewString());
}

// ---- Actions ----

void CBTxtExportWindowController::browseButtonClicked()
{
    // The cell goes along with the request, since the panel may be answered after the window has
    // gone.
    CBFormatWindowParts::beginExportSavePanel(this, m_alive, QStringLiteral("txt"));
}

void CBTxtExportWindowController::runFieldSelection(int type)
{
    // Shared by both editors: type 0 comes from the Columns button, 1 from Sort Fields. The
    // chooser is made by its class name and is null when no such class can be made.
    std::unique_ptr<CBWindowController> chooser =
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBFieldSelection"));
    if (!chooser) {
        CBDebugLog(QStringLiteral("Text export: no field-set chooser"));
        return;
    }
    // No suffix: the album list's sets, also while the window works on tracks.
    chooser->performSelector(QStringLiteral("initWithType:andPrefPostFix:"), {type, QVariant()});
    // The collection is set before the window loads, so that it is there when the chooser fills
    // its controls.
    chooser->setRootDocument(rootDocument());
    chooser->loadWindow();
    chooser->centerOnMainWindow();
    // Holds this method until the chooser is done, so the lines below read the sets as the user
    // left them.
    chooser->showModal();
    chooser.reset();
    // Both labels are read again whichever editor ran, and the preview follows, since columns and
    // sort fields both shape it.
    m_mainSortLabel->setText(mainSortDescriptionString());
    m_customSortLabel->setText(customSortDescriptionString());
    updatePreviewString();
}

void CBTxtExportWindowController::showTableColumnEditor()
{
    runFieldSelection(0);
}

void CBTxtExportWindowController::showSortFieldEditor()
{
    runFieldSelection(1);
}

void CBTxtExportWindowController::exportButtonClicked()
{
    // One export at a time: the exporter and the progress window are shared.
    if (m_txtExport->isRunning())
        return;
    // What is typed in the field counts, even when the typing has not ended yet.
    if (m_fileField && m_fileField->text() != m_exportFileName)
        setExportFileName(CBFormatWindowParts::exportFileFromField(m_fileField->text(), m_exportFileName));
    // Asked before the progress window opens, so a refusal leaves this window as it was and no
    // export begins.
    if (!CBFormatWindowParts::saveBeforeExport(rootDocument()))
        return;
    // A cancelled earlier export left the flag set, and the window can start another, so it is
    // cleared for each run.
    m_shouldCancel = false;
    m_progressWindow.open(window(), QStringLiteral("TxtExportProgressWindow"), QStringLiteral("Export Text"),
                          [this] { progressCancelButtonClicked(); });

    // The choices are remembered when an export starts; leaving the window with Cancel keeps the
    // earlier ones.
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.setObject(m_shouldIncludeFieldNames, kPreferencesTxtExportIncludeFieldNames);
    defaults.setObject(m_useCustomSortingRadioIndex, kPreferencesTxtExportUseCustomSortingRadioIndex);
    defaults.setObject(m_textExportDelimiter, kPreferencesTxtExportDelimiter);
    defaults.setObject(m_textExportQualifier, kPreferencesTxtExportQualifier);
    defaults.setObject(m_textExportLineBreakReplacement, kPreferencesTxtExportLineBreakReplacement);

    // Handed over afresh instead of relying on the last preview, which passes nothing on when it
    // returns early.
    m_txtExport->setIncludeFieldNames(m_shouldIncludeFieldNames);
    m_txtExport->setDelimiterType(m_textExportDelimiter);
    m_txtExport->setQualifierType(m_textExportQualifier);
    m_txtExport->setLineBreakReplacementType(m_textExportLineBreakReplacement);
    // Without a file the sheet stays until it is cancelled.
    m_txtExport->startExport();
}

void CBTxtExportWindowController::cancelButtonClicked()
{
    window()->close();
}

void CBTxtExportWindowController::progressCancelButtonClicked()
{
    // Raises the flag and takes the progress window down; it does not wait for the exporter, whose
    // end is reported to txtExportDidEnd.
    m_shouldCancel = true;
    m_progressWindow.close();
}

void CBTxtExportWindowController::setProgress(double percent, const QString& message)
{
    m_progressWindow.setProgress(percent, message);
}

void CBTxtExportWindowController::txtExportDidEnd(bool cancelled, const QString& error)
{
    // The progress window goes first, so the alerts below appear over the export window itself. A
    // cancel ends without an alert, an error tells its reason, and success tells how many records
    // were written.
    m_progressWindow.close();
    if (cancelled)
        return;
    if (!error.isEmpty()) {
        CBFormatWindowParts::runWriteFailedAlert(window(), QStringLiteral("The text file could not be written."),
                                                 m_exportFileName, error);
        return;
    }
    // The window stays open: the alert tells the export worked, and where the file is.
    CBFormatWindowParts::runExportedAlert(window(), m_txtExport->operationsCompleted(), recordName(false),
                                          recordName(true), m_exportFileName);
}

QString CBTxtExportWindowController::recordName(bool plural) const
{
    // In lower case because the word stands inside the alert's sentence.
    return (plural ? CBFormatWindowParts::collectiblesName() : CBFormatWindowParts::collectibleName()).toLower();
}

// ---- The track list ----

bool CBTxtExportWindowControllerChild::exportsTracks() const
{
    // Asked afresh at each call, so the window follows the list that is shown. Tree type 1 is the
    // track list; without a delegate the answer is no and the base class's behaviour applies.
    const CBApplicationDelegate* delegate = txtExportDelegate();
    return delegate && delegate->currentTreeType() == 1;
}

QString CBTxtExportWindowControllerChild::getCollectibleEntityName() const
{
    // With this name collectiblesToExport, which the child does not replace, fetches and keeps
    // tracks instead of albums.
    return exportsTracks() ? QStringLiteral("Track") : CBTxtExportWindowController::getCollectibleEntityName();
}

QList<CBObject*> CBTxtExportWindowControllerChild::allObjects() const
{
    if (!exportsTracks())
        return CBTxtExportWindowController::allObjects();
    // The tracks come from the controller of the item list, not from the collection's root records
    // that the base class uses.
    CBTreeController* tree = rootDocument() ? rootDocument()->currentItemsTreeController() : nullptr;
    if (!tree)
        return {};
    // In the order the list shows them, not the order they were handed to it in.
    QList<CBObject*> tracks;
    CBTreeNode* shown = tree->arrangedObjects();
    // Goes through the top rows and does not descend into their children. A tree without a root
    // node gives an empty list.
    for (qsizetype row = 0; shown && row < shown->childCount(); ++row)
        tracks.append(shown->childObject(row));
    return tracks;
}

QList<CBObject*> CBTxtExportWindowControllerChild::selectedItems() const
{
    if (!exportsTracks())
        return CBTxtExportWindowController::selectedItems();
    CBTreeController* tree = rootDocument() ? rootDocument()->currentItemsTreeController() : nullptr;
    // The rows may be of mixed kinds here; collectiblesToExport keeps those whose entity is Track.
    return tree ? tree->selectedObjects() : QList<CBObject*>();
}

bool CBTxtExportWindowControllerChild::selectedItemsEnabled() const
{
    // For tracks a selection that is not empty is enough, where the base class also looks at what
    // kind of rows are selected.
    return exportsTracks() ? !selectedItems().isEmpty() : CBTxtExportWindowController::selectedItemsEnabled();
}

QString CBTxtExportWindowControllerChild::allItemsString() const
{
    if (!exportsTracks())
        return CBTxtExportWindowController::allItemsString();
    qint64 count = 0;
    // The store counts the tracks without handing over the records. With no context the label
    // reads All Tracks (0).
    if (CBManagedObjectContext* own = context())
        count = own->countForFetchRequest(CBFetchRequest(QStringLiteral("Track")));
    return QStringLiteral("All Tracks (%1)").arg(count);
}

QString CBTxtExportWindowControllerChild::recordName(bool plural) const
{
    if (!exportsTracks())
        return CBTxtExportWindowController::recordName(plural);
    // Already in lower case, as the base class's names are after toLower, so both fit the same
    // alert text.
    return plural ? QStringLiteral("tracks") : QStringLiteral("track");
}

QString CBTxtExportWindowControllerChild::selectedItemsString() const
{
    if (!exportsTracks())
        return CBTxtExportWindowController::selectedItemsString();
    // The number is that of the selected rows at the moment the label is made.
    return QStringLiteral("Selected Tracks (%1)").arg(selectedItems().size());
}
