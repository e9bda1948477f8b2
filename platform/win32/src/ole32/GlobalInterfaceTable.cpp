#include "ole32/GlobalInterfaceTable.h"

#include <map>
#include <mutex>

const CLSID CLSID_StdGlobalInterfaceTable = {0x00000323, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IGlobalInterfaceTable = {0x00000146, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

bool sameGuid(REFGUID a, REFGUID b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(a.Data4, a.Data4 + 8, b.Data4);
}

// Lives as long as the process; its reference count is kept for the callers' balance only.
class Table final : public IGlobalInterfaceTable {
public:
    HRESULT WINAPI QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (sameGuid(riid, IID_IUnknown) || sameGuid(riid, IID_IGlobalInterfaceTable)) {
            *ppv = static_cast<IGlobalInterfaceTable*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }

    HRESULT WINAPI RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) override {
        if (!pUnk || !pdwCookie) return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(mutex_);
        const DWORD cookie = next_++;
        pUnk->AddRef();
        entries_[cookie] = {pUnk, riid};
        *pdwCookie = cookie;
        return S_OK;
    }
    HRESULT WINAPI RevokeInterfaceFromGlobal(DWORD dwCookie) override {
        IUnknown* object = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = entries_.find(dwCookie);
            if (it == entries_.end()) return E_INVALIDARG;
            object = it->second.object;
            entries_.erase(it);
        }
        object->Release();
        return S_OK;
    }
    HRESULT WINAPI GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) override {
        if (!ppv) return E_INVALIDARG;
        *ppv = nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(dwCookie);
        if (it == entries_.end()) return E_INVALIDARG;
        return it->second.object->QueryInterface(riid, ppv);
    }

private:
    struct Entry {
        IUnknown* object;
        IID iid;
    };
    std::mutex mutex_;
    std::map<DWORD, Entry> entries_;
    DWORD next_ = 0x100;  // never 0, which callers take for "none"
};

}  // namespace

IGlobalInterfaceTable* platform::win32::globalInterfaceTable() {
    static Table* table = new Table;  // used until the process ends, also by late releases
    return table;
}
