/*
 * Maps opaque HANDLE values to reference-counted objects through one process-wide State of slots
 * guarded by a shared mutex. Insert puts the object in a new or recycled slot and encodes the slot
 * index and the slot's generation into the handle. Reference and Close decode a handle and accept
 * it only if that slot holds an object of the same generation. Closed slots wait in a FIFO queue
 * before reuse, and each insertion gets a rising serial that Live uses to order and filter
 * handles. DescribeObject adds every live handle naming an object to its kind and state.
 */
#include "platform/HandleTable.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <shared_mutex>

namespace velmora::platform {

namespace {

// A handle value is ((generation << 18) | (slot + 1)) << 2: a multiple of 4
// as on Windows, below 2^30 so it is never -1 or -2, and a slot's value
// changes each time the slot is reused.
constexpr unsigned kSlotBits = 18;
// 262143 slots: slot + 1 then fits the 18 low bits, and slot number 0 stays reserved so a zero
// field never decodes.
constexpr std::uint32_t kMaxSlots = (1u << kSlotBits) - 1;
// Ten generation bits above the 18 slot bits and the two low zero bits give 30 bits in all.
constexpr std::uint32_t kGenerationMask = 0x3FF;
// A freed slot is reused only once this many others are free, so that a
// stale handle stays invalid for a while instead of naming a new object.
constexpr std::size_t kReuseDelay = 256;

// Slot 0, generation 0 gives (0|1)<<2 = 4; slot 5, generation 1 gives ((1<<18)|6)<<2 = 0x100018.
HANDLE Encode(std::uint32_t slot, std::uint32_t generation)
{
    const std::uintptr_t value = ((static_cast<std::uintptr_t>(generation) << kSlotBits) | (slot + 1)) << 2;
    return reinterpret_cast<HANDLE>(value);
}

bool Decode(HANDLE handle, std::uint32_t& slot, std::uint32_t& generation)
{
    std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
    // Rejects null, values that are not multiples of 4, and anything with bits at or above bit 30,
    // which Encode cannot produce.
    if (value == 0 || (value & 3) != 0 || (value >> (kSlotBits + 12)) != 0)
        return false;
    value >>= 2;
    const auto number = static_cast<std::uint32_t>(value & kMaxSlots);
    if (number == 0)
        return false;
    slot = number - 1;
    generation = static_cast<std::uint32_t>(value >> kSlotBits);
    return true;
}

} // namespace

struct HandleTable::State {
    struct Slot {
        Ref<Object> object;
        std::uint32_t generation = 0;
        std::uint64_t serial = 0;
    };

    // Readers (every SetEvent, every wait) share the lock, so that looking up
    // handles does not order unrelated threads.
    mutable std::shared_mutex lock;
    std::vector<Slot> slots;
    // Freed slot indices, oldest first, so the slot closed longest ago is reused first.
    std::deque<std::uint32_t> free;
    std::size_t live = 0;
    // Starts at 1, so Live(0) and Live(1) both return every live handle.
    std::uint64_t nextSerial = 1;

    const Slot* Find(HANDLE handle) const
    {
        std::uint32_t slot = 0;
        std::uint32_t generation = 0;
        if (!Decode(handle, slot, generation) || slot >= slots.size())
            return nullptr;
        const Slot& found = slots[slot];
        // A slot whose object is null has been closed; a generation mismatch means the handle
        // names an earlier use of the slot.
        return found.object && found.generation == generation ? &found : nullptr;
    }
};

HandleTable& HandleTable::Instance()
{
    // Allocated once and never deleted, so it is never destroyed at exit.
    static auto* table = new HandleTable;
    return *table;
}

HandleTable::State& HandleTable::state() const
{
    static auto* state = new State;
    return *state;
}

HANDLE HandleTable::Insert(Ref<Object> object)
{
    State& s = state();
    std::unique_lock lock(s.lock);
    std::uint32_t slot = 0;
    // Reuses a slot once more than kReuseDelay are free, or when the vector is full and any slot
    // is free.
    if (s.free.size() > kReuseDelay || (s.slots.size() >= kMaxSlots && !s.free.empty())) {
        slot = s.free.front();
        s.free.pop_front();
        // Wraps after 1024 reuses, so a very old handle can match again.
        s.slots[slot].generation = (s.slots[slot].generation + 1) & kGenerationMask;
    } else if (s.slots.size() < kMaxSlots) {
        slot = static_cast<std::uint32_t>(s.slots.size());
        s.slots.emplace_back();
    } else {
        // Every slot is live, so insertion fails with a null handle.
        return nullptr;
    }
    State::Slot& entry = s.slots[slot];
    entry.object = std::move(object);
    entry.serial = s.nextSerial++;
    ++s.live;
    return Encode(slot, entry.generation);
}

Ref<Object> HandleTable::Reference(HANDLE handle) const
{
    const State& s = state();
    std::shared_lock lock(s.lock);
    const State::Slot* slot = s.Find(handle);
    return slot != nullptr ? slot->object : nullptr;
}

bool HandleTable::Close(HANDLE handle)
{
    Ref<Object> closed; // released after the lock: its destructor may close handles too
    State& s = state();
    std::unique_lock lock(s.lock);
    const State::Slot* slot = s.Find(handle);
    if (slot == nullptr)
        return false;
    // The slot's index, recovered from its address in the vector.
    const auto index = static_cast<std::uint32_t>(slot - s.slots.data());
    closed = std::move(s.slots[index].object);
    s.free.push_back(index);
    --s.live;
    return true;
}

std::size_t HandleTable::LiveCount() const
{
    const State& s = state();
    std::shared_lock lock(s.lock);
    return s.live;
}

std::vector<HandleInfo> HandleTable::Live(std::uint64_t sinceSerial) const
{
    struct Found {
        HANDLE handle;
        Ref<Object> object;
        std::uint64_t serial;
    };
    // Copies the matches under the lock; KindName and Describe run only after the lock is
    // released.
    std::vector<Found> found;
    {
        const State& s = state();
        std::shared_lock lock(s.lock);
        for (std::uint32_t i = 0; i < s.slots.size(); ++i) {
            const State::Slot& slot = s.slots[i];
            if (slot.object && slot.serial >= sinceSerial)
                found.push_back({Encode(i, slot.generation), slot.object, slot.serial});
        }
    }
    // Slot order is not insertion order once slots are reused, so results are sorted by serial.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.serial < b.serial; });
    std::vector<HandleInfo> handles;
    handles.reserve(found.size());
    for (const Found& f : found)
        handles.push_back({f.handle, f.object->KindName(), f.object->Describe(), f.serial});
    return handles;
}

std::uint64_t HandleTable::NextSerial() const
{
    const State& s = state();
    std::shared_lock lock(s.lock);
    return s.nextSerial;
}

std::vector<HANDLE> HandleTable::HandlesOf(const Object* object) const
{
    const State& s = state();
    std::shared_lock lock(s.lock);
    std::vector<HANDLE> handles;
    for (std::uint32_t i = 0; i < s.slots.size(); ++i) {
        if (s.slots[i].object.get() == object)
            handles.push_back(Encode(i, s.slots[i].generation));
    }
    return handles;
}

std::string DescribeObject(const Object& object)
{
    std::string text = object.KindName();
    for (HANDLE handle : HandleTable::Instance().HandlesOf(&object)) {
        char number[32];
        std::snprintf(number, sizeof number, " handle 0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
        text += number;
    }
    const std::string state = object.Describe();
    if (!state.empty())
        text += " (" + state + ")";
    return text;
}

} // namespace velmora::platform
