// The platform-free operations of a window implementation.
#include "QV/GP/Region.h"
#include "QV/UIA/Application.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/Window.h"

namespace QV::UIA::DETAIL {

WindowImpl::WindowImpl(WindowBase& owner) : owner_(&owner) {}

WindowImpl::~WindowImpl() = default;

void WindowImpl::maximize() {}
void WindowImpl::minimize() {}
void WindowImpl::restore() {}

void WindowImpl::zoom() {
    if (!isNormal()) return;
    tSize size;
    if (sendEvent(+eEvent::WindowZoomSize, &size, false)) setSize(size, true);
}

bool WindowImpl::isZoomed() { return false; }
bool WindowImpl::isIconic() { return false; }
bool WindowImpl::isNormal() { return !isIconic() && !isZoomed(); }

bool WindowImpl::isAtZoomSize() {
    if (!isNormal()) return false;
    tSize wanted;
    if (!sendEvent(+eEvent::WindowZoomSize, &wanted, false)) return true;
    tSize current;
    getSize(current, true);
    return current.width == wanted.width && current.height == wanted.height;
}

void WindowImpl::invalidateRegion(const GP::Region& region) {
    if (!region.firstNode()) {
        if (!region.extents().isEmpty()) invalidateRect(region.extents());
        return;
    }
    for (const GP::Region::tNode* node = region.firstNode(); node; node = GP::Region::nextNode(node))
        invalidateRect(node->rect);
}

void WindowImpl::getPosition(tPoint& point, bool client) {
    GP::Rect r;
    getRect(r, client);
    point = tPoint{r.left, r.top};
}

void WindowImpl::setPosition(const tPoint& point, bool client) {
    GP::Rect r;
    getRect(r, client);
    setRect(GP::Rect{point.x, point.y, point.x + (r.right - r.left), point.y + (r.bottom - r.top)}, client);
}

void WindowImpl::getSize(tSize& size, bool client) {
    GP::Rect r;
    getRect(r, client);
    size = tSize{r.right - r.left, r.bottom - r.top};
}

void WindowImpl::setSize(const tSize& size, bool client) {
    GP::Rect r;
    getRect(r, client);
    setRect(GP::Rect{r.left, r.top, r.left + size.width, r.top + size.height}, client);
}

void WindowImpl::getNormalRect(GP::Rect& rect, bool client) { getRect(rect, client); }

void WindowImpl::setNormalRect(const GP::Rect& rect, bool client) { setRect(rect, client); }

bool WindowImpl::sendEvent(int event, void* data, bool toApplication) {
    return runGuarded([&] {
        if (owner_->dispatch(event, data, toApplication ? 1 : 0)) return true;
        if (!toApplication) return false;
        Application* app = Application::getInstance();
        return app && app->dispatch(event, data, 0);
    });
}

}  // namespace QV::UIA::DETAIL
