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
