/*
 * Checks that sorting by descriptors gives a stable, predictable order, by building short lists,
 * sorting them in place and comparing one column read back with the expected sequence. Most rows
 * are plain key-value maps; two small object classes supply rows that answer keys and compare
 * themselves through registered operations. Several tests also call the pairwise comparison
 * directly, and two of them require a stable sort built on it to agree with the list sort.
 * Comparators are registered under selector names through static calls, so the tests use names of
 * their own, and the test that changes the default locale puts it back.
 */
#include "platform/CBObject.h"
#include "store/CBSortDescriptor.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <deque>
#include <gtest/gtest.h>
#include <thread>

// A row that knows how to order itself against another by its own operation.
class SortTestRow : public CBObject
{
    CB_OBJECT(SortTestRow)
public:
    QString title;
    int kind = 0;
};

CB_REGISTER_CLASS(SortTestRow, CBObject)
{
    cls.addKey(QStringLiteral("title"), [](const CBObject* o) { return QVariant(static_cast<const SortTestRow*>(o)->title); });
    // The other row arrives as the first argument and only the sign of the result matters. Kind
    // decides first and title, ignoring case, breaks ties: (1, "Zed") against (2, "A") gives -1
    // although "A" is the smaller title.
    cls.addOperation(QStringLiteral("sortCompare:"), [](CBObject* self, const QVariantList& args) {
        auto* a = static_cast<SortTestRow*>(self);
        auto* b = CBCast<SortTestRow>(args.value(0));
        // An argument that is absent or of another class fails the cast; answering 1 puts this row
        // after it instead of dereferencing null.
        if (!b)
            return QVariant(1);
        if (a->kind != b->kind)
            return QVariant(a->kind < b->kind ? -1 : 1);
        return QVariant(QString::compare(a->title, b->title, Qt::CaseInsensitive));
    });
}

// A list row as the main list has them: at a "_columnKey" key it answers itself, and an
// operation orders two rows by their name.
class SortTestColumnRow : public CBObject
{
    CB_OBJECT(SortTestColumnRow)
public:
    // Held as a QVariant so that a null one can stand for a row without a year.
    QVariant year;
    QString name;
    QVariant valueForUndefinedKey(const QString& key) const override
    {
        // Handing out the row itself lets a comparison under such a key receive whole rows, which
        // is what "compareRows:" needs. The method is const, hence the const_cast. Other unknown
        // keys answer nil.
        return key.endsWith(u"_columnKey") ? CBVariant(const_cast<SortTestColumnRow*>(this)) : QVariant();
    }
};

CB_REGISTER_CLASS(SortTestColumnRow, CBObject)
{
    // The plain key beside "Year_columnKey": it yields the stored value, so a row whose year is
    // missing can be told apart even though its column key answers the row.
    cls.addKey(QStringLiteral("Year"), [](const CBObject* o) { return static_cast<const SortTestColumnRow*>(o)->year; });
    cls.addKey(QStringLiteral("name"), [](const CBObject* o) { return QVariant(static_cast<const SortTestColumnRow*>(o)->name); });
    cls.addOperation(QStringLiteral("compareRows:"), [](CBObject* self, const QVariantList& args) {
        auto* other = CBCast<SortTestColumnRow>(args.value(0));
        return QVariant(other ? QString::compare(static_cast<SortTestColumnRow*>(self)->name, other->name) : 1);
    });
}

namespace {

// The option is off unless set, so this builds the descriptor and turns it on in one expression,
// usable inside an initializer list.
CBSortDescriptor missingLast(const QString& key, bool ascending = true, const QString& selector = QStringLiteral("compare:"))
{
    CBSortDescriptor d(key, ascending, selector);
    d.setMissingValuesLast(true);
    return d;
}

QVariant row(const QVariantMap& values)
{
    return values;
}

QStringList column(const QVariantList& objects, const QString& key)
{
    // A key that is absent and one holding a null QVariant both read as "nil", so expected lists
    // can show where missing values ended up.
    QStringList out;
    for (const QVariant& o : objects)
        out << (CBIsNil(CBValueForKeyPath(o, key)) ? QStringLiteral("nil") : CBValueForKeyPath(o, key).toString());
    return out;
}

TEST(CBSortDescriptor, SortsByEachDescriptorInTurnAndKeepsTheOrderOfEqualRows)
{
    QVariantList albums = {
        row({{"Artist", "Miles Davis"}, {"Year", 1959}, {"Id", "a"}}),
        row({{"Artist", "john coltrane"}, {"Year", 1960}, {"Id", "b"}}),
        row({{"Artist", "MILES DAVIS"}, {"Year", 1970}, {"Id", "c"}}),
        row({{"Artist", "John Coltrane"}, {"Year", 1960}, {"Id", "d"}}),
        row({{"Artist", "Miles Davis"}, {"Year", 1959}, {"Id", "e"}}),
        row({{"Artist", "miles davis"}, {"Year", 1959}, {"Id", "f"}}),
    };
    CBSortDescriptor::sortList(albums, {CBSortDescriptor("Artist", true, "caseInsensitiveCompare:"),
                                        CBSortDescriptor("Year", false)});
    // Coltrane first; within Davis 1970 before 1959; equal rows keep their order (b d, a e f).
    EXPECT_EQ(column(albums, "Id"), QStringList({"b", "d", "c", "a", "e", "f"}));

    // One descriptor after another, the same stable order.
    QVariantList again = albums;
    // Reversing the ids first gives f e d c b a. The second sort finds d and b equal, and f, e and
    // a equal, so they must come out in that reversed order; a sort that is not stable could pass
    // the first check by luck but not both.
    CBSortDescriptor::sortList(again, {CBSortDescriptor("Id", false)});
    CBSortDescriptor::sortList(again, {CBSortDescriptor("Artist", true, "caseInsensitiveCompare:"),
                                       CBSortDescriptor("Year", false)});
    EXPECT_EQ(column(again, "Id"), QStringList({"d", "b", "c", "f", "e", "a"}));
}

TEST(CBSortDescriptor, WholeNumbersSortAsTheirComparison)
{
    // Columns of whole numbers are compared as numbers read out once; any other value in the
    // column (a fraction, a text, nil) leaves the column to the comparison of values. Either way
    // the order is a stable sort by the descriptors' own comparison.
    const QVariantList columns[] = {
        {qlonglong(5), 3, qlonglong(-2), qlonglong(9007199254740993LL), 3, qlonglong(9007199254740992LL), qlonglong(5), 0},
        {qlonglong(5), 3, 2.5, qlonglong(-1), 3, qlonglong(2)},
        {qlonglong(5), QStringLiteral("4"), qlonglong(7), qlonglong(4)},
        {qlonglong(5), QVariant(), qlonglong(1), QVariant(), qlonglong(5)},
    };
    // Each column runs in both directions and with missing values at either end, 16 combinations
    // in all. In the first column 9007199254740993 and 9007199254740992 differ by one but become
    // the same number when converted to double.
    for (const QVariantList& values : columns)
        for (bool ascending : {true, false})
            for (bool missingLast : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1 values %2 %3").arg(values.size()).arg(ascending).arg(missingLast).toStdString());
                QVariantList rows;
                // Rank alternates 0 and 1, so every column has ties that only N can settle. Id
                // records the starting position, which shows whether rows equal in both were kept
                // in order.
                for (qsizetype i = 0; i < values.size(); ++i)
                    rows.append(row({{"N", values[i]}, {"Rank", int(i % 2)}, {"Id", QString::number(i)}}));
                CBSortDescriptor byNumber(QStringLiteral("N"), ascending);
                byNumber.setMissingValuesLast(missingLast);
                // Rank runs opposite to N, so a direction applied to the whole sort instead of to
                // each descriptor would show up.
                const QList<CBSortDescriptor> descriptors = {CBSortDescriptor(QStringLiteral("Rank"), !ascending), byNumber};
                QVariantList expected = rows;
                // The reference order: the first descriptor with a nonzero result decides.
                // compareObjects already accounts for the direction, so its sign is used as it is,
                // and full ties return false to leave the order to the stable sort.
                std::stable_sort(expected.begin(), expected.end(), [&](const QVariant& a, const QVariant& b) {
                    for (const CBSortDescriptor& d : descriptors)
                        if (const int c = d.compareObjects(a, b))
                            return c < 0;
                    return false;
                });
                QVariantList sorted = rows;
                CBSortDescriptor::sortList(sorted, descriptors);
                EXPECT_EQ(column(sorted, "Id"), column(expected, "Id"));
            }
}

TEST(CBSortDescriptor, NilSortsFirstAscendingAndLastDescending)
{
    QVariantList rows = {row({{"Rank", 3}}), row({}), row({{"Rank", 1}}), row({{"Rank", QVariant()}}), row({{"Rank", -2}})};
    CBSortDescriptor::sortList(rows, {CBSortDescriptor("Rank")});
    EXPECT_EQ(column(rows, "Rank"), QStringList({"nil", "nil", "-2", "1", "3"}));
    CBSortDescriptor::sortList(rows, {CBSortDescriptor("Rank", false)});
    EXPECT_EQ(column(rows, "Rank"), QStringList({"3", "1", "-2", "nil", "nil"}));

    // Comparators, built in or registered, never see nil.
    std::atomic<int> nilSeen{0};
    // Counts calls that receive nil on either side. The rows sorted with it hold two nil values,
    // so the count stays 0 only if nil is settled before the comparator is called.
    CBSortDescriptor::registerComparator("sortTestNilCheck:", [&](const QVariant& a, const QVariant& b) {
        if (CBIsNil(a) || CBIsNil(b))
            ++nilSeen;
        return CBCompareValues(a, b);
    });
    CBSortDescriptor::sortList(rows, {CBSortDescriptor("Rank", true, "sortTestNilCheck:")});
    EXPECT_EQ(nilSeen.load(), 0);
    EXPECT_EQ(column(rows, "Rank").first(), "nil");
    // The same rule for a built-in text comparison: the missing side is placed first with -1
    // without comparing it as text.
    EXPECT_EQ(CBSortDescriptor("Rank", true, "localizedCompare:").compareObjects(row({}), row({{"Rank", 1}})), -1);
}

TEST(CBSortDescriptor, BuiltInComparisons)
{
    // A default-constructed QLocale takes the current default, so this must come before setDefault
    // to have the earlier locale to restore. The checks below are EXPECTs, which carry on after a
    // failure, so the restoring line is still reached.
    QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QStringList names = {"émile", "Banana", "apple", "Eddie", "cherry", "Frank"};
    // Builds new rows from the names on each call, so no selector starts from the order another
    // one left behind.
    auto sorted = [&](const QString& selector) {
        QVariantList rows;
        for (const QString& n : names)
            rows << row({{"Name", n}});
        CBSortDescriptor::sortList(rows, {CBSortDescriptor("Name", true, selector)});
        return column(rows, "Name");
    };
    // By code unit: capitals first, accented letters last.
    EXPECT_EQ(sorted("compare:"), QStringList({"Banana", "Eddie", "Frank", "apple", "cherry", "émile"}));
    // Folding case moves the capitals in among the small letters, but é (U+00E9) is still beyond z
    // (U+007A) and stays last.
    EXPECT_EQ(sorted("caseInsensitiveCompare:"), QStringList({"apple", "Banana", "cherry", "Eddie", "Frank", "émile"}));
    // As a reader expects: accents next to their letter.
    EXPECT_EQ(sorted("localizedCaseInsensitiveCompare:"),
              QStringList({"apple", "Banana", "cherry", "Eddie", "émile", "Frank"}));
    EXPECT_EQ(sorted("localizedCompare:"), QStringList({"apple", "Banana", "cherry", "Eddie", "émile", "Frank"}));
    // An unknown selector compares as "compare:".
    EXPECT_EQ(sorted("noSuchCompare:"), sorted("compare:"));
    QLocale::setDefault(saved);

    // Numbers by value and dates by time, whatever their type.
    QVariantList mixed = {row({{"V", 10}}), row({{"V", 9.5}}), row({{"V", qlonglong(-1)}})};
    // An int, a double and a qlonglong in one column. Compared as texts, "10" would come before
    // "9.5".
    CBSortDescriptor::sortList(mixed, {CBSortDescriptor("V")});
    EXPECT_EQ(column(mixed, "V"), QStringList({"-1", "9.5", "10"}));
}

TEST(CBSortDescriptor, RegisteredComparatorDecidesItsSelector)
{
    // Longest name first, then by name: a comparison no built-in one gives.
    CBSortDescriptor::registerComparator("sortTestLengthCompare:", [](const QVariant& a, const QVariant& b) {
        qsizetype la = a.toString().size(), lb = b.toString().size();
        if (la != lb)
            return la > lb ? -1 : 1;
        return CBCompareValues(a, b);
    });
    QVariantList rows = {row({{"Name", "ab"}}), row({{"Name", "abcd"}}), row({{"Name", "b"}}), row({{"Name", "ba"}})};
    CBSortDescriptor::sortList(rows, {CBSortDescriptor("Name", true, "sortTestLengthCompare:")});
    EXPECT_EQ(column(rows, "Name"), QStringList({"abcd", "ab", "ba", "b"}));
    // Descending reverses the comparator's whole answer, including its tie-break: "ab" and "ba"
    // have equal length, and their order flips along with the lengths.
    CBSortDescriptor::sortList(rows, {CBSortDescriptor("Name", false, "sortTestLengthCompare:")});
    EXPECT_EQ(column(rows, "Name"), QStringList({"b", "ba", "ab", "abcd"}));
    auto comparator = CBSortDescriptor::comparatorForSelector("sortTestLengthCompare:");
    // An assertion that stops the test, because the next line calls the comparator.
    ASSERT_TRUE(comparator);
    // The looked-up comparator knows no direction: "a" is shorter than "zz", so it belongs after
    // it and the answer is 1.
    EXPECT_EQ(comparator("a", "zz"), 1);
}

TEST(CBSortDescriptor, ObjectsOrderThemselvesByTheirOperation)
{
    // The rows hold pointers into this pool. A deque leaves existing elements in place when it
    // grows at the end, whereas a vector could move them and leave earlier pointers dangling.
    std::deque<SortTestRow> pool;
    auto make = [&](int kind, const char* title) {
        pool.emplace_back();
        pool.back().kind = kind;
        pool.back().title = title;
        return CBVariant(&pool.back());
    };
    QVariantList rows = {make(2, "b"), make(1, "Zed"), make(2, "A"), make(1, "alpha")};
    CBSortDescriptor::sortList(rows, {CBSortDescriptor(QString(), true, "sortCompare:")});
    EXPECT_EQ(column(rows, "title"), QStringList({"alpha", "Zed", "A", "b"}));
    // "self" gives the operation the row objects and not one of their values. No two rows compare
    // equal, so descending is the exact reverse of the order above.
    CBSortDescriptor::sortList(rows, {CBSortDescriptor("self", false, "sortCompare:")});
    EXPECT_EQ(column(rows, "title"), QStringList({"b", "A", "Zed", "alpha"}));
}

TEST(CBSortDescriptor, RegistryIsSafeWhileSortingOnOtherThreads)
{
    QVariantList base;
    // 37 and 200 share no factor, so the values are 0 to 199, each exactly once, in scattered
    // order (0, 37, 74, …). After sorting, the row at index i must therefore hold N equal to i.
    for (int i = 0; i < 200; ++i)
        base << row({{"Name", QString::number((i * 37) % 200)}, {"N", (i * 37) % 200}});
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    // Keeps registering until told to stop, cycling through 50 names, so the registry sees both
    // new selectors and replacements while the sorts look theirs up.
    std::thread registrar([&] {
        for (int i = 0; !stop; ++i)
            CBSortDescriptor::registerComparator(QStringLiteral("sortTestChurn%1:").arg(i % 50),
                                                 [](const QVariant& a, const QVariant& b) { return CBCompareValues(a, b); });
    });
    std::vector<std::thread> sorters;
    for (int t = 0; t < 3; ++t)
        sorters.emplace_back([&] {
            for (int round = 0; round < 30; ++round) {
                // Each round sorts a copy of its own; the base list is shared by the threads and
                // is only read.
                QVariantList rows = base;
                // A text selector on a column of numbers: the check below holds only if they are
                // still ordered by value, since as texts "10" would precede "2".
                CBSortDescriptor::sortList(rows, {CBSortDescriptor("N", true, "localizedCaseInsensitiveCompare:")});
                for (qsizetype i = 0; i < rows.size(); ++i)
                    if (CBValueForKey(rows[i], "N").toInt() != i)
                        ++wrong;
            }
        });
    // The sorters are joined before the flag is set, so registration goes on for as long as any of
    // them sorts. Joining the registrar first would never return, as its loop ends only on the
    // flag.
    for (auto& t : sorters)
        t.join();
    stop = true;
    registrar.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(CBSortDescriptor, MissingValuesLastAsAColumnSortsThem)
{
    // The two forms of a missing value, no key at all and a key holding null, must behave alike.
    const QVariant one = row({{"Year", 1}}), two = row({{"Year", 2}}), missing = row({}), alsoMissing = row({{"Year", QVariant()}});
    struct Case
    {
        const char* name;
        QVariant left, right;
        bool ascending;
        int expected;
    };
    const Case cases[] = {
        // Two missing values are equal, whichever way: never each "after" the other.
        {"both missing, ascending", missing, alsoMissing, true, 0},
        {"both missing, descending", missing, alsoMissing, false, 0},
        {"missing first, ascending", missing, one, true, 1},
        {"missing first, descending", missing, one, false, -1},
        {"missing second, ascending", two, missing, true, -1},
        {"missing second, descending", two, missing, false, 1},
        {"two values, ascending", one, two, true, -1},
        {"two values, descending", one, two, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CBSortDescriptor d = missingLast(QStringLiteral("Year"), c.ascending);
        EXPECT_EQ(d.compareObjects(c.left, c.right), c.expected);
        // Swapping the sides must negate the result, or the order would contradict itself and
        // std::stable_sort could not rely on it.
        EXPECT_EQ(d.compareObjects(c.right, c.left), -c.expected);
    }
    // Without the option nil stays first ascending.
    EXPECT_EQ(CBSortDescriptor(QStringLiteral("Year")).compareObjects(missing, one), -1);
}

TEST(CBSortDescriptor, MissingValuesStayInOrderAndLeaveTheTieToTheNextDescriptor)
{
    const QVariantList rows = {
        row({{"Id", "a"}, {"Title", "z"}}),           row({{"Id", "b"}, {"Year", 3}, {"Title", "m"}}),
        row({{"Id", "c"}, {"Title", "x"}}),           row({{"Id", "d"}, {"Year", 1}, {"Title", "m"}}),
        row({{"Id", "e"}, {"Title", "y"}, {"Year", QVariant()}}), row({{"Id", "f"}, {"Year", 2}, {"Title", "m"}}),
    };
    struct Case
    {
        const char* name;
        QList<CBSortDescriptor> sort;
        QStringList ids;
    };
    const Case cases[] = {
        {"ascending: last, in their order", {missingLast("Year")}, {"d", "f", "b", "a", "c", "e"}},
        {"descending: first, in their order", {missingLast("Year", false)}, {"a", "c", "e", "b", "f", "d"}},
        {"the title decides between missing years", {missingLast("Year"), CBSortDescriptor("Title")},
         {"d", "f", "b", "c", "e", "a"}},
    };
    // In the last case the years 1, 2, 3 give d, f, b, and the rows without a year tie there, so
    // their titles x, y, z give c, e, a. Without the second descriptor they keep their original
    // order a, c, e.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantList sorted = rows;
        CBSortDescriptor::sortList(sorted, c.sort);
        EXPECT_EQ(column(sorted, "Id"), c.ids);
        // A stable sort by compareObjects, as a controller sorts, agrees.
        QVariantList byCompare = rows;
        std::stable_sort(byCompare.begin(), byCompare.end(), [&](const QVariant& a, const QVariant& b) {
            for (const CBSortDescriptor& d : c.sort)
                if (const int r = d.compareObjects(a, b))
                    return r < 0;
            return false;
        });
        EXPECT_EQ(column(byCompare, "Id"), c.ids);
    }
}

TEST(CBSortDescriptor, AColumnKeyIsMissingByItsValueAndComparedAsItems)
{
    // A deque again, since the rows point at its elements while more are added.
    std::deque<SortTestColumnRow> pool;
    auto make = [&](const char* name, QVariant year) {
        pool.emplace_back();
        pool.back().name = QString::fromLatin1(name);
        pool.back().year = std::move(year);
        return CBVariant(&pool.back());
    };
    const QVariantList rows = {make("carol", 1970), make("ann", QVariant()), make("bob", 1999), make("dave", QVariant())};
    // Present years are ordered by the rows' own operation (by name), not by year.
    QVariantList sorted = rows;
    // Only carol and bob have a year, so they come first, ordered by name. Comparing by year would
    // put carol (1970) before bob (1999).
    CBSortDescriptor::sortList(sorted, {missingLast(QStringLiteral("Year_columnKey"), true, QStringLiteral("compareRows:"))});
    EXPECT_EQ(column(sorted, "name"), QStringList({"bob", "carol", "ann", "dave"}));
    // The direction flips both the place of the missing rows and the order by name, but ann and
    // dave tie as missing and so keep the order they had.
    CBSortDescriptor::sortList(sorted, {missingLast(QStringLiteral("Year_columnKey"), false, QStringLiteral("compareRows:"))});
    EXPECT_EQ(column(sorted, "name"), QStringList({"ann", "dave", "carol", "bob"}));
    const CBSortDescriptor d = missingLast(QStringLiteral("Year_columnKey"), true, QStringLiteral("compareRows:"));
    // The suffix is dropped to find the value that decides whether a row counts as missing; the
    // full key would answer the row itself, which is never nil.
    EXPECT_EQ(d.missingValueKeyPath(), QStringLiteral("Year"));
    // Ann and dave differ by name, yet two rows without a year are equal: the row operation does
    // not decide between them.
    EXPECT_EQ(d.compareObjects(rows[1], rows[3]), 0);
    // By name ann would precede carol; her missing year is what puts her after.
    EXPECT_EQ(d.compareObjects(rows[1], rows[0]), 1);
}

} // namespace
