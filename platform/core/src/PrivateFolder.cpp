/*
 * Makes a private folder by opening it with eMake::Create; it succeeds when that open returns
 * non-null, and error is passed through to it.
 */
#include "platform/PrivateFolder.h"

#include "platform/RootFolder.h"

namespace platform {

bool makePrivateFolder(const std::string& path, std::string& error) {
    return openPrivateFolder(path, eMake::Create, error) != nullptr;
}

}  // namespace platform
