// The two key tables behind the layout-independent key codes: by virtual key (fixed entries for
// navigation, editing, keypad and function keys, the layout's characters for the rest) and by
// scan code (the key's meaning on the US layout).
#include "QV/UIA/Events.h"
#include "QV/UIA/Keys.h"

#include "DETAIL/KeyInput.h"

#include <windows.h>

#include <array>
#include <initializer_list>
#include <utility>

namespace QV::UIA {
namespace {

using Table = std::array<std::int32_t, 256>;

struct KeyTables {
    Table virtualKeys;
    Table defaults;
    Table physical;
    bool built = false;
};

KeyTables& tables() {
    static KeyTables t;
    return t;
}

constexpr std::int32_t kKeypad = static_cast<std::int32_t>(eModifier::Keypad);

void fillVirtualKeyDefaults(Table& t) {
    const std::pair<int, std::int32_t> fixed[] = {
        {VK_BACK, 2},   {VK_TAB, 3},    {VK_RETURN, 5}, {VK_ESCAPE, 1}, {VK_PRIOR, 12}, {VK_NEXT, 13},
        {VK_END, 11},   {VK_HOME, 10},  {VK_LEFT, 16},  {VK_UP, 14},    {VK_RIGHT, 17}, {VK_DOWN, 15},
        {VK_INSERT, 8}, {VK_DELETE, 9}, {VK_NUMLOCK, 18},
        {VK_MULTIPLY, kKeypad | '*'}, {VK_ADD, kKeypad | '+'}, {VK_SUBTRACT, kKeypad | '-'},
        {VK_DECIMAL, kKeypad | ','},  {VK_DIVIDE, kKeypad | '/'}};
    for (const auto& e : fixed) t[e.first] = e.second;
    for (int i = 0; i <= 9; ++i) t[VK_NUMPAD0 + i] = kKeypad | ('0' + i);
    for (int i = 0; i < 12; ++i) t[VK_F1 + i] = 0x10001 + i;
}

void fillPhysical(Table& t) {
    auto row = [&t](int scan, const char* keys) {
        for (int i = 0; keys[i]; ++i) t[scan + i] = static_cast<unsigned char>(keys[i]);
    };
    t[0x01] = 1;
    row(0x02, "1234567890-=");
    t[0x0E] = 2;
    t[0x0F] = 3;
    row(0x10, "QWERTYUIOP[]");
    t[0x1C] = 5;
    row(0x1E, "ASDFGHJKL;\"~");
    t[0x2B] = '\\';
    row(0x2C, "ZXCVBNM,./");
    t[0x39] = ' ';
    for (int i = 0; i < 10; ++i) t[0x3B + i] = 0x10001 + i;
    const std::pair<int, std::int32_t> navigation[] = {{0x47, 10}, {0x48, 14}, {0x49, 12}, {0x4B, 16}, {0x4D, 17},
                                                       {0x4F, 11}, {0x50, 15}, {0x51, 13}, {0x52, 8},  {0x53, 9},
                                                       {0x57, 0x1000B}, {0x58, 0x1000C}};
    for (const auto& e : navigation) t[e.first] = e.second;
    // The keypad, at scan code + 0x80.
    const std::pair<int, std::int32_t> keypad[] = {
        {0xB5, kKeypad | '/'}, {0xB7, kKeypad | '*'}, {0xC5, 18},           {0xC7, kKeypad | '7'}, {0xC8, kKeypad | '8'},
        {0xC9, kKeypad | '9'}, {0xCA, kKeypad | '-'}, {0xCB, kKeypad | '4'}, {0xCC, kKeypad | '5'}, {0xCD, kKeypad | '6'},
        {0xCE, kKeypad | '+'}, {0xCF, kKeypad | '1'}, {0xD0, kKeypad | '2'}, {0xD1, kKeypad | '3'}, {0xD2, kKeypad | '0'},
        {0xD3, kKeypad | ','}};
    for (const auto& e : keypad) t[e.first] = e.second;
}

// The character a layout gives a key with no modifier, upper-cased: the last one produced, the
// first for a single character or a dead key; 0 when it gives none.
std::int32_t layoutCharacter(UINT virtualKey, UINT scanCode) {
    static const BYTE noKeys[256] = {};
    WCHAR buffer[10] = {};
    const int n = ToUnicode(virtualKey, scanCode, noKeys, buffer, 10, 0);
    if (n == 0) return 0;
    const WCHAR c = n < 0 ? buffer[0] : buffer[std::min(n, 10) - 1];
    return static_cast<std::int32_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(ULONG_PTR(c)))));
}

}  // namespace

bool initKeyTables() {
    KeyTables& t = tables();
    if (t.built) return true;
    t.virtualKeys.fill(-1);
    t.physical.fill(-1);
    fillVirtualKeyDefaults(t.virtualKeys);
    fillPhysical(t.physical);
    t.defaults = t.virtualKeys;
    t.built = true;
    refillKeyTables();
    return true;
}

void refillKeyTables() {
    KeyTables& t = tables();
    t.virtualKeys = t.defaults;
    for (UINT vk = 0; vk < 256; ++vk) {
        if (t.virtualKeys[vk] != -1) continue;
        const std::int32_t c = layoutCharacter(vk, MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        if (c) t.virtualKeys[vk] = c;
    }
    // Clears a dead key that the refill may have left pending.
    static const BYTE noKeys[256] = {};
    WCHAR buffer[10];
    ToUnicode(VK_SPACE, 57, noKeys, buffer, 10, 0);
    ToUnicode(VK_SPACE, 57, noKeys, buffer, 10, 0);
}

std::uint32_t keyCodeOf(std::uint32_t virtualKey, std::uint32_t scanCode, bool remember) {
    KeyTables& t = tables();
    const std::int32_t entry = t.virtualKeys[virtualKey & 0xFF];
    if (entry != -1) return static_cast<std::uint32_t>(entry);
    const std::int32_t c = layoutCharacter(virtualKey, scanCode);
    if (remember) t.virtualKeys[virtualKey & 0xFF] = c;
    return static_cast<std::uint32_t>(c);
}

namespace DETAIL {

std::uint32_t physicalKeyCode(std::uint32_t scanCode, bool keypad) {
    const std::int32_t entry = tables().physical[((scanCode & 0xFF) + (keypad ? 0x80 : 0)) & 0xFF];
    return entry == -1 ? 0 : static_cast<std::uint32_t>(entry);
}

}  // namespace DETAIL
}  // namespace QV::UIA
