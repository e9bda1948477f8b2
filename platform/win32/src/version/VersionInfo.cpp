// The version block of the program's own file, read from its module resources (type 16, id 1);
// other files have none. Queries walk the block's tree of keyed nodes.
#include <winver.h>

#include <windows.h>

#include "platform/Resources.h"
#include "platform/Text.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif

const platform::win32::ResourceEntry* versionOf(LPCWSTR file) {
    WCHAR own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (!file || !platform::equalsIgnoringCase(file, own)) return nullptr;
    return platform::win32::findResource(nullptr, VS_FILE_INFO, MAKEINTRESOURCEW(VS_VERSION_INFO));
}

WORD word(const BYTE* p) {
    WORD w;
    std::memcpy(&w, p, 2);
    return w;
}

size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

// One node: length, value length, type (1 text), key, then the value and the children, each
// on a 4-byte boundary.
struct Node {
    const BYTE* base;
    size_t length;
    size_t valueLength;
    bool text;
    std::u16string key;
    size_t valueOffset;
    size_t childrenOffset;
};

bool readNode(const BYTE* p, size_t available, Node& n) {
    if (available < 6) return false;
    n.base = p;
    n.length = word(p);
    n.valueLength = word(p + 2);
    n.text = word(p + 4) == 1;
    if (n.length < 6 || n.length > available) return false;
    size_t at = 6;
    n.key.clear();
    for (; at + 1 < n.length; at += 2) {
        const char16_t c = word(p + at);
        if (!c) break;
        n.key += c;
    }
    n.valueOffset = align4(at + 2);
    const size_t valueBytes = n.text ? 2 * n.valueLength : n.valueLength;
    if (n.valueOffset + valueBytes > n.length) return false;
    n.childrenOffset = align4(n.valueOffset + valueBytes);
    return true;
}

bool find(const BYTE* block, const std::u16string& path, Node& out) {
    Node node;
    if (!readNode(block, word(block), node)) return false;
    size_t start = 0;
    while (start < path.size()) {
        while (start < path.size() && path[start] == u'\\') ++start;
        if (start >= path.size()) break;
        size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos) end = path.size();
        const std::u16string part = path.substr(start, end - start);
        bool found = false;
        for (size_t at = node.childrenOffset; at + 6 <= node.length;) {
            Node child;
            if (!readNode(node.base + at, node.length - at, child)) break;
            if (platform::equalsIgnoringCase(child.key, part)) {
                node = child;
                found = true;
                break;
            }
            at = align4(at + child.length);
        }
        if (!found) return false;
        start = end;
    }
    out = node;
    return true;
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
    if (lpdwHandle) *lpdwHandle = 0;
    const auto* entry = versionOf(lptstrFilename);
    if (!entry || entry->size < 6) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return static_cast<DWORD>(entry->size);
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
    const auto* entry = versionOf(lptstrFilename);
    if (!entry || !lpData) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    if (dwLen < entry->size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpData, entry->data, entry->size);
    return TRUE;
}

BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
    Node node;
    if (!pBlock || !lpSubBlock || !find(static_cast<const BYTE*>(pBlock), lpSubBlock, node)) return FALSE;
    if (lplpBuffer) *lplpBuffer = const_cast<BYTE*>(node.base + node.valueOffset);
    if (puLen) *puLen = static_cast<UINT>(node.valueLength);
    return node.valueLength > 0;
}

BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
    if (!lpSubBlock) return FALSE;
    Node node;
    if (!pBlock || !find(static_cast<const BYTE*>(pBlock), platform::utf8ToUtf16(lpSubBlock), node)) return FALSE;
    if (!node.text) return VerQueryValueW(pBlock, platform::utf8ToUtf16(lpSubBlock).c_str(), lplpBuffer, puLen);
    // Narrow copies of text values live as long as the process, one per block and query.
    static std::mutex mutex;
    static std::map<std::pair<LPCVOID, std::string>, std::string> narrow;
    std::u16string value;
    for (size_t i = 0; i < node.valueLength; ++i) {
        const char16_t c = word(node.base + node.valueOffset + 2 * i);
        if (!c) break;
        value += c;
    }
    std::lock_guard<std::mutex> g(mutex);
    std::string& kept = narrow[{pBlock, lpSubBlock}];
    kept = platform::utf16ToUtf8(value);
    if (lplpBuffer) *lplpBuffer = kept.data();
    if (puLen) *puLen = static_cast<UINT>(kept.size() + 1);
    return TRUE;
}
