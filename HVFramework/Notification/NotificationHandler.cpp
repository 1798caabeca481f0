/*
 * Finishes a notification disabler's re-registration: success passes, and a failure is thrown
 * unless an exception is already unwinding the scope, when it goes to the debugger output.
 */
#include "Notification/NotificationHandler.h"

namespace HV {

Receivable::~Receivable() = default;

namespace NotificationHandlerDetail {

void FinishReregistration(HRESULT result, int uncaughtAtEntry, const std::string& function)
{
    if (result >= 0)
        return;
    // Compares with the count when the guard was made, not with zero.
    if (std::uncaught_exceptions() > uncaughtAtEntry) {
        const std::string message = ComposeErrorMessage(ExceptionKind<FailedResultException>::text,
                                                        {FormatResultCode(result)}, function, __FILE__, __LINE__);
        OutputDebugStringW(StringT<char16_t, char>((message + "\n").c_str()).GetData());
        return;
    }
    HV_THROW_FAILED_RESULT(function, result);
}

} // namespace NotificationHandlerDetail
} // namespace HV
