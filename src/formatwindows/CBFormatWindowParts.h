#pragma once

// What the import and export windows share: the file row with Browse, the Cancel row, the save
// panel for the export file, the export's progress sheet and the alert when the file could not be
// written.

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class CBDocument;
class CBManagedObjectContext;
class CBObject;
class CBXMLImportProgressSheet;
class QBoxLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace CBFormatWindowParts {

// ---- The records ----
// "Albums", or the application delegate's name for them; collectibleName() "Album".
QString collectiblesName();
QString collectibleName();
// The window's own context on the document's main store, made once in `own`; null while the
// collection has no store yet (nothing to count or export).
CBManagedObjectContext* storeContext(const CBDocument* document, std::unique_ptr<CBManagedObjectContext>& own);
// What the main window's list has selected, in selection order.
QList<CBObject*> mainWindowSelection(const CBDocument* document);
// "All Albums (N)" with the stored records of `entityName` (0 without a context or a name).
QString allCollectiblesString(CBManagedObjectContext* context, const QString& entityName);
// Whether the selection can be exported: its last item is an album.
bool selectionIsCollectibles(const QList<CBObject*>& selected);
// "Selected Albums (N)", "(0)" when the selection cannot be exported.
QString selectedCollectiblesString(const QList<CBObject*>& selected);
// Records are read from the store: what is still unsaved goes there first. False when the save
// failed (the document has told why); exporting the older state then would mislead.
bool saveBeforeExport(CBDocument* document);

// ---- The window ----

// "File: [path] Browse…" as one row of `layout`; the field is named `fieldName`. With `typed` the
// field takes a typed path, handed over when the typing ends (Return, or the focus leaving);
// without it the field is read-only.
QLineEdit* addFileRow(QWidget* dialog, QBoxLayout* layout, const QString& fieldName, std::function<void()> browse,
                      std::function<void(const QString& text)> typed = {});
// The export file a path field holds: its text as a typed path (CBExportTarget::typedPath, in
// the current file's folder), with the current file's name added when the text names a folder;
// `current` itself when the field is blank.
QString exportFileFromField(const QString& text, const QString& current);
// The button `leftTitle` (named `leftName`) and the default button `title` (named `name`) at the
// right of a row of `layout`; answers the default button.
QPushButton* addButtonAndDefaultButton(QWidget* dialog, QBoxLayout* layout, const QString& leftTitle,
                                       const QString& leftName, std::function<void()> left, const QString& title,
                                       const QString& name, std::function<void()> action);
// Cancel and the default button `title` (named `name`) at the right of a row of `layout`.
QPushButton* addCancelAndDefaultButtons(QWidget* dialog, QBoxLayout* layout, const QString& title, const QString& name,
                                        std::function<void()> cancel, std::function<void()> action);
// The save panel for an export file of `fileType`, opened in the current file's folder (the
// proposed export folder when that is gone) with the current file's name; `chosen` gets the path
// unless the panel was cancelled.
void beginExportSavePanel(QWidget* window, const QString& fileType, const QString& currentPath,
                          std::function<void(const QString& path)> chosen);
// The same for an export window: the chosen path becomes its export file if the window is still
// there (`alive` points at it until it goes).
template <class Controller>
void beginExportSavePanel(Controller* controller, const std::shared_ptr<Controller*>& alive, const QString& fileType)
{
    std::weak_ptr<Controller*> guard = alive;
    beginExportSavePanel(controller->window(), fileType, controller->exportFileName(), [guard](const QString& path) {
        if (const auto self = guard.lock(); self && *self)
            (*self)->setExportFileName(path);
    });
}
// The critical alert after a failed export: `messageText`, then the file and the system's reason.
void runWriteFailedAlert(QWidget* window, const QString& messageText, const QString& path, const QString& error);
// The alert that tells a finished export: "Export finished" and CBExportTarget::exportedText.
void runExportedAlert(QWidget* window, int count, const QString& singular, const QString& plural, const QString& path);

} // namespace CBFormatWindowParts

// The progress sheet over an export window while the engine writes. Its Cancel (and Escape)
// calls the window's cancel action; the sheet goes at the end of the export or with its owner.
class CBExportProgressSheet
{
public:
    CBExportProgressSheet() = default;
    ~CBExportProgressSheet();
    CBExportProgressSheet(const CBExportProgressSheet&) = delete;
    CBExportProgressSheet& operator=(const CBExportProgressSheet&) = delete;

    // A new sheet at 0 % over `window`; one still open is closed first.
    void open(QWidget* window, const QString& objectName, const QString& title, std::function<void()> cancel);
    // A null `message` keeps the one shown.
    void setProgress(double percent, const QString& message);
    void close();
    CBXMLImportProgressSheet* sheet() const { return m_sheet.data(); }

private:
    QPointer<CBXMLImportProgressSheet> m_sheet;
};
