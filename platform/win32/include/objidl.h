#pragma once
// The persistent-file interface of COM objects.
#include "unknwn.h"

#define STGM_READ 0x00000000L

struct IPersistFile : IUnknown {
    virtual HRESULT WINAPI GetClassID(CLSID* pClassID) = 0;
    virtual HRESULT WINAPI IsDirty() = 0;
    virtual HRESULT WINAPI Load(LPCOLESTR pszFileName, DWORD dwMode) = 0;
    virtual HRESULT WINAPI Save(LPCOLESTR pszFileName, BOOL fRemember) = 0;
    virtual HRESULT WINAPI SaveCompleted(LPCOLESTR pszFileName) = 0;
    virtual HRESULT WINAPI GetCurFile(LPOLESTR* ppszFileName) = 0;

protected:
    ~IPersistFile() = default;
};

extern const IID IID_IPersistFile;

// The process's table of interfaces that every thread can reach by a cookie.
struct IGlobalInterfaceTable : IUnknown {
    virtual HRESULT WINAPI RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) = 0;
    virtual HRESULT WINAPI RevokeInterfaceFromGlobal(DWORD dwCookie) = 0;
    virtual HRESULT WINAPI GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) = 0;

protected:
    ~IGlobalInterfaceTable() = default;
};

extern const CLSID CLSID_StdGlobalInterfaceTable;
extern const IID IID_IGlobalInterfaceTable;

struct COSERVERINFO;

// Options for binding a moniker, in their three generations.
typedef struct tagBIND_OPTS {
    DWORD cbStruct;
    DWORD grfFlags;
    DWORD grfMode;
    DWORD dwTickCountDeadline;
} BIND_OPTS, *LPBIND_OPTS;

typedef struct tagBIND_OPTS2 : tagBIND_OPTS {
    DWORD dwTrackFlags;
    DWORD dwClassContext;
    LCID locale;
    COSERVERINFO* pServerInfo;
} BIND_OPTS2, *LPBIND_OPTS2;

typedef struct tagBIND_OPTS3 : tagBIND_OPTS2 {
    HWND hwnd;
} BIND_OPTS3, *LPBIND_OPTS3;
