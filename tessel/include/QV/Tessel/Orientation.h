#pragma once
// The directions in which a container lines up its children.
namespace QV::Tessel {

enum eOrientation : int {
    LeftToRight = 1,
    TopToBottom = 16,
    BottomToTop = 256,
    RightToLeft = 4096,
};

constexpr bool isHorizontal(int orientation) { return orientation == LeftToRight || orientation == RightToLeft; }

}  // namespace QV::Tessel
