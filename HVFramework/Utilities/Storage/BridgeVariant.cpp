/*
 * Builds and reads the nested lists that carry parameter descriptors and values:
 * PackParamDescriptor wraps PackPair's two-element record in a one-element list, and
 * ReadParamValuesEntry unpacks one three-element entry.
 */
#include "Utilities/Storage/BridgeVariant.h"

namespace HV {

UINT PackPair(Variant& list, const Variant& first, const Variant& second)
{
    const Variant* const elements[2] = {&first, &second};
    return list.SetArray(elements, 2);
}

UINT PackParamDescriptor(Variant& list, const ParamDescriptor& descriptor)
{
    Variant id;
    id = descriptor.ID;
    Variant record;
    // When the inner record cannot be built, the output list is cleared rather than left as it
    // was.
    if (PackPair(record, id, descriptor.subIndex) != VariantType::List) {
        list.Clear();
        return VariantType::Empty;
    }
    return list.SetArray(&record, 1);
}

int ReadParamValuesEntry(const Variant& values, unsigned index, Variant& value, std::int32_t& paramID,
                         Variant& subIndex)
{
    if (index >= values.GetArrayCount())
        return kParamEntryBeyondList;
    Variant entry;
    if (values.GetArrayElement(index, entry) != 0 || entry.GetType() != VariantType::List ||
        entry.GetArrayCount() != 3)
        return kParamEntryMalformed;
    // Element order is {value, ID, sub-index}; the count check above ensures positions 0 to 2
    // exist.
    Variant id;
    entry.GetArrayElement(1, id);
    entry.GetArrayElement(0, value);
    entry.GetArrayElement(2, subIndex);
    paramID = id.ToInt32();
    return kParamEntryRead;
}

} // namespace HV
