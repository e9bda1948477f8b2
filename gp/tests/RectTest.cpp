#include "QV/GP/Rect.h"

#include <gtest/gtest.h>

using QV::GP::Rect;

TEST(RectTest, IntersectionUnionAndContainment) {
    struct Case {
        Rect a, b, intersection, unionRect;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, {0, 0, 20, 20}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, {0, 0, 20, 10}},  // touching only
        {{3, 3, 3, 9}, {0, 0, 10, 10}, {0, 0, 0, 0}, {0, 0, 10, 10}},     // an empty one
        {{0, 0, 10, 10}, {20, 20, 20, 30}, {0, 0, 0, 0}, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        Rect i = c.a;
        i.intersect(c.b);
        EXPECT_EQ(i, c.intersection);
        Rect u = c.a;
        u.unite(c.b);
        EXPECT_EQ(u, c.unionRect);
    }
    EXPECT_TRUE((Rect{0, 0, 10, 10}).contains(Rect{5, 5, 5, 5}));  // an empty rectangle within
    EXPECT_FALSE((Rect{5, 5, 5, 5}).contains(Rect{5, 5, 5, 5}));   // called on an empty one
    EXPECT_FALSE((Rect{0, 0, 10, 10}).contains(Rect{5, 5, 11, 6}));
}
