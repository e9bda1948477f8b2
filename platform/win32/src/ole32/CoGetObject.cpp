// CoGetObject for the elevation moniker: "Elevation:Administrator!new:" and a class id in
// braces. The prompt and the elevated server are stood in for by the factory a test registered
// for the class.
#include "ole32/Apartment.h"
#include "platform/testing/com.h"

#include <combaseapi.h>

#include <map>
#include <mutex>
#include <string>

namespace {

struct ElevationState {
    std::mutex mutex;
    std::map<std::u16string, platform::testing::ElevatedFactory> classes;  // by the text in braces
    bool declined = false;
    int prompts = 0;
};

ElevationState& state() {
    static ElevationState s;
    return s;
}

std::u16string guidText(const CLSID& clsid) {
    OLECHAR text[39];
    StringFromGUID2(clsid, text, 39);
    return std::u16string(text, 38);
}

std::u16string upperCased(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    return text;
}

}  // namespace

namespace platform::testing {

void registerElevatedClass(const CLSID& clsid, ElevatedFactory factory) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().classes[guidText(clsid)] = std::move(factory);
}

void clearElevatedClasses() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().classes.clear();
    state().declined = false;
    state().prompts = 0;
}

void setElevationDeclined(bool declined) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().declined = declined;
}

int elevationPrompts() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().prompts;
}

}  // namespace platform::testing

HRESULT WINAPI CoGetObject(LPCWSTR pszName, BIND_OPTS* pBindOptions, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The elevation moniker runs its server out of process: it takes BIND_OPTS3 asking for a
    // local server.
    if (!pszName || !pBindOptions || pBindOptions->cbStruct < sizeof(BIND_OPTS3) ||
        !(static_cast<BIND_OPTS3*>(pBindOptions)->dwClassContext & CLSCTX_LOCAL_SERVER))
        return E_INVALIDARG;
    if (!platform::win32::comInitializedOnThisThread()) return CO_E_NOTINITIALIZED;
    static const std::u16string prefix = u"ELEVATION:ADMINISTRATOR!NEW:";
    const std::u16string name = upperCased(pszName);
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() != prefix.size() + 38) return MK_E_SYNTAX;
    platform::testing::ElevatedFactory factory;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        auto it = state().classes.find(name.substr(prefix.size()));
        if (it == state().classes.end()) return REGDB_E_CLASSNOTREG;
        ++state().prompts;
        if (state().declined) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
        factory = it->second;
    }
    return factory(riid, ppv);
}
