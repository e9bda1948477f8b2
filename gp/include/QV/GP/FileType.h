#pragma once
// Registered file types and their groups. Both are owned by the file-type registry and handed
// out as plain pointers.
#include "QV/GP/String.h"

#include <vector>

namespace QV::GP {

class FileTypeGroup;

class FileType {
public:
    String name;
    String pluralName;
    std::vector<String> extensions;  // without dot
    FileTypeGroup* group = nullptr;  // the group made for this type
};

class FileTypeGroup {
public:
    bool contains(const FileType* type) const;

    String name;
    String pluralName;
    std::vector<FileType*> members;
};

}  // namespace QV::GP
