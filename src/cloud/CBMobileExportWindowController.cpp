/*
 * Drives the dialog that exports a collection to a mobile device or a zip file. Setters and the
 * service browser change the fields, and refreshWindow derives labels and enabled states from
 * them. startExportClicked saves the document and gathers the albums. A replace goes straight to
 * startEngine, while an update first runs calculateChanges on a worker thread, returns through
 * changesCalculated and waits for changesExportButtonClicked. The engine ends in
 * mobileExportDidEnd. m_exporting and gRunningPhoneExports are raised together and must be lowered
 * together on each way out.
 */
#include "cloud/CBMobileExportWindowController.h"

#include "cloud/CBMobileExportChangesModel.h"
#include "cloudsync/CBMobileDevice.h"
#include "cloudsync/CBMobileExport.h"
#include "cloudsync/CBServiceBrowser.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBExportTarget.h"
#include "shell/CBLinkLabel.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

CB_REGISTER_CLASS(CBMobileExportWindowController, CBWindowController)
{
    using T = CBMobileExportWindowController;
    // Keys without a setter are computed on each read from the fields, the device list or the
    // change rows. The keys further down that name a setter hold a user's choice and can be
    // written.
    cls.addKey(QStringLiteral("message"), &T::message);
    cls.addKey(QStringLiteral("exportButtonEnabled"), &T::exportButtonEnabled);
    cls.addKey(QStringLiteral("replaceUpdateEnabled"), &T::replaceUpdateEnabled);
    cls.addKey(QStringLiteral("allSelectedRadioEnabled"), &T::allSelectedRadioEnabled);
    cls.addKey(QStringLiteral("allItemsMessage"), &T::allItemsMessage);
    cls.addKey(QStringLiteral("selectedItemsMessage"), &T::selectedItemsMessage);
    cls.addKey(QStringLiteral("itemsToExportMessage"), &T::itemsToExportMessage);
    cls.addKey(QStringLiteral("additionsMessage"), &T::additionsMessage);
    cls.addKey(QStringLiteral("updatesMessage"), &T::updatesMessage);
    cls.addKey(QStringLiteral("removalsMessage"), &T::removalsMessage);
    cls.addKey(QStringLiteral("additionsCheckboxEnabled"), &T::additionsCheckboxEnabled);
    cls.addKey(QStringLiteral("updatesCheckboxEnabled"), &T::updatesCheckboxEnabled);
    cls.addKey(QStringLiteral("removalsCheckboxEnabled"), &T::removalsCheckboxEnabled);
    cls.addKey(QStringLiteral("changesExportButtonEnabled"), &T::changesExportButtonEnabled);
    cls.addKey(QStringLiteral("isDatabaseSameAsLast"), &T::isDatabaseSameAsLast);
    cls.addKey(QStringLiteral("isDeviceSameAsLast"), &T::isDeviceSameAsLast);
    cls.addKey(QStringLiteral("selectedServiceIndex"), &T::selectedServiceIndex, &T::setSelectedServiceIndex);
    cls.addKey(QStringLiteral("selectedDeviceFileRadio"), &T::selectedDeviceFileRadio, &T::setSelectedDeviceFileRadio);
    cls.addKey(QStringLiteral("selectedAllSelectedRadio"), &T::selectedAllSelectedRadio, &T::setSelectedAllSelectedRadio);
    cls.addKey(QStringLiteral("selectedReplaceUpdateRadio"), &T::selectedReplaceUpdateRadio, &T::setSelectedReplaceUpdateRadio);
    cls.addKey(QStringLiteral("exportZipFileDirectory"), &T::exportZipFileDirectory, &T::setExportZipFileDirectory);
    cls.addKey(QStringLiteral("additionsCheckbox"), &T::additionsCheckbox, &T::setAdditionsCheckbox);
    cls.addKey(QStringLiteral("updatesCheckbox"), &T::updatesCheckbox, &T::setUpdatesCheckbox);
    cls.addKey(QStringLiteral("removalsCheckbox"), &T::removalsCheckbox, &T::setRemovalsCheckbox);
    // Wraps a member function without arguments as a named operation. The arguments passed in are
    // dropped, and the static_cast relies on the operation being run on an object of this class.
    const auto action = [&cls](const char* selector, void (T::*method)()) {
        cls.addOperation(QLatin1String(selector), [method](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*method)();
            return QVariant();
        });
    };
    action("startExportClicked:", &T::startExportClicked);
    action("browseButtonClicked:", &T::browseButtonClicked);
    action("mainwindowCloseClicked:", &T::mainwindowCloseClicked);
    action("cannotFindDevice:", &T::cannotFindDevice);
    action("visitWebsite:", &T::visitWebsite);
    action("changesExportButtonClicked:", &T::changesExportButtonClicked);
    action("changesCancelButtonClicked:", &T::changesCancelButtonClicked);
    action("exportSheetCancelButtonClicked:", &T::exportSheetCancelButtonClicked);
    action("exportSheetCloseButtonClicked:", &T::exportSheetCloseButtonClicked);
    action("spaceBarPressed:", &T::spaceBarPressed);
    action("chosenChangesChanged:", &T::chosenChangesChanged);
}

namespace {

const QString kPhoneChosenChangesChanged = QStringLiteral("chosenChangesChanged");
const QString kPhoneNoChangesToExport = QStringLiteral("No changes to export");

// One export at a time in the whole program: every export writes the same work folder.
std::atomic<int> gRunningPhoneExports{0};

// Callers test the result for null and then fall back to a fixed text, an empty list or a logged
// skip.
CBApplicationDelegate* phoneExportDelegate()
{
    return CBApplication::sharedApplication()->delegate();
}

QString phoneExportCollectiblesName()
{
    const CBApplicationDelegate* delegate = phoneExportDelegate();
    return delegate ? delegate->collectiblesName() : QStringLiteral("Albums");
}

bool isPhoneExportAlbum(const CBObject* object)
{
    return dynamic_cast<const CBCollectible*>(object) != nullptr;
}

// The albums of `ids` in `context`, those that still exist.
QList<const CBCollectible*> phoneExportAlbumsWithIDs(CBManagedObjectContext* context, const QList<CBManagedObjectID>& ids)
{
    // The pointers come from the given context, so use them only while that context exists.
    // Objects that are gone or are not albums drop out, so the result can be shorter than the list
    // of IDs.
    QList<const CBCollectible*> albums;
    for (const CBManagedObjectID& id : ids)
        if (auto* album = dynamic_cast<CBCollectible*>(context->existingObjectWithID(id)))
            albums.append(album);
    return albums;
}

// Albums in ascending UniqueID order, as the change calculation and the export read them.
QList<CBManagedObjectID> phoneExportIDsByUniqueID(const QList<CBCollectible*>& albums)
{
    // Sorts positions instead of albums, because the numbers come back as a separate list in the
    // same order as the items. With numbers 30, 10, 20 the order becomes 1, 2, 0, and the IDs of
    // those albums follow in that sequence. Equal numbers keep their incoming order.
    QList<CBItem*> items(albums.begin(), albums.end());
    const std::vector<qint64> numbers = CBItem::uniqueIDsOf(items);
    std::vector<int> order(albums.size());
    for (int i = 0; i < int(order.size()); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return numbers[a] < numbers[b]; });
    QList<CBManagedObjectID> ids;
    for (int i : order)
        ids.append(albums.at(i)->objectID());
    return ids;
}

} // namespace

CBMobileExportWindowController::CBMobileExportWindowController()
    : m_serviceBrowser(std::make_unique<CBServiceBrowser>())
    , m_alive(std::make_shared<CBMobileExportWindowController*>(this))
    , m_mobileExport(std::make_unique<CBMobileExport>(this))
{
    // The services can change before the window is loaded. Both calls return early then, and
    // awakeFromNib fills the list later.
    m_servicesObservation = m_serviceBrowser->addObserver(QStringLiteral("services"), [this](CBObject*, const QString&) {
        refreshDeviceList();
        refreshWindow();
    });
}

CBMobileExportWindowController::~CBMobileExportWindowController()
{
    // Comes first because the registered handler captures this. No notification may reach the
    // controller while it is being taken down.
    CBNotificationCenter::defaultCenter().removeObserversFor(this);
    // The window is gone but its export goes on to the end, which still reports on the main
    // window. A quitting program leaves the wait at once; the export is cancelled then.
    if (m_exporting && m_mobileExport && m_mobileExport->isRunning()) {
        // The nested loop keeps main thread work running, which is how mobileExportDidEnd gets its
        // turn. That method finds m_closingLoop set and quits it.
        QEventLoop wait;
        m_closingLoop = &wait;
        wait.exec();
        m_closingLoop = nullptr;
    }
    // The worker reports its progress through this, so it has to be finished before any member
    // goes. A changesCalculated call it has already queued then finds the cleared m_alive pointer
    // and does nothing.
    m_shouldCancel = true;
    joinWorker();
    *m_alive = nullptr;
    // The engine holds a pointer to this controller, so it is destroyed while the rest of the
    // members still exist.
    m_mobileExport.reset();
    // Still set when the window goes during a change calculation or when the wait was left early.
    // No later call will lower the program-wide count then, and leaving it raised would block
    // exports until the program ends. After a normal end mobileExportDidEnd has already cleared
    // the flag.
    if (m_exporting)
        --gRunningPhoneExports;
    m_serviceBrowser->removeObserver(m_servicesObservation);
    m_serviceBrowser->stop();
}

QString CBMobileExportWindowController::cannotFindDevicePath()
{
    // The lower-cased application name is the first part of the path. Without a delegate the
    // result starts with "/music/manual/".
    const CBApplicationDelegate* delegate = phoneExportDelegate();
    const QString name = delegate ? delegate->applicationName().toLower() : QStringLiteral("music");
    return QStringLiteral("/%1/manual/mac/topic/export-to-tav-mobile-device-not-found").arg(name);
}

// ---- What the window shows ----

QString CBMobileExportWindowController::message() const
{
    // The first condition that holds picks the text, so the order matters. Export to file comes
    // before any look at devices, and a missing device must be ruled out before device is used
    // further down.
    if (m_selectedDeviceFileRadio == 1)
        return QStringLiteral(
            "Only possible to replace collection when exporting to file. Click 'Start export' to export your collection.");
    if (m_serviceBrowser->services().isEmpty())
        return QStringLiteral("No devices found");
    const CBMobileDevice* device = currentSelectedDevice();
    if (!device)
        return QStringLiteral("---");
    if (!isDatabaseSameAsLast())
        return QStringLiteral("Collection is different than with the last export. Only possible to replace collection.");
    if (!device->isValid())
        return QStringLiteral("Invalid TAV mobile application selected.");
    if (!isDeviceSameAsLast())
        return QStringLiteral("No export has been made to this device yet. Only possible to replace collection.");
    return QStringLiteral("Click 'Start export' to export your collection.");
}

bool CBMobileExportWindowController::exportButtonEnabled() const
{
    // A file export needs only a folder name here. Whether that folder exists is checked in
    // startExportClicked, so the button can be enabled for a folder that has since been removed.
    if (m_selectedDeviceFileRadio == 1)
        return !m_exportZipFileDirectory.isEmpty();
    const CBMobileDevice* device = currentSelectedDevice();
    return device && device->isValid();
}

bool CBMobileExportWindowController::replaceUpdateEnabled() const
{
    // An update needs a device that already has an export and the same collection as the last
    // time. A zip file has no earlier state to compare with, so it can only be replaced.
    return isDatabaseSameAsLast() && m_selectedDeviceFileRadio == 0 && isDeviceSameAsLast();
}

bool CBMobileExportWindowController::allSelectedRadioEnabled() const
{
    // Only the last selected object is tested. selectedItemsMessage uses the same test, so the
    // radio button and its count agree on whether the selection can be used.
    const QList<CBObject*> selected = selectedMainItems();
    return !selected.isEmpty() && isPhoneExportAlbum(selected.constLast());
}

QString CBMobileExportWindowController::allItemsMessage() const
{
    qint64 count = 0;
    const CBApplicationDelegate* delegate = phoneExportDelegate();
    // context() creates the context on first use and is therefore not const, while this getter is.
    // The count stays 0 without a context or a delegate.
    auto* self = const_cast<CBMobileExportWindowController*>(this);
    if (CBManagedObjectContext* own = self->context(); own && delegate)
        count = own->countForFetchRequest(CBFetchRequest(delegate->collectibleEntityName()));
    return QStringLiteral("All %1 (%2)").arg(phoneExportCollectiblesName()).arg(count);
}

QString CBMobileExportWindowController::selectedItemsMessage() const
{
    const QList<CBObject*> selected = selectedMainItems();
    // The last object decides for the whole selection. Three selected objects ending in an album
    // give "Selected Albums (3)" with the fallback name, while a last object of another kind gives
    // 0.
    const qsizetype count = !selected.isEmpty() && isPhoneExportAlbum(selected.constLast()) ? selected.size() : 0;
    return QStringLiteral("Selected %1 (%2)").arg(phoneExportCollectiblesName()).arg(count);
}

QString CBMobileExportWindowController::itemsToExportMessage() const
{
    return QStringLiteral("%1 to export").arg(phoneExportCollectiblesName());
}

QString CBMobileExportWindowController::groupMessage(quint32 status) const
{
    // The first number counts the ticked rows of the group and the second all its rows. Five
    // additions with two unticked read "3 out of 5".
    return QStringLiteral("%1 out of %2")
        .arg(getAllChangeItemsWithStatus(int(status), true).size())
        .arg(getAllChangeItemsWithStatus(int(status), false).size());
}

QString CBMobileExportWindowController::additionsMessage() const
{
    return groupMessage(CBSyncCollectible::Addition);
}

QString CBMobileExportWindowController::updatesMessage() const
{
    return groupMessage(CBSyncCollectible::Update);
}

QString CBMobileExportWindowController::removalsMessage() const
{
    return groupMessage(CBSyncCollectible::Removal);
}

bool CBMobileExportWindowController::additionsCheckboxEnabled() const
{
    return !getAllChangeItemsWithStatus(CBSyncCollectible::Addition, false).isEmpty();
}

bool CBMobileExportWindowController::updatesCheckboxEnabled() const
{
    return !getAllChangeItemsWithStatus(CBSyncCollectible::Update, false).isEmpty();
}

bool CBMobileExportWindowController::removalsCheckboxEnabled() const
{
    return !getAllChangeItemsWithStatus(CBSyncCollectible::Removal, false).isEmpty();
}

bool CBMobileExportWindowController::changesExportButtonEnabled() const
{
    // Looks at the three group checkboxes only, not at the rows. changesExportButtonClicked checks
    // for itself whether there is anything to send.
    return m_additionsCheckbox || m_updatesCheckbox || m_removalsCheckbox;
}

CBMobileDevice* CBMobileExportWindowController::currentSelectedDevice() const
{
    // The index can be -1 or lie past the end after devices have gone, so each use goes through
    // this range check. The pointer belongs to the service list. Code that needs the device for
    // longer has to keep the shared pointer, as startExportClicked does.
    const auto& services = m_serviceBrowser->services();
    if (m_selectedServiceIndex < 0 || m_selectedServiceIndex >= services.size())
        return nullptr;
    return services.at(m_selectedServiceIndex).get();
}

bool CBMobileExportWindowController::isDatabaseSameAsLast() const
{
    // Compares file paths, so a collection that was moved or renamed counts as a different one.
    // The path is written by recordExport, and an empty one means there is no earlier export to
    // build on.
    const QString previous = CBUserDefaults::standardUserDefaults().stringForKey(previousDatabasePathName);
    return !previous.isEmpty() && rootDocument() && previous == rootDocument()->filePath();
}

bool CBMobileExportWindowController::isDeviceSameAsLast() const
{
    // The device's own record decides: without a valid date of a last export there is nothing an
    // update could be compared with.
    const CBMobileDevice* device = currentSelectedDevice();
    return device && device->lastExportDate().isValid();
}

CBSyncRows CBMobileExportWindowController::getAllChangeItemsWithStatus(int status, bool selected) const
{
    // A status outside the range from Addition to Removal means no filter by status, and rows of
    // every kind are returned. The range test relies on the values between these two being change
    // kinds as well.
    const bool byStatus = status >= int(CBSyncCollectible::Addition) && status <= int(CBSyncCollectible::Removal);
    CBSyncRows rows;
    for (const CBSyncRow& row : m_changes)
        if ((!byStatus || row->syncStatus() == quint32(status)) && (!selected || row->toProcess()))
            rows.append(row);
    return rows;
}

// ---- Fields ----

void CBMobileExportWindowController::setSelectedServiceIndex(int index)
{
    // The index is stored unchecked, because currentSelectedDevice tests the range on each use.
    m_selectedServiceIndex = index;
    if (m_deviceList && m_deviceList->currentRow() != index) {
        // Without the blocker, setCurrentRow would emit currentRowChanged, whose handler stores
        // the index and refreshes the window a second time.
        const QSignalBlocker quiet(m_deviceList);
        m_deviceList->setCurrentRow(index);
        if (index < 0)
            m_deviceList->clearSelection();
    }
    refreshWindow();
}

void CBMobileExportWindowController::setSelectedDeviceFileRadio(int choice)
{
    // Anything other than 1 becomes 0, so the field always matches a button id of the group.
    // setChecked does not emit idClicked, so the handler that calls this setter is not entered
    // again.
    m_selectedDeviceFileRadio = choice == 1 ? 1 : 0;
    if (m_deviceFileGroup && m_deviceFileGroup->button(m_selectedDeviceFileRadio))
        m_deviceFileGroup->button(m_selectedDeviceFileRadio)->setChecked(true);
    refreshWindow();
}

void CBMobileExportWindowController::setSelectedAllSelectedRadio(int choice)
{
    m_selectedAllSelectedRadio = choice == 1 ? 1 : 0;
    if (m_allSelectedGroup && m_allSelectedGroup->button(m_selectedAllSelectedRadio))
        m_allSelectedGroup->button(m_selectedAllSelectedRadio)->setChecked(true);
}

int CBMobileExportWindowController::selectedReplaceUpdateRadio() const
{
    // Whatever the control shows: without an update to make, the export replaces.
    return replaceUpdateEnabled() ? m_selectedReplaceUpdateRadio : 0;
}

void CBMobileExportWindowController::setSelectedReplaceUpdateRadio(int choice)
{
    // Only the wish is stored, even while no update is possible. If the user picks 1 and then
    // selects a device without an earlier export, the getter gives 0, and it gives 1 again once a
    // device that can be updated is selected.
    m_selectedReplaceUpdateRadio = choice == 1 ? 1 : 0;
    if (m_replaceUpdateGroup && m_replaceUpdateGroup->button(m_selectedReplaceUpdateRadio))
        m_replaceUpdateGroup->button(m_selectedReplaceUpdateRadio)->setChecked(true);
}

void CBMobileExportWindowController::setExportZipFileDirectory(const QString& folder)
{
    m_exportZipFileDirectory = folder;
    // Stored at once and not at export time, so the choice survives even if no export follows.
    CBUserDefaults::standardUserDefaults().setObject(folder, kPreferencesExportZipDirectory);
    if (m_folderField)
        m_folderField->setText(folder);
    refreshWindow();
}

QList<qint64> CBMobileExportWindowController::deletes() const
{
    // Removals are kept as change rows, while m_inserts and m_updates hold object IDs. Only the
    // unique numbers of the rows are handed out.
    QList<qint64> ids;
    for (const CBSyncRow& row : m_deletes)
        ids.append(row->uniqueIDNumber());
    return ids;
}

std::shared_ptr<CBPersistentStoreCoordinator> CBMobileExportWindowController::exportStoreCoordinator() const
{
    return rootDocument() ? rootDocument()->persistentStoreCoordinator() : nullptr;
}

CBManagedObjectContext* CBMobileExportWindowController::context()
{
    // Created on first use and then kept. As long as the document has no context with a store
    // coordinator this returns null and the next call tries again, so callers have to test the
    // result.
    const CBDocument* document = rootDocument();
    if (!m_context && document && document->managedObjectContext()
        && document->managedObjectContext()->persistentStoreCoordinator())
        m_context = document->managedObjectContextFromMainStore();
    return m_context.get();
}

QList<CBObject*> CBMobileExportWindowController::selectedMainItems() const
{
    // The main window's selection as albums: a selected track stands for its album.
    auto* layout = rootDocument() ? dynamic_cast<CBLayoutWindowController*>(rootDocument()->layoutController()) : nullptr;
    return layout ? layout->selectedMainItems() : QList<CBObject*>();
}

// ---- The window ----

void CBMobileExportWindowController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(windowNibName());
    dialog->setWindowTitle(QStringLiteral("Export to TAV Mobile"));
    dialog->resize(520, 460);
    auto* layout = new QVBoxLayout(dialog);

    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(new QLabel(QStringLiteral("Export to:"), dialog));
    // The button ids 0 and 1 are the values of m_selectedDeviceFileRadio. The two other groups
    // below follow the same rule for their fields, and the setters look the buttons up by these
    // ids.
    m_deviceFileGroup = new QButtonGroup(dialog);
    m_deviceRadio = new QRadioButton(QStringLiteral("Mobile device"), dialog);
    m_deviceRadio->setObjectName(QStringLiteral("selectedDeviceFileRadio0"));
    m_fileRadio = new QRadioButton(QStringLiteral("Zip file"), dialog);
    m_fileRadio->setObjectName(QStringLiteral("selectedDeviceFileRadio1"));
    m_deviceFileGroup->addButton(m_deviceRadio, 0);
    m_deviceFileGroup->addButton(m_fileRadio, 1);
    targetRow->addWidget(m_deviceRadio);
    targetRow->addWidget(m_fileRadio);
    targetRow->addStretch(1);
    layout->addLayout(targetRow);
    QObject::connect(m_deviceFileGroup, &QButtonGroup::idClicked, dialog,
                     [this](int choice) { setSelectedDeviceFileRadio(choice); });

    m_deviceList = new QListWidget(dialog);
    m_deviceList->setObjectName(QStringLiteral("deviceList"));
    m_deviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_deviceList->setMinimumHeight(110);
    layout->addWidget(m_deviceList, 1);
    // Runs when the user moves the selection. Changes made in code are done with the signals
    // blocked, so they do not come through here.
    QObject::connect(m_deviceList, &QListWidget::currentRowChanged, dialog, [this](int row) {
        m_selectedServiceIndex = row;
        refreshWindow();
    });

    m_messageLabel = new QLabel(dialog);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setWordWrap(true);
    layout->addWidget(m_messageLabel);

    auto* helpRow = new QHBoxLayout;
    m_cannotFindDeviceButton = new QPushButton(QStringLiteral("?"), dialog);
    m_cannotFindDeviceButton->setObjectName(QStringLiteral("cannotFindDeviceButton"));
    m_cannotFindDeviceButton->setFixedWidth(28);
    // Push buttons in a QDialog are auto-default, so Enter would press this one while it has the
    // focus. Turning that off here and on the other side buttons leaves Enter to "Start export".
    m_cannotFindDeviceButton->setAutoDefault(false);
    QObject::connect(m_cannotFindDeviceButton, &QPushButton::clicked, dialog, [this] { cannotFindDevice(); });
    m_cannotFindDeviceLabel = new CBLinkLabel(QStringLiteral("Why can't my device be found?"), dialog);
    m_cannotFindDeviceLabel->setObjectName(QStringLiteral("cannotFindDeviceLabel"));
    m_cannotFindDeviceLabel->setAction([this](CBLinkLabel*) { cannotFindDevice(); });
    helpRow->addWidget(m_cannotFindDeviceButton);
    helpRow->addWidget(m_cannotFindDeviceLabel);
    helpRow->addStretch(1);
    layout->addLayout(helpRow);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("Folder:"), dialog));
    m_folderField = new QLineEdit(dialog);
    m_folderField->setObjectName(QStringLiteral("exportZipFileDirectory"));
    // A folder may be typed as well as chosen.
    QObject::connect(m_folderField, &QLineEdit::editingFinished, dialog, [this] { takeTypedFolder(); });
    folderRow->addWidget(m_folderField, 1);
    m_browseButton = new QPushButton(QStringLiteral("Browse…"), dialog);
    m_browseButton->setObjectName(QStringLiteral("browseButton"));
    m_browseButton->setAutoDefault(false);
    QObject::connect(m_browseButton, &QPushButton::clicked, dialog, [this] { browseButtonClicked(); });
    folderRow->addWidget(m_browseButton);
    layout->addLayout(folderRow);

    auto* itemsBox = new QGroupBox(dialog);
    itemsBox->setObjectName(QStringLiteral("itemsToExportBox"));
    auto* itemsLayout = new QHBoxLayout(itemsBox);
    m_itemsToExportLabel = new QLabel(itemsBox);
    itemsLayout->addWidget(m_itemsToExportLabel);
    m_allSelectedGroup = new QButtonGroup(dialog);
    m_allRadio = new QRadioButton(itemsBox);
    m_allRadio->setObjectName(QStringLiteral("selectedAllSelectedRadio0"));
    m_selectedRadio = new QRadioButton(itemsBox);
    m_selectedRadio->setObjectName(QStringLiteral("selectedAllSelectedRadio1"));
    m_allSelectedGroup->addButton(m_allRadio, 0);
    m_allSelectedGroup->addButton(m_selectedRadio, 1);
    itemsLayout->addWidget(m_allRadio);
    itemsLayout->addWidget(m_selectedRadio);
    itemsLayout->addStretch(1);
    layout->addWidget(itemsBox);
    QObject::connect(m_allSelectedGroup, &QButtonGroup::idClicked, dialog,
                     [this](int choice) { setSelectedAllSelectedRadio(choice); });

    auto* replaceRow = new QHBoxLayout;
    m_replaceUpdateGroup = new QButtonGroup(dialog);
    m_replaceRadio = new QRadioButton(QStringLiteral("Replace collection"), dialog);
    m_replaceRadio->setObjectName(QStringLiteral("selectedReplaceUpdateRadio0"));
    m_updateRadio = new QRadioButton(QStringLiteral("Update collection"), dialog);
    m_updateRadio->setObjectName(QStringLiteral("selectedReplaceUpdateRadio1"));
    m_replaceUpdateGroup->addButton(m_replaceRadio, 0);
    m_replaceUpdateGroup->addButton(m_updateRadio, 1);
    replaceRow->addWidget(m_replaceRadio);
    replaceRow->addWidget(m_updateRadio);
    replaceRow->addStretch(1);
    layout->addLayout(replaceRow);
    // The ids are 0 and 1 only, so the field can be set without the setter. The button is already
    // checked by the click, and no other text or state in the window depends on this choice.
    QObject::connect(m_replaceUpdateGroup, &QButtonGroup::idClicked, dialog,
                     [this](int choice) { m_selectedReplaceUpdateRadio = choice; });

    auto* buttons = new QHBoxLayout;
    m_hyperlinkButton = new CBLinkLabel(dialog);
    m_hyperlinkButton->setObjectName(QStringLiteral("hyperlinkButton"));
    buttons->addWidget(m_hyperlinkButton);
    buttons->addStretch(1);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), dialog);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAutoDefault(false);
    QObject::connect(closeButton, &QPushButton::clicked, dialog, [this] { mainwindowCloseClicked(); });
    buttons->addWidget(closeButton);
    m_startExportButton = new QPushButton(QStringLiteral("Start export"), dialog);
    m_startExportButton->setObjectName(QStringLiteral("startExportButton"));
    m_startExportButton->setDefault(true);
    QObject::connect(m_startExportButton, &QPushButton::clicked, dialog, [this] { startExportClicked(); });
    buttons->addWidget(m_startExportButton);
    layout->addLayout(buttons);

    // Both panels and all widgets above have to exist before awakeFromNib, which fills them
    // without testing for null.
    buildChangesPanel();
    buildProgressPanel();
    awakeFromNib();
}

void CBMobileExportWindowController::awakeFromNib()
{
    // Only phones running this product's application can take its export.
    if (const CBApplicationDelegate* delegate = phoneExportDelegate())
        m_serviceBrowser->setApplicationType(delegate->txtRecordTypeString());
    // Started after the application type is set, so the search begins with the filter in place. A
    // failed start is only logged, since export to a zip file works without the search.
    m_serviceBrowser->start();
    if (!m_serviceBrowser->startError().isEmpty())
        CBDebugLog(QStringLiteral("Phone search not started: %1").arg(m_serviceBrowser->startError()));

    // The last folder while it is there, else one that exists (a fresh home has no Desktop).
    const QString folder = CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesExportZipDirectory);
    m_exportZipFileDirectory = CBExportTarget::proposedFolderFor(folder);
    m_folderField->setText(m_exportZipFileDirectory);
    // Makes the context before the refreshes below ask it for the number of albums. If the
    // document is not ready yet, a later call tries again.
    context();

    const CBApplicationDelegate* delegate = phoneExportDelegate();
    m_hyperlinkButton->setText(delegate ? delegate->mobileAppURLTitle() : QString());
    m_hyperlinkButton->setAction([this](CBLinkLabel*) { visitWebsite(); });
    for (CBLinkLabel* link : {m_hyperlinkButton.data(), m_cannotFindDeviceLabel.data()}) {
        QPalette palette = link->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
        link->setPalette(palette);
        QFont font = link->font();
        font.setUnderline(true);
        link->setFont(font);
    }

    // Rows post from whatever thread makes them; the counts are the main thread's, once per turn.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    // Queued work holds only this weak pointer. The destructor clears the pointer inside m_alive,
    // so code that runs later has to test both that lock succeeds and that the stored pointer is
    // not null.
    std::weak_ptr<CBMobileExportWindowController*> guard = m_alive;
    CBNotificationCenter::defaultCenter().addObserverFor(
        this, kPhoneChosenChangesChanged, nullptr, [this, pending, guard](const CBNotification&) {
            // On the main thread the counts are updated at once, so a tick by the user shows
            // without waiting for the next turn.
            if (CBIsMainThread()) {
                chosenChangesChanged();
                return;
            }
            // exchange returns the previous value, so true means that a recount is already queued.
            // A hundred rows changed on another thread before the main thread gets its turn lead
            // to one recount.
            if (pending->exchange(true))
                return;
            CBPerformOnMainThread([pending, guard] {
                // Cleared before the recount and not after it. A row changed while the counts are
                // being made then queues another recount, where clearing afterwards could lose
                // that change.
                pending->store(false);
                if (const auto self = guard.lock(); self && *self)
                    (*self)->chosenChangesChanged();
            });
        });

    refreshDeviceList();
    // The choice "selected" is dropped when the main window's selection cannot be exported, since
    // its radio button will be disabled.
    const bool canUseSelection = allSelectedRadioEnabled();
    setSelectedAllSelectedRadio(canUseSelection ? m_selectedAllSelectedRadio : 0);
    setSelectedReplaceUpdateRadio(m_selectedReplaceUpdateRadio);
    // Comes last because it is the one of the three setters that refreshes the window.
    setSelectedDeviceFileRadio(m_selectedDeviceFileRadio);
}

void CBMobileExportWindowController::refreshDeviceList()
{
    // The service observer can call this before the window has been built.
    if (!m_deviceList)
        return;
    const auto& services = m_serviceBrowser->services();
    const CBMobileDevice* selected = currentSelectedDevice();
    // Clearing and refilling the list would otherwise emit currentRowChanged, and its handler
    // would overwrite m_selectedServiceIndex halfway through.
    const QSignalBlocker quiet(m_deviceList);
    m_deviceList->clear();
    int selectedRow = -1;
    for (int i = 0; i < services.size(); ++i) {
        auto* item = new QListWidgetItem(services.at(i)->displayName(), m_deviceList);
        // Invalid devices stay in the list in the disabled text colour and can still be selected.
        // message() then explains the problem and exportButtonEnabled() keeps the export off.
        if (!services.at(i)->isValid())
            item->setForeground(m_deviceList->palette().color(QPalette::Disabled, QPalette::Text));
        if (services.at(i).get() == selected)
            selectedRow = i;
    }
    // The selection follows its phone; a phone that went leaves none.
    m_selectedServiceIndex = selectedRow;
    m_deviceList->setCurrentRow(selectedRow);
}

void CBMobileExportWindowController::refreshWindow()
{
    // Setters and the service observer may call this before the widgets exist. The first refresh
    // that counts is the one at the end of awakeFromNib.
    if (!isWindowLoaded() || !m_messageLabel)
        return;
    m_messageLabel->setText(message());
    const bool noDevices = m_selectedDeviceFileRadio == 0 && m_serviceBrowser->services().isEmpty();
    m_cannotFindDeviceButton->setVisible(noDevices);
    m_cannotFindDeviceLabel->setVisible(noDevices);
    const bool toFile = m_selectedDeviceFileRadio == 1;
    m_deviceList->setEnabled(!toFile);
    m_folderField->setEnabled(toFile);
    m_browseButton->setEnabled(toFile);
    // Both buttons are disabled together, and the checked one is left as it is. What the export
    // will really do comes from selectedReplaceUpdateRadio, not from the button shown.
    const bool canUpdate = replaceUpdateEnabled();
    m_replaceRadio->setEnabled(canUpdate);
    m_updateRadio->setEnabled(canUpdate);
    m_itemsToExportLabel->setText(itemsToExportMessage() + QLatin1Char(':'));
    m_allRadio->setText(allItemsMessage());
    m_selectedRadio->setText(selectedItemsMessage());
    m_selectedRadio->setEnabled(allSelectedRadioEnabled());
    m_startExportButton->setEnabled(exportButtonEnabled());
}

// ---- Actions ----

void CBMobileExportWindowController::mainwindowCloseClicked()
{
    window()->close();
}

void CBMobileExportWindowController::browseButtonClicked()
{
    CBPanelOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.canCreateDirectories = true;
    options.directory = CBExportTarget::panelFolder(m_exportZipFileDirectory);
    options.prompt = QStringLiteral("Choose");
    // The sheet's answer comes in a callback, by which time this controller may be gone. An empty
    // list of paths leaves the folder unchanged.
    std::weak_ptr<CBMobileExportWindowController*> guard = m_alive;
    CBModalRunner::shared().beginOpenPanelSheet(options, window(), [guard](const QStringList& paths) {
        const auto self = guard.lock();
        if (self && *self && !paths.isEmpty())
            (*self)->setExportZipFileDirectory(paths.constFirst());
    });
}

void CBMobileExportWindowController::cannotFindDevice()
{
    const CBApplicationDelegate* delegate = phoneExportDelegate();
    if (!delegate) {
        CBDebugLog(QStringLiteral("cannotFindDevice: skipped: no application delegate"));
        return;
    }
    delegate->openURL(QUrl(delegate->serviceURL(CBServiceHost::WebSite, cannotFindDevicePath())));
}

void CBMobileExportWindowController::visitWebsite()
{
    const CBApplicationDelegate* delegate = phoneExportDelegate();
    if (!delegate) {
        CBDebugLog(QStringLiteral("visitWebsite: skipped: no application delegate"));
        return;
    }
    delegate->openURL(QUrl(delegate->mobileAppURLString()));
}

// ---- Starting ----

QList<CBManagedObjectID> CBMobileExportWindowController::chosenAlbums()
{
    // The result is a list of object IDs and not of albums, so it can be handed to a worker that
    // reads the same albums in a context of its own.
    QList<CBCollectible*> albums;
    if (m_selectedAllSelectedRadio == 1) {
        for (CBObject* item : selectedMainItems())
            if (auto* album = dynamic_cast<CBCollectible*>(item))
                albums.append(album);
    } else if (CBManagedObjectContext* own = context(); own && phoneExportDelegate()) {
        CBFetchRequest request(phoneExportDelegate()->collectibleEntityName());
        // The list is needed only for object IDs and unique numbers, so the albums are fetched as
        // faults without loading all their data.
        request.setReturnsObjectsAsFaults(true);
        for (CBManagedObject* object : own->executeFetchRequest(request))
            if (auto* album = dynamic_cast<CBCollectible*>(object))
                albums.append(album);
    }
    return phoneExportIDsByUniqueID(albums);
}

void CBMobileExportWindowController::startExportClicked()
{
    // The button state alone is not enough, because this can also be run as a named operation.
    // After a cancel m_exporting stays set until the running work has ended, and a new start is
    // ignored until then.
    if (m_exporting || !exportButtonEnabled())
        return;
    // The count covers all windows, whereas m_exporting covers this one only.
    if (gRunningPhoneExports > 0) {
        showError(QStringLiteral("Another export is still running. Try again when it has finished."));
        return;
    }
    if (m_selectedDeviceFileRadio == 1) {
        // An edit in the folder field may not be finished yet, so its text is taken over before
        // the folder is checked.
        takeTypedFolder();
        // Told now, not after the whole archive was made for nothing.
        if (!QFileInfo(m_exportZipFileDirectory).isDir()) {
            showError(QStringLiteral("The folder \"%1\" does not exist. Choose a folder to save the export in.")
                          .arg(m_exportZipFileDirectory));
            return;
        }
    }
    // Albums are read from the store: what is still unsaved goes there first.
    if (CBDocument* document = rootDocument(); document && document->isDocumentEdited() && !document->saveDocument())
        return;
    m_exporting = true;
    ++gRunningPhoneExports;
    showProgressSheet(0.1, QStringLiteral("Processing changes"));
    m_shouldCancel = false;

    const auto& services = m_serviceBrowser->services();
    const bool validIndex = m_selectedServiceIndex >= 0 && m_selectedServiceIndex < services.size();
    // The shared pointer keeps the device alive through the export even if it disappears from the
    // service list. It stays null for a zip file, and recordExport uses that to tell the two cases
    // apart.
    m_exportDevice = m_selectedDeviceFileRadio == 0 && validIndex ? services.at(m_selectedServiceIndex) : nullptr;
    const QList<CBManagedObjectID> albums = chosenAlbums();
    // Clears the rows of an earlier calculation, so neither the changes panel nor the record of
    // this export can pick them up.
    setChanges({});

    // The engine is not started here. The worker ends in changesCalculated, and the export goes on
    // only when the user confirms the changes sheet.
    if (selectedReplaceUpdateRadio() == 1 && m_exportDevice) {
        calculateChanges(albums, m_exportDevice);
        return;
    }
    // A replace sends every chosen album as an insert. The other two lists may still hold entries
    // from an earlier update and have to be emptied.
    m_inserts = albums;
    m_updates.clear();
    m_deletes.clear();
    startEngine();
}

void CBMobileExportWindowController::calculateChanges(const QList<CBManagedObjectID>& albums,
                                                      std::shared_ptr<CBMobileDevice> device)
{
    // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
    // joined first.
    joinWorker();
    // The saved record is read here: the collection's preferences are the main thread's.
    const CBSyncRows saved = device->lastSyncArray();
    const QDateTime lastExport = device->lastExportDate();
    const std::shared_ptr<CBPersistentStoreCoordinator> store = exportStoreCoordinator();
    std::weak_ptr<CBMobileExportWindowController*> guard = m_alive;
    // The inputs are captured by value, so the thread shares no lists with the window. Using this
    // inside is possible because the destructor joins the worker before the members go.
    m_worker = std::thread([this, guard, albums, saved, lastExport, store] {
        CBSyncRows changes;
        // Without a store the list stays empty, and the user gets the same message as when nothing
        // has changed.
        if (store) {
            // The albums are read in a context of this thread's own.
            CBManagedObjectContext own(store);
            changes = CBMobileChanges::calculateChanges(phoneExportAlbumsWithIDs(&own, albums), saved, lastExport,
                                                        [this](double progress) { setProgress(progress); });
        }
        // Queued as the worker's last step, so the join in changesCalculated has next to nothing
        // left to wait for.
        CBPerformOnMainThread([guard, changes] {
            if (const auto self = guard.lock(); self && *self)
                (*self)->changesCalculated(changes);
        });
    });
}

void CBMobileExportWindowController::changesCalculated(const CBSyncRows& changes)
{
    joinWorker();
    endProgressSheet();
    // Given back before the cancel test and before the sheet is shown. Other windows can export
    // while the user looks through the changes, and changesExportButtonClicked has to claim the
    // slot again.
    m_exporting = false;
    --gRunningPhoneExports;
    if (m_shouldCancel)
        return;
    setChanges(changes);
    if (m_changes.isEmpty()) {
        CBDebugLog(kPhoneNoChangesToExport);
        showError(kPhoneNoChangesToExport);
        return;
    }
    showChangesSheet();
}

void CBMobileExportWindowController::setChanges(const CBSyncRows& changes)
{
    m_changes = changes;
    // The rows are kept even if the panel has not been built. Everything below needs its widgets.
    if (!m_changesModel)
        return;
    m_changesModel->setRows(m_changes);
    // Each column as wide as what it shows, long titles and names within reason.
    m_changesTableView->resizeColumnsToContents();
    // Starts at column 1, so the first column keeps its fitted width. A column fitted to 500
    // pixels is cut to 240, while one of 120 stays as it is.
    for (int column = 1; column < m_changesModel->columnCount(); ++column)
        m_changesTableView->setColumnWidth(column, std::min(m_changesTableView->columnWidth(column), 240));
    chosenChangesChanged();
    // A group can be ticked only if it has rows. These tests count all rows of a group, so
    // unticking every row does not disable its checkbox.
    m_additionsCheckboxButton->setEnabled(additionsCheckboxEnabled());
    m_updatesCheckboxButton->setEnabled(updatesCheckboxEnabled());
    m_removalsCheckboxButton->setEnabled(removalsCheckboxEnabled());
}

void CBMobileExportWindowController::changesExportButtonClicked()
{
    if (m_exporting)
        return;
    // Clears a cancel left over from an earlier run, which would otherwise still be set when this
    // export starts.
    m_shouldCancel = false;
    // The rows know albums by unique number only, while the engine needs object IDs. The numbers
    // go into sets so that one pass over all albums can match them.
    QSet<qint64> additions, updates;
    for (const CBSyncRow& row : getAllChangeItemsWithStatus(CBSyncCollectible::Addition, true))
        additions.insert(row->uniqueIDNumber());
    for (const CBSyncRow& row : getAllChangeItemsWithStatus(CBSyncCollectible::Update, true))
        updates.insert(row->uniqueIDNumber());
    QList<CBCollectible*> insertAlbums, updateAlbums;
    // When only removals are ticked no album has to be found, and the fetch is skipped.
    if (CBManagedObjectContext* own = context(); own && phoneExportDelegate() && !(additions.isEmpty() && updates.isEmpty())) {
        CBFetchRequest request(phoneExportDelegate()->collectibleEntityName());
        QList<CBCollectible*> all;
        for (CBManagedObject* object : own->executeFetchRequest(request))
            if (auto* album = dynamic_cast<CBCollectible*>(object))
                all.append(album);
        const std::vector<qint64> numbers = CBItem::uniqueIDsOf(QList<CBItem*>(all.begin(), all.end()));
        // With additions {5} and updates {7}, albums 5, 6 and 7 give one insert and one update,
        // and 6 is passed over. A number in both sets counts as an insert. An album deleted since
        // the calculation is not found and drops out.
        for (int i = 0; i < all.size(); ++i) {
            if (additions.contains(numbers[i]))
                insertAlbums.append(all.at(i));
            else if (updates.contains(numbers[i]))
                updateAlbums.append(all.at(i));
        }
    }
    m_inserts = phoneExportIDsByUniqueID(insertAlbums);
    m_updates = phoneExportIDsByUniqueID(updateAlbums);
    m_deletes = getAllChangeItemsWithStatus(CBSyncCollectible::Removal, true);

    // Can be reached with rows ticked, if their albums no longer exist. Nothing has been claimed
    // yet, so the changes sheet stays up and the user can choose again.
    if (m_inserts.isEmpty() && m_updates.isEmpty() && m_deletes.isEmpty()) {
        CBDebugLog(kPhoneNoChangesToExport);
        CBAlert alert;
        alert.informativeText = kPhoneNoChangesToExport;
        alert.buttons = {QStringLiteral("OK")};
        // The alert is attached to the changes panel while that is up, and to the main dialog
        // otherwise.
        CBModalRunner::shared().beginAlertSheet(alert, m_changesSheetUp ? m_changesPanel.data() : window(), {});
        return;
    }
    // Another window may have started an export since changesCalculated gave the slot back.
    if (gRunningPhoneExports > 0) {
        showError(QStringLiteral("Another export is still running. Try again when it has finished."));
        return;
    }
    // The changes sheet has to go before the progress sheet takes its place on the dialog.
    endChangesSheet();
    m_exporting = true;
    ++gRunningPhoneExports;
    showProgressSheet(0.1, QStringLiteral("Processing changes"));
    // The result needs no test, because startEngine cleans up and reports a failure itself.
    startEngine();
}

// Expects the caller to have filled the three lists, raised m_exporting and the count, and shown
// the progress sheet. On success all of that stays in place until mobileExportDidEnd. On failure
// that call is not awaited, so everything is undone here.
bool CBMobileExportWindowController::startEngine()
{
    if (m_mobileExport->startExport())
        return true;
    m_exporting = false;
    --gRunningPhoneExports;
    endProgressSheet();
    showError(QStringLiteral("The export could not be started: the program's support folder cannot be written."));
    return false;
}

void CBMobileExportWindowController::joinWorker()
{
    // Does nothing if no worker was started or it has already been joined, so it can be called at
    // any time from the main thread. It blocks until the worker has returned.
    if (m_worker.joinable())
        m_worker.join();
}

// ---- Cancelling ----

void CBMobileExportWindowController::changesCancelButtonClicked()
{
    // No calculation is running at this point and the export slot is free, so closing the sheet is
    // all there is to undo.
    m_shouldCancel = true;
    endChangesSheet();
}

void CBMobileExportWindowController::exportSheetCancelButtonClicked()
{
    // Only asks for the end. The sheet goes at once, but m_exporting and the count stay raised
    // until changesCalculated or mobileExportDidEnd runs, so no second export can start in
    // between.
    m_shouldCancel = true;
    endProgressSheet();
}

void CBMobileExportWindowController::exportSheetCloseButtonClicked()
{
    // Closes the sheet without setting m_shouldCancel, so a running export goes on.
    endProgressSheet();
}

// ---- The engine's end ----

QString CBMobileExportWindowController::exportedText(const QString& phone) const
{
    const CBApplicationDelegate* delegate = phoneExportDelegate();
    const QString singular = delegate ? delegate->collectibleName().toLower() : QStringLiteral("album");
    const QString plural = delegate ? delegate->collectiblesName().toLower() : QStringLiteral("albums");
    // For a file the text names the saved archive. For a device it uses the name passed in,
    // because m_exportDevice has already been released when this is called.
    const QString target = m_selectedDeviceFileRadio == 1
                               ? CBMobileExport::savedArchivePath(m_exportZipFileDirectory)
                               : phone;
    // Inserts and updates are added up: three inserts and one update are reported as four. One
    // removal then adds ", and removed 1 album from it" with the fallback names, and two or more
    // use the plural.
    QString text = CBExportTarget::exportedText(int(m_inserts.size() + m_updates.size()), singular, plural, target);
    if (!m_deletes.isEmpty())
        text += QStringLiteral(", and removed %1 %2 from it").arg(m_deletes.size()).arg(m_deletes.size() == 1 ? singular : plural);
    return text;
}

void CBMobileExportWindowController::takeTypedFolder()
{
    // Unchanged text returns early, so leaving the field without an edit writes no preference and
    // triggers no refresh.
    if (!m_folderField || m_folderField->text() == m_exportZipFileDirectory)
        return;
    // The second argument is the folder that contains the current one: with "/home/a/Music" it is
    // "/home/a". An empty result puts the previous folder back into the field. Whether the new
    // folder exists is checked in startExportClicked.
    const QString typed = CBExportTarget::typedPath(m_folderField->text(), QFileInfo(m_exportZipFileDirectory).absolutePath());
    if (typed.isEmpty()) {
        m_folderField->setText(m_exportZipFileDirectory);
        return;
    }
    setExportZipFileDirectory(typed);
}

QString CBMobileExportWindowController::collectionName() const
{
    return rootDocument() ? rootDocument()->displayName() : QString();
}

void CBMobileExportWindowController::recordExport(bool update)
{
    // Written for file exports too, as the test for a device comes after it. isDatabaseSameAsLast
    // therefore refers to the last recorded export of either kind.
    if (CBDocument* document = rootDocument())
        CBUserDefaults::standardUserDefaults().setObject(document->filePath(), previousDatabasePathName);
    if (!m_exportDevice) {
        CBDebugLog(QStringLiteral("recordExport: skipped: no phone"));
        return;
    }
    // An update records the calculated rows, a replace the albums that were sent. Both need
    // m_exportDevice, so this has to run before mobileExportDidEnd releases it.
    if (update) {
        m_exportDevice->recordUpdateExport(m_changes);
    } else if (CBManagedObjectContext* own = context()) {
        m_exportDevice->recordReplaceExport(phoneExportAlbumsWithIDs(own, m_inserts));
    }
}

void CBMobileExportWindowController::mobileExportDidEnd(bool cancelled, const QString& error)
{
    // Lowers the count only if this window still holds it. Clearing the flag here also keeps the
    // destructor from lowering the count a second time.
    if (m_exporting) {
        m_exporting = false;
        --gRunningPhoneExports;
    }
    endProgressSheet();
    // The name is read before the device is released, since the closing message still needs it.
    const QString phone = m_exportDevice ? m_exportDevice->displayName() : QString();
    m_exportDevice.reset();
    // A cancelled export shows neither an error nor a success message.
    if (!cancelled && !error.isEmpty())
        showError(error);
    else if (!cancelled)
        showDone(exportedText(phone));
    // The destructor is waiting in its loop. Quitting lets it go on, and the return keeps the
    // window that is being closed from being refreshed.
    if (m_closingLoop) {
        m_closingLoop->quit();
        return;
    }
    // A recorded export makes an update possible now.
    refreshWindow();
}
