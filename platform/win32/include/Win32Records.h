// Records of user-mode calls whose effect does not exist here: thread
// registrations with the multimedia class scheduler, window calls and
// program starts. For tests and demos; system code never includes this.
#pragma once

#include "PlatformExport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::platform {

struct MmThreadCall {
    std::uint32_t threadId;
    std::string task;  // AvSetMmThreadCharacteristicsA's task; empty for a priority call
    int priority;      // AvSetMmThreadPriority's priority; 0 for a registration
    friend bool operator==(const MmThreadCall&, const MmThreadCall&) = default;
};
struct WindowCall {
    std::string function;  // "FindWindowA", "ShowWindow", "SetForegroundWindow"
    std::string className; // FindWindowA's class
    int showCommand;       // ShowWindow's command
    friend bool operator==(const WindowCall&, const WindowCall&) = default;
};
struct ProgramStart {
    std::string operation;
    std::string file;
    std::string parameters;
    int showCommand;
    friend bool operator==(const ProgramStart&, const ProgramStart&) = default;
};

VELMORA_WIN32_API std::vector<MmThreadCall> MmThreadCalls();
VELMORA_WIN32_API std::vector<WindowCall> WindowCalls();
VELMORA_WIN32_API std::vector<ProgramStart> ProgramStarts();
// Clears the records and puts the program-start answer back to 42.
VELMORA_WIN32_API void ClearWin32Records();

// What ShellExecuteA and ShellExecuteW answer for a file name that is not
// empty: 42 (success) until set.
VELMORA_WIN32_API void SetProgramStartAnswer(std::intptr_t answer);

} // namespace velmora::platform
