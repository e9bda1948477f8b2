#pragma once
// One heap array with its element count, freed when the holder goes; for temporary buffers.
#include <cstddef>
#include <memory>

namespace QV::GP {

template <class T>
class HeapArray {
public:
    HeapArray() = default;
    // count value-initialised elements.
    explicit HeapArray(std::size_t count) : data_(count ? new T[count]() : nullptr), count_(count) {}

    T* get() const { return data_.get(); }
    std::size_t size() const { return count_; }
    T& operator[](std::size_t i) const { return data_[i]; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t count_ = 0;
};

}  // namespace QV::GP
