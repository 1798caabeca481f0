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

// The direct child `name` of `view` as a T; raises "Runtime Error : Null
// Pointer : <class> couldn't find <name> : ..." at `line` when there is no
// such child or it is of another class.
template <class T>
RCPtr<T> FindRequiredChild(LControl& view, const char16_t* name, const ViewErrorSite& site, int line)
{
    RCPtr<T> child = FindPart<T>(view, String(name));
    if (!child) {
        std::string detail(site.className);
        detail += " couldn't find ";
        for (const char16_t* c = name; *c != 0; ++c)
            detail += static_cast<char>(*c);
        ThrowError<std::runtime_error>({"Null Pointer", detail}, site.function, site.file, line);
    }
    return child;
}

} // namespace HV
