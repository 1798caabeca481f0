#pragma once

#include "Utilities/Storage/IAllocator.h"

namespace HV {

// The C heap.
class SystemAllocator : public IAllocator
{
public:
    constexpr SystemAllocator() noexcept = default;

    void* Allocate(std::size_t size) override;
    void* AllocateZeroed(std::size_t count, std::size_t size) override;
    void* Reallocate(void* block, std::size_t size) override;
    std::int32_t Free(void* block) override;
};

// The one process-wide SystemAllocator, from which every buffer allocates.
IAllocator* GetSystemAllocator();

} // namespace HV
