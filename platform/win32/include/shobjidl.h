#pragma once
// The shell's shortcut object. Only its interface is declared: CoCreateInstance reports the
// class as not registered.
#include "fileapi.h"
#include "objidl.h"

#define SLR_NO_UI 0x0001

struct IShellLinkW : IUnknown {
    virtual HRESULT WINAPI GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd, DWORD fFlags) = 0;
    virtual HRESULT WINAPI Resolve(HWND hwnd, DWORD fFlags) = 0;
    virtual HRESULT WINAPI SetPath(LPCWSTR pszFile) = 0;

protected:
    ~IShellLinkW() = default;
};

extern const CLSID CLSID_ShellLink;
extern const IID IID_IShellLinkW;

// ---- The shell's drag-image helper, which a drop target feeds so that the image of the
// dragged data follows the pointer over its window.
#include "oleidl.h"

struct IDropTargetHelper : IUnknown {
    virtual HRESULT WINAPI DragEnter(HWND hwndTarget, IDataObject* pDataObject, POINT* ppt, DWORD dwEffect) = 0;
    virtual HRESULT WINAPI DragLeave() = 0;
    virtual HRESULT WINAPI DragOver(POINT* ppt, DWORD dwEffect) = 0;
    virtual HRESULT WINAPI Drop(IDataObject* pDataObject, POINT* ppt, DWORD dwEffect) = 0;
    virtual HRESULT WINAPI Show(BOOL fShow) = 0;

protected:
    ~IDropTargetHelper() = default;
};

extern const CLSID CLSID_DragDropHelper;
extern const IID IID_IDropTargetHelper;
