// The drag loop of a drag source, driven step by step by a test.
#include <ole2.h>

#include "platform/testing/dragdrop.h"
#include "platform/testing/user.h"

using platform::testing::DragDriver;

DragDriver::DragDriver(IDataObject* data, DWORD allowedEffects) : data_(data), allowed_(allowedEffects) {
    if (data_) data_->AddRef();
}

DragDriver::~DragDriver() {
    cancel();
    if (data_) data_->Release();
}

void DragDriver::leaveTarget() {
    if (!target_) return;
    IDropTarget* target = target_;
    target_ = nullptr;
    window_ = nullptr;
    target->DragLeave();
    target->Release();
}

DWORD DragDriver::moveTo(int x, int y, DWORD keyState) {
    point_ = POINTL{x, y};
    HWND window = nullptr;
    IDropTarget* target = dropTargetAt(POINT{x, y}, &window);
    DWORD effect = allowed_;
    if (target && target == target_ && window == window_) {
        target_->DragOver(keyState, point_, &effect);
        lastEffect_ = effect;
        return effect;
    }
    leaveTarget();
    if (!target) return lastEffect_ = DROPEFFECT_NONE;
    target->AddRef();
    target_ = target;
    window_ = window;
    target_->DragEnter(data_, keyState, point_, &effect);
    return lastEffect_ = effect;
}

DWORD DragDriver::drop(DWORD keyState) {
    HWND window = nullptr;
    IDropTarget* under = dropTargetAt(POINT{point_.x, point_.y}, &window);
    // A target that refused the last move, or one no longer registered there, gets no drop.
    if (!target_ || under != target_ || window != window_ || lastEffect_ == DROPEFFECT_NONE) {
        leaveTarget();
        return DROPEFFECT_NONE;
    }
    IDropTarget* target = target_;
    target_ = nullptr;
    window_ = nullptr;
    DWORD effect = allowed_;
    target->Drop(data_, keyState, point_, &effect);
    target->Release();
    return effect;
}

void DragDriver::cancel() { leaveTarget(); }

void platform::testing::playDragGesture(POINT from, POINT to, unsigned delayMs) {
    mouseButton(VK_LBUTTON, true, from.x, from.y);
    pumpUntilIdle();
    runFor(delayMs);
    mouseMove(to.x, to.y);
    pumpUntilIdle();
}
