/*
 * Supplies what sets the music collection apart from a general CBDocument: its names, its window
 * class, the pick-list values of a new collection and the operations it offers by selector.
 * Callers such as the music delegate look an operation up by its string and run it through the
 * class registration, so those strings are a contract with code that does not include this header.
 * A new collection is filled by initializeDatabase, which adds its own values to the managed
 * object context before handing over to the base class. Answers that depend on the window read its
 * tree type at the time of the call.
 */
#include "shell/CBMusicDocument.h"

#include "foundation/CBItem.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBTemplateTexts.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBMusicModel.h"
#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBKeyValuePair.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBWindowController.h"
#include "store/CBManagedObjectContext.h"

// Opening a store whose recorded version is 7 or lower re-marks every album and blanks every
// track's cloud identity, so the program's own version must stay above it.
static_assert(CBMusicModel::kVersionNumber > 7);

// The three calls fill the same class object, each with its own group of keys; only the last group
// is listed in this file.
CB_REGISTER_CLASS(CBMusicDocument, CBDocument)
{
    CBMusicDocument::registerMusicAddingKeys(cls);
    CBMusicDocument::registerMusicEditingKeys(cls);
    CBMusicDocument::registerMusicDocumentKeys(cls);
}

// Members that need arguments unpacked or a result converted are wrapped in lambdas; the others
// are passed directly. In the lambdas a.value(n) yields an invalid QVariant when the caller gave
// too few arguments, where a.at(n) would be out of range.
void CBMusicDocument::registerMusicDocumentKeys(CBClass& cls)
{
    using T = CBMusicDocument;
    cls.addKey(QStringLiteral("adding"), &T::adding, &T::setAdding);
    cls.addOperation(QStringLiteral("windowDidExpose:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->windowDidExpose(a.value(0));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("getPostFix"), [](CBObject* o, const QVariantList&) {
        const QString postFix = static_cast<T*>(o)->getPostFix();
        // getPostFix returns a null string when there is no postfix; it is passed on as an invalid
        // QVariant so that callers by selector see no value rather than an empty text.
        return postFix.isNull() ? QVariant() : QVariant(postFix);
    });
    cls.addOperation(QStringLiteral("databaseTotalsKeyValues"), &T::databaseTotalsKeyValues);
    cls.addOperation(QStringLiteral("clearTAVID999"), &T::clearTAVID999);
    cls.addOperation(QStringLiteral("fixUDFPickAndCheckLists"), &T::fixUDFPickAndCheckLists);
    cls.addOperation(QStringLiteral("removeLookupItemBlanks:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->removeLookupItemBlanks(a.value(0).toString());
        return QVariant();
    });
    // The arguments follow the order of the selector's parts: first the text before the first
    // colon, then the key, then the remove selector. One left out arrives as an empty string.
    cls.addOperation(QStringLiteral("removePersonBlanks:key:removeSelector:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->removePersonBlanks(a.value(0).toString(), a.value(1).toString(), a.value(2).toString());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("submitToAtlas:"), &T::submitToAtlas);
    // The selector has three parts to fit the call made when a window closes, but all three
    // arguments are ignored, the return code included.
    cls.addOperation(QStringLiteral("submitWindowClosed:returnCode:contextInfo:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->submitWindowClosed();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("playSelectedMusic:"), &T::playSelectedMusic);
    cls.addOperation(QStringLiteral("updateFilesFromDatabase:"), &T::updateFilesFromDatabase);
    cls.addOperation(QStringLiteral("updateDatabaseFromFiles:"), &T::updateDatabaseFromFiles);
    cls.addOperation(QStringLiteral("continueUpdateFilesFromDatabase:"), &T::continueUpdateFilesFromDatabase);
    cls.addOperation(QStringLiteral("continueUpdateDatabaseFromFiles:"), &T::continueUpdateDatabaseFromFiles);
}

CBMusicDocument::CBMusicDocument() = default;
CBMusicDocument::~CBMusicDocument() = default;

QString CBMusicDocument::databaseName() const
{
    return QStringLiteral("Music");
}

// Repeats as plain text the name the class is registered under above, so renaming the class means
// changing both.
QString CBMusicDocument::databaseClass() const
{
    return QStringLiteral("CBMusicDocument");
}

QString CBMusicDocument::mainWindowControllerClassName() const
{
    return QStringLiteral("CBLayoutWindowControllerMusic");
}

// Separate from CBMusicModel::kVersionNumber, which the assertion above keeps over 7; raising one
// does not raise the other.
int CBMusicDocument::getUDFDBVersion() const
{
    return 6;
}

// ---- A new collection ----

namespace {

// One pick list: the entity its values belong to and their names. An initializer_list does not own
// its elements; they live as long as the table here because it is a namespace-scope constant, so
// do not build one of these from a temporary list and keep it.
struct DefaultValues
{
    const char* entity;
    std::initializer_list<const char*> names;
};

// Position in these lists carries no rank, because initializeDatabase uses each name as its own
// sort name: "USA" stands first under Country but still sorts as "USA". Values that need another
// order require separate sort names, as the conditions have.
const DefaultValues kDefaultValues[] = {
    {"Format", {"Blu-Ray", "CD", "CD Single", "CD ROM", "CD-R", "DAT", "DCC", "Digital Files", "DVD", "HD DVD", "DVD Audio",
                "Files", "LP", "Micro Cassette", "Mini Disc", "SACD", "Video", "7 inch Vinyl", "10 inch Vinyl", "12 inch Vinyl"}},
    {"Genre", {"Adult Alternative Pop/Rock", "Alternative Pop/Rock", "Pop-Punk", "Punk Revival", "Punk Rock", "Punk-Pop",
               "Adult Alternative", "Alternative", "Alternative Metal", "Alternative Rock", "Blues", "Classic", "Classical",
               "Club Dance", "Country", "Dance", "Electronic", "Folk Rock", "Funky Breaks", "General Metal", "General Rock",
               "Grunge", "Hard Rock", "Heavy Metal", "Indie", "Jazz", "Metal", "New Age", "Orchestral", "Pop", "Pop/Funk",
               "PopRock", "Post-Grunge", "Rock", "Rock & Roll", "Soundtrack"}},
    {"Spars", {"AAD", "ADD", "DAD", "DDD", "N/A"}},
    {"Packaging", {"Digipac", "Hardcover Edition", "Jewel Case", "Long box"}},
    {"Studio", {"Abbey Road Studios", "Bearsville Studios", "Columbia Records 30th Street Studio", "Compass Point Studios",
                "Decca Records Pythian Temple Studio", "Hanse Studios", "Mayfair Recording Studios", "RAK Recording Studios",
                "Realworld", "Rockfield Studios", "Sun Studios", "Windmill Lane Studios"}},
    {"Sound", {"Stereo", "Mono", "Multi-Channel"}},
    {"Extra", {"Bonus CD", "Bonus DVD", "Colored Vinyl", "Enhanced CD", "Picture Disc"}},
    {"Country", {"USA", "Australia", "Hong Kong", "Canada", "France", "Germany", "Great Britain", "India", "Italy",
                 "The Netherlands", "Spain", "Russia"}},
};

// Best first: the sort names put the conditions in that order.
const std::pair<const char*, const char*> kConditions[] = {
    {"New", "100 New"},   {"Excellent", "090 Excellent"},           {"Good", "080 Good"},  {"Fair", "070 Fair"},
    {"Poor", "050 Poor"}, {"Slightly Damaged", "030 Slightly Damaged"}, {"Damaged", "020 Damaged"},
};

// The cast also gives null when no object was made, so both cases end in the log and the remaining
// values are still added.
void addValue(const QString& entity, const QString& name, const QString& sortName, CBManagedObjectContext* context)
{
    auto* value = dynamic_cast<CBLookupItem*>(CBItem::newObjectWithEntityName(entity, name, context));
    if (value)
        value->setSortName(sortName);
    else
        CBSystemLog(QStringLiteral("The pick-list value %1 of %2 could not be made").arg(name, entity));
}

} // namespace

void CBMusicDocument::initializeDatabase()
{
    CBManagedObjectContext* context = managedObjectContext();
    for (const DefaultValues& list : kDefaultValues)
        for (const char* name : list.names)
            addValue(QLatin1String(list.entity), QString::fromUtf8(name), QString::fromUtf8(name), context);
    // The numbers are padded to three digits because sort names are text: "100 New" ranks above
    // "090 Excellent", whereas an unpadded "90 Excellent" would rank above "100 New".
    for (const auto& [name, sortName] : kConditions)
        addValue(QStringLiteral("Condition"), QString::fromUtf8(name), QString::fromUtf8(sortName), context);
    // Called last, so the pick-list values are already in the context when the base class does its
    // part.
    CBDocument::initializeDatabase();
}

// ---- Window and trees ----

void CBMusicDocument::windowDidExpose(const QVariant& notification)
{
    CBSystemLog(QStringLiteral("windowDidExpose: %1").arg(notification.toString()));
}

void CBMusicDocument::convertSelectedFolderGroup()
{
    // The base class's conversion runs first, followed by an additional one for tree type 1.
    CBDocument::convertSelectedFolderGroup();
    convertSelectedFolderGroupForTreeType(1);
}

QString CBMusicDocument::getPostFix() const
{
    // Tree type 1 is also the one in which the delegate enables albumView:. For other types the
    // string is null, not merely empty, and the registered getPostFix operation relies on that
    // difference.
    return mainWindowTreeType() == 1 ? QStringLiteral("8") : QString();
}

// ---- Texts for the details templates ----

QString CBMusicDocument::localizedTemplateTextXML() const
{
    return CBLocalizedTemplateTextXML();
}

QString CBMusicDocument::metadataXML() const
{
    // The delegate is fetched at each call, so the shared application must exist by the time this
    // is used.
    return CBMetadataRegistry::fieldMetadataXML(CBApplication::sharedApplication()->delegate(), QStringLiteral("music"),
                                                QString());
}

// The music delegate's document factory lives beside the document it makes.
std::shared_ptr<CBDocument> CBMusicApplicationDelegate::createDocument(CBObject*)
{
    // Each call makes a new document, owned by whoever holds the returned pointer. The argument is
    // ignored, and no pick-list values are added here; that is left to initializeDatabase.
    return std::make_shared<CBMusicDocument>();
}
