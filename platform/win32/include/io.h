#pragma once
// The C run time's wide file functions that Windows code uses (on Windows they come from
// <stdio.h> and <io.h>): streams opened by UTF-16 path through the stand-in's file system,
// 64-bit positions, and the system handle of a stream's descriptor.
#include <cstdint>
#include <cstdio>

#include "windef.h"

FILE* _wfopen(const WCHAR* filename, const WCHAR* mode);
// shflag (_SH_DENYNO and the others of <share.h>) is accepted; no sharing is enforced. A folder
// is never opened: null with errno EACCES.
FILE* _wfsopen(const WCHAR* filename, const WCHAR* mode, int shflag);
int _fseeki64(FILE* stream, std::int64_t offset, int origin);
std::int64_t _ftelli64(FILE* stream);
inline int _fileno(FILE* stream) { return fileno(stream); }
// A file handle (for LockFileEx and UnlockFileEx) to the descriptor's open file description; -1
// for a descriptor that is not open. The run time owns it: it is not closed by the caller.
std::intptr_t _get_osfhandle(int fd);
// Flushes and closes every stream; 0, or EOF when one could not be closed.
int _fcloseall();
