#include "QV/GP/Region.h"

#include "QV/GP/RegularAllocator.h"

#include <windows.h>

#include <algorithm>
#include <new>

namespace QV::GP {

namespace {

// The rectangle pool: nodes of every region, under one lock held per node.
struct tRectPool {
    DA::RegularAllocator allocator;
    CRITICAL_SECTION lock;
    bool lockExists = false;
    std::int32_t starts = 0;
};

tRectPool& pool() {
    static tRectPool* p = new tRectPool;  // outlives static regions
    return *p;
}

constexpr std::size_t firstBlockItems = 8192;
constexpr std::size_t maxBlockItems = 0x666666;

Region::tNode* takeNode(const Rect& rect) {
    tRectPool& p = pool();
    EnterCriticalSection(&p.lock);
    void* item;
    try {
        item = p.allocator.allocate();
    } catch (...) {
        LeaveCriticalSection(&p.lock);
        throw;
    }
    LeaveCriticalSection(&p.lock);
    return new (item) Region::tNode{nullptr, nullptr, rect};
}

// The node after the band that starts at node: the first with another top.
template <class Node>
Node* bandEnd(Node* node) {
    Node* n = node;
    while (n && n->rect.top == node->rect.top) n = n->next;
    return n;
}

}  // namespace

// ---- Pool

bool Region::initRectPool() {
    tRectPool& p = pool();
    if (p.starts > 0) {
        ++p.starts;
        return true;
    }
    p.starts = 1;
    InitializeCriticalSection(&p.lock);
    p.lockExists = true;
    if (!p.allocator.initialised()) p.allocator.start(sizeof(tNode), firstBlockItems, maxBlockItems, 0);
    return true;
}

std::int32_t Region::shutdownRectPool() {
    tRectPool& p = pool();
    if (p.starts < 1) return p.starts;
    if (--p.starts == 0) {
        if (p.allocator.initialised()) p.allocator.releaseAll();
        if (p.lockExists) {
            DeleteCriticalSection(&p.lock);
            p.lockExists = false;
        }
    }
    return p.starts;
}

void Region::freeRect(tNode* node) {
    if (!node) return;
    tRectPool& p = pool();
    EnterCriticalSection(&p.lock);
    p.allocator.free(node);
    LeaveCriticalSection(&p.lock);
}

// ---- Nodes

Region::~Region() { releaseRects(); }

Region::tNode* Region::append(const Rect& rect) { return insertAfter(last_, rect); }

Region::tNode* Region::insertAfter(tNode* after, const Rect& rect) {
    tNode* node = takeNode(rect);
    node->prev = after;
    node->next = after ? after->next : first_;
    if (node->next)
        node->next->prev = node;
    else
        last_ = node;
    if (after)
        after->next = node;
    else
        first_ = node;
    ++count_;
    return node;
}

Region::tNode* Region::insertBefore(tNode* before, const Rect& rect) {
    tNode* node = takeNode(rect);
    node->next = before;
    node->prev = before->prev;
    if (before->prev)
        before->prev->next = node;
    else
        first_ = node;
    before->prev = node;
    ++count_;
    return node;
}

void Region::removeNode(tNode* node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        first_ = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        last_ = node->prev;
    freeRect(node);
}

void Region::remove(tNode* node) {
    removeNode(node);
    --count_;
}

void Region::releaseRects() {
    while (first_) removeNode(first_);
}

void Region::clearRects() {
    releaseRects();
    count_ = 0;
}

void Region::reset() {
    clearRects();
    extents_ = Rect{};
}

void Region::setRect(const Rect& rect) {
    clearRects();
    extents_ = rect.isEmpty() ? Rect{} : rect;
}

void Region::copyTo(Region& target) const {
    if (&target == this) return;
    if (isRectangle()) {
        target.setRect(extents_);
        return;
    }
    tNode* t = target.first_;
    for (const tNode* n = first_; n; n = n->next) {
        if (t) {
            t->rect = n->rect;
            t = t->next;
        } else {
            target.append(n->rect);
        }
    }
    while (t) {
        tNode* next = t->next;
        target.remove(t);
        t = next;
    }
    target.extents_ = extents_;
}

void Region::copyFrom(const Region& source) {
    if (&source != this) source.copyTo(*this);
}

void Region::moveFrom(Region& source) {
    if (&source == this) return;
    if (source.isRectangle()) {
        setRect(source.extents_);
        source.extents_ = Rect{};
        source.clearRects();
        return;
    }
    clearRects();
    first_ = source.first_;
    last_ = source.last_;
    count_ = source.count_;
    extents_ = source.extents_;
    source.first_ = source.last_ = nullptr;
    source.count_ = 0;
    source.extents_ = Rect{};
}

void Region::offset(std::int32_t dx, std::int32_t dy) {
    if (isEmpty()) return;
    auto move = [dx, dy](Rect& r) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    };
    move(extents_);
    for (tNode* n = first_; n; n = n->next) move(n->rect);
}

void Region::updateExtents() {
    if (!first_) {
        if (extents_.isEmpty()) extents_ = Rect{};
        return;
    }
    extents_ = first_->rect;
    for (const tNode* n = first_->next; n; n = n->next) {
        extents_.left = std::min(extents_.left, n->rect.left);
        extents_.top = std::min(extents_.top, n->rect.top);
        extents_.right = std::max(extents_.right, n->rect.right);
        extents_.bottom = std::max(extents_.bottom, n->rect.bottom);
    }
}

// ---- Queries

Region::eOverlap Region::testRect(const Rect& rect) const {
    if (extents_.isEmpty() || rect.isEmpty() || !extents_.overlaps(rect)) return Outside;
    if (isRectangle()) return extents_.contains(rect) ? Inside : Partial;
    bool partIn = false, partOut = false;
    std::int32_t ry = rect.top, rx = rect.left;
    for (const tNode* n = first_; n; n = n->next) {
        const Rect& r = n->rect;
        if (r.bottom <= ry) continue;
        if (r.top > ry) {
            partOut = true;
            if (partIn || r.top >= rect.bottom) break;
            ry = r.top;
        }
        if (r.right <= rx) continue;
        if (r.left > rx) {
            partOut = true;
            if (partIn) break;
        }
        if (r.left < rect.right) {
            partIn = true;
            if (partOut) break;
        }
        if (r.right < rect.right) break;
        ry = r.bottom;
        if (ry >= rect.bottom) break;
    }
    if (!partIn) return Outside;
    return ry < rect.bottom ? Partial : Inside;
}

Region::tNode* Region::nextIntersectingRect(const tNode* start, const Rect& rect) const {
    for (tNode* n = start ? start->next : first_; n; n = n->next) {
        const Rect& r = n->rect;
        if (r.bottom <= rect.top) continue;
        if (r.top >= rect.bottom) return nullptr;
        if (r.right <= rect.left) continue;
        if (r.left < rect.right) return n;
        if (r.bottom >= rect.bottom) return nullptr;
    }
    return nullptr;
}

// ---- Union and intersection

void Region::appendBand(Region& result, const tNode* band, const tNode* end, std::int32_t top, std::int32_t bottom) {
    for (const tNode* n = band; n != end; n = n->next) result.append(Rect{n->rect.left, top, n->rect.right, bottom});
}

Region::tNode* Region::coalesce(tNode* previous, tNode* current) {
    if (previous == current || current->rect.top != previous->rect.bottom) return current;
    tNode* p = previous;
    for (tNode* c = current; c; c = c->next, p = p->next) {
        if (p == current) return current;  // the previous band has fewer nodes
        if (p->rect.left != c->rect.left || p->rect.right != c->rect.right) return current;
    }
    if (p != current) return current;
    std::int32_t bottom = current->rect.bottom;
    for (tNode* n = previous; n != current; n = n->next) n->rect.bottom = bottom;
    while (current) {
        tNode* next = current->next;
        remove(current);
        current = next;
    }
    return previous;
}

void Region::uniteBands(Region& result, const tNode* a, const tNode* aEnd, const tNode* b, const tNode* bEnd,
                        std::int32_t top, std::int32_t bottom) {
    const tNode* first = a->rect.left < b->rect.left ? a : b;
    std::int32_t x1 = first->rect.left, x2 = first->rect.right;
    if (first == a)
        a = a->next;
    else
        b = b->next;
    auto take = [&](const tNode* n) {
        if (n->rect.left <= x2) {
            x2 = std::max(x2, n->rect.right);
        } else {
            result.append(Rect{x1, top, x2, bottom});
            x1 = n->rect.left;
            x2 = n->rect.right;
        }
    };
    while (a != aEnd && b != bEnd) {
        if (a->rect.left < b->rect.left) {
            take(a);
            a = a->next;
        } else {
            take(b);
            b = b->next;
        }
    }
    for (; a != aEnd; a = a->next) take(a);
    for (; b != bEnd; b = b->next) take(b);
    result.append(Rect{x1, top, x2, bottom});
}

void Region::intersectBands(Region& result, const tNode* a, const tNode* aEnd, const tNode* b, const tNode* bEnd,
                            std::int32_t top, std::int32_t bottom) {
    while (a != aEnd && b != bEnd) {
        std::int32_t x1 = std::max(a->rect.left, b->rect.left);
        std::int32_t x2 = std::min(a->rect.right, b->rect.right);
        if (x1 < x2) result.append(Rect{x1, top, x2, bottom});
        bool pastA = x2 == a->rect.right, pastB = x2 == b->rect.right;
        if (pastA) a = a->next;
        if (pastB) b = b->next;
    }
}

void Region::combine(Region& result, const Region& a, const Region& b, BandStep overlap, bool keepA, bool keepB) {
    // A region without nodes takes part as one node: its extents.
    tNode aSingle{nullptr, nullptr, a.extents_}, bSingle{nullptr, nullptr, b.extents_};
    const tNode* ra = a.first_ ? a.first_ : &aSingle;
    const tNode* rb = b.first_ ? b.first_ : &bSingle;
    std::int32_t ybot = std::min(ra->rect.top, rb->rect.top);
    tNode* previous = nullptr;
    auto step = [&](auto&& appendSome) {
        tNode* lastBefore = result.last_;
        appendSome();
        tNode* firstAppended = lastBefore ? lastBefore->next : result.first_;
        if (!previous)
            previous = result.first_;
        else if (firstAppended)
            previous = result.coalesce(previous, firstAppended);
    };
    for (;;) {
        const tNode* aEnd = bandEnd(ra);
        const tNode* bEnd = bandEnd(rb);
        std::int32_t ytop;
        if (ra->rect.top < rb->rect.top) {
            if (keepA) {
                std::int32_t top = std::max(ra->rect.top, ybot), bot = std::min(ra->rect.bottom, rb->rect.top);
                if (top != bot) step([&] { appendBand(result, ra, aEnd, top, bot); });
            }
            ytop = rb->rect.top;
        } else if (rb->rect.top < ra->rect.top) {
            if (keepB) {
                std::int32_t top = std::max(rb->rect.top, ybot), bot = std::min(rb->rect.bottom, ra->rect.top);
                if (top != bot) step([&] { appendBand(result, rb, bEnd, top, bot); });
            }
            ytop = ra->rect.top;
        } else {
            ytop = ra->rect.top;
        }
        ybot = std::min(ra->rect.bottom, rb->rect.bottom);
        if (ytop < ybot) step([&] { overlap(result, ra, aEnd, rb, bEnd, ytop, ybot); });
        bool aDone = ra->rect.bottom == ybot, bDone = rb->rect.bottom == ybot;
        if (aDone) ra = aEnd;
        if (bDone) rb = bEnd;
        if (!ra || !rb) break;
    }
    auto rest = [&](const tNode* r, bool keep) {
        if (!r || !keep) return;
        const tNode* end = bandEnd(r);
        step([&] { appendBand(result, r, end, std::max(r->rect.top, ybot), r->rect.bottom); });
        for (const tNode* n = end; n; n = n->next) result.append(n->rect);
    };
    if (!ra)
        rest(rb, keepB);
    else
        rest(ra, keepA);
}

void Region::unite(const Region& a, const Region& b) {
    if (&a == &b) return copyFrom(b);
    if (a.isEmpty()) return copyFrom(b);
    if (b.isEmpty()) return copyFrom(a);
    if (a.isRectangle() && a.extents_.contains(b.extents_)) return copyFrom(a);
    if (b.isRectangle() && b.extents_.contains(a.extents_)) return copyFrom(b);
    if (this != &a && this != &b) {
        reset();
        combine(*this, a, b, uniteBands, true, true);
    } else {
        Region temp;
        combine(temp, a, b, uniteBands, true, true);
        moveFrom(temp);
    }
    updateExtents();
}

void Region::intersect(const Region& a, const Region& b) {
    if (a.isEmpty() || b.isEmpty() || a.extents_.isEmpty() || b.extents_.isEmpty() || !a.extents_.overlaps(b.extents_))
        return reset();
    if (&a == &b) return copyFrom(a);
    if (a.isRectangle()) {
        if (b.isRectangle()) {
            Rect r = a.extents_;
            r.intersect(b.extents_);
            return setRect(r);
        }
        if (a.extents_.contains(b.extents_)) return copyFrom(b);
    } else if (b.isRectangle() && b.extents_.contains(a.extents_)) {
        return copyFrom(a);
    }
    if (this != &a && this != &b) {
        reset();
        combine(*this, a, b, intersectBands, false, false);
    } else {
        Region temp;
        combine(temp, a, b, intersectBands, false, false);
        moveFrom(temp);
    }
    updateExtents();
}

// ---- Adding a rectangle in place

bool Region::addRectFast(const Rect& rect) {
    if (rect.isEmpty()) return true;
    if (isEmpty()) {
        setRect(rect);
        return true;
    }
    if (isRectangle()) {
        if (extents_.contains(rect)) return true;
        if (rect.contains(extents_)) {
            setRect(rect);
            return true;
        }
    }
    return false;
}

void Region::addRect(const Rect& rect) {
    if (addRectFast(rect)) return;
    if (!first_) append(extents_);
    extents_.unite(rect);
    insertRect(rect);
}

Region::tNode* Region::splitBand(tNode* band, std::int32_t y) {
    tNode* firstCopy = nullptr;
    tNode* end = bandEnd(band);
    for (tNode* n = band; n != end; n = n->next) {
        tNode* copy = insertBefore(band, Rect{n->rect.left, n->rect.top, n->rect.right, y});
        if (!firstCopy) firstCopy = copy;
    }
    for (tNode* n = band; n != end; n = n->next) n->rect.top = y;
    return firstCopy;
}

bool Region::extendBandUp(tNode* node, tNode* previous, std::int32_t newTop) {
    bool previousIsOneNode = previous && previous->next == node && (!previous->prev || previous->prev->rect.top != previous->rect.top);
    if (previousIsOneNode && previous->rect.left == node->rect.left && previous->rect.right == node->rect.right &&
        previous->rect.bottom >= newTop) {
        node->rect.top = previous->rect.top;
        remove(previous);
        return true;
    }
    node->rect.top = newTop;
    return false;
}

// True when the previous band was merged into the band and is gone.
bool Region::insertBandAbove(tNode* band, tNode* previous, const Rect& piece) {
    bool oneNode = !band->next || band->next->rect.top != band->rect.top;
    if (oneNode && band->rect.left == piece.left && band->rect.right == piece.right && band->rect.top == piece.bottom)
        return extendBandUp(band, previous, piece.top);
    insertBefore(band, piece);
    return false;
}

Region::tNode* Region::mergeSpan(tNode* band, std::int32_t x1, std::int32_t x2) {
    tNode* end = bandEnd(band);
    tNode* last = band;
    for (tNode* n = band; n != end; n = n->next) {
        last = n;
        if (n->rect.left > x2) {
            tNode* node = insertBefore(n, Rect{x1, n->rect.top, x2, n->rect.bottom});
            return n == band ? node : band;
        }
        if (n->rect.right >= x1) {
            n->rect.left = std::min(n->rect.left, x1);
            n->rect.right = std::max(n->rect.right, x2);
            while (n->next && n->next != end && n->next->rect.left <= n->rect.right) {
                n->rect.right = std::max(n->rect.right, n->next->rect.right);
                tNode* gone = n->next;
                remove(gone);
            }
            return band;
        }
    }
    insertAfter(last, Rect{x1, band->rect.top, x2, band->rect.bottom});
    return band;
}

void Region::coalesceWithPrevious(tNode* band, tNode* previous) {
    if (!previous || previous->rect.bottom != band->rect.top) return;
    tNode* bandEndNode = bandEnd(band);
    tNode* p = previous;
    tNode* b = band;
    for (; b != bandEndNode; b = b->next, p = p->next) {
        if (p == band || p->rect.left != b->rect.left || p->rect.right != b->rect.right) return;
    }
    if (p != band) return;
    for (b = band; b != bandEndNode; b = b->next) b->rect.top = previous->rect.top;
    while (previous != band) {
        tNode* next = previous->next;
        remove(previous);
        previous = next;
    }
}

void Region::insertRect(Rect r) {
    tNode* previous = nullptr;
    tNode* band = first_;
    while (band) {
        std::int32_t btop = band->rect.top, bbot = band->rect.bottom;
        if (bbot <= r.top) {
            previous = band;
            band = bandEnd(band);
            continue;
        }
        if (btop > r.top) {
            if (insertBandAbove(band, previous, Rect{r.left, r.top, r.right, std::min(r.bottom, btop)})) previous = nullptr;
            r.top = btop;
            if (r.top >= r.bottom) return;
        }
        tNode* end = bandEnd(band);
        bool covered = false;
        for (tNode* n = band; n != end && !covered; n = n->next) covered = n->rect.left <= r.left && n->rect.right >= r.right;
        if (!covered) {
            if (btop < r.top) {
                splitBand(band, r.top);  // the band to change is the lower part: the original nodes
                previous = nullptr;
            }
            if (r.bottom < bbot) {
                band = splitBand(band, r.bottom);
                bbot = r.bottom;
            }
            band = mergeSpan(band, r.left, r.right);
            coalesceWithPrevious(band, previous);
        }
        r.top = bbot;
        if (r.top >= r.bottom) return;
        previous = band;
        band = bandEnd(band);
    }
    append(r);
}

}  // namespace QV::GP
