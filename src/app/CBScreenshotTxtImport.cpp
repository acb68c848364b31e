// The text import window with its preview: a small file of albums chosen before, File > Import >
// Text File opened as a person would.

#include "CBScreenshotSteps.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBWholeFile.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QDir>

namespace {

// The file and the remembered path are prepared inside the first step's condition, so both are in
// place before its action opens the import window.
QList<CBScreenshotStep> txtImportSteps()
{
    return QList<CBScreenshotStep>{
        {QStringLiteral("the albums file written"),
         [] {
             const QString path = QDir::home().filePath(QStringLiteral("Albums.txt"));
             // Fields are quoted and separated by semicolons. The rows differ on purpose in shape:
             // the third and fourth leave the third field empty, and the last has two fields
             // instead of four, with a semicolon inside the quotes of "Simon; Garfunkel" that must
             // not split it.
             const QByteArray albums = "\"Miles Davis\";\"Sketches of Spain\";\"074646514227\";\"\"\n"
                                       "\"The Beatles\";\"Revolver\";\"077774644129\";\"\"\n"
                                       "\"Nina Simone\";\"Pastel Blues\";\"\";\"\"\n"
                                       "\"Kraftwerk\";\"Computer World\";\"\";\"\"\n"
                                       "\"Simon; Garfunkel\";\"Bookends\"\n";
             // A failed write leaves the condition false, so neither the path is stored nor the
             // window opened.
             if (!CBWholeFile::write(path, albums))
                 return false;
             CBUserDefaults::standardUserDefaults().setObject(path, kPreferencesTxtImportTxtFileDirectory);
             return true;
         },
         [] { CBApplication::sharedApplication()->delegate()->runTxtImport(); }},
        {QStringLiteral("the text import window"), [] { return CBVisibleTopLevel("TxtImport") != nullptr; }, nullptr},
        {QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr},
    };
}

} // namespace

CB_SCREENSHOT_SCENE("txt-import", txtImportSteps)
