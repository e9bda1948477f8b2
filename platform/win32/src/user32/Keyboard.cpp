// Keyboard layouts (US and German) and the translation of keys into characters with dead keys.
#include "platform/Text.h"
#include "user32/UserState.h"

#include <algorithm>

namespace platform::user32 {
namespace {

// One key of a layout: its virtual key, its scan code, the character typed without and with Shift,
// and whether each of those two characters is a dead key that waits for the next one.
struct KeyDef {
    UINT vk;
    UINT scan;
    char16_t normal;
    char16_t shifted;
    bool deadNormal;
    bool deadShifted;
};

// Keys whose place and meaning are the same on both layouts.
const KeyDef kCommon[] = {
    {'A', 0x1E, u'a', u'A', false, false}, {'B', 0x30, u'b', u'B', false, false},
    {'C', 0x2E, u'c', u'C', false, false}, {'D', 0x20, u'd', u'D', false, false},
    {'E', 0x12, u'e', u'E', false, false}, {'F', 0x21, u'f', u'F', false, false},
    {'G', 0x22, u'g', u'G', false, false}, {'H', 0x23, u'h', u'H', false, false},
    {'I', 0x17, u'i', u'I', false, false}, {'J', 0x24, u'j', u'J', false, false},
    {'K', 0x25, u'k', u'K', false, false}, {'L', 0x26, u'l', u'L', false, false},
    {'M', 0x32, u'm', u'M', false, false}, {'N', 0x31, u'n', u'N', false, false},
    {'O', 0x18, u'o', u'O', false, false}, {'P', 0x19, u'p', u'P', false, false},
    {'Q', 0x10, u'q', u'Q', false, false}, {'R', 0x13, u'r', u'R', false, false},
    {'S', 0x1F, u's', u'S', false, false}, {'T', 0x14, u't', u'T', false, false},
    {'U', 0x16, u'u', u'U', false, false}, {'V', 0x2F, u'v', u'V', false, false},
    {'W', 0x11, u'w', u'W', false, false}, {'X', 0x2D, u'x', u'X', false, false},
    {VK_SPACE, 0x39, u' ', u' ', false, false}, {VK_RETURN, 0x1C, u'\r', u'\r', false, false},
    {VK_BACK, 0x0E, u'\b', u'\b', false, false}, {VK_TAB, 0x0F, u'\t', u'\t', false, false},
    {VK_ESCAPE, 0x01, 0x1B, 0x1B, false, false},
    {VK_NUMPAD0, 0x52, u'0', u'0', false, false}, {VK_NUMPAD1, 0x4F, u'1', u'1', false, false},
    {VK_NUMPAD2, 0x50, u'2', u'2', false, false}, {VK_NUMPAD3, 0x51, u'3', u'3', false, false},
    {VK_NUMPAD4, 0x4B, u'4', u'4', false, false}, {VK_NUMPAD5, 0x4C, u'5', u'5', false, false},
    {VK_NUMPAD6, 0x4D, u'6', u'6', false, false}, {VK_NUMPAD7, 0x47, u'7', u'7', false, false},
    {VK_NUMPAD8, 0x48, u'8', u'8', false, false}, {VK_NUMPAD9, 0x49, u'9', u'9', false, false},
    {VK_MULTIPLY, 0x37, u'*', u'*', false, false}, {VK_SUBTRACT, 0x4A, u'-', u'-', false, false},
    {VK_ADD, 0x4E, u'+', u'+', false, false}, {VK_DIVIDE, 0x35, u'/', u'/', false, false},
};

// Looked up before kCommon, so an entry here answers first; 'Y' and 'Z' live here because the
// German table gives them swapped scan codes (0x15 and 0x2C).
const KeyDef kUS[] = {
    {'Y', 0x15, u'y', u'Y', false, false}, {'Z', 0x2C, u'z', u'Z', false, false},
    {'1', 0x02, u'1', u'!', false, false}, {'2', 0x03, u'2', u'@', false, false},
    {'3', 0x04, u'3', u'#', false, false}, {'4', 0x05, u'4', u'$', false, false},
    {'5', 0x06, u'5', u'%', false, false}, {'6', 0x07, u'6', u'^', false, false},
    {'7', 0x08, u'7', u'&', false, false}, {'8', 0x09, u'8', u'*', false, false},
    {'9', 0x0A, u'9', u'(', false, false}, {'0', 0x0B, u'0', u')', false, false},
    {VK_OEM_MINUS, 0x0C, u'-', u'_', false, false}, {VK_OEM_PLUS, 0x0D, u'=', u'+', false, false},
    {VK_OEM_4, 0x1A, u'[', u'{', false, false}, {VK_OEM_6, 0x1B, u']', u'}', false, false},
    {VK_OEM_1, 0x27, u';', u':', false, false}, {VK_OEM_7, 0x28, u'\'', u'"', false, false},
    {VK_OEM_3, 0x29, u'`', u'~', false, false}, {VK_OEM_5, 0x2B, u'\\', u'|', false, false},
    {VK_OEM_COMMA, 0x33, u',', u'<', false, false}, {VK_OEM_PERIOD, 0x34, u'.', u'>', false, false},
    {VK_OEM_2, 0x35, u'/', u'?', false, false}, {VK_OEM_102, 0x56, u'\\', u'|', false, false},
    {VK_DECIMAL, 0x53, u'.', u'.', false, false},
};

// The key at 0x0D is dead on both levels (acute, then grave with Shift), while 0x29 is dead only
// unshifted: Shift gives a plain degree sign. Entries whose unshifted character is 0xC0 or above
// count as letters in layoutChar, so Caps Lock shifts them like A to Z.
const KeyDef kGerman[] = {
    {'Y', 0x2C, u'y', u'Y', false, false}, {'Z', 0x15, u'z', u'Z', false, false},
    {'1', 0x02, u'1', u'!', false, false}, {'2', 0x03, u'2', u'"', false, false},
    {'3', 0x04, u'3', u'\u00A7', false, false}, {'4', 0x05, u'4', u'$', false, false},
    {'5', 0x06, u'5', u'%', false, false}, {'6', 0x07, u'6', u'&', false, false},
    {'7', 0x08, u'7', u'/', false, false}, {'8', 0x09, u'8', u'(', false, false},
    {'9', 0x0A, u'9', u')', false, false}, {'0', 0x0B, u'0', u'=', false, false},
    {VK_OEM_4, 0x0C, u'\u00DF', u'?', false, false}, {VK_OEM_6, 0x0D, u'\u00B4', u'`', true, true},
    {VK_OEM_1, 0x1A, u'\u00FC', u'\u00DC', false, false}, {VK_OEM_PLUS, 0x1B, u'+', u'*', false, false},
    {VK_OEM_3, 0x27, u'\u00F6', u'\u00D6', false, false}, {VK_OEM_7, 0x28, u'\u00E4', u'\u00C4', false, false},
    {VK_OEM_5, 0x29, u'^', u'\u00B0', true, false}, {VK_OEM_2, 0x2B, u'#', u'\'', false, false},
    {VK_OEM_COMMA, 0x33, u',', u';', false, false}, {VK_OEM_PERIOD, 0x34, u'.', u':', false, false},
    {VK_OEM_MINUS, 0x35, u'-', u'_', false, false}, {VK_OEM_102, 0x56, u'<', u'>', false, false},
    {VK_DECIMAL, 0x53, u',', u',', false, false},
};

// Keys without a character: their scan codes.
const std::pair<UINT, UINT> kPlainScans[] = {
    {VK_SHIFT, 0x2A},   {VK_LSHIFT, 0x2A}, {VK_RSHIFT, 0x36},   {VK_CONTROL, 0x1D}, {VK_LCONTROL, 0x1D},
    {VK_RCONTROL, 0x1D}, {VK_MENU, 0x38},  {VK_LMENU, 0x38},    {VK_RMENU, 0x38},   {VK_CAPITAL, 0x3A},
    {VK_F1, 0x3B},      {VK_F2, 0x3C},     {VK_F3, 0x3D},       {VK_F4, 0x3E},      {VK_F5, 0x3F},
    {VK_F6, 0x40},      {VK_F7, 0x41},     {VK_F8, 0x42},       {VK_F9, 0x43},      {VK_F10, 0x44},
    {VK_F11, 0x57},     {VK_F12, 0x58},    {VK_NUMLOCK, 0x45},  {VK_SCROLL, 0x46},  {VK_HOME, 0x47},
    {VK_UP, 0x48},      {VK_PRIOR, 0x49},  {VK_LEFT, 0x4B},     {VK_RIGHT, 0x4D},   {VK_END, 0x4F},
    {VK_DOWN, 0x50},    {VK_NEXT, 0x51},   {VK_INSERT, 0x52},   {VK_DELETE, 0x53},  {VK_LWIN, 0x5B},
    {VK_RWIN, 0x5C},    {VK_APPS, 0x5D},
};

// The keypad's scan codes 0x47..0x53: with NumLock on, digits; off, the navigation keys.
const UINT kKeypadDigits[] = {VK_NUMPAD7, VK_NUMPAD8, VK_NUMPAD9, VK_SUBTRACT, VK_NUMPAD4, VK_NUMPAD5, VK_NUMPAD6,
                              VK_ADD,     VK_NUMPAD1, VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD0, VK_DECIMAL};
// Indexed by scan minus 0x47, parallel to kKeypadDigits: scan 0x4B gives index 4, VK_LEFT here and
// VK_NUMPAD4 there; Subtract and Add sit at the same places in both because NumLock does not
// change them.
const UINT kKeypadNavigation[] = {VK_HOME, VK_UP,   VK_PRIOR, VK_SUBTRACT, VK_LEFT,   0x0C /* VK_CLEAR */, VK_RIGHT,
                                  VK_ADD,  VK_END,  VK_DOWN,  VK_NEXT,     VK_INSERT, VK_DELETE};

// Linear search; the first entry with the virtual key wins, and null means the table lacks it.
template <size_t N>
const KeyDef* findIn(const KeyDef (&table)[N], UINT vk) {
    for (const KeyDef& k : table)
        if (k.vk == vk) return &k;
    return nullptr;
}

const KeyDef* findKey(UINT vk) {
    const KeyDef* k = state().layout == testing::eKeyboardLayout::German ? findIn(kGerman, vk) : findIn(kUS, vk);
    // A key missing from the active layout's table falls back to the common one; null only when
    // neither has it.
    return k ? k : findIn(kCommon, vk);
}

template <size_t N>
const KeyDef* findScanIn(const KeyDef (&table)[N], UINT scan) {
    // Entries from VK_NUMPAD0 to VK_DIVIDE are skipped because they share scan codes with other
    // keys (0x47 with Home, 0x35 with the slash key); the keypad scans are resolved by the NumLock
    // branch of layoutVkOfScan instead.
    for (const KeyDef& k : table)
        if (k.scan == scan && (k.vk < VK_NUMPAD0 || k.vk > VK_DIVIDE)) return &k;
    return nullptr;
}

// Copies as many characters as fit and adds a terminator only when room is left, but returns the
// full count: capacity 1 with {a, b} writes 'a' without a terminator and returns 2.
int writeChars(LPWSTR out, int capacity, std::initializer_list<WCHAR> chars) {
    int n = 0;
    for (WCHAR c : chars)
        if (n < capacity) out[n++] = c;
    if (n < capacity) out[n] = 0;
    return static_cast<int>(chars.size());
}

// The same handle goes out from GetKeyboardLayout and with WM_INPUTLANGCHANGE, so both report the
// layout in state().
HKL layoutHandle() {
    return reinterpret_cast<HKL>(
        std::uintptr_t(state().layout == testing::eKeyboardLayout::German ? 0x04070407 : 0x04090409));
}

}  // namespace

// Returns 0 for keys with no character (function keys, arrows, modifiers); dead is cleared first
// so that path reports no dead key.
WCHAR layoutChar(UINT vk, bool shift, bool caps, bool& dead) {
    dead = false;
    const KeyDef* k = findKey(vk);
    if (!k) return 0;
    // Caps Lock acts on letters only, and on them it inverts Shift: Shift with Caps Lock on 'A'
    // types 'a', while on '1' Shift alone decides.
    const bool letter = (vk >= 'A' && vk <= 'Z') || k->normal >= 0xC0;
    const bool useShifted = letter ? shift != caps : shift;
    // Deadness follows the chosen level: the German 0x29 key is dead for '^' but not for its
    // shifted character.
    dead = useShifted ? k->deadShifted : k->deadNormal;
    return useShifted ? k->shifted : k->normal;
}

UINT layoutScanOfVk(UINT vk) {
    // Character keys of the active layout first, then the keys without characters; 0 for a key in
    // neither. VK_NUMPAD7 finds 0x47 in kCommon, the same scan as VK_HOME.
    if (const KeyDef* k = findKey(vk)) return k->scan;
    for (const auto& p : kPlainScans)
        if (p.first == vk) return p.second;
    return 0;
}

UINT layoutVkOfScan(UINT scan, bool extended) {
    // The extended flag separates keys that share a scan code: keypad Enter and Divide, the right
    // Control and Alt, and the separate navigation block.
    if (extended) {
        switch (scan) {
        case 0x1C: return VK_RETURN;
        case 0x35: return VK_DIVIDE;
        case 0x1D: return VK_CONTROL;
        case 0x38: return VK_MENU;
        case 0x45: return VK_NUMLOCK;
        case 0x5B: return VK_LWIN;
        case 0x5C: return VK_RWIN;
        case 0x5D: return VK_APPS;
        }
        // Extended 0x47 to 0x53 are the dedicated navigation keys, so they never become digits,
        // whatever NumLock says.
        if (scan >= 0x47 && scan <= 0x53) return kKeypadNavigation[scan - 0x47];
        return 0;
    }
    // Unextended keypad scans depend on the NumLock toggle, bit 0 of its async state, read under
    // the state mutex.
    if (scan >= 0x47 && scan <= 0x53) {
        bool numLock;
        {
            std::lock_guard<std::recursive_mutex> g(state().mutex);
            numLock = (state().asyncKeys[VK_NUMLOCK] & 0x01) != 0;
        }
        return numLock ? kKeypadDigits[scan - 0x47] : kKeypadNavigation[scan - 0x47];
    }
    if (scan == 0x37) return VK_MULTIPLY;
    // Both Shift scans give the generic VK_SHIFT, not the left or right key.
    if (scan == 0x2A || scan == 0x36) return VK_SHIFT;
    if (scan == 0x1D) return VK_CONTROL;
    if (scan == 0x38) return VK_MENU;
    // Layout table, then common table, then the keys without characters; 0 when no table knows the
    // scan.
    const KeyDef* k = state().layout == testing::eKeyboardLayout::German ? findScanIn(kGerman, scan)
                                                                          : findScanIn(kUS, scan);
    if (!k) k = findScanIn(kCommon, scan);
    if (k) return k->vk;
    for (const auto& p : kPlainScans)
        if (p.second == scan) return p.first;
    return 0;
}

// Returns 0 when the dead character has no row or the base is not in it: '^' then 'y' gives 0,
// since 'y' is only in the acute row.
WCHAR composeDead(WCHAR dead, WCHAR ch) {
    struct Compose {
        WCHAR dead;
        const char16_t* from;
        const char16_t* to;
    };
    static const Compose table[] = {
        {u'^', u"aeiouAEIOU", u"\u00E2\u00EA\u00EE\u00F4\u00FB\u00C2\u00CA\u00CE\u00D4\u00DB"},
        {0xB4, u"aeiouyAEIOUY", u"\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD"},
        {u'`', u"aeiouAEIOU", u"\u00E0\u00E8\u00EC\u00F2\u00F9\u00C0\u00C8\u00CC\u00D2\u00D9"},
    };
    for (const Compose& c : table) {
        if (c.dead != dead) continue;
        // from and to are parallel strings: '`' with 'e' matches index 1 and returns the second
        // character of to.
        for (size_t i = 0; c.from[i]; ++i)
            if (c.from[i] == ch) return c.to[i];
    }
    return 0;
}

}  // namespace platform::user32

using namespace platform::user32;

// Returns -1 when a dead key is stored, otherwise the number of characters produced, which may
// exceed cchBuff. Bit 0x8000 of the scan marks a release, which types nothing; a null key state
// counts as every key up.
int WINAPI ToUnicode(UINT wVirtKey, UINT wScanCode, const BYTE* lpKeyState, LPWSTR pwszBuff, int cchBuff, UINT) {
    if ((wScanCode & 0x8000) || !pwszBuff || cchBuff <= 0) return 0;
    static const BYTE empty[256] = {};
    const BYTE* ks = lpKeyState ? lpKeyState : empty;
    // In the key state, bit 0x80 means held and bit 0x01 means toggled on.
    const bool shift = ks[VK_SHIFT] & 0x80, caps = ks[VK_CAPITAL] & 0x01;
    const bool ctrl = ks[VK_CONTROL] & 0x80, alt = ks[VK_MENU] & 0x80;
    bool dead = false;
    WCHAR ch = layoutChar(wVirtKey, shift, caps, dead);
    if (ctrl) {
        // Control with a letter types a control character; the right Alt (Control with Alt)
        // characters of a layout are not modelled.
        if (alt) return 0;
        // Control with a letter gives codes 1 to 26 (Control+C gives 3); other printable
        // characters vanish, while ones below 0x20 (Enter, Tab, Backspace, Escape) stay.
        if (wVirtKey >= 'A' && wVirtKey <= 'Z')
            ch = static_cast<WCHAR>(wVirtKey - 'A' + 1);
        else if (ch >= 0x20)
            ch = 0;
        // With Control, a dead key types its character as a plain one and leaves the pending dead
        // key alone.
        dead = false;
    }
    // Returning before the pending dead key is read keeps it alive across keys that type nothing,
    // such as pressing Shift between the dead key and the letter.
    if (!ch) return 0;
    // The pending dead key belongs to the calling thread's queue, so dead keys do not carry
    // between threads.
    WCHAR& pending = currentQueue().pendingDead;
    if (dead) {
        // Two dead keys in a row give both characters (count 2) and leave nothing pending.
        if (pending) {
            const WCHAR first = pending;
            pending = 0;
            return writeChars(pwszBuff, cchBuff, {first, ch});
        }
        // A first dead key is remembered and also written to the buffer, so the caller can show
        // it; -1 tells it nothing was typed yet.
        pending = ch;
        writeChars(pwszBuff, cchBuff, {ch});
        return -1;
    }
    // Examples on the German layout: '^' then 'a' gives one composed character; '^' then space
    // gives '^' alone; '^' then 'x' gives '^' and 'x', count 2.
    if (pending) {
        const WCHAR first = pending;
        pending = 0;
        if (WCHAR composed = composeDead(first, ch)) return writeChars(pwszBuff, cchBuff, {composed});
        if (ch == u' ') return writeChars(pwszBuff, cchBuff, {first});
        return writeChars(pwszBuff, cchBuff, {first, ch});
    }
    return writeChars(pwszBuff, cchBuff, {ch});
}

// Only three map types are answered; any other gives 0.
UINT WINAPI MapVirtualKeyW(UINT uCode, UINT uMapType) {
    switch (uMapType) {
    case MAPVK_VK_TO_VSC: return layoutScanOfVk(uCode);
    case MAPVK_VSC_TO_VK: {
        const UINT vk = layoutVkOfScan(uCode, false);
        // A keypad scan read as a digit (NumLock on) is looked up again as extended, so the answer
        // does not depend on NumLock: 0x4F gives VK_END either way. Multiply, Add and Subtract
        // keep their own keys, since the extended lookup has no navigation key for 0x37.
        return vk >= VK_NUMPAD0 && vk <= VK_DIVIDE && vk != VK_MULTIPLY && vk != VK_ADD && vk != VK_SUBTRACT
                   ? layoutVkOfScan(uCode, true)
                   : vk;
    }
    case MAPVK_VK_TO_CHAR: {
        bool dead = false;
        const WCHAR ch = layoutChar(uCode, false, false, dead);
        // Unshifted character with letters upper-cased; a dead key is flagged in the top bit, as
        // with the German '^' key.
        return (uCode >= 'A' && uCode <= 'Z' ? platform::upperCase(ch) : ch) | (dead ? 0x80000000u : 0u);
    }
    }
    return 0;
}

// One layout for the whole program: the thread argument does not change the answer.
HKL WINAPI GetKeyboardLayout(DWORD) { return layoutHandle(); }

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg) return FALSE;
    const UINT m = lpMsg->message;
    // Releases are accepted without posting anything; anything other than a key message is
    // refused.
    if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) return FALSE;
    ThreadQueue& q = currentQueue();
    WCHAR buffer[10];
    // The scan is bits 16 to 23 of lParam, so ToUnicode never sees its release bit from here.
    const UINT scan = static_cast<UINT>((lpMsg->lParam >> 16) & 0xFF);
    // Uses the thread's own key state, so Shift and Caps Lock are as this thread last saw them.
    const int n = ToUnicode(static_cast<UINT>(lpMsg->wParam), scan, q.keys.data(), buffer, 10, 0);
    // Keys with Alt held (WM_SYSKEYDOWN) become WM_SYSCHAR or WM_SYSDEADCHAR.
    const bool sys = m == WM_SYSKEYDOWN;
    // A dead key posts only its dead-char message. Otherwise the loop below puts each character at
    // the front, from last to first, so they leave the queue in typed order: for '^','x', 'x' goes
    // to the front and then '^' ahead of it.
    if (n < 0) {
        postTo(q, MSG{lpMsg->hwnd, UINT(sys ? WM_SYSDEADCHAR : WM_DEADCHAR), buffer[0], lpMsg->lParam, lpMsg->time, lpMsg->pt},
               true);
        return TRUE;
    }
    // The characters come next, before anything posted earlier.
    for (int i = std::min(n, 10) - 1; i >= 0; --i)
        postTo(q, MSG{lpMsg->hwnd, UINT(sys ? WM_SYSCHAR : WM_CHAR), buffer[i], lpMsg->lParam, lpMsg->time, lpMsg->pt},
               true);
    // TRUE even when the key typed nothing, as with F1 or Shift.
    return TRUE;
}

namespace platform::testing {

void setKeyboardLayout(eKeyboardLayout layout) {
    state().layout = layout;
    // Only the calling thread's pending dead key is cleared.
    currentQueue().pendingDead = 0;
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        // The list is copied under the lock and the messages are sent outside it; findWindow is
        // checked again because a handler may destroy windows meanwhile.
        list = state().topLevel;
    }
    for (HWND h : list)
        if (findWindow(h)) send(h, WM_INPUTLANGCHANGE, 0, reinterpret_cast<LPARAM>(layoutHandle()));
}

}  // namespace platform::testing
