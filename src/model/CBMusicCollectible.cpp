/*
 * Gives the music levels their common behaviour: values taken over from a parent, dates and
 * lengths built from stored text, display names, and user-field edits that can be undone. A key
 * lookup or user field that is empty on one level moves up through parentLevel until a level has a
 * value or the top is reached, while edits and migrations move down through childLevels. Some
 * dates fall back to the album directly. Levels change the results by overriding the virtual
 * getters, which the calculations here and the registered keys call in turn.
 */
#include "model/CBMusicCollectible.h"

#include "foundation/CBDocumentState.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBString.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedValue.h"
#include "model/CBAlbum.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBLabel.h"
#include "model/CBRoles.h"
#include "store/CBManagedObjectContext.h"

// Forms the whole body of a getter that each level has to override. Those bodies have no return
// statement, so the raise must not come back.
#define CB_MUSIC_ABSTRACT(name) CBRaiseAbstractMethod("-[CBMusicCollectible " name "]")

namespace {

// User-field keys carry the meta key, which starts with this.
const QString kUserFieldMark = QStringLiteral("UDFxUDFx");
// Track lists show album user fields under "Album <user-field key>".
const QString kAlbumKeyPrefix = QStringLiteral("Album ");

// Date parts are kept as text; the date methods below take a part of 0 as missing.
int partValue(const QString& part)
{
    return CBItem::integerValue(part);
}

// Local midnight of the day; nil for a day the calendar does not have. The calendar's year 0 is
// the year before year 1.
QDateTime midnight(int year, int month, int day)
{
    // QDate has no year 0 and goes from -1 straight to 1, so a 0 passed on unchanged would make
    // every such date invalid. recordingDate passes 0 for a day and month without a year.
    const QDate date(year == 0 ? -1 : year, month, day);
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}

// Each part passes through a number, so "03" and "3" give the same text: 1999, 03 and 07 become
// "1999-3-7".
QString sortString(const QString& year, const QString& month, const QString& day)
{
    return QStringLiteral("%1-%2-%3").arg(partValue(year)).arg(partValue(month)).arg(partValue(day));
}

// nil, not merely "0": the part was never given.
bool allAbsent(const QString& year, const QString& month, const QString& day)
{
    return year.isNull() && month.isNull() && day.isNull();
}

// A QVariant holding an invalid QDateTime still counts as a valid variant, so those who read the
// date by key get an empty variant instead.
QVariant dateOrNil(const QDateTime& date)
{
    return date.isValid() ? QVariant(date) : QVariant();
}

} // namespace

// ---- Relations ----

QList<CBArtist*> CBMusicCollectible::getMusicArtists() const { CB_MUSIC_ABSTRACT("getMusicArtists"); }
QList<CBComposer*> CBMusicCollectible::getMusicComposers() const { CB_MUSIC_ABSTRACT("getMusicComposers"); }
QList<CBCredit*> CBMusicCollectible::getMusicCredits() const { CB_MUSIC_ABSTRACT("getMusicCredits"); }
QList<CBLookupItemMusic*> CBMusicCollectible::getMusicGenres() const { CB_MUSIC_ABSTRACT("getMusicGenres"); }
QList<CBMusician*> CBMusicCollectible::getMusicMusicians() const { CB_MUSIC_ABSTRACT("getMusicMusicians"); }
QList<CBLookupItemMusic*> CBMusicCollectible::getMusicStudios() const { CB_MUSIC_ABSTRACT("getMusicStudios"); }
QList<CBConductor*> CBMusicCollectible::getMusicConductors() const { CB_MUSIC_ABSTRACT("getMusicConductors"); }
QList<CBOrchestra*> CBMusicCollectible::getMusicOrchestras() const { CB_MUSIC_ABSTRACT("getMusicOrchestras"); }
QList<CBChorus*> CBMusicCollectible::getMusicChoruses() const { CB_MUSIC_ABSTRACT("getMusicChoruses"); }
QList<CBCompositionCollectible*> CBMusicCollectible::getMusicCompositions() const
{
    CB_MUSIC_ABSTRACT("getMusicCompositions");
}
CBLabel* CBMusicCollectible::getMusicLabel() const { CB_MUSIC_ABSTRACT("getMusicLabel"); }
QList<CBArtist*> CBMusicCollectible::getInheritedMusicArtists() const { CB_MUSIC_ABSTRACT("getInheritedMusicArtists"); }
QList<CBComposer*> CBMusicCollectible::getInheritedMusicComposers() const
{
    CB_MUSIC_ABSTRACT("getInheritedMusicComposers");
}
QString CBMusicCollectible::tracksCount() const { CB_MUSIC_ABSTRACT("tracksCount"); }
#undef CB_MUSIC_ABSTRACT

// ---- Base answers ----

CBAlbum* CBMusicCollectible::getAlbum() const
{
    // The date texts below test for this null and then stay with the level's own parts.
    return nullptr;
}

QVariant CBMusicCollectible::allTracks() const
{
    return QStringLiteral("0");
}

QString CBMusicCollectible::header() const
{
    return QStringLiteral("");
}

QString CBMusicCollectible::getPlaylist() const
{
    const QString file = MusicFile();
    // An empty file name that is not null becomes null here, so callers see one form of "no file".
    return file.isEmpty() ? QString() : file;
}

QString CBMusicCollectible::generateSearchField() const
{
    return QStringLiteral("");
}

QString CBMusicCollectible::itemXPath() const
{
    return QStringLiteral("musicinfo/musiclist/music");
}

// The static empty string lets the method return a reference even before a name has been set. The
// index is not checked and must be below 14. A reference into the array ends when unloadTransients
// frees it, so keep a copy rather than the reference.
const QString& CBMusicCollectible::displayName(size_t index) const
{
    static const QString none;
    return m_displayNames ? (*m_displayNames)[index] : none;
}

void CBMusicCollectible::setDisplayName(size_t index, const QString& name)
{
    // The array is made with the first name, so a level whose names are never set carries only a
    // null pointer. Here too the index must lie between 0 and 13.
    if (!m_displayNames)
        m_displayNames = std::make_unique<std::array<QString, 14>>();
    (*m_displayNames)[index] = name;
}

// Clears the mark for deferred names together with the names themselves; displayName then answers
// with an empty string until a name is set again.
void CBMusicCollectible::unloadTransients()
{
    m_displayNamesDeferred = false;
    m_displayNames.reset();
    CBCollectible::unloadTransients();
}

// ---- Value inheritance ----

QVariant CBMusicCollectible::valueForUndefinedKey(const QString& key) const
{
    // Only a key with both marks goes to the album: "Album UDFxUDFx7" is cut after its first six
    // characters and "UDFxUDFx7" is read there. The album's answer is final, and without an album
    // the value is nil; the parent levels are not asked.
    if (key.contains(kUserFieldMark) && key.startsWith(kAlbumKeyPrefix)) {
        const CBObject* album = CBObjectFromVariant(valueForKey(QStringLiteral("Album")));
        return album ? album->valueForKey(key.mid(kAlbumKeyPrefix.size())) : QVariant();
    }
    const QVariant own = CBCollectible::valueForUndefinedKey(key);
    // The level's own value wins unless it is empty. The top level returns even an empty one,
    // having nothing above it.
    if (isTopLevel() || !isEmptyValue(own))
        return own;
    const CBMusicCollectible* parent = parentLevel();
    // The parent is asked with the full key lookup, not with this method, so a key it does answer
    // itself is found, and an empty value there moves on to its own parent in the same way.
    return parent ? parent->valueForKey(key) : QVariant();
}

// Decides what a level takes over from its parent: nil, an empty list and an empty text do. A
// number 0 or a false is a value and stays, so a level can hold 0 where its parent holds 5.
bool CBMusicCollectible::isEmptyValue(const QVariant& value)
{
    if (CBIsNil(value))
        return true;
    if (CBTyped::isListVariant(value))
        return value.toList().isEmpty();
    if (value.metaType().id() == QMetaType::QString)
        return value.toString().isEmpty();
    return false;
}

QString CBMusicCollectible::getInheritedUDFStringValueForField(const CBUserDefinedField* field) const
{
    // The getter for the value is not const, hence the cast. A missing value and an empty text are
    // treated alike, and both send the search to the parent.
    const CBUserDefinedValue* value = const_cast<CBMusicCollectible*>(this)->getUserDefinedValueForField(field);
    const QString own = value ? value->stringValue() : QString();
    if (!own.isEmpty() || isTopLevel())
        return own;
    const CBMusicCollectible* parent = parentLevel();
    return parent ? parent->getInheritedUDFStringValueForField(field) : QString();
}

void CBMusicCollectible::addInheritedUDFSearchFieldsToSet(QSet<QString>& texts) const
{
    // The fields are defined per document; without its state there is nothing to add, and the set
    // stays as it was.
    const CBDocumentState* state = CBDocumentState::of(managedObjectContext());
    if (!state)
        return;
    // Fields are chosen by the type of the level asked, even where the text then comes from a
    // parent. A field not shown at this level adds nothing, though a parent may have a text for
    // it.
    const int level = getTableViewType();
    for (const CBUserDefinedField* field : state->userDefinedFields()) {
        if (!field->hasTableViewType(level))
            continue;
        const QString text = getInheritedUDFStringValueForField(field);
        if (!text.isEmpty())
            texts.insert(text);
    }
}

// ---- Dates ----

QDateTime CBMusicCollectible::releaseDate() const
{
    // A release date needs all three parts. With only a year, or a year and month, there is no
    // date, though the text forms still use the parts.
    const int day = partValue(ReleaseDay()), month = partValue(ReleaseMonth()), year = partValue(ReleaseYear());
    if (day == 0 || month == 0 || year == 0)
        return {};
    return midnight(year, month, day);
}

QDateTime CBMusicCollectible::recordingDate() const
{
    const int day = partValue(RecordingDay()), month = partValue(RecordingMonth()), year = partValue(RecordingYear());
    // A day and month are enough here, even with year 0, which midnight turns into a date of its
    // own. This test must come before the next one, or a full date would lose its day.
    if (day != 0 && month != 0)
        return midnight(year, month, day);
    // A month without a day stands for its first day: 1999 and 3 give 1 March 1999. A year alone
    // gives no date.
    if (year != 0 && month != 0)
        return midnight(year, month, 1);
    return {};
}

QString CBMusicCollectible::releaseDateString() const
{
    return CBItem::getDateStringFromYear(ReleaseYear(), ReleaseMonth(), ReleaseDay());
}

QString CBMusicCollectible::recordingDateString() const
{
    const CBMusicCollectible* source = this;
    // The album steps in only when all three parts are null. A single part given on this level
    // keeps all three its own, so a date is never mixed from level and album.
    if (allAbsent(RecordingYear(), RecordingMonth(), RecordingDay()))
        if (const CBAlbum* album = getAlbum())
            source = album;
    return CBItem::getDateStringFromYear(source->RecordingYear(), source->RecordingMonth(), source->RecordingDay());
}

QString CBMusicCollectible::releaseDateSortString() const
{
    const CBMusicCollectible* source = this;
    // The same rule as for the recording text: one part of its own is enough to keep the level
    // from using the album's release date.
    if (allAbsent(ReleaseYear(), ReleaseMonth(), ReleaseDay()))
        if (const CBAlbum* album = getAlbum())
            source = album;
    return sortString(source->ReleaseYear(), source->ReleaseMonth(), source->ReleaseDay());
}

QString CBMusicCollectible::recordingDateSortString() const
{
    return sortString(RecordingYear(), RecordingMonth(), RecordingDay());
}

// ---- Lengths ----

QString CBMusicCollectible::LengthMins() const
{
    // The base answer is the stored value; a level that adds up its children, such as the header,
    // overrides this getter and the one for seconds.
    return CBString::twoDigits(storedLengthMinutes());
}

QString CBMusicCollectible::LengthSecs() const
{
    return CBString::twoDigits(storedLengthSeconds());
}

// Reads the stored value by its key and so goes past an override of LengthMins: it gives what was
// saved on this level, not a sum of its children.
int CBMusicCollectible::storedLengthMinutes() const
{
    return CBItem::integerValue(storedValueForKey(CBStored::key<"LengthMins">()));
}

int CBMusicCollectible::storedLengthSeconds() const
{
    return CBItem::integerValue(storedValueForKey(CBStored::key<"LengthSecs">()));
}

void CBMusicCollectible::setLengthMins(const QVariant& minutes)
{
    // Number or text, the value is stored as text of at least two digits, so 5 is kept as "05".
    // The level's stored value is written even where the getter is overridden.
    setStoredValueForKey(CBString::twoDigits(CBItem::integerValue(minutes)), CBStored::key<"LengthMins">());
}

void CBMusicCollectible::setLengthSecs(const QVariant& seconds)
{
    setStoredValueForKey(CBString::twoDigits(CBItem::integerValue(seconds)), CBStored::key<"LengthSecs">());
}

void CBMusicCollectible::setLengthFromSecs(const QVariant& totalSeconds)
{
    // Splits the total into whole minutes and a rest below 60: 245 becomes "04" and "05". There
    // are no hours, so 3725 is stored as 62 minutes and 5 seconds.
    const int total = CBItem::integerValue(totalSeconds);
    setLengthMins(total / 60);
    setLengthSecs(total % 60);
}

QString CBMusicCollectible::Length() const
{
    // Uses the virtual getters, so a level that sums its children gets its own total. Seconds
    // above 59 are carried: 3 minutes and 75 seconds give "04:15".
    const int minutes = LengthMins().toInt(), seconds = LengthSecs().toInt();
    return QStringLiteral("%1:%2").arg(CBString::twoDigits(minutes + seconds / 60), CBString::twoDigits(seconds % 60));
}

QString CBMusicCollectible::secs() const
{
    // The total is padded like the other lengths, so five seconds read "05"; SecsFromLength gives
    // the plain number "5" for the same length.
    return CBString::twoDigits(LengthMins().toInt() * 60 + LengthSecs().toInt());
}

QString CBMusicCollectible::SecsFromLength() const
{
    return QString::number(LengthMins().toInt() * 60 + LengthSecs().toInt());
}

QString CBMusicCollectible::discIndex() const
{
    // A level without a Rank counts as 0, as it does in the Rank order of CBLevelFamily.
    return QString::number(Rank().value_or(0));
}

// ---- Edit state ----

bool CBMusicCollectible::prepareItemForBeginEdit()
{
    // If the base class refuses the edit, the snapshot and the flag of an earlier edit stay
    // untouched.
    if (!CBCollectible::prepareItemForBeginEdit())
        return false;
    // Keeps the user values as they are before the edit; rollBackUDFEdits puts this text back, and
    // does so only once the flag below is set.
    m_prevUDFXML = userDefinedValuesXML();
    m_allowRollback = true;
    return true;
}

void CBMusicCollectible::rollBackUDFEdits()
{
    // The top level restores nothing of its own here, and neither does a level that was never
    // prepared for editing.
    if (m_allowRollback && !isTopLevel()) {
        // The XML has to be put back first, because the values are then reloaded from it.
        setUserDefinedValuesXML(m_prevUDFXML);
        loadFromUDFXML();
    }
    // The children are visited even if this level had nothing to restore, since each one keeps its
    // own snapshot and flag.
    for (CBMusicCollectible* child : childLevels())
        child->rollBackUDFEdits();
}

void CBMusicCollectible::migrateOldUserFields(const QVariant& fieldLabels)
{
    // An album moves its own old fields (pick lists and texts of the album list), not these.
    if (isTopLevel())
        return;
    const QVariantMap labels = fieldLabels.toMap();
    // The moved fields are tied to the track list's table view type, passed on as text.
    const QString levels = QString::number(kTrackListTableViewType);
    migrateUserLookup(QStringLiteral("TrackLookup1"), labels.value(QStringLiteral("151")).toString(), levels);
    migrateUserText(QStringLiteral("TrackText1"), labels.value(QStringLiteral("150")).toString(), levels);
    // Comes after both moves so that the XML holds the new values. The argument leaves out the
    // children, which write their own in the loop below.
    setUDFXML(false);
    for (CBMusicCollectible* child : childLevels()) {
        // The child's present values are loaded from its XML before it migrates, as its migration
        // ends by writing that XML anew. The recursion then takes its own children through the
        // same steps.
        child->loadFromUDFXML();
        child->migrateOldUserFields(fieldLabels);
    }
}

CB_REGISTER_CLASS(CBMusicCollectible, CBCollectible)
{
    using T = CBMusicCollectible;
    // Export, text forms and loading have registration functions of their own; the keys and
    // operations below cover the rest of the class.
    T::registerExport(cls);
    T::registerTextForms(cls);
    T::registerLoading(cls);
    // Calls through these member pointers are virtual, so a key asked of a track or header runs
    // that level's override. An abstract getter without an override raises when its key is read.
    cls.addKey(QStringLiteral("getMusicArtists"), &T::getMusicArtists);
    cls.addKey(QStringLiteral("getMusicComposers"), &T::getMusicComposers);
    cls.addKey(QStringLiteral("getMusicCredits"), &T::getMusicCredits);
    cls.addKey(QStringLiteral("getMusicGenres"), &T::getMusicGenres);
    cls.addKey(QStringLiteral("getMusicMusicians"), &T::getMusicMusicians);
    cls.addKey(QStringLiteral("getMusicStudios"), &T::getMusicStudios);
    cls.addKey(QStringLiteral("getMusicConductors"), &T::getMusicConductors);
    cls.addKey(QStringLiteral("getMusicOrchestras"), &T::getMusicOrchestras);
    cls.addKey(QStringLiteral("getMusicChoruses"), &T::getMusicChoruses);
    cls.addKey(QStringLiteral("getMusicCompositions"), &T::getMusicCompositions);
    cls.addKey(QStringLiteral("getMusicLabel"), &T::getMusicLabel);
    cls.addKey(QStringLiteral("getInheritedMusicArtists"), &T::getInheritedMusicArtists);
    cls.addKey(QStringLiteral("getInheritedMusicComposers"), &T::getInheritedMusicComposers);
    cls.addKey(QStringLiteral("tracksCount"), &T::tracksCount);

    cls.addKey(QStringLiteral("getAlbum"), &T::getAlbum);
    cls.addKey(QStringLiteral("getNumberTracks"), &T::getNumberTracks);
    cls.addKey(QStringLiteral("allTracks"), &T::allTracks);
    cls.addKey(QStringLiteral("header"), &T::header);
    cls.addKey(QStringLiteral("TOC"), &T::TOC);
    cls.addKey(QStringLiteral("SlotColumn"), &T::SlotColumn);
    cls.addKey(QStringLiteral("musicFiles"), &T::musicFiles);
    cls.addKey(QStringLiteral("isPlayableFromTop"), &T::isPlayableFromTop);
    cls.addKey(QStringLiteral("getPlaylist"), &T::getPlaylist);
    cls.addKey(QStringLiteral("itemXPath"), &T::itemXPath);

    // The two dates need a wrapper to turn an invalid date into nil; the text forms below can be
    // registered directly.
    cls.addKey(QStringLiteral("releaseDate"), [](const CBObject* o) { return dateOrNil(static_cast<const T*>(o)->releaseDate()); });
    cls.addKey(QStringLiteral("recordingDate"),
               [](const CBObject* o) { return dateOrNil(static_cast<const T*>(o)->recordingDate()); });
    cls.addKey(QStringLiteral("releaseDateString"), &T::releaseDateString);
    cls.addKey(QStringLiteral("recordingDateString"), &T::recordingDateString);
    cls.addKey(QStringLiteral("releaseDateSortString"), &T::releaseDateSortString);
    cls.addKey(QStringLiteral("recordingDateSortString"), &T::recordingDateSortString);

    // Minutes and seconds can be written by key, while the values worked out from them are
    // read-only.
    cls.addKey(QStringLiteral("LengthMins"), &T::LengthMins, &T::setLengthMins);
    cls.addKey(QStringLiteral("LengthSecs"), &T::LengthSecs, &T::setLengthSecs);
    cls.addKey(QStringLiteral("Length"), &T::Length);
    cls.addKey(QStringLiteral("secs"), &T::secs);
    cls.addKey(QStringLiteral("SecsFromLength"), &T::SecsFromLength);
    cls.addKey(QStringLiteral("discIndex"), &T::discIndex);

    cls.addKey(QStringLiteral("prevUDFXML"), &T::prevUDFXML, &T::setPrevUDFXML);
    cls.addKey(QStringLiteral("allowRollback"), &T::allowRollback, &T::setAllowRollback);

    // The display names have setters as well, so an editor bound to these keys can change a
    // pick-list value by its name.
    cls.addKey(QStringLiteral("conditionString"), &T::conditionString, &T::setConditionString);
    cls.addKey(QStringLiteral("mediaConditionString"), &T::mediaConditionString, &T::setMediaConditionString);
    cls.addKey(QStringLiteral("countryString"), &T::countryString, &T::setCountryString);
    cls.addKey(QStringLiteral("formatString"), &T::formatString, &T::setFormatString);
    cls.addKey(QStringLiteral("labelString"), &T::labelString, &T::setLabelString);
    cls.addKey(QStringLiteral("locationString"), &T::locationString, &T::setLocationString);
    cls.addKey(QStringLiteral("packagingString"), &T::packagingString, &T::setPackagingString);
    cls.addKey(QStringLiteral("sparsString"), &T::sparsString, &T::setSparsString);
    cls.addKey(QStringLiteral("storageDeviceString"), &T::storageDeviceString, &T::setStorageDeviceString);
    cls.addKey(QStringLiteral("slotString"), &T::slotString, &T::setSlotString);
    cls.addKey(QStringLiteral("storeString"), &T::storeString, &T::setStoreString);
    cls.addKey(QStringLiteral("albumLookup1String"), &T::albumLookup1String, &T::setAlbumLookup1String);
    cls.addKey(QStringLiteral("albumLookup2String"), &T::albumLookup2String, &T::setAlbumLookup2String);
    cls.addKey(QStringLiteral("trackLookup1String"), &T::trackLookup1String, &T::setTrackLookup1String);

    cls.addOperation(QStringLiteral("setLengthFromSecs:"), &T::setLengthFromSecs);
    // The test is static: the receiver is ignored and only the first argument counts, with a
    // missing one tested as nil.
    cls.addOperation(QStringLiteral("isEmptyValue:"),
                     [](CBObject*, const QVariantList& arguments) { return QVariant(T::isEmptyValue(arguments.value(0))); });
    cls.addOperation(QStringLiteral("getInheritedUDFStringValueForField:"), &T::getInheritedUDFStringValueForField);
    cls.addOperation(QStringLiteral("prepareItemForBeginEdit"), &T::prepareItemForBeginEdit);
    cls.addOperation(QStringLiteral("commitUDFEdits"), &T::commitUDFEdits);
    cls.addOperation(QStringLiteral("rollBackUDFEdits"), &T::rollBackUDFEdits);
    cls.addOperation(QStringLiteral("migrateOldUserFields:"), &T::migrateOldUserFields);
}

void CBMusicCollectible::readAheadForKeyPathOfItems(const QList<CBManagedObject*>& items, const QString& keyPath) const
{
    // The base class reads ahead first; the rest only adds the names that the music fields need.
    CBCollectible::readAheadForKeyPathOfItems(items, keyPath);
    CBManagedObjectContext* context = managedObjectContext();
    if (!context || items.isEmpty())
        return;
    // The artist and composer fields (inheritedArtistSort, allComposersString, …) join the names
    // of the level's roles' persons, kept on the persons' name companions.
    static const struct
    {
        // The field is a piece of text looked for anywhere in the key path, in matching case;
        // "persons" is the path from a level over its roles to their persons.
        QLatin1StringView field;
        QLatin1StringView persons;
    } joined[] = {{QLatin1StringView("Artist"), QLatin1StringView("Artists.ArtistPerson")},
                  {QLatin1StringView("Composer"), QLatin1StringView("Composers.ComposerPerson")}};
    // Fetches the persons for all the items together and then their Delegate objects, so a list
    // does not load them row by row. A key path naming both fields gets both, any other path
    // neither.
    for (const auto& j : joined)
        if (keyPath.contains(j.field))
            context->prefetchRelationship(context->prefetchKeyPath(items, j.persons), QStringLiteral("Delegate"));
}
