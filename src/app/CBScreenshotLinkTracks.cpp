// The link-tracks and track-order windows, played as a person would: a folder of three audio
// files scanned in the add and link files window, its album selected, then "Link" with the
// stored "Abbey Road" chosen (five tracks, so two rows stand beside "[no file]"), or "Add" for the
// track order.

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

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QtEndian>

namespace {

// A short silent WAV file with an ID3v2 tag (its "id3 " chunk, which TagLib reads for WAV) naming
// its title, artist, album and track.
QByteArray linkTracksWav(const QString& title, int track, int seconds)
{
    const auto le32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    const auto le16 = [](quint16 value) {
        QByteArray bytes(2, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    // A chunk is a four-character id, the body's length and the body. An odd body gets one zero
    // byte after it, because RIFF chunks start at even offsets, and the length leaves that byte
    // out. The tag for "Come Together" is 89 bytes long, so its length field says 89 while 90
    // bytes follow.
    const auto chunk = [&](const char* id, const QByteArray& body) -> QByteArray {
        QByteArray out = QByteArray(id, 4) + le32(quint32(body.size())) + body;
        if (body.size() % 2)
            out.append('\0');
        return out;
    };
    // ID3v2.3 text frames in Latin-1: id, big-endian size, no flags, encoding 0, text.
    const auto frame = [](const char* id, const QByteArray& text) -> QByteArray {
        // The size counts the encoding byte and the text but not the ten-byte frame header: "Come
        // Together" has 13 characters, so its frame says 14 and takes up 24 bytes.
        const QByteArray data = QByteArray(1, '\0') + text;
        QByteArray size(4, '\0');
        qToBigEndian(quint32(data.size()), size.data());
        return QByteArray(id, 4) + size + QByteArray(2, '\0') + data;
    };
    const QByteArray frames = frame("TIT2", title.toLatin1()) + frame("TPE1", "The Beatles") + frame("TALB", "Abbey Road")
                              + frame("TRCK", QByteArray::number(track));
    // The tag header holds its size in four bytes of seven bits each, high bits first, so that no
    // size byte has its top bit set. The frames of track 1 come to 24 + 22 + 21 + 12 = 79 bytes,
    // written 0, 0, 0, 79; a size of 200 would be 0, 0, 1, 72.
    const int n = int(frames.size());
    QByteArray syncSafe;
    for (int shift : {21, 14, 7, 0})
        syncSafe.append(char((n >> shift) & 0x7f));
    // The length 6 is given because the literal holds zero bytes, at which a plain C string would
    // end. The size that follows covers the frames alone, without this ten-byte header.
    const QByteArray id3 = QByteArray("ID3\x03\x00\x00", 6) + syncSafe + frames;
    const int rate = 8000;
    // Uncompressed PCM, one channel, one byte a sample: the byte rate therefore equals the sample
    // rate and the block size is 1. Another channel count or sample width would change both.
    const QByteArray format = le16(1) + le16(1) + le32(rate) + le32(rate) + le16(1) + le16(8);
    // Eight-bit WAV samples are unsigned, so silence is the middle value 0x80, not 0. Four seconds
    // make 32000 bytes.
    const QByteArray body = QByteArray("WAVE") + chunk("fmt ", format) + chunk("data", QByteArray(rate * seconds, char(0x80)))
                            + chunk("id3 ", id3);
    // The outer size counts everything after itself, "WAVE" included: 4 + 24 + 32008 + 98 = 32134
    // for track 1, in a file of 32142 bytes.
    return QByteArray("RIFF") + le32(quint32(body.size())) + body;
}

// The folder the add window scans, with three files of the album.
QString linkTracksWriteFolder()
{
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::MusicLocation)).filePath(QStringLiteral("Abbey Road"));
    QDir().mkpath(folder);
    const QList<std::tuple<QString, int, int>> files = {
        {QStringLiteral("Come Together"), 1, 4}, {QStringLiteral("Something"), 2, 3}, {QStringLiteral("Oh! Darling"), 3, 5}};
    for (const auto& [title, track, seconds] : files)
        CBWholeFile::write(QDir(folder).filePath(QStringLiteral("%1 - %2.wav").arg(track, 2, 10, QLatin1Char('0')).arg(title)),
                           linkTracksWav(title, track, seconds));
    return folder;
}

// Looks the controller up afresh on each call, and gives null while there is no document or its
// controller is of another class. The conditions of the steps below test for null; their actions
// use the result directly, so such an action belongs behind a condition that has seen the
// controller.
CBAddFilesController* linkTracksController()
{
    CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    return document ? dynamic_cast<CBAddFilesController*>(document->addFilesController()) : nullptr;
}

// The add window opened on the folder, scanned, with its album row selected.
QList<CBScreenshotStep> linkTracksScannedSteps()
{
    return {
        {QStringLiteral("the collection open"),
         [] {
             const CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
             return document && document->layoutController();
         },
         [] {
             // scan() is given no folder in the later step, so the path is put in the preferences
             // here, before the window is opened.
             CBUserDefaults::standardUserDefaults().setObject(linkTracksWriteFolder(), kAddFilesLatestPathToScan);
             CBApplication::sharedApplication()->mainWindowDocument()->performSelector(
                 QStringLiteral("showAddLinkFilesWindow:"), {QVariant()});
         }},
        {QStringLiteral("the add and link files window"),
         [settled = CBScreenshotAfter(500)] {
             // settled() stands last, so the pause is not asked about until the window is loaded
             // and visible.
             CBAddFilesController* controller = linkTracksController();
             return controller && controller->isWindowLoaded() && controller->window()->isVisible() && settled();
         },
         [] { linkTracksController()->scan(); }},
        {QStringLiteral("the scanned album"),
         [] {
             // An empty list must not get past this condition: the action calls constFirst(),
             // which is undefined on an empty list.
             CBAddFilesController* controller = linkTracksController();
             return controller && !controller->folderItems().isEmpty();
         },
         [] {
             CBAddFilesController* controller = linkTracksController();
             const QModelIndex album = controller->outlineModel()->indexOf(controller->folderItems().constFirst().get());
             controller->filesOutlineView()->selectionModel()->select(
                 album, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
             controller->filesOutlineView()->expandAll();
         }},
    };
}

QList<CBScreenshotStep> linkTracksScene()
{
    QList<CBScreenshotStep> steps = linkTracksScannedSteps();
    steps += {
        {QStringLiteral("Link enabled"),
         [] {
             // click() does nothing on a disabled button, so the step waits for the button to be
             // enabled and not merely present.
             CBAddFilesController* controller = linkTracksController();
             return controller && controller->linkButton() && controller->linkButton()->isEnabled();
         },
         [] { linkTracksController()->linkButton()->click(); }},
        {QStringLiteral("the chooser listing Abbey Road"),
         [settled = CBScreenshotAfter(400)] {
             // At least one row is needed, since the action selects row 0 and confirms it at once.
             CBAddFilesController* controller = linkTracksController();
             return controller && controller->linkingWindow() && controller->linkingWindow()->isVisible()
                    && controller->linkingWindow()->linkItemsTable()->model()->rowCount() > 0 && settled();
         },
         [] {
             CBAddFilesChooserWindow* chooser = linkTracksController()->linkingWindow();
             chooser->selectRow(0);
             chooser->selectButton()->click();
         }},
        {QStringLiteral("the link-tracks window"),
         [] {
             CBAddFilesController* controller = linkTracksController();
             return controller && controller->linkingTracksWindow() && controller->linkingTracksWindow()->isVisible();
         },
         [] {
             CBLinkTracksWindow* window = linkTracksController()->linkingTracksWindow();
             window->musicFilesTable()->selectRow(1);
         }},
        {QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr},
    };
    return steps;
}

QList<CBScreenshotStep> trackOrderScene()
{
    QList<CBScreenshotStep> steps = linkTracksScannedSteps();
    steps += {
        {QStringLiteral("Add enabled"),
         [] {
             CBAddFilesController* controller = linkTracksController();
             return controller && controller->addButton() && controller->addButton()->isEnabled();
         },
         [] { linkTracksController()->addButton()->click(); }},
        {QStringLiteral("the track-order window"),
         [] {
             CBAddFilesController* controller = linkTracksController();
             return controller && controller->reorderingTracksWindow() && controller->reorderingTracksWindow()->isVisible();
         },
         [] {
             CBTrackOrderWindow* window = linkTracksController()->reorderingTracksWindow();
             QTreeView* outline = window->reorderingTracksTable();
             // The model is a tree: index(0, 0) is its first top-level row, and index(2, 0, ...)
             // is that row's third child. It has to be selected before Up is clicked, because the
             // click itself carries no row.
             const QModelIndex third = window->reorderingModel()->index(2, 0, window->reorderingModel()->index(0, 0));
             outline->selectionModel()->select(third, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
             window->upButton()->click();
         }},
        {QStringLiteral("drawn"), CBScreenshotAfter(700), nullptr},
    };
    return steps;
}

} // namespace

CB_SCREENSHOT_SCENE("add-files-link-tracks", linkTracksScene)
CB_SCREENSHOT_SCENE("add-files-track-order", trackOrderScene)
