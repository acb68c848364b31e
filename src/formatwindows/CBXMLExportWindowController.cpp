#include "formatwindows/CBXMLExportWindowController.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBXMLImportProgressSheet.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// The last export file (a file, whatever the key's name says).

QString xmlExportDesktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString xmlExportCollectiblesName()
{
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->collectiblesName() : QStringLiteral("Albums");
}

} // namespace

CB_REGISTER_CLASS(CBXMLExportWindowController, CBWindowController)
{
    using T = CBXMLExportWindowController;
    cls.addKey(QStringLiteral("windowNibName"), &T::windowNibName);
    cls.addKey(QStringLiteral("exportFileName"), &T::exportFileName, &T::setExportFileName);
    cls.addKey(QStringLiteral("allSelectedRadioStatus"), &T::allSelectedRadioStatus, &T::setAllSelectedRadioStatus);
    cls.addKey(QStringLiteral("allItemsString"), &T::allItemsString);
    cls.addKey(QStringLiteral("selectedItemsString"), &T::selectedItemsString);
    cls.addKey(QStringLiteral("selectedItemsEnabled"), &T::selectedItemsEnabled);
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
}

CBXMLExportWindowController::CBXMLExportWindowController()
    : m_xmlExport(std::make_unique<CBXMLExport>(this))
{
}

CBXMLExportWindowController::~CBXMLExportWindowController()
{
    *m_alive = nullptr;
    // Stops a running export and waits for its thread before anything it asks goes.
    m_xmlExport.reset();
    if (m_progressWindow)
        delete m_progressWindow.data();
}

void CBXMLExportWindowController::setAllSelectedRadioStatus(int status)
{
    m_allSelectedRadioStatus = status;
    if (m_choice && m_choice->button(status))
        m_choice->button(status)->setChecked(true);
}

void CBXMLExportWindowController::setExportFileName(const QString& path)
{
    m_exportFileName = path;
    CBUserDefaults::standardUserDefaults().setObject(path, kPreferencesXMLExportXMLFileDirectory);
    if (m_fileField)
        m_fileField->setText(path);
}

CBManagedObjectContext* CBXMLExportWindowController::context() const
{
    // A collection without a store yet has nothing to count or export.
    const CBDocument* document = rootDocument();
    if (!m_context && document && document->managedObjectContext()
        && document->managedObjectContext()->persistentStoreCoordinator())
        m_context = document->managedObjectContextFromMainStore();
    return m_context.get();
}

std::shared_ptr<CBPersistentStoreCoordinator> CBXMLExportWindowController::exportStoreCoordinator() const
{
    return rootDocument() ? rootDocument()->persistentStoreCoordinator() : nullptr;
}

QList<CBObject*> CBXMLExportWindowController::selectedMainItems() const
{
    auto* layout = rootDocument() ? dynamic_cast<CBLayoutWindowController*>(rootDocument()->layoutController()) : nullptr;
    return layout ? layout->selectedMainItems() : QList<CBObject*>();
}

QString CBXMLExportWindowController::allItemsString() const
{
    qint64 count = 0;
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    if (CBManagedObjectContext* own = context(); own && delegate)
        count = own->countForFetchRequest(CBFetchRequest(delegate->collectibleEntityName()));
    return QStringLiteral("All %1 (%2)").arg(xmlExportCollectiblesName()).arg(count);
}

bool CBXMLExportWindowController::selectedItemsEnabled() const
{
    const QList<CBObject*> selected = selectedMainItems();
    return !selected.isEmpty() && dynamic_cast<CBCollectible*>(selected.constLast());
}

QString CBXMLExportWindowController::selectedItemsString() const
{
    const qsizetype count = selectedItemsEnabled() ? selectedMainItems().size() : 0;
    return QStringLiteral("Selected %1 (%2)").arg(xmlExportCollectiblesName()).arg(count);
}

QList<CBManagedObjectID> CBXMLExportWindowController::collectiblesToExport()
{
    QList<CBManagedObjectID> collectibles;
    if (m_allSelectedRadioStatus != 0) {
        for (CBObject* item : selectedMainItems())
            if (auto* collectible = dynamic_cast<CBCollectible*>(item))
                collectibles.append(collectible->objectID());
        return collectibles;
    }
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    CBManagedObjectContext* own = context();
    if (!own || !delegate)
        return collectibles;
    CBFetchRequest request(delegate->collectibleEntityName());
    // Only the identifiers are needed here; each album is read on the export's thread.
    request.setReturnsObjectsAsFaults(true);
    for (CBManagedObject* object : own->executeFetchRequest(request))
        collectibles.append(object->objectID());
    return collectibles;
}

void CBXMLExportWindowController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("XMLExport"));
    dialog->setWindowTitle(QStringLiteral("Export XML File"));
    dialog->resize(560, 200);

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Export:"), dialog));
    m_choice = new QButtonGroup(dialog);
    m_allRadio = new QRadioButton(dialog);
    m_allRadio->setObjectName(QStringLiteral("allSelectedRadioStatus0"));
    m_selectedRadio = new QRadioButton(dialog);
    m_selectedRadio->setObjectName(QStringLiteral("allSelectedRadioStatus1"));
    m_choice->addButton(m_allRadio, 0);
    m_choice->addButton(m_selectedRadio, 1);
    layout->addWidget(m_allRadio);
    layout->addWidget(m_selectedRadio);
    QObject::connect(m_choice, &QButtonGroup::idClicked, dialog, [this](int status) { m_allSelectedRadioStatus = status; });

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("File:"), dialog));
    m_fileField = new QLineEdit(dialog);
    m_fileField->setObjectName(QStringLiteral("exportFileName"));
    m_fileField->setReadOnly(true);
    fileRow->addWidget(m_fileField, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse…"), dialog);
    browse->setObjectName(QStringLiteral("browseButton"));
    browse->setAutoDefault(false);
    QObject::connect(browse, &QPushButton::clicked, dialog, [this] { browseButtonClicked(); });
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { cancelButtonClicked(); });
    auto* exportButton = new QPushButton(QStringLiteral("Export"), dialog);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setDefault(true);
    QObject::connect(exportButton, &QPushButton::clicked, dialog, [this] { exportButtonClicked(); });
    buttons->addWidget(cancel);
    buttons->addWidget(exportButton);
    layout->addLayout(buttons);

    awakeFromNib();
}

void CBXMLExportWindowController::awakeFromNib()
{
    const QString file = CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesXMLExportXMLFileDirectory);
    setExportFileName(file.isEmpty() ? QDir(xmlExportDesktopFolder()).filePath(QStringLiteral("export.xml")) : file);
    context();
    updateChoices();
    setAllSelectedRadioStatus(0);
}

void CBXMLExportWindowController::updateChoices()
{
    if (!m_allRadio)
        return;
    m_allRadio->setText(allItemsString());
    m_selectedRadio->setText(selectedItemsString());
    m_selectedRadio->setEnabled(selectedItemsEnabled());
}

void CBXMLExportWindowController::browseButtonClicked()
{
    CBPanelOptions options;
    options.allowedFileTypes = {QStringLiteral("xml")};
    options.directory = xmlExportDesktopFolder();
    options.nameFieldStringValue = QFileInfo(m_exportFileName).fileName();
    std::weak_ptr<CBXMLExportWindowController*> alive = m_alive;
    CBModalRunner::shared().beginSavePanelSheet(options, window(), [alive](const QString& path) {
        const auto self = alive.lock();
        if (self && *self && !path.isEmpty())
            (*self)->setExportFileName(path);
    });
}

void CBXMLExportWindowController::exportButtonClicked()
{
    if (m_xmlExport->isRunning())
        return;
    // Albums are read from the store: what is still unsaved goes there first. A failed save has
    // been told by the document; exporting the older state then would mislead.
    if (CBDocument* document = rootDocument(); document && document->isDocumentEdited() && !document->saveDocument())
        return;
    m_shouldCancel = false;
    endProgressWindow();
    m_progressWindow = new CBXMLImportProgressSheet(window());
    m_progressWindow->setObjectName(QStringLiteral("XMLExportProgressWindow"));
    m_progressWindow->setWindowTitle(QStringLiteral("Export XML"));
    m_progressWindow->setCancelAction([this] { progressCancelButtonClicked(); });
    m_progressWindow->setProgress({{QStringLiteral("progress"), 0.0}});
    m_progressWindow->open();
    // Without a file the sheet stays until it is cancelled.
    m_xmlExport->startExport();
}

void CBXMLExportWindowController::cancelButtonClicked()
{
    window()->close();
}

void CBXMLExportWindowController::progressCancelButtonClicked()
{
    m_shouldCancel = true;
    endProgressWindow();
}

void CBXMLExportWindowController::setProgress(double percent, const QString& message)
{
    if (!m_progressWindow)
        return;
    QVariantMap progress{{QStringLiteral("progress"), percent}};
    progress.insert(QStringLiteral("message"),
                    message.isNull() ? m_progressWindow->progressMessage()->text() : message);
    m_progressWindow->setProgress(progress);
}

void CBXMLExportWindowController::endProgressWindow()
{
    if (!m_progressWindow)
        return;
    m_progressWindow->hide();
    m_progressWindow->deleteLater();
    m_progressWindow = nullptr;
}

void CBXMLExportWindowController::xmlExportDidEnd(bool cancelled, const QString& error)
{
    endProgressWindow();
    if (cancelled || error.isEmpty())
        return;
    CBAlert alert;
    alert.messageText = QStringLiteral("The XML file could not be written.");
    alert.informativeText = QStringLiteral("%1\n\n%2").arg(m_exportFileName, error);
    alert.style = CBAlertStyle::Critical;
    CBModalRunner::shared().runAlert(alert, window());
}
