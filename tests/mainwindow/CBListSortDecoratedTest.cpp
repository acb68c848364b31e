// The list's whole-list sorts read each row's values once and sort those; they must give exactly
// the order of a stable sort by the pair comparison, over folder rows, missing values, equal keys
// and names that differ only in case, for every comparison a column or a sort field may name.

#include "foundation/CBMetadataTypes.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBStoredListSort.h"
#include "platform/CBObject.h"
#include "shell/CBControllerArrangement.h"
#include "store/CBSortDescriptor.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

// A list row: a name and a tag that may be missing, a rank with repeats, and "Other", a second
// row standing for a pick-list value (compared by its own "tagCompare:").
class CBDecoratedSortRow : public CBObject
{
    CB_OBJECT(CBDecoratedSortRow)
public:
    std::optional<QString> name;
    std::optional<QString> tag;
    int rank = 0;
    CBDecoratedSortRow* other = nullptr;
    QString label;
};

CB_REGISTER_CLASS(CBDecoratedSortRow, CBObject)
{
    using R = CBDecoratedSortRow;
    cls.addKey(QStringLiteral("name"), [](const CBObject* o) {
        const auto* row = static_cast<const R*>(o);
        return row->name ? QVariant(*row->name) : QVariant();
    });
    cls.addKey(QStringLiteral("tag"), [](const CBObject* o) {
        const auto* row = static_cast<const R*>(o);
        return row->tag ? QVariant(*row->tag) : QVariant();
    });
    cls.addKey(QStringLiteral("rank"), [](const CBObject* o) { return QVariant(static_cast<const R*>(o)->rank); });
    cls.addKey(QStringLiteral("Other"), [](const CBObject* o) { return CBVariant(static_cast<const R*>(o)->other); });
    cls.addOperation(QStringLiteral("tagCompare:"), [](CBObject* o, const QVariantList& a) {
        const auto* left = static_cast<const R*>(o);
        const auto* right = a.isEmpty() ? nullptr : dynamic_cast<const R*>(CBObjectFromVariant(a.first()));
        const QString l = left->tag.value_or(QString()), r = right ? right->tag.value_or(QString()) : QString();
        return QVariant(QString::compare(l, r, Qt::CaseInsensitive));
    });
}

namespace {

class CBListSortDecoratedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Name, tag, rank; "-" for missing. Equal names and tags in mixed case, repeated ranks.
        const struct
        {
            const char* name;
            const char* tag;
            int rank;
        } table[] = {
            {"Beta", "x", 3},   {"-", "Y", 1},      {"alpha", "-", 2},  {"10", "x", 2},    {"Alpha", "X", 1},
            {"-", "-", 3},      {"9", "y", 1},      {"Beta", "X", 2},   {"gamma", "é", 4}, {"ALPHA", "e", 4},
            {"beta", "-", 1},   {"Gamma", "E", 3},  {"-", "x", 2},      {"Alpha 2", "z", 1},
        };
        for (const auto& t : table) {
            auto row = std::make_unique<CBDecoratedSortRow>();
            if (QLatin1String(t.name) != QLatin1String("-"))
                row->name = QString::fromUtf8(t.name);
            if (QLatin1String(t.tag) != QLatin1String("-"))
                row->tag = QString::fromUtf8(t.tag);
            row->rank = t.rank;
            row->label = QStringLiteral("%1/%2#%3").arg(QString::fromUtf8(t.name), QString::fromUtf8(t.tag)).arg(items.size());
            items.push_back(std::move(row));
        }
        // Each row's "Other" is another row (the last reaches nothing).
        for (size_t i = 0; i + 1 < items.size(); ++i)
            items[i]->other = items[(i * 5 + 3) % items.size()].get();
        for (int i = 0; i < 3; ++i)
            folders.push_back(std::make_unique<CBFolder>());
        for (const auto& item : items)
            rows.append(item.get());
        // Folders among the items, not in front of them.
        rows.insert(2, folders[0].get());
        rows.insert(7, folders[1].get());
        rows.insert(12, folders[2].get());
    }

    static _CBTableColumnMetadata record(const QString& sortKeyPath, const QString& selector)
    {
        _CBTableColumnMetadata r;
        r.columnKey = QStringLiteral("Probe");
        r.columnSortKeyPath = sortKeyPath;
        r.columnSortSelector = selector;
        return r;
    }

    QStringList labels(const QList<CBObject*>& list) const
    {
        QStringList out;
        for (CBObject* o : list) {
            if (auto* row = dynamic_cast<CBDecoratedSortRow*>(o))
                out.append(row->label);
            else
                out.append(QStringLiteral("folder%1").arg(o == folders[0].get() ? 0 : (o == folders[1].get() ? 1 : 2)));
        }
        return out;
    }

    // The whole-list sort against a stable sort by the comparison, from two starting orders.
    void expectSameOrder(const CBObjectOrder& order)
    {
        ASSERT_TRUE(order.compare);
        ASSERT_TRUE(order.sortList);
        QList<CBObject*> reversed = rows;
        std::reverse(reversed.begin(), reversed.end());
        for (const QList<CBObject*>& start : {rows, reversed}) {
            QList<CBObject*> expected = start;
            std::stable_sort(expected.begin(), expected.end(), [&](CBObject* a, CBObject* b) { return order.compare(a, b) < 0; });
            QList<CBObject*> sorted = start;
            order.sortList(sorted);
            EXPECT_EQ(labels(sorted), labels(expected));
        }
    }

    std::vector<std::unique_ptr<CBDecoratedSortRow>> items;
    std::vector<std::unique_ptr<CBFolder>> folders;
    QList<CBObject*> rows;
};

} // namespace

TEST_F(CBListSortDecoratedTest, WholeListSortsMatchTheComparison)
{
    const QStringList selectors = {QStringLiteral("compare:"), QStringLiteral("caseInsensitiveCompare:"),
                                   QStringLiteral("localizedCaseInsensitiveCompare:"), QStringLiteral("alphaNumericCompare:")};
    // The stored sort's column keys and records: texts, texts through a pick-list step, the row
    // itself (the main column), a value row by its own selector, and no record at all.
    const struct
    {
        const char* name;
        QString key;
        std::optional<_CBTableColumnMetadata> record;
    } stored[] = {
        {"plain key", QStringLiteral("name"), record(QStringLiteral("name"), QStringLiteral("alphaNumericCompare:"))},
        {"column of a two-step path", QStringLiteral("Other.tag_columnKey"), record(QStringLiteral("Other.tag"), QStringLiteral("caseInsensitiveCompare:"))},
        {"main column", QStringLiteral("self"), record(QStringLiteral("Other.name"), QStringLiteral("localizedCaseInsensitiveCompare:"))},
        {"value by its own selector", QStringLiteral("Other"), record(QString(), QStringLiteral("tagCompare:"))},
        {"number", QStringLiteral("rank"), record(QStringLiteral("rank"), QStringLiteral("compare:"))},
        {"no record", QStringLiteral("tag"), std::nullopt},
    };
    for (const auto& s : stored)
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(std::string(s.name) + (ascending ? " ascending" : " descending"));
            const CBObjectOrder first = CBStoredListSort::order(s.key, ascending, s.record);
            expectSameOrder(first);
            expectSameOrder(CBStoredListSort::foldersFirst(first));
            // Ties by identity, as the stored sort has them, and by a text under each selector.
            expectSameOrder(CBStoredListSort::thenBy(first, CBOrderForSortDescriptors({CBSortDescriptor(QStringLiteral("rank"), true)})));
            for (const QString& selector : selectors)
                for (bool missingLast : {false, true}) {
                    SCOPED_TRACE(selector.toStdString() + (missingLast ? " missing last" : ""));
                    CBSortDescriptor byTag(QStringLiteral("tag"), !ascending, selector);
                    byTag.setMissingValuesLast(missingLast);
                    expectSameOrder(CBStoredListSort::thenBy(first, CBOrderForSortDescriptors({byTag})));
                }
        }
}

TEST_F(CBListSortDecoratedTest, StoredSortWithIdentityTiesListsFoldersThenValuesThenMissing)
{
    const CBObjectOrder order = CBStoredListSort::thenBy(
        CBStoredListSort::order(QStringLiteral("name"), true, record(QStringLiteral("name"), QStringLiteral("alphaNumericCompare:"))),
        CBOrderForSortDescriptors({CBSortDescriptor(QStringLiteral("rank"), true)}));
    QList<CBObject*> sorted = rows;
    order.sortList(sorted);
    // Folders in the list's order; names compared alphanumerically without regard to case, equal
    // names by rank, equal ranks in the list's order; missing names last, by rank.
    EXPECT_EQ(labels(sorted), (QStringList{"folder0", "folder1", "folder2", "9/y#6", "10/x#3", "Alpha/X#4", "alpha/-#2",
                                           "ALPHA/e#9", "Alpha 2/z#13", "beta/-#10", "Beta/X#7", "Beta/x#0", "Gamma/E#11",
                                           "gamma/é#8", "-/Y#1", "-/x#12", "-/-#5"}));
    // Descending: folders still first, missing names before the others.
    const CBObjectOrder down = CBStoredListSort::thenBy(
        CBStoredListSort::order(QStringLiteral("name"), false, record(QStringLiteral("name"), QStringLiteral("alphaNumericCompare:"))),
        CBOrderForSortDescriptors({CBSortDescriptor(QStringLiteral("rank"), true)}));
    sorted = rows;
    down.sortList(sorted);
    const QStringList shown = labels(sorted);
    EXPECT_EQ(shown.mid(0, 6), (QStringList{"folder0", "folder1", "folder2", "-/Y#1", "-/x#12", "-/-#5"}));
    EXPECT_EQ(shown.last(), QStringLiteral("9/y#6"));
}

TEST_F(CBListSortDecoratedTest, TiesSortedTogetherGoBackToTheirOwnRuns)
{
    // Ties of every run are ordered by the second order in one sort and dealt back: each run keeps
    // its place, a row listed twice is listed twice, and equal rows keep the list's order.
    rows.append(items[0].get());
    rows.insert(5, items[9].get());
    for (const char* second : {"rank", "tag"})
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(std::string(second) + (ascending ? " ascending" : " descending"));
            CBSortDescriptor then(QString::fromLatin1(second), !ascending, QStringLiteral("caseInsensitiveCompare:"));
            then.setMissingValuesLast(true);
            expectSameOrder(CBStoredListSort::thenBy(
                CBStoredListSort::order(QStringLiteral("name"), ascending, record(QStringLiteral("name"), QStringLiteral("alphaNumericCompare:"))),
                CBOrderForSortDescriptors({then})));
        }
}

TEST_F(CBListSortDecoratedTest, TextsAlikeInTheirFirstUnitsOrPastTheSurrogatesSortAsTheComparison)
{
    // The sort compares text keys by their first units, then in one block of units: texts alike
    // in their first units, prefixes of one another, a NUL inside, digit runs, and (in the second
    // list) units from the surrogates up, which leave the order to QString's own comparison.
    const QStringList plain = {QStringLiteral("Garden Moon Light"), QStringLiteral("garden moon"), QStringLiteral("Garden"),
                               QStringLiteral("Gard"), QStringLiteral("Gar"), QStringLiteral("G"), QStringLiteral(""),
                               QStringLiteral("Garden Moon Light"), QStringLiteral("Garden Moon Lights"),
                               QStringLiteral("Garden 10"), QStringLiteral("Garden 9"), QStringLiteral("Garden 09"),
                               QStringLiteral("Gard") + QChar(0) + QStringLiteral("en"), QStringLiteral("Gard en"),
                               QStringLiteral("Ägarden"), QStringLiteral("garden moon light")};
    const QStringList high = plain + QStringList{QString::fromUtf8("Gar\xF0\x9F\x98\x80 smile"), QString::fromUtf8("Gar\xEF\xAC\x81ne"),
                                                 QString::fromUtf8("\xEE\x80\x80x"), QString::fromUtf8("Garden \xF0\x9F\x98\x80")};
    for (const QStringList* names : {&plain, &high}) {
        SCOPED_TRACE(names == &plain ? "below the surrogates" : "past them");
        items.clear();
        for (const QString& name : *names) {
            auto row = std::make_unique<CBDecoratedSortRow>();
            row->name = name;
            row->rank = int(items.size() % 3);
            row->label = QStringLiteral("%1#%2").arg(name).arg(items.size());
            items.push_back(std::move(row));
        }
        // Items alone (every row a text) and with a folder row among them.
        for (bool withFolder : {false, true}) {
            SCOPED_TRACE(withFolder ? "with a folder" : "items alone");
            rows.clear();
            for (const auto& item : items)
                rows.append(item.get());
            if (withFolder)
                rows.insert(3, folders[0].get());
            for (bool ascending : {true, false}) {
                SCOPED_TRACE(ascending ? "ascending" : "descending");
                const CBObjectOrder byName = CBStoredListSort::order(
                    QStringLiteral("name"), ascending, record(QStringLiteral("name"), QStringLiteral("alphaNumericCompare:")));
                expectSameOrder(byName);
                expectSameOrder(
                    CBStoredListSort::thenBy(byName, CBOrderForSortDescriptors({CBSortDescriptor(QStringLiteral("rank"), true)})));
            }
        }
    }
}
