/*
 * Forwards every test control unchanged to the object that Bridge::Instance() answers, and passes
 * back whatever it returns. The controls cover plugging and unplugging simulated devices by key,
 * forcing and reading their parameters, injecting batches and faults, delaying entries, reading
 * the call log and waiting on delivery. No function here keeps state or checks its arguments; all
 * of that is Bridge's.
 */
#include "paramlib/ParamBridgeControl.h"

#include "Bridge.h"

namespace velmora::paramlib {

void PlugDevice(const SimulatedDeviceConfig& device)
{
    Bridge::Instance().Plug(device);
}

void UnplugDevice(const std::string& key)
{
    Bridge::Instance().Unplug(key);
}

void SetDeviceParam(const std::string& key, std::int32_t id, const HV::Variant& value)
{
    Bridge::Instance().ForceParam(key, id, value);
}

HV::Variant GetDeviceParam(const std::string& key, std::int32_t id)
{
    return Bridge::Instance().DeviceParam(key, id);
}

void InjectBatch(const std::string& key, const HV::Variant& batch)
{
    Bridge::Instance().Inject(key, batch);
}

void InjectFault(const std::string& entry, std::int32_t result, std::uint32_t count)
{
    Bridge::Instance().InjectFault(entry, result, count);
}

void SetEntryDelay(const std::string& entry, std::uint32_t milliseconds)
{
    Bridge::Instance().SetDelay(entry, milliseconds);
}

void SetSingleSearchAnswer(std::int32_t result)
{
    Bridge::Instance().SetSingleSearchAnswer(result);
}

void ClearFaults()
{
    Bridge::Instance().ClearFaults();
}

std::vector<CallRecord> CallLog()
{
    return Bridge::Instance().Calls();
}

void ClearCallLog()
{
    Bridge::Instance().ClearCalls();
}

// Answers Bridge's result as is: whether delivery happened within the given number of
// milliseconds.
bool WaitUntilDelivered(std::uint32_t milliseconds)
{
    return Bridge::Instance().WaitUntilDelivered(milliseconds);
}

std::uint32_t DeliveredBatchCount()
{
    return Bridge::Instance().DeliveredCount();
}

std::uint32_t DeliveryThreadId()
{
    return Bridge::Instance().DeliveryThread();
}

void ResetLibrary()
{
    Bridge::Instance().Reset();
}

} // namespace velmora::paramlib
