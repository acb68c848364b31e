// The application delegate's share of the collection files: the index-number settings on the two
// preference levels, and the new, save-as and close commands.

#include "foundation/CBPreferenceKeys.h"
#include "shell/CBApplicationDelegate.h"

#include "foundation/CBDebugger.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "store/CBManagedObjectContext.h"

#include <QFileInfo>

namespace {

// Null means that no collection is open in the main window. The methods below ask again on each
// call instead of keeping the pointer, because the document can change or close between two
// commands. The pointer is borrowed and must not be deleted.
CBDocument* openDocument()
{
    return CBApplication::sharedApplication()->mainWindowDocument();
}

CBUserDefaults& userDefaultsForDocuments()
{
    return CBUserDefaults::standardUserDefaults();
}

// The panel asks for the extension; a path typed without it still gets it.
QString withExtension(const QString& path, const QString& extension)
{
    // The dot is part of the comparison and case is ignored. With extension "abc", "Films.ABC"
    // stays as it is, while "Filmsabc" becomes "Filmsabc.abc". An empty extension leaves the path
    // alone, so no bare dot is added.
    if (extension.isEmpty() || path.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
        return path;
    return path + QLatin1Char('.') + extension;
}

} // namespace

// ---- Index-number settings ----

QVariant CBApplicationDelegate::preferenceForKey(const QString& key) const
{
    // The open document answers first, and the inherited lookup serves only when there is none.
    // setPreference branches the same way, so a value is read from the level it was written to as
    // long as the same document stays open.
    if (CBDocument* document = openDocument())
        return document->preferenceForKey(key);
    return CBProduct::preferenceForKey(key);
}

void CBApplicationDelegate::setPreference(const QVariant& value, const QString& key)
{
    if (CBDocument* document = openDocument())
        document->setPreference(value, key);
    else
        CBProduct::setPreference(value, key);
}

QVariant CBApplicationDelegate::applicationPreferenceForKey(const QString& key) const
{
    // Without a document this goes straight to the user defaults, not through CBProduct as
    // preferenceForKey does. Keep it paired with setApplicationPreference, since code that reads a
    // value, edits it and writes it back needs both to reach the same place.
    if (CBDocument* document = openDocument())
        return document->applicationPreferenceForKey(key);
    return userDefaultsForDocuments().objectForKey(key);
}

void CBApplicationDelegate::setApplicationPreference(const QVariant& value, const QString& key)
{
    if (CBDocument* document = openDocument())
        document->setApplicationPreference(value, key);
    else
        userDefaultsForDocuments().setObject(value, key);
}

bool CBApplicationDelegate::autoIncrementIndexNumber() const
{
    // With a document open the flag comes from the document's own preferences, not from its
    // application level. An unset value converts to false.
    if (CBDocument* document = openDocument())
        return document->preferenceForKey(kPreferencesAutoIncrementIndexNumber).toBool();
    return userDefaultsForDocuments().boolForKey(kPreferencesAutoIncrementIndexNumber);
}

void CBApplicationDelegate::setAutoIncrementIndexNumber(bool on)
{
    if (CBDocument* document = openDocument())
        document->setPreference(on, kPreferencesAutoIncrementIndexNumber);
    else
        userDefaultsForDocuments().setObject(on, kPreferencesAutoIncrementIndexNumber);
}

int CBApplicationDelegate::currentIndexNumber() const
{
    // toInt gives 0 for an unset or non-numeric preference, so 0 does not prove that a number was
    // stored.
    if (CBDocument* document = openDocument())
        return document->preferenceForKey(kPreferencesIndexNumber).toInt();
    return int(userDefaultsForDocuments().integerForKey(kPreferencesIndexNumber));
}

void CBApplicationDelegate::setCurrentIndexNumber(int number)
{
    // The branch must match currentIndexNumber. Otherwise a number set while a collection is open
    // would land in the user defaults and not be seen by the next read.
    if (CBDocument* document = openDocument())
        document->setPreference(number, kPreferencesIndexNumber);
    else
        userDefaultsForDocuments().setObject(number, kPreferencesIndexNumber);
}

// ---- Collection files ----

std::shared_ptr<CBDocument> CBApplicationDelegate::createDocument(CBObject*)
{
    // Subclasses must override this, as the base version only raises. An override may return null,
    // which newDocument takes as a request to stop.
    CBRaiseAbstractMethod("-[CBApplicationDelegate createDocument:]");
}

void CBApplicationDelegate::newDocument(CBObject*)
{
    // The timer is stopped before the modal panel appears. The controller is reached by selector,
    // so its class need not be known here, and one that lacks the method is skipped.
    if (CBDocument* open = openDocument()) {
        CBObject* mainWindow = open->layoutController();
        if (mainWindow && mainWindow->respondsToSelector(QStringLiteral("invalidateDetailsViewTimer")))
            mainWindow->performSelector(QStringLiteral("invalidateDetailsViewTimer"));
    }
    // The document is made before the panel because the panel title needs its databaseName. The
    // shared pointer releases this method's hold on it at every early return.
    std::shared_ptr<CBDocument> document = createDocument(nullptr);
    if (!document)
        return;
    document->initializeDatabase();

    CBPanelOptions options;
    options.title = QStringLiteral("New %1 Database").arg(document->databaseName());
    options.allowedFileTypes = {databaseFileExtension()};
    options.nameFieldStringValue = QStringLiteral("Untitled");
    // An empty path means that nothing was chosen, and the method ends before
    // writeAndOpenNewDocument is reached.
    const QString chosen = CBModalRunner::shared().runSavePanel(options);
    if (chosen.isEmpty())
        return;

    writeAndOpenNewDocument(document, withExtension(chosen, databaseFileExtension()));
}

void CBApplicationDelegate::openCollection(QWidget* parent)
{
    CBPanelOptions options;
    options.title = QStringLiteral("Open Collection");
    options.allowedFileTypes = {databaseFileExtension()};
    // A collection is a package folder.
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.canCreateDirectories = false;
    // A caller without a window of its own gets the main window as the panel's parent. Only the
    // first chosen path is used below.
    const QStringList chosen = CBModalRunner::shared().runOpenPanel(options, parent ? parent : CBApplication::sharedApplication()->mainWindow());
    if (chosen.isEmpty())
        return;
    QString error;
    if (!CBDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(QUrl::fromLocalFile(chosen.first()), true, &error))
        alertFailure(QStringLiteral("The collection \"%1\" could not be opened.").arg(chosen.first()), error);
}

void CBApplicationDelegate::saveDocumentAs(CBObject*)
{
    CBDocument* document = openDocument();
    if (!document) {
        CBSystemLog(QStringLiteral("currentDocument is nil!!!"));
        return;
    }
    // The panel starts beside the current package under its present name: for "/a/Films.abc" the
    // directory is "/a" and the name "Films.abc".
    const QFileInfo package(document->filePath());
    CBPanelOptions options;
    options.title = QStringLiteral("Save As");
    options.allowedFileTypes = {databaseFileExtension()};
    options.directory = package.absolutePath();
    options.nameFieldStringValue = package.fileName();
    // The path arrives through a callback that captures only the delegate, which must still exist
    // by then. The document is not captured, and savePanelDidEnd looks it up again in case it has
    // closed meanwhile.
    CBModalRunner::shared().beginSavePanelSheet(options, nullptr, [this](const QString& path) { savePanelDidEnd(path); });
}

// The open collection is written to the new place from memory (its store migrated, its unsaved
// changes saved there), so nothing is lost and the old package stays as it was on disk.
void CBApplicationDelegate::savePanelDidEnd(const QString& chosen)
{
    CBDocument* document = openDocument();
    if (chosen.isEmpty() || !document)
        return;
    const QString path = withExtension(chosen, databaseFileExtension());
    const QUrl url = QUrl::fromLocalFile(path);
    QString error;
    // Writing comes first, so a failure returns with the document still open and its file URL
    // unchanged.
    if (!document->writeSafelyToURL(url, document->fileType(), CBSaveOperation::SaveAs, &error)) {
        alertFailure(QStringLiteral("The collection could not be saved as \"%1\".").arg(path), error);
        return;
    }
    // The URL is changed only after a successful write and before close, so the document closes
    // under its new location.
    document->setFileURL(url);
    CBDebugLog(QStringLiteral("Closing current document"));
    // The document pointer is not used after this call. Reopening works from url and path alone.
    document->close();
    CBDebugLog(QStringLiteral("Current document closed, opening new document"));
    // By now the old document is closed and the new package is written, so a failure here leaves
    // the user with the alert and the saved file at path.
    if (!CBDocumentController::sharedDocumentController().openDocumentWithContentsOfURL(url, true, &error)) {
        alertFailure(QStringLiteral("The collection \"%1\" could not be opened.").arg(path), error);
        return;
    }
    CBDebugLog(QStringLiteral("New document opened"));
}

void CBApplicationDelegate::closeMainWindowDocument(CBObject*)
{
    if (CBDocument* document = openDocument())
        document->close();
}
