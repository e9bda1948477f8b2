#include "QV/GP/DirectoryIterator.h"

#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

namespace QV::GP {

bool resolveShellLink(const String& shortcutFile, FilePath& out, bool noUserInterface) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))) ||
        !link)
        return false;
    IPersistFile* file = nullptr;
    bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file;
    WCHAR target[MAX_PATH] = {};
    WIN32_FIND_DATAW data{};
    ok = ok && SUCCEEDED(file->Load(shortcutFile.c_str(), STGM_READ)) &&
         SUCCEEDED(link->Resolve(nullptr, noUserInterface ? SLR_NO_UI : 0)) &&
         SUCCEEDED(link->GetPath(target, MAX_PATH, &data, 0));
    if (ok) {
        out.clear();
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.setDirectory(target, true);
        } else {
            out.setPath(target);
            ok = out.parse(FilePath::eParse::Strict);
        }
    }
    if (file) file->Release();
    link->Release();
    if (ok) out.setShortcutPath(FilePath(shortcutFile));
    return ok;
}

}  // namespace QV::GP
