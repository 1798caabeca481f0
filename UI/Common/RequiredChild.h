// The views' children that a layout must provide: each is looked up by name
// and class, and a missing one raises the view's "Null Pointer" runtime
// error, which the view's Initialize catches.
#pragma once

#include "Controls/ControlKit.h"
#include "ObjectBase/Exception.h"

#include <string>
#include <string_view>

namespace HV {

// Where a view reports a missing child: its class as the message names it
// ("LBufferSizePanel"), its Initialize ("HV::LBufferSizePanel::Initialize")
// and its source file ("UI\\Common\\BufferSizePanel").
struct ViewErrorSite
{
    std::string_view className;
    std::string_view function;
    std::string_view file;
};

// Raises "Runtime Error : Null Pointer : <class> couldn't find <what> : ..."
// at `line`.
[[noreturn]] inline void ThrowMissingChild(const ViewErrorSite& site, std::string_view what, int line)
{
    std::string detail(site.className);
    detail += " couldn't find ";
    detail += what;
    ThrowError<std::runtime_error>({"Null Pointer", detail}, site.function, site.file, line);
}

// The direct child `name` of `view` as a T; raises the missing child's error
// at `line` when there is no such child or it is of another class.
template <class T>
RCPtr<T> FindRequiredChild(LControl& view, const char16_t* name, const ViewErrorSite& site, int line)
{
    RCPtr<T> child = FindPart<T>(view, String(name));
    if (!child) {
        std::string narrow;
        for (const char16_t* c = name; *c != 0; ++c)
            narrow += static_cast<char>(*c);
        ThrowMissingChild(site, narrow, line);
    }
    return child;
}

// Runs a view's search for its required children: false when one is
// missing. The children after it stay unset and the view shows what it has.
template <class Search>
bool FindsRequiredChildren(Search&& search)
{
    try {
        search();
        return true;
    } catch (const Exception<std::runtime_error>&) {
        return false;
    }
}

} // namespace HV
