#include "DETAIL/HandOverWindow.h"

namespace QV::UIA::DETAIL {

HWND& handOverWindow() {
    static HWND window = nullptr;
    return window;
}

}  // namespace QV::UIA::DETAIL
