#include "ObjectBase/Exception.h"

namespace HV {

std::string ComposeErrorMessage(std::string_view kind, std::initializer_list<std::string_view> details,
                                std::string_view function, std::string_view file, int line)
{
    static constexpr std::string_view kSeparator = " : ";
    std::string message;
    message.reserve(kind.size() + function.size() + file.size() + 48);
    message += kind;
    message += kSeparator;
    for (std::string_view detail : details) {
        message += detail;
        message += kSeparator;
    }
    message += function;
    message += kSeparator;
    message += file;
    message += " : Line ";
    message += std::to_string(line);
    return message;
}

} // namespace HV
