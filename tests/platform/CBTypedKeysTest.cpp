/*
 * These tests read, write and call CBObject subclasses through string keys and selectors, mostly
 * from tables whose rows hold the input and the expected outcome. A result passes only if
 * CBValuesEqual accepts it and both sides agree on CBIsNil. For refused input the setter and
 * operation tests expect log lines, gathered by a CBWarningCatcher made afresh for each row, and
 * no change to the object; the last test expects CBException instead. Rows share their objects, so
 * a value stored by one row is the starting point of later ones.
 */
#include "CBObjectTestClasses.h"
#include "CBWarningCatcher.h"

#include <optional>
#include <thread>

// Keys and operations declared by member pointer: values converted by the member's types, and bad
// data (a value or argument the member's type refuses) logged and ignored, never thrown.

TEST(CBTypedKeys, GettersAnswerEveryKindOfValue)
{
    // Declared before the album that is given their addresses, so they are destroyed after it.
    ObjTestArtist nina;
    ObjTestTrack one, two;
    // One has a title but no number and two has a number but no title, which gives both keys a set
    // and an unset case.
    one.setTitle(QStringLiteral("One"));
    two.setNumber(7);
    ObjTestAlbum album;
    album.setArtist(&nina);
    album.setTracks({&one, &two});
    album.setTags({QStringLiteral("jazz"), QStringLiteral("live")});
    album.setFormat(ObjTestFormat::Tape);
    album.setOwned(true);
    album.setReleased(QDate(2001, 2, 3));

    struct Case
    {
        const char* name;
        QVariant got;
        QVariant expected;
    };
    // An enumeration is expected as its plain number, here 3 for Tape. The path row crosses both
    // tracks but expects only {7}: track one has no number, and its nil leaves no place in the
    // list.
    const Case cases[] = {
        {"a text by reference", one.valueForKey(QStringLiteral("title")), QStringLiteral("One")},
        {"no text is nil", two.valueForKey(QStringLiteral("title")), QVariant()},
        {"an empty optional", one.valueForKey(QStringLiteral("number")), QVariant()},
        {"a set optional", two.valueForKey(QStringLiteral("number")), 7},
        {"an object", album.valueForKey(QStringLiteral("artist")), CBVariant(&nina)},
        {"no object", ObjTestAlbum().valueForKey(QStringLiteral("artist")), QVariant()},
        {"a list of objects", album.valueForKey(QStringLiteral("tracks")), QVariantList{CBVariant(&one), CBVariant(&two)}},
        {"a list of texts", album.valueForKey(QStringLiteral("tags")), QStringList{"jazz", "live"}},
        {"an enumeration", album.valueForKey(QStringLiteral("format")), 3},
        {"a flag", album.valueForKey(QStringLiteral("owned")), true},
        {"a date", album.valueForKey(QStringLiteral("released")), QDate(2001, 2, 3)},
        {"along a path", album.valueForKeyPath(QStringLiteral("tracks.number")), QVariantList{7}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(CBValuesEqual(c.got, c.expected) && CBIsNil(c.got) == CBIsNil(c.expected))
            << c.name << ": " << c.got.toString().toStdString();
    }
    // Pins the type held by the QVariant besides its value: the texts must arrive as a QStringList
    // rather than a general QVariantList.
    EXPECT_EQ(album.valueForKey(QStringLiteral("tags")).typeId(), QMetaType::QStringList);
    EXPECT_EQ(album.valueForKey(QStringLiteral("released")).typeId(), QMetaType::QDate);
}

// Every setter gets values of its own type; anything else is skipped with a log line, leaves the
// value as it was and announces nothing.
TEST(CBTypedKeys, BadDataForASetterIsLoggedAndIgnored)
{
    ObjTestArtist nina;
    ObjTestTrack track;
    ObjTestAlbum album, other;
    ObjTestShelf shelf;
    struct Case
    {
        CBObject* object;
        const char* key;
        QVariant value;
        // Chooses which set of checks the row goes through; for refused rows the last column stays
        // empty and is not read.
        bool taken;
        QVariant after; // the key's value afterwards, when taken
    };
    // Numbers pass when they fit without loss: 4.0 is stored as 4, but 2.5 has a fraction and 1
    // shifted left by 40 is 1099511627776, more than a 32-bit int holds. Text is never parsed into
    // a number. Nil is refused for "rating" but clears "number", "Title" and "artist". A list is
    // taken whole or not at all: one wrong element, such as the 1 among the tags, refuses it.
    const Case cases[] = {
        {&album, "rating", 5, true, 5},
        {&album, "rating", QStringLiteral("5"), false, {}},
        {&album, "rating", 4.0, true, 4},
        {&album, "rating", 2.5, false, {}},
        {&album, "rating", qlonglong(1) << 40, false, {}},
        {&album, "rating", qulonglong(3), true, 3},
        {&album, "rating", true, true, 1},
        {&album, "rating", QVariant(), false, {}},
        {&album, "rating", CBVariant(&nina), false, {}},
        {&track, "number", 7, true, 7},
        {&track, "number", QVariant(), true, QVariant()},
        {&track, "number", QStringLiteral("7"), false, {}},
        {&album, "owned", 0, true, false},
        {&album, "owned", QStringLiteral("YES"), false, {}},
        {&album, "price", 2, true, 2.0},
        {&album, "price", QStringLiteral("2.5"), false, {}},
        {&album, "Title", QStringLiteral("Blue"), true, QStringLiteral("Blue")},
        {&album, "Title", 5, false, {}},
        {&album, "Title", QVariant(), true, QVariant()}, // a null text reads back as nil
        {&album, "format", 2, true, 2},
        {&album, "format", QStringLiteral("Vinyl"), false, {}},
        {&album, "artist", CBVariant(&nina), true, CBVariant(&nina)},
        {&album, "artist", CBVariant(&track), false, {}},
        {&album, "artist", QStringLiteral("Nina"), false, {}},
        {&album, "artist", QVariant(), true, QVariant()},
        {&album, "tags", QStringList{"a", "b"}, true, QStringList{"a", "b"}},
        {&album, "tags", QVariantList{QStringLiteral("a")}, true, QStringList{"a"}},
        {&album, "tags", QVariantList{QStringLiteral("a"), 1}, false, {}},
        {&album, "tags", QStringLiteral("a"), false, {}},
        {&shelf, "albums", QVariantList{CBVariant(&album), CBVariant(&other)}, true,
         QVariantList{CBVariant(&album), CBVariant(&other)}},
        {&shelf, "albums", QVariantList{CBVariant(&album), CBVariant(&track)}, false, {}},
        {&shelf, "albums", CBVariant(&album), false, {}},
        {&track, "seconds", QStringLiteral("anything"), true, QStringLiteral("anything")},
    };
    // Keys repeat across rows, so the trace needs the row number to tell a failing case from its
    // neighbours.
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++ << ": " << c.key << " = " << c.value.toString().toStdString());
        const QString key = QString::fromLatin1(c.key);
        // Read anew for each row because earlier rows leave their values behind: the refused "5"
        // must leave the 5 stored by the first row.
        const QVariant before = c.object->valueForKey(key);
        int announced = 0;
        // The callback refers to a counter that lives for one pass of the loop, so the observer
        // has to be removed before the pass ends.
        const int token = c.object->addObserver(key, [&](CBObject*, const QString&) { ++announced; });
        CBWarningCatcher log;
        EXPECT_NO_THROW(c.object->setValueForKey(c.value, key));
        // Writes the same value a second time through a list holding the object, so both routes
        // must follow the same rules. This is why the counts below are two.
        EXPECT_NO_THROW(CBSetValueForKeyPath(QVariantList{CBVariant(c.object)}, c.value, key));
        c.object->removeObserver(token);
        const QVariant after = c.object->valueForKey(key);
        if (c.taken) {
            EXPECT_TRUE(CBValuesEqual(after, c.after) && CBIsNil(after) == CBIsNil(c.after)) << after.toString().toStdString();
            // One announcement for each write, even though the second stores the value that is
            // already there.
            EXPECT_EQ(announced, 2);
            EXPECT_TRUE(log.lines().isEmpty()) << log.all().toStdString();
        } else {
            EXPECT_TRUE(CBValuesEqual(after, before) && CBIsNil(after) == CBIsNil(before)) << after.toString().toStdString();
            EXPECT_EQ(announced, 0);
            // Stops the test on a wrong count, since first() below must not be called on an empty
            // list.
            ASSERT_EQ(log.lines().size(), 2) << log.all().toStdString();
            EXPECT_TRUE(log.lines().first().contains(c.object->className() + u'.' + key)) << log.all().toStdString();
        }
    }
}

TEST(CBTypedKeys, OperationsConvertTheirArguments)
{
    ObjTestTrack one, two;
    one.setTitle(QStringLiteral("One"));
    ObjTestArtist nina;
    ObjTestAlbum album;
    album.setTitle(QStringLiteral("Blue"));
    album.setTracks({&one});
    ObjTestLiveAlbum live;

    struct Case
    {
        CBObject* object;
        const char* selector;
        QVariantList arguments;
        QVariant answer;
        int logLines;
    };
    // An unknown track name and a refused call both answer nil; only the number of log lines tells
    // them apart. Refusals cover too few arguments, too many, and a wrong type in either direction
    // (1 for a text, "3" for a number). The live album has no title, so its description ends after
    // "#1", where the other gives "#3Blue".
    const Case cases[] = {
        {&album, "trackNamed:", {QStringLiteral("One")}, CBVariant(&one), 0},
        {&album, "trackNamed:", {QStringLiteral("None")}, QVariant(), 0},
        {&album, "describe:times:", {QStringLiteral("#"), 3}, QStringLiteral("#3Blue"), 0},
        {&live, "encore:", {QStringLiteral("more")}, QStringLiteral("more!"), 0},
        {&live, "describe:times:", {QStringLiteral("#"), 1}, QStringLiteral("#1"), 0},
        {&album, "trackNamed:", {}, QVariant(), 1},
        {&album, "trackNamed:", {QStringLiteral("One"), 2}, QVariant(), 1},
        {&album, "trackNamed:", {1}, QVariant(), 1},
        {&album, "describe:times:", {QStringLiteral("#"), QStringLiteral("3")}, QVariant(), 1},
        {&album, "addTrack:", {CBVariant(&nina)}, QVariant(), 1},
        {&album, "addTrack:", {QStringLiteral("Two")}, QVariant(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selector << " with " << c.arguments.size() << " arguments");
        CBWarningCatcher log;
        QVariant answer;
        // The answer is declared outside the macro so that the checks below can still use it.
        EXPECT_NO_THROW(answer = c.object->performSelector(QString::fromLatin1(c.selector), c.arguments));
        EXPECT_TRUE(CBValuesEqual(answer, c.answer) && CBIsNil(answer) == CBIsNil(c.answer)) << answer.toString().toStdString();
        EXPECT_EQ(log.lines().size(), c.logLines) << log.all().toStdString();
        if (c.logLines)
            EXPECT_TRUE(log.all().contains(QString::fromLatin1(c.selector))) << log.all().toStdString();
    }
    EXPECT_EQ(album.tracks().size(), 1) << "refused calls added nothing";
    // The same selector works with a real track, which shows that the rows above were refused for
    // their arguments.
    album.performSelector(QStringLiteral("addTrack:"), {CBVariant(&two)});
    EXPECT_EQ(album.tracks(), (QList<ObjTestTrack*>{&one, &two}));
}

// Programming errors are not bad data: they keep their exceptions, through typed keys too.
TEST(CBTypedKeys, ProgrammingErrorsStillRaise)
{
    ObjTestAlbum album;
    try {
        album.valueForKey(QStringLiteral("mustOverride"));
        // Reached only when nothing was thrown; without it a missing exception would let the test
        // pass.
        ADD_FAILURE() << "no exception";
    } catch (const CBException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("AbstractMethod"));
        EXPECT_EQ(e.reason(), QStringLiteral("!!!!!!!!!!!!!!!!!!!! -[ObjTestAlbum mustOverride] is an abstract method"));
    }

    // The same call is made here and on the worker thread below, so the thread is the only thing
    // that differs.
    EXPECT_NO_THROW(album.performSelector(QStringLiteral("mainThreadOnly")));
    std::optional<CBException> raised;
    std::thread worker([&] {
        try {
            album.performSelector(QStringLiteral("mainThreadOnly"));
        } catch (const CBException& e) {
            // Copied out for checking after the join, because an exception that escapes a
            // std::thread function ends the program.
            raised = e;
        }
    });
    // The join has to come before raised is read: it orders the worker's write before the checks,
    // and a thread still joinable at destruction would terminate the program.
    worker.join();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->name(), QStringLiteral("IsNotMainThread"));
    EXPECT_EQ(raised->reason(), QStringLiteral("Needs to be run in the main thread!"));
}
