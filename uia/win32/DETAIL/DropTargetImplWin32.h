#pragma once
// The OLE drop target of a window that accepts drops: it turns OLE's drag notifications into the
// drag events of the window and feeds the shell's drag-image helper when there is one.
//
// Its lifetime is its reference count. The window holds one reference from the creation to
// detach; OLE holds one while registered, and a drag holds one while over the window. The object
// goes when the last of them lets go, so a window destroyed in the middle of a drag leaves a
// target that still answers (refusing everything) until the drag moves on.
#include <ole2.h>
#include <shobjidl.h>

#include "QV/UIA/DragDrop.h"

#include <atomic>

namespace QV::UIA::DETAIL {

class WindowImplWin32;

class DropTargetImplWin32 final : public IDropTarget {
public:
    // Starts OLE for the thread and registers the target for the window's handle.
    explicit DropTargetImplWin32(WindowImplWin32& window);
    DropTargetImplWin32(const DropTargetImplWin32&) = delete;
    DropTargetImplWin32& operator=(const DropTargetImplWin32&) = delete;

    // The window is going: a drag in progress is left, the registration revoked, OLE stopped
    // for the thread, and the window's reference given up.
    void detach();
    void showDragImage(bool show);

    HRESULT WINAPI QueryInterface(REFIID riid, void** ppv) override;
    ULONG WINAPI AddRef() override;
    ULONG WINAPI Release() override;
    HRESULT WINAPI DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT WINAPI DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT WINAPI DragLeave() override;
    HRESULT WINAPI Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

private:
    ~DropTargetImplWin32();
    // Offers the held data to the window as DragOver; the effect the window chose, or none.
    DWORD offer(DWORD keyState, POINTL point, DWORD allowed);
    // The drag event for the window at a screen point, carrying data.
    DragEventData eventAt(const DragDataObject& data, DWORD keyState, POINTL point) const;
    void releaseHeldData();

    IDropTargetHelper* helper_ = nullptr;
    IDataObject* held_ = nullptr;  // from DragEnter to DragLeave or Drop
    WindowImplWin32* window_;      // null once detached
    bool registered_ = false;
    std::atomic<ULONG> references_{1};
};

}  // namespace QV::UIA::DETAIL
