// The registry of drop targets: one per window, holding a reference to it from RegisterDragDrop
// to RevokeDragDrop, so that the target outlives its owner's own reference while OLE can still
// call it.
#include "ole32/Apartment.h"
#include "user32/UserState.h"

#include <ole2.h>

#include "platform/testing/dragdrop.h"

#include <map>
#include <mutex>

const IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDropTarget = {0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

struct tDropTargets {
    std::mutex mutex;
    std::map<HWND, IDropTarget*> targets;
};

tDropTargets& dropTargets() {
    static tDropTargets instance;
    return instance;
}

}  // namespace

HRESULT WINAPI RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget) {
    // Without OLE on the thread (COM alone is not enough) the registration has nowhere to live.
    if (!platform::win32::oleInitializedOnThisThread()) return E_OUTOFMEMORY;
    if (!hwnd || !IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
    if (!pDropTarget) return E_INVALIDARG;
    auto& r = dropTargets();
    {
        std::lock_guard<std::mutex> g(r.mutex);
        if (!r.targets.emplace(hwnd, pDropTarget).second) return DRAGDROP_E_ALREADYREGISTERED;
    }
    pDropTarget->AddRef();
    return S_OK;
}

HRESULT WINAPI RevokeDragDrop(HWND hwnd) {
    if (!hwnd || !IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
    IDropTarget* target = nullptr;
    {
        auto& r = dropTargets();
        std::lock_guard<std::mutex> g(r.mutex);
        const auto it = r.targets.find(hwnd);
        if (it == r.targets.end()) return DRAGDROP_E_NOTREGISTERED;
        target = it->second;
        r.targets.erase(it);
    }
    // Outside the lock: the last reference may delete the target, which may revoke others.
    target->Release();
    return S_OK;
}

IDropTarget* platform::testing::registeredDropTarget(HWND hwnd) {
    auto& r = dropTargets();
    std::lock_guard<std::mutex> g(r.mutex);
    const auto it = r.targets.find(hwnd);
    return it == r.targets.end() ? nullptr : it->second;
}

IDropTarget* platform::testing::dropTargetAt(POINT screen, HWND* hwnd) {
    for (HWND w = platform::user32::windowFromPoint(screen); w && !platform::user32::isDesktop(w);
         w = GetAncestor(w, GA_PARENT)) {
        if (IDropTarget* target = registeredDropTarget(w)) {
            if (hwnd) *hwnd = w;
            return target;
        }
    }
    if (hwnd) *hwnd = nullptr;
    return nullptr;
}
