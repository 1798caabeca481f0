#pragma once

#include "ObjectBase/Exception.h"
#include "ObjectBase/TypeName.h"
#include "System/Mutex.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace HV {

// A first-in-first-out ring of smart pointers through which any number of
// producer threads hand objects to one consumer thread. The array's elements
// are the ring's slots; one slot is always empty, so read index = write
// index means empty. A full ring grows by one slot instead of dropping an
// entry; its slots are never given back while the queue lives.
//
// With a lock (owned by someone else, possibly shared by several queues)
// every operation runs inside it.
template <class T, std::uint32_t N>
class RCPtrQueue : public RCPtrArray<T, N, N>
{
    using Ring = RCPtrArray<T, N, N>;

public:
    // slotCount null slots; lock may be null for a queue of one thread.
    RCPtrQueue(Mutex* lock, std::uint32_t slotCount) : Ring(slotCount, 0), m_lock(lock) {}

    // Appends item; never refuses it. Returns 0.
    std::int32_t Enqueue(const RCPtr<T>& item)
    {
        Guard guard(m_lock);
        if (SlotCount() == 0) {
            Grow(Ring::SetCount(2));
            m_writeIndex = 0;
            m_readIndex = 0;
        }
        const std::uint32_t count = GetCount();
        if (SlotCount() == count + 1) {
            if (count == 0) {
                // A ring of one slot: both indexes are 0 and stay so; the new
                // slot goes behind them.
                Grow(Ring::InsertEmpty(1, 1));
            } else {
                // The new empty slot goes in at the read index, so the entries
                // from there on move up and the order is kept.
                if (m_writeIndex > m_readIndex)
                    ++m_writeIndex;
                Grow(Ring::InsertEmpty(m_readIndex, 1));
                m_readIndex = (m_readIndex + 1) % SlotCount();
            }
        }
        *Ring::GetAt(m_writeIndex) = item;
        m_writeIndex = (m_writeIndex + 1) % SlotCount();
        return 0;
    }

    // Removes and returns the oldest entry. An empty queue throws
    // HV::Exception<std::runtime_error> and is left as it was.
    RCPtr<T> Dequeue()
    {
        RCPtr<T> result;
        Guard guard(m_lock);
        if (GetCount() == 0)
            HV_THROW(std::runtime_error, "HV::RCPtrQueue<" + TypeName<T>() + "," + std::to_string(N) + ">::Dequeue");
        result = std::move(*Ring::GetAt(m_readIndex));
        m_readIndex = (m_readIndex + 1) % SlotCount();
        return result;
    }

    // The number of queued entries. (As the array's GetCount it overrides:
    // the array itself counts its slots with Size.)
    std::uint32_t GetCount() const override
    {
        Guard guard(m_lock);
        const std::uint32_t slots = SlotCount();
        if (slots == 0)
            return 0;
        return m_writeIndex >= m_readIndex ? m_writeIndex - m_readIndex : m_writeIndex + slots - m_readIndex;
    }

    // The slots of the ring.
    std::uint32_t GetSlotCount() const
    {
        Guard guard(m_lock);
        return SlotCount();
    }

private:
    using Guard = OptionalMutexLock;

    std::uint32_t SlotCount() const { return this->Size(); }

    // A ring that cannot grow cannot keep its promise to take every entry.
    static void Grow(std::int32_t result)
    {
        if (result < 0)
            throw Exception<std::bad_alloc>();
    }

    std::uint32_t m_writeIndex = 0;
    std::uint32_t m_readIndex = 0;
    Mutex* m_lock;
};

} // namespace HV
