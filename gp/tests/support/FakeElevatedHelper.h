#pragma once
// Test helper: an in-process stand-in for the elevated registry server. It writes the machine
// hive of the stand-in registry directly, as a process with administrator rights would, and
// logs the positions it was called at.
#include "QV/GP/ElevatedRegistryHelper.h"

#include "platform/RegistryStore.h"
#include "platform/testing/com.h"

#include <oleauto.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace elevationtest {

class FakeElevatedHelper final : public QV::GP::ElevatedRegistryHelper {
public:
    // Registers the fake as the helper's class; withInterface false makes it lack the helper's
    // interface.
    void registerClass(bool withInterface = true) {
        platform::testing::registerElevatedClass(QV::GP::CLSID_ElevatedRegistryHelper,
                                                 [this, withInterface](REFIID riid, void** ppv) {
                                                     if (!withInterface) {
                                                         *ppv = nullptr;
                                                         return E_NOINTERFACE;
                                                     }
                                                     return QueryInterface(riid, ppv);
                                                 });
    }

    HRESULT WINAPI QueryInterface(REFIID riid, void** ppv) override {
        if (same(riid, IID_IUnknown) || same(riid, QV::GP::IID_ElevatedRegistryHelper)) {
            AddRef();
            *ppv = static_cast<QV::GP::ElevatedRegistryHelper*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG WINAPI AddRef() override { return ++references; }
    ULONG WINAPI Release() override { return --references; }

    HRESULT WINAPI unused3() override { return E_NOTIMPL; }
    HRESULT WINAPI unused4() override { return E_NOTIMPL; }
    HRESULT WINAPI unused5() override { return E_NOTIMPL; }
    HRESULT WINAPI unused6() override { return E_NOTIMPL; }
    HRESULT WINAPI unused7() override { return E_NOTIMPL; }
    HRESULT WINAPI unused12() override { return E_NOTIMPL; }
    HRESULT WINAPI unused15() override { return E_NOTIMPL; }
    HRESULT WINAPI unused16() override { return E_NOTIMPL; }
    HRESULT WINAPI unused17() override { return E_NOTIMPL; }

    HRESULT WINAPI selectParent(BSTR parentPath) override {
        log("8 " + narrow(parentPath));
        parent_ = parentPath;
        return refuseSelect ? E_FAIL : S_OK;
    }
    HRESULT WINAPI openKey(BSTR leafName) override {
        log("9 " + narrow(leafName));
        key_ = parent_.empty() ? std::u16string(leafName) : parent_ + u"\\" + leafName;
        return store().createKey(platform::RegistryHive::LocalMachine, key_) ? S_OK : E_FAIL;
    }
    HRESULT WINAPI setString(BSTR valueName, BSTR text) override {
        log("10 " + narrow(valueName));
        platform::RegistryValue value{REG_SZ, bytes(text, (std::char_traits<char16_t>::length(text) + 1) * 2)};
        return store().setValue(platform::RegistryHive::LocalMachine, key_, valueName, value) ? S_OK : E_FAIL;
    }
    HRESULT WINAPI setDword(BSTR valueName, DWORD data) override {
        log("11 " + narrow(valueName));
        platform::RegistryValue value{REG_DWORD, bytes(&data, 4)};
        return store().setValue(platform::RegistryHive::LocalMachine, key_, valueName, value) ? S_OK : E_FAIL;
    }
    HRESULT WINAPI getString(BSTR valueName, BSTR* text) override {
        log("13 " + narrow(valueName) + " " + narrow(*text));
        auto value = store().queryValue(platform::RegistryHive::LocalMachine, key_, valueName);
        if (!value || value->type != REG_SZ) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        SysFreeString(*text);
        *text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(value->data.data()),
                                  static_cast<UINT>(value->data.size() / 2 - 1));
        return S_OK;
    }
    HRESULT WINAPI getDword(BSTR valueName, DWORD* data) override {
        log("14 " + narrow(valueName));
        auto value = store().queryValue(platform::RegistryHive::LocalMachine, key_, valueName);
        if (!value || value->type != REG_DWORD || value->data.size() != 4) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        std::memcpy(data, value->data.data(), 4);
        return S_OK;
    }
    HRESULT WINAPI deleteValue(BSTR valueName) override {
        log("18 " + narrow(valueName));
        return store().deleteValue(platform::RegistryHive::LocalMachine, key_, valueName) ? S_OK : E_FAIL;
    }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

    std::atomic<ULONG> references{1};
    bool refuseSelect = false;

private:
    static bool same(REFIID a, REFIID b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    static platform::RegistryStore& store() { return platform::RegistryStore::instance(); }
    static std::string narrow(const char16_t* text) { return text ? std::string(text, text + std::char_traits<char16_t>::length(text)) : ""; }
    static std::vector<std::uint8_t> bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        return std::vector<std::uint8_t>(p, p + size);
    }
    void log(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::u16string parent_;
    std::u16string key_;
};

}  // namespace elevationtest
