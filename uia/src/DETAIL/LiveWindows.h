#pragma once
// The set of window objects alive in this process, kept by their constructors and destructors.
#include <cstdint>

namespace QV::UIA {
class WindowBase;
}

namespace QV::UIA::DETAIL {

class LiveWindows {
public:
    static void add(const WindowBase* window);
    static void remove(const WindowBase* window);
};

}  // namespace QV::UIA::DETAIL
