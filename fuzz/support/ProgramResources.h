// The input as one of the program's resources, where the code under test
// looks its documents and images up (FindResourceW on the program's module),
// for as long as the object lives. The resource is the input's own bytes, not
// a copy: a read past its end is a read past the input.
#pragma once

#include "ui/Resources.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace velmora::fuzz {

class ProgramResource {
public:
    ProgramResource(std::u16string type, std::u16string name, const std::uint8_t* data, std::size_t size)
        : type_(std::move(type)), name_(std::move(name)),
          entry_{type_.c_str(), name_.c_str(), data, data + size}, registration_(nullptr, &entry_, 1)
    {
    }
    ProgramResource(const ProgramResource&) = delete;
    ProgramResource& operator=(const ProgramResource&) = delete;

private:
    std::u16string type_;
    std::u16string name_;
    platform::ResourceEntry entry_;
    platform::ResourceTableRegistration registration_;
};

} // namespace velmora::fuzz
