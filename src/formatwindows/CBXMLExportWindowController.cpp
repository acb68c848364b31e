/*
 * Fills a dialog with a choice between all albums and the selected ones, a file field and buttons,
 * and starts an export engine that calls back into this same object. windowDidLoad builds the
 * controls and awakeFromNib then gives them their first values. exportButtonClicked takes over the
 * typed path, saves the document, clears the cancel flag and opens the progress sheet before it
 * starts the engine. The engine gets the file, the album identifiers and the store coordinator
 * through the controller interface and reports its end to xmlExportDidEnd. The member fields hold
 * the state and the widgets mirror it, so the setters also work before the window is loaded.
 */
#include "formatwindows/CBXMLExportWindowController.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBExportTarget.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QButtonGroup>
#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

// Keys registered with a setter can be written by name; those with a getter alone, such as
// allItemsString, are worked out again on each read.
CB_REGISTER_CLASS(CBXMLExportWindowController, CBWindowController)
{
    using T = CBXMLExportWindowController;
    cls.addKey(QStringLiteral("windowNibName"), &T::windowNibName);
    cls.addKey(QStringLiteral("exportFileName"), &T::exportFileName, &T::setExportFileName);
    cls.addKey(QStringLiteral("allSelectedRadioStatus"), &T::allSelectedRadioStatus, &T::setAllSelectedRadioStatus);
    cls.addKey(QStringLiteral("allItemsString"), &T::allItemsString);
    cls.addKey(QStringLiteral("selectedItemsString"), &T::selectedItemsString);
    cls.addKey(QStringLiteral("selectedItemsEnabled"), &T::selectedItemsEnabled);
    // The member pointer is captured by value because the operation is called long after this
    // function has returned. The static_cast relies on the operation being registered for this
    // class, so the object handed in is one of its instances.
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

// The shared cell is set to null rather than merely released: whoever holds a copy of the pointer
// would keep the cell alive and must find null in it. This comes before the wait for the engine.
CBXMLExportWindowController::~CBXMLExportWindowController()
{
    *m_alive = nullptr;
    // Stops a running export and waits for its thread before anything it asks goes.
    m_xmlExport.reset();
}

// The button is looked up by its id, so a status without a radio button, such as 2, changes the
// field alone. collectiblesToExport treats every status other than 0 as "selected".
void CBXMLExportWindowController::setAllSelectedRadioStatus(int status)
{
    m_allSelectedRadioStatus = status;
    if (m_choice && m_choice->button(status))
        m_choice->button(status)->setChecked(true);
}

// Each call writes the user default, including the one from awakeFromNib, so a proposed file is
// remembered even if nobody chose it.
void CBXMLExportWindowController::setExportFileName(const QString& path)
{
    m_exportFileName = path;
    CBUserDefaults::standardUserDefaults().setObject(path, kPreferencesXMLExportXMLFileDirectory);
    if (m_fileField)
        m_fileField->setText(path);
}

// Can be null, which collectiblesToExport checks for. m_context is mutable because it is handed
// over from a const method.
CBManagedObjectContext* CBXMLExportWindowController::context() const
{
    return CBFormatWindowParts::storeContext(rootDocument(), m_context);
}

// Shared ownership lets the engine keep the coordinator for as long as it holds the pointer.
// Without a document the answer is null.
std::shared_ptr<CBPersistentStoreCoordinator> CBXMLExportWindowController::exportStoreCoordinator() const
{
    return rootDocument() ? rootDocument()->persistentStoreCoordinator() : nullptr;
}

QList<CBObject*> CBXMLExportWindowController::selectedMainItems() const
{
    return CBFormatWindowParts::mainWindowSelection(rootDocument());
}

// Without a delegate the entity name is passed on empty.
QString CBXMLExportWindowController::allItemsString() const
{
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return CBFormatWindowParts::allCollectiblesString(context(), delegate ? delegate->collectibleEntityName() : QString());
}

bool CBXMLExportWindowController::selectedItemsEnabled() const
{
    return CBFormatWindowParts::selectionIsCollectibles(selectedMainItems());
}

QString CBXMLExportWindowController::selectedItemsString() const
{
    return CBFormatWindowParts::selectedCollectiblesString(selectedMainItems());
}

// Hands out identifiers instead of objects, so no object of this context has to cross to the
// export's thread. Selected items that are not albums are dropped by the cast: three albums and
// one other object give three identifiers.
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
    // With no context or no delegate there is nothing to query, and the list stays empty.
    if (!own || !delegate)
        return collectibles;
    CBFetchRequest request(delegate->collectibleEntityName());
    // Only the identifiers are needed here; each album is read on the export's thread.
    request.setReturnsObjectsAsFaults(true);
    for (CBManagedObject* object : own->executeFetchRequest(request))
        collectibles.append(object->objectID());
    return collectibles;
}

// The widgets get the dialog as their Qt parent, which deletes them; the raw pointers kept here do
// not own anything.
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
    // The button ids are the values of m_allSelectedRadioStatus. Both the setter's lookup and the
    // click handler below depend on that match.
    m_choice->addButton(m_allRadio, 0);
    m_choice->addButton(m_selectedRadio, 1);
    layout->addWidget(m_allRadio);
    layout->addWidget(m_selectedRadio);
    // idClicked reports a person's clicks and not setChecked, so the setter does not come back
    // through here. The handler only has to store the value, as the radio button has already
    // changed.
    QObject::connect(m_choice, &QButtonGroup::idClicked, dialog, [this](int status) { m_allSelectedRadioStatus = status; });

    // Typed text passes through exportFileFromField, together with the current file, before it is
    // stored; the setter then writes the resulting path back into the field.
    m_fileField = CBFormatWindowParts::addFileRow(
        dialog, layout, QStringLiteral("exportFileName"), [this] { browseButtonClicked(); },
        [this](const QString& text) { setExportFileName(CBFormatWindowParts::exportFileFromField(text, m_exportFileName)); });
    layout->addStretch(1);
    CBFormatWindowParts::addCancelAndDefaultButtons(
        dialog, layout, QStringLiteral("Export"), QStringLiteral("exportButton"), [this] { cancelButtonClicked(); },
        [this] { exportButtonClicked(); });

    // Has to come after the controls are made: the setters skip widgets that are still null, which
    // would leave the field empty and no radio button checked.
    awakeFromNib();
}

void CBXMLExportWindowController::awakeFromNib()
{
    // The last export file (a file, whatever the key's name says), while its folder is there.
    const QString file = CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesXMLExportXMLFileDirectory);
    setExportFileName(CBExportTarget::proposedFile(file, QStringLiteral("export.xml")));
    context();
    updateChoices();
    // Unlike the file, the choice is not remembered; a freshly loaded window starts with all
    // albums.
    setAllSelectedRadioStatus(0);
}

void CBXMLExportWindowController::updateChoices()
{
    // Both radio buttons are made together in windowDidLoad, so checking one covers the other.
    if (!m_allRadio)
        return;
    m_allRadio->setText(allItemsString());
    m_selectedRadio->setText(selectedItemsString());
    m_selectedRadio->setEnabled(selectedItemsEnabled());
}

void CBXMLExportWindowController::browseButtonClicked()
{
    CBFormatWindowParts::beginExportSavePanel(this, m_alive, QStringLiteral("xml"));
}

void CBXMLExportWindowController::exportButtonClicked()
{
    // A second click during an export must not get further, since the steps below would clear the
    // cancel flag of the running one.
    if (m_xmlExport->isRunning())
        return;
    // What is typed in the field counts, even when the typing has not ended yet.
    if (m_fileField && m_fileField->text() != m_exportFileName)
        setExportFileName(CBFormatWindowParts::exportFileFromField(m_fileField->text(), m_exportFileName));
    // When this answers false the export ends here, before the progress sheet is opened.
    if (!CBFormatWindowParts::saveBeforeExport(rootDocument()))
        return;
    // A cancelled export leaves the flag set. Without this reset the next export would see itself
    // cancelled from the start.
    m_shouldCancel = false;
    // Opened before the engine starts, so that progress reports and the close in xmlExportDidEnd
    // find a sheet that is already there.
    m_progressWindow.open(window(), QStringLiteral("XMLExportProgressWindow"), QStringLiteral("Export XML"),
                          [this] { progressCancelButtonClicked(); });
    // Without a file the sheet stays until it is cancelled.
    m_xmlExport->startExport();
}

void CBXMLExportWindowController::cancelButtonClicked()
{
    window()->close();
}

// Only raises the flag, which is atomic because the export's thread may read it, and takes the
// sheet away at once. The engine itself ends later, so xmlExportDidEnd can arrive after the sheet
// has gone.
void CBXMLExportWindowController::progressCancelButtonClicked()
{
    m_shouldCancel = true;
    m_progressWindow.close();
}

void CBXMLExportWindowController::setProgress(double percent, const QString& message)
{
    m_progressWindow.setProgress(percent, message);
}

// The sheet is closed first so that it does not stand in front of an alert. Cancelling wins over
// an error text: a cancelled export ends without any alert, a failed one shows the error, and the
// remaining case reports the number of albums.
void CBXMLExportWindowController::xmlExportDidEnd(bool cancelled, const QString& error)
{
    m_progressWindow.close();
    if (cancelled)
        return;
    if (!error.isEmpty()) {
        CBFormatWindowParts::runWriteFailedAlert(window(), QStringLiteral("The XML file could not be written."),
                                                 m_exportFileName, error);
        return;
    }
    // The window stays open for another export: without a word a person cannot tell this one
    // worked.
    CBFormatWindowParts::runExportedAlert(window(), m_xmlExport->operationsCompleted(),
                                          CBFormatWindowParts::collectibleName().toLower(),
                                          CBFormatWindowParts::collectiblesName().toLower(), m_exportFileName);
}
