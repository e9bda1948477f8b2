#pragma once
// A set of pixels held as rectangles sorted into horizontal bands. Nodes come from one
// process-wide pool, started by initRectPool and stopped by the matching shutdownRectPool.
#include "QV/GP/Rect.h"

#include <cstdint>

namespace QV::GP {

class Region {
public:
    struct tNode {
        tNode* prev;
        tNode* next;
        Rect rect;
    };
    enum eOverlap : std::int32_t { Inside = 0, Outside = 1, Partial = 2 };

    Region() = default;
    ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    tNode* firstNode() const { return first_; }
    tNode* lastNode() const { return last_; }
    static tNode* nextNode(const tNode* node) { return node->next; }
    std::int32_t count() const { return count_; }
    const Rect& extents() const { return extents_; }

    bool isEmpty() const { return !first_ && extents_.isEmpty(); }
    bool isRectangle() const { return !extents_.isEmpty() && first_ == last_; }

    void reset();
    void clearRects();
    void releaseRects();
    void removeNode(tNode* node);
    static void freeRect(tNode* node);
    void setRect(const Rect& rect);
    void copyTo(Region& target) const;
    void moveFrom(Region& source);
    void offset(std::int32_t dx, std::int32_t dy);
    eOverlap testRect(const Rect& rect) const;
    tNode* nextIntersectingRect(const tNode* start, const Rect& rect) const;
    void updateExtents();
    void addRect(const Rect& rect);
    void unite(const Region& a, const Region& b);
    void intersect(const Region& a, const Region& b);

    static bool initRectPool();
    static std::int32_t shutdownRectPool();

private:
    using BandStep = void (*)(Region& result, const tNode* a, const tNode* aEnd, const tNode* b, const tNode* bEnd,
                              std::int32_t top, std::int32_t bottom);

    tNode* append(const Rect& rect);
    tNode* insertAfter(tNode* node, const Rect& rect);  // null: at the front
    tNode* insertBefore(tNode* node, const Rect& rect);
    void remove(tNode* node);
    void copyFrom(const Region& source);

    static void combine(Region& result, const Region& a, const Region& b, BandStep overlap, bool keepA, bool keepB);
    static void appendBand(Region& result, const tNode* band, const tNode* end, std::int32_t top, std::int32_t bottom);
    static void uniteBands(Region& result, const tNode* a, const tNode* aEnd, const tNode* b, const tNode* bEnd,
                           std::int32_t top, std::int32_t bottom);
    static void intersectBands(Region& result, const tNode* a, const tNode* aEnd, const tNode* b, const tNode* bEnd,
                               std::int32_t top, std::int32_t bottom);
    tNode* coalesce(tNode* previous, tNode* current);
    bool addRectFast(const Rect& rect);
    void insertRect(Rect r);
    tNode* splitBand(tNode* band, std::int32_t y);
    bool insertBandAbove(tNode* band, tNode* previous, const Rect& piece);
    bool extendBandUp(tNode* node, tNode* previous, std::int32_t newTop);
    tNode* mergeSpan(tNode* band, std::int32_t x1, std::int32_t x2);
    void coalesceWithPrevious(tNode* band, tNode* previous);

    tNode* first_ = nullptr;
    tNode* last_ = nullptr;
    std::int32_t count_ = 0;
    Rect extents_;
};

}  // namespace QV::GP
