#include "platform/CBObject.h"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { EXPECT_EQ(CBObject::staticClass()->name(), QStringLiteral("CBObject")); }
