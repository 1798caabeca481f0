#include "Notification/NotificationHandler.h"

namespace HV {

Receivable::~Receivable() = default;

namespace NotificationHandlerDetail {

void ReportToDebugOutput(const std::string& message)
{
    const StringT<char16_t, char> text((message + "\n").c_str());
    OutputDebugStringW(text.GetData());
}

} // namespace NotificationHandlerDetail
} // namespace HV
