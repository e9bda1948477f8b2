/*
 * Checks that the message table has 16 entries keyed 0 through 15; with ordered keys that count
 * and those two ends leave no gap. It also checks two of the texts.
 */
#include "QV/DRV/GUI/InfoMessageTable.h"

#include <gtest/gtest.h>

using QV::DRV::GUI::InfoMessageTable;

TEST(InfoMessageTableTest, SixteenCodesWithTheProductNameInCodeOne) {
    ASSERT_EQ(InfoMessageTable.size(), 16u);
    EXPECT_EQ(InfoMessageTable.begin()->first, 0);
    EXPECT_EQ(InfoMessageTable.rbegin()->first, 15);
    EXPECT_EQ(InfoMessageTable.at(1), u"No Zentrel found. Please make sure that the interface is plugged in.");
    // Line breaks are part of the texts.
    EXPECT_NE(InfoMessageTable.at(7).find(u"real time.\nTry increasing"), std::u16string::npos);
}
