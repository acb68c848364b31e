// The music delegate's launch steps, commands, menu validation and linking lists.

#include "foundation/CBPreferenceKeys.h"
#include "shell/CBMusicApplicationDelegate.h"

#include "foundation/CBDebugger.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBCDReader.h"
#include "shell/CBDocument.h"
#include "shell/CBMainWindowAccess.h"
#include "shell/CBMenuItem.h"
#include "shell/CBWindowController.h"
#include "store/CBPredicate.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// Shared by openOldDb, which makes the window, and validateMenuItem, which asks whether it can be
// made, so the menu item's state and the command depend on the same class.
const QString kImportOldDbClass = QStringLiteral("CBImportOldDbController");

// The audio-file import's name patterns, in the order it tries them.
constexpr const char* kDefaultFormatsParsing[] = {
    "%al/%ix - %t",        "%aa/%al/%ix - %t",   "%ar - %t",          "%aa - %al/%ix - %t",
    "%al/%ix %t",          "%al/%ix %ar - %t",   "%al/%ix - %ar - %t", "%aa - %al - %ix - %t",
    "%aa - %al - %t",      "%al/%ar - %t",       "%ix - %ar - %t",    "%ix. %t",
    "%al - %ix - %ar - %t", "%ix_%ar - %t",      "%aa - %al/%ix. %t", "(%ar) - %t",
    "%ix-%ar-%t",          "%ar-%t",             "%ix %t",            "%al/%ix. %t",
    "%al/%t",              "%aa - %al/%t",       "%aa - %al/%ix %t",
};

// The full path of the first collection file of the previous generation in the folder, by name;
// empty when there is none.
QString oldCollectionFileIn(const QString& folder)
{
    // QDir treats an empty path as the working directory, so without this check an unset folder
    // would search wherever the program was started.
    if (folder.isEmpty())
        return QString();
    // Directories are listed along with files, so a folder whose name ends in .qdb counts as a
    // collection too. Sorting by name fixes which one wins when there are several.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                 | QDir::NoDotAndDotDot,
                                                             QDir::Name);
    for (const QFileInfo& entry : entries) {
        // suffix() is the text after the last dot and the comparison is case-sensitive:
        // "Music.old.qdb" matches, "Music.QDB" does not.
        if (entry.suffix() == u"qdb")
            return entry.absoluteFilePath();
    }
    return QString();
}

// Compares the class itself rather than casting, so an object that reports any other class, even
// one derived from CBAlbum, answers false, as does null.
bool isExactlyAlbum(const CBObject* object)
{
    return object && object->objectClass() == CBAlbum::staticClass();
}

// Whether some selected album has a disc the predicate holds for (or, when `orNoDiscs`, no disc
// at all). Only answers when the last selected item is a collectible.
bool someAlbumHasDisc(const CBMainWindowAccess* window, const CBPredicate& predicate, bool orNoDiscs)
{
    if (!window)
        return false;
    const QList<CBObject*> selection = window->selectedItems();
    // The last item decides whether the question is answered at all; the loop below then looks at
    // the whole selection and passes over what is not an album.
    if (selection.isEmpty() || !dynamic_cast<const CBCollectible*>(selection.last()))
        return false;
    for (const CBObject* object : selection) {
        const auto* album = dynamic_cast<const CBAlbum*>(object);
        if (!album)
            continue;
        const QList<CBDisc*> discs = album->Discs();
        // An album without discs gives the predicate nothing to test, so it needs its own answer:
        // a match when linking, no match when unlinking.
        if (orNoDiscs && discs.isEmpty())
            return true;
        for (CBDisc* disc : discs) {
            if (predicate.evaluateWithObject(CBVariant(disc)))
                return true;
        }
    }
    return false;
}

} // namespace

// ---- Launch ----

void CBMusicApplicationDelegate::finishLaunchingMusic()
{
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    // The flag is written after the question has returned, so a run that ends while the question
    // is still open asks again at the next launch.
    if (!defaults.boolForKey(kCheckForOldDbDone)) {
        if (const QString found = oldCollectionFileIn(supportFolder()); !found.isEmpty()) {
            const int answer = CBModalRunner::shared().runQuestion(
                QStringLiteral("Upgrading From Old Version"),
                QStringLiteral("It looks like you're upgrading from an older version. Would you like to import your "
                               "old database now?"),
                QStringLiteral("Yes"), QStringLiteral("No"));
            // Any other answer falls through to the flag below, so "No" also ends the asking; the
            // import then stays reachable through the openOldDb: command.
            if (answer == CBAlertDefaultReturn)
                openOldDb(found);
        }
        // Asked once per user, whatever was found or answered.
        defaults.setObject(true, kCheckForOldDbDone);
    }

    // The application level of the preference; the document's own level comes with the document.
    QVariantList patterns = defaults.arrayForKey(kPreferencesFormatsParsing);
    // An absent list and a list stored empty look the same here, so both get the built-in
    // patterns. A list with entries is written back unchanged, in its own order.
    if (patterns.isEmpty()) {
        for (const char* pattern : kDefaultFormatsParsing)
            patterns.append(QString::fromLatin1(pattern));
    }
    defaults.setObject(patterns, kPreferencesFormatsParsing);
}

void CBMusicApplicationDelegate::applicationDidFinishLaunchingProduct()
{
    finishLaunchingMusic();
}

// Serves both the launch question, which passes the file it found, and the menu command, which
// passes nothing. The controller belongs to this function and is destroyed when it returns.
void CBMusicApplicationDelegate::openOldDb(const QString& found)
{
    std::unique_ptr<CBWindowController> controller = CBWindowController::modalWindowWithSubClass(kImportOldDbClass);
    if (!controller)
        return;
    // At launch no collection is open yet: the window then has no root document.
    controller->setRootDocument(CBApplication::sharedApplication()->mainWindowDocument());
    controller->loadWindow();
    // The support folder is hidden from the person: the window names the file it found there.
    if (!found.isEmpty())
        controller->setValueForKey(found, QStringLiteral("oldDbFilePath"));
    // By now the document and any found path are set, so the window is complete before it is
    // shown.
    controller->centerOnMainWindow();
    controller->showModal();
}

// ---- Commands ----

void CBMusicApplicationDelegate::registerMusicCommandKeys(CBClass& cls)
{
    using T = CBMusicApplicationDelegate;
    // Wraps a member without parameters as an operation: the call's arguments are dropped and an
    // invalid QVariant is returned. The cast to T is unchecked, so these operations may only be
    // added to this delegate's class or one derived from it.
    auto plain = [&cls](const char* selector, void (T::*member)()) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)();
            return QVariant();
        });
    };
    // These selector strings must match the action strings compared in validateMenuItem; a name
    // changed in one place only would leave the item to the generic rules.
    plain("albumView:", &T::albumView);
    plain("trackView:", &T::trackView);
    plain("findCDByScanning:", &T::findCDByScanning);
    plain("submitToAtlas:", &T::submitToAtlas);
    // The menu command: the window opens with no file chosen.
    cls.addOperation(QStringLiteral("openOldDb:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->openOldDb();
        return QVariant();
    });
}

namespace {

// Either failure is only logged, so a command sent while no main window exists does nothing and
// the caller is not told.
void forwardToMainWindow(CBMainWindowAccess* window, const QString& selector)
{
    if (!window)
        CBDebugLog(QStringLiteral("%1 skipped: no main window").arg(selector));
    else if (!window->performCommand(selector))
        CBDebugLog(QStringLiteral("%1 skipped: the main window has no such command").arg(selector));
}

} // namespace

void CBMusicApplicationDelegate::albumView() { forwardToMainWindow(mainWindowAccess(), QStringLiteral("albumView:")); }
void CBMusicApplicationDelegate::trackView() { forwardToMainWindow(mainWindowAccess(), QStringLiteral("trackView:")); }

void CBMusicApplicationDelegate::findCDByScanning()
{
    forwardToMainWindow(mainWindowAccess(), QStringLiteral("findCDByScanning:"));
}

// Goes to the document rather than the window, unlike the commands above. CBMusicDocument
// registers this selector; the respondsToSelector check keeps a document of another kind from
// being sent it.
void CBMusicApplicationDelegate::submitToAtlas()
{
    const QString selector = QStringLiteral("submitToAtlas:");
    CBObject* document = mainWindowAccess() ? mainWindowAccess()->document() : nullptr;
    if (!document || !document->respondsToSelector(selector)) {
        CBDebugLog(QStringLiteral("submitToAtlas: skipped: no collection document that submits"));
        return;
    }
    // The colon in the selector stands for one argument, the sender; an invalid QVariant fills
    // that place.
    document->performSelector(selector, {QVariant()});
}

// An album is returned as it is; another music level, such as one below the album, is replaced by
// the album it reports. With no window, no selection or an object of another kind the result is
// null, so callers must check it.
CBCollectible* CBMusicApplicationDelegate::getCurrentCollectible() const
{
    CBObject* current = mainWindowAccess() ? mainWindowAccess()->currentSelectedCollectible() : nullptr;
    if (isExactlyAlbum(current))
        return static_cast<CBAlbum*>(current);
    const auto* level = dynamic_cast<const CBMusicCollectible*>(current);
    return level ? level->getAlbum() : nullptr;
}

void CBMusicApplicationDelegate::showHelp(const CBMenuItem& item)
{
    showHelp(item.tag);
}

// A percent sign is not among the kept characters, so the query must arrive unescaped: "a b"
// becomes "a%20b", but "a%20b" would become "a%2520b". The second parameter is ignored.
void CBMusicApplicationDelegate::reportToAtlasWithQueryString(const QString& query, bool)
{
    // Escapes what may not stand in an address and keeps the query's own separators.
    const QByteArray escaped = QUrl::toPercentEncoding(query, "!$&'()*+,-./:;=?@_~");
    const QString address = serviceURL(CBServiceHost::Submission, QStringLiteral("/music/report?"))
                            + QString::fromLatin1(escaped);
    // Strict mode refuses a malformed address instead of repairing it, so the check below can stop
    // it before anything is opened.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        CBDebugLog(QStringLiteral("Report page not opened, not an address: %1").arg(address));
        return;
    }
    openURL(url);
}

// ---- Menus ----

bool CBMusicApplicationDelegate::validateMenuItem(CBMenuItem& item)
{
    const QList<CBObject*> selection = mainWindowAccess() ? mainWindowAccess()->selectedItems() : QList<CBObject*>();
    // Only the last selected item is tested, and by cast, so a class derived from CBAlbum counts
    // here although isExactlyAlbum would refuse it.
    const bool albumLast = !selection.isEmpty() && dynamic_cast<const CBAlbum*>(selection.last());
    // Asked for every item: the generic rules may change the item.
    const bool generic = genericValidateMenuItem(item);

    const QString& action = item.action;
    // The two view commands exclude each other: tree type 1 enables albumView:, 0 enables
    // trackView:, and any other value disables both. The generic result plays no part in these
    // branches.
    if (action == u"albumView:")
        return currentTreeType() == 1;
    if (action == u"trackView:")
        return currentTreeType() == 0;
    // Reading the inserted disc's table of contents takes the CD reader.
    if (action == u"findCDByScanning:")
        return currentTreeType() == 0 && CBCDReader::installed();
    if (action == u"openOldDb:")
        return CBWindowController::canMakeWindowWithSubClass(kImportOldDbClass);
    if (action == u"submitToAtlas:") {
        const CBObject* document = mainWindowAccess() ? mainWindowAccess()->document() : nullptr;
        // Exactly one album must be selected, and the document must answer the same selector that
        // submitToAtlas sends.
        return albumLast && selection.size() == 1 && document
               && document->respondsToSelector(QStringLiteral("submitToAtlas:"));
    }
    // These need both conditions: with two albums and then a track selected, albumLast is false
    // and the item is disabled even if the generic rules allow it.
    if (action == u"editItems:" || action == u"removeItem:" || action == u"duplicateItem:" || action == u"loanItem:"
        || action == u"returnItem:")
        return albumLast && generic;
    return generic;
}

bool CBMusicApplicationDelegate::isLinkItemEnabled() const
{
    // Built on the first call and kept for later ones, since menus are validated often. A disc ID
    // that is nil, empty or "0" counts as not linked.
    static const CBPredicatePtr notLinked =
        CBPredicate::predicateWithFormat(QStringLiteral("TAVDiscID == nil OR TAVDiscID == '' OR TAVDiscID == '0'"));
    return someAlbumHasDisc(mainWindowAccess(), *notLinked, true);
}

bool CBMusicApplicationDelegate::isUnlinkItemEnabled() const
{
    // The exact opposite of the predicate in isLinkItemEnabled, so the two must change together.
    // An album with one disc at "123" and another at "0" enables both menu items.
    static const CBPredicatePtr linked =
        CBPredicate::predicateWithFormat(QStringLiteral("TAVDiscID != nil AND TAVDiscID != '' AND TAVDiscID != '0'"));
    return someAlbumHasDisc(mainWindowAccess(), *linked, false);
}

// ---- Linking lists ----

QList<CBDisc*> CBMusicApplicationDelegate::getLinkObjects(CBObject* document) const
{
    // Collects discs album by album in the controller's arranged order, each album's by rank:
    // album A with two discs and B with one give A1, A2, B1.
    QList<CBDisc*> discs;
    if (!document) {
        CBDebugLog(QStringLiteral("getLinkObjects: no document"));
        return discs;
    }
    const QVariant albums = document->valueForKeyPath(QStringLiteral("allRootObjectsController.arrangedObjects"));
    for (const QVariant& value : albums.toList()) {
        // Entries that are not albums come back null from the cast and are left out.
        if (const auto* album = CBCast<CBAlbum>(value))
            discs.append(album->discsByRank());
    }
    return discs;
}

// A list of CBDisc pointers does not convert to a list of CBObject pointers, so each one is copied
// over. A null document gives an empty list through getLinkObjects.
QList<CBObject*> CBMusicApplicationDelegate::linkObjectsForSync(CBDocument* document) const
{
    QList<CBObject*> objects;
    for (CBDisc* disc : getLinkObjects(document))
        objects.append(disc);
    return objects;
}

void CBMusicApplicationDelegate::neverAskAboutLinking(const QList<CBObject*>& objects)
{
    for (CBObject* object : objects) {
        // For an album the mark goes on each of its discs rather than on the album; another
        // collectible takes it itself. Null and objects of other kinds match neither branch and
        // are skipped.
        if (isExactlyAlbum(object)) {
            for (CBDisc* disc : static_cast<CBAlbum*>(object)->Discs())
                disc->neverAskAboutLinking();
        } else if (auto* collectible = dynamic_cast<CBCollectible*>(object)) {
            collectible->neverAskAboutLinking();
        }
    }
}
