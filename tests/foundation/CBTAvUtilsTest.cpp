/*
 * Checks two helpers with tables of input and expected output: one reads an amount out of free
 * text, the other shortens image addresses.
 */
#include "foundation/CBTAvUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(CBTAvUtils, parseCurrency)
{
    // Leading marks and words are skipped up to the first digit, and text without digits gives 0.
    const struct { const char* input; double expected; } cases[] = {
        {"", 0},
        {"$ 12.99", 12.99},
        {"1,234.50", 1.234},       // "," is a decimal point; the second point ends the number
        {"€ 12,50", 12.5},
        {"EUR 7", 7},
        {"12.", 12},
        {"price: 3.5 USD", 3.5},
        {"abc", 0},
        {"-4.25", 4.25},           // the sign is skipped like any other leading mark
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CBTAvUtils::parseCurrency(QString::fromUtf8(c.input)), c.expected) << c.input;
}

TEST(CBTAvUtils, processTavImagePath)
{
    // The query goes only where its "?" follows the last dot, so "a.b?c.jpg" stays whole.
    const struct { const char* input; const char* expected; } cases[] = {
        {"http://img.host/a/cover.jpg?w=200", "http://img.host/a/cover.jpg"},
        {"http://img.host/a.b?c.jpg", "http://img.host/a.b?c.jpg"},
        {"?w=1", "?w=1"},
        {"cover", "cover"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBTAvUtils::processTavImagePath(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

} // namespace
