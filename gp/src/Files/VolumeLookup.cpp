#include "Files/VolumeLookup.h"

#include <windows.h>

namespace QV::GP::DETAIL {

// Until the volume list is kept, every drive the system names counts as listed.
bool isListedVolume(const String& drive) {
    DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    String all(needed, u'\0');
    DWORD length = GetLogicalDriveStringsW(needed, all.data());
    for (std::size_t i = 0; i + 2 <= length; i += 4)
        if (all.compare(i, 2, drive) == 0) return true;
    return false;
}

}  // namespace QV::GP::DETAIL
