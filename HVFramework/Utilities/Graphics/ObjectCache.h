#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/HashedList.h"

#include <cstdint>
#include <vector>

namespace HV {

// The key function of caches whose source object is its own key.
template <class T>
const T& GetSelf(const T& source)
{
    return source;
}

// One slot of a PurgableObjectCache: the key it is registered under, the
// cached object (null when the slot is free) and its use record.
template <class T, class ID>
class PurgableCacheEntry
{
public:
    virtual ~PurgableCacheEntry() = default;
    virtual bool IsFree() const { return object == nullptr; }

    // Drops the object and forgets the entry's use; the key stays.
    void Reset()
    {
        object = nullptr;
        hits = 0;
        lastUse = 0;
    }

    ID key{};
    RCPtr<T> object;
    std::uint32_t lastUse = 0;
    std::uint32_t hits = 0;
};

// A bounded cache of objects that a renderer built from a source object
// (geometry, textures, fonts). Get hands out the slot registered for the
// source's key; on a miss the slot is empty and the caller fills it. A full
// cache reuses a free entry first, else the least recently used one, and of
// equally old ones the one with fewer hits.
//
// GetHandle maps a source to its key (ID); HashFn maps a key to its bucket
// among 2^Bits. Used on the renderers' thread only.
template <class T, class Source, class ID, auto GetHandle, unsigned Bits, auto HashFn>
class PurgableObjectCache
{
public:
    using Entry = PurgableCacheEntry<T, ID>;

    // At least one entry, so that a full cache always has a victim.
    explicit PurgableObjectCache(std::int32_t capacity) : m_entries(capacity > 0 ? capacity : 1) {}
    virtual ~PurgableObjectCache() = default;

    PurgableObjectCache(const PurgableObjectCache&) = delete;
    PurgableObjectCache& operator=(const PurgableObjectCache&) = delete;

    // The key function of the index.
    static ID GetEntryID(Entry* const& entry) { return entry->key; }

    // The object slot registered for the source's key; empty after a miss,
    // and after a hit with `reset` (the source changed since it was built).
    RCPtr<T>& Get(const Source& source, bool reset)
    {
        const ID key = GetHandle(source);
        Entry* entry = Lookup(key);
        if (entry != nullptr) {
            if (reset)
                entry->Reset();
        } else if (m_index.GetCount() < m_entries.size()) {
            entry = &m_entries[m_index.GetCount()];
            entry->Reset();
            entry->key = key;
            m_index.Add(entry);
        } else {
            entry = ChooseVictim();
            m_index.Remove(entry->key);
            entry->Reset();
            entry->key = key;
            m_index.Add(entry);
        }
        if (entry->hits != 0xFFFFFFFFu)
            ++entry->hits;
        entry->lastUse = ++m_useClock;
        return entry->object;
    }

    // Empties the entry of the source's key, which stays registered: 0, or 1
    // when the key has no entry.
    int Invalidate(const Source& source)
    {
        Entry* entry = Lookup(GetHandle(source));
        if (entry == nullptr)
            return 1;
        entry->Reset();
        return 0;
    }

    // Empties every entry not used since `mark` (a value of the use clock)
    // and returns how many entries it reset, free ones included.
    int PurgeOlderThan(std::uint32_t mark)
    {
        int count = 0;
        for (Entry& entry : m_entries) {
            if (static_cast<std::int32_t>(entry.lastUse - mark) < 0) {
                entry.Reset();
                ++count;
            }
        }
        return count;
    }

    std::int32_t GetCapacity() const { return static_cast<std::int32_t>(m_entries.size()); }
    std::uint32_t GetUseClock() const { return m_useClock; }
    void SetUseClock(std::uint32_t clock) { m_useClock = clock; }
    std::uint32_t GetPurgeMark() const { return m_purgeMark; }
    void SetPurgeMark(std::uint32_t mark) { m_purgeMark = mark; }

    // Entry i in claim order, for the owner's inspection.
    Entry& GetEntryAt(std::int32_t i) { return m_entries[i]; }

private:
    Entry* Lookup(const ID& key)
    {
        Entry** found = m_index.Find(key, nullptr);
        return found != nullptr ? *found : nullptr;
    }

    // The first free entry; else the oldest, of equally old ones the one
    // with fewer hits, of full ties the earliest.
    Entry* ChooseVictim()
    {
        for (Entry& entry : m_entries) {
            if (entry.IsFree())
                return &entry;
        }
        Entry* best = &m_entries[0];
        std::uint32_t bestAge = 0;
        std::uint32_t bestHits = 0xFFFFFFFFu;
        for (Entry& entry : m_entries) {
            const std::uint32_t age = m_useClock - entry.lastUse;
            if (age > bestAge || (age == bestAge && entry.hits < bestHits)) {
                best = &entry;
                bestAge = age;
                bestHits = entry.hits;
            }
        }
        return best;
    }

    std::uint32_t m_useClock = 0;
    std::uint32_t m_purgeMark = 0;
    // Allocated once: the index holds pointers into it.
    std::vector<Entry> m_entries;
    HashedList<Entry*, ID, &GetEntryID, Bits, HashFn> m_index;
};

} // namespace HV
