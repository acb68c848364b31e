// The XML import as a person meets it, from File > Import > XML into the open collection:
// "xml-import-progress", the progress sheet while a file of ten albums is imported, the import held
// at its third item; "xml-import-error", the "XML Error" alert after a file broken after its third
// item.
//
// The held import is the real importer made by its class name; only the progress it reports
// passes through a relay here, which keeps the import's thread once the document has been told of
// the third item, long enough for the picture.

#include "CBScreenshotSteps.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBXMLImportProtocols.h"
#include "platform/CBObject.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBWholeFile.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBXMLImportProgressSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Long enough for the picture; the import then goes on to its end.
constexpr auto kXMLImportSceneHold = std::chrono::seconds(6);
const char* const kXMLImportSceneHeldMessage = "Importing: 3 / 10";

const QStringList& xmlImportSceneArtists()
{
    static const QStringList artists{
        QStringLiteral("Miles Davis"), QStringLiteral("The Beatles"), QStringLiteral("Nina Simone"),
        QStringLiteral("Kraftwerk"),   QStringLiteral("Bill Evans"),  QStringLiteral("Joni Mitchell"),
        QStringLiteral("Radiohead"),   QStringLiteral("Björk"),       QStringLiteral("John Coltrane"),
        QStringLiteral("Aretha Franklin")};
    return artists;
}

// A collection file in the shape the export writes, with `items` albums, and `tail` after them
// inside the list.
QByteArray xmlImportSceneFile(int items, const QByteArray& tail)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<musicinfo>\n<musiclist>\n";
    for (int i = 0; i < items; ++i) {
        const QByteArray artist = xmlImportSceneArtists().at(i % xmlImportSceneArtists().size()).toUtf8();
        xml += "<music><title>Imported Album " + QByteArray::number(i + 1) + "</title><artists><artist><displayname>"
             + artist + "</displayname><sortname>" + artist + "</sortname></artist></artists></music>\n";
    }
    return xml + tail + "</musiclist>\n</musicinfo>\n";
}

// The real importer, its delegate (the document's run) seen through a relay that holds the
// import's thread after passing on the progress of the third item.
class CBScreenshotHeldXMLImport : public CBObject, public CBXMLImporting, private CBXMLImportDelegate
{
    CB_OBJECT(CBScreenshotHeldXMLImport)

public:
    CBScreenshotHeldXMLImport()
        : m_made(CBClass::instantiate(QStringLiteral("CBXMLImport"))),
          m_importer(dynamic_cast<CBXMLImporting*>(m_made.get()))
    {
    }
    ~CBScreenshotHeldXMLImport() override
    {
        // The importer's destructor waits for its thread, which may be held here.
        m_releasing = true;
        m_made.reset();
    }

    void initWithFileAtPath(const QString& path, const QString& coverDirectory) override
    {
        if (m_importer)
            m_importer->initWithFileAtPath(path, coverDirectory);
    }
    void setDelegate(CBXMLImportDelegate* delegate) override
    {
        m_delegate = delegate;
        if (m_importer)
            m_importer->setDelegate(this);
    }
    void startImport(int count) override
    {
        if (m_importer)
            m_importer->startImport(count);
    }

private:
    void updateXMLImportProgress(const QVariantMap& progress) override
    {
        m_delegate->updateXMLImportProgress(progress);
        if (progress.value(QStringLiteral("message")).toString() != QLatin1String(kXMLImportSceneHeldMessage))
            return;
        const auto until = std::chrono::steady_clock::now() + kXMLImportSceneHold;
        while (!m_releasing && !m_delegate->shouldCancelXMLImport() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    void XMLImportDone() override { m_delegate->XMLImportDone(); }
    void XMLImportErrorEncountered(const QString& message) override { m_delegate->XMLImportErrorEncountered(message); }
    bool shouldCancelXMLImport() const override { return m_delegate->shouldCancelXMLImport(); }
    std::unique_ptr<CBManagedObjectContext> newContextOnCollectionStore() override
    {
        return m_delegate->newContextOnCollectionStore();
    }
    bool mergeSaveIntoMainContext(const CBNotification& didSave) override
    {
        return m_delegate->mergeSaveIntoMainContext(didSave);
    }
    void XMLImportItemsNotImported(int count) override { m_delegate->XMLImportItemsNotImported(count); }

    CBXMLImportDelegate* m_delegate = nullptr;
    std::atomic<bool> m_releasing{false};
    std::unique_ptr<CBObject> m_made;
    CBXMLImporting* const m_importer;
};

} // namespace

// Defined when the scene first plays, so the program knows the class only then.
const CBClass* CBScreenshotHeldXMLImport::staticClass()
{
    static const CBClass* record =
        &CBClass::define(QStringLiteral("CBScreenshotHeldXMLImport"), CBObject::staticClass(),
                         [] { return static_cast<CBObject*>(new CBScreenshotHeldXMLImport()); });
    return record;
}

namespace {

CBXMLImportProgressSheet* xmlImportSceneSheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* sheet = dynamic_cast<CBXMLImportProgressSheet*>(widget); sheet && sheet->isVisible())
            return sheet;
    return nullptr;
}

bool xmlImportSceneErrorShown()
{
    return CBAlertShown(QStringLiteral("XML Error"));
}

// File > Import > XML of `contents`, written to a file of its own, into the open collection.
QList<CBScreenshotStep> xmlImportSceneOpening(const QString& fileName, const QByteArray& contents)
{
    return QList<CBScreenshotStep>{
        {QStringLiteral("the import file written"),
         [fileName, contents] {
             const QString folder = QDir::home().filePath(QStringLiteral("XML Import"));
             const QString path = QDir(folder).filePath(fileName);
             if (!QDir().mkpath(folder) || !CBWholeFile::write(path, contents))
                 return false;
             CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
             defaults.setObject(path, kPreferencesXMLImportXMLFilePath);
             defaults.setObject(folder, kPreferencesXMLImportCoverDirectoryPath);
             return true;
         },
         [] { CBApplication::sharedApplication()->delegate()->runXMLImport(nullptr); }},
        {QStringLiteral("the XML import window"), [] { return CBVisibleTopLevel("XMLImport") != nullptr; },
         [] {
             if (QWidget* window = CBVisibleTopLevel("XMLImport"))
                 if (auto* import = window->findChild<QAbstractButton*>(QStringLiteral("importButton")))
                     import->click();
         }},
    };
}

QList<CBScreenshotStep> xmlImportProgressSteps()
{
    QList<CBScreenshotStep> steps = xmlImportSceneOpening(QStringLiteral("Ten Albums.xml"), xmlImportSceneFile(10, {}));
    // The document makes the relay in place of the importer from now on.
    CBScreenshotHeldXMLImport::staticClass();
    CBXMLImportWorkerClassNames::current().importer = QStringLiteral("CBScreenshotHeldXMLImport");
    steps.append({QStringLiteral("the progress sheet at the third item"),
                  [] {
                      CBXMLImportProgressSheet* sheet = xmlImportSceneSheet();
                      return sheet && sheet->progressMessage()->text() == QLatin1String(kXMLImportSceneHeldMessage);
                  },
                  nullptr});
    steps.append({QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr});
    return steps;
}

QList<CBScreenshotStep> xmlImportErrorSteps()
{
    QList<CBScreenshotStep> steps = xmlImportSceneOpening(
        QStringLiteral("Broken.xml"), xmlImportSceneFile(3, "<music><title>Broken</titel></music>\n"));
    steps.append({QStringLiteral("the XML Error alert"), xmlImportSceneErrorShown, nullptr});
    steps.append({QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr});
    return steps;
}

} // namespace

CB_SCREENSHOT_SCENE("xml-import-progress", xmlImportProgressSteps)
CB_SCREENSHOT_SCENE("xml-import-error", xmlImportErrorSteps)
