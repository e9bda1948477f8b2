#include "QV/GP/Event.h"

namespace QV::GP {

bool Event::create() {
    if (!handle_) handle_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return handle_ != nullptr;
}

BOOL Event::set() { return SetEvent(handle_); }

DWORD Event::wait() { return WaitForSingleObject(handle_, INFINITE); }

void Event::close() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
}

}  // namespace QV::GP
