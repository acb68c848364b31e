// Submitting an album to the online music database: every disc is checked first; the submission
// window (CBMusicSubmitController, made by class name) runs when one passes.

#include "shell/CBMusicDocument.h"

#include "foundation/CBDebugger.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "platform/CBModalRunner.h"
#include "shell/CBWindowController.h"

namespace {

const QString kSubmitWindowClass = QStringLiteral("CBMusicSubmitController");

} // namespace

void CBMusicDocument::submitToAtlas(CBObject*)
{
    const QList<CBObject*> selected = mainWindowSelectedObjects();
    if (selected.size() != 1)
        return;
    CBObject* object = selected.first();
    auto* album = dynamic_cast<CBAlbum*>(object);
    // A disc or track leads to its album through this key. When the cast yields no album, the
    // command ends without a message.
    if (!album)
        album = CBCast<CBAlbum>(object->valueForKey(QStringLiteral("Album")));
    if (album)
        submitAlbums(album);
}

// The checks carry on after a failure and each one overwrites the reason, so a disc with empty
// titles and no CD ID reports "No CD ID string". `error` may be null when only the answer matters.
bool CBMusicDocument::canSubmitDisc(const CBDisc* disc, QString* error)
{
    bool passes = true;
    const auto fail = [&](const char* reason) {
        passes = false;
        if (error)
            *error = QLatin1String(reason);
    };
    const QString toc = disc->TOC();
    const QList<CBTrack*> tracks = disc->Tracks();
    // Without a TOC or tracks the comparisons below are skipped; with no tracks, all_of would also
    // be true for any title test. The barcode and CD ID are still checked.
    if (toc.isEmpty() || toc == QLatin1String("0") || tracks.isEmpty()) {
        fail("No TOC String");
    } else {
        const QStringList entries = toc.split(QLatin1Char(' '));
        // The TOC needs one entry more than there are tracks, and the loop below starts at the
        // second. Two tracks with "2 150 9000" pass: three entries, and 150 is below 9000.
        if (entries.size() != tracks.size() + 1)
            fail("Number of tracks does not match TOC");
        // Starting at -1 lets a first offset of 0 pass. Equal offsets fail, as in "2 150 150". A
        // missing or non-numeric entry reads as 0 and so fails after any earlier offset.
        int previous = -1;
        for (qsizetype k = 0; k < tracks.size(); ++k) {
            const int offset = entries.value(k + 1).toInt();
            if (offset <= previous) {
                fail("TOC not increasing");
                break;
            }
            previous = offset;
        }
        const auto titleOf = [](const CBTrack* track) { return track->valueForKey(QStringLiteral("Title")).toString(); };
        // One title without "track" is enough to pass, so only a disc named "Track 1", "Track 2"
        // and so on throughout is refused.
        if (std::all_of(tracks.cbegin(), tracks.cend(),
                        [&](const CBTrack* track) { return titleOf(track).contains(QLatin1String("track"), Qt::CaseInsensitive); }))
            fail("Track titles make no sense");
        else if (std::all_of(tracks.cbegin(), tracks.cend(), [&](const CBTrack* track) { return titleOf(track).isEmpty(); }))
            fail("Track titles empty");
    }
    const CBAlbum* album = disc->Album();
    if (const QString barcode = album ? album->UPC() : QString(); !barcode.isEmpty()) {
        if (barcode.size() != 12 && barcode.size() != 13)
            fail("Invalid barcode length");
        // Compares with '0' to '9' because QChar::isDigit would also accept the digits of other
        // scripts.
        if (!std::all_of(barcode.cbegin(), barcode.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            fail("Invalid character in barcode");
    }
    if (const QString cdID = disc->HexCddbID(); cdID.isEmpty() || cdID == QLatin1String("00000000"))
        fail("No CD ID string");
    return passes;
}

void CBMusicDocument::submitAlbums(CBAlbum* album)
{
    const QList<CBDisc*> discs = album ? album->Discs() : QList<CBDisc*>();
    if (discs.isEmpty())
        return;
    QString message;
    bool onePasses = false;
    // The number shown is the disc's place in Discs() counted from 1, not its Rank.
    for (qsizetype i = 0; i < discs.size(); ++i) {
        QString error;
        if (canSubmitDisc(discs.at(i), &error))
            onePasses = true;
        else
            message += QStringLiteral("disc %1: %2\n").arg(i + 1).arg(error);
    }
    // Once one disc passes, the collected reasons are dropped and the whole album goes to the
    // window.
    if (!onePasses) {
        CBAlert alert;
        alert.messageText = QStringLiteral("Cannot submit the album to Atlas:");
        alert.informativeText = message;
        alert.buttons = {QStringLiteral("OK")};
        CBModalRunner::shared().runAlert(alert);
        return;
    }
    // Assigning a new controller would destroy the one whose window is still up, so a second
    // request ends here.
    if (m_submitController) {
        CBDebugLog(QStringLiteral("A submission is running already"));
        return;
    }
    m_submitController = CBWindowController::modalWindowWithSubClass(kSubmitWindowClass);
    if (!m_submitController) {
        CBDebugLog(QStringLiteral("No window class %1: submitting the album skipped").arg(kSubmitWindowClass));
        return;
    }
    // Runs modally: the edit screens may hold items of the collection while it is up.
    CBWindowController* controller = m_submitController.get();
    // The controller is its own delegate. Document, album and modal flag are all set before
    // loadWindow, so they are in place when the window loads.
    controller->setDelegate(controller);
    controller->setRootDocument(this);
    controller->performSelector(QStringLiteral("setCollectibles:"), {QVariant(QVariantList{CBVariant(album)})});
    controller->setRanAsModal(true);
    controller->loadWindow();
    controller->centerOnMainWindow();
    controller->showModal();
    // Reached when showModal returns; without it the check above would refuse every later
    // submission. `controller` dangles from here on.
    submitWindowClosed();
}

void CBMusicDocument::submitWindowClosed()
{
    // Harmless when no controller is held.
    m_submitController.reset();
}
