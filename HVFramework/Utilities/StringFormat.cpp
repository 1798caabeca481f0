#include "Utilities/StringFormat.h"

namespace HV {
namespace {

// Places the point in the digits of a magnitude.
String PlacePoint(const String& digits, int decimals)
{
    if (decimals <= 0)
        return digits;
    String padded = digits;
    while (padded.GetLength() < decimals)
        padded.Insert(0, u"0", String::kWholeText);
    const std::int32_t point = padded.GetLength() - decimals;
    return padded.Left(std::uint32_t(point)) + String(u'.') + padded.MidToEnd(point);
}

} // namespace

StringT<char16_t, char> FormatFixedPoint(std::int32_t value, int decimals)
{
    // The sign stays in front of the point: the digits are placed without it.
    if (value < 0 && decimals > 0) {
        const std::uint32_t magnitude = 0u - static_cast<std::uint32_t>(value);
        return String(u'-') + PlacePoint(String::Format(u"%u", magnitude), decimals);
    }
    return PlacePoint(String::Format(u"%d", value), decimals);
}

StringT<char16_t, char> FormatFixedPoint(std::uint32_t value, int decimals)
{
    return PlacePoint(String::Format(u"%u", value), decimals);
}

StringT<char16_t, char> FormatDouble(double value, int precision)
{
    if (precision < 0)
        return String::Format(u"%lf", value);
    const String format = String::Format(u"%%.%dlf", precision);
    return String::Format(format.GetData(), value);
}

} // namespace HV
