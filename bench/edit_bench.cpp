// The edit screens' work that grows with an album: the wrapper tree of one album of 4 discs (a
// header of 10 tracks and 10 tracks of their own each), 80 tracks and 160 sub-tracks, with user
// fields on the album and the tracks; built, filled and pushed, timed per wrapper.
//
// Proxy rows: the artist rows over the artists of 100 and of 1,000 albums of a made-up collection
// (about 1.1 artist roles per album, persons shared, the popular ones by many albums), merged into
// one row per person and album set. The time per sub-item should not grow with the number of
// albums: a row is found by its compare values, and a row's lists answer membership at once.
//
// The album sheet, opened through the document as the toolbar's Edit does: opening it (window,
// begin, load) and OK on the album of 4 discs and 80 tracks; a multiple edit of 100 and of 1,000
// albums (a genre ticked when the check lists are there, a field typed, OK), timed per album.

#include "CBSyntheticCollection.h"
#include "edit/CBDiscOutlineModel.h"
#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditSubItemPanelWithOutlets.h"
#include "edit/CBEditWrappers.h"
#include "edit/CBProxyRows.h"
#include "edit/CBUserDefinedTabViewItem.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBUserDefinedField.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBMusicModel.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocumentController.h"
#include "shell/CBMusicDocument.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTreeView>
#include <functional>

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "CBBenchMain.h"

namespace {

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

CBMusicApplicationDelegate* musicDelegate()
{
    return CBBenchMusicDelegate();
}

constexpr int kDiscs = 4;
constexpr int kTracksPerPart = 10; // under the disc's header, and again on the disc itself
constexpr int kSubTracksPerTrack = 2;
constexpr int kWrappers = kDiscs * (1 + 1 + 2 * kTracksPerPart * (1 + kSubTracksPerTrack));

// One album in a collection of its own, made once and kept to the end of the process.
struct EditAlbum
{
    std::unique_ptr<CBManagedObjectContext> context;
    CBAlbum* album = nullptr;
};

template<class T>
T* insert(CBManagedObjectContext* context, const char* entity)
{
    auto* object = dynamic_cast<T*>(CBItem::newObjectWithEntityName(QString::fromLatin1(entity), context));
    if (!object)
        qFatal("no %s", entity);
    return object;
}

// The album of 4 discs, each a header of 10 tracks and 10 tracks of its own, 2 sub-tracks per
// track, user fields on the album and the tracks; unsaved.
CBAlbum* makeBenchAlbum(CBManagedObjectContext* c, CBDocumentState* state)
{
    const auto field = [&](const char* name, int type) {
        return state->addUserDefinedField(CBUserDefinedField::generateMetaKey(c), QString::fromLatin1(name), type,
                                          QStringLiteral("1;8"), 0, c);
    };
    const CBUserDefinedField* mood = field("Mood", CBUserDefinedField::TypeText);
    const CBUserDefinedField* shelf = field("Shelf", CBUserDefinedField::TypePickList);
    const CBUserDefinedField* tags = field("Tags", CBUserDefinedField::TypeCheckList);
    const CBUserDefinedField* bought = field("Bought", CBUserDefinedField::TypeDate);

    auto* album = insert<CBAlbum>(c, "Album");
    album->setTitle(QStringLiteral("Benchmark"));
    album->addUserDefinedValueFromString(QStringLiteral("bright"), mood);
    int position = 0;
    const auto fillTrack = [&](CBTrack* t) {
        ++position;
        t->setTitle(QStringLiteral("Track %1").arg(position));
        t->setPosition(position);
        t->setRank(position);
        t->setLengthFromSecs(180 + position);
        t->addUserDefinedValueFromString(QStringLiteral("calm"), mood);
        t->addUserDefinedValueFromString(QStringLiteral("Shelf %1").arg(position % 5), shelf);
        t->addUserDefinedValueFromString(QStringLiteral("Live;Rare"), tags);
        t->addUserDefinedValueFromString(QStringLiteral("5-3-2001"), bought);
        for (int k = 0; k < kSubTracksPerTrack; ++k) {
            auto* s = insert<CBSubTrack>(c, "SubTrack");
            s->setTitle(QStringLiteral("Part %1").arg(k + 1));
            s->setRank(k + 1);
            t->addSubTracksObject(s);
        }
    };
    for (int d = 0; d < kDiscs; ++d) {
        auto* disc = insert<CBDisc>(c, "Disc");
        disc->setRank(d + 1);
        disc->setTOC(QStringLiteral("150 18000 36000"));
        album->addDiscsObject(disc);
        auto* header = insert<CBHeader>(c, "Header");
        header->setTitle(QStringLiteral("Suite"));
        disc->addHeadersObject(header);
        for (int i = 0; i < kTracksPerPart; ++i) {
            auto* t = insert<CBTrack>(c, "Track");
            header->addTracksObject(t);
            fillTrack(t);
        }
        for (int i = 0; i < kTracksPerPart; ++i) {
            auto* t = insert<CBTrack>(c, "Track");
            disc->addTracksObject(t);
            fillTrack(t);
        }
    }
    return album;
}

EditAlbum& editAlbum()
{
    static EditAlbum* made = [] {
        auto* fresh = new EditAlbum;
        EditAlbum& a = *fresh;
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        if (!coordinator->addPersistentStore(workDir().filePath(QStringLiteral("Music_data")), &error))
            qFatal("%s", qPrintable(error));
        a.context = std::make_unique<CBManagedObjectContext>(coordinator);
        musicDelegate()->setMainDocumentContext(a.context.get());
        CBDocumentState* state = CBDocumentState::attach(a.context.get());
        CBManagedObjectContext* c = a.context.get();
        a.album = makeBenchAlbum(c, state);
        if (!c->save(&error))
            qFatal("%s", qPrintable(error));
        return fresh;
    }();
    return *made;
}

// The tree as the album screen makes it: a disc wrapper per disc, every list asked for.
std::vector<std::unique_ptr<CBDiscWrapper>> buildTree(CBAlbum* album)
{
    std::vector<std::unique_ptr<CBDiscWrapper>> discs;
    int wrappers = 0;
    for (CBDisc* disc : album->Discs()) {
        auto w = std::make_unique<CBDiscWrapper>();
        w->setFromMusicCollectible(disc);
        for (CBHeaderWrapper* h : w->HeaderWrappers()) {
            ++wrappers;
            for (CBTrackWrapper* t : h->TrackWrappers())
                wrappers += 1 + int(t->SubTrackWrappers().size());
        }
        for (CBTrackWrapper* t : w->TrackWrappers())
            wrappers += 1 + int(t->SubTrackWrappers().size());
        ++wrappers;
        discs.push_back(std::move(w));
    }
    if (wrappers != kWrappers)
        qFatal("%d wrappers, not %d", wrappers, kWrappers);
    return discs;
}

void perWrapper(benchmark::State& state)
{
    state.counters["wrappers"] = kWrappers;
    state.counters["per_wrapper"] =
        benchmark::Counter(double(kWrappers), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WrapperTreeBuildAndFill(benchmark::State& state)
{
    CBAlbum* album = editAlbum().album;
    for (auto _ : state) {
        auto tree = buildTree(album);
        benchmark::DoNotOptimize(tree.data());
    }
    perWrapper(state);
}
BENCHMARK(BM_WrapperTreeBuildAndFill)->Unit(benchmark::kMicrosecond);

void BM_WrapperTreePush(benchmark::State& state)
{
    CBAlbum* album = editAlbum().album;
    auto tree = buildTree(album);
    for (auto _ : state) {
        for (auto& disc : tree)
            disc->pushChangesToMusicCollectible();
    }
    perWrapper(state);
}
BENCHMARK(BM_WrapperTreePush)->Unit(benchmark::kMicrosecond);

// The same with every track changed as an edit would: a new title and a new user-field text, so
// each track's blob is written again.
void BM_WrapperTreePushChanged(benchmark::State& state)
{
    EditAlbum& a = editAlbum();
    auto tree = buildTree(a.album);
    const QString mood = CBDocumentState::of(a.context.get())->findUserDefinedFieldByFieldName(QStringLiteral("Mood"))->MetaKey();
    QList<CBTrackWrapper*> tracks;
    for (auto& disc : tree) {
        for (CBHeaderWrapper* h : disc->HeaderWrappers())
            tracks += h->TrackWrappers();
        tracks += disc->TrackWrappers();
    }
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (CBTrackWrapper* t : tracks) {
            t->setTitle(QStringLiteral("Take %1").arg(round));
            t->addUserDefinedValue({{mood, round % 2 ? QStringLiteral("quiet") : QStringLiteral("calm")}});
        }
        for (auto& disc : tree)
            disc->pushChangesToMusicCollectible();
    }
    perWrapper(state);
}
BENCHMARK(BM_WrapperTreePushChanged)->Unit(benchmark::kMicrosecond);

// One edit's whole share: built, filled, pushed and released.
void BM_WrapperTreeBuildFillPush(benchmark::State& state)
{
    CBAlbum* album = editAlbum().album;
    for (auto _ : state) {
        auto tree = buildTree(album);
        for (auto& disc : tree)
            disc->pushChangesToMusicCollectible();
    }
    perWrapper(state);
}
BENCHMARK(BM_WrapperTreeBuildFillPush)->Unit(benchmark::kMicrosecond);

// ---- Proxy rows ----

// A collection of that many albums, written once per size.
std::shared_ptr<CBPersistentStoreCoordinator> collectionOf(int albums)
{
    static QHash<int, std::shared_ptr<CBPersistentStoreCoordinator>> stores;
    if (auto found = stores.value(albums))
        return found;
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    if (!coordinator->addPersistentStore(workDir().filePath(QStringLiteral("Proxy_%1_data").arg(albums)), &error))
        qFatal("%s", qPrintable(error));
    CBSyntheticCollectionOptions options;
    options.albums = albums;
    options.tracksPerAlbum = 4;
    options.rolesPerTrack = 1;
    if (!CBSyntheticCollection::write(coordinator, options, nullptr, &error))
        qFatal("%s", qPrintable(error));
    stores.insert(albums, coordinator);
    return coordinator;
}

void BM_ProxyRowsOverAlbumArtists(benchmark::State& state)
{
    const int count = int(state.range(0));
    CBManagedObjectContext context(collectionOf(count));
    const QList<CBManagedObject*> albums = context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album")));
    if (albums.size() != count) {
        state.SkipWithError("wrong number of albums");
        return;
    }
    const CBClass* rowClass = CBAlbumProxyArtist::staticClass();
    const QString artists = QStringLiteral("Artists");
    // Read once outside the timing: the edit screen meets albums already loaded.
    qint64 subItems = 0;
    for (const auto& row : CBProxyItem::proxyOfClass(rowClass, artists, albums))
        subItems += row->managedItems().size();
    qint64 rows = 0;
    for (auto _ : state) {
        const CBProxyRows made = CBProxyItem::proxyOfClass(rowClass, artists, albums);
        rows = made.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["sub_items"] = double(subItems);
    state.counters["rows"] = double(rows);
    state.counters["per_sub_item"] =
        benchmark::Counter(double(subItems), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProxyRowsOverAlbumArtists)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);


// ---- The user-fields tab ----

constexpr int kUserFields = 40;

// A collection of its own with 40 album fields, the seven types in turn, five values in each pick
// list and check list.
CBManagedObjectContext* userFieldsContext()
{
    static std::unique_ptr<CBManagedObjectContext> context = [] {
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        if (!coordinator->addPersistentStore(workDir().filePath(QStringLiteral("UserFields_data")), &error))
            qFatal("%s", qPrintable(error));
        auto made = std::make_unique<CBManagedObjectContext>(coordinator);
        CBDocumentState* state = CBDocumentState::attach(made.get());
        for (int k = 0; k < kUserFields; ++k) {
            const int type = k % 7;
            CBUserDefinedField* field = state->addUserDefinedField(CBUserDefinedField::generateMetaKey(made.get()),
                                                                   QStringLiteral("Field %1").arg(k + 1), type,
                                                                   QStringLiteral("1"), k, made.get());
            if (type == CBUserDefinedField::TypePickList || type == CBUserDefinedField::TypeCheckList)
                for (int v = 0; v < 5; ++v)
                    CBItem::objectWithEntityName(QStringLiteral("UserDefinedLookupItem"),
                                                 QVariantMap{{QStringLiteral("Delegate.DisplayName"), QStringLiteral("Value %1").arg(v)},
                                                             {QStringLiteral("FieldMetaKey"), field->MetaKey()}},
                                                 made.get());
        }
        if (!made->save(&error))
            qFatal("%s", qPrintable(error));
        return made;
    }();
    return context.get();
}

// The tab built (40 groups in a scroll area) and laid out for a window 900 points wide.
void BM_UserFieldsTab(benchmark::State& state)
{
    CBManagedObjectContext* previous = musicDelegate()->mainDocumentContext();
    musicDelegate()->setMainDocumentContext(userFieldsContext());
    for (auto _ : state) {
        QScrollArea area;
        area.resize(880, 600);
        auto* view = new QWidget;
        view->resize(860, 580);
        area.setWidget(view);
        CBUserDefinedTabViewItem tab;
        tab.setTableViewType(1);
        tab.setUdfScrollView(&area);
        tab.showUserDefinedFields();
        tab.updatePosition(QRect(0, 0, 900, 640));
        if (tab.userDefinedFields().size() != kUserFields)
            qFatal("%d groups", int(tab.userDefinedFields().size()));
    }
    musicDelegate()->setMainDocumentContext(previous);
    state.counters["fields"] = kUserFields;
}
BENCHMARK(BM_UserFieldsTab)->Unit(benchmark::kMillisecond);


// ---- The album sheet ----

const QString kSheetClass = QStringLiteral("CBEditItemWithOutlets");

// A collection package written by `fill` (once per name) and opened as the program opens one,
// with its main window. A collection closes the one open before it, so one is open at a time.
// The collection open now; let go in main, before the program's own statics go at exit.
std::shared_ptr<CBMusicDocument>& openDocument()
{
    static std::shared_ptr<CBMusicDocument> open;
    return open;
}

std::shared_ptr<CBMusicDocument> openCollection(const QString& name,
                                                const std::function<void(const std::shared_ptr<CBPersistentStoreCoordinator>&)>& fill)
{
    static QString openName;
    std::shared_ptr<CBMusicDocument>& open = openDocument();
    if (open && openName == name)
        return open;
    if (open)
        open->close();
    open.reset();
    const QString package = workDir().filePath(name + QStringLiteral(".musiclib"));
    if (!QDir(package).exists()) {
        QDir().mkpath(package);
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        if (!coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), &error))
            qFatal("%s", qPrintable(error));
        fill(coordinator);
        CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"), QVariantMap());
    }
    std::shared_ptr<CBMusicDocument> document = CBBenchOpenCollection(package);
    open = document;
    openName = name;
    return document;
}

std::shared_ptr<CBMusicDocument> sheetAlbumCollection()
{
    return openCollection(QStringLiteral("Sheet"), [](const std::shared_ptr<CBPersistentStoreCoordinator>& coordinator) {
        CBManagedObjectContext context(coordinator);
        makeBenchAlbum(&context, CBDocumentState::attach(&context));
        QString error;
        if (!context.save(&error))
            qFatal("%s", qPrintable(error));
    });
}

QList<CBCollectible*> albumsOf(CBDocument* document)
{
    QList<CBCollectible*> albums;
    for (CBManagedObject* object : document->managedObjectContext()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
        if (auto* album = dynamic_cast<CBCollectible*>(object))
            albums.append(album);
    return albums;
}

CBEditItemWithOutlets* openSheet(CBDocument* document, const QList<CBCollectible*>& albums)
{
    if (!document->editItems(albums, albums, kSheetClass))
        return nullptr;
    return dynamic_cast<CBEditItemWithOutlets*>(document->editController());
}

// The ended sheet lets its controller and window go on the next turn of the event loop.
void letSheetGo()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void BM_AlbumSheetOpen(benchmark::State& state)
{
    const auto document = sheetAlbumCollection();
    const QList<CBCollectible*> album = albumsOf(document.get()).mid(0, 1);
    for (auto _ : state) {
        CBEditItemWithOutlets* sheet = openSheet(document.get(), album);
        if (!sheet) {
            state.SkipWithError("the sheet did not open");
            break;
        }
        state.PauseTiming();
        sheet->cancelWindow();
        letSheetGo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AlbumSheetOpen)->Unit(benchmark::kMillisecond);

void BM_AlbumSheetOK(benchmark::State& state)
{
    const auto document = sheetAlbumCollection();
    const QList<CBCollectible*> album = albumsOf(document.get()).mid(0, 1);
    for (auto _ : state) {
        state.PauseTiming();
        CBEditItemWithOutlets* sheet = openSheet(document.get(), album);
        if (!sheet) {
            state.SkipWithError("the sheet did not open");
            break;
        }
        state.ResumeTiming();
        sheet->commitWindow();
        state.PauseTiming();
        letSheetGo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AlbumSheetOK)->Unit(benchmark::kMillisecond);

// Open, a genre ticked, a field typed, OK: the whole multiple edit, per album.
void BM_AlbumSheetMultipleEdit(benchmark::State& state)
{
    const int count = int(state.range(0));
    const auto document = openCollection(QStringLiteral("Multiple_%1").arg(count),
                                         [count](const std::shared_ptr<CBPersistentStoreCoordinator>& coordinator) {
                                             CBSyntheticCollectionOptions options;
                                             options.albums = count;
                                             QString error;
                                             if (!CBSyntheticCollection::write(coordinator, options, nullptr, &error))
                                                 qFatal("%s", qPrintable(error));
                                         });
    const QList<CBCollectible*> albums = albumsOf(document.get());
    if (albums.size() != count) {
        state.SkipWithError("wrong number of albums");
        return;
    }
    int round = 0;
    bool ticked = false;
    for (auto _ : state) {
        CBEditItemWithOutlets* sheet = openSheet(document.get(), albums);
        if (!sheet) {
            state.SkipWithError("the sheet did not open");
            break;
        }
        // The check lists are another part of the sheet: while they are absent there is no row
        // to tick and this step is left out.
        for (const std::shared_ptr<CBObject>& row : sheet->genresProxy) {
            row->setValueForKey(round % 2 ? 1 : 0, QStringLiteral("isChecked"));
            ticked = true;
            break;
        }
        if (auto* field = dynamic_cast<QLineEdit*>(sheet->outlet(QStringLiteral("tourNameField"))))
            field->setText(QStringLiteral("Tour %1").arg(++round));
        sheet->commitWindow();
        state.PauseTiming();
        letSheetGo();
        state.ResumeTiming();
    }
    state.counters["albums"] = count;
    state.counters["genre_ticked"] = ticked ? 1 : 0;
    state.counters["per_album"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AlbumSheetMultipleEdit)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The sub-item panel on every track of the benchmark album in multiple edit: opened from the
// outline, a genre ticked, the title given the clear mark, OK; per track. The sheet is cancelled
// afterwards (outside the timing), so every round starts from the same album.
void BM_SubItemPanelMultipleEdit(benchmark::State& state)
{
    const auto document = sheetAlbumCollection();
    const QList<CBCollectible*> album = albumsOf(document.get()).mid(0, 1);
    int tracks = 0;
    bool ticked = false;
    for (auto _ : state) {
        state.PauseTiming();
        CBEditItemWithOutlets* sheet = openSheet(document.get(), album);
        if (!sheet || !sheet->outlineModel()) {
            state.SkipWithError("the sheet did not open");
            break;
        }
        sheet->discsTable()->expandAll();
        QItemSelection selection;
        QModelIndex last;
        std::function<void(CBMusicCollectibleWrapper*)> collect = [&](CBMusicCollectibleWrapper* parent) {
            for (CBMusicCollectibleWrapper* row : sheet->outlineModel()->childrenOf(parent)) {
                if (dynamic_cast<CBTrackWrapper*>(row)) {
                    last = sheet->outlineModel()->indexOf(row);
                    selection.select(last, last);
                } else {
                    collect(row);
                }
            }
        };
        collect(nullptr);
        sheet->discsTable()->selectionModel()->select(selection,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        sheet->discsTable()->selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
        tracks = int(sheet->selectedOutlineItems().size());
        state.ResumeTiming();

        sheet->editSubItem();
        auto* panel = dynamic_cast<CBEditSubItemPanelWithOutlets*>(sheet->subItemPanel());
        if (!panel) {
            state.SkipWithError("the panel did not open");
            break;
        }
        // A genre ticked, applied to every edited track when the edit ends; the collection has
        // none at first, so it is typed and added as a person would.
        if (!panel->genresProxy().isEmpty()) {
            panel->genresProxy().first()->setValueForKey(1, QStringLiteral("isChecked"));
            ticked = true;
        } else if (auto* newGenre = qobject_cast<QLineEdit*>(panel->outlet(QStringLiteral("newGenre")))) {
            newGenre->setText(QStringLiteral("Bench Genre"));
            panel->addGenre();
            ticked = !panel->genresProxy().isEmpty();
        }
        if (QWidget* title = panel->outlet(QStringLiteral("titleField"))) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QCoreApplication::sendEvent(title, &press);
        }
        panel->submitItem();

        state.PauseTiming();
        sheet->cancelWindow();
        letSheetGo();
        state.ResumeTiming();
    }
    state.counters["tracks"] = tracks;
    state.counters["genre_ticked"] = ticked ? 1 : 0;
    state.counters["per_track"] =
        benchmark::Counter(double(tracks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SubItemPanelMultipleEdit)->Unit(benchmark::kMillisecond);

} // namespace


int main(int argc, char** argv)
{
    return CBRunCollectionBenchmarks(argc, argv, workDir().filePath(QStringLiteral("defaults.plist")),
                                     [] { openDocument().reset(); });
}
