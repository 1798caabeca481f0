// A receiver for the client library's callbacks and the devices the tests plug.
#pragma once

#include "ParamRecords.h"
#include "SimulatedDevices.h"
#include "paramlib/ParamBridge.h"
#include "paramlib/ParamBridgeControl.h"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace paramlib_test {

namespace pl = velmora::paramlib;

inline HV::Variant Key(const std::string& text)
{
    HV::Variant key;
    key.Set(text.c_str());
    return key;
}

struct Received {
    std::string key;
    HV::ParamValues batch;
    DWORD thread;
};

// Keeps a copy of every batch, as a client of the library does.
struct Receiver {
    static void Callback(void* context, const HV::Variant* key, const HV::ParamValues* batch)
    {
        auto* self = static_cast<Receiver*>(context);
        std::lock_guard guard(self->lock);
        self->batches.push_back({key->GetString() ? key->GetString() : "", *batch, GetCurrentThreadId()});
    }

    std::vector<Received> Take()
    {
        std::lock_guard guard(lock);
        return std::exchange(batches, {});
    }

    std::mutex lock;
    std::vector<Received> batches;
};

// The IDs of a batch's records, in order.
inline std::vector<std::int32_t> Ids(const HV::ParamValues& batch)
{
    std::vector<std::int32_t> ids;
    for (unsigned i = 0; i < batch.GetArrayCount(); ++i) {
        HV::Variant value;
        HV::Variant subIndex;
        batch.GetRecord(i, value, ids.emplace_back(), subIndex);
    }
    return ids;
}

inline HV::Variant ValueOf(const HV::ParamValues& batch, std::int32_t id)
{
    HV::Variant value;
    batch.GetValue(HV::ParamDescriptor(id, HV::Variant()), value);
    return value;
}

} // namespace paramlib_test
