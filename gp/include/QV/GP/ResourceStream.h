#pragma once
// A stream over a module resource.
#include "QV/GP/ResourceStorage.h"
#include "QV/GP/Stream.h"

namespace QV::GP {

class ResourceStream : public Stream {
public:
    ResourceStream() { setStorage(&storage_); }
    ~ResourceStream() override { storage_.releaseInner(); }

    bool open(HMODULE module, int id, const char* type);
    bool open(HMODULE module, const char* name, const char* type);

private:
    ResourceStorage storage_;
};

}  // namespace QV::GP
