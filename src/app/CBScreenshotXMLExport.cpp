// The XML export window half-way through an export: File > Export > XML opened as a person would,
// Export clicked, the export held at its fourth album while the picture is taken ("xml-export");
// and the alert that ends an export on a new account, its file in the documents folder the
// window proposed ("xml-export-done").

#include "CBScreenshotSteps.h"
#include "foundation/CBPreferenceKeys.h"
#include "formats/CBXMLExport.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBXMLImportProgressSheet.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Long enough for the picture; the export then goes on to its end.
constexpr auto kXMLExportSceneHold = std::chrono::seconds(6);

bool xmlExportSceneAtThirdAlbum()
{
    auto* sheet = dynamic_cast<CBXMLImportProgressSheet*>(CBVisibleTopLevel("XMLExportProgressWindow"));
    return sheet && sheet->progressMessage()->text().startsWith(QStringLiteral("Exporting to XML: 3/"));
}

QList<CBScreenshotStep> xmlExportSteps()
{
    return QList<CBScreenshotStep>{
        {QStringLiteral("the XML export window"),
         [] {
             CBUserDefaults::standardUserDefaults().setObject(QDir::home().filePath(QStringLiteral("Music.xml")),
                                                              kPreferencesXMLExportXMLFileDirectory);
             CBXMLExport::setOperationHookForTesting([](int completed) {
                 static std::atomic<bool> held{false};
                 if (completed == 3 && !held.exchange(true))
                     std::this_thread::sleep_for(kXMLExportSceneHold);
             });
             return true;
         },
         [] { CBApplication::sharedApplication()->delegate()->runXMLExport(nullptr); }},
        {QStringLiteral("the export button"), [] { return CBVisibleTopLevel("XMLExport") != nullptr; },
         [] {
             if (auto* button = CBVisibleTopLevel("XMLExport")->findChild<QPushButton*>(QStringLiteral("exportButton")))
                 button->click();
         }},
        {QStringLiteral("the progress sheet at the third album"), xmlExportSceneAtThirdAlbum, nullptr},
        {QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr},
    };
}

// Nothing remembered: the window proposes its file where it can be written.
QList<CBScreenshotStep> xmlExportDoneSteps()
{
    return QList<CBScreenshotStep>{
        {QStringLiteral("the XML export window"),
         [] {
             CBUserDefaults::standardUserDefaults().removeObjectForKey(kPreferencesXMLExportXMLFileDirectory);
             return true;
         },
         [] { CBApplication::sharedApplication()->delegate()->runXMLExport(nullptr); }},
        {QStringLiteral("the export button"), [] { return CBVisibleTopLevel("XMLExport") != nullptr; },
         [] {
             if (auto* button = CBVisibleTopLevel("XMLExport")->findChild<QPushButton*>(QStringLiteral("exportButton")))
                 button->click();
         }},
        {QStringLiteral("the end's alert"), [] { return CBAlertShown(QStringLiteral("Export finished")); }, nullptr},
        {QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("xml-export", xmlExportSteps)
CB_SCREENSHOT_SCENE("xml-export-done", xmlExportDoneSteps)
