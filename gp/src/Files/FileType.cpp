#include "QV/GP/FileType.h"

#include <algorithm>

namespace QV::GP {

bool FileTypeGroup::contains(const FileType* type) const {
    return std::find(members.begin(), members.end(), type) != members.end();
}

}  // namespace QV::GP
