// The XML road as a person walks it: File > Export > XML of the whole collection, then
// File > Import > XML of that file, with the exported collection's image folder for the covers,
// into a new collection named in the save panel. The picture is the new collection's main window;
// the log says how many albums went out and came back.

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
             return true;
         },
         [] { CBApplication::sharedApplication()->delegate()->runXMLExport(nullptr); }},
        {QStringLiteral("the export button"), [] { return CBVisibleTopLevel("XMLExport") != nullptr; },
         [] { xmlRoadClick("XMLExport", "exportButton"); }},
        {QStringLiteral("the export's end"),
         [] { return !CBVisibleTopLevel("XMLExportProgressWindow") && CBAlertShown(QStringLiteral("Export finished")); },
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
             xmlRoadClick("XMLImport", "importButton");
         }},
        {QStringLiteral("the new collection's save panel"), [] { return xmlRoadSavePanel() != nullptr; },
         [] {
             QFileDialog* panel = xmlRoadSavePanel();
             if (auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                 name->selectAll();
                 CBTypeKeys(name, QDir::home().filePath(QStringLiteral("Imported")));
             }
             if (auto* box = panel->findChild<QDialogButtonBox*>())
                 if (QPushButton* save = box->button(QDialogButtonBox::Save))
                     save->click();
         }},
        {QStringLiteral("the import's end in the new collection"),
         [] {
             CBApplication* application = CBApplication::sharedApplication();
             return application->mainWindowDocument() != xmlRoadState().exportedFrom
                 && !xmlRoadImportSheetShown() && xmlRoadAlbumCount() == xmlRoadState().exported;
         },
         [] {
             std::fprintf(stderr, "xml-road: %lld albums exported, %lld in the new collection\n",
                          static_cast<long long>(xmlRoadState().exported), static_cast<long long>(xmlRoadAlbumCount()));
         }},
        {QStringLiteral("drawn"), CBScreenshotAfter(1000), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("xml-road", xmlRoadSteps)
