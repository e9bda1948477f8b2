// CoCreateInstance and the interface ids the stand-in declares.
#include "ole32/Apartment.h"
#include "ole32/DragImageHelper.h"
#include "ole32/GlobalInterfaceTable.h"

#include <combaseapi.h>
#include <shobjidl.h>

#include <algorithm>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    const bool table = rclsid.Data1 == CLSID_StdGlobalInterfaceTable.Data1 &&
                       rclsid.Data2 == CLSID_StdGlobalInterfaceTable.Data2 &&
                       rclsid.Data3 == CLSID_StdGlobalInterfaceTable.Data3 &&
                       std::equal(rclsid.Data4, rclsid.Data4 + 8, CLSID_StdGlobalInterfaceTable.Data4);
    if (!platform::win32::comInitializedOnThisThread()) return CO_E_NOTINITIALIZED;
    if (platform::win32::isDragImageHelperClass(rclsid) && (dwClsContext & CLSCTX_INPROC_SERVER))
        return platform::win32::createDragImageHelper(riid, ppv);
    if (!table || !(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    return platform::win32::globalInterfaceTable()->QueryInterface(riid, ppv);
}
