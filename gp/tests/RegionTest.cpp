#include "QV/GP/Region.h"

#include <gtest/gtest.h>

#include <vector>

using QV::GP::Rect;
using QV::GP::Region;

namespace QV::GP {
void PrintTo(const Rect& r, std::ostream* os) { *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}"; }
}  // namespace QV::GP

namespace {

class RegionTest : public ::testing::Test {
protected:
    RegionTest() { Region::initRectPool(); }
    ~RegionTest() override { Region::shutdownRectPool(); }

    static std::vector<Rect> nodes(const Region& r) {
        std::vector<Rect> out;
        for (const Region::tNode* n = r.firstNode(); n; n = Region::nextNode(n)) out.push_back(n->rect);
        EXPECT_EQ(static_cast<std::size_t>(r.count()), out.size());
        return out;
    }

    static void add(Region& r, std::initializer_list<Rect> rects) {
        for (const Rect& rect : rects) r.addRect(rect);
    }
};

}  // namespace

TEST_F(RegionTest, AddingRectanglesKeepsBands) {
    struct Case {
        std::vector<Rect> added;
        std::vector<Rect> expectedNodes;
        Rect extents;
    } cases[] = {
        {{{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}, {0, 0, 20, 10}},  // touching spans merge
        {{{0, 0, 20, 20}, {0, 0, 10, 10}}, {}, {0, 0, 20, 20}},                  // contained: no change
        {{{5, 5, 10, 10}, {0, 0, 20, 20}}, {}, {0, 0, 20, 20}},                  // containing: replaces
        {{{0, 10, 10, 20}, {20, 0, 30, 20}}, {{20, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}}, {0, 0, 30, 20}},
        // A band appended below is not coalesced with the band above it.
        {{{0, 0, 10, 10}, {0, 10, 10, 20}}, {{0, 0, 10, 10}, {0, 10, 10, 20}}, {0, 0, 10, 20}},
        {{{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 0, 25, 10}}, {{0, 0, 30, 10}}, {0, 0, 30, 10}},
        {{{0, 0, 10, 30}, {20, 10, 30, 20}}, {{0, 0, 10, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 10, 30}}, {0, 0, 30, 30}},
        {{{0, 0, 10, 10}, {5, 5, 5, 30}}, {}, {0, 0, 10, 10}},  // an empty rectangle adds nothing
    };
    for (const Case& c : cases) {
        Region r;
        for (const Rect& rect : c.added) r.addRect(rect);
        EXPECT_EQ(nodes(r), c.expectedNodes);
        EXPECT_EQ(r.extents(), c.extents);
    }
}

TEST_F(RegionTest, UnionCoalescesBands) {
    Region a, b, u;
    a.setRect({0, 0, 10, 10});
    b.setRect({0, 10, 10, 20});
    u.unite(a, b);
    EXPECT_EQ(nodes(u), (std::vector<Rect>{{0, 0, 10, 20}}));
    EXPECT_EQ(u.extents(), (Rect{0, 0, 10, 20}));

    Region c, d, cd;
    add(c, {{0, 0, 10, 10}, {20, 0, 30, 10}});
    add(d, {{5, 5, 25, 15}});
    cd.unite(c, d);
    EXPECT_EQ(nodes(cd), (std::vector<Rect>{{0, 0, 10, 5}, {20, 0, 30, 5}, {0, 5, 30, 10}, {5, 10, 25, 15}}));
    EXPECT_EQ(cd.extents(), (Rect{0, 0, 30, 15}));
    c.unite(c, d);  // into one of the operands: the same region
    EXPECT_EQ(nodes(c), nodes(cd));
    EXPECT_EQ(c.extents(), cd.extents());
}

TEST_F(RegionTest, Intersection) {
    Region a, b, i;
    a.setRect({0, 0, 10, 10});
    b.setRect({5, 5, 20, 20});
    i.intersect(a, b);
    EXPECT_TRUE(i.isRectangle());
    EXPECT_EQ(i.firstNode(), nullptr);
    EXPECT_EQ(i.extents(), (Rect{5, 5, 10, 10}));

    Region apart, middle, none;
    add(apart, {{0, 0, 10, 10}, {20, 20, 30, 30}});
    middle.setRect({12, 12, 18, 18});
    none.intersect(apart, middle);  // the extents overlap, the rectangles do not
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.extents(), Rect{});

    Region c, d, cd;
    add(c, {{0, 0, 10, 10}, {20, 0, 30, 10}});
    d.setRect({5, 5, 25, 15});
    cd.intersect(c, d);
    EXPECT_EQ(nodes(cd), (std::vector<Rect>{{5, 5, 10, 10}, {20, 5, 25, 10}}));
    c.intersect(d, c);
    EXPECT_EQ(nodes(c), nodes(cd));
    EXPECT_EQ(c.extents(), (Rect{5, 5, 25, 10}));
}

TEST_F(RegionTest, TestingRectanglesAgainstTheRegion) {
    Region r;
    add(r, {{0, 0, 10, 10}, {20, 0, 30, 10}});
    EXPECT_EQ(r.testRect({5, 2, 25, 8}), Region::Partial);  // across the gap
    EXPECT_EQ(r.testRect({12, 2, 18, 8}), Region::Outside);  // in the gap only
    EXPECT_EQ(r.testRect({1, 1, 9, 9}), Region::Inside);
    EXPECT_EQ(r.testRect({40, 0, 50, 10}), Region::Outside);
    EXPECT_EQ(r.nextIntersectingRect(nullptr, {12, 2, 25, 8})->rect, (Rect{20, 0, 30, 10}));
    EXPECT_EQ(r.nextIntersectingRect(r.lastNode(), {0, 0, 30, 10}), nullptr);
}

TEST_F(RegionTest, CopyMoveOffsetAndEmptyForms) {
    Region r, copy, moved, empty;
    add(r, {{0, 0, 10, 10}, {20, 0, 30, 10}});
    r.copyTo(copy);
    EXPECT_EQ(nodes(copy), nodes(r));
    copy.offset(1, 2);
    EXPECT_EQ(nodes(copy), (std::vector<Rect>{{1, 2, 11, 12}, {21, 2, 31, 12}}));
    moved.moveFrom(copy);
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(moved.count(), 2);
    empty.offset(5, 5);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.extents(), Rect{});
    r.setRect({3, 3, 3, 9});
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.extents(), Rect{});
    moved.copyTo(r);
    r.reset();
    EXPECT_EQ(r.count(), 0);
}

TEST(RectPoolTest, StartsAndStopsAreCounted) {
    EXPECT_TRUE(Region::initRectPool());
    EXPECT_TRUE(Region::initRectPool());
    EXPECT_EQ(Region::shutdownRectPool(), 1);
    EXPECT_EQ(Region::shutdownRectPool(), 0);
    EXPECT_EQ(Region::shutdownRectPool(), 0);
}
