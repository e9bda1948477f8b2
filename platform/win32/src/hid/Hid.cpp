// The HID calls: no HID device is served here, so each call on a device fails with
// ERROR_NOT_SUPPORTED; the class GUID is the system's.
#include <windows.h>
#include <hidsdi.h>

void WINAPI HidD_GetHidGuid(LPGUID HidGuid) {
    if (HidGuid) *HidGuid = GUID{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

BOOLEAN WINAPI HidD_GetPreparsedData(HANDLE, PHIDP_PREPARSED_DATA* PreparsedData) {
    if (PreparsedData) *PreparsedData = nullptr;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOLEAN WINAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOLEAN WINAPI HidD_GetAttributes(HANDLE, PHIDD_ATTRIBUTES) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOLEAN WINAPI HidD_GetManufacturerString(HANDLE, PVOID, ULONG) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOLEAN WINAPI HidD_GetProductString(HANDLE, PVOID, ULONG) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOLEAN WINAPI HidD_GetSerialNumberString(HANDLE, PVOID, ULONG) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

LONG WINAPI HidP_GetCaps(PHIDP_PREPARSED_DATA, PHIDP_CAPS) { return HIDP_STATUS_INVALID_PREPARSED_DATA; }
