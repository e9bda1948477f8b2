#pragma once
// shell32: opening documents and addresses with their programs.
#include "windef.h"

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_NOASSOC 31

HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                               LPCWSTR lpDirectory, INT nShowCmd);
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd);

#define ABM_GETTASKBARPOS 0x00000005

typedef struct _AppBarData {
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
} APPBARDATA, *PAPPBARDATA;
static_assert(sizeof(APPBARDATA) == 48, "Win64 layout");

UINT_PTR WINAPI SHAppBarMessage(DWORD dwMessage, PAPPBARDATA pData);

// ---- The notification area
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010
#define NIF_GUID 0x00000020

typedef struct _NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;
// The sizes callers pass in cbSize: the record up to its item GUID, up to its balloon icon, whole.
#define NOTIFYICONDATAW_V2_SIZE 952
#define NOTIFYICONDATAW_V3_SIZE 968
static_assert(offsetof(NOTIFYICONDATAW, hWnd) == 8 && offsetof(NOTIFYICONDATAW, uID) == 16 &&
                  offsetof(NOTIFYICONDATAW, uFlags) == 20 && offsetof(NOTIFYICONDATAW, uCallbackMessage) == 24 &&
                  offsetof(NOTIFYICONDATAW, hIcon) == 32 && offsetof(NOTIFYICONDATAW, szTip) == 40 &&
                  offsetof(NOTIFYICONDATAW, dwState) == 296 && offsetof(NOTIFYICONDATAW, szInfo) == 304 &&
                  offsetof(NOTIFYICONDATAW, uTimeout) == 816 && offsetof(NOTIFYICONDATAW, szInfoTitle) == 820 &&
                  offsetof(NOTIFYICONDATAW, dwInfoFlags) == 948 &&
                  offsetof(NOTIFYICONDATAW, guidItem) == NOTIFYICONDATAW_V2_SIZE &&
                  offsetof(NOTIFYICONDATAW, hBalloonIcon) == NOTIFYICONDATAW_V3_SIZE &&
                  sizeof(NOTIFYICONDATAW) == 976,
              "Win64 layout");

// Adds, changes or removes the icon named by (hWnd, uID). NIM_ADD fails when it exists already,
// NIM_MODIFY and NIM_DELETE when it does not.
BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData);

// ---- Command lines
// Splits a command line as the C run-time does, the program name without backslash escapes. The
// array and its strings are one block: free it with one LocalFree.
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);
