// The orders of the main list (a header's column, the main column, the stored sort, a sort-field
// set) over rows with folders, missing values and equal titles: each must be a strict weak
// ordering, or a sort may scramble the list or run past its ends.

#include "foundation/CBMetadataTypes.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBStoredListSort.h"
#include "platform/CBObject.h"
#include "shell/CBControllerArrangement.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

// A list row: its name may be missing; "Value" reaches a second object (or nothing), as a
// pick-list column's first step does. At a "_columnKey" key it answers itself, as items do.
class CBListSortRow : public CBObject
{
    CB_OBJECT(CBListSortRow)
public:
    std::optional<QString> name;
    CBListSortRow* value = nullptr;
    QString label;
    QVariant valueForUndefinedKey(const QString& key) const override
    {
        return key.contains(u"_columnKey") ? CBVariant(const_cast<CBListSortRow*>(this)) : QVariant();
    }
};

CB_REGISTER_CLASS(CBListSortRow, CBObject)
{
    cls.addKey(QStringLiteral("name"), [](const CBObject* o) {
        const auto* probe = static_cast<const CBListSortRow*>(o);
        return probe->name ? QVariant(*probe->name) : QVariant();
    });
    cls.addKey(QStringLiteral("Value"), [](const CBObject* o) { return CBVariant(static_cast<const CBListSortRow*>(o)->value); });
}

namespace {

class CBListSortOrderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folders.push_back(std::make_unique<CBFolder>());
        folders.push_back(std::make_unique<CBFolder>());
        // Names, "-" for missing; equal names in two cases and two spellings.
        const char* names[] = {"Beta", "-", "alpha", "10", "Alpha", "-", "9", "Beta", "gamma"};
        for (const char* n : names) {
            auto probe = std::make_unique<CBListSortRow>();
            if (QLatin1String(n) != QLatin1String("-"))
                probe->name = QString::fromLatin1(n);
            probe->label = QStringLiteral("%1#%2").arg(QString::fromLatin1(n)).arg(probes.size());
            // The column's first step reaches a twin holding the name; one row reaches nothing.
            auto twin = std::make_unique<CBListSortRow>();
            twin->name = probe->name;
            if (probes.size() != 3)
                probe->value = twin.get();
            twins.push_back(std::move(twin));
            probes.push_back(std::move(probe));
        }
        for (const auto& probe : probes)
            rows.append(probe.get());
        // Folders among the items, not in front of them.
        rows.insert(3, folders[0].get());
        rows.insert(8, folders[1].get());
    }

    static _CBTableColumnMetadata record(const QString& sortKeyPath)
    {
        _CBTableColumnMetadata r;
        r.columnKey = QStringLiteral("Probe");
        r.columnSortKeyPath = sortKeyPath;
        r.columnSortSelector = QStringLiteral("alphaNumericCompare:");
        return r;
    }

    static bool isFolder(CBObject* o) { return dynamic_cast<CBFolder*>(o) != nullptr; }

    // The name the order compares, as the row's column shows it; nothing for a folder.
    static std::optional<QString> shownName(CBObject* o, bool throughValue)
    {
        auto* probe = dynamic_cast<CBListSortRow*>(o);
        if (!probe)
            return std::nullopt;
        if (throughValue)
            return probe->value ? probe->value->name : std::nullopt;
        return probe->name;
    }

    // Strict weak ordering over every pair and triple, and the places of folders and missing
    // values; then the whole-list sort against a stable sort by the comparison.
    void checkOrder(const CBObjectOrder& order, bool ascending, bool throughValue)
    {
        ASSERT_TRUE(order.compare);
        const auto c = [&](CBObject* a, CBObject* b) { return order.compare(a, b); };
        for (CBObject* x : rows) {
            EXPECT_EQ(c(x, x), 0);
            for (CBObject* y : rows) {
                const int xy = c(x, y);
                EXPECT_EQ(xy < 0, c(y, x) > 0) << "asymmetry";
                const bool xFolder = isFolder(x), yFolder = isFolder(y);
                if (xFolder || yFolder) {
                    // Folders first in either direction, equal among themselves.
                    EXPECT_EQ(xy, xFolder == yFolder ? 0 : (xFolder ? -1 : 1));
                    continue;
                }
                const std::optional<QString> xn = shownName(x, throughValue), yn = shownName(y, throughValue);
                if (!xn || !yn) {
                    // Missing values after present ones ascending, before them descending.
                    const int expected = !xn && !yn ? 0 : ((!xn ? 1 : -1) * (ascending ? 1 : -1));
                    EXPECT_EQ(xy < 0 ? -1 : (xy > 0 ? 1 : 0), expected);
                }
                for (CBObject* z : rows) {
                    if (xy < 0 && c(y, z) < 0)
                        EXPECT_LT(c(x, z), 0) << "transitivity";
                    if (xy == 0 && c(y, z) == 0)
                        EXPECT_EQ(c(x, z), 0) << "transitivity of equivalence";
                }
            }
        }
        QList<CBObject*> expected = rows;
        std::stable_sort(expected.begin(), expected.end(), [&](CBObject* a, CBObject* b) { return c(a, b) < 0; });
        if (order.sortList) {
            QList<CBObject*> sorted = rows;
            order.sortList(sorted);
            EXPECT_EQ(sorted, expected);
        }
        // Equal names keep the list's order.
        QStringList labels;
        for (CBObject* o : expected)
            if (auto* probe = dynamic_cast<CBListSortRow*>(o))
                labels.append(probe->label);
        EXPECT_LT(labels.indexOf(QStringLiteral("Beta#0")), labels.indexOf(QStringLiteral("Beta#7")));
        EXPECT_LT(labels.indexOf(QStringLiteral("alpha#2")), labels.indexOf(QStringLiteral("Alpha#4")));
    }

    std::vector<std::unique_ptr<CBFolder>> folders;
    std::vector<std::unique_ptr<CBListSortRow>> probes;
    std::vector<std::unique_ptr<CBListSortRow>> twins;
    QList<CBObject*> rows;
};

} // namespace

TEST_F(CBListSortOrderTest, EveryListOrderIsAStrictWeakOrdering)
{
    const struct
    {
        const char* name;
        QString key;
        QString sortKeyPath;
        bool throughValue;
    } orders[] = {
        // A header's column: its key reaches the first step's object, which gives the second step.
        {"column of a two-step path", QStringLiteral("Value.name_columnKey"), QStringLiteral("Value.name"), true},
        {"column of a one-step path", QStringLiteral("name_columnKey"), QStringLiteral("name"), false},
        // The main column sorts the rows themselves and reads the whole path.
        {"main column, one step", QStringLiteral("self"), QStringLiteral("name"), false},
        {"main column, two steps", QStringLiteral("self"), QStringLiteral("Value.name"), true},
        // The stored sort on a plain key: the texts themselves.
        {"stored key", QStringLiteral("name"), QStringLiteral("name"), false},
    };
    for (const auto& o : orders)
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(std::string(o.name) + (ascending ? " ascending" : " descending"));
            checkOrder(CBStoredListSort::order(o.key, ascending, record(o.sortKeyPath)), ascending, o.throughValue);
        }
}

TEST_F(CBListSortOrderTest, ASortFieldSetOrdersFolderRowsFirst)
{
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending);
        CBSortDescriptor byName(QStringLiteral("name"), ascending, QStringLiteral("alphaNumericCompare:"));
        byName.setMissingValuesLast(true);
        checkOrder(CBStoredListSort::foldersFirst(CBOrderForSortDescriptors({byName})), ascending, false);
    }
}

TEST_F(CBListSortOrderTest, NamesSortByTheirRecordsComparison)
{
    const CBObjectOrder order = CBStoredListSort::order(QStringLiteral("self"), true, record(QStringLiteral("name")));
    QList<CBObject*> sorted = rows;
    order.sortList(sorted);
    QStringList labels;
    for (CBObject* o : sorted)
        labels.append(isFolder(o) ? QStringLiteral("folder") : static_cast<CBListSortRow*>(o)->label);
    EXPECT_EQ(labels, (QStringList{"folder", "folder", "9#6", "10#3", "alpha#2", "Alpha#4", "Beta#0", "Beta#7", "gamma#8", "-#1", "-#5"}));
}
