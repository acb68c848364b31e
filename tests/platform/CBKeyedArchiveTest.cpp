/*
 * Checks that objects which store themselves by key survive a trip into a property-list file and
 * back, and that whatever cannot be stored or read is dropped or reported while the rest goes
 * through. Two small classes write their fields in encodeWithCoder and pick them up in
 * initWithCoder under the same keys, and the larger one nests the smaller one and itself.
 * Unarchiving hands out raw pointers inside variants, so the tests that make objects give the
 * result to a holder that deletes them at the end.
 */
#include "platform/CBKeyedArchive.h"
#include "platform/CBPropertyList.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Small archivable classes standing for the folder-group and column sets that use archives.

class KeyedArchiveTestColumn : public CBObject, public CBCoding
{
    CB_OBJECT(KeyedArchiveTestColumn)
public:
    QString key;
    qlonglong width = 0;
    bool visible = false;

    void encodeWithCoder(CBKeyedArchiver& coder) const override
    {
        coder.encodeValue(key, QStringLiteral("key"));
        coder.encodeValue(width, QStringLiteral("width"));
        coder.encodeValue(visible, QStringLiteral("visible"));
    }
    void initWithCoder(const CBKeyedUnarchiver& coder) override
    {
        key = coder.decodeString(QStringLiteral("key"));
        width = coder.decodeInteger(QStringLiteral("width"));
        visible = coder.decodeBool(QStringLiteral("visible"));
    }
};
CB_REGISTER_CLASS(KeyedArchiveTestColumn, CBObject) {}

class KeyedArchiveTestSet : public CBObject, public CBCoding
{
    CB_OBJECT(KeyedArchiveTestSet)
public:
    // Deletes the columns, which are raw pointers; the two unique_ptr members free themselves. The
    // parent is left alone, since a child that deleted it would destroy its own owner.
    ~KeyedArchiveTestSet() override { qDeleteAll(columns); }

    QString name;
    QDateTime created;
    QVariantMap options;
    QList<CBObject*> columns;                   // owned
    std::unique_ptr<CBObject> sortColumn;       // owned, nested object
    std::unique_ptr<CBObject> child;            // owned, nested set
    const CBObject* parent = nullptr;           // not owned: a reference back up
    // Tells a sort column that was absent from the archive from one that was there but could not
    // be made, as sortColumn is null in both cases.
    bool hadSortColumnKey = false;

    void encodeWithCoder(CBKeyedArchiver& coder) const override
    {
        coder.encodeValue(name, QStringLiteral("name"));
        coder.encodeValue(created, QStringLiteral("created"));
        coder.encodeValue(options, QStringLiteral("options"));
        coder.encodeValue(CBVariantList(columns), QStringLiteral("columns"));
        // A null pointer writes no key: the set named "empty" below has no sort column and comes
        // back with hadSortColumnKey false.
        coder.encodeObject(sortColumn.get(), QStringLiteral("sortColumn"));
        coder.encodeObject(child.get(), QStringLiteral("child"));
        // Written so that a child pointing up at its owner forms a cycle for the archiver to
        // break. initWithCoder does not read this key, so parent stays null in a decoded set.
        coder.encodeObject(parent, QStringLiteral("parent"));
    }
    void initWithCoder(const CBKeyedUnarchiver& coder) override
    {
        name = coder.decodeString(QStringLiteral("name"));
        created = coder.decodeValue(QStringLiteral("created")).toDateTime();
        options = coder.decodeValue(QStringLiteral("options")).toMap();
        // An invalid variant reads as an empty list and adds nothing. Each appended pointer
        // becomes the set's to delete.
        for (const QVariant& column : coder.decodeValue(QStringLiteral("columns")).toList())
            columns.append(CBObjectFromVariant(column));
        hadSortColumnKey = coder.containsValueForKey(QStringLiteral("sortColumn"));
        sortColumn.reset(coder.decodeObject(QStringLiteral("sortColumn")));
        child.reset(coder.decodeObject(QStringLiteral("child")));
    }
};
CB_REGISTER_CLASS(KeyedArchiveTestSet, CBObject) {}

// Registered, but it cannot archive itself.
class KeyedArchiveTestPlain : public CBObject
{
    CB_OBJECT(KeyedArchiveTestPlain)
};
CB_REGISTER_CLASS(KeyedArchiveTestPlain, CBObject) {}

namespace {

// The caller must hand the result to something that deletes it, here a set's columns list or its
// sortColumn.
KeyedArchiveTestColumn* column(const QString& key, qlonglong width, bool visible)
{
    auto* result = new KeyedArchiveTestColumn;
    result->key = key;
    result->width = width;
    result->visible = visible;
    return result;
}

// Owns what an unarchive made.
struct Made
{
    // Takes a lone object as well as a list of them, and skips entries that hold no object. Only
    // the top level is collected: nested columns and children belong to the sets that decoded
    // them, and taking them here too would delete them twice.
    explicit Made(const QVariant& value)
    {
        if (CBIsObjectVariant(value))
            objects.emplace_back(CBObjectFromVariant(value));
        for (const QVariant& item : value.toList())
            if (CBIsObjectVariant(item))
                objects.emplace_back(CBObjectFromVariant(item));
    }
    std::vector<std::unique_ptr<CBObject>> objects;
};

} // namespace

TEST(CBKeyedArchive, NestedObjectsAndListsComeBackFromAFile)
{
    KeyedArchiveTestSet first;
    // Angle brackets, an ampersand and quotes have a meaning in XML, so the name comes back intact
    // only if writer and reader agree on escaping.
    first.name = QStringLiteral("Default <columns> & \"sorts\"");
    // UTC keeps the comparison after reading independent of the time zone of the machine.
    first.created = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    // The limit is 8589934592, more than 32 bits hold; cut down to a 32-bit integer it would read
    // back as 0.
    first.options = {{QStringLiteral("ascending"), true}, {QStringLiteral("limit"), qlonglong(1) << 33}};
    first.columns = {column(QStringLiteral("Title"), 220, true), column(QStringLiteral("Artist"), -1, false)};
    first.sortColumn.reset(column(QStringLiteral("Year"), 60, true));
    auto* child = new KeyedArchiveTestSet;
    child->name = QStringLiteral("child");
    child->columns = {column(QStringLiteral("Genre"), 80, true)};
    first.child.reset(child);
    KeyedArchiveTestSet second;
    second.name = QStringLiteral("empty");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sets.tav"));
    QString error;
    ASSERT_TRUE(CBKeyedArchiver::archiveRootObjectToFile(QVariantList{CBVariant(&first), CBVariant(&second)}, path, &error))
        << error.toStdString();

    // The file is a plain property list naming each object's class.
    const std::optional<QVariant> plist = CBPropertyList::readFile(path);
    // Reading with the property-list reader instead of the unarchiver checks the stored form by
    // itself: a map per object, with its class name under "$class" and nested objects as maps
    // inside it.
    ASSERT_TRUE(plist.has_value());
    const QVariantMap firstArchive = plist->toList().value(0).toMap();
    EXPECT_EQ(firstArchive.value(QStringLiteral("$class")), QStringLiteral("KeyedArchiveTestSet"));
    EXPECT_EQ(firstArchive.value(QStringLiteral("columns")).toList().value(1).toMap().value(QStringLiteral("$class")),
              QStringLiteral("KeyedArchiveTestColumn"));

    const std::optional<QVariant> root = CBKeyedUnarchiver::unarchiveRootObjectWithFile(path, &error);
    ASSERT_TRUE(root.has_value()) << error.toStdString();
    // Takes ownership before the next ASSERT, which returns from the test on failure and would
    // otherwise leak the objects. The pointers read from sets below are borrowed from here.
    Made made(*root);
    const QVariantList sets = root->toList();
    ASSERT_EQ(sets.size(), 2);
    auto* back = CBCast<KeyedArchiveTestSet>(sets[0]);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, &first);
    EXPECT_EQ(back->name, first.name);
    EXPECT_EQ(back->created, first.created);
    EXPECT_EQ(back->options.value(QStringLiteral("limit")), qlonglong(1) << 33);
    EXPECT_EQ(back->options.value(QStringLiteral("ascending")), true);
    ASSERT_EQ(back->columns.size(), 2);
    auto* title = dynamic_cast<KeyedArchiveTestColumn*>(back->columns[0]);
    auto* artist = dynamic_cast<KeyedArchiveTestColumn*>(back->columns[1]);
    ASSERT_TRUE(title && artist);
    EXPECT_EQ(title->key, QStringLiteral("Title"));
    EXPECT_EQ(title->width, 220);
    EXPECT_TRUE(title->visible);
    EXPECT_EQ(artist->key, QStringLiteral("Artist"));
    EXPECT_EQ(artist->width, -1);
    EXPECT_FALSE(artist->visible);
    auto* sort = dynamic_cast<KeyedArchiveTestColumn*>(back->sortColumn.get());
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(sort->key, QStringLiteral("Year"));
    auto* backChild = dynamic_cast<KeyedArchiveTestSet*>(back->child.get());
    ASSERT_NE(backChild, nullptr);
    EXPECT_EQ(backChild->name, QStringLiteral("child"));
    ASSERT_EQ(backChild->columns.size(), 1);
    EXPECT_EQ(dynamic_cast<KeyedArchiveTestColumn*>(backChild->columns[0])->key, QStringLiteral("Genre"));
    EXPECT_EQ(backChild->child, nullptr);
    EXPECT_FALSE(backChild->created.isValid());

    auto* empty = CBCast<KeyedArchiveTestSet>(sets[1]);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->name, QStringLiteral("empty"));
    EXPECT_TRUE(empty->columns.isEmpty());
    EXPECT_FALSE(empty->hadSortColumnKey);
    EXPECT_EQ(empty->sortColumn, nullptr);
}

// Unknown class names, classes that cannot unarchive and broken class entries give nil for that
// value and are left out of lists; the rest of the archive still reads.
TEST(CBKeyedArchive, UnknownClassesGiveNil)
{
    // The archives here are maps written by hand, since the archiver would not produce a class
    // name that no class answers to. Width and visible are absent from this one, and it still has
    // to be read.
    const QVariantMap known{{QStringLiteral("$class"), QStringLiteral("KeyedArchiveTestColumn")},
                            {QStringLiteral("key"), QStringLiteral("Title")}};
    const QVariantMap unknown{{QStringLiteral("$class"), QStringLiteral("NoSuchClassAnywhere")},
                              {QStringLiteral("key"), QStringLiteral("x")}};
    const QVariantMap notCoding{{QStringLiteral("$class"), QStringLiteral("KeyedArchiveTestPlain")}};
    const QVariantMap abstractRoot{{QStringLiteral("$class"), QStringLiteral("CBObject")}};
    const QVariantMap badClass{{QStringLiteral("$class"), qlonglong(5)}};
    // The set itself is sound but nearly everything inside it is not: one of its five columns can
    // be made, and neither the sort column nor the child can.
    const QVariantMap set{{QStringLiteral("$class"), QStringLiteral("KeyedArchiveTestSet")},
                          {QStringLiteral("name"), QStringLiteral("survivor")},
                          {QStringLiteral("sortColumn"), unknown},
                          {QStringLiteral("child"), notCoding},
                          {QStringLiteral("columns"), QVariantList{unknown, known, badClass, notCoding, abstractRoot}}};

    const QVariant list = CBKeyedUnarchiver::unarchivedValue(QVariantList{unknown, set, notCoding});
    Made made(list);
    // Three entries go in and one comes out, because lists close up over entries that yield
    // nothing instead of keeping nil in their place.
    ASSERT_EQ(list.toList().size(), 1);
    auto* back = CBCast<KeyedArchiveTestSet>(list.toList()[0]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, QStringLiteral("survivor"));
    EXPECT_TRUE(back->hadSortColumnKey);
    EXPECT_EQ(back->sortColumn, nullptr);
    EXPECT_EQ(back->child, nullptr);
    // Only the known entry is left, so it moves from index 1 in the archive to index 0.
    ASSERT_EQ(back->columns.size(), 1);
    EXPECT_EQ(dynamic_cast<KeyedArchiveTestColumn*>(back->columns[0])->key, QStringLiteral("Title"));

    for (const QVariantMap& archive : {unknown, notCoding, abstractRoot, badClass}) {
        EXPECT_EQ(CBKeyedUnarchiver::unarchivedObject(archive), nullptr);
        EXPECT_TRUE(CBIsNil(CBKeyedUnarchiver::unarchivedValue(archive)));
    }

    // A file whose root is of an unknown class reads, and gives nil.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unknown.tav"));
    ASSERT_TRUE(CBPropertyList::writeFile(path, unknown));
    const std::optional<QVariant> root = CBKeyedUnarchiver::unarchiveRootObjectWithFile(path);
    // An optional with a value means the file was read; the nil inside it means its root could not
    // be made. A file that cannot be parsed gives an empty optional instead.
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(CBIsNil(*root));
}

// Objects that cannot archive themselves are left out, and a reference back to an object still
// being archived ends the recursion instead of overflowing the stack.
TEST(CBKeyedArchive, LeavesOutWhatItCannotArchive)
{
    KeyedArchiveTestPlain plain;
    KeyedArchiveTestSet set;
    set.name = QStringLiteral("parent");
    auto* child = new KeyedArchiveTestSet;
    child->name = QStringLiteral("child");
    child->parent = &set;
    set.child.reset(child);
    set.columns = {column(QStringLiteral("Title"), 1, true)};
    set.options = {{QStringLiteral("plain"), CBVariant(&plain)}, {QStringLiteral("kept"), 1}};

    const QVariant archived = CBKeyedArchiver::archivedValue(
        QVariantList{CBVariant(&plain), CBVariant(&set), CBVariant(nullptr)});
    const QVariantList list = archived.toList();
    ASSERT_EQ(list.size(), 1);
    const QVariantMap setArchive = list[0].toMap();
    EXPECT_EQ(setArchive.value(QStringLiteral("options")).toMap().keys(), QStringList{QStringLiteral("kept")});
    const QVariantMap childArchive = setArchive.value(QStringLiteral("child")).toMap();
    EXPECT_EQ(childArchive.value(QStringLiteral("name")), QStringLiteral("child"));
    // The set was still being archived when its child reached this reference, so the key is
    // missing.
    EXPECT_FALSE(childArchive.contains(QStringLiteral("parent")));
    EXPECT_TRUE(CBKeyedArchiver::archivedObject(&plain).isEmpty());
    // The same object archived again afterwards is archived in full.
    EXPECT_EQ(CBKeyedArchiver::archivedObject(&set).value(QStringLiteral("name")), QStringLiteral("parent"));

    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(CBKeyedArchiver::archiveRootObjectToFile(CBVariant(&plain), dir.filePath(QStringLiteral("x.tav")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.tav"))));
}

TEST(CBKeyedArchive, MalformedArchiveFileGivesAnError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.tav"));
    {
        // The inner scope closes the file, so the text is flushed to disk before it is read below.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The dict and the plist are never closed, which makes the XML malformed.
        file.write("<plist><dict><key>$class</key>");
    }
    QString error;
    EXPECT_FALSE(CBKeyedUnarchiver::unarchiveRootObjectWithFile(path, &error).has_value());
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_FALSE(CBKeyedUnarchiver::unarchiveRootObjectWithFile(dir.filePath(QStringLiteral("none.tav"))).has_value());
}
