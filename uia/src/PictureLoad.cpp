#include "QV/GP/IStorage.h"
#include "QV/GP/Stream.h"
#include "QV/UIA/Picture.h"

namespace QV::UIA {

bool Picture::load(GP::Stream& stream, bool checkAlpha) {
    refusedSize_ = {};
    GP::IStorage* storage = stream.getStorage();
    const std::int32_t start = storage ? storage->tell() : -1;
    auto rewind = [&] {
        if (storage) storage->seek(start, GP::IStorage::Begin);
    };
    if (loadPNG(stream, checkAlpha)) return true;
    rewind();
    if (loadJPEG(stream, checkAlpha)) return true;
    rewind();
    return loadTGA(stream, checkAlpha);
}

}  // namespace QV::UIA
