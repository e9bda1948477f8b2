#pragma once
// The module resources compiled into an executable by zt_add_resources (cmake/ZtResources.cmake):
// the table behind FindResourceW, LoadResource, LockResource and SizeofResource, which the icon
// and version readers use too. Not for the system's own code.
#include <cstddef>

#include "windef.h"

namespace platform::win32 {

// A type or name is a text (compared without regard to case) or, when the text is null, an
// integer id.
struct ResourceEntry {
    const char16_t* type;
    unsigned typeId;
    const char16_t* name;
    unsigned nameId;
    const unsigned char* data;  // read-only storage of the executable
    std::size_t size;
};

// Adds a table to the program module's resources for the lifetime of the process.
class ResourceRegistration {
public:
    ResourceRegistration(const ResourceEntry* entries, std::size_t count);
};

// The program module's resource of that type and name (each a MAKEINTRESOURCE id, a "#123" text
// or a name), or null. Only the program module has resources.
const ResourceEntry* findResource(HMODULE module, LPCWSTR type, LPCWSTR name);

}  // namespace platform::win32
