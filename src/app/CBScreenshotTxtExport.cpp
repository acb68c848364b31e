// The text export window with its preview filled: File > Export > Text File opened as a person
// would, on the list's current columns.

#include "CBScreenshotSteps.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QDir>
#include <QPlainTextEdit>

namespace {

bool txtExportScenePreviewFilled()
{
    QWidget* window = CBVisibleTopLevel("TxtExport");
    auto* preview = window ? window->findChild<QPlainTextEdit*>(QStringLiteral("txtExportPreview")) : nullptr;
    return preview && preview->toPlainText().count(u'\n') > 1;
}

QList<CBScreenshotStep> txtExportSteps()
{
    return QList<CBScreenshotStep>{
        {QStringLiteral("the text export window"),
         [] {
             CBUserDefaults::standardUserDefaults().setObject(QDir::home().filePath(QStringLiteral("Albums.txt")),
                                                              kPreferencesTxtExportTxtFileDirectory);
             return true;
         },
         [] { CBApplication::sharedApplication()->delegate()->runTxtExport(nullptr); }},
        {QStringLiteral("the preview filled"), txtExportScenePreviewFilled, nullptr},
        {QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("txt-export", txtExportSteps)
