// Draws the control panel's skin pictures and icons and writes its version block: the art is
// code, so it can be read, reviewed and changed like code. A flat look in a few colours, drawn
// for 100 % scale.
//
//   zt1cpl-skin <output folder> <version a.b.c> <regular font file> <bold font file>
#include "Art.h"
#include "ResourceBlocks.h"

#include "QV/UIA/Font.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace skin;
using QV::UIA::Picture;

namespace {

// The palette; DefaultStyles.txt names the same colours.
constexpr Colour kHeader = rgb(29, 39, 51);
// Every palette colour is opaque, because rgb's alpha defaults to 255.
constexpr Colour kAccent = rgb(26, 143, 214);
constexpr Colour kAccentDark = rgb(18, 103, 156);
constexpr Colour kAccentPale = rgb(232, 242, 250);
constexpr Colour kWhite = rgb(255, 255, 255);
constexpr Colour kField = rgb(244, 246, 248);
constexpr Colour kFieldBorder = rgb(220, 225, 230);
constexpr Colour kBorder = rgb(188, 197, 206);
constexpr Colour kBorderLight = rgb(221, 226, 231);
constexpr Colour kHover = rgb(226, 231, 236);
constexpr Colour kPressed = rgb(213, 220, 227);
constexpr Colour kInk = rgb(91, 102, 112);
constexpr Colour kInkDisabled = rgb(185, 193, 200);
constexpr Colour kDisabledFill = rgb(241, 243, 245);
constexpr Colour kOk = rgb(46, 158, 91);
constexpr Colour kWarningLow = rgb(155, 184, 58);
constexpr Colour kWarning = rgb(227, 155, 46);
constexpr Colour kError = rgb(214, 69, 69);
constexpr Colour kToolTip = rgb(43, 53, 64);

// Writes everything under one folder; ok turns false on the first failed write and stays false,
// and main turns it into the exit code.
struct Output {
    std::string folder;
    bool ok = true;
    // The write is evaluated before ok, so an earlier failure never stops later files from being
    // written.
    void png(const Picture& picture, const char* name) { ok = writePng(picture, folder + "/" + name) && ok; }
    void bytes(const Bytes& data, const char* name) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // The stream's state after the write shows whether the file opened and the bytes were
        // written.
        ok = static_cast<bool>(out) && ok;
    }
};

// A frame strip: frames stacked from the top, each drawn by the function at its offset.
template <class Draw>
void strip(Picture& picture, std::int32_t width, std::int32_t height, int frames, Draw draw) {
    // The picture is height * frames tall and frame i starts at i * height: the tab's four
    // 40-pixel frames make a 150 x 160 picture with frame 2 at 80.
    start(picture, width, height * frames);
    for (int i = 0; i < frames; ++i) draw(i, static_cast<float>(i * height));
}

// A rounded box with a one-pixel border.
void box(Picture& p, float x, float y, float w, float h, float radius, Colour fillColour, Colour border) {
    // The border colour fills the whole box, then the fill colour covers it inset by one pixel
    // with the radius one smaller (never below 0), so with an opaque fill only a one-pixel ring of
    // border shows.
    fill(p, roundedRect(x, y, w, h, radius), border);
    fill(p, roundedRect(x + 1, y + 1, w - 2, h - 2, radius - 1 > 0 ? radius - 1 : 0), fillColour);
}

// The product's mark: three level bars in a rounded square.
void mark(Picture& p, float x, float y, float size, Colour back, Colour bars) {
    fill(p, roundedRect(x, y, size, size, size * 0.22f), back);
    const float bar = size * 0.14f, gap = size * 0.1f, bottom = y + size * 0.78f;
    // Three bars of 0.14 size and two gaps of 0.1 size span 0.62 size, leaving 0.19 size on the
    // left; for size 26 at x = 16 the bars start at 20.94 and stand on y = 14 + 0.78 * 26 = 34.28.
    const float left = x + (size - 3 * bar - 2 * gap) / 2;
    const float heights[] = {0.32f, 0.56f, 0.44f};
    for (int i = 0; i < 3; ++i) {
        const float bx = left + i * (bar + gap);
        // A radius of half the bar's width rounds both ends of each bar fully.
        fill(p, roundedRect(bx, bottom - size * heights[i], bar, size * heights[i], bar / 2), bars);
    }
}

// The header's left border holds the product's mark and name; its centre and right border tile.
constexpr int kHeaderLogoWidth = 280;

void header(Output& out, const TextPainter& title) {
    Picture p;
    start(p, kHeaderLogoWidth + 4, 56);
    // The rectangle reaches 10 pixels past each edge, so every pixel, edge ones included, is fully
    // covered.
    fill(p, roundedRect(-10, -10, kHeaderLogoWidth + 24, 76, 0), kHeader);
    // It runs from y = 54 to 66, so the accent shows only in the bottom two rows, 54 and 55.
    fill(p, roundedRect(-10, 54, kHeaderLogoWidth + 24, 12, 0), kAccent);
    mark(p, 16, 14, 26, kAccent, kWhite);
    // The title starts at x = 52, right of the mark, which spans 16 to 42.
    title.draw(p, {52, 0, kHeaderLogoWidth, 54}, u"Zentrel Control Panel", kWhite, +QV::UIA::eTextFlag::Left);
    out.png(p, "header.png");
}

// The model's badge beside the About button.
void modelBadge(Output& out, const TextPainter& text) {
    Picture p;
    start(p, 40, 20);
    // A radius of half the height makes both ends semicircles.
    fill(p, roundedRect(0, 0, 40, 20, 10), kAccent);
    text.draw(p, {0, 0, 40, 20}, u"ZT1", kWhite);
    out.png(p, "badge_zt1.png");
}

void aboutButton(Output& out) {
    Picture p;
    // fills[0] is never drawn because frame 0 skips the overlay; frames 1 and 2 lay white at alpha
    // 38 and 64 over the header colour.
    const Colour fills[] = {rgb(255, 255, 255, 0), rgb(255, 255, 255, 38), rgb(255, 255, 255, 64)};
    strip(p, 64, 26, 3, [&](int i, float top) {
        // A translucent white rectangle with the header colour inset by one pixel leaves a pale
        // one-pixel border.
        fill(p, roundedRect(0, top, 64, 26, 4), rgb(255, 255, 255, 110));
        fill(p, roundedRect(1, top + 1, 62, 24, 3), kHeader);
        if (i) fill(p, roundedRect(1, top + 1, 62, 24, 3), fills[i]);
    });
    out.png(p, "about_button.png");
}

// Normal, hovered, pressed, selected.
void tab(Output& out) {
    Picture p;
    strip(p, 150, 40, 4, [&](int i, float top) {
        // Frame 0 stays transparent.
        if (i == 1) fill(p, roundedRect(0, top, 150, 40, 0), kHover);
        if (i == 2) fill(p, roundedRect(0, top, 150, 40, 0), kPressed);
        if (i == 3) {
            fill(p, roundedRect(0, top, 150, 40, 0), kWhite);
            // The selected frame gets a four-pixel accent bar on its left edge.
            fill(p, roundedRect(0, top, 4, 40, 0), kAccent);
        }
    });
    out.png(p, "tab.png");
}

// Normal, hovered, open, disabled; the arrow sits in the right border.
void dropdown(Output& out) {
    Picture p;
    strip(p, 120, 24, 4, [&](int i, float top) {
        // Colours by frame: for i = 2 (open) the border is kAccent, the back kAccentPale and the
        // arrow kAccentDark; frame 3 (disabled) takes the light border, the disabled fill and the
        // disabled ink.
        const Colour border = i == 1 || i == 2 ? kAccent : i == 3 ? kBorderLight : kBorder;
        const Colour back = i == 2 ? kAccentPale : i == 3 ? kDisabledFill : kWhite;
        const Colour ink = i == 3 ? kInkDisabled : i ? kAccentDark : kInk;
        box(p, 0, top, 120, 24, 3, back, border);
        // Two strokes meeting at (108, top + 14) make a downward chevron centred on x = 108.
        fill(p, capsule(104, top + 10, 108, top + 14, 1.6f), ink);
        fill(p, capsule(108, top + 14, 112, top + 10, 1.6f), ink);
    });
    out.png(p, "dropdown.png");
}

void valueField(Output& out) {
    Picture p;
    start(p, 24, 24);
    box(p, 0, 0, 24, 24, 3, kField, kFieldBorder);
    out.png(p, "value.png");
}

// Normal, hovered, pressed, disabled.
void button(Output& out) {
    Picture p;
    strip(p, 90, 26, 4, [&](int i, float top) {
        // Both arrays are indexed by the frame number.
        const Colour backs[] = {rgb(247, 249, 250), rgb(234, 243, 250), rgb(214, 233, 246), kDisabledFill};
        const Colour borders[] = {kBorder, kAccent, kAccentDark, kBorderLight};
        box(p, 0, top, 90, 26, 3, backs[i], borders[i]);
    });
    out.png(p, "button.png");
}

void menu(Output& out) {
    Picture p;
    start(p, 104, 16);
    box(p, 0, 0, 104, 16, 2, kWhite, kBorder);
    out.png(p, "bg_menu.png");
    Picture line;
    start(line, 8, 7);
    // A one-pixel line on row 3 that overreaches both sides, so the whole row is fully covered.
    fill(line, roundedRect(-2, 3, 12, 1, 0), kBorderLight);
    out.png(line, "menu_separator.png");
}

void infoBar(Output& out) {
    struct {
        const char* name;
        Colour back, border;
    } kinds[] = {{"infobar_ok.png", rgb(231, 245, 236), rgb(155, 211, 174)},
                 {"infobar_error.png", rgb(252, 234, 234), rgb(230, 163, 163)},
                 {"infobar_info.png", kAccentPale, rgb(156, 199, 230)}};
    for (const auto& kind : kinds) {
        Picture p;
        start(p, 16, 32);
        // Each kind gets its own 16 x 32 picture and file.
        box(p, 0, 0, 16, 32, 4, kind.back, kind.border);
        out.png(p, kind.name);
    }
}

void infoIcons(Output& out) {
    Picture ok;
    start(ok, 16, 16);
    // Radius 7.5 about (8, 8) leaves a half-pixel margin inside the 16 x 16 picture.
    fill(ok, circle(8, 8, 7.5f), kOk);
    // The two strokes share the point (7, 10.8) and together form the check mark.
    fill(ok, capsule(4.6f, 8.4f, 7, 10.8f, 1.8f), kWhite);
    fill(ok, capsule(7, 10.8f, 11.4f, 5.6f, 1.8f), kWhite);
    out.png(ok, "icon_ok.png");
    Picture error;
    start(error, 16, 16);
    fill(error, circle(8, 8, 7.5f), kError);
    // A bar from y = 4 to 9 with a dot at y = 12 makes the exclamation mark; the info icon below
    // puts the dot on top instead.
    fill(error, capsule(8, 4, 8, 9, 2), kWhite);
    fill(error, circle(8, 12, 1.2f), kWhite);
    out.png(error, "icon_error.png");
    Picture info;
    start(info, 16, 16);
    fill(info, circle(8, 8, 7.5f), kAccent);
    fill(info, circle(8, 4.6f, 1.2f), kWhite);
    fill(info, capsule(8, 7.4f, 8, 12, 2), kWhite);
    out.png(info, "icon_info.png");
}

// Open, then closed.
void lock(Output& out) {
    Picture p;
    strip(p, 16, 16, 2, [&](int i, float top) {
        // Open (i = 0) moves the shackle right from x = 8 to 10.5 and draws only its right leg,
        // ending at y = 6.5; closed draws both legs down to y = 8, into the body.
        const float shackleX = i ? 8.0f : 10.5f;
        // The ring cut at top + 7 keeps only its upper arc.
        fill(p, above(ring(shackleX, top + 6, 3.2f, 1.8f), top + 7), kInk);
        fill(p, capsule(shackleX + 3.2f, top + 6, shackleX + 3.2f, top + (i ? 8.0f : 6.5f), 1.8f), kInk);
        if (i) fill(p, capsule(shackleX - 3.2f, top + 6, shackleX - 3.2f, top + 8, 1.8f), kInk);
        // The body starts at y = 7.5, overlapping the legs, and turns kAccentDark when the lock is
        // closed.
        fill(p, roundedRect(3, top + 7.5f, 10, 7.5f, 1.5f), i ? kAccentDark : kInk);
    });
    out.png(p, "lock.png");
}

// The latency display's frame by level: the left edge carries the level's colour.
void latency(Output& out) {
    struct {
        const char* name;
        Colour colour;
    } levels[] = {{"latency_a.png", kOk}, {"latency_b.png", kWarningLow}, {"latency_c.png", kWarning},
                  {"latency_d.png", kError}};
    for (const auto& level : levels) {
        Picture p;
        start(p, 16, 16);
        box(p, 0, 0, 16, 16, 3, kWhite, kFieldBorder);
        // The coloured strip runs from x = 0 to 5; white from x = 3 to 5 hides its rounded right
        // side, leaving a straight three-pixel band of the level's colour along the left edge.
        fill(p, roundedRect(0, 0, 5, 16, 2), level.colour);
        fill(p, roundedRect(3, 1, 2, 14, 0), kWhite);
        out.png(p, level.name);
    }
}

void about(Output& out, const TextPainter& title, const TextPainter& body, int width, int height, const char* name) {
    Picture p;
    start(p, width, height);
    fill(p, roundedRect(0, 0, width, height, 6), kBorder);
    fill(p, roundedRect(1, 1, width - 2, height - 2, 5), kWhite);
    // Integer maths: a height of 196 gives a band of 78, and 156 gives 62 (312 / 5).
    const int band = height * 2 / 5;
    // The header band keeps its rounded top corners; subtracting a rectangle from y = band cuts
    // off the extra six pixels, so the band's bottom edge is straight.
    fill(p, subtract(roundedRect(1, 1, width - 2, band + 6, 5), roundedRect(0, band, width, 20, 0)), kHeader);
    // A three-pixel accent line along the band's lower edge, rows band - 1 to band + 1.
    fill(p, roundedRect(1, band - 1, width - 2, 3, 0), kAccent);
    // For the large picture the mark is 78 * 0.55 = 42.9 and is placed at y = 17.55, centred in
    // the band.
    const float markSize = band * 0.55f;
    mark(p, 20, (band - markSize) / 2, markSize, kAccent, kWhite);
    // The title starts right of the mark: 28 + 42.9 is cut to 70.
    title.draw(p, {static_cast<int>(28 + markSize), 0, width - 10, band}, u"Zentrel Control Panel", kWhite,
               +QV::UIA::eTextFlag::Left);
    body.draw(p, {20, band + 8, width - 20, band + 28}, u"Quorvane Zentrel USB audio interface", kInk,
              +QV::UIA::eTextFlag::Left);
    out.png(p, name);
}

void toolTip(Output& out) {
    Picture p;
    start(p, 16, 16);
    fill(p, roundedRect(0, 0, 16, 16, 4), kToolTip);
    out.png(p, "tooltip.png");
}

// Icon group 1 (the window) and "SYSTEMTRAY" (the notification area), each in three sizes.
void icons(Output& out) {
    struct Icon {
        const char* file;
        std::uint32_t size;
        std::uint16_t id;
        bool tray;
    } list[] = {{"icon_16.png", 16, 1, false}, {"icon_32.png", 32, 2, false}, {"icon_48.png", 48, 3, false},
                {"tray_16.png", 16, 4, true},  {"tray_32.png", 32, 5, true},  {"tray_48.png", 48, 6, true}};
    // Window and tray icons go into separate groups; the ids run 1 to 6 across both lists, so each
    // entry names its own image.
    std::vector<tIconEntry> window, tray;
    for (const Icon& icon : list) {
        Picture p;
        start(p, icon.size, icon.size);
        const float s = static_cast<float>(icon.size);
        // A 3 % margin on each side: for 16 pixels the mark starts at 0.48 and is 15.04 wide.
        mark(p, s * 0.03f, s * 0.03f, s * 0.94f, icon.tray ? kHeader : kAccent, kWhite);
        out.png(p, icon.file);
        // The file is opened at its end, so tellg gives the size of the PNG just written, which
        // the group entry records.
        std::ifstream in(out.folder + "/" + icon.file, std::ios::binary | std::ios::ate);
        const auto bytes = static_cast<std::uint32_t>(in.tellg());
        (icon.tray ? tray : window).push_back({icon.size, icon.id, bytes});
    }
    // Each group lists only its own three sizes.
    out.bytes(makeIconGroup(window), "icon_group_1.bin");
    out.bytes(makeIconGroup(tray), "icon_group_tray.bin");
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly four arguments are needed after the program name.
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <output folder> <version> <regular font> <bold font>\n", argv[0]);
        return 2;
    }
    Output out{argv[1]};
    TextPainter title, badge, aboutTitle, smallTitle, body;
    // Four painters read the bold font (argv[4]) and only body reads the regular one (argv[3]);
    // each painter reads its file itself, and || stops at the first failure.
    if (!title.open(argv[4], u"skin-bold-15", 15) || !badge.open(argv[4], u"skin-bold-11", 11) ||
        !aboutTitle.open(argv[4], u"skin-bold-20", 20) ||
        !smallTitle.open(argv[4], u"skin-bold-16", 16) || !body.open(argv[3], u"skin-regular-12", 12)) {
        std::fprintf(stderr, "%s: cannot read the fonts\n", argv[0]);
        return 1;
    }
    // Each function makes its own pictures from scratch, so this order only sets the order in
    // which the files are written.
    header(out, title);
    modelBadge(out, badge);
    aboutButton(out);
    tab(out);
    dropdown(out);
    valueField(out);
    button(out);
    menu(out);
    infoBar(out);
    infoIcons(out);
    lock(out);
    latency(out);
    about(out, aboutTitle, body, 480, 196, "about_large.png");
    about(out, smallTitle, body, 440, 156, "about_small.png");
    toolTip(out);
    icons(out);
    // The same version text goes into the fixed part, where it is parsed, and into the FileVersion
    // and ProductVersion strings as given.
    const std::string version = argv[2];
    out.bytes(makeVersionBlock(version, {{"CompanyName", "Quorvane"},
                                         {"FileDescription", "Quorvane Zentrel Control Panel"},
                                         {"FileVersion", version},
                                         {"InternalName", "zt1cpl"},
                                         {"OriginalFilename", "zt1cpl.exe"},
                                         {"ProductName", "Zentrel Control Panel"},
                                         {"ProductVersion", version}}),
              "version.bin");
    if (!out.ok) std::fprintf(stderr, "%s: could not write every file to %s\n", argv[0], argv[1]);
    // Exits with 1 when any file failed, but only after every file has been tried.
    return out.ok ? 0 : 1;
}
