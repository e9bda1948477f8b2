// The drag-image helper draws nothing here; it records what a drop target tells it so that tests
// can see the image hidden around paints and following the pointer.
#include "ole32/DragImageHelper.h"

#include "platform/testing/dragdrop.h"

#include <atomic>
#include <cstring>
#include <mutex>

const CLSID CLSID_DragDropHelper = {0x4657278A, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
const IID IID_IDropTargetHelper = {0x4657278B, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};

namespace {

using platform::testing::eDragImageCall;
using platform::testing::tDragImageCall;

struct tHelperLog {
    std::mutex mutex;
    std::vector<tDragImageCall> calls;
    std::atomic<bool> fail{false};
    std::atomic<int> live{0};
};

tHelperLog& helperLog() {
    static tHelperLog instance;
    return instance;
}

void record(const tDragImageCall& call) {
    std::lock_guard<std::mutex> g(helperLog().mutex);
    helperLog().calls.push_back(call);
}

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

class RecordingHelper final : public IDropTargetHelper {
public:
    RecordingHelper() { ++helperLog().live; }

    HRESULT WINAPI QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (sameGuid(riid, IID_IUnknown) || sameGuid(riid, IID_IDropTargetHelper)) {
            *ppv = static_cast<IDropTargetHelper*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG WINAPI AddRef() override { return ++references_; }
    ULONG WINAPI Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            --helperLog().live;
            delete this;
        }
        return left;
    }
    HRESULT WINAPI DragEnter(HWND hwndTarget, IDataObject*, POINT* ppt, DWORD dwEffect) override {
        record({eDragImageCall::DragEnter, hwndTarget, ppt ? *ppt : POINT{}, dwEffect, FALSE});
        return S_OK;
    }
    HRESULT WINAPI DragLeave() override {
        record({eDragImageCall::DragLeave, nullptr, POINT{}, 0, FALSE});
        return S_OK;
    }
    HRESULT WINAPI DragOver(POINT* ppt, DWORD dwEffect) override {
        record({eDragImageCall::DragOver, nullptr, ppt ? *ppt : POINT{}, dwEffect, FALSE});
        return S_OK;
    }
    HRESULT WINAPI Drop(IDataObject*, POINT* ppt, DWORD dwEffect) override {
        record({eDragImageCall::Drop, nullptr, ppt ? *ppt : POINT{}, dwEffect, FALSE});
        return S_OK;
    }
    HRESULT WINAPI Show(BOOL fShow) override {
        record({eDragImageCall::Show, nullptr, POINT{}, 0, fShow});
        return S_OK;
    }

private:
    ~RecordingHelper() = default;
    std::atomic<ULONG> references_{1};
};

}  // namespace

bool platform::win32::isDragImageHelperClass(REFCLSID clsid) { return sameGuid(clsid, CLSID_DragDropHelper); }

HRESULT platform::win32::createDragImageHelper(REFIID riid, void** ppv) {
    if (helperLog().fail) return REGDB_E_CLASSNOTREG;
    auto* helper = new RecordingHelper();
    const HRESULT hr = helper->QueryInterface(riid, ppv);
    helper->Release();
    return hr;
}

void platform::testing::failDragImageHelper(bool fail) { helperLog().fail = fail; }

std::vector<tDragImageCall> platform::testing::dragImageCalls() {
    std::lock_guard<std::mutex> g(helperLog().mutex);
    return helperLog().calls;
}

void platform::testing::clearDragImageCalls() {
    std::lock_guard<std::mutex> g(helperLog().mutex);
    helperLog().calls.clear();
}

int platform::testing::liveDragImageHelpers() { return helperLog().live; }
