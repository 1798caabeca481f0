// Test controls of message boxes: what was shown, and the answers to give.
#pragma once

#include "ui/Shell.h"
#include "ui/UiExport.h"

#include <string>
#include <vector>

namespace velmora::platform {

struct MessageBoxCall {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
    friend bool operator==(const MessageBoxCall&, const MessageBoxCall&) = default;
};

// Every MessageBoxW call, in order, and forgetting them (with the script).
VELMORA_UI_API std::vector<MessageBoxCall> MessageBoxCalls();
VELMORA_UI_API void ClearMessageBoxCalls();
// The answers the next message boxes give, in order, after those still
// waiting.
VELMORA_UI_API void ScriptMessageBoxAnswers(const std::vector<int>& answers);

} // namespace velmora::platform
