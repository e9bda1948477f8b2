#pragma once
// oleaut32: COM strings (BSTR). A BSTR points at UTF-16 text that is preceded by its length in
// bytes (4 bytes) and followed by a zero unit; null is the empty string.
#include "windef.h"
#include "unknwn.h"

typedef OLECHAR* BSTR;

BSTR WINAPI SysAllocString(const OLECHAR* psz);
BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui);
void WINAPI SysFreeString(BSTR bstrString);
UINT WINAPI SysStringLen(BSTR pbstr);
