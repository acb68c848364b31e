/*
 * Helpers that export and import windows call to word their record counts, build their rows of
 * controls and run their panels and alerts. The functions keep no state of their own: a window
 * passes in its document, its context holder and its callbacks, and the widgets made here belong
 * to the dialog. The progress sheet class is the exception, as it holds one sheet from open()
 * until close() or its own destruction.
 */
#include "formatwindows/CBFormatWindowParts.h"

#include "foundation/CBCollectible.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "platform/CBModalRunner.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBExportTarget.h"
#include "shell/CBXMLImportProgressSheet.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace CBFormatWindowParts {

QString collectiblesName()
{
    // The fixed name serves only while the application has no delegate; a delegate's answer is
    // used as it comes.
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->collectiblesName() : QStringLiteral("Albums");
}

QString collectibleName()
{
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->collectibleName() : QStringLiteral("Album");
}

CBManagedObjectContext* storeContext(const CBDocument* document, std::unique_ptr<CBManagedObjectContext>& own)
{
    // A context already in `own` is returned without looking at the document again. A null result
    // is not remembered, so a later call succeeds once the main context has a store coordinator.
    if (!own && document && document->managedObjectContext()
        && document->managedObjectContext()->persistentStoreCoordinator())
        own = document->managedObjectContextFromMainStore();
    return own.get();
}

QList<CBObject*> mainWindowSelection(const CBDocument* document)
{
    // A missing controller and one of another class both fail the cast and give an empty list.
    auto* layout = document ? dynamic_cast<CBLayoutWindowController*>(document->layoutController()) : nullptr;
    return layout ? layout->selectedMainItems() : QList<CBObject*>();
}

QString allCollectiblesString(CBManagedObjectContext* context, const QString& entityName)
{
    const qint64 count = context && !entityName.isEmpty() ? context->countForFetchRequest(CBFetchRequest(entityName)) : 0;
    return QStringLiteral("All %1 (%2)").arg(collectiblesName()).arg(count);
}

bool selectionIsCollectibles(const QList<CBObject*>& selected)
{
    // Only the last item is tested, and the emptiness check must come first because constLast()
    // needs an element.
    return !selected.isEmpty() && dynamic_cast<CBCollectible*>(selected.constLast());
}

QString selectedCollectiblesString(const QList<CBObject*>& selected)
{
    // The whole selection is counted once its last item qualifies: five items ending in a
    // collectible give 5, the same five ending in something else give 0.
    const qsizetype count = selectionIsCollectibles(selected) ? selected.size() : 0;
    return QStringLiteral("Selected %1 (%2)").arg(collectiblesName()).arg(count);
}

bool saveBeforeExport(CBDocument* document)
{
    // The order matters: saveDocument() runs only for an edited document, and having no document
    // or no edits counts as success.
    return !document || !document->isDocumentEdited() || document->saveDocument();
}

QLineEdit* addFileRow(QWidget* dialog, QBoxLayout* layout, const QString& fieldName, std::function<void()> browse,
                      std::function<void(const QString& text)> typed)
{
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("File:"), dialog));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(fieldName);
    // An empty std::function tests false, which is how the default argument selects the read-only
    // field.
    if (typed) {
        // editingFinished comes from the user's editing, not from setText(), so a handler may
        // write the resolved path back into the field without being called again. The dialog as
        // context object ends the connection when it is destroyed.
        QObject::connect(field, &QLineEdit::editingFinished, dialog,
                         [field, typed = std::move(typed)] { typed(field->text()); });
    } else {
        field->setReadOnly(true);
    }
    fileRow->addWidget(field, 1);
    auto* button = new QPushButton(QStringLiteral("Browse…"), dialog);
    button->setObjectName(QStringLiteral("browseButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise; with focus here, Return
    // would open the panel instead of pressing the dialog's default button.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, dialog, std::move(browse));
    fileRow->addWidget(button);
    layout->addLayout(fileRow);
    return field;
}

QPushButton* addButtonAndDefaultButton(QWidget* dialog, QBoxLayout* layout, const QString& leftTitle,
                                       const QString& leftName, std::function<void()> left, const QString& title,
                                       const QString& name, std::function<void()> action)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* leftButton = new QPushButton(leftTitle, dialog);
    leftButton->setObjectName(leftName);
    // Kept from becoming the default on focus, so that Return stays with the button on its right.
    leftButton->setAutoDefault(false);
    QObject::connect(leftButton, &QPushButton::clicked, dialog, std::move(left));
    auto* defaultButton = new QPushButton(title, dialog);
    defaultButton->setObjectName(name);
    defaultButton->setDefault(true);
    QObject::connect(defaultButton, &QPushButton::clicked, dialog, std::move(action));
    buttons->addWidget(leftButton);
    buttons->addWidget(defaultButton);
    layout->addLayout(buttons);
    return defaultButton;
}

QPushButton* addCancelAndDefaultButtons(QWidget* dialog, QBoxLayout* layout, const QString& title, const QString& name,
                                        std::function<void()> cancel, std::function<void()> action)
{
    return addButtonAndDefaultButton(dialog, layout, QStringLiteral("Cancel"), QStringLiteral("cancelButton"),
                                     std::move(cancel), title, name, std::move(action));
}

QString exportFileFromField(const QString& text, const QString& current)
{
    // With current "/music/list.xml", a typed path that resolves to the existing folder "/backup"
    // gives "/backup/list.xml". A folder that does not exist yet fails isDir() and is returned as
    // the file path itself, as is an existing folder when `current` has no file name.
    const QString typed = CBExportTarget::typedPath(text, QFileInfo(current).absolutePath());
    if (typed.isEmpty())
        return current;
    // A folder typed in: the same file name there.
    if (QFileInfo(typed).isDir() && !QFileInfo(current).fileName().isEmpty())
        return QDir(typed).filePath(QFileInfo(current).fileName());
    return typed;
}

void beginExportSavePanel(QWidget* window, const QString& fileType, const QString& currentPath,
                          std::function<void(const QString& path)> chosen)
{
    CBPanelOptions options;
    options.allowedFileTypes = {fileType};
    options.directory = CBExportTarget::panelFolder(currentPath);
    options.nameFieldStringValue = QFileInfo(currentPath).fileName();
    // The lambda owns `chosen`, so the callback does not depend on this function's frame still
    // being there when the panel answers. An empty path means cancelled.
    CBModalRunner::shared().beginSavePanelSheet(options, window, [chosen = std::move(chosen)](const QString& path) {
        if (!path.isEmpty())
            chosen(path);
    });
}

void runWriteFailedAlert(QWidget* window, const QString& messageText, const QString& path, const QString& error)
{
    CBAlert alert;
    alert.messageText = messageText;
    // The two-argument arg() replaces both markers in one pass; with chained calls, a "%2" inside
    // the path would be taken for the place of the error text.
    alert.informativeText = QStringLiteral("%1\n\n%2").arg(path, error);
    alert.style = CBAlertStyle::Critical;
    CBModalRunner::shared().runAlert(alert, window);
}

void runExportedAlert(QWidget* window, int count, const QString& singular, const QString& plural, const QString& path)
{
    CBAlert alert;
    alert.messageText = QStringLiteral("Export finished");
    alert.informativeText = CBExportTarget::exportedText(count, singular, plural, path);
    alert.buttons = {QStringLiteral("OK")};
    alert.style = CBAlertStyle::Informational;
    CBModalRunner::shared().runAlert(alert, window);
}

} // namespace CBFormatWindowParts

// The QPointer turns null if the sheet was destroyed elsewhere first, so it is not deleted twice.
CBExportProgressSheet::~CBExportProgressSheet()
{
    // At once: the window it sits on is going too.
    if (m_sheet)
        delete m_sheet.data();
}

void CBExportProgressSheet::open(QWidget* window, const QString& objectName, const QString& title,
                                 std::function<void()> cancel)
{
    // Without this, replacing m_sheet would leave the earlier sheet on screen with nothing here to
    // close it.
    close();
    m_sheet = new CBXMLImportProgressSheet(window);
    m_sheet->setObjectName(objectName);
    m_sheet->setWindowTitle(title);
    m_sheet->setCancelAction(std::move(cancel));
    m_sheet->setProgress({{QStringLiteral("progress"), 0.0}});
    m_sheet->open();
}

void CBExportProgressSheet::setProgress(double percent, const QString& message)
{
    // Progress that arrives after close(), or after the sheet was destroyed, is dropped.
    if (!m_sheet)
        return;
    QVariantMap progress{{QStringLiteral("progress"), percent}};
    // Null and empty differ: QString() repeats the text on show, while "" replaces it with
    // nothing.
    progress.insert(QStringLiteral("message"), message.isNull() ? m_sheet->progressMessage()->text() : message);
    m_sheet->setProgress(progress);
}

void CBExportProgressSheet::close()
{
    if (!m_sheet)
        return;
    m_sheet->hide();
    // Deletion waits for the event loop, so close() can be called from the sheet's own cancel
    // action without destroying the sheet under the running call. Hiding it first takes it off the
    // screen at once.
    m_sheet->deleteLater();
    // Cleared now rather than when the deletion happens, so sheet() answers null and a new open()
    // starts afresh.
    m_sheet = nullptr;
}
