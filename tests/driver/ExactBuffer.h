// A heap buffer of exactly the bytes asked for, so that the address sanitizer
// catches a read or write one byte past a run that ends at its last byte.
#pragma once

#include <wdm.h>

#include <cstring>
#include <memory>
#include <vector>

class ExactBuffer {
public:
    explicit ExactBuffer(const std::vector<BYTE>& bytes) : size_(bytes.size()), bytes_(new BYTE[bytes.size()])
    {
        std::memcpy(bytes_.get(), bytes.data(), size_);
    }
    BYTE* data() { return bytes_.get(); }
    std::vector<BYTE> Bytes() const { return std::vector<BYTE>(bytes_.get(), bytes_.get() + size_); }

private:
    size_t size_;
    std::unique_ptr<BYTE[]> bytes_;
};
