// The add and link files window's pictures, played as a person would: a folder of tagged FLAC files
// (one album, and one on two discs) scanned and shown expanded; the scanning window over it half-way;
// the chooser of an album already in the collection; and the main window after the ticked albums
// were added through the menu, with their covers. The files are written here, byte by byte, into a
// temporary folder: a short silent stream with Vorbis comments, and a folder.jpg per album.

#include "CBScreenshotSteps.h"
#include "addfiles/CBAddFilesChooserWindow.h"
#include "addfiles/CBAddFilesController.h"
#include "addfiles/CBAddFilesOutlineModel.h"
#include "addfiles/CBAddFilesScanningWindow.h"
#include "addfiles/CBLinkTracksWindow.h"
#include "addfiles/CBTrackOrderWindow.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBWholeFile.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"

#include <QAction>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QItemSelectionModel>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtEndian>

namespace {

// Builds the lists of steps behind five pictures of the add and link files window, along with the
// audio files those steps scan. Each step has a name, a condition to wait for and an optional
// action, and a later step relies on the state left by the one before it. The track and album
// tables feed the FLAC and cover writers, which fill a temporary folder the first time an action
// asks for it. The actions then put that folder's path in the user defaults, open the window and
// press its buttons through the controller. The album counts in the waiting conditions must
// therefore match what the folder builders write.
struct CBAddFilesShotTrack
{
    // The file's name inside the album folder, extension included.
    const char* file;
    const char* title;
    // Written as TRACKNUMBER. It counts within a disc, so it can repeat within one album.
    int number;
};

// One album to be written to disk. The text members are borrowed pointers, so the characters must
// outlive the struct: string literals in the fixed table, local byte arrays for the large folder.
// They are read as Latin-1, so anything outside that set would come out garbled.
struct CBAddFilesShotAlbum
{
    // Relative to the temporary folder. The album tag is kept separately, although both hold the
    // same text in the data used here.
    const char* folder;
    const char* album;
    const char* artist;
    const char* genre;
    const char* year;
    // Stays empty for the large folder, whose tracks are generated in a loop and whose album
    // record serves only the cover and the genre.
    QList<CBAddFilesShotTrack> tracks;
};

// Four bytes, lowest first, whatever the machine's own byte order: 9 becomes 09 00 00 00. Vorbis
// comments store their lengths this way, while FLAC's own fields are big-endian, so the two must
// not be mixed.
QByteArray addFilesShotLittle32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A FLAC file of `seconds` of silence whose Vorbis comments name the track.
QByteArray addFilesShotFlac(const QStringList& comments, int seconds)
{
    // Held in 64 bits because these values are shifted far beyond bit 31 when they are packed
    // below.
    const quint64 rate = 44100, channels = 1, bits = 16;
    const quint64 samples = rate * quint64(seconds);
    QByteArray info;
    info.append(char(0x10)).append(char(0x00)).append(char(0x10)).append(char(0x00)); // block sizes 4096
    info.append(QByteArray(6, '\0'));                                                    // frame sizes unknown
    // Packs four stream info fields into 64 bits: 20 for the sample rate, 3 for channels less one,
    // 5 for bits per sample less one and 36 for the sample count. A track of 211 seconds gives 211
    // * 44100 = 9305100 samples, well inside the 36 bits.
    const quint64 packed = (rate << 44) | ((channels - 1) << 41) | ((bits - 1) << 36) | samples;
    // Writes the highest byte first, as FLAC expects. With the 10 bytes before and the 16 after,
    // the block comes to the 34 bytes a stream info block must have.
    for (int shift = 56; shift >= 0; shift -= 8)
        info.append(char((packed >> shift) & 0xff));
    info.append(QByteArray(16, '\0')); // no MD5
    QByteArray vorbis;
    const QByteArray vendor("archivist");
    vorbis.append(addFilesShotLittle32(quint32(vendor.size()))).append(vendor);
    // The number of comments comes before the comments themselves, so the list may have any
    // length.
    vorbis.append(addFilesShotLittle32(quint32(comments.size())));
    for (const QString& comment : comments) {
        // The length written must count UTF-8 bytes, not QString characters; an accented letter
        // takes two bytes and would otherwise shift every comment after it.
        const QByteArray utf8 = comment.toUtf8();
        vorbis.append(addFilesShotLittle32(quint32(utf8.size()))).append(utf8);
    }
    // A metadata block header: one type byte, then the block's length in 24 bits, highest byte
    // first. The 34 bytes of stream info become 00 00 00 22 in hexadecimal.
    const auto header = [](char type, int size) -> QByteArray {
        QByteArray bytes(1, type);
        bytes.append(char((size >> 16) & 0xff)).append(char((size >> 8) & 0xff)).append(char(size & 0xff));
        return bytes;
    };
    // The marker comes first and the stream info block must follow it directly; other metadata may
    // come only after that.
    QByteArray file("fLaC");
    file.append(header(0x00, int(info.size()))).append(info);
    // Type 4 is the Vorbis comment block, and the added high bit marks it as the last metadata
    // block, so a reader looks for audio right after it. Another block appended later would have
    // to take over that bit.
    file.append(header(char(0x84), int(vorbis.size()))).append(vorbis);
    // A frame's sync bytes followed by zero filler. The duration comes from the sample count in
    // the stream info, so the file stays small however many seconds are asked for.
    file.append(char(0xff)).append(char(0xf8)).append(QByteArray(1000, '\0'));
    return file;
}

// A cover picture: the album's title and artist over a gradient of its own colours.
QByteArray addFilesShotCover(const CBAddFilesShotAlbum& album)
{
    QImage image(400, 400, QImage::Format_RGB32);
    // Wrapping the title in a QByteArray hashes its characters; the bare pointer would hash its
    // address. The remainder keeps the hue between 0 and 359.
    const int hue = int(qHash(QByteArray(album.album)) % 360);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 400, 400);
    gradient.setColorAt(0, QColor::fromHsv(hue, 160, 230));
    // The second colour lies 60 degrees further round the wheel and wraps at 360: a hue of 330
    // pairs with 30.
    gradient.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(24, 200, 352, 120), Qt::AlignLeft | Qt::TextWordWrap, QLatin1String(album.album));
    font.setPixelSize(22);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(24, 330, 352, 50), Qt::AlignLeft, QLatin1String(album.artist));
    // Painting has to be finished before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// The second album's file names start with the disc digit while its track numbers start again at
// 1, so "201 - Second Set.flac" is track 1. No disc tag is written; only the file name tells the
// discs apart. Adding an album here means changing the count of 2 in the waiting conditions.
const QList<CBAddFilesShotAlbum>& addFilesShotAlbums()
{
    static const QList<CBAddFilesShotAlbum> albums = {
        {"Northern Lights", "Northern Lights", "Aurora Lane", "Ambient", "2019",
         {{"01 - Polar Night.flac", "Polar Night", 1},
          {"02 - Magnetic North.flac", "Magnetic North", 2},
          {"03 - Solar Wind.flac", "Solar Wind", 3},
          {"04 - Green Veil.flac", "Green Veil", 4}}},
        {"Live at the Old Hall", "Live at the Old Hall", "The Brookside Quartet", "Jazz", "2021",
         {{"101 - Opening.flac", "Opening", 1},
          {"102 - Blue Corridor.flac", "Blue Corridor", 2},
          {"103 - Night Bus.flac", "Night Bus", 3},
          {"201 - Second Set.flac", "Second Set", 1},
          {"202 - Long Goodbye.flac", "Long Goodbye", 2}}},
    };
    return albums;
}

// The folder the scenes scan, made once per run.
QString addFilesShotFolder()
{
    // Never deleted on purpose of lifetime: a QTemporaryDir removes its folder when destroyed, and
    // the files must last as long as the scenes use them.
    static QTemporaryDir* folder = nullptr;
    if (folder)
        return folder->path();
    folder = new QTemporaryDir(QDir::temp().filePath(QStringLiteral("Music-XXXXXX")));
    int seconds = 143;
    for (const CBAddFilesShotAlbum& album : addFilesShotAlbums()) {
        const QString albumFolder = folder->filePath(QLatin1String(album.folder));
        QDir().mkpath(albumFolder);
        for (const CBAddFilesShotTrack& track : album.tracks) {
            const QStringList comments = {
                QStringLiteral("TITLE=%1").arg(QLatin1String(track.title)),
                QStringLiteral("ARTIST=%1").arg(QLatin1String(album.artist)),
                QStringLiteral("ALBUM=%1").arg(QLatin1String(album.album)),
                QStringLiteral("TRACKNUMBER=%1").arg(track.number),
                QStringLiteral("GENRE=%1").arg(QLatin1String(album.genre)),
                QStringLiteral("DATE=%1").arg(QLatin1String(album.year)),
            };
            // Varied but repeatable lengths from 120 to 319 seconds, each derived from the last:
            // 143 * 37 = 5291, remainder 91, gives 211, and the next is 127. The value runs on
            // across albums, so inserting a track changes the length of those after it.
            seconds = 120 + (seconds * 37) % 200;
            CBWholeFile::write(albumFolder + QLatin1Char('/') + QLatin1String(track.file), addFilesShotFlac(comments, seconds));
        }
        CBWholeFile::write(albumFolder + QStringLiteral("/folder.jpg"), addFilesShotCover(album));
    }
    return folder->path();
}

// A large folder: `albums` albums of ten tracks each, every one with its folder.jpg, made once.
QString addFilesShotLargeFolder(int albums)
{
    // Only the first call's album count matters; later calls return the same folder whatever they
    // pass.
    static QTemporaryDir* folder = nullptr;
    if (folder)
        return folder->path();
    folder = new QTemporaryDir(QDir::temp().filePath(QStringLiteral("Large-XXXXXX")));
    const char* genres[] = {"Ambient", "Jazz", "Rock", "Folk", "Classical"};
    for (int a = 1; a <= albums; ++a) {
        // Padding to three digits keeps names in numeric order when sorted as text: 002 comes
        // before 010.
        const QByteArray title = QStringLiteral("Field Recordings %1").arg(a, 3, 10, QLatin1Char('0')).toUtf8();
        // Ten albums share an artist: 1 to 10 belong to ensemble 1, and album 250 to ensemble 25.
        const QByteArray artist = QStringLiteral("Archive Ensemble %1").arg((a - 1) / 10 + 1).toUtf8();
        // Points into the two byte arrays above, which live until the end of this pass of the
        // loop.
        const CBAddFilesShotAlbum album{title.constData(), title.constData(), artist.constData(), genres[a % 5], "2020", {}};
        const QString albumFolder = folder->filePath(QString::fromUtf8(title));
        QDir().mkpath(albumFolder);
        for (int t = 1; t <= 10; ++t) {
            const QStringList comments = {
                QStringLiteral("TITLE=Take %1").arg(t),
                QStringLiteral("ARTIST=%1").arg(QString::fromUtf8(artist)),
                QStringLiteral("ALBUM=%1").arg(QString::fromUtf8(title)),
                QStringLiteral("TRACKNUMBER=%1").arg(t),
                QStringLiteral("GENRE=%1").arg(QLatin1String(album.genre)),
                QStringLiteral("DATE=2020"),
            };
            CBWholeFile::write(albumFolder + QStringLiteral("/%1 - Take %2.flac").arg(t, 2, 10, QLatin1Char('0')).arg(t),
                               addFilesShotFlac(comments, 60 + t));
        }
        CBWholeFile::write(albumFolder + QStringLiteral("/folder.jpg"), addFilesShotCover(album));
    }
    return folder->path();
}

// Null while there is no document or no controller of this type, so waiting conditions test it
// before any action uses it.
CBAddFilesController* addFilesShotController()
{
    CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    return document ? dynamic_cast<CBAddFilesController*>(document->addFilesController()) : nullptr;
}

CBScreenshotStep addFilesShotOpenStep()
{
    return {QStringLiteral("the collection open"),
            [] {
                CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
                return document && document->layoutController();
            },
            [] {
                // Set before the window opens, because the following steps expect the scan to
                // cover this folder and find exactly its albums.
                CBUserDefaults::standardUserDefaults().setObject(addFilesShotFolder(), kAddFilesLatestPathToScan);
                CBUserDefaults::standardUserDefaults().setObject(false, kAddFilesHideLinkedFile);
                CBApplication::sharedApplication()->mainWindowDocument()->showAddLinkFilesWindow();
            }};
}

CBScreenshotStep addFilesShotScanStep()
{
    return {QStringLiteral("the add and link files window"),
            [] { return CBVisibleTopLevel("AddLinkFiles") && addFilesShotController(); },
            [] {
                if (auto* scan = CBVisibleTopLevel("AddLinkFiles")->findChild<QPushButton*>(QStringLiteral("scanAllButton")))
                    scan->click();
            }};
}

CBScreenshotStep addFilesShotScannedStep()
{
    return {QStringLiteral("the albums found"),
            [] {
                // The scanning flag alone would also hold before the scan begins, so the album
                // count is checked with it.
                CBAddFilesController* files = addFilesShotController();
                return files && !files->isScanning() && files->folderItems().size() == 2;
            },
            [] {
                if (auto* expand = CBVisibleTopLevel("AddLinkFiles")->findChild<QPushButton*>(QStringLiteral("expandButton")))
                    expand->click();
            }};
}

QList<CBScreenshotStep> addFilesWindowScene()
{
    return {
        addFilesShotOpenStep(),
        addFilesShotScanStep(),
        addFilesShotScannedStep(),
        {QStringLiteral("the window settled"), CBScreenshotAfter(800), nullptr},
    };
}

// Scan All is never pressed here. The progress window is filled by hand with fixed text, so no
// real scan moves it on before the picture.
QList<CBScreenshotStep> addFilesScanningScene()
{
    return {
        addFilesShotOpenStep(),
        {QStringLiteral("the add and link files window"),
         [] { return CBVisibleTopLevel("AddLinkFiles") && addFilesShotController(); },
         [] {
             // The scan of a large folder half-way, as its progress reports show it.
             CBAddFilesScanningWindow* scanning = addFilesShotController()->scanningWindow();
             // The last argument is a fraction of the whole, about 0.33 here. The decimal points
             // matter: dividing the integers would give 0.
             scanning->showProgress(QStringLiteral("Reading header and tag data from audio files."),
                                    QStringLiteral("37 / 112: Live at the Old Hall/102 - Blue Corridor.flac"), 37.0 / 112.0);
             scanning->show();
             scanning->raise();
         }},
        {QStringLiteral("the scanning window"), [] { return CBVisibleTopLevel("scanningWindow") != nullptr; }, nullptr},
        {QStringLiteral("the window settled"), CBScreenshotAfter(800), nullptr},
    };
}

QList<CBScreenshotStep> addFilesSelectAlbumScene()
{
    return {
        addFilesShotOpenStep(),
        addFilesShotScanStep(),
        {QStringLiteral("the albums found"),
         [] {
             CBAddFilesController* files = addFilesShotController();
             return files && !files->isScanning() && files->folderItems().size() == 2;
         },
         [] {
             CBAddFilesController* files = addFilesShotController();
             // The condition above has already seen two albums, so row 0 exists.
             const QModelIndex first = files->outlineModel()->index(0, 0);
             files->filesOutlineView()->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect
                                                                            | QItemSelectionModel::Rows);
             files->linkButton()->click();
         }},
        {QStringLiteral("the chooser"),
         [] { return CBVisibleTopLevel("linkingWindow") != nullptr; },
         [] {
             // The person clears the filter to see every album, then picks one.
             CBAddFilesController* files = addFilesShotController();
             files->linkingWindow()->searchTitleField()->clear();
             // Clearing the field from code does not emit textEdited as typing would, so the
             // search is run explicitly before a row is picked from the refreshed list.
             files->searchTitle();
             files->linkingWindow()->selectRow(1);
         }},
        {QStringLiteral("the window settled"), CBScreenshotAfter(800), nullptr},
    };
}

// Finds the row by its exact text, ending in the single ellipsis character. If the menu's wording
// changes, this returns null and the scene's first condition never holds.
QAction* addFilesShotMenuItem()
{
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    if (!main)
        return nullptr;
    for (QAction* action : main->findChildren<QAction*>())
        if (action->text() == QStringLiteral("Add from Audio Files…"))
            return action;
    return nullptr;
}

// The whole road: Collection > Add from Audio Files…, Scan All, Add Ticked Albums; the window
// closes by itself once every album is added and the main window shows them with their covers.
QList<CBScreenshotStep> addFilesAddedScene()
{
    // The closing condition means something only because the scan step has already seen the window
    // open; on its own it would hold from the start.
    return {
        {QStringLiteral("the menu row enabled"),
         [] {
             QAction* item = addFilesShotMenuItem();
             return item && item->isEnabled();
         },
         [] {
             CBUserDefaults::standardUserDefaults().setObject(addFilesShotFolder(), kAddFilesLatestPathToScan);
             CBUserDefaults::standardUserDefaults().setObject(false, kAddFilesHideLinkedFile);
             addFilesShotMenuItem()->trigger();
         }},
        addFilesShotScanStep(),
        {QStringLiteral("the albums found"),
         [settled = CBScreenshotAfter(500)] {
             // The pause is consulted last, only once the scan has ended, both albums are listed
             // and the button can be pressed.
             CBAddFilesController* files = addFilesShotController();
             return files && !files->isScanning() && files->folderItems().size() == 2
                    && files->batchAddCheckedButton()->isEnabled() && settled();
         },
         [] { addFilesShotController()->batchAddCheckedButton()->click(); }},
        {QStringLiteral("the window closed after adding"), [] { return CBVisibleTopLevel("AddLinkFiles") == nullptr; },
         nullptr},
        {QStringLiteral("the albums drawn"), CBScreenshotAfter(1500), nullptr},
    };
}

// A folder of 250 albums (2,500 files) scanned, then Add Ticked Albums: the picture is taken while
// the albums are being added, with the progress window part of the way.
QList<CBScreenshotStep> addFilesAddingScene()
{
    return {
        {QStringLiteral("the collection open"),
         [] {
             CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
             return document && document->layoutController();
         },
         [] {
             // Writes all 2,500 files and their covers before the window opens. The number of
             // albums must equal the one the later condition waits for.
             CBUserDefaults::standardUserDefaults().setObject(addFilesShotLargeFolder(250), kAddFilesLatestPathToScan);
             CBUserDefaults::standardUserDefaults().setObject(false, kAddFilesHideLinkedFile);
             CBApplication::sharedApplication()->mainWindowDocument()->showAddLinkFilesWindow();
         }},
        addFilesShotScanStep(),
        {QStringLiteral("the albums found"),
         [settled = CBScreenshotAfter(500)] {
             CBAddFilesController* files = addFilesShotController();
             return files && !files->isScanning() && files->folderItems().size() == 250
                    && files->batchAddCheckedButton()->isEnabled() && settled();
         },
         [] { addFilesShotController()->batchAddCheckedButton()->click(); }},
        {QStringLiteral("the albums part of the way in"),
         [] {
             CBAddFilesController* files = addFilesShotController();
             CBAddFilesScanningWindow* progress = files ? files->scanningWindow() : nullptr;
             // The same window also serves scanning, so the text must start with "Adding" before
             // the progress counts. No settling pause follows, since the run would move on
             // meanwhile.
             return progress && progress->isVisible() && progress->upperText().startsWith(QLatin1String("Adding"))
                    && progress->progressValue() >= 0.2;
         },
         nullptr},
    };
}

} // namespace

// Pairs each scene name with the function that builds its steps. Building a list writes no files;
// the folders are made only when a step's action runs.
CB_SCREENSHOT_SCENE(QStringLiteral("add-files-adding"), addFilesAddingScene)
CB_SCREENSHOT_SCENE(QStringLiteral("add-files-added"), addFilesAddedScene)
CB_SCREENSHOT_SCENE(QStringLiteral("add-files-window"), addFilesWindowScene)
CB_SCREENSHOT_SCENE(QStringLiteral("add-files-scanning"), addFilesScanningScene)
CB_SCREENSHOT_SCENE(QStringLiteral("add-files-select-album"), addFilesSelectAlbumScene)
