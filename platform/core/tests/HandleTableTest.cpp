#include "platform/HandleTable.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
struct Thing : Object {
    const char* typeName() const override { return "Thing"; }
};
struct Other : Object {
    const char* typeName() const override { return "Other"; }
};
}  // namespace

TEST(HandleTableTest, HandlesFindTheirObjectUntilClosedAndAreNeverReused) {
    auto& table = HandleTable::instance();
    auto thing = std::make_shared<Thing>();
    HandleValue h = table.insert(thing);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(h % 4, 0u);
    EXPECT_EQ(table.lookup(h), thing);
    EXPECT_EQ(table.lookupAs<Thing>(h), thing);
    EXPECT_EQ(table.lookupAs<Other>(h), nullptr);

    HandleValue copy = table.duplicate(h);
    EXPECT_NE(copy, h);
    EXPECT_TRUE(table.close(h));
    EXPECT_FALSE(table.close(h));
    EXPECT_EQ(table.lookup(h), nullptr);
    EXPECT_EQ(table.lookup(copy), thing) << "a duplicate keeps the object alive";
    HandleValue next = table.insert(std::make_shared<Other>());
    EXPECT_NE(next, h);
    EXPECT_TRUE(table.close(copy));
    EXPECT_TRUE(table.close(next));
    EXPECT_EQ(table.duplicate(h), 0u);
}
