// OLE drag notifications as the drag events of a window.
#include "DETAIL/DropTargetImplWin32.h"

#include "DETAIL/WindowImplWin32.h"
#include "QV/UIA/DragDrop.h"

#include <cstring>

namespace QV::UIA::DETAIL {
namespace {

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

std::uint32_t modifiersOf(DWORD keyState) {
    std::uint32_t modifiers = 0;
    if (keyState & MK_SHIFT) modifiers |= +eModifier::Shift;
    if (keyState & MK_CONTROL) modifiers |= +eModifier::Control;
    if (keyState & MK_ALT) modifiers |= +eModifier::Alt;
    return modifiers;
}

// An OLE data object as the drag data of the library: global-memory media only.
class OleDragData : public DragDataObject {
public:
    explicit OleDragData(IDataObject* object) : object_(object) {}

    bool offers(std::uint16_t formatId) const override {
        FORMATETC format = describe(formatId);
        return object_ && formatId != 0 && object_->QueryGetData(&format) == S_OK;
    }

    bool read(RawDataClipBoardFormat& target) const override {
        if (!offers(target.getId())) return false;
        FORMATETC format = describe(target.getId());
        STGMEDIUM medium{};
        if (object_->GetData(&format, &medium) != S_OK) return false;
        const bool taken = medium.tymed == TYMED_HGLOBAL && target.readFromHGlobal(medium.hGlobal);
        // The medium is released by hand: through its owner when it names one, else freed.
        if (medium.pUnkForRelease)
            medium.pUnkForRelease->Release();
        else if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal)
            GlobalFree(medium.hGlobal);
        return taken;
    }

private:
    static FORMATETC describe(std::uint16_t formatId) {
        return FORMATETC{formatId, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    }

    IDataObject* object_;
};

}  // namespace

DropTargetImplWin32::DropTargetImplWin32(WindowImplWin32& window) : window_(&window) {
    OleInitialize(nullptr);
    if (CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                         reinterpret_cast<void**>(&helper_)) != S_OK)
        helper_ = nullptr;
    registered_ = RegisterDragDrop(window.getHandle(), this) == S_OK;
}

DropTargetImplWin32::~DropTargetImplWin32() { releaseHeldData(); }

void DropTargetImplWin32::detach() {
    if (!window_) return;
    if (held_) DragLeave();
    if (registered_) RevokeDragDrop(window_->getHandle());
    registered_ = false;
    if (helper_) helper_->Release();
    helper_ = nullptr;
    window_ = nullptr;
    OleUninitialize();
    Release();
}

void DropTargetImplWin32::showDragImage(bool show) {
    if (helper_) helper_->Show(show ? TRUE : FALSE);
}

HRESULT WINAPI DropTargetImplWin32::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (sameGuid(riid, IID_IUnknown) || sameGuid(riid, IID_IDropTarget)) {
        *ppv = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG WINAPI DropTargetImplWin32::AddRef() { return ++references_; }

ULONG WINAPI DropTargetImplWin32::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

void DropTargetImplWin32::releaseHeldData() {
    if (held_) held_->Release();
    held_ = nullptr;
}

DragEventData DropTargetImplWin32::eventAt(const DragDataObject& data, DWORD keyState, POINTL point) const {
    POINT client{point.x, point.y};
    ScreenToClient(window_->getHandle(), &client);
    DragEventData event;
    event.x = client.x;
    event.y = client.y;
    event.modifiers = modifiersOf(keyState);
    event.data = &data;
    return event;
}

DWORD DropTargetImplWin32::offer(DWORD keyState, POINTL point, DWORD allowed) {
    if (!window_ || !held_) return DROPEFFECT_NONE;
    OleDragData data(held_);
    DragEventData event = eventAt(data, keyState, point);
    event.allowedEffects = allowed;
    return dragOver(event, window_->getOwner()) ? event.effect : DROPEFFECT_NONE;
}

HRESULT WINAPI DropTargetImplWin32::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    if (!window_) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    POINT p{point.x, point.y};
    if (helper_) helper_->DragEnter(window_->getHandle(), data, &p, *effect);
    releaseHeldData();
    held_ = data;
    if (held_) held_->AddRef();
    *effect = offer(keyState, point, *effect);
    return S_OK;
}

HRESULT WINAPI DropTargetImplWin32::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    POINT p{point.x, point.y};
    if (helper_) helper_->DragOver(&p, *effect);
    *effect = offer(keyState, point, *effect);
    return S_OK;
}

HRESULT WINAPI DropTargetImplWin32::DragLeave() {
    if (helper_) helper_->DragLeave();
    releaseHeldData();
    if (window_) QV::UIA::dragLeave();
    return S_OK;
}

HRESULT WINAPI DropTargetImplWin32::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    POINT p{point.x, point.y};
    if (helper_) helper_->Drop(data, &p, *effect);
    releaseHeldData();
    if (!window_) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    OleDragData dropped(data);
    DragEventData event = eventAt(dropped, keyState, point);
    QV::UIA::drop(event);
    QV::UIA::dragLeave();
    *effect = event.effect;
    return S_OK;
}

}  // namespace QV::UIA::DETAIL
