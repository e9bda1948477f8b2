#include <ole2.h>
#include <windows.h>

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <thread>

namespace {

const CLSID kClass = {0x350FDA43, 0xE3BE, 0x4A49, {0xAE, 0x78, 0xBC, 0x41, 0x25, 0xB1, 0x0B, 0x71}};

// An object that counts its references.
struct Counted final : IUnknown {
    HRESULT WINAPI QueryInterface(REFIID riid, void** ppv) override {
        if (std::memcmp(&riid, &IID_IUnknown, sizeof riid) != 0) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *ppv = this;
        return S_OK;
    }
    ULONG WINAPI AddRef() override { return ++references; }
    ULONG WINAPI Release() override { return --references; }
    ULONG references = 1;
};

struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

BIND_OPTS3 localServer() {
    BIND_OPTS3 options{};
    options.cbStruct = sizeof options;
    options.dwClassContext = CLSCTX_LOCAL_SERVER;
    return options;
}

}  // namespace

TEST(ComObjectsTest, GuidTextNeedsThirtyNineUnits) {
    OLECHAR text[40] = {};
    EXPECT_EQ(StringFromGUID2(kClass, text, 38), 0);
    ASSERT_EQ(StringFromGUID2(kClass, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{350FDA43-E3BE-4A49-AE78-BC4125B10B71}");
    const GUID small = {0xA, 0xB, 0xC, {0, 1, 2, 3, 4, 5, 6, 0xEF}};
    ASSERT_EQ(StringFromGUID2(small, text, 40), 39);
    EXPECT_EQ(std::u16string(text), u"{0000000A-000B-000C-0001-0203040506EF}");
}

TEST(ComObjectsTest, ComStringsCarryTheirLength) {
    BSTR text = SysAllocString(u"empty");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(text)[-1], 10u);  // bytes, before the text
    EXPECT_EQ(text[5], 0);
    SysFreeString(text);
    const OLECHAR withZero[] = {u'a', 0, u'b'};
    text = SysAllocStringLen(withZero, 3);
    EXPECT_EQ(SysStringLen(text), 3u);
    SysFreeString(text);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(ComObjectsTest, TheGlobalInterfaceTableHandsTheObjectToEveryThread) {
    IGlobalInterfaceTable* table = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                               reinterpret_cast<void**>(&table)),
              CO_E_NOTINITIALIZED);
    ComScope com;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                               reinterpret_cast<void**>(&table)),
              S_OK);
    Counted object;
    DWORD cookie = 0;
    ASSERT_EQ(table->RegisterInterfaceInGlobal(&object, IID_IUnknown, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(object.references, 2u);
    std::thread other([&] {
        ComScope otherCom;
        IGlobalInterfaceTable* otherTable = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&otherTable)),
                  S_OK);
        void* got = nullptr;
        EXPECT_EQ(otherTable->GetInterfaceFromGlobal(cookie, IID_IUnknown, &got), S_OK);
        EXPECT_EQ(got, &object);
        static_cast<IUnknown*>(got)->Release();
        otherTable->Release();
    });
    other.join();
    void* got = &got;
    EXPECT_EQ(table->GetInterfaceFromGlobal(cookie + 1, IID_IUnknown, &got), E_INVALIDARG);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
    EXPECT_EQ(object.references, 1u);
    EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
    table->Release();
    IUnknown* unknown = nullptr;
    const CLSID unknownClass = {1, 2, 3, {4}};
    EXPECT_EQ(CoCreateInstance(unknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
              REGDB_E_CLASSNOTREG);
}

TEST(ComObjectsTest, TheElevationMonikerCreatesRegisteredServers) {
    platform::testing::clearElevatedClasses();
    ComScope com;
    Counted server;
    platform::testing::registerElevatedClass(kClass, [&](REFIID riid, void** ppv) { return server.QueryInterface(riid, ppv); });
    const char16_t* moniker = u"Elevation:Administrator!new:{350FDA43-E3BE-4A49-AE78-BC4125B10B71}";
    BIND_OPTS3 options = localServer();
    void* got = nullptr;
    ASSERT_EQ(CoGetObject(moniker, &options, IID_IUnknown, &got), S_OK);
    EXPECT_EQ(got, &server);
    EXPECT_EQ(server.references, 2u);
    EXPECT_EQ(platform::testing::elevationPrompts(), 1);

    struct Case {
        const char16_t* name;
        DWORD context;
        bool declined;
        HRESULT result;
    } cases[] = {
        {moniker, CLSCTX_LOCAL_SERVER, true, HRESULT_FROM_WIN32(ERROR_CANCELLED)},
        {u"Elevation:Administrator!new:{00000000-E3BE-4A49-AE78-BC4125B10B71}", CLSCTX_LOCAL_SERVER, false,
         REGDB_E_CLASSNOTREG},
        {u"Elevation:Administrator!new:350FDA43", CLSCTX_LOCAL_SERVER, false, MK_E_SYNTAX},
        {moniker, CLSCTX_INPROC_SERVER, false, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        platform::testing::setElevationDeclined(c.declined);
        options.dwClassContext = c.context;
        got = &got;
        EXPECT_EQ(CoGetObject(c.name, &options, IID_IUnknown, &got), c.result);
        EXPECT_EQ(got, nullptr);
    }
    EXPECT_EQ(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_CANCELLED)), 0x800704C7u);
    platform::testing::clearElevatedClasses();
}
