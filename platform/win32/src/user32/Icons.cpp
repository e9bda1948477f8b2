// Icons: the system's application icon and the icon groups of the program's resources. A handle
// stands for its resource and size, so tests can tell which icon a window got.
#include "user32/IconPixels.h"
#include "user32/UserState.h"

#include "platform/Resources.h"

#include <libloaderapi.h>
#include <png.h>

namespace platform::user32 {
namespace {

// Entries are only ever appended, never removed, so a handle keeps naming the same identity for
// the life of the process.
struct IconTable {
    std::mutex mutex;
    std::vector<testing::tIconIdentity> icons;  // handle = base + 4 * index
};

IconTable& table() {
    // Allocated once and never deleted, so it is not destroyed at exit and lookups made during
    // static destruction still find it.
    static IconTable* t = new IconTable;
    return *t;
}

constexpr std::uintptr_t kIconBase = 0x700000;

// Linear search on all five fields. An identity seen before gets its old handle back, and a new
// one gets the next slot: the third distinct identity becomes base + 8.
HICON handleFor(const testing::tIconIdentity& identity) {
    IconTable& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    for (size_t i = 0; i < t.icons.size(); ++i) {
        const auto& k = t.icons[i];
        if (k.system == identity.system && k.name == identity.name && k.id == identity.id && k.cx == identity.cx &&
            k.cy == identity.cy)
            return reinterpret_cast<HICON>(kIconBase + 4 * i);
    }
    t.icons.push_back(identity);
    return reinterpret_cast<HICON>(kIconBase + 4 * (t.icons.size() - 1));
}

HICON loadIcon(HINSTANCE instance, LPCWSTR name, int cx, int cy) {
    // With no instance, only the single system id 32512 is accepted, and it is recorded at size
    // 0×0 whatever cx and cy were asked.
    if (!instance) {
        if (IS_INTRESOURCE(name) && reinterpret_cast<ULONG_PTR>(name) == 32512)
            return handleFor({true, u"", 32512, 0, 0});
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const win32::ResourceEntry* entry = win32::findResource(instance, RT_GROUP_ICON, name);
    if (!entry) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // A group named by a string keeps its name with id 0, and one named by a number keeps its id
    // with an empty name. The asked size is part of the identity, so one group loaded at two sizes
    // gets two handles.
    return handleFor({false, entry->name ? entry->name : u"", entry->name ? 0u : entry->nameId, cx, cy});
}

// One entry of an icon group: width (0 for 256) and the RT_ICON id of its image.
struct tGroupEntry {
    int size;
    unsigned id;
};

// The group's entries; an entry is 14 bytes after the 6-byte header.
std::vector<tGroupEntry> groupEntries(const win32::ResourceEntry& group) {
    std::vector<tGroupEntry> out;
    // A group shorter than its header yields no entries.
    if (group.size < 6) return out;
    const unsigned char* d = group.data;
    // The count is little-endian in bytes 4–5. The loop stops at that count or at the first entry
    // that would run past the data. For example, size 34 with a count of 3: 20 ≤ 34 and 34 ≤ 34
    // are read, and 48 > 34 stops, giving 2 entries.
    const std::size_t count = d[4] | (d[5] << 8);
    for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size; ++i) {
        const unsigned char* e = d + 6 + 14 * i;
        // A width byte of 0 becomes 256. The image id is little-endian in the entry's last two
        // bytes.
        out.push_back({e[0] ? e[0] : 256, static_cast<unsigned>(e[12] | (e[13] << 8))});
    }
    return out;
}

// Only PNG-format images decode; data that libpng does not recognise as PNG fails at the first
// call and gives false.
bool decodePng(const win32::ResourceEntry& image, tIconImage& out) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, image.data, image.size)) return false;
    png.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB
    // One 32-bit value per pixel. A row stride of 0 tells libpng the rows are packed with no
    // padding.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(png.width) * png.height);
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    out.width = static_cast<int>(png.width);
    out.height = static_cast<int>(png.height);
    out.pixels = std::move(pixels);
    return true;
}

}  // namespace

bool iconImage(HICON icon, int size, tIconImage& out) {
    testing::tIconIdentity identity;
    // System icons and handles outside the table give false before any resource is read.
    if (!testing::iconIdentity(icon, identity) || identity.system) return false;
    HMODULE module = GetModuleHandleW(nullptr);
    // The group is looked up again in the main module by the name or number kept in the identity.
    const win32::ResourceEntry* group = win32::findResource(
        module, RT_GROUP_ICON, identity.name.empty() ? MAKEINTRESOURCE(identity.id) : identity.name.c_str());
    if (!group) return false;
    const std::vector<tGroupEntry> entries = groupEntries(*group);
    const tGroupEntry* best = nullptr;  // the smallest that fits
    const tGroupEntry* largest = nullptr;
    for (const tGroupEntry& e : entries) {
        // Picks the smallest entry not below the asked size, else the largest. With entries 16, 32
        // and 48: asking 20 gives 32, asking 64 gives 48, and asking 0 gives 16.
        if (e.size >= size && (!best || e.size < best->size)) best = &e;
        if (!largest || e.size > largest->size) largest = &e;
    }
    if (!best) best = largest;
    // A group with no readable entries has neither, so it fails here.
    if (!best) return false;
    const win32::ResourceEntry* image = win32::findResource(module, RT_ICON, MAKEINTRESOURCE(best->id));
    return image && decodePng(*image, out);
}

}  // namespace platform::user32

using namespace platform::user32;

// LoadIconW records size 0×0.
HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) { return loadIcon(hInstance, lpIconName, 0, 0); }

// Only icons are loaded; the load flags are not used.
HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT) {
    if (type != IMAGE_ICON) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return loadIcon(hInst, name, cx, cy);
}

namespace platform::testing {

bool iconIdentity(HICON icon, tIconIdentity& identity) {
    IconTable& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    const auto value = reinterpret_cast<std::uintptr_t>(icon);
    // Rejects values below the base, offsets that are not a multiple of 4, and indices past the
    // table: base + 6 fails, and base + 8 works only once three identities exist.
    if (value < kIconBase || (value - kIconBase) % 4 || (value - kIconBase) / 4 >= t.icons.size()) return false;
    identity = t.icons[(value - kIconBase) / 4];
    return true;
}

}  // namespace platform::testing
