// The elevation test, COM for the elevated registry helper, and the per-thread helper cache.
// The helper is created once, on the first thread that needs it, and registered in the global
// interface table; every other thread takes its own proxy out of the table by the cookie.
#include "QV/GP/Elevation.h"

#include "QV/GP/Mutex.h"
#include "QV/GP/SystemInfo.h"

#include <ole2.h>
#include <windows.h>

#include <map>
#include <memory>

namespace QV::GP {

namespace {

struct tCacheEntry {
    IGlobalInterfaceTable* table = nullptr;
    ElevatedRegistryHelper* helper = nullptr;
    int uses = 0;
};

struct ElevationState {
    bool processElevated = false;
    DWORD comThread = 0;
    std::unique_ptr<Mutex> helperLock;
    std::map<DWORD, tCacheEntry> helperCache;
    DWORD helperCookie = 0;
    DWORD registeringThread = 0;
};

ElevationState& state() {
    static ElevationState s;
    return s;
}

IGlobalInterfaceTable* newTable() {
    IGlobalInterfaceTable* table = nullptr;
    if (CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                         reinterpret_cast<void**>(&table)) != S_OK)
        return nullptr;
    return table;
}

void revokeRegistration() {
    ElevationState& s = state();
    if (IGlobalInterfaceTable* table = newTable()) {
        table->RevokeInterfaceFromGlobal(s.helperCookie);
        table->Release();
    }
    s.helperCookie = 0;
    s.registeringThread = 0;
}

// A proxy for this thread out of the table, by the registered helper's cookie.
ElevatedRegistryHelper* helperFromTable(DWORD thread) {
    ElevationState& s = state();
    IGlobalInterfaceTable* table = newTable();
    if (!table) return nullptr;
    ElevatedRegistryHelper* helper = nullptr;
    if (table->GetInterfaceFromGlobal(s.helperCookie, IID_ElevatedRegistryHelper, reinterpret_cast<void**>(&helper)) !=
            S_OK ||
        !helper) {
        table->Release();
        return nullptr;
    }
    s.helperCache[thread] = {table, helper, 1};
    return helper;
}

// Creates the helper through the elevation moniker (the user sees the elevation prompt) and
// registers it for every thread.
ElevatedRegistryHelper* createHelper(DWORD thread) {
    ElevationState& s = state();
    OLECHAR classText[40];
    if (!StringFromGUID2(CLSID_ElevatedRegistryHelper, classText, 40)) return nullptr;
    const std::u16string moniker = u"Elevation:Administrator!new:" + std::u16string(classText);
    BIND_OPTS3 options{};
    options.cbStruct = sizeof options;
    options.dwClassContext = CLSCTX_LOCAL_SERVER;
    // The prompt comes to the front; whatever was in front before is brought back afterwards.
    const HWND foreground = GetForegroundWindow();
    SetForegroundWindow(GetDesktopWindow());
    ElevatedRegistryHelper* helper = nullptr;
    if (CoGetObject(moniker.c_str(), &options, IID_ElevatedRegistryHelper, reinterpret_cast<void**>(&helper)) == S_OK &&
        helper) {
        IGlobalInterfaceTable* table = newTable();
        DWORD cookie = 0;
        if (table && table->RegisterInterfaceInGlobal(helper, IID_ElevatedRegistryHelper, &cookie) == S_OK && cookie) {
            s.helperCache[thread] = {table, helper, 1};
            s.helperCookie = cookie;
            s.registeringThread = thread;
        } else {
            if (table) table->Release();
            helper->Release();
            helper = nullptr;
        }
    } else {
        helper = nullptr;
    }
    if (foreground) SetForegroundWindow(foreground);
    return helper;
}

}  // namespace

bool isProcessElevated() {
    if (systemInfo().osMajor < 6) return true;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD length = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length) &&
                          length == sizeof elevation && elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

bool initElevation() {
    ElevationState& s = state();
    s.processElevated = isProcessElevated();
    if (s.comThread != 0) return false;
    const HRESULT result = CoInitialize(nullptr);
    if (result != S_OK && result != S_FALSE) return false;
    s.comThread = GetCurrentThreadId();
    s.helperLock = std::make_unique<Mutex>();
    s.helperLock->init();
    return true;
}

void shutdownElevation() {
    ElevationState& s = state();
    if (s.comThread == 0) return;
    if (s.helperCookie != 0) revokeRegistration();
    CoUninitialize();
    s.comThread = 0;
    s.helperLock.reset();
}

ElevatedRegistryHelper* acquireElevatedHelper() {
    ElevationState& s = state();
    if (!s.helperLock) return nullptr;
    Mutex::ScopedLock lock(*s.helperLock);
    const DWORD thread = GetCurrentThreadId();
    auto it = s.helperCache.find(thread);
    if (it != s.helperCache.end()) {
        ++it->second.uses;
        return it->second.helper;
    }
    if (s.helperCookie != 0) return helperFromTable(thread);
    return createHelper(thread);
}

void releaseElevatedHelper(ElevatedRegistryHelper* helper) {
    ElevationState& s = state();
    if (!s.helperLock) return;
    Mutex::ScopedLock lock(*s.helperLock);
    const DWORD thread = GetCurrentThreadId();
    auto it = s.helperCache.find(thread);
    if (it == s.helperCache.end() || it->second.helper != helper) return;
    if (it->second.uses > 1) {
        --it->second.uses;
        return;
    }
    it->second.helper->Release();
    it->second.table->Release();
    s.helperCache.erase(it);
    // A registration made on another thread than the library's own goes with that thread's
    // last use; the main thread's stays until the library stops.
    if (thread == s.registeringThread && thread != s.comThread) revokeRegistration();
}

}  // namespace QV::GP
