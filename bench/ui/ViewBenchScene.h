// The views under measurement: a tree loaded from a skins document into a
// headless window with the recording renderer, made once and kept for the
// whole run (its window goes at exit).
#pragma once

#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/StandardControls.h"

#include "ControlPaths.h"
#include "ControlsBenchScene.h"
#include "HeadlessWindow.h"
#include "TestApplication.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::bench {

class ViewScene
{
public:
    // Loads the documents, registers the standard controls and then what
    // `registerViews` adds, and opens `rootName` in a window of that size.
    ViewScene(std::string_view skins, std::string_view strings, std::uint32_t localeId,
              const std::function<void(HV::LControlFactory&)>& registerViews, const char16_t* rootName, int width,
              int height)
    {
        HV::LNotification::SetPooling(true);
        app.LoadDocuments(skins, strings, localeId);
        app.Renderer().logText = false;
        HV::LControlFactory& factory = *app.GetControlFactory();
        HV::RegisterStandardControls(factory);
        registerViews(factory);
        OpenHeadlessRoot(app, width, height, window, root);
        loadResult = root->LoadRootControl(rootName);
    }
    virtual ~ViewScene() = default;

    // The control at `path` below the root ("a/b"), as a T; null when absent.
    template <class T>
    T* Find(const std::u16string& path) const
    {
        if (!root)
            return nullptr;
        return dynamic_cast<T*>(velmora::test::FindByPath(root->GetRootControl(), path).Get());
    }

    virtual void ReleaseTree() { CloseHeadlessRoot(app, *window, root); }

    velmora::test::TestApplication app;
    std::unique_ptr<velmora::test::HeadlessWindow> window;
    HV::RCPtr<HV::LRootWindow> root;
    HRESULT loadResult = 0;
};

} // namespace velmora::bench
