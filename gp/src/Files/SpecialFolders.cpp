#include "QV/GP/SpecialFolders.h"

#include "QV/GP/Translator.h"

#include <shlobj.h>
#include <windows.h>

namespace QV::GP {

namespace {

bool folderWith(int csidl, FilePath& out, bool withCompany, const String& product) {
    if (!getSpecialFolder(csidl, out)) return false;
    if (withCompany) out.setDirectory(out.getDirectory(true) + Translator::lib().translate("Quorvane"), true);
    if (!product.empty()) out.setDirectory(out.getDirectory(true) + product, true);
    return true;
}

}  // namespace

bool getSpecialFolder(int csidl, FilePath& out) {
    WCHAR path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return false;
    out.clear();
    out.setDirectory(path, true);
    return true;
}

bool getProfileFolder(FilePath& out) { return getSpecialFolder(CSIDL_PROFILE, out); }
bool getMusicFolder(FilePath& out) { return getSpecialFolder(CSIDL_MYMUSIC, out); }
bool getPicturesFolder(FilePath& out) { return getSpecialFolder(CSIDL_MYPICTURES, out); }

bool getProgramFilesFolder(FilePath& out, bool withCompany, const String& product) {
    return folderWith(CSIDL_PROGRAM_FILES, out, withCompany, product);
}

bool getCommonFilesFolder(FilePath& out, bool withCompany) {
    return folderWith(CSIDL_PROGRAM_FILES_COMMON, out, withCompany, String());
}

bool getCommonDocumentsFolder(FilePath& out, bool withCompany, const String& product) {
    return folderWith(CSIDL_COMMON_DOCUMENTS, out, withCompany, product);
}

bool getDocumentsFolder(FilePath& out, bool withCompany, const String& product) {
    return folderWith(CSIDL_PERSONAL, out, withCompany, product);
}

}  // namespace QV::GP
