#include "QV/GP/Region.h"

#include <gtest/gtest.h>

#include <random>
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

namespace {

// The region's pixels on a small grid, and a check of its banded form.
using Grid = std::vector<std::vector<bool>>;
constexpr int gridSize = 24;

Grid pixelsOf(const Region& r) {
    Grid g(gridSize, std::vector<bool>(gridSize, false));
    auto paint = [&](const Rect& rect) {
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) g[y][x] = true;
    };
    if (!r.firstNode() && !r.extents().isEmpty()) paint(r.extents());
    for (const Region::tNode* n = r.firstNode(); n; n = Region::nextNode(n)) paint(n->rect);
    return g;
}

void expectBanded(const Region& r) {
    const Region::tNode* previous = nullptr;
    for (const Region::tNode* n = r.firstNode(); n; previous = n, n = Region::nextNode(n)) {
        ASSERT_FALSE(n->rect.isEmpty());
        ASSERT_TRUE(r.extents().contains(n->rect));
        if (!previous) continue;
        if (previous->rect.top == n->rect.top) {
            ASSERT_EQ(previous->rect.bottom, n->rect.bottom);
            ASSERT_GT(n->rect.left, previous->rect.right);  // neither overlapping nor touching
        } else {
            ASSERT_GE(n->rect.top, previous->rect.bottom);
        }
    }
}

Rect randomRect(std::mt19937& random) {
    std::uniform_int_distribution<int> at(0, gridSize - 1);
    int x1 = at(random), x2 = at(random), y1 = at(random), y2 = at(random);
    return Rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
}

}  // namespace

TEST_F(RegionTest, OperationsAgreeWithThePixelsTheyCover) {
    std::mt19937 random(1234);  // a fixed seed: the same cases every run
    for (int round = 0; round < 200; ++round) {
        Region a, b;
        Grid expectedA(gridSize, std::vector<bool>(gridSize, false)), expectedB = expectedA;
        for (auto [region, grid] : {std::pair<Region*, Grid*>{&a, &expectedA}, {&b, &expectedB}}) {
            for (int i = 0; i < 1 + round % 5; ++i) {
                Rect rect = randomRect(random);
                region->addRect(rect);
                for (int y = rect.top; y < rect.bottom; ++y)
                    for (int x = rect.left; x < rect.right; ++x) (*grid)[y][x] = true;
            }
            expectBanded(*region);
            ASSERT_EQ(pixelsOf(*region), *grid) << "round " << round;
        }
        Region u, i;
        u.unite(a, b);
        i.intersect(a, b);
        expectBanded(u);
        expectBanded(i);
        Grid unionGrid = expectedA, intersectionGrid = expectedA;
        for (int y = 0; y < gridSize; ++y)
            for (int x = 0; x < gridSize; ++x) {
                unionGrid[y][x] = expectedA[y][x] || expectedB[y][x];
                intersectionGrid[y][x] = expectedA[y][x] && expectedB[y][x];
            }
        ASSERT_EQ(pixelsOf(u), unionGrid) << "round " << round;
        ASSERT_EQ(pixelsOf(i), intersectionGrid) << "round " << round;
        Rect probe = randomRect(random);
        bool any = false, all = true;
        for (int y = probe.top; y < probe.bottom; ++y)
            for (int x = probe.left; x < probe.right; ++x) {
                any = any || unionGrid[y][x];
                all = all && unionGrid[y][x];
            }
        EXPECT_EQ(u.testRect(probe), all ? Region::Inside : any ? Region::Partial : Region::Outside) << "round " << round;
    }
}
