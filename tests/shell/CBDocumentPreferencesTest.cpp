/*
 * Exercises how a collection document keeps its settings, repairs its stored data and hands out
 * proxy rows. Tests build packages in a temporary folder and open them either through the document
 * controller with windows, or as a bare document on which one conversion or repair is called
 * directly. Results are then compared in memory, in the user defaults and in the preferences file
 * or store on disk. The user defaults and the controller are shared by the whole process, so tests
 * set the values they depend on themselves. Small classes registered at the top can be created by
 * name, for proxy rows and for archived folder sets.
 */
#include "CBDocumentFixture.h"
#include "CBWarningCatcher.h"

#include "foundation/CBDocumentState.h"
#include "foundation/CBItemDelegate.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBSearchString.h"
#include "foundation/CBUserDefinedField.h"
#include "platform/CBKeyedArchive.h"
#include "CBTestPaths.h"

#include <algorithm>

// ---- Test classes found by name ----

// A multiple-edit row that keeps what it was made with.
class CBTestProxyRow : public CBObject
{
    CB_OBJECT(CBTestProxyRow)
public:
    // The proxy test compares this list with the objects the row was made for.
    QVariantList items;
};

CB_REGISTER_CLASS(CBTestProxyRow, CBObject)
{
    // Argument 0 is ignored and argument 1, the managed items, is kept. A missing argument yields
    // an invalid variant from value(1), which turns into an empty list instead of an out-of-range
    // access.
    cls.addOperation(QStringLiteral("initWithManagedCollectibles:managedItems:"), [](CBObject* row, const QVariantList& arguments) {
        static_cast<CBTestProxyRow*>(row)->items = arguments.value(1).toList();
        return QVariant();
    });
}

// Folder group sets as the main window archives them: a UUID and levels with a folder key.
class CBTestFolderGroup : public CBObject, public CBCoding
{
    CB_OBJECT(CBTestFolderGroup)
public:
    QString folderKey;
    // Encoding and decoding must use the same key string, or a level would come back without its
    // folder key.
    void encodeWithCoder(CBKeyedArchiver& coder) const override { coder.encodeValue(folderKey, QStringLiteral("folderKey")); }
    void initWithCoder(const CBKeyedUnarchiver& coder) override { folderKey = coder.decodeString(QStringLiteral("folderKey")); }
};

CB_REGISTER_CLASS(CBTestFolderGroup, CBObject)
{
    // The class exists only in this test, so code outside it has to read the level through this
    // key and not through the C++ type.
    cls.addKey(QStringLiteral("folderKey"),
               [](const CBObject* group) { return QVariant(static_cast<const CBTestFolderGroup*>(group)->folderKey); });
}

class CBTestFolderGroupSet : public CBObject, public CBCoding
{
    CB_OBJECT(CBTestFolderGroupSet)
public:
    // The set owns its levels, both those a test appends and those added on decoding, so a level
    // must not be shared between two sets.
    ~CBTestFolderGroupSet() override { qDeleteAll(folders); }
    QString uuid;
    QList<CBTestFolderGroup*> folders;
    void encodeWithCoder(CBKeyedArchiver& coder) const override
    {
        coder.encodeValue(uuid, QStringLiteral("UUID"));
        // The levels are boxed in list order, and that order matters: a set for Artist then Genre
        // is a different definition from Genre then Artist.
        QVariantList list;
        for (CBTestFolderGroup* folder : folders)
            list.append(CBVariant(folder));
        coder.encodeValue(list, QStringLiteral("selectedFolders"));
    }
    void initWithCoder(const CBKeyedUnarchiver& coder) override
    {
        uuid = coder.decodeString(QStringLiteral("UUID"));
        // Appends without clearing first, so this expects a set that was just created and has no
        // levels yet.
        for (const QVariant& value : coder.decodeValue(QStringLiteral("selectedFolders")).toList())
            folders.append(CBCast<CBTestFolderGroup>(value));
    }
};

CB_REGISTER_CLASS(CBTestFolderGroupSet, CBObject)
{
    cls.addKey(QStringLiteral("UUID"), [](const CBObject* set) { return QVariant(static_cast<const CBTestFolderGroupSet*>(set)->uuid); });
    // Builds a new list on each read, but the objects in it still belong to the set, so the result
    // must not be used after the set is gone.
    cls.addKey(QStringLiteral("selectedFolders"), [](const CBObject* set) {
        QVariantList list;
        for (CBTestFolderGroup* folder : static_cast<const CBTestFolderGroupSet*>(set)->folders)
            list.append(CBVariant(folder));
        return QVariant(list);
    });
}

// A collection document without a main window: the document runs its window-loaded steps itself.
class CBWindowlessDocument : public CBMusicDocument
{
public:
    // The name must stay unregistered. A class registered under it could be found by name, and the
    // document would then get a main window after all.
    QString mainWindowControllerClassName() const override { return QStringLiteral("CBNoMainWindowInTheseTests"); }
};

namespace {

class CBDocumentPreferencesTest : public CBDocumentFixture
{
protected:
    // With show false, the steps that showWindows starts do not run, so a test can call a single
    // conversion or repair and see its effect alone. The fixture also adds the document to the
    // controller, which lets TearDown close it.
    std::shared_ptr<CBMusicDocument> openPlain(const QString& name, const PackageContents& contents = {})
    {
        return openAs<CBMusicDocument>(makePackage(name, contents), false);
    }
};

// ---- Levels ----

TEST_F(CBDocumentPreferencesTest, EachReaderLooksAtItsOwnLevelFirst)
{
    auto document = openPlain(QStringLiteral("Levels.qdbx"));
    struct Case
    {
        const char* name;
        QVariant atDocument;
        QVariant atDefaults;
        QVariant preference;  // preferenceForKey
        QVariant application; // applicationPreferenceForKey
    };
    const QVariant doc = QStringLiteral("document"), def = QStringLiteral("defaults");
    const Case cases[] = {
        {"document only", doc, {}, doc, doc},
        {"defaults only", {}, def, def, def},
        {"both", doc, def, doc, def},
        {"neither", {}, {}, {}, {}},
    };
    const QString key = QStringLiteral("kPreferencesLevelTest");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The document and the defaults live through the whole loop, so the key is cleared from
        // both levels before each case.
        document->removePreferenceForKey(key);
        defaults().removeObjectForKey(key);
        // A nil in the table means "leave this level unset". It is not passed to the setter,
        // because setting nil there removes the key from both levels.
        if (!CBIsNil(c.atDocument))
            document->setPreference(c.atDocument, key);
        if (!CBIsNil(c.atDefaults))
            defaults().setObject(c.atDefaults, key);
        // With "document" and "defaults" both set, the first reader returns "document" and the
        // second "defaults". With one of them set, both readers fall back to it.
        EXPECT_EQ(document->preferenceForKey(key), c.preference);
        EXPECT_EQ(document->applicationPreferenceForKey(key), c.application);
    }

    // A value goes to one level; nil through either setter removes the key from both.
    using Setter = std::function<void(const QVariant&)>;
    const struct
    {
        const char* name;
        Setter set;
        QVariant documentAfter, defaultsAfter;
    } writes[] = {
        {"setPreference", [&](const QVariant& v) { document->setPreference(v, key); }, QStringLiteral("new"), def},
        {"setApplicationPreference", [&](const QVariant& v) { document->setApplicationPreference(v, key); }, doc,
         QStringLiteral("new")},
        {"setPreference nil", [&](const QVariant&) { document->setPreference(QVariant(), key); }, {}, {}},
        {"setApplicationPreference nil", [&](const QVariant&) { document->setApplicationPreference(QVariant(), key); }, {}, {}},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        // Both levels are filled before each write so that a setter touching the wrong one shows
        // up. For example, setPreference with "new" must leave "new" in the document and
        // "defaults" in the user defaults.
        document->setPreference(doc, key);
        defaults().setObject(def, key);
        // The two nil setters ignore this argument and pass an empty value of their own.
        w.set(QStringLiteral("new"));
        EXPECT_EQ(document->documentPreferences()->value(key), w.documentAfter);
        EXPECT_EQ(defaults().objectForKey(key), w.defaultsAfter);
    }
}

TEST_F(CBDocumentPreferencesTest, ANewCollectionStartsFromTheBundledUserList)
{
    const std::optional<QVariant> bundled = CBPropertyList::readFile(CBTestPaths::source("/resources/User.plist"));
    ASSERT_TRUE(bundled);
    QVariantMap expected = bundled->toMap();
    ASSERT_FALSE(expected.isEmpty());
    // The bundled list itself carries no version change; the version is added to the expectation
    // only afterwards, for the preferences of a new collection.
    EXPECT_EQ(CBDocument::userPropertyList(), expected);
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.1"));
    expected.insert(kPreferencesApplicationVersion, QStringLiteral("2.0.1"));
    CBMusicDocument document;
    // An empty path gives no file to read, so the preferences are created from the bundled list
    // and stamped with the application version set above.
    document.readOrCreateDocumentPreferences(QString());
    ASSERT_TRUE(document.documentPreferences());
    EXPECT_EQ(*document.documentPreferences(), expected);
    // The application version is global to the process, so it is put back to empty for the tests
    // that follow.
    QCoreApplication::setApplicationVersion(QString());
}

TEST_F(CBDocumentPreferencesTest, AnOlderCollectionGetsTheMissingKeysAndKeepsItsOwn)
{
    PackageContents contents;
    // The auto-increment setting and the database version are left out on purpose: the last two
    // checks below expect the open to fill them in. The search string flag is present so that the
    // open does not regenerate the strings as well.
    contents.preferences = QVariantMap{{kSyncPersistDBGUID, QStringLiteral("KEEP-ME")},
                                       {kPreferencesDeletedGUIDs, QVariantList{QStringLiteral("GONE-1")}},
                                       {kPreferencesIndexNumber, 57},
                                       {QStringLiteral("kSomethingOfItsOwn"), QStringLiteral("mine")},
                                       {kCheckForOldSearchStrings, true}};
    const QString package = makePackage(QStringLiteral("Older.qdbx"), contents);
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    // Closing writes changed preferences, so the file is read only after this.
    document->close();
    const QVariantMap stored = preferencesOnDisk(package);
    EXPECT_EQ(stored.value(kSyncPersistDBGUID).toString(), QStringLiteral("KEEP-ME"));
    EXPECT_EQ(stored.value(kPreferencesDeletedGUIDs).toList(), QVariantList{QStringLiteral("GONE-1")});
    EXPECT_EQ(stored.value(kPreferencesIndexNumber).toInt(), 57);
    EXPECT_EQ(stored.value(QStringLiteral("kSomethingOfItsOwn")).toString(), QStringLiteral("mine"));
    EXPECT_EQ(stored.value(kPreferencesAutoIncrementIndexNumber), QVariant(true));
    EXPECT_EQ(stored.value(kPreferencesDatabaseVersion).toString(), QStringLiteral("8"));
}

// One text holding characters XML cannot carry used to fail the whole write, so no setting of the
// collection was saved. The characters are left out and everything else is written as it stands.
TEST_F(CBDocumentPreferencesTest, ATextWithCharactersXMLCannotCarryIsSavedWithTheRest)
{
    const QString package = makePackage(QStringLiteral("Odd.qdbx"));
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    const QString oddKey = QStringLiteral("kPreferencesOddText");
    // XML 1.0 allows none of U+FFFF, U+FFFE and U+0001. Dropping them leaves the spaces on both
    // sides of U+0001, which gives "Blue Hour live".
    document->setPreference(QString(u"Blue" + QChar(0xFFFF) + u" Hour\x01 " + QChar(0xFFFE) + u"live"), oddKey);
    // An XML parser turns a literal CR LF into a single LF, so this text comes back unchanged only
    // if the carriage return is written in an escaped form.
    document->setPreference(QStringLiteral("line one\r\nline two"), QStringLiteral("kPreferencesPlainText"));
    // Puts a forbidden character inside a list, so the cleaning has to reach nested values too.
    document->setPreference(QVariantList{QStringLiteral("a"), QString(u"b" + QChar(0xFFFF))}, QStringLiteral("kPreferencesOddList"));
    document->setPreference(42, kPreferencesIndexNumber);
    // Copied before the save, so the expectation comes from what memory held at that moment.
    const QVariantMap inMemory = *document->documentPreferences();

    ASSERT_TRUE(document->savePreferencesToFile());
    QVariantMap expected = inMemory;
    expected.insert(oddKey, QStringLiteral("Blue Hour live"));
    expected.insert(QStringLiteral("kPreferencesOddList"), QVariantList{QStringLiteral("a"), QStringLiteral("b")});
    const QVariantMap stored = preferencesOnDisk(package);
    // Comparing the keys catches missing and extra entries, which the loop over the expected
    // values alone would not.
    EXPECT_EQ(stored.keys(), expected.keys());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        EXPECT_EQ(stored.value(it.key()), it.value()) << str(it.key());

    // And the collection opened again reads them.
    document->close();
    CBDocument* reopened = open(package);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->preferenceForKey(oddKey).toString(), QStringLiteral("Blue Hour live"));
    EXPECT_EQ(reopened->preferenceForKey(QStringLiteral("kPreferencesPlainText")).toString(),
              QStringLiteral("line one\r\nline two"));
    EXPECT_EQ(reopened->preferenceForKey(kPreferencesIndexNumber).toInt(), 42);
}

TEST_F(CBDocumentPreferencesTest, IndexNumbersLiveInTheOpenCollectionAndInTheUserDefaultsWithout)
{
    // No collection open.
    delegate.setCurrentIndexNumber(57);
    EXPECT_EQ(delegate.currentIndexNumber(), 57);
    delegate.setAutoIncrementIndexNumber(false);
    EXPECT_FALSE(delegate.autoIncrementIndexNumber());
    EXPECT_EQ(defaults().objectForKey(kPreferencesAutoIncrementIndexNumber), QVariant(false));

    PackageContents contents;
    // The collection holds 3 and auto-increment on, while the defaults hold 57 and auto-increment
    // off, so either reader shows which source it used.
    contents.preferences->insert(kPreferencesIndexNumber, 3);
    CBDocument* document = open(makePackage(QStringLiteral("Numbered.qdbx"), contents));
    ASSERT_TRUE(document);
    EXPECT_EQ(delegate.currentIndexNumber(), 3);
    EXPECT_TRUE(delegate.autoIncrementIndexNumber());
    delegate.setCurrentIndexNumber(9);
    EXPECT_EQ(document->documentPreferences()->value(kPreferencesIndexNumber).toInt(), 9);
    // The write of 9 went to the collection; the 57 in the user defaults has to stay as it was.
    EXPECT_EQ(defaults().integerForKey(kPreferencesIndexNumber), 57);

    // A new album takes the collection's number and moves it on.
    auto* album = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), document->managedObjectContext()));
    ASSERT_TRUE(album);
    // The album takes the current number, 9, and the collection's counter then moves to 10.
    album->autoSetIncrementedIndex();
    EXPECT_EQ(album->Index().value_or(0), 9);
    EXPECT_EQ(delegate.currentIndexNumber(), 10);
    EXPECT_EQ(defaults().integerForKey(kPreferencesIndexNumber), 57);

    document->close();
    // Once the collection is closed the delegate reads the user defaults again and returns 57,
    // while the advanced counter, 10, is kept in the package.
    EXPECT_EQ(delegate.currentIndexNumber(), 57);
    EXPECT_EQ(preferencesOnDisk(path(QStringLiteral("Numbered.qdbx"))).value(kPreferencesIndexNumber).toInt(), 10);
}

// ---- Conversions and repairs ----

// A collection's preferences are written only when a value changed: a large list that was read is
// not written back as it was by the open, a save, the close or the document going. The file's
// time, put back in 2001, tells whether anything replaced it.
TEST_F(CBDocumentPreferencesTest, ALargeListIsWrittenOnlyWhenAValueChanged)
{
    PackageContents contents;
    // 4 << 20 is 4,194,304 bytes, all the same letter.
    contents.preferences->insert(QStringLiteral("kLargeValue"), QByteArray(4 << 20, 'l'));
    const QString package = makePackage(QStringLiteral("Large.qdbx"), contents);
    const QString file = package + QStringLiteral("/preferences.plist");
    // Whole seconds in UTC, so the time survives a file system with coarse timestamps and compares
    // equal whatever the local time zone.
    const QDateTime old(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const auto backdate = [&] {
        // ReadWrite opens the file without truncating it, so only its modification time changes.
        QFile handle(file);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite) && handle.setFileTime(old, QFileDevice::FileModificationTime));
    };
    const auto written = [&] { return QFileInfo(file).lastModified().toUTC() != old; };

    // Opened as the program opens a collection, less the main window (whose layout is a value of
    // its own that may change).
    const auto openShown = [&] {
        std::shared_ptr<CBWindowlessDocument> document = openAs<CBWindowlessDocument>(package, true);
        processEventsUntil([&document] { return document->hasFinishedOpening(); });
        return document;
    };

    // The first open stamps the versions and sync keys: a change, written once.
    backdate();
    openShown()->close();
    EXPECT_TRUE(written());
    // The bytes after the first open are the baseline; from here on an open without changes must
    // leave exactly these.
    const QByteArray stamped = readBytes(file);
    EXPECT_TRUE(preferencesOnDisk(package).contains(QStringLiteral("kSyncPersistDBGUID")));

    // Opened, saved and closed again with nothing changed, and the document gone: never written.
    backdate();
    {
        // The inner scope drops the test's own reference, so the checks after it also cover
        // anything the document might write while being destroyed.
        std::shared_ptr<CBWindowlessDocument> document = openShown();
        EXPECT_EQ(document->preferenceForKey(QStringLiteral("kLargeValue")).toByteArray().size(), 4 << 20);
        EXPECT_TRUE(document->saveDocument());
        EXPECT_TRUE(document->savePreferencesToFile());
        document->close();
    }
    // Closing also has to take the document out of the controller; otherwise it would still be
    // alive here.
    EXPECT_FALSE(controller().documentForURL(QUrl::fromLocalFile(package)));
    EXPECT_FALSE(written());
    EXPECT_EQ(readBytes(file), stamped);

    // A changed value is written, the rest with it.
    std::shared_ptr<CBWindowlessDocument> document = openShown();
    // One small change makes the whole file be written again, so the large value must still be in
    // memory and go out with it.
    document->setPreference(QStringLiteral("changed"), QStringLiteral("kSomeKey"));
    document->close();
    EXPECT_TRUE(written());
    const QVariantMap stored = preferencesOnDisk(package);
    EXPECT_EQ(stored.value(QStringLiteral("kSomeKey")), QVariant(QStringLiteral("changed")));
    EXPECT_EQ(stored.value(QStringLiteral("kLargeValue")).toByteArray().size(), 4 << 20);
}

// A preference file that cannot be written says so in the system log with its fixed text, the
// path on a line of its own. A plain file in the package's place stops the write even for root.
TEST_F(CBDocumentPreferencesTest, AFailedWriteIsLoggedWithTheFixedText)
{
    const QString package = makePackage(QStringLiteral("Blocked.qdbx"));
    auto document = openAs<CBMusicDocument>(package, false);
    document->setPreference(QStringLiteral("changed"), QStringLiteral("kSomeKey"));
    // The real package is kept under another name so that the second half of the test can put it
    // back and save into it.
    const QString aside = package + QStringLiteral(".aside");
    ASSERT_TRUE(QDir().rename(package, aside));
    writeFile(package, "a file, not a folder");

    // Lines are matched by their ending because the log puts a prefix in front of the fixed text.
    const auto endingWith = [](const QStringList& lines, const QString& text) {
        return std::count_if(lines.begin(), lines.end(), [&text](const QString& line) { return line.endsWith(text); });
    };
    {
        // Scoped, so this catcher is gone before the second one below starts collecting and the
        // two sets of lines do not mix.
        CBWarningCatcher catcher;
        EXPECT_FALSE(document->savePreferencesToFile());
        const QStringList lines = catcher.lines();
        EXPECT_EQ(endingWith(lines, QStringLiteral(": Writing preference file failed!")), 1) << str(lines.join(u'\n'));
        EXPECT_EQ(endingWith(lines, QStringLiteral(": Writing preference file: ") + package + QStringLiteral("/preferences.plist")), 1);
    }

    ASSERT_TRUE(QFile::remove(package));
    ASSERT_TRUE(QDir().rename(aside, package));
    CBWarningCatcher catcher;
    // The change has to be still pending after the failed write. If that attempt had marked it as
    // saved, this call would have nothing to write and the value would be missing from the file.
    EXPECT_TRUE(document->savePreferencesToFile());
    EXPECT_EQ(endingWith(catcher.lines(), QStringLiteral("failed!")), 0);
    EXPECT_EQ(preferencesOnDisk(package).value(QStringLiteral("kSomeKey")), QVariant(QStringLiteral("changed")));
}

TEST_F(CBDocumentPreferencesTest, AnOldFolderSelectionBecomesTheMatchingFolderGroupSet)
{
    auto makeSets = [] {
        QVariantList sets;
        const QList<std::pair<const char*, QStringList>> definitions{
            {"u1", {QStringLiteral("Genre")}}, {"u2", {QStringLiteral("Artist"), QStringLiteral("Genre")}}};
        for (const auto& [uuid, keys] : definitions) {
            CBTestFolderGroupSet set;
            set.uuid = QString::fromLatin1(uuid);
            for (const QString& key : keys) {
                set.folders.append(new CBTestFolderGroup);
                set.folders.last()->folderKey = key;
            }
            // The set is archived while it is alive: it and its levels are destroyed at the end of
            // this pass, so the list must not refer to it.
            sets.append(CBKeyedArchiver::archivedObject(&set));
        }
        return sets;
    };
    struct Case
    {
        const char* name;
        QVariant old;
        QVariant current;
        bool asBytes;
        QString currentAfter;
    };
    const QVariant artistGenre = QVariantList{QStringLiteral("Artist"), QStringLiteral("Genre")};
    // The old selection Artist, Genre equals the levels of u2, while u1 has Genre alone. A set
    // that is already chosen wins over a match, so the third case stays at u1.
    const Case cases[] = {
        {"matching selection", artistGenre, {}, true, QStringLiteral("u2")},
        {"no folders", QVariantList{QStringLiteral("No folders")}, {}, true, QString()},
        {"a set already chosen", artistGenre, QStringLiteral("u1"), true, QStringLiteral("u1")},
        {"no match", QVariantList{QStringLiteral("Label")}, {}, true, QString()},
        // The sets are stored as the bytes of their archive; any other value is none of ours.
        {"not the bytes of an archive", artistGenre, {}, false, QString()},
    };
    auto document = openPlain(QStringLiteral("Folders.qdbx"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The false case stores the same sets as a plain list instead of archive bytes, so the
        // conversion has to leave the selection empty although a match is inside.
        const QVariant archived = c.asBytes ? QVariant(CBKeyedArchiver::archivedData(makeSets())) : QVariant(makeSets());
        defaults().setObject(archived, kPreferencesFolderGroupSets);
        // The old selection and the current set use keys numbered alike, both with 0 here, so the
        // conversion pairs one with the other.
        defaults().setObject(c.old, kPreferencesFolderArrayFormat.arg(0));
        defaults().setObject(c.current, kPreferencesCurrentFolderSetFormat.arg(0));
        document->convertSelectedFolderGroup();
        EXPECT_EQ(defaults().stringForKey(kPreferencesCurrentFolderSetFormat.arg(0)), c.currentAfter);
        // The sets are stored again as they were read, or left alone.
        EXPECT_EQ(defaults().objectForKey(kPreferencesFolderGroupSets), archived);
    }
}

TEST_F(CBDocumentPreferencesTest, ARetiredPickListMovesOnlyIntoAnExistingUserPickList)
{
    auto document = openPlain(QStringLiteral("Retired.qdbx"));
    CBManagedObjectContext* context = document->managedObjectContext();
    // Two values go into the retired list; the counts in the cases below are based on them.
    for (const char* value : {"Value A", "Value B"})
        ASSERT_TRUE(CBItem::newObjectWithEntityName(QStringLiteral("AlbumLookup1"), QString::fromLatin1(value), context));
    CBDocumentState* state = CBDocumentState::attach(context);
    const QString metaKey = CBUserDefinedField::generateMetaKey(context);
    // Creates the user pick list named "Retired" that the second case moves the values into. The
    // key generated above identifies it.
    ASSERT_TRUE(state->addUserDefinedField(metaKey, QStringLiteral("Retired"), 1, QStringLiteral("1"), 0, context));
    ASSERT_TRUE(context->save());

    auto count = [&](const char* entity) { return context->countForFetchRequest(CBFetchRequest(QString::fromLatin1(entity))); };
    struct Case
    {
        const char* field;
        qint64 retiredLeft;
        qint64 userValues;
    };
    // The order matters because both cases work on the same store. The unknown field must move
    // nothing and leave 2 and 0, so that the second case still finds both values and ends with 0
    // and 2.
    for (const Case& c : {Case{"No Such Field", 2, 0}, Case{"Retired", 0, 2}}) {
        SCOPED_TRACE(c.field);
        document->emptyLookupField(QStringLiteral("AlbumLookup1"), QString::fromLatin1(c.field), QStringLiteral("1"));
        EXPECT_EQ(count("AlbumLookup1"), c.retiredLeft);
        EXPECT_EQ(count("UserDefinedLookupItem"), c.userValues);
    }
    QStringList moved;
    for (CBManagedObject* value : context->executeFetchRequest(CBFetchRequest(QStringLiteral("UserDefinedLookupItem")))) {
        // A moved value is tied to its new list by the field's key, so this must be the one
        // generated above and not the field's title.
        EXPECT_EQ(value->valueForKey(QStringLiteral("FieldMetaKey")).toString(), metaKey);
        moved.append(value->valueForKeyPath(QStringLiteral("Delegate.DisplayName")).toString());
    }
    // The fetch asks for no order, so the names are sorted before they are compared.
    moved.sort();
    EXPECT_EQ(moved, (QStringList{QStringLiteral("Value A"), QStringLiteral("Value B")}));
}

TEST_F(CBDocumentPreferencesTest, SearchStringsAreRegeneratedOncePerCollection)
{
    PackageContents contents;
    // The fixture's default contents have this flag set. Without it the collection counts as not
    // yet regenerated.
    contents.preferences->remove(kCheckForOldSearchStrings);
    const QString package = makePackage(QStringLiteral("Search.qdbx"), contents);
    // Overwrites the search texts through a coordinator of its own. It is called only while no
    // document has the package open, so no document holds older values in memory.
    auto plantStale = [&] {
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        ASSERT_TRUE(coordinator->addPersistentStore(package + QStringLiteral("/Music_data")));
        CBManagedObjectContext context(coordinator);
        for (CBManagedObject* text : context.executeFetchRequest(CBFetchRequest(QStringLiteral("SearchString"))))
            text->setValueForKey(QStringLiteral("stale"), QStringLiteral("SearchString"));
        ASSERT_TRUE(context.save());
    };
    // A new coordinator reads what is in the store, independent of the document that was opened
    // before.
    auto storedTexts = [&] {
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        EXPECT_TRUE(coordinator->addPersistentStore(package + QStringLiteral("/Music_data")));
        CBManagedObjectContext context(coordinator);
        QStringList texts;
        for (CBManagedObject* album : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
            texts.append(album->valueForKeyPath(QStringLiteral("SearchString.SearchString")).toString());
        return texts;
    };
    plantStale();
    ASSERT_EQ(storedTexts(), (QStringList{QStringLiteral("stale"), QStringLiteral("stale")}));

    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    // 0.5 has an exact binary form, so comparing floats for equality works here.
    EXPECT_EQ(document->regenerateStringsProgress(), 0.5f);
    document->close();
    const QStringList regenerated = storedTexts();
    ASSERT_EQ(regenerated.size(), 2);
    EXPECT_TRUE(regenerated[0].contains(QStringLiteral("Blue Hour"))) << str(regenerated[0]);
    EXPECT_TRUE(regenerated[1].contains(QStringLiteral("Kind of Green"))) << str(regenerated[1]);
    EXPECT_EQ(preferencesOnDisk(package).value(kCheckForOldSearchStrings), QVariant(true));

    // The texts are stale again but the flag is now set, so the second open must leave them alone:
    // the flag decides, not the state of the texts.
    plantStale();
    document = open(package);
    ASSERT_TRUE(document);
    document->close();
    EXPECT_EQ(storedTexts(), (QStringList{QStringLiteral("stale"), QStringLiteral("stale")}));
}

TEST_F(CBDocumentPreferencesTest, RegeneratingOnRequestAsksFirst)
{
    auto document = openPlain(QStringLiteral("Ask.qdbx"));
    CBManagedObjectContext* context = document->managedObjectContext();
    auto texts = [&] { return context->countForFetchRequest(CBFetchRequest(QStringLiteral("SearchString"))); };
    const qint64 before = texts();
    ASSERT_EQ(before, 2);
    // The answer is queued before the call, because the scripted runner needs it at the moment the
    // alert comes up.
    CBModalRunner::shared().answerAlert(CBAlertSecondButtonReturn); // Cancel
    document->regenerateSearchStringsWithAlert(true);
    EXPECT_FALSE(context->hasChanges());
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn); // Yes
    document->regenerateSearchStringsWithAlert(true);
    // Regenerating must not leave extra entries behind, so there are still two texts for the two
    // albums.
    EXPECT_EQ(texts(), before);
    EXPECT_FALSE(context->hasChanges()); // regenerated and saved
    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    // The cancelled alert is recorded as well as the confirmed one.
    ASSERT_EQ(waits.size(), 2);
    EXPECT_EQ(waits[0].title, QStringLiteral("Regenerating Search Strings"));
}

TEST_F(CBDocumentPreferencesTest, RepairsMendOnlyTheCollectiblesThatNeedIt)
{
    auto document = openPlain(QStringLiteral("Repairs.qdbx"));
    CBAlbum* blue = albumTitled(document.get(), QStringLiteral("Blue Hour"));
    CBAlbum* green = albumTitled(document.get(), QStringLiteral("Kind of Green"));
    ASSERT_TRUE(blue && green);
    // Read before the repairs, both to show that a hash already present is kept and to look the
    // album up by it later.
    const QString greenHash = green->ConnectHash();

    // An empty hash marks the album as needing repair; it gets a new one of 32 characters.
    blue->setConnectHash(QString());
    document->fixAllConnectHash();
    EXPECT_EQ(blue->ConnectHash().size(), 32);
    EXPECT_EQ(green->ConnectHash(), greenHash);

    // Only the value -999 is cleared, so one album gets it and the other an ordinary number that
    // has to survive.
    blue->setTAVID(QStringLiteral("-999"));
    green->setTAVID(QStringLiteral("123"));
    document->clearTAVID999();
    EXPECT_TRUE(blue->TAVID().isEmpty());
    EXPECT_EQ(green->TAVID(), QStringLiteral("123"));

    // Makes a duplicate. The checks ask only that the two numbers differ and are at least 1, so
    // they do not depend on which album is renumbered.
    green->setUniqueID(blue->UniqueID());
    document->fixCollectiblesUniqueIDs();
    EXPECT_NE(green->UniqueID(), blue->UniqueID());
    EXPECT_GE(green->UniqueID(), 1);
    EXPECT_GE(blue->UniqueID(), 1);

    CBManagedObject* companion = blue->ItemDelegate();
    ASSERT_TRUE(companion);
    // The link is cut before the companion is deleted, so the album does not keep pointing at a
    // deleted object and the repair finds it without one.
    blue->setValueForKey(QVariant(), QStringLiteral("ItemDelegate"));
    document->managedObjectContext()->deleteObject(companion);
    document->generateItemDelegateForEntity(QStringLiteral("Album"));
    EXPECT_TRUE(blue->ItemDelegate());
    EXPECT_GE(blue->UniqueID(), 1);
    // The repair saves its own work, and with it the edits made earlier in this test in the same
    // context.
    EXPECT_FALSE(document->managedObjectContext()->hasChanges());

    // Found by its sync identity, in the main context and in a context of its own.
    EXPECT_EQ(document->getCollectibleWithConnectHash(greenHash, document->managedObjectContext()), green);
    auto background = document->managedObjectContextFromMainStore();
    // Another context has its own object for the same album, so the result is compared by title
    // and not by pointer. The background context must stay alive as long as found is used.
    CBCollectible* found = document->getCollectibleWithConnectHash(greenHash, background.get());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Title(), QStringLiteral("Kind of Green"));
    EXPECT_EQ(document->getCollectibleWithConnectHash(QStringLiteral("no such hash"), document->managedObjectContext()), nullptr);

    green->setDirty(true);
    EXPECT_EQ(document->dirtyCollectibles(), QList<CBCollectible*>{green});
}

// ---- Proxy rows ----

TEST_F(CBDocumentPreferencesTest, ProxyRowsAreMadeByClassNameAndCachedOnlyWhenStored)
{
    // The first column names the entity, the second the key that proxiesForKey takes, and the
    // fourth the row class. Each entry after the first breaks or empties one of these: an unknown
    // class, an entity without objects, an unknown entity.
    const _CBProxyMetadata rows[] = {
        {"Genre", "TestGenre", "DisplayName", "CBTestProxyRow", "genresProxy"},
        {"Genre", "MissingClass", "DisplayName", "CBNoSuchProxyRow", "genresProxy"},
        {"Studio", "EmptyStudio", "DisplayName", "CBTestProxyRow", "studiosProxy"},
        {"NoSuchEntity", "NoEntity", "DisplayName", "CBTestProxyRow", "nothing"},
    };
    delegate.initProxyMetadata(rows, int(std::size(rows)));
    auto document = openPlain(QStringLiteral("Proxies.qdbx"));
    CBManagedObjectContext* context = document->managedObjectContext();
    // Rock is created before Jazz, so the order Jazz, Rock expected below cannot come from the
    // order of creation.
    CBManagedObject* rock = CBItem::newObjectWithEntityName(QStringLiteral("Genre"), QStringLiteral("Rock"), context);
    CBManagedObject* jazz = CBItem::newObjectWithEntityName(QStringLiteral("Genre"), QStringLiteral("Jazz"), context);
    ASSERT_TRUE(context->save());

    CBWarningCatcher warnings;
    // No list and an empty list are different results. An unknown key or row class gives no list;
    // an entity with no objects, or one the model does not know, gives an empty or at least
    // present list.
    EXPECT_FALSE(document->proxiesForKey(QStringLiteral("NotAKey")));
    EXPECT_FALSE(document->proxiesForKey(QStringLiteral("MissingClass")));
    ASSERT_TRUE(document->proxiesForKey(QStringLiteral("EmptyStudio")));
    EXPECT_TRUE(document->proxiesForKey(QStringLiteral("EmptyStudio"))->isEmpty());
    ASSERT_TRUE(document->proxiesForKey(QStringLiteral("NoEntity")));
    EXPECT_TRUE(warnings.all().contains(QStringLiteral("Entity with name NoSuchEntity does not exist!")));

    const std::optional<CBProxyList> made = document->proxiesForKey(QStringLiteral("TestGenre"));
    ASSERT_TRUE(made);
    ASSERT_EQ(made->size(), 2);
    // One row is made per genre, each holding just that object.
    EXPECT_EQ(static_cast<CBTestProxyRow*>(made->at(0).get())->items, QVariantList{CBVariant(jazz)});
    EXPECT_EQ(static_cast<CBTestProxyRow*>(made->at(1).get())->items, QVariantList{CBVariant(rock)});
    // Not cached: every call makes new rows.
    EXPECT_NE(document->proxiesForKey(QStringLiteral("TestGenre"))->at(0), made->at(0));

    // From here the key returns the stored rows, so the first pointer matches the one in made.
    document->storeProxies(made, QStringLiteral("TestGenre"));
    EXPECT_EQ(document->proxiesForKey(QStringLiteral("TestGenre"))->at(0), made->at(0));
    auto extra = std::make_shared<CBTestProxyRow>();
    document->addProxy(extra, QStringLiteral("TestGenre"));
    // Adding to a key without metadata starts a list for it, which is why one row is found below
    // where there was no list before.
    document->addProxy(extra, QStringLiteral("NotAKey"));
    EXPECT_EQ(document->proxiesForKey(QStringLiteral("TestGenre"))->size(), 3);
    EXPECT_EQ(document->proxiesForKey(QStringLiteral("NotAKey"))->size(), 1);
    document->resetProxyForKey(QStringLiteral("TestGenre"));
    // The stored list of three, with the extra row, is dropped and the two genre rows are made
    // afresh.
    EXPECT_EQ(document->proxiesForKey(QStringLiteral("TestGenre"))->size(), 2);
    EXPECT_NE(document->proxiesForKey(QStringLiteral("TestGenre"))->at(0), made->at(0));
    // Clears the lists of all keys. NotAKey has no metadata to build rows from, so it returns to
    // having no list.
    document->resetProxies();
    EXPECT_FALSE(document->proxiesForKey(QStringLiteral("NotAKey")));
}

TEST_F(CBDocumentPreferencesTest, ThePackagesFolderIsShownThroughTheOpener)
{
    auto document = openPlain(QStringLiteral("Shown.qdbx"));
    QList<QUrl> opened;
    // The opener takes the place of the system's file browser and returns true for success. It
    // refers to the local list opened, so it must not be called after this test; TearDown resets
    // it.
    CBDocument::setURLOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    document->openDatabaseFolder();
    // The folder passed on is the one that contains the package, not the package itself.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(folder.path())});
}

} // namespace
