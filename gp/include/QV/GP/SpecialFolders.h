#pragma once
// The system's special folders, each with a trailing backslash; false when the system does not
// know the folder. With the company folder, "Quorvane" follows; a product text follows that.
#include "QV/GP/FilePath.h"

namespace QV::GP {

bool getSpecialFolder(int csidl, FilePath& out);
bool getProfileFolder(FilePath& out);
bool getMusicFolder(FilePath& out);
bool getPicturesFolder(FilePath& out);
bool getProgramFilesFolder(FilePath& out, bool withCompany, const String& product = String());
bool getCommonFilesFolder(FilePath& out, bool withCompany);
bool getCommonDocumentsFolder(FilePath& out, bool withCompany, const String& product = String());
bool getDocumentsFolder(FilePath& out, bool withCompany, const String& product = String());

}  // namespace QV::GP
