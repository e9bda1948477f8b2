#include "QV/Tessel/Widget.h"

namespace QV::Tessel {

// A picture that cannot stretch in a direction fixes the widget's size in it to the frame size.
void Widget::applyStylePicture() {
    UIA::Picture* picture = getStylePicture("picture", nullptr);
    if (!picture) return;
}

}  // namespace QV::Tessel
