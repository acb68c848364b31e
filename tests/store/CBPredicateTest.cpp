/*
 * Tests predicates mostly by table: a row gives a format text, its arguments and either objects to
 * select and leave out or one expected answer, and a loop parses the text and compares. The
 * objects are plain maps or PredicateTestItem records, so key paths are tried on both kinds. The
 * rows of programTexts and syntaxCases are used twice, first for their answers and then to check
 * that a predicate's text form reads back as an equal predicate. Further tests look at the parsed
 * tree, comparison options, error reasons, nesting depth, truncated texts and use from several
 * threads.
 */
#include "platform/CBObject.h"
#include "store/CBPredicate.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <atomic>
#include <cmath>
#include <deque>
#include <gtest/gtest.h>
#include <thread>

// A record with a fixed set of derived keys; any other key is unknown to it and answers nil.
class PredicateTestItem : public CBObject
{
    CB_OBJECT(PredicateTestItem)
public:
    // A registered key with no entry here answers an invalid QVariant, which is nil to a
    // predicate, just as an unknown key is.
    QVariantMap values;
};

CB_REGISTER_CLASS(PredicateTestItem, CBObject)
{
    // A row that uses item() can only set and read keys from this list. Chorus is left out, and
    // the nil cases on album() count on that; Boxset is listed but not set there, which gives the
    // other kind of nil.
    for (const char* key : {"Title", "Name", "Rank", "Price", "Live", "ReleaseDate", "Tracks", "Genres",
                            "Credit", "RoleID", "Boxset", "Label"}) {
        // Captured by value below, because the accessors live on after the loop variable.
        QString name = QString::fromLatin1(key);
        cls.addKey(
            name, [name](const CBObject* o) { return static_cast<const PredicateTestItem*>(o)->values.value(name); },
            [name](CBObject* o, const QVariant& v) { static_cast<PredicateTestItem*>(o)->values.insert(name, v); });
    }
}

namespace {

// Makes a new record at each call, so two items with equal values are still two objects. The rows
// that compare by identity depend on this.
QVariant item(const QVariantMap& values)
{
    // Owns the records until the process ends, because the QVariant handed out carries just the
    // pointer. Each record is allocated on its own, so growing the pool does not move it.
    static std::deque<std::unique_ptr<PredicateTestItem>> pool;
    pool.push_back(std::make_unique<PredicateTestItem>());
    pool.back()->values = values;
    return CBVariant(pool.back().get());
}

// Turns a braced list into a QVariant that can be nested as a value in another map. map({}) is an
// object without keys, not nil.
QVariant map(const QVariantMap& values)
{
    return values;
}

QVariant list(const QVariantList& values)
{
    return values;
}

// Noon in UTC, so comparisons do not depend on the time zone of the machine.
QDateTime date(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0), QTimeZone::utc());
}

// A failed parse is reported with its reason and answered as null. It uses EXPECT because ASSERT
// returns without a value, which a function with a result cannot do; a caller that goes on to use
// the predicate asserts it first.
CBPredicatePtr parse(const QString& format, const QVariantList& arguments = {})
{
    QString error;
    CBPredicatePtr p = CBPredicate::predicateWithFormat(format, arguments, &error);
    EXPECT_TRUE(p) << error.toStdString();
    return p;
}

// Names an object in a failure message. The cast holds because the objects in these tables are
// PredicateTestItem records; a map has no text of its own, so just its type name shows.
QString describe(const QVariant& object)
{
    if (CBObject* o = CBObjectFromVariant(object))
        return o->className() + QStringLiteral(" ") + static_cast<PredicateTestItem*>(o)->values.value("Title").toString();
    return object.toString() + QStringLiteral(" (") + QString::fromLatin1(object.typeName()) + u')';
}

struct Row
{
    QString format;
    QVariantList arguments;
    // Listed in the order in which filteredList must return them.
    QVariantList matching;
    QVariantList failing;
    bool hasTextForm = true; // false when a constant is an object, which has no text form
};

// Every predicate text the program builds, with its arguments, objects it selects and objects it
// must leave out.
std::vector<Row> programTexts()
{
    std::vector<Row> rows;
    // Two records with the same Name. Where a row compares with a stored object, the second must
    // not pass for the first.
    const QVariant blueNote = item({{"Name", "Blue Note"}});
    const QVariant otherBlueNote = item({{"Name", "Blue Note"}});

    // Find-or-create and look-ups: exact, case- and accent-sensitive equality.
    rows.push_back({"%K = %@ AND %K = %@",
                    {"Title", "Kind of Blue", "ReleaseYear", 1959},
                    {map({{"Title", "Kind of Blue"}, {"ReleaseYear", 1959}}),
                     map({{"Title", "Kind of Blue"}, {"ReleaseYear", 1959.0}})},
                    {map({{"Title", "kind of blue"}, {"ReleaseYear", 1959}}),
                     map({{"Title", "Kind of Blué"}, {"ReleaseYear", 1959}}),
                     map({{"Title", "Kind of Blue"}, {"ReleaseYear", 1960}}),
                     map({{"Title", "Kind of Blue"}, {"ReleaseYear", "1959"}}), map({})}});
    // %K fills in one step of a longer path, here Delegate.DisplayName. The failing objects cover
    // another case, a doubled space, a nil delegate and no delegate at all.
    rows.push_back({"Delegate.%K = %@",
                    {"DisplayName", "Miles Davis"},
                    {map({{"Delegate", map({{"DisplayName", "Miles Davis"}})}})},
                    {map({{"Delegate", map({{"DisplayName", "miles davis"}})}}),
                     map({{"Delegate", map({{"DisplayName", "Miles  Davis"}})}}), map({{"Delegate", QVariant()}}),
                     map({})}});
    // Equality takes the whole text, so Verve does not select Verve Records.
    rows.push_back({"Delegate.DisplayName == %@",
                    {"Verve"},
                    {map({{"Delegate", map({{"DisplayName", "Verve"}})}})},
                    {map({{"Delegate", map({{"DisplayName", "Verve Records"}})}})}});
    rows.push_back({"Delegate.DisplayName == %@ AND FieldMetaKey = %@",
                    {"Blue", "UDF2"},
                    {map({{"Delegate", map({{"DisplayName", "Blue"}})}, {"FieldMetaKey", "UDF2"}})},
                    {map({{"Delegate", map({{"DisplayName", "Blue"}})}, {"FieldMetaKey", "UDF3"}}),
                     map({{"FieldMetaKey", "UDF2"}})}});
    // Both spellings of equality must give the same result.
    for (const char* text : {"ConnectHash == %@", "ConnectHash = %@"})
        rows.push_back({text, {"a1b2c3"}, {map({{"ConnectHash", "a1b2c3"}})}, {map({{"ConnectHash", "A1B2C3"}}), map({})}});
    rows.push_back({"MetaKey = %@", {"UDF1"}, {map({{"MetaKey", "UDF1"}})}, {map({{"MetaKey", "UDF10"}})}});
    rows.push_back({"FieldName = %@", {"Mood"}, {map({{"FieldName", "Mood"}})}, {map({{"FieldName", "mood"}})}});
    rows.push_back({"FieldMetaKey = %@", {"UDF1"}, {map({{"FieldMetaKey", "UDF1"}})}, {map({})}});
    // TableViewTypes is compared as text, not as a set: 1;8 and 8;1 differ.
    rows.push_back({"FieldName = %@ AND FieldTypeString = %@ AND TableViewTypes = %@",
                    {"Mood", "lookup", "1;8"},
                    {map({{"FieldName", "Mood"}, {"FieldTypeString", "lookup"}, {"TableViewTypes", "1;8"}})},
                    {map({{"FieldName", "Mood"}, {"FieldTypeString", "lookup"}, {"TableViewTypes", "8;1"}}),
                     map({{"FieldName", "Mood"}, {"FieldTypeString", "multilookup"}, {"TableViewTypes", "1;8"}})}});
    // The argument is a qlonglong and the stored value an int: numbers are equal by value,
    // whatever their type.
    rows.push_back({"ItemDelegate.UniqueID = %ld AND FieldMetaKey=%@",
                    {qlonglong(42), "UDF1"},
                    {map({{"ItemDelegate", map({{"UniqueID", 42}})}, {"FieldMetaKey", "UDF1"}})},
                    {map({{"ItemDelegate", map({{"UniqueID", 41}})}, {"FieldMetaKey", "UDF1"}}),
                     map({{"ItemDelegate", map({{"UniqueID", 42}})}, {"FieldMetaKey", "UDF2"}})}});
    rows.push_back({"Loaner.ItemDelegate.UniqueID = %d",
                    {7},
                    {map({{"Loaner", map({{"ItemDelegate", map({{"UniqueID", qlonglong(7)}})}})}})},
                    {map({{"Loaner", map({{"ItemDelegate", map({{"UniqueID", 8}})}})}}), map({{"Loaner", QVariant()}})}});
    rows.push_back({"UniqueID = %@", {12}, {map({{"UniqueID", 12}})}, {map({{"UniqueID", 13}}), map({})}});
    rows.push_back({"ItemDelegate.UniqueID = %@", {12}, {map({{"ItemDelegate", map({{"UniqueID", 12}})}})}, {map({})}});
    rows.push_back({"TAVID = %@", {"r123"}, {map({{"TAVID", "r123"}})}, {map({{"TAVID", "r1234"}})}});
    rows.push_back({"Title = %@", {"Blue Train"}, {item({{"Title", "Blue Train"}})}, {item({{"Title", "Blue"}})}});
    // A missing value is not zero: the object without the key stays out, while 0 and 0.0 both
    // match.
    rows.push_back({"used = 0", {}, {map({{"used", 0}}), map({{"used", 0.0}})}, {map({{"used", 2}}), map({})}});

    // Quick search and the typing filters of the edit screens.
    rows.push_back({"SearchString.SearchString CONTAINS[cd] %@",
                    {"beyonce"},
                    {map({{"SearchString", map({{"SearchString", "Dangerously in Love\nBeyoncé"}})}}),
                     map({{"SearchString", map({{"SearchString", "BEYONCÉ LIVE"}})}})},
                    {map({{"SearchString", map({{"SearchString", "Destiny's Child"}})}}),
                     map({{"SearchString", QVariant()}}), map({})}});
    // Folding accents does not forgive a spelling: Café contains cafe, Caffe does not.
    rows.push_back({"Title contains[cd] %@", {"cafe"}, {map({{"Title", "Café Society"}})}, {map({{"Title", "Caffe"}})}});
    // The texts differ in the doubled space and in the case of the operator word, and neither may
    // matter.
    for (const char* text : {"Delegate.DisplayName  CONTAINS[c] %@", "Delegate.DisplayName contains[c] %@"})
        rows.push_back({text,
                        {"mi"},
                        {map({{"Delegate", map({{"DisplayName", "Miles Davis"}})}}),
                         map({{"Delegate", map({{"DisplayName", "JIMI"}})}})},
                        {map({{"Delegate", map({{"DisplayName", "Coltrane"}})}}), map({})}});
    for (const char* text : {"DisplayNameOrFirstLastName  CONTAINS[c] %@", "DisplayName  CONTAINS[c] %@"}) {
        // The key is whatever stands before the first space of the text, so the rows follow the
        // list above.
        QString key = QString::fromLatin1(text).section(u' ', 0, 0);
        rows.push_back({text, {"col"}, {map({{key, "Nat King Cole"}})}, {map({{key, "Nat King Kole"}}), map({})}});
    }

    // Linked or not: nil, empty and "0" all mean "not linked".
    for (const char* key : {"TAVDiscID", "TAVID"}) {
        QString k = QString::fromLatin1(key);
        QVariantList linked{map({{k, "7a0b"}})};
        QVariantList unlinked{map({}), map({{k, ""}}), map({{k, "0"}})};
        // QString::arg fills in each %1 at once. All three parts are needed, since each unlinked
        // object fails a different one: no key, empty text, and "0".
        rows.push_back({QStringLiteral("%1 != nil AND %1 != '' AND %1 != '0'").arg(k), {}, linked, unlinked});
        // The exact opposite of the row above, so the two lists change places.
        rows.push_back({QStringLiteral("%1 == nil OR %1 == '' OR %1 == '0'").arg(k), {}, unlinked, linked});
    }
    // Without the other two parts an empty text counts as present, because it is not nil.
    rows.push_back({"TAVID != nil", {}, {map({{"TAVID", ""}})}, {map({})}});

    // No-value predicates of the album groupings.
    for (const char* key : {"Boxset", "Condition", "Country", "Format", "Label", "LastLoan", "Location", "OrigReleaseYear",
                            "Owner", "Packaging", "PurchaseYear", "RecordingYear", "ReleaseYear", "Spars", "Store",
                            "VinylColor"}) {
        QString k = QString::fromLatin1(key);
        // A key that is absent and a key that holds an invalid QVariant are both nil.
        rows.push_back({k + QStringLiteral(" == nil"), {}, {map({}), map({{k, QVariant()}})}, {map({{k, blueNote}})}});
        // Nil passes along a path: an object without an album has no value of the album either, so
        // it matches.
        rows.push_back({QStringLiteral("Album.%1 == nil").arg(k),
                        {},
                        {map({{"Album", map({})}}), map({})},
                        {map({{"Album", map({{k, 1999}})}})}});
    }
    for (const char* key : {"Extras", "Genres", "Sounds", "Studios", "Tags", "Artists", "Choruses", "Composers",
                            "Conductors", "Musicians", "Orchestras", "Compositions"}) {
        QString k = QString::fromLatin1(key);
        rows.push_back({k + QStringLiteral(".@count == 0"),
                        {},
                        {map({{k, QVariantList{}}})},
                        {map({{k, QVariantList{blueNote}}}), map({{k, QVariantList{blueNote, otherBlueNote}}})}});
    }
    // The same count on a registered class, where the list comes through an accessor and not from
    // a map.
    rows.push_back({"Genres.@count == 0",
                    {},
                    {item({{"Genres", QVariantList{}}})},
                    {item({{"Genres", QVariantList{item({{"Name", "Jazz"}})}}})}});
    // A to-many value is a list, never nil, even when empty: these groupings form no "[None]".
    for (const char* key : {"Extras", "Sounds", "Tags"}) {
        QString k = QString::fromLatin1(key);
        // Only the object without an album matches; an album with an empty list already answers a
        // list.
        rows.push_back({QStringLiteral("Album.%1 == nil").arg(k),
                        {},
                        {map({})},
                        {map({{"Album", map({{k, QVariantList{}}})}}), map({{"Album", map({{k, QVariantList{blueNote}}})}})}});
    }
    // A step through the list of discs gathers a list, which is not nil even if no disc has a
    // device. Only an object without Discs matches.
    rows.push_back({"Discs.StorageDevice == nil",
                    {},
                    {map({})},
                    {map({{"Discs", QVariantList{map({})}}}), map({{"Discs", QVariantList{map({{"StorageDevice", blueNote}})}}})}});
    // With a single disc the path ends in one value, and a disc without a device does match.
    rows.push_back({"Disc.StorageDevice == nil", {}, {map({{"Disc", map({})}})}, {map({{"Disc", map({{"StorageDevice", blueNote}})}})}});
    rows.push_back({"Album.Format == nil and Disc.Format == nil",
                    {},
                    {map({{"Album", map({})}, {"Disc", map({})}})},
                    {map({{"Album", map({})}, {"Disc", map({{"Format", "CD"}})}})}});

    // No-value predicates of the track groupings: the track, its album, its disc and its header.
    for (const char* key : {"Compositions", "Genres", "Studios", "Artists", "Composers", "Conductors", "Musicians",
                            "Orchestras"}) {
        QString k = QString::fromLatin1(key);
        QVariant none = map({{k, QVariantList{}}});
        QVariant one = map({{k, QVariantList{blueNote}}});
        // Each failing object breaks one part: the header, the album, or the track itself. The
        // test for a nil header is needed because a count through a missing object is not 0, so a
        // track without a header would otherwise be left out.
        rows.push_back({QStringLiteral("%1.@count == 0 and Album.%1.@count == 0 and Disc.%1.@count == 0 and "
                                       "(Header == nil or Header.%1.@count == 0)")
                            .arg(k),
                        {},
                        {map({{k, QVariantList{}}, {"Album", none}, {"Disc", none}}),
                         map({{k, QVariantList{}}, {"Album", none}, {"Disc", none}, {"Header", none}})},
                        {map({{k, QVariantList{}}, {"Album", none}, {"Disc", none}, {"Header", one}}),
                         map({{k, QVariantList{}}, {"Album", one}, {"Disc", none}}),
                         map({{k, QVariantList{blueNote}}, {"Album", none}, {"Disc", none}})}});
    }
    for (const char* key : {"Label", "RecordingYear", "ReleaseYear", "Chorus"}) {
        QString k = QString::fromLatin1(key);
        // Here a missing header would pass by the last part alone, since nil passes along the
        // path; the text keeps the same shape as the count version.
        rows.push_back({QStringLiteral("%1 == nil and Album.%1 == nil and Disc.%1 == nil and "
                                       "(Header == nil or Header.%1 == nil)")
                            .arg(k),
                        {},
                        {map({{"Album", map({})}, {"Disc", map({})}}),
                         map({{"Album", map({})}, {"Disc", map({})}, {"Header", map({})}})},
                        {map({{"Album", map({{k, 1}})}, {"Disc", map({})}}),
                         map({{"Album", map({})}, {"Disc", map({})}, {"Header", map({{k, 1}})}}),
                         map({{k, 1}, {"Album", map({})}, {"Disc", map({})}})}});
    }

    // Credit groupings: the pre-filter on persons, its last part on role rows, and the no-value test.
    for (int role = 1; role <= 5; ++role) {
        // ALL holds for an empty list, as there is nothing to contradict it. For role 1, credits
        // with roles 2 and 1 fail because of the second one.
        rows.push_back({QStringLiteral("ALL Credits.RoleID != %1").arg(role),
                        {},
                        {map({{"Credits", QVariantList{}}}), map({{"Credits", QVariantList{map({{"RoleID", role + 1}})}}})},
                        {map({{"Credits", QVariantList{map({{"RoleID", role + 1}}), map({{"RoleID", role}})}}})}});
        // ANY needs at least one element that fits, so an empty list and a missing one both fail.
        // One fitting role among others is enough.
        rows.push_back({QStringLiteral("ANY Credit.RoleID == %1").arg(role),
                        {},
                        {map({{"Credit", QVariantList{map({{"RoleID", 9}}), map({{"RoleID", role}})}}}),
                         item({{"Credit", QVariantList{item({{"RoleID", role}})}}})},
                        {map({{"Credit", QVariantList{}}}), map({}), map({{"Credit", QVariantList{map({{"RoleID", role + 1}})}}}),
                         item({{"Credit", QVariantList{item({{"RoleID", role + 1}})}}})}});
        rows.push_back({QStringLiteral("RoleID == %1").arg(role), {}, {map({{"RoleID", role}})}, {map({{"RoleID", 0}})}});
    }
    rows.push_back({"RoleID == %d", {3}, {map({{"RoleID", 3}})}, {map({{"RoleID", 2}}), map({})}});
    // %i reads an integer as %d does in the row above, and a record without a rank equals no
    // number.
    rows.push_back({"Rank == %i", {2}, {item({{"Rank", 2}})}, {item({{"Rank", 1}}), item({})}});
    // An empty name is still a name: the test asks for nil, not for text.
    rows.push_back({"DisplayName != nil", {}, {map({{"DisplayName", ""}})}, {map({})}});
    rows.push_back({"theSortName != nil", {}, {map({{"theSortName", "Davis, Miles"}})}, {map({})}});

    // Collection status filters.
    auto status = [](int s) { return map({{"CollectionStatus", s}}); };
    rows.push_back({"(CollectionStatus == 2 OR CollectionStatus == 3)", {}, {status(2), status(3)}, {status(1), status(4), map({})}});
    rows.push_back({"(CollectionStatus == 1 OR CollectionStatus == 4)", {}, {status(1), status(4)}, {status(2), status(3)}});
    // An object without a status equals no number, so it stays out here; with != below it comes
    // in.
    rows.push_back({"(CollectionStatus == %d)", {5}, {status(5)}, {status(4), map({})}});
    // Nil differs from 1 and from 4, so an object without a status is selected.
    rows.push_back({"CollectionStatus != 1 AND CollectionStatus != 4", {}, {status(2), map({})}, {status(1), status(4)}});
    rows.push_back({"CollectionStatus != 2 AND CollectionStatus != 3", {}, {status(1), status(4)}, {status(2), status(3)}});

    // Alphabet bar and first-letter folders.
    auto first = [](const QVariant& v) { return map({{"dynamicFirstLetter", v}}); };
    // MATCHES must cover the whole text. "1" and "É" fit the first alternative, being one
    // character outside a to z, and "A;3" fits the second. "AB" fits neither, and an empty text
    // lacks the one character that is needed.
    rows.push_back({"(dynamicFirstLetter MATCHES %@)",
                    {"[^a-zA-Z]|.*;[^a-zA-Z].*"},
                    {first("1"), first("A;3"), first("É")},
                    {first("A"), first("AB"), first("A;B"), first(""), map({})}});
    // CONTAINS without [c] respects case, so both forms of the letter are passed.
    rows.push_back({"(dynamicFirstLetter CONTAINS %@) OR (dynamicFirstLetter CONTAINS %@)",
                    {"b", "B"},
                    {first("B"), first("A;B")},
                    {first("A"), first(""), map({})}});
    auto sortName = [](const QVariant& v) { return map({{"folderSortName", v}}); };
    // Takes names that start with anything but a plain letter, digits included. The next two
    // patterns divide that group into digits and the rest.
    rows.push_back({"(folderSortName MATCHES %@)", {"[^a-zA-Z].*"}, {sortName("1999"), sortName("¡Hola")}, {sortName("Abba"), map({})}});
    // Leaves digits out, so 1999 fails here and matches the pattern below.
    rows.push_back({"(folderSortName MATCHES %@)", {"^[^a-zA-Z0-9].*"}, {sortName("\"Heroes\"")}, {sortName("1999"), sortName("Abba")}});
    rows.push_back({"(folderSortName MATCHES %@)", {"^[0-9].*"}, {sortName("1999")}, {sortName("Abba"), sortName("¡Hola")}});
    // Either argument would be enough because of [c]; the text still passes both.
    rows.push_back({"(folderSortName BEGINSWITH[c] %@) OR (folderSortName BEGINSWITH[c] %@)",
                    {"m", "M"},
                    {sortName("Miles"), sortName("mingus")},
                    {sortName("Amy"), map({})}});

    // Loans.
    QDateTime returned = date(2020, 5, 1);
    rows.push_back({"ReturnDate = nil", {}, {map({})}, {map({{"ReturnDate", returned}})}});
    QString search = "jose";
    // The parentheses make the return date apply to all four alternatives. The loan to José fails
    // although the name fits, since it has been returned. A path that leads nowhere makes its own
    // part false and does not disturb the others.
    rows.push_back({"(Title CONTAINS[cd] %@ OR Note CONTAINS[cd] %@ OR Loaner.Email CONTAINS[cd] %@ OR "
                    "Loaner.Delegate.DisplayName CONTAINS[cd] %@ ) AND ReturnDate = nil",
                    {search, search, search, search},
                    {map({{"Loaner", map({{"Delegate", map({{"DisplayName", "José González"}})}})}}),
                     map({{"Note", "lent to JOSE"}}), map({{"Loaner", map({{"Email", "jose@example.org"}})}})},
                    {map({{"Loaner", map({{"Delegate", map({{"DisplayName", "José"}})}})}, {"ReturnDate", returned}}),
                     map({{"Title", "Blue"}})}});

    // Removal of a pick-list value and marking its users.
    rows.push_back({"%K.ItemDelegate.UniqueID == %ld",
                    {"Store", qlonglong(9)},
                    {map({{"Store", map({{"ItemDelegate", map({{"UniqueID", 9}})}})}})},
                    {map({{"Store", map({{"ItemDelegate", map({{"UniqueID", 8}})}})}}), map({})}});
    rows.push_back({"Composer.ItemDelegate.UniqueID == %ld",
                    {qlonglong(4)},
                    {map({{"Composer", map({{"ItemDelegate", map({{"UniqueID", 4}})}})}})},
                    {map({})}});
    for (const char* owner : {"Album", "Track"}) {
        QString o = QString::fromLatin1(owner);
        QVariant person = map({{"ItemDelegate", map({{"UniqueID", 11}})}});
        // QString::arg replaces %1 and leaves %@ for the predicate parser. NULL is another
        // spelling of nil, and an object with the person but no owner fails on it.
        rows.push_back({QStringLiteral("ArtistPerson.ItemDelegate.UniqueID == %@ AND %1 != NULL").arg(o),
                        {11},
                        {map({{"ArtistPerson", person}, {o, blueNote}})},
                        {map({{"ArtistPerson", person}}), map({{o, blueNote}})}});
    }

    // Phone sync change rows.
    auto change = [](const QVariant& s, const QVariant& tick) { return map({{"syncStatus", s}, {"toProcess", tick}}); };
    // YES equals true as well as the number 1. A nil tick is not YES, and a wrong status fails
    // even when ticked.
    rows.push_back({"(syncStatus == %d) AND (toProcess == YES)",
                    {1},
                    {change(1, true), change(1, 1)},
                    {change(1, false), change(3, true), change(1, QVariant())}});
    rows.push_back({"syncStatus == %d", {2}, {change(2, false)}, {change(1, true)}});
    rows.push_back({"toProcess == YES", {}, {change(1, true)}, {change(1, false), map({})}});
    // The whole list is one argument, and the value has to be among its elements.
    rows.push_back({"ItemDelegate.UniqueID IN %@",
                    {QVariantList{3, 5, 8}},
                    {map({{"ItemDelegate", map({{"UniqueID", 5}})}})},
                    {map({{"ItemDelegate", map({{"UniqueID", 4}})}}), map({})}});

    // Online results already in the collection.
    rows.push_back({"existsInDatabase == %i || isClickRow == YES",
                    {1},
                    {map({{"existsInDatabase", true}}), map({{"existsInDatabase", false}, {"isClickRow", true}})},
                    {map({{"existsInDatabase", false}, {"isClickRow", false}}), map({})}});

    // Tracks of a value, with inheritance from disc, album and header.
    rows.push_back({"%K = %@ or Disc.Album.%K = %@ or Disc.%K = %@ or Header.%K = %@",
                    {"Label", "Blue Note", "Label", "Blue Note", "Label", "Blue Note", "Label", "Blue Note"},
                    {map({{"Label", "Blue Note"}}), map({{"Disc", map({{"Album", map({{"Label", "Blue Note"}})}})}}),
                     map({{"Header", map({{"Label", "Blue Note"}})}})},
                    {map({{"Disc", map({{"Label", "Verve"}})}}), map({})}});
    // Unlike the row above, this text does not look at Disc.Album, so a value held by the album
    // alone is not inherited.
    rows.push_back({"%K = %@ or Disc.%K = %@ or Header.%K = %@",
                    {"TrackLookup1", "x", "TrackLookup1", "x", "TrackLookup1", "x"},
                    {map({{"Disc", map({{"TrackLookup1", "x"}})}})},
                    {map({{"Disc", map({{"Album", map({{"TrackLookup1", "x"}})}})}})}});
    // A folder's items: equality with a stored value is identity.
    rows.push_back({"%K = %@",
                    {"Label", blueNote},
                    {item({{"Label", blueNote}}), map({{"Label", blueNote}})},
                    {item({{"Label", otherBlueNote}}), item({})},
                    false});

    // Template variants by description, with wildcards.
    rows.push_back({"Description LIKE[c] %@",
                    {"big*cover?"},
                    {map({{"Description", "Big Cover1"}}), map({{"Description", "BIG front COVERS"}})},
                    {map({{"Description", "Big Cover"}}), map({{"Description", "Small cover1"}})}});
    // Wildcards of LIKE cross line breaks: notes and lyrics span lines.
    rows.push_back({"Notes LIKE %@",
                    {"a*b"},
                    {map({{"Notes", "a\nb"}}), map({{"Notes", "a\r\n\nb"}})},
                    {map({{"Notes", "a\nc"}})}});
    // The question mark stands for exactly one character. A line break counts as one, so two of
    // them are too many.
    rows.push_back({"Notes LIKE %@",
                    {"a?b"},
                    {map({{"Notes", "a\nb"}})},
                    {map({{"Notes", "a\n\nb"}})}});
    return rows;
}

TEST(CBPredicate, ProgramTextsSelectTheRightObjects)
{
    // The trace names the row's text in each failure, since the checks below share their lines
    // among all rows.
    for (const Row& row : programTexts()) {
        SCOPED_TRACE(row.format.toStdString());
        CBPredicatePtr p = parse(row.format, row.arguments);
        // Leaves the whole test at the first text that does not parse; going on would use a null
        // predicate.
        ASSERT_TRUE(p);
        for (const QVariant& object : row.matching)
            EXPECT_TRUE(p->evaluateWithObject(object)) << "should match " << describe(object).toStdString();
        for (const QVariant& object : row.failing)
            EXPECT_FALSE(p->evaluateWithObject(object)) << "should not match " << describe(object).toStdString();
        // The list is built with the matching objects first, so this checks the choice and also
        // that filtering keeps the order.
        EXPECT_EQ(p->filteredList(row.matching + row.failing), row.matching);
    }
}

// Operators and syntax on one album record.
struct Case
{
    QString format;
    QVariantList arguments;
    bool expected;
};

QVariant album()
{
    // Built once, so each call answers the same object. The cases that compare SELF with album()
    // need this, as objects are equal by identity.
    static const QVariant record = [] {
        QVariantList tracks;
        // Some ALL and ANY cases depend on these names: "So What" is the one without an "e", and
        // all of them contain a space.
        for (const char* name : {"So What", "Freddie Freeloader", "Blue in Green", "All Blues", "Flamenco Sketches"})
            tracks << item({{"Name", name}});
        return item({{"Title", "Kind of Blue"},
                     {"Rank", 3},
                     {"Price", 9.99},
                     {"Live", true},
                     {"ReleaseDate", date(1959, 8, 17)},
                     {"Tracks", tracks}});
    }();
    return record;
}

std::vector<Case> syntaxCases()
{
    // The same moment as the album's ReleaseDate, so == must hold and > must not.
    QDateTime released = date(1959, 8, 17);
    // Some answers surprise. CONTAINS '' is false. IN with a text on the right asks whether the
    // title is part of that text, so the longer Legacy Edition title gives true. In a LIKE pattern
    // a backslash makes ? an ordinary character, so "Blu\?" does not fit Blue. MATCHES needs the
    // whole text, so 'Kind' fails. For a missing Chorus, ANY is false and ALL is true, and order
    // comparisons are false in both directions. A # before a word marks it as a key.
    return {
        {"Rank = 3", {}, true},
        {"Rank == 3", {}, true},
        {"Rank != 3", {}, false},
        {"Rank <> 4", {}, true},
        {"Rank < 4", {}, true},
        {"Rank > 3", {}, false},
        {"Rank <= 3", {}, true},
        {"Rank =< 2", {}, false},
        {"Rank >= 3", {}, true},
        {"Rank => 4", {}, false},
        {"Rank > -3", {}, true},
        {"Price > 9.5", {}, true},
        {"Price < -1.25", {}, false},
        {"Price == 9.99", {}, true},
        {"Price > 1e0", {}, true},
        {"Rank BETWEEN {1, 3}", {}, true},
        {"Rank BETWEEN {4, 9}", {}, false},
        {"Rank BETWEEN %@", {QVariantList{1, 5}}, true},
        {"Title BEGINSWITH 'Kind'", {}, true},
        {"Title ENDSWITH \"Blue\"", {}, true},
        {"Title CONTAINS 'of'", {}, true},
        {"Title CONTAINS ''", {}, false},
        {"Title LIKE 'K?nd*'", {}, true},
        {"Title LIKE 'Kind'", {}, false},
        {"Title LIKE %@", {"Kind of Blu\\?"}, false},
        {"Title LIKE %@", {"Kind of Blu?"}, true},
        {"Title MATCHES 'K.*e'", {}, true},
        {"Title MATCHES 'Kind'", {}, false},
        {"Title MATCHES '.*of.*'", {}, true},
        {"Title IN {'Kind of Blue', 'Giant Steps'}", {}, true},
        {"Title IN %@", {QStringList{"Giant Steps", "Kind of Blue"}}, true},
        {"Title IN %@", {"Kind of Blue (Legacy Edition)"}, true},
        {"'of' IN Title", {}, true},
        {"'Kind of Blue' == Title", {}, true},
        {"Rank IN {1, 2}", {}, false},
        {"Rank IN %@", {QVariantList{}}, false},
        {"SELF IN %@", {QVariantList{album()}}, true},
        {"SELF == %@", {album()}, true},
        {"SELF.Title == 'Kind of Blue'", {}, true},
        {"ANY Tracks.Name == 'So What'", {}, true},
        {"SOME Tracks.Name BEGINSWITH 'Blue'", {}, true},
        {"ALL Tracks.Name CONTAINS 'e'", {}, false},
        {"ALL Tracks.Name CONTAINS ' '", {}, true},
        {"NONE Tracks.Name == 'Giant Steps'", {}, true},
        {"NONE Tracks.Name == 'So What'", {}, false},
        {"any Tracks.Name like[c] 'so*'", {}, true},
        {"all Tracks.Name matches '.*'", {}, true},
        {"Tracks.@count > 3", {}, true},
        {"Tracks.@count == 5", {}, true},
        {"%K.@count == %d", {"Tracks", 5}, true},
        // A to-many value compared without ANY is the whole list.
        {"Tracks.Name == 'So What'", {}, false},
        {"Tracks.Name != 'So What'", {}, true},
        {"Tracks.Name CONTAINS 'So What'", {}, true},
        {"Rank == 3 AND Title BEGINSWITH 'K'", {}, true},
        {"Rank == 3 && Rank == 4", {}, false},
        {"Rank == 4 OR Rank == 3", {}, true},
        {"Rank == 4 || Rank == 3", {}, true},
        {"NOT Rank == 4", {}, true},
        {"!(Rank == 3)", {}, false},
        {"not (Rank == 4) and (Rank == 3 or Rank == 4)", {}, true},
        {"Rank == 4 OR Rank == 3 AND Title == 'x'", {}, false},
        {"((Rank == 3))", {}, true},
        {"  Rank   ==   3  ", {}, true},
        {"Rank==3", {}, true},
        {"(Rank==3)AND(Title=='Kind of Blue')", {}, true},
        {"Boxset == nil", {}, true},
        {"Boxset == NULL", {}, true},
        {"Boxset != nil", {}, false},
        {"Title != nil", {}, true},
        {"Title == nil", {}, false},
        {"Title CONTAINS nil", {}, false},
        // A key the record does not have is nil.
        {"Chorus == nil", {}, true},
        {"Chorus != nil", {}, false},
        {"Chorus != 1", {}, true},
        {"Chorus > 1", {}, false},
        {"Chorus < 1", {}, false},
        {"Chorus BETWEEN {0, 9}", {}, false},
        {"Chorus CONTAINS 'a'", {}, false},
        {"Chorus BEGINSWITH 'a'", {}, false},
        {"Chorus LIKE '*'", {}, false},
        {"Chorus MATCHES '.*'", {}, false},
        {"Chorus IN {1}", {}, false},
        {"Chorus.Name.@count == 0", {}, false},
        {"ANY Chorus.Name == 'x'", {}, false},
        {"ALL Chorus.Name == 'x'", {}, true},
        {"TRUEPREDICATE", {}, true},
        {"FALSEPREDICATE", {}, false},
        {"NOT FALSEPREDICATE", {}, true},
        {"Live == YES", {}, true},
        {"Live == TRUE", {}, true},
        {"Live == NO", {}, false},
        {"Live = FALSE", {}, false},
        {"#Title == 'Kind of Blue'", {}, true},
        {"%K == %@", {"Title", "Kind of Blue"}, true},
        {"Rank == %d", {3}, true},
        {"Rank == %ld", {qlonglong(3)}, true},
        {"Rank == %lu", {qulonglong(3)}, true},
        {"Price > %f", {9.5}, true},
        {"ReleaseDate < %@", {date(1960, 1, 1)}, true},
        {"ReleaseDate == %@", {released}, true},
        {"ReleaseDate BETWEEN %@", {QVariantList{date(1959, 1, 1), date(1959, 12, 31)}}, true},
        {"ReleaseDate > %@", {released}, false},
    };
}

TEST(CBPredicate, OperatorsAndSyntax)
{
    for (const Case& c : syntaxCases()) {
        SCOPED_TRACE(c.format.toStdString());
        CBPredicatePtr p = parse(c.format, c.arguments);
        ASSERT_TRUE(p);
        // The expected answer may be false, so the two are compared instead of the result being
        // asserted.
        EXPECT_EQ(p->evaluateWithObject(album()), c.expected);
    }
}

TEST(CBPredicate, TextFormParsesBackToAnEqualPredicate)
{
    std::vector<Row> all;
    for (const Row& row : programTexts())
        if (row.hasTextForm)
            all.push_back(row);
    // Drops the cases that pass album() itself as an argument, which mention SELF without a dot.
    // SELF.Title has a dot and takes part. For these rows the matching list just holds an object
    // to evaluate, whatever the answer.
    for (const Case& c : syntaxCases())
        if (!c.format.contains(u"SELF") || c.format.contains(u'.')) // an object constant has no text form
            all.push_back(Row{c.format, c.arguments, {album()}, {}});
    // Holds both kinds of quote, a backslash, a line break and a tab, which the text form has to
    // escape. With no objects in the row, only the predicates and texts are compared.
    all.push_back(Row{"Text == %@", {QStringLiteral("a'b\"c\\d\ne\tf")}, {}, {}});
    // In, any and or are words of the language; as keys they must be printed with their # again,
    // or the text would not read back.
    all.push_back(Row{"#In == 5 AND #any.#or == 1", {}, {}, {}});
    // One third has no short decimal form, so the text must carry enough digits to give back the
    // very same double.
    all.push_back(Row{"Price == %f", {1.0 / 3.0}, {}, {}});
    all.push_back(Row{"Price == %f", {2.0}, {}, {}});

    for (const Row& row : all) {
        SCOPED_TRACE(row.format.toStdString());
        CBPredicatePtr p = parse(row.format, row.arguments);
        ASSERT_TRUE(p);
        QString text = p->predicateFormat();
        QString error;
        // No arguments are passed: the constants have to stand in the text itself.
        CBPredicatePtr again = CBPredicate::predicateWithFormat(text, {}, &error);
        ASSERT_TRUE(again) << text.toStdString() << ": " << error.toStdString();
        EXPECT_TRUE(*again == *p) << text.toStdString() << " vs " << again->predicateFormat().toStdString();
        // Printing the second predicate must give the same text again, so the form is stable after
        // one pass.
        EXPECT_EQ(again->predicateFormat(), text);
        // Compares the answers of the two predicates with each other; whether they are right is
        // checked by the tests above.
        for (const QVariant& object : row.matching + row.failing)
            EXPECT_EQ(again->evaluateWithObject(object), p->evaluateWithObject(object)) << text.toStdString();
    }
}

TEST(CBPredicate, TreeHoldsSubstitutedOperands)
{
    // Puts several substitutions and nestings into one text: a key inside a path, options on an
    // equality, NOT before a comparison and a list of constants of mixed type.
    CBPredicatePtr p = parse("ANY %K.RoleID ==[cd] %@ AND NOT Title IN {1, 'a'}", {"Credits", "x"});
    ASSERT_TRUE(p);
    ASSERT_EQ(p->kind(), CBPredicate::Kind::And);
    ASSERT_EQ(p->subpredicates().size(), 2);
    const CBPredicate& any = *p->subpredicates()[0];
    EXPECT_EQ(any.kind(), CBPredicate::Kind::Comparison);
    EXPECT_EQ(any.modifier(), CBPredicate::Modifier::Any);
    EXPECT_EQ(any.comparisonOperator(), CBPredicate::Operator::Equal);
    EXPECT_EQ(any.options(), CBPredicate::CaseInsensitive | CBPredicate::DiacriticInsensitive);
    EXPECT_EQ(any.leftExpression().type, CBPredicate::Expression::Type::KeyPath);
    // The argument for %K is joined with the rest of the path, so the tree holds no trace of the
    // substitution.
    EXPECT_EQ(any.leftExpression().keyPath, "Credits.RoleID");
    EXPECT_EQ(any.rightExpression().type, CBPredicate::Expression::Type::Constant);
    EXPECT_EQ(any.rightExpression().constant, QVariant("x"));
    const CBPredicate& no = *p->subpredicates()[1];
    ASSERT_EQ(no.kind(), CBPredicate::Kind::Not);
    const CBPredicate& in = *no.subpredicates()[0];
    EXPECT_EQ(in.comparisonOperator(), CBPredicate::Operator::In);
    // A whole number in the text is read as a qlonglong, so the expected list uses that type.
    EXPECT_EQ(in.rightExpression().constant.toList(), (QVariantList{qlonglong(1), "a"}));

    // Built in code, the same tree evaluates and prints like the parsed one.
    auto built = CBPredicate::comparison(CBPredicate::Expression::forKeyPath("Title"), CBPredicate::Operator::BeginsWith,
                                         CBPredicate::Expression::forConstant("kind"), CBPredicate::Modifier::Direct,
                                         CBPredicate::CaseInsensitive);
    EXPECT_TRUE(built->evaluateWithObject(album()));
    // Constants are printed in double quotes, even where the source text would use single ones.
    EXPECT_EQ(built->predicateFormat(), "Title BEGINSWITH[c] \"kind\"");
    EXPECT_TRUE(*built == *parse("Title BEGINSWITH[c] 'kind'"));
    // The options belong to a comparison's identity, so the same text without [c] is another
    // predicate.
    EXPECT_FALSE(*built == *parse("Title BEGINSWITH 'kind'"));
}

TEST(CBPredicate, CaseAndDiacriticOptions)
{
    // Decomposed spells its last letter as an e followed by a combining accent. That looks like é
    // but differs from it when compared code by code.
    const QVariant person = map({{"Name", "Beyoncé Knowles"}, {"Band", "Motörhead"}, {"Decomposed", "Beyonce\u0301"}});
    // Each option folds just its own difference: [c] alone still fails on a missing accent and [d]
    // alone on the case. Folding works on both sides, so "knowlés" finds Knowles. The decomposed
    // name equals the composed one only with [d], where the accents no longer count.
    const std::vector<Case> cases = {
        {"Name CONTAINS 'Beyonce'", {}, false},
        {"Name CONTAINS[c] 'BEYONCÉ'", {}, true},
        {"Name CONTAINS[c] 'beyonce'", {}, false},
        {"Name CONTAINS[d] 'Beyonce'", {}, true},
        {"Name CONTAINS[d] 'beyonce'", {}, false},
        {"Name CONTAINS[cd] 'BEYONCE'", {}, true},
        {"Name CONTAINS[cd] %@", {"knowlés"}, true},
        {"Name BEGINSWITH[cd] 'beyonce'", {}, true},
        {"Name ENDSWITH[cd] 'KNOWLES'", {}, true},
        {"Name ==[cd] 'beyonce knowles'", {}, true},
        {"Name == 'beyonce knowles'", {}, false},
        {"Name !=[c] 'BEYONCÉ KNOWLES'", {}, false},
        {"Name LIKE[cd] 'BEYONCE*'", {}, true},
        {"Name LIKE[c] 'BEYONCE*'", {}, false},
        {"Name MATCHES[cd] 'beyonce.*'", {}, true},
        {"Name MATCHES 'beyonce.*'", {}, false},
        {"Name IN[cd] {'beyonce knowles'}", {}, true},
        {"Name IN {'beyonce knowles'}", {}, false},
        {"Name <[c] 'C'", {}, true},
        {"Name < 'C'", {}, true},
        {"Band ==[d] 'Motorhead'", {}, true},
        {"Band ==[c] 'MOTÖRHEAD'", {}, true},
        {"Decomposed == 'Beyoncé'", {}, false},
        {"Decomposed ==[d] 'Beyoncé'", {}, true},
        {"Decomposed CONTAINS[d] 'yonce'", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        CBPredicatePtr p = parse(c.format, c.arguments);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->evaluateWithObject(person), c.expected);
    }
}

TEST(CBPredicate, MalformedTextsAnswerNothingWithAReason)
{
    // Text, arguments and a part of the reason that must be given. Matching a part leaves the
    // wording of the messages free to change around it.
    const std::vector<std::tuple<QString, QVariantList, QString>> cases = {
        {"", {}, "empty"},
        {"   ", {}, "empty"},
        {"(Rank == 3", {}, "not closed"},
        {"((Rank == 3)", {}, "not closed"},
        {"Rank == 3)", {}, "without a matching"},
        {"Rank ==", {}, "operand is missing"},
        {"== 3", {}, "operand is missing"},
        {"Rank 3", {}, "expected an operator"},
        {"Rank", {}, "operator is missing"},
        {"Rank EQUALS 3", {}, "unknown operator \"EQUALS\""},
        {"Rank == 3 AND", {}, "condition is missing"},
        {"NOT", {}, "condition is missing"},
        {"Rank == 3 OR OR Rank == 4", {}, "found the word \"OR\""},
        {"Rank == 3 Title == 4", {}, "unexpected text"},
        {"Title == 'abc", {}, "not terminated"},
        {"Title == \"abc\\\"", {}, "not terminated"},
        {"Title == %@", {}, "too few arguments"},
        {"%K == %@", {"Title"}, "too few arguments"},
        {"Rank == 3", {1}, "1 arguments given"},
        {"Rank == %d", {"abc"}, "not a number"},
        {"Rank == %d", {QVariant()}, "not a number"},
        {"%K == 1", {5}, "%K must be a key path"},
        {"Title == %s", {"x"}, "unknown substitution"},
        {"Title CONTAINS[x] 'a'", {}, "unknown option"},
        {"Title CONTAINS[c 'a'", {}, "unknown option"},
        {"Title CONTAINS[c", {}, "not closed with ']'"},
        {"Title MATCHES '('", {}, "not a valid regular expression"},
        {"Title MATCHES %@", {QStringLiteral("[a-")}, "not a valid regular expression"},
        {"Title LIKE 3", {}, "needs a text pattern"},
        {"Rank BETWEEN {1}", {}, "two bounds"},
        {"Rank BETWEEN 1", {}, "two bounds"},
        {"Rank IN 5", {}, "IN needs"},
        {"Rank IN %@", {QVariant()}, "IN needs"},
        {"Rank == {1, Title}", {}, "only constants"},
        {"Rank == {1, 2", {}, "not closed with '}'"},
        {"Tracks. == 1", {}, "expected a key"},
        {"Rank == 12abc", {}, "malformed number"},
        {"ANY == 3", {}, "operand is missing"},
        {"Title == $name", {}, "unexpected character"},
        {"Date == CAST(1, \"NSString\")", {}, "not supported"},
        {"Added > CAST(01e308, \"NSDate\")", {}, "out of the range of dates"},
        {"Added > CAST(-1e16, \"NSDate\")", {}, "out of the range of dates"},
        {"Added > CAST(%@, \"NSDate\")", {std::nan("")}, "out of the range of dates"},
        {"Title == 'a\\u00'", {}, "four hexadecimal digits"},
    };
    for (const auto& [format, arguments, reason] : cases) {
        SCOPED_TRACE(format.toStdString());
        QString error;
        // Declared outside the macro, because EXPECT_NO_THROW runs its statement in a block of its
        // own.
        CBPredicatePtr p;
        EXPECT_NO_THROW(p = CBPredicate::predicateWithFormat(format, arguments, &error));
        // What is streamed is evaluated only when the check fails, and then p is not null.
        EXPECT_FALSE(p) << p->predicateFormat().toStdString();
        EXPECT_TRUE(error.contains(reason)) << error.toStdString();
        // The message must also quote the complete text, so that a reader can tell which predicate
        // was refused.
        EXPECT_TRUE(error.contains(format)) << error.toStdString();
    }
    // The error pointer is optional; a malformed text must be refused without it too.
    EXPECT_FALSE(CBPredicate::predicateWithFormat("Rank ==", {}, nullptr));
}

// Each construct that nests (parentheses, NOT and !, lists in braces, CAST), alone or mixed,
// counts towards one limit of 512 levels: deeper texts answer a reason, not a stack overflow, and
// texts within the limit parse and evaluate as before.
TEST(CBPredicate, DeepNestingIsRefusedWithAReasonAndModerateNestingParses)
{
    // Repeats open and close the same number of times around inner, so depth 2 with parentheses
    // gives ((Rank == 3)). An empty close serves the prefix operators and the text left unclosed
    // on purpose.
    auto nested = [](int depth, const QString& open, const QString& inner, const QString& close) -> QString {
        return open.repeated(depth) + inner + close.repeated(depth);
    };
    struct Case
    {
        const char* name;
        QString prefix, open, inner, close;
        // Two for "(!" and "NOT (", which open a parenthesis and a negation each time.
        int levels; // per repetition of `open`
        // False also for the parentheses that are not closed: within the limit such a text fails
        // for another reason, so only the depths beyond it are tried.
        bool parsesAtTheLimit; // CAST takes only a number, so a nested one is wrong anyway
    };
    const Case cases[] = {
        {"parentheses", "", "(", "Rank == 3", ")", 1, true},
        {"!", "", "!", "Rank == 3", "", 1, true},
        {"NOT", "", "NOT ", "Rank == 3", "", 1, true},
        {"lists in braces", "Rank IN ", "{", "3", "}", 1, true},
        {"parentheses and !", "", "(!", "Rank == 3", ")", 2, true},
        {"NOT and parentheses", "", "NOT (", "Rank == 3", ")", 2, true},
        {"parentheses not closed", "", "(", "Rank == 3", "", 1, false},
        {"CAST", "Released == ", "CAST(", "1, \"NSDate\")", ", \"NSDate\")", 1, false},
    };
    const QString reason = QStringLiteral("nested deeper than 512 levels");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first depth just past the limit, then two at which a parser that recursed without a
        // limit could run out of stack.
        for (int depth : {513, 10000, 100000}) {
            // Rounds the repetitions up so that the depth is always reached: 513 with two levels
            // each gives 257 repetitions, or 514 levels.
            const QString text = c.prefix + nested((depth + c.levels - 1) / c.levels, c.open, c.inner, c.close);
            QString error;
            CBPredicatePtr p;
            EXPECT_NO_THROW(p = CBPredicate::predicateWithFormat(text, {}, &error));
            EXPECT_FALSE(p) << depth;
            // The message may quote the whole text, which is very long here, so a failure prints
            // its first 200 characters.
            EXPECT_TRUE(error.contains(reason)) << depth << ": " << error.left(200).toStdString();
        }
        // Exactly at the limit: 512 repetitions of one level or 256 of two.
        if (c.parsesAtTheLimit)
            EXPECT_TRUE(parse(c.prefix + nested(512 / c.levels, c.open, c.inner, c.close)));
    }

    // Fifty levels of each, mixed, still parse, evaluate, and read back from their text form.
    const QVariant rank3 = map({{"Rank", 3}});
    const struct
    {
        QString text;
        // An even number of negations cancels out, so fifty NOTs keep the true answer, while 49 or
        // 25 turn it round. A list inside a list is one element: 3 is not found in fifty nested
        // braces, but it is found when it also stands in the outermost list.
        bool expected;
    } moderate[] = {
        {nested(50, "(", "Rank == 3", ")"), true},
        {nested(50, "NOT ", "Rank == 3", ""), true},
        {nested(49, "!", "Rank == 3", ""), false},
        {nested(25, "(NOT ", "Rank == 3", ")"), false},
        {nested(50, "(", "Rank == 3 AND NOT Rank == 4", ") OR Rank == 5"), true},
        {"Rank IN " + nested(50, "{", "3", "}"), false},
        {"Rank IN {3, " + nested(49, "{", "3", "}") + "}", true},
    };
    for (const auto& m : moderate) {
        SCOPED_TRACE(m.text.left(80).toStdString());
        CBPredicatePtr p = parse(m.text);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->evaluateWithObject(rank3), m.expected);
        // The printed form of a deep predicate must stay within what the parser accepts.
        CBPredicatePtr again = parse(p->predicateFormat());
        ASSERT_TRUE(again);
        EXPECT_TRUE(*again == *p);
    }
}

TEST(CBPredicate, EveryCutOfAProgramTextIsHandled)
{
    // Whatever is cut from a text, parsing answers a predicate or a reason, never a crash.
    const QString full = "(Title CONTAINS[cd] 'a' OR Loaner.Delegate.DisplayName CONTAINS[cd] \"b\\\"\" ) AND "
                         "ReturnDate = nil AND ANY Credit.RoleID IN {1, 2.5, -3} AND #In BETWEEN {1, 2} OR "
                         "NOT Tracks.@count >= 3 && !(x <> CAST(-1.5, 'NSDate'))";
    // The full text has to be valid, or the cuts below would test little. It mixes quotes with an
    // escape, lists, options, a key marked with #, @count, CAST and both spellings of the
    // connectives.
    ASSERT_TRUE(parse(full));
    // Runs from the empty text to the complete one, both included.
    for (qsizetype cut = 0; cut <= full.size(); ++cut) {
        QString error;
        CBPredicatePtr p = CBPredicate::predicateWithFormat(full.left(cut), {}, &error);
        // Some cuts are complete predicates in themselves, for example the one right after
        // "ReturnDate = nil", so either outcome is allowed, but a refusal must come with a reason.
        EXPECT_TRUE(p || !error.isEmpty()) << full.left(cut).toStdString();
        // A cut that parses must also evaluate without throwing; its answer does not matter.
        if (p)
            EXPECT_NO_THROW(p->evaluateWithObject(album()));
    }
}

TEST(CBPredicate, OneSharedPredicateEvaluatesOnSeveralThreads)
{
    // Both halves are pattern operators, so each evaluation matches text against a pattern inside
    // the shared predicate.
    CBPredicatePtr p = parse("dynamicFirstLetter MATCHES[cd] %@ OR Name LIKE[c] 'e*'", {"[^a-z]|.*;[^a-z].*"});
    ASSERT_TRUE(p);
    QVariantList objects;
    int expected = 0;
    for (int i = 0; i < 300; ++i) {
        // Each third object gets a digit after the semicolon, such as "B;3", and matches the
        // second alternative. The others hold "É;b", where a letter follows, and they have no Name
        // for LIKE, so the expected number is 100 of 300.
        bool digit = i % 3 == 0;
        objects << map({{"dynamicFirstLetter", digit ? QStringLiteral("B;%1").arg(i % 10) : QStringLiteral("É;b")}});
        expected += digit ? 1 : 0;
    }
    // The threads only count mismatches, and the one check is made on the main thread after they
    // have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Four threads with twenty rounds each filter the list 80 times, reading the same predicate
    // and the same objects without a lock.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                if (p->filteredList(objects).size() != expected)
                    ++wrong;
        });
    // The threads use the locals of this test by reference, so they must end before the test does,
    // and before the counter is read.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
