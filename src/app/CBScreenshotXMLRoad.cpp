// The XML road as a person walks it: File > Export > XML of the whole collection, then
// File > Import > XML of that file, with the exported collection's image folder for the covers,
// into a new collection named in the save panel. The picture is the new collection's main window;
// the log says how many albums went out and came back, and how long each way took: the export from
// its button to the "Export finished" alert, the import from its button to the last album stored
// and the progress sheet gone, less the time the save panel waited for the new collection's name.
// scripts/time-xml plays it on a large collection, polling often.

#include "CBScreenshotSteps.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBXMLImportProgressSheet.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

namespace {

struct XMLRoadState
{
    const CBDocument* exportedFrom = nullptr;
    qint64 exported = -1;
    // Milliseconds on `clock`.
    QElapsedTimer clock;
    qint64 exportPressed = 0;
    qint64 exportEnded = 0;
    qint64 importPressed = 0;
    qint64 panelShown = 0;
    qint64 panelSaved = 0;
    qint64 importEnded = 0;
};

XMLRoadState& xmlRoadState()
{
    static XMLRoadState state;
    return state;
}

QString xmlRoadFile()
{
    return QDir::home().filePath(QStringLiteral("Road.xml"));
}

qint64 xmlRoadAlbumCount()
{
    CBApplication* application = CBApplication::sharedApplication();
    CBDocument* document = application->mainWindowDocument();
    if (!document || !document->managedObjectContext())
        return -1;
    return document->managedObjectContext()->countForFetchRequest(
        CBFetchRequest(application->delegate()->collectibleName()));
}

qint64 xmlRoadNow()
{
    return xmlRoadState().clock.elapsed();
}

// `ready`, noting in `at` when it first answers true: the poll that asks it is the one that sees it.
std::function<bool()> xmlRoadStamped(std::function<bool()> ready, qint64 XMLRoadState::*at)
{
    return [ready = std::move(ready), at] {
        if (!ready())
            return false;
        xmlRoadState().*at = xmlRoadNow();
        return true;
    };
}

void xmlRoadClick(const char* window, const char* button)
{
    if (QWidget* top = CBVisibleTopLevel(window))
        if (auto* found = top->findChild<QAbstractButton*>(QLatin1String(button)))
            found->click();
}

bool xmlRoadImportSheetShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (dynamic_cast<CBXMLImportProgressSheet*>(widget) && widget->isVisible())
            return true;
    return false;
}

QFileDialog* xmlRoadSavePanel()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible())
            return panel;
    return nullptr;
}

QList<CBScreenshotStep> xmlRoadSteps()
{
    return QList<CBScreenshotStep>{
        {QStringLiteral("the XML export window"),
         [] {
             QFile::remove(xmlRoadFile());
             CBUserDefaults::standardUserDefaults().setObject(xmlRoadFile(), kPreferencesXMLExportXMLFileDirectory);
             xmlRoadState().exportedFrom = CBApplication::sharedApplication()->mainWindowDocument();
             xmlRoadState().exported = xmlRoadAlbumCount();
             xmlRoadState().clock.start();
             return true;
         },
         [] { CBApplication::sharedApplication()->delegate()->runXMLExport(nullptr); }},
        {QStringLiteral("the export button"), [] { return CBVisibleTopLevel("XMLExport") != nullptr; },
         [] {
             xmlRoadState().exportPressed = xmlRoadNow();
             xmlRoadClick("XMLExport", "exportButton");
         }},
        {QStringLiteral("the export's end"),
         xmlRoadStamped([] { return !CBVisibleTopLevel("XMLExportProgressWindow") && CBAlertShown(QStringLiteral("Export finished")); },
                        &XMLRoadState::exportEnded),
         [] { CBAnswerAlert(QStringLiteral("Export finished")); }},
        {QStringLiteral("the end's alert answered"),
         [] { return !CBAlertShown(QStringLiteral("Export finished")) && QFileInfo(xmlRoadFile()).size() > 0; },
         [] { xmlRoadClick("XMLExport", "cancelButton"); }},
        {QStringLiteral("the export window closed"), [] { return !CBVisibleTopLevel("XMLExport"); },
         [] {
             CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
             defaults.setObject(xmlRoadFile(), kPreferencesXMLImportXMLFilePath);
             // The covers are looked up by name where the exported collection keeps them.
             bool internal = false;
             defaults.setObject(CBImageStorage::storageFolder(&internal), kPreferencesXMLImportCoverDirectoryPath);
             CBApplication::sharedApplication()->delegate()->runXMLImport(nullptr);
         }},
        {QStringLiteral("the XML import window"), [] { return CBVisibleTopLevel("XMLImport") != nullptr; },
         [] {
             xmlRoadClick("XMLImport", "databaseSelection1");
             xmlRoadState().importPressed = xmlRoadNow();
             xmlRoadClick("XMLImport", "importButton");
         }},
        {QStringLiteral("the new collection's save panel"),
         xmlRoadStamped([] { return xmlRoadSavePanel() != nullptr; }, &XMLRoadState::panelShown),
         [] {
             QFileDialog* panel = xmlRoadSavePanel();
             if (auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                 name->selectAll();
                 CBTypeKeys(name, QDir::home().filePath(QStringLiteral("Imported")));
             }
             if (auto* box = panel->findChild<QDialogButtonBox*>())
                 if (QPushButton* save = box->button(QDialogButtonBox::Save)) {
                     xmlRoadState().panelSaved = xmlRoadNow();
                     save->click();
                 }
         }},
        {QStringLiteral("the import's end in the new collection"),
         xmlRoadStamped(
             [] {
                 CBApplication* application = CBApplication::sharedApplication();
                 return application->mainWindowDocument() != xmlRoadState().exportedFrom
                     && !xmlRoadImportSheetShown() && xmlRoadAlbumCount() == xmlRoadState().exported;
             },
             &XMLRoadState::importEnded),
         [] {
             const XMLRoadState& state = xmlRoadState();
             std::fprintf(stderr, "xml-road: %lld albums exported, %lld in the new collection; export %lld ms, import %lld ms\n",
                          static_cast<long long>(state.exported), static_cast<long long>(xmlRoadAlbumCount()),
                          static_cast<long long>(state.exportEnded - state.exportPressed),
                          static_cast<long long>(state.panelShown - state.importPressed + state.importEnded - state.panelSaved));
         }},
        {QStringLiteral("drawn"), CBScreenshotAfter(1000), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("xml-road", xmlRoadSteps)
