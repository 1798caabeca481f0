// Reaching the controls of a tree from its root: by a path of names, and
// all of them in order.
#pragma once

#include "ControlBase/Control.h"

#include <string>
#include <vector>

namespace velmora::test {

// The control at a path of child names ("panel/button") below `control`;
// null when a name along the way is missing.
inline HV::RCPtr<HV::LControl> FindByPath(HV::RCPtr<HV::LControl> control, std::u16string path)
{
    while (control && !path.empty()) {
        const std::size_t slash = path.find(u'/');
        control = control->FindChildControl(path.substr(0, slash).c_str());
        path = slash == std::u16string::npos ? std::u16string() : path.substr(slash + 1);
    }
    return control;
}

// Every control of the tree below and with `root`, parents first.
inline std::vector<HV::RCPtr<HV::LControl>> AllControls(const HV::RCPtr<HV::LControl>& root)
{
    std::vector<HV::RCPtr<HV::LControl>> all{root};
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::uint32_t c = 0; c < all[i]->GetChildren().GetCount(); ++c)
            all.push_back(all[i]->GetChildren().GetAt(c, 0));
    return all;
}

} // namespace velmora::test
