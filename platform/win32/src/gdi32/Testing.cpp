// Pixel readback and drawing logs for tests.
#include "gdi32/GdiState.h"
#include "user32/UserState.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace platform::testing {
namespace {

std::shared_ptr<gdi32::Surface> surfaceOf(HWND hwnd) {
    auto& s = user32::state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    user32::Window* w = user32::findWindow(hwnd);
    return w ? w->surface : nullptr;
}

}  // namespace

tPixels windowPixels(HWND hwnd) {
    tPixels out;
    if (auto surface = surfaceOf(hwnd)) {
        surface->read([&out](const gdi32::Surface::tView& v) {
            out.width = v.width;
            out.height = v.height;
            out.pixels.assign(v.pixels, v.pixels + static_cast<size_t>(v.width) * v.height);
        });
    }
    return out;
}

std::uint32_t pixelAt(HWND hwnd, int x, int y) {
    std::uint32_t out = 0xFFFFFFFF;
    if (auto surface = surfaceOf(hwnd)) {
        surface->read([&](const gdi32::Surface::tView& v) {
            if (x >= 0 && y >= 0 && x < v.width && y < v.height) out = v.at(x, y);
        });
    }
    return out;
}

std::vector<RECT> paintRects(HWND hwnd) {
    auto& s = gdi32::gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.paintLog.find(hwnd);
    return it == s.paintLog.end() ? std::vector<RECT>{} : it->second;
}

std::vector<tDIBCall> dibCalls(HWND hwnd) {
    auto& s = gdi32::gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.dibLog.find(hwnd);
    return it == s.dibLog.end() ? std::vector<tDIBCall>{} : it->second;
}

std::vector<RECT> takeDamage(HWND hwnd) {
    auto surface = surfaceOf(hwnd);
    return surface ? surface->takeDamage().rects() : std::vector<RECT>{};
}

void recordDrawing(bool on) {
    auto& s = gdi32::gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    s.recording = on;
    if (!on) {
        s.paintLog.clear();
        s.dibLog.clear();
    }
}

void clearDrawingLog() {
    auto& s = gdi32::gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    s.paintLog.clear();
    s.dibLog.clear();
}

bool writeWindowPng(HWND hwnd, const std::string& path) {
    const tPixels p = windowPixels(hwnd);
    if (p.width == 0 || p.height == 0) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.width);
    image.height = static_cast<png_uint_32>(p.height);
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb;
    rgb.reserve(p.pixels.size() * 3);
    for (std::uint32_t v : p.pixels) {
        rgb.push_back(static_cast<png_byte>(v >> 16));
        rgb.push_back(static_cast<png_byte>(v >> 8));
        rgb.push_back(static_cast<png_byte>(v));
    }
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace platform::testing
