// A drag source's data object for tests: global-memory formats only, checked the way a strict
// source checks a FORMATETC.
#include <ole2.h>

#include "platform/testing/dragdrop.h"

#include <cstring>

using platform::testing::TestDataObject;

namespace {

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

}  // namespace

TestDataObject* TestDataObject::create() { return new TestDataObject(); }

void TestDataObject::setFormat(CLIPFORMAT format, std::vector<std::uint8_t> bytes) {
    formats_[format] = std::move(bytes);
}

HRESULT WINAPI TestDataObject::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (sameGuid(riid, IID_IUnknown) || sameGuid(riid, IID_IDataObject)) {
        *ppv = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG WINAPI TestDataObject::AddRef() { return ++references_; }

ULONG WINAPI TestDataObject::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT TestDataObject::check(const FORMATETC* format) const {
    if (!format) return E_INVALIDARG;
    if (formats_.find(format->cfFormat) == formats_.end()) return DV_E_FORMATETC;
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (format->lindex != -1) return DV_E_LINDEX;
    if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    return S_OK;
}

HRESULT WINAPI TestDataObject::QueryGetData(FORMATETC* format) { return check(format); }

HRESULT WINAPI TestDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (!medium) return E_INVALIDARG;
    const HRESULT hr = check(format);
    if (hr != S_OK) return hr;
    const auto& bytes = formats_.at(format->cfFormat);
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, bytes.size());
    if (!memory) return E_OUTOFMEMORY;
    if (!bytes.empty()) std::memcpy(memory, bytes.data(), bytes.size());
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    if (releaseThroughObject) {
        // The object keeps the memory alive until the receiver releases the medium through it;
        // the block is then freed with the object's last reference (see the destructor's map).
        AddRef();
        medium->pUnkForRelease = this;
        owned_.push_back(memory);
    }
    return S_OK;
}

TestDataObject::~TestDataObject() {
    for (HGLOBAL memory : owned_) GlobalFree(memory);
}
