/*
 * Lets a person pick an XML file, a cover folder and a target collection, and passes the two paths
 * to a document for the import. windowDidLoad builds the controls, and awakeFromNib fills them
 * from the user defaults through the same setters the open panels use. Both Browse buttons go
 * through choosePath, which sets the path and remembers it once the panel is answered.
 * importButtonClicked checks the file, makes a new collection if that was chosen, hands over to
 * the main window's document and closes the window. The fields hold the state; widgets are updated
 * only once they exist.
 */
#include "formatwindows/CBXMLImportWindowController.h"

#include "formatwindows/CBFormatWindowParts.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBModalRunner.h"
#include "platform/CBRegularFile.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBExportTarget.h"
#include "shell/CBLinkLabel.h"

#include <QButtonGroup>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

// The file, the folder and the target can be written by name; importButtonEnabled has no setter
// because it is derived from the file.
CB_REGISTER_CLASS(CBXMLImportWindowController, CBWindowController)
{
    using T = CBXMLImportWindowController;
    cls.addKey(QStringLiteral("windowNibName"), &T::windowNibName);
    cls.addKey(QStringLiteral("importFileName"), &T::importFileName, &T::setImportFileName);
    cls.addKey(QStringLiteral("coverDirectory"), &T::coverDirectory, &T::setCoverDirectory);
    cls.addKey(QStringLiteral("databaseSelection"), &T::databaseSelection, &T::setDatabaseSelection);
    cls.addKey(QStringLiteral("importButtonEnabled"), &T::importButtonEnabled);
    // Adapts a member function without arguments to the operation signature: the arguments are
    // ignored and an empty QVariant is returned.
    auto action = [&cls](const char* selector, void (T::*member)()) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)();
            return QVariant();
        });
    };
    action("browseButtonClicked:", &T::browseButtonClicked);
    action("coverDirectoryBrowseButtonClicked:", &T::coverDirectoryBrowseButtonClicked);
    action("closeButtonClicked:", &T::closeButtonClicked);
    action("importButtonClicked:", &T::importButtonClicked);
    action("openImportFAQLink:", &T::openImportFAQLink);
}

// Does not touch the user defaults; choosePath does that after a real choice. A folder proposed by
// awakeFromNib is therefore not stored as if it had been chosen.
void CBXMLImportWindowController::setImportFileName(const QString& path)
{
    m_importFileName = path;
    if (m_fileField)
        m_fileField->setText(path);
    // The button's state is refreshed here and not when the disk changes, which is why
    // importButtonClicked asks again.
    if (m_importButton)
        m_importButton->setEnabled(importButtonEnabled());
}

// The Import button is left alone, since its state does not depend on the cover folder.
void CBXMLImportWindowController::setCoverDirectory(const QString& path)
{
    m_coverDirectory = path;
    if (m_coverField)
        m_coverField->setText(path);
}

// An id without a radio button is stored but checks nothing. importButtonClicked makes a new
// collection for the value 1 alone; every other value means the open one.
void CBXMLImportWindowController::setDatabaseSelection(int selection)
{
    m_databaseSelection = selection;
    if (m_target && m_target->button(selection))
        m_target->button(selection)->setChecked(true);
}

// A folder passes this test too, so the button can be enabled while the proposed folder is still
// shown. The regular-file check in importButtonClicked then turns the folder down.
bool CBXMLImportWindowController::importButtonEnabled() const
{
    return !m_importFileName.isEmpty() && QFileInfo::exists(m_importFileName);
}

void CBXMLImportWindowController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("XMLImport"));
    dialog->setWindowTitle(QStringLiteral("Import XML File"));
    dialog->resize(560, 220);

    auto* layout = new QVBoxLayout(dialog);
    auto* grid = new QGridLayout;
    // Builds one grid row of label, field and Browse button and returns the field, so the setters
    // can write to it later. The inner click handler copies the member pointer because it outlives
    // this call.
    const auto pathRow = [&](int row, const char* label, const char* name, const char* button, void (CBXMLImportWindowController::*clicked)()) {
        grid->addWidget(new QLabel(QLatin1String(label), dialog), row, 0);
        auto* field = new QLineEdit(dialog);
        field->setObjectName(QLatin1String(name));
        // Paths are not typed here; they come from a panel or from a setter, so the field and the
        // stored path stay the same.
        field->setReadOnly(true);
        grid->addWidget(field, row, 1);
        auto* browse = new QPushButton(QStringLiteral("Browse…"), dialog);
        browse->setObjectName(QLatin1String(button));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then
        // press Browse instead of Import.
        browse->setAutoDefault(false);
        QObject::connect(browse, &QPushButton::clicked, dialog, [this, clicked] { (this->*clicked)(); });
        grid->addWidget(browse, row, 2);
        return field;
    };
    m_fileField = pathRow(0, "XML file:", "importFileName", "browseButton", &CBXMLImportWindowController::browseButtonClicked);
    m_coverField = pathRow(1, "Cover folder:", "coverDirectory", "coverDirectoryBrowseButton",
                           &CBXMLImportWindowController::coverDirectoryBrowseButtonClicked);
    // The middle column takes the extra width, so the path fields grow with the window while
    // labels and buttons keep their size.
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    layout->addWidget(new QLabel(QStringLiteral("Import into:"), dialog));
    m_target = new QButtonGroup(dialog);
    const QString targets[] = {QStringLiteral("The open collection"), QStringLiteral("A new collection")};
    // The loop index serves as the button id, the value of m_databaseSelection and the object
    // name's suffix: 0 is the open collection, 1 a new one. Reordering the texts would change what
    // a stored selection means.
    for (int selection = 0; selection < 2; ++selection) {
        auto* radio = new QRadioButton(targets[selection], dialog);
        radio->setObjectName(QStringLiteral("databaseSelection%1").arg(selection));
        m_target->addButton(radio, selection);
        layout->addWidget(radio);
    }
    // Covers clicks by a person; setDatabaseSelection stores the value itself, as setChecked does
    // not emit this signal.
    QObject::connect(m_target, &QButtonGroup::idClicked, dialog, [this](int selection) { m_databaseSelection = selection; });

    auto* help = new CBLinkLabel(QStringLiteral("Help with importing XML files"), dialog);
    help->setObjectName(QStringLiteral("importFAQLink"));
    QFont underlined = help->font();
    underlined.setUnderline(true);
    help->setFont(underlined);
    // A label draws its text in the WindowText role, so the link colour is copied into that role
    // to make the text look like a link.
    QPalette palette = help->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    help->setPalette(palette);
    help->setAction([this](CBLinkLabel*) { openImportFAQLink(); });
    layout->addWidget(help, 0, Qt::AlignLeft);
    layout->addStretch(1);

    // The button is kept because setImportFileName enables and disables it.
    m_importButton = CBFormatWindowParts::addButtonAndDefaultButton(
        dialog, layout, QStringLiteral("Close"), QStringLiteral("closeButton"), [this] { closeButtonClicked(); },
        QStringLiteral("Import"), QStringLiteral("importButton"), [this] { importButtonClicked(); });

    // Comes last because the setters it calls fill the fields, check a radio button and give the
    // Import button its first state.
    awakeFromNib();
}

// The two paths come back from the last choice, but the target does not: a newly loaded window
// starts with the open collection.
void CBXMLImportWindowController::awakeFromNib()
{
    CBDebugLog(QStringLiteral("Import awake from nib"));
    const CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    const QString file = defaults.stringForKey(kPreferencesXMLImportXMLFilePath);
    const QString covers = defaults.stringForKey(kPreferencesXMLImportCoverDirectoryPath);
    // Nothing chosen yet: the folder exports propose, which exists (a new account has no Desktop).
    setImportFileName(file.isEmpty() ? CBExportTarget::proposedFolder() : file);
    setCoverDirectory(covers.isEmpty() ? CBExportTarget::proposedFolder() : covers);
    setDatabaseSelection(0);
}

// One routine serves both Browse buttons. The folder flag decides what the panel accepts and which
// current path it starts from; the setter and the defaults key decide where the answer goes. The
// two must belong together, or a choice would be remembered under the wrong key.
void CBXMLImportWindowController::choosePath(bool folder, void (CBXMLImportWindowController::*set)(const QString&),
                                             const QString& defaultsKey)
{
    CBPanelOptions options;
    if (!folder)
        options.allowedFileTypes = {QStringLiteral("xml")};
    // Files and folders exclude each other: the file panel accepts only files, and the folder
    // panel only folders.
    options.canChooseFiles = !folder;
    options.canChooseDirectories = folder;
    options.canCreateDirectories = true;
    // Where the current choice is, else a folder that exists (a new account has no Desktop).
    options.directory = CBExportTarget::panelFolder(folder ? m_coverDirectory : m_importFileName);
    // The answer may come after the controller is gone, so the handler holds a weak pointer
    // instead of this.
    std::weak_ptr<CBXMLImportWindowController*> alive = m_alive;
    CBModalRunner::shared().beginOpenPanelSheet(options, window(), [alive, set, defaultsKey](const QStringList& paths) {
        const auto self = alive.lock();
        // Three cases end here: the shared cell is gone, the destructor has set it to null while
        // someone still held it, or the panel gave no path. In each of them the earlier choice and
        // its default stay as they were.
        if (!self || !*self || paths.isEmpty())
            return;
        ((*self)->*set)(paths.constFirst());
        CBUserDefaults::standardUserDefaults().setObject(paths.constFirst(), defaultsKey);
    });
}

void CBXMLImportWindowController::browseButtonClicked()
{
    choosePath(false, &CBXMLImportWindowController::setImportFileName, kPreferencesXMLImportXMLFilePath);
}

void CBXMLImportWindowController::coverDirectoryBrowseButtonClicked()
{
    choosePath(true, &CBXMLImportWindowController::setCoverDirectory, kPreferencesXMLImportCoverDirectoryPath);
}

void CBXMLImportWindowController::closeButtonClicked()
{
    window()->close();
}

// Without a delegate the manual word falls back to "music", so a path can be built even then.
QString CBXMLImportWindowController::importFAQPath()
{
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return QStringLiteral("/%1/faq.php?qid=132#faq132").arg(delegate ? delegate->manualPath() : QStringLiteral("music"));
}

// The path has a fallback but the address does not: the delegate both builds the full URL and
// opens it, so without one the click is only logged.
void CBXMLImportWindowController::openImportFAQLink()
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    if (!delegate) {
        CBDebugLog(QStringLiteral("openImportFAQLink: skipped: no application delegate"));
        return;
    }
    delegate->openURL(QUrl(delegate->serviceURL(CBServiceHost::WebSite, importFAQPath())));
}

// The order matters: the file is checked while the window is still visible, then the target
// collection is settled, and the import is handed over last. Once the window is hidden, both ways
// out close it.
void CBXMLImportWindowController::importButtonClicked()
{
    // Asked again because the file may have vanished since the button was enabled, and because
    // this operation can also be called by name.
    if (!importButtonEnabled())
        return;
    // Before anything is handed on: the import's threads would wait for ever on a FIFO.
    if (QString reason; !CBRegularFile::isRegularFile(m_importFileName, &reason)) {
        // The reason filled in by the check opens the text. The window stays open afterwards, so
        // another file can be chosen.
        CBAlert alert;
        alert.messageText = QStringLiteral("XML Error");
        alert.informativeText = QStringLiteral("%1 Choose an XML file to import.").arg(reason);
        alert.buttons = {QStringLiteral("OK")};
        CBModalRunner::shared().runAlert(alert, window());
        return;
    }
    // Hidden rather than closed, so it is out of the way while a new collection is being made.
    window()->hide();
    CBApplication* application = CBApplication::sharedApplication();
    if (m_databaseSelection == 1) {
        // The document from before the call is only compared by address. If the main window still
        // has the same one afterwards, no new collection was opened.
        const CBDocument* before = application->mainWindowDocument();
        // Asks for the place, writes the empty collection and opens it in place of the open one.
        application->delegate()->newDocument(nullptr);
        // Without this return, giving up on the new collection would put the albums into the
        // collection that is already open.
        if (application->mainWindowDocument() == before) {
            CBDebugLog(QStringLiteral("XML import: no new collection was made"));
            window()->close();
            return;
        }
    }
    // Asked for again because newDocument may have replaced the document. With no document nothing
    // is imported, and the window still closes.
    if (CBDocument* document = application->mainWindowDocument())
        document->importXMLFromFile(m_importFileName, m_coverDirectory);
    window()->close();
}
