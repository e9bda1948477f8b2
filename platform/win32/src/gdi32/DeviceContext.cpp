#include "gdi32/DeviceContext.h"

#include <map>
#include <mutex>

namespace platform::gdi32 {
namespace {

struct Table {
    std::mutex mutex;
    std::map<HDC, DeviceContext> contexts;
    std::uintptr_t next = 0x40010;
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

}  // namespace

HDC createWindowDC(HWND window, const RECT& clip) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    HDC dc = reinterpret_cast<HDC>(t.next);
    t.next += 4;
    t.contexts[dc] = DeviceContext{window, clip};
    return dc;
}

DeviceContext* findDC(HDC dc) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    auto it = t.contexts.find(dc);
    return it == t.contexts.end() ? nullptr : &it->second;
}

bool releaseDC(HDC dc) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    return t.contexts.erase(dc) > 0;
}

}  // namespace platform::gdi32
