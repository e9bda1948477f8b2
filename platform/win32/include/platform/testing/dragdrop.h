#pragma once
// Test controls of OLE drag and drop. No drag source exists in the system, so a test plays the
// source: a data object offering global-memory formats, a driver that carries it over the
// screen to the drop targets registered there, and the shell's drag-image helper recorded.
#include <windows.h>
#include <ole2.h>
#include <shobjidl.h>

#include <cstdint>
#include <map>
#include <vector>

namespace platform::testing {

// ---- Registered drop targets
// The drop target registered for the window, or null; no reference is added.
IDropTarget* registeredDropTarget(HWND hwnd);
// The target for a screen point: the window under it or its nearest ancestor with a
// registration. hwnd receives that window (null when there is none).
IDropTarget* dropTargetAt(POINT screen, HWND* hwnd = nullptr);

// ---- Data objects
// A data object offering each format's bytes in global memory (content aspect, index -1). Each
// GetData hands out a fresh copy; the receiver frees it, or, with releaseThroughObject, the
// medium names this object to be released instead. Made with one reference.
class TestDataObject final : public IDataObject {
public:
    static TestDataObject* create();

    void setFormat(CLIPFORMAT format, std::vector<std::uint8_t> bytes);
    // Media handed out name this object (with a reference) as the one to release them through,
    // instead of being the receiver's to free.
    bool releaseThroughObject = false;
    ULONG references() const { return references_; }

    HRESULT WINAPI QueryInterface(REFIID riid, void** ppv) override;
    ULONG WINAPI AddRef() override;
    ULONG WINAPI Release() override;
    HRESULT WINAPI GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT WINAPI GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT WINAPI QueryGetData(FORMATETC* format) override;
    HRESULT WINAPI GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT WINAPI SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT WINAPI EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT WINAPI DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT WINAPI DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    TestDataObject() = default;
    ~TestDataObject();
    HRESULT check(const FORMATETC* format) const;

    ULONG references_ = 1;
    std::map<CLIPFORMAT, std::vector<std::uint8_t>> formats_;
    std::vector<HGLOBAL> owned_;  // media released through this object, freed with it
};

// ---- The drag driver
// Carries a data object over the screen the way OLE does during a drag: each move looks up the
// target under the point; a new target gets DragEnter (the old one DragLeave), the same target
// DragOver. While over a target the driver holds a reference to it, as OLE does, so that a
// window gone or revoked in the middle of a drag leaves a live object behind until the drag
// moves on. Every call passes the allowed effects and answers the effect the target chose.
class DragDriver {
public:
    DragDriver(IDataObject* data, DWORD allowedEffects);
    ~DragDriver();  // a drag still over a target is cancelled (DragLeave)
    DragDriver(const DragDriver&) = delete;
    DragDriver& operator=(const DragDriver&) = delete;

    // Key state: MK_SHIFT, MK_CONTROL, MK_ALT and the mouse button (MK_LBUTTON by default).
    DWORD moveTo(int x, int y, DWORD keyState = MK_LBUTTON);
    // Releases the button over the current point: Drop when the target still under it accepted
    // the last move; otherwise DragLeave and DROPEFFECT_NONE. The drag is over afterwards.
    DWORD drop(DWORD keyState = 0);
    // Escape: DragLeave on the target.
    void cancel();

    HWND targetWindow() const { return window_; }
    IDropTarget* target() const { return target_; }

private:
    void leaveTarget();

    IDataObject* data_;
    DWORD allowed_;
    IDropTarget* target_ = nullptr;  // one reference held while over it
    HWND window_ = nullptr;
    POINTL point_{};
    DWORD lastEffect_ = DROPEFFECT_NONE;
};

// The gesture that starts a drag in a window: the left button goes down at `from`, the clock
// moves by delayMs, and the mouse moves to `to` with the button held; the messages are
// dispatched on the way.
void playDragGesture(POINT from, POINT to, unsigned delayMs);

// ---- The shell's drag-image helper
// CoCreateInstance(CLSID_DragDropHelper) fails with REGDB_E_CLASSNOTREG while set.
void failDragImageHelper(bool fail);
enum class eDragImageCall { DragEnter, DragOver, DragLeave, Drop, Show };
struct tDragImageCall {
    eDragImageCall call;
    HWND window;   // DragEnter
    POINT point;   // DragEnter, DragOver, Drop
    DWORD effect;  // DragEnter, DragOver, Drop
    BOOL show;     // Show
};
// Every call made on any helper since the last clear, in order.
std::vector<tDragImageCall> dragImageCalls();
void clearDragImageCalls();
// Helpers created and not yet released.
int liveDragImageHelpers();

// ---- Clipboard format names
// RegisterClipboardFormatA and W answer 0 to the next `count` calls.
void failClipboardFormats(int count);

}  // namespace platform::testing
