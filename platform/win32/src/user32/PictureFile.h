#pragma once
// The picture file a presenter keeps of a window (ZT_PRESENT_PNG): written whole under a fresh
// name beside it and renamed over it, so that a viewer never reads half a picture, and so that
// nothing planted in the folder beforehand (a link, another user's file) is written through.
#include <cstdint>
#include <string>

namespace platform::user32 {

// Writes width × height pixels (0xAARRGGBB, rows one after the other) as a PNG at path. A path
// whose name is a link, not a regular file, or a file of another user is refused, and so left as
// it is. Why it could not be written; empty when it was.
std::string writePictureFile(const std::string& path, int width, int height, const std::uint32_t* pixels);

}  // namespace platform::user32
