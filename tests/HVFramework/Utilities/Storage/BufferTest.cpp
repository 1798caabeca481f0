/*
 * Tests the byte buffers: BufferT on a counting allocator, so each test can see when blocks are
 * allocated, reallocated and freed, and the reference-counted LBufferT. The Grow and Spare
 * template arguments set the capacity. A size is rounded up to a multiple of Grow, and a shrink
 * keeps the old block while the capacity exceeds the rounded size by no more than Spare. The
 * fixture resets the shared counting allocator before each test. RunResizes drives a buffer
 * through a list of sizes and checks the capacity and any reallocation at each step.
 */
#include "Utilities/Storage/BufferT.h"
#include "Utilities/Storage/LBufferT.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The C heap, with every call counted and failures on demand.
class CountingAllocator : public HV::IAllocator
{
public:
    // Allocate and Reallocate count every call and return null while fail is set; AllocateZeroed
    // is neither counted nor made to fail, and Free counts each call and always returns 0.
    void* Allocate(std::size_t size) override
    {
        ++allocations;
        return fail ? nullptr : std::malloc(size);
    }
    void* AllocateZeroed(std::size_t count, std::size_t size) override { return std::calloc(count, size); }
    void* Reallocate(void* block, std::size_t size) override
    {
        ++reallocations;
        return fail ? nullptr : std::realloc(block, size);
    }
    std::int32_t Free(void* block) override
    {
        ++frees;
        std::free(block);
        return 0;
    }
    int Calls() const { return allocations + reallocations + frees; }

    int allocations = 0;
    int reallocations = 0;
    int frees = 0;
    bool fail = false;
};

// One allocator is shared by every test buffer and reached through GetCountingAllocator, the
// function given as the template's allocator argument.
CountingAllocator counting;
HV::IAllocator* GetCountingAllocator()
{
    return &counting;
}

template <std::uint32_t Grow, std::uint32_t Spare>
using Buffer = HV::BufferT<Grow, Spare, 8, char*, &GetCountingAllocator>;
using StringBuffer = HV::LBufferT<1, 128, 8, char*, &HV::GetSystemAllocator>;

class BufferTest : public ::testing::Test
{
protected:
    // Assigning a fresh allocator clears the counters and the fail flag, so counts from one test
    // never leak into the next.
    void SetUp() override { counting = CountingAllocator(); }
};

struct ResizeStep
{
    std::uint32_t size;
    std::uint32_t capacity;   // expected after the step
    bool reallocates;
};

// Builds a buffer, then resizes it step by step, checking the capacity and
// whether the block was reallocated at each step.
template <class B>
void RunResizes(std::uint32_t size, std::uint32_t reserve, std::uint32_t built, std::vector<ResizeStep> steps)
{
    B buffer(size, reserve, false);
    EXPECT_EQ(buffer.GetCapacity(), built) << "built with " << size << "/" << reserve;
    for (const ResizeStep& step : steps) {
        const int before = counting.reallocations;
        EXPECT_EQ(buffer.Resize(step.size), step.size);
        EXPECT_EQ(buffer.GetSize(), step.size);
        EXPECT_EQ(buffer.GetCapacity(), step.capacity) << "Resize(" << step.size << ")";
        // Only reallocations are compared, so a resize to 0 that frees the block counts as no
        // reallocation.
        EXPECT_EQ(counting.reallocations - before, step.reallocates ? 1 : 0) << "Resize(" << step.size << ")";
        // GetData is null exactly when the capacity is zero.
        EXPECT_EQ(buffer.GetData() == nullptr, step.capacity == 0);
    }
}

// Traced for the first case: 1000 - 872 = 128 spare bytes stays within Spare, 871 would leave 129
// and so reallocates, and growing to 1001 always reallocates.
TEST_F(BufferTest, ResizeKeepsTheBlockWithinTheSpareThreshold)
{
    // Grow 1, Spare 128: a shrink by up to 128 bytes keeps the block.
    RunResizes<Buffer<1, 128>>(1000, 0, 1000, {{900, 1000, false}, {872, 1000, false}, {871, 871, true},
                                               {800, 871, false}, {1001, 1001, true}});
    // Grow 1, Spare 0: the block always has the used size.
    RunResizes<Buffer<1, 0>>(10, 0, 10, {{9, 9, true}, {9, 9, false}, {12, 12, true}});
    // Grow 4, Spare 0: up to 3 spare bytes are kept.
    RunResizes<Buffer<4, 0>>(12, 0, 12, {{12, 12, false}, {9, 12, false}, {8, 8, true}, {13, 16, true}});
    // Grow 1024, Spare 1024: a Resize to 0 with 2048 spare bytes frees the block.
    RunResizes<Buffer<1024, 1024>>(1024, 1024, 1024, {{1028, 2048, true}, {1024, 2048, false}, {0, 0, false}});
    // A reserve beyond the threshold is given back at once; one within it stays.
    RunResizes<Buffer<4, 0>>(2, 10, 4, {});
    // With Spare 0, size 2 and reserve 10 give only the size rounded up to 4; with Spare 6400, a
    // size of 0 keeps the whole reserve of 10, and growing to 100 rounds up to 112, the next
    // multiple of 16.
    RunResizes<Buffer<16, 6400>>(0, 10, 10, {{0, 10, false}, {100, 112, true}});
}

TEST_F(BufferTest, SetSizeReplacesTheBlockOnlyWhenTheCapacityChanges)
{
    // Unlike Resize, SetSize replaces the block with a new allocation and a free whenever the
    // capacity changes.
    Buffer<4, 0> buffer;
    EXPECT_EQ(buffer.SetSize(0), 0u);
    EXPECT_EQ(counting.Calls(), 0);   // an empty buffer is left alone

    EXPECT_EQ(buffer.SetSize(5), 5u);
    // With Grow 4, a size of 5 rounds up to 8, so 7 fits the same block; 9 needs 12, which costs
    // one allocation and one free.
    EXPECT_EQ(buffer.GetCapacity(), 8u);
    EXPECT_EQ(buffer.SetSize(7), 7u);   // same capacity: same block
    EXPECT_EQ(counting.allocations, 1);
    EXPECT_EQ(buffer.SetSize(9), 9u);
    EXPECT_EQ(counting.allocations, 2);
    EXPECT_EQ(counting.frees, 1);
    EXPECT_EQ(buffer.SetSize(0), 0u);
    EXPECT_EQ(counting.frees, 2);
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 0u);
}

TEST_F(BufferTest, FillAndFill16StayWithinTheUsedSize)
{
    // Each case fills a 10-byte buffer with '*' bytes or with a 16-bit value, from offset for
    // length units, or to the end of the used size when length is -1.
    struct Case
    {
        bool wide;
        std::uint32_t offset;
        std::int32_t length;
        HRESULT result;
        const char* bytes;   // the 10 bytes afterwards, '.' for untouched
    };
    // An offset equal to the size fills nothing and succeeds, while an offset of 11 or a range
    // such as 8 + 3 past 10 returns E_INVALIDARG and changes no byte. For Fill16 the length counts
    // 16-bit units: from offset 3, -1 fills three whole units over bytes 3 to 8 and leaves the odd
    // last byte, while 6 + 3 units would need 12 bytes.
    const Case cases[] = {
        {false, 0, -1, S_OK, "**********"},
        {false, 3, 4, S_OK, "...****..."},
        {false, 10, -1, S_OK, ".........."},       // nothing left to fill
        {false, 11, -1, E_INVALIDARG, ".........."},
        {false, 8, 3, E_INVALIDARG, ".........."},
        {true, 4, -1, S_OK, "....******"},         // three 16-bit units
        {true, 3, -1, S_OK, "...******."},         // an odd offset: three whole units fit
        {true, 6, 3, E_INVALIDARG, ".........."},
        {true, 11, -1, E_INVALIDARG, ".........."},
    };
    for (const Case& c : cases) {
        Buffer<1, 0> buffer(10, 0, false);
        // Dots go in first so untouched bytes show in the expected strings.
        buffer.Fill('.', 0, -1);
        const HRESULT result = c.wide ? buffer.Fill16(0x2A2A, c.offset, c.length) : buffer.Fill('*', c.offset, c.length);
        EXPECT_EQ(result, c.result) << c.wide << " " << c.offset << " " << c.length;
        EXPECT_EQ(std::string(buffer.GetTypedData(), 10), c.bytes) << c.wide << " " << c.offset << " " << c.length;
    }
}

TEST_F(BufferTest, ConstructionZeroFillsTheUsedBytes)
{
    // Passing true zeroes the five used bytes, and the capacity is the size rounded up to Grow 16.
    Buffer<16, 0> buffer(5, 0, true);
    EXPECT_EQ(buffer.GetCapacity(), 16u);
    EXPECT_EQ(std::string(buffer.GetTypedData(), 5), std::string(5, '\0'));
}

TEST_F(BufferTest, ExhaustedHeapThrowsAndKeepsTheBlock)
{
    Buffer<1, 0> buffer(4, 0, true);
    counting.fail = true;
    // When the allocator fails, Resize throws and keeps the old 4-byte block and size; building a
    // new buffer throws too.
    EXPECT_THROW(buffer.Resize(40), HV::Exception<std::bad_alloc>);
    EXPECT_EQ(buffer.GetCapacity(), 4u);
    EXPECT_EQ(buffer.GetSize(), 4u);
    EXPECT_THROW((Buffer<1, 0>(8, 0, false)), std::bad_alloc);
    // Fail is cleared so the allocator works again for any later code in this test.
    counting.fail = false;
}

std::string BufferBytes(const HV::ConstRCPtr<HV::LIBuffer>& buffer)
{
    // The used bytes are read as a string, so embedded zero bytes are compared too.
    return std::string(static_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

TEST_F(BufferTest, CopiesOfReferenceCountedBuffers)
{
    // Create returns a buffer holding one reference that reports itself shareable.
    const HV::ConstRCPtr<HV::LIBuffer> buffer = StringBuffer::Create(6, 0, false);
    EXPECT_EQ(buffer->GetReferenceCount(), 1);
    EXPECT_TRUE(buffer->IsShareable());
    std::memcpy(buffer->GetData(), "abcdef", 6);

    struct Case
    {
        std::uint32_t newSize;
        std::uint32_t offset;
        std::string bytes;
    };
    // CreateResizedCopy copies from offset into a new buffer of newSize bytes and zero-fills what
    // the source lacks: from offset 10 nothing of the six bytes remains, giving four zeros; from
    // 2, cdef is followed by six zeros; from 1 with size 3 only bcd is copied.
    const Case cases[] = {
        {4, 10, std::string(4, '\0')},
        {10, 2, std::string("cdef") + std::string(6, '\0')},
        {3, 1, "bcd"},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        const HV::ConstRCPtr<HV::LIBuffer> copy = buffer->CreateResizedCopy(c.newSize, c.offset);
        EXPECT_EQ(BufferBytes(copy), c.bytes) << c.newSize << "/" << c.offset;
        EXPECT_EQ(copy->GetReferenceCount(), 1);
    }

    // CreateCopy returns a different object with the same bytes, one reference of its own and the
    // shareable flag, cast back to LIBuffer.
    const HV::ConstRCPtr<HV::LIBuffer> copy = HV::DynamicRCPtrCast<HV::LIBuffer>(buffer->CreateCopy());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), buffer.Get());
    EXPECT_EQ(BufferBytes(copy), "abcdef");
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    EXPECT_TRUE(copy->IsShareable());
}

} // namespace
