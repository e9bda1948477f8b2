/*
 * Builds the panel's screen inside the test process by running the PanelTest fixture by hand: the
 * constructor calls its SetUp, plugs a device when asked, opens the page and polls once, and the
 * destructor calls TearDown, so a probe should live only in a block. Rectangles are read from the
 * widgets, and the info bar's picture is cropped from the rendered window; the process tests then
 * look for that same picture in the real panel's window.
 */
#include "PanelProbe.h"

#include "QV/Tessel/Button.h"
#include "QV/Tessel/ButtonMenu.h"
#include "QV/Tessel/PopupMenu.h"

#include "PanelProcessTest.h"  // last: its Xlib macros would clash with the headers above

namespace e2e {
namespace {

// Depth-first over the widget tree. The first visible button whose text equals the row's text is
// answered, so a hidden row with the same text is passed over.
QV::Tessel::Button* findRow(QV::Tessel::Widget& widget, const char16_t* text) {
    for (QV::Tessel::Widget* child : widget.getChildren()) {
        auto* button = dynamic_cast<QV::Tessel::Button*>(child);
        if (button && child->isVisible() && button->getText() == text) return button;
        if (auto* found = findRow(*child, text)) return found;
    }
    return nullptr;
}

RECT toRect(const QV::GP::Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

PanelProbe::PanelProbe(const char16_t* tab, bool withDevice) {
    SetUp();
    if (withDevice) plug();
    openPanel(tab);
    cycle();
}

PanelProbe::~PanelProbe() { TearDown(); }

RECT PanelProbe::rectOf(const char16_t* id) const { return toRect(find(id).getRect()); }

RECT PanelProbe::rowOf(const char16_t* dropDown, const char16_t* rowText) {
    auto* menu = dynamic_cast<QV::Tessel::ButtonMenu*>(&find(dropDown));
    if (!menu) return RECT{};
    click(*menu);
    // The rows are looked for only after the click on the drop-down. A menu with no pop-up, or no
    // row with that text, gives an empty rectangle.
    QV::Tessel::Button* row = menu->getPopupMenu() ? findRow(*menu->getPopupMenu(), rowText) : nullptr;
    return row ? toRect(row->getRect()) : RECT{};
}

tInfoBar infoBarOf(bool withDevice) {
    PanelProbe probe(u"", withDevice);
    tInfoBar bar;
    // The rectangle is in client coordinates, which is why PanelProcessTest::shows can crop grab's
    // menu-less picture with it unchanged.
    bar.rect = probe.rectOf(u"barInfo");
    bar.pixels = crop(probe.window(), bar.rect.left, bar.rect.top, bar.rect.right, bar.rect.bottom);
    return bar;
}

tInfoBar infoBarOfADriverThatDoesNotAnswer() {
    PanelProbe probe(u"", true);
    probe.stall();
    tInfoBar bar;
    bar.rect = probe.rectOf(u"barInfo");
    bar.pixels = crop(probe.window(), bar.rect.left, bar.rect.top, bar.rect.right, bar.rect.bottom);
    return bar;
}

void PanelProbe::stall() {
    // The single poll runs while the latency request is held, and hold(0) comes right after it.
    watch->hold(IOCTL_AUDIO_GET_LATENCY);
    cycle();
    watch->hold(0);
}

void PanelProbe::showAbout() {
    screen->showAbout();
    tick();
}

}  // namespace e2e
