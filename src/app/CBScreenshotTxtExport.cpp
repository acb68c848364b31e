// The text export window with its preview filled: File > Export > Text File opened as a person
// would, on the list's current columns ("txt-export"); and the same with titles that hold the
// qualifier and a formula, written doubled and behind an apostrophe ("txt-export-quoted").

#include "CBScreenshotSteps.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"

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

// Two albums' titles as a person may type them: quoted words, and a formula pasted into a title.
void txtExportSceneQuotedTitles()
{
    CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    const QList<CBCollectible*> albums = document ? document->allRootObjects() : QList<CBCollectible*>();
    if (albums.size() < 2)
        return;
    albums.at(0)->setTitle(QStringLiteral("Abbey Road \"Remastered\"; 2009"));
    albums.at(1)->setTitle(QStringLiteral("=HYPERLINK(\"http://example.com\",\"Blue Train\")"));
    document->saveDocument();
}

QList<CBScreenshotStep> txtExportQuotedSteps()
{
    QList<CBScreenshotStep> steps = txtExportSteps();
    steps.prepend({QStringLiteral("the open collection"),
                   [] { return CBApplication::sharedApplication()->mainWindowDocument() != nullptr; },
                   txtExportSceneQuotedTitles});
    return steps;
}

} // namespace

CB_SCREENSHOT_SCENE("txt-export", txtExportSteps)
CB_SCREENSHOT_SCENE("txt-export-quoted", txtExportQuotedSteps)
