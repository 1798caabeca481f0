/*
 * Tests how a dialog closes. Each fixture test loads a skin with both an `LDialog` ("dialog") and
 * a plain control ("plain"), makes one of them the window's root control, and registers a
 * `ClosingListener` on its closing and closed notifications. Each test then closes the window and
 * checks three things: the notifications heard, the dialog's result, and the `EndDialog` call the
 * window records at the next idle pass. The last test builds a dialog with no window and checks
 * that its close fails.
 */
#include "Controls/Dialog.h"

#include "ControlBase/ControlCreator.h"
#include "ControlTestSupport.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace velmora::test;

// Records the dialog's notifications; keeps it open while told to.
class ClosingListener : public HV::LNotificationClient
{
public:
    // Records each notification's name in arrival order. Only a payload that is an `LCancelArgs`
    // is touched: the handler answers it with `keepOpen`.
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const HV::RCPtr<HV::LNotification>& notification) override
    {
        heard.push_back(Narrow(HV::LNotification::GetNotificationName(notification->GetID())));
        if (const auto* args = dynamic_cast<const HV::LCancelArgs*>(notification->GetPayload().Get())) {
            // This is the only handler registered, so any other value here would mean the flag
            // arrived already set.
            EXPECT_FALSE(args->GetCancel());
            args->SetCancel(keepOpen);
        }
        return 0;
    }
    bool keepOpen = false;
    std::vector<std::string> heard;
};

class DialogTest : public WindowFixture
{
protected:
    // A window whose root control is the dialog ("dialog") or a plain
    // control ("plain"), with a listener on its closing notifications.
    void OpenWith(const char16_t* rootName)
    {
        app.LoadDocuments(OneSkin(R"(<SubControl Class="Test.Dialog" Name="dialog"/>
                                     <SubControl Class="Test.Control" Name="plain"/>)"));
        RegisterPlainControls(*app.GetControlFactory());
        app.GetControlFactory()->RegisterControlCreateFunction(u"Test.Dialog",
                                                               &HV::CreateControlOfClass<HV::LDialog>);
        MakeWindow(200, 100);
        // The root control must load before the listener can be registered on it.
        ASSERT_EQ(root->LoadRootControl(rootName), 0);
        // Drops the calls made while the window was set up, so the tests see only the calls their
        // close causes.
        window->calls.clear();
        listener = HV::RCPtr<ClosingListener>(new ClosingListener);
        for (const char16_t* id : {u"NID_DIALOG_CLOSING", u"NID_DIALOG_CLOSED"})
            listener->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(RootControl()), id, 0);
    }

    HV::RCPtr<ClosingListener> listener;
};

TEST_F(DialogTest, SystemCloseOfADialogAsksItsHandlersThenEndsTheWindowWithTwo)
{
    OpenWith(u"dialog");
    root->OnSystemClose();
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"NID_DIALOG_CLOSING", "NID_DIALOG_CLOSED"}));
    // A system close leaves the result 2.
    EXPECT_EQ(dynamic_cast<HV::LDialog&>(*RootControl()).GetResult(), 2);
    EXPECT_TRUE(window->calls.empty()) << "the window ends only at the next idle pass";
    // One idle pass 0.033 seconds on carries out the deferred end.
    Idle(1, 0.033);
    EXPECT_EQ(window->calls, (std::vector<std::string>{"EndDialog 2"}));
}

TEST_F(DialogTest, AHandlerSettingTheCancelFlagKeepsTheDialogOpen)
{
    OpenWith(u"dialog");
    listener->keepOpen = true;
    auto& dialog = dynamic_cast<HV::LDialog&>(*RootControl());
    // The kept-open close returns 1, yet the code passed in is still stored as the result.
    EXPECT_EQ(dialog.Close(7), 1);
    EXPECT_EQ(dialog.GetResult(), 7);
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"NID_DIALOG_CLOSING"}));
    // A cancelled close leaves no deferred close pending, so the idle pass that follows ends
    // nothing.
    EXPECT_FALSE(root->IsCloseRequested());
    Idle(1, 0.033);
    EXPECT_TRUE(window->calls.empty());
}

TEST_F(DialogTest, SystemCloseOfAnotherRootControlAsksADeferredCloseWithZero)
{
    OpenWith(u"plain");
    root->OnSystemClose();
    // A plain root control sends no dialog notifications, but it still asks for the deferred
    // close.
    EXPECT_TRUE(listener->heard.empty());
    EXPECT_TRUE(root->IsCloseRequested());
    Idle(1, 0.033);
    EXPECT_EQ(window->calls, (std::vector<std::string>{"EndDialog 0"}));
}

TEST(Dialog, OutsideAnyWindowNothingClosesAndNothingClaimsItDid)
{
    const HV::RCPtr<HV::LDialog> dialog(new HV::LDialog(nullptr, u"alone"));
    const HV::RCPtr<ClosingListener> listener(new ClosingListener);
    for (const char16_t* id : {u"NID_DIALOG_CLOSING", u"NID_DIALOG_CLOSED"})
        listener->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(dialog), id, 0);
    // With no window to end, `Close` fails even though no handler cancelled, and the closed
    // notification never follows the closing one.
    EXPECT_EQ(dialog->Close(1), E_FAIL);
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"NID_DIALOG_CLOSING"}));
    // Undoes the registration and releases the dialog's internal references before both pointers
    // go out of scope.
    listener->UnregisterAll();
    dialog->ReleaseInternalReferences();
}

} // namespace
