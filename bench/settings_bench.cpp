// The settings windows' collection-wide work. Renaming a user field in the fields editor: its OK
// rewrites every album's user-field values (and its discs', headers', tracks'), then saves.
// Measured over made-up collections of 5,000 and 50,000 albums that gain one text field set on
// every album; per_album is the time of one OK divided by the albums, peak_growth_MB how far the
// process's peak memory rose during the runs.
//
// ARCHIVIST_BENCH_DIR keeps the packages between runs (writing 50,000 albums takes minutes).

#include "CBBenchPackages.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBUserDefinedField.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUserDefaults.h"
#include "settings/CBUserDefinedFieldDefinition.h"
#include "settings/CBUserDefinedFieldsWindowController.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicDocument.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <benchmark/benchmark.h>

namespace {

using namespace CBBenchPackages;

CBMusicApplicationDelegate* musicDelegate()
{
    static CBMusicApplicationDelegate delegate;
    return &delegate;
}

const QString kFieldName = QStringLiteral("Bench Note");

// The process's peak resident memory so far, in megabytes.
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

std::shared_ptr<CBMusicDocument>& openDocument()
{
    static std::shared_ptr<CBMusicDocument> open;
    return open;
}

// The made-up collection of `albums` albums with the text field set on every album, open as the
// program opens one. One collection is open at a time.
std::shared_ptr<CBMusicDocument> collectionWithField(int albums)
{
    static int openAlbums = 0;
    std::shared_ptr<CBMusicDocument>& open = openDocument();
    if (open && openAlbums == albums)
        return open;
    if (open)
        open->close();
    open.reset();
    const QString package = QDir(packageFolder()).filePath(QStringLiteral("Fields_%1.musiclib").arg(albums));
    const bool fresh = !QFile::exists(package + QStringLiteral("/Music_data"));
    if (fresh) {
        CBSyntheticCollectionOptions options;
        options.albums = albums;
        writePackage(package, options);
        CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"), QVariantMap());
    }
    auto document = std::make_shared<CBMusicDocument>();
    document->setDocumentStoreURL(QUrl::fromLocalFile(package));
    document->setFileType(document->databaseName());
    QString error;
    if (!document->readFromURL(QUrl::fromLocalFile(package), document->databaseName(), &error))
        qFatal("%s", qPrintable(error));
    CBDocumentController::sharedDocumentController().addDocument(document);
    document->showWindows();
    QDeadlineTimer deadline(600000);
    while (!document->hasFinishedOpening() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    CBManagedObjectContext* context = document->managedObjectContext();
    CBDocumentState* state = CBDocumentState::of(context);
    if (!state->findUserDefinedFieldByFieldName(kFieldName)) {
        CBUserDefinedField* field = state->addUserDefinedField(CBUserDefinedField::generateMetaKey(context), kFieldName,
                                                               CBUserDefinedField::TypeText, QStringLiteral("1"), 0, context);
        int n = 0;
        for (CBManagedObject* object : context->executeFetchRequest(CBFetchRequest(QStringLiteral("Album")))) {
            auto* album = dynamic_cast<CBCollectible*>(object);
            album->addUserDefinedValueFromString(QStringLiteral("note %1").arg(n++), field);
            album->setUDFXML(true);
        }
        if (!document->saveDocument())
            qFatal("the collection with the field was not saved");
    }
    open = document;
    openAlbums = albums;
    return document;
}

void BM_RenameUserField(benchmark::State& state)
{
    const int albums = int(state.range(0));
    const auto document = collectionWithField(albums);
    const double peakBefore = peakMegabytes();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CBWindowController> made =
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBUserDefinedFieldsWindowController"));
        auto* editor = dynamic_cast<CBUserDefinedFieldsWindowController*>(made.get());
        editor->setRootDocument(document.get());
        editor->loadWindow();
        CBUserDefinedFieldDefinition* note = nullptr;
        for (CBUserDefinedFieldDefinition* definition : editor->userDefinedFields())
            if (definition->fieldName.startsWith(kFieldName))
                note = definition;
        if (!note) {
            state.SkipWithError("the field is missing");
            break;
        }
        editor->setObjectValue(QStringLiteral("%1 %2").arg(kFieldName).arg(++round),
                               CBUserDefinedFieldsWindowController::kNameColumn, note);
        state.ResumeTiming();
        editor->saveUserDefinedFields();
        document->saveDocument();
    }
    state.counters["albums"] = albums;
    state.counters["per_album"] =
        benchmark::Counter(double(albums), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_growth_MB"] = peakMegabytes() - peakBefore;
}
BENCHMARK(BM_RenameUserField)->Arg(5000)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The benchmark's own user defaults, not the user's.
    CBUserDefaults::resetStandardUserDefaults(workDir().filePath(QStringLiteral("defaults.plist")));
    musicDelegate()->registerMetadata();
    CBApplication::sharedApplication()->setDelegate(musicDelegate());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    for (CBDocument* open : CBDocumentController::sharedDocumentController().documents())
        open->close();
    openDocument().reset();
    musicDelegate()->setMainDocumentContext(nullptr);
    CBApplication::sharedApplication()->setDelegate(nullptr);
    return 0;
}
