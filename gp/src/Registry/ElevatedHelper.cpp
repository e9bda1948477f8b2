#include "Registry/ElevatedHelper.h"

#include "QV/GP/Elevation.h"
#include "QV/GP/RegistryKey.h"

#include <oleauto.h>

#include <memory>

namespace QV::GP::DETAIL {

namespace {

struct BstrDeleter {
    void operator()(OLECHAR* text) const { SysFreeString(text); }
};
using Bstr = std::unique_ptr<OLECHAR, BstrDeleter>;

Bstr bstr(const char16_t* text) { return Bstr(SysAllocString(text)); }

// The helper attached to one key for the length of one operation.
class Attachment {
public:
    explicit Attachment(const RegistryKey& key) : helper_(acquireElevatedHelper()) {
        if (!helper_) return;
        bool attached = true;
        if (!key.getParentPath().empty()) attached = helper_->selectParent(bstr(key.getParentPath().c_str()).get()) == S_OK;
        attached = attached && helper_->openKey(bstr(key.getLeafName().c_str()).get()) == S_OK;
        if (!attached) {
            releaseElevatedHelper(helper_);
            helper_ = nullptr;
        }
    }
    ~Attachment() {
        if (helper_) releaseElevatedHelper(helper_);
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    ElevatedRegistryHelper* operator->() const { return helper_; }
    explicit operator bool() const { return helper_ != nullptr; }

private:
    ElevatedRegistryHelper* helper_;
};

}  // namespace

bool ElevatedHelper::probe(const RegistryKey& key) { return static_cast<bool>(Attachment(key)); }

bool ElevatedHelper::getString(const RegistryKey& key, const String& name, String& value) {
    Attachment helper(key);
    if (!helper) return false;
    OLECHAR* text = SysAllocString(u"empty");  // the callee frees it and hands out the value
    const bool read = helper->getString(bstr(name.c_str()).get(), &text) == S_OK;
    if (read) value = text ? String(text, SysStringLen(text)) : String();
    SysFreeString(text);
    return read;
}

bool ElevatedHelper::getDword(const RegistryKey& key, const char16_t* name, std::uint32_t& value) {
    Attachment helper(key);
    DWORD data = 0;
    if (!helper || helper->getDword(bstr(name).get(), &data) != S_OK) return false;
    value = data;
    return true;
}

bool ElevatedHelper::setString(const RegistryKey& key, const String& name, const String& value) {
    Attachment helper(key);
    return helper && helper->setString(bstr(name.c_str()).get(), bstr(value.c_str()).get()) == S_OK;
}

bool ElevatedHelper::setDword(const RegistryKey& key, const String& name, std::uint32_t value) {
    Attachment helper(key);
    return helper && helper->setDword(bstr(name.c_str()).get(), value) == S_OK;
}

bool ElevatedHelper::deleteValue(const RegistryKey& key, const char16_t* name) {
    Attachment helper(key);
    return helper && helper->deleteValue(bstr(name).get()) == S_OK;
}

}  // namespace QV::GP::DETAIL
