// The compact value slots of a managed object against a plain map of the same writes.

#include "store/CBManagedObjectContextPrivate.h"
#include "store/CBStoreSlots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

struct SlotOrder
{
    const char* name;
    int slotCount;
    std::vector<int> writes; // slot indexes in the order they are written
};

std::vector<int> shuffled(int count, unsigned seed)
{
    std::vector<int> all(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        all[size_t(i)] = i;
    std::shuffle(all.begin(), all.end(), std::mt19937(seed));
    return all;
}

class CBStoreSlotsOrderTest : public ::testing::TestWithParam<SlotOrder>
{
};

TEST_P(CBStoreSlotsOrderTest, EverySlotKeepsItsValueAndSetWhileOthersMoveIn)
{
    const SlotOrder& order = GetParam();
    CBStoreSlots slots;
    EXPECT_FALSE(slots);
    slots.reset(order.slotCount);
    EXPECT_TRUE(slots);
    std::map<int, QString> model;
    std::map<int, CBToManySet*> sets;
    bool viaAppend = false;
    for (int index : order.writes) {
        const QString text = QStringLiteral("v%1").arg(index);
        // append is meant for slots in order, but must give the same answer out of order too.
        if ((viaAppend = !viaAppend))
            slots.append(index, text);
        else
            slots.setValue(index, text);
        model[index] = text;
        if (index % 3 == 0) {
            // A set made once stays the same object however the slots move afterwards.
            CBToManySet* many = slots.many(index);
            if (!many)
                many = slots.setMany(index, std::make_unique<CBToManySet>());
            sets[index] = many;
        }
        // After each write every slot answers what was written to it, and nothing else.
        for (int probe = 0; probe < order.slotCount; ++probe) {
            const auto it = model.find(probe);
            if (it == model.end()) {
                ASSERT_EQ(slots.find(probe), nullptr) << probe;
                ASSERT_FALSE(slots.value(probe).isValid()) << probe;
            } else {
                ASSERT_EQ(slots.value(probe).toString(), it->second) << probe;
            }
            const auto set = sets.find(probe);
            ASSERT_EQ(slots.many(probe), set == sets.end() ? nullptr : set->second) << probe;
        }
    }
    EXPECT_EQ(slots.size(), int(model.size()));
    // Out of range asks find nothing and add nothing.
    EXPECT_EQ(slots.find(-1), nullptr);
    EXPECT_EQ(slots.find(order.slotCount + 64), nullptr);
    slots.clear();
    EXPECT_FALSE(slots);
    EXPECT_EQ(slots.size(), 0);
    EXPECT_FALSE(slots.value(0).isValid());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, CBStoreSlotsOrderTest,
    ::testing::Values(SlotOrder{"Ascending", 96, {0, 1, 5, 40, 63, 64, 65, 95}},
                      SlotOrder{"Descending", 96, {95, 65, 64, 63, 40, 5, 1, 0}},
                      SlotOrder{"WordEdges", 130, {64, 63, 128, 0, 127, 65, 129, 1}},
                      SlotOrder{"RewritesInPlace", 10, {3, 3, 7, 3, 0, 7}},
                      SlotOrder{"EveryOfThreeHundredShuffled", 300, shuffled(300, 7)},
                      SlotOrder{"SingleSlot", 1, {0, 0}}),
    [](const ::testing::TestParamInfo<SlotOrder>& info) { return std::string(info.param.name); });

TEST(CBStoreSlotsTest, EmptyValuesTakeNoSlotButClearAnExistingOne)
{
    CBStoreSlots slots;
    slots.reset(70, 4);
    slots.setValue(10, QVariant());
    EXPECT_EQ(slots.size(), 0);
    EXPECT_EQ(slots.find(10), nullptr);
    slots.setValue(10, 42);
    slots.setValue(10, QVariant());
    ASSERT_NE(slots.find(10), nullptr);
    EXPECT_FALSE(slots.value(10).isValid());
    // at() adds an empty slot; a set takes no value slot; a reset forgets every slot and set.
    slots.at(30);
    slots.setMany(20, std::make_unique<CBToManySet>());
    EXPECT_EQ(slots.size(), 2);
    slots.reset(70);
    EXPECT_TRUE(slots);
    EXPECT_EQ(slots.size(), 0);
    EXPECT_EQ(slots.many(20), nullptr);
    // An entity without slots still counts as read.
    slots.reset(0);
    EXPECT_TRUE(slots);
    EXPECT_EQ(slots.find(0), nullptr);
}

TEST(CBStoreSlotsTest, SetsAddedAfterTheValuesLeaveEveryValueAsItWas)
{
    // As a list's counts give every fetched object one more set: the block grows for sets
    // alone, many times over, with values of every kind in it (texts, lists, bytes, large ones
    // held apart) that must come through whole.
    CBStoreSlots slots;
    slots.reset(200, 6, 1);
    const QString longText = QString(300, u'x');
    const std::vector<std::pair<int, QVariant>> values = {
        {0, QStringLiteral("title")},           {3, 42},
        {64, QVariantList{1, QStringLiteral("two")}}, {70, QByteArray(500, 'b')},
        {130, longText},                        {199, 2.5}};
    for (const auto& [index, value] : values)
        slots.append(index, value);
    std::map<int, CBToManySet*> sets;
    for (int index = 1; index < 200; index += 7) {
        auto set = std::make_unique<CBToManySet>();
        set->storedCount = index;
        sets[index] = slots.setMany(index, std::move(set));
        for (const auto& [at, value] : values)
            ASSERT_EQ(slots.value(at), value) << "after the set of " << index << ", slot " << at;
        for (const auto& [at, many] : sets) {
            ASSERT_EQ(slots.many(at), many) << at;
            ASSERT_EQ(slots.many(at)->storedCount, at);
        }
    }
    EXPECT_EQ(slots.size(), int(values.size()));
    // A value added after the sets moves everything once more.
    slots.setValue(100, QStringLiteral("late"));
    EXPECT_EQ(slots.value(100).toString(), QStringLiteral("late"));
    for (const auto& [at, value] : values)
        EXPECT_EQ(slots.value(at), value) << at;
    for (const auto& [at, many] : sets)
        EXPECT_EQ(slots.many(at), many) << at;
}

} // namespace
