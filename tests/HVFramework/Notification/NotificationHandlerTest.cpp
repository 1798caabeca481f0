// Handler tables, their keys and the auto-disabler.
#include "Notification/NotificationHandler.h"

#include "NotificationTestSupport.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using HV::ConstRCPtr;
using HV::LNotification;
using HV::LNotificationDistributor;
using HV::RCPtr;
using namespace notification_test;

// Handlers of a base class that views share, reached through a virtual base.
class CommonHandlers
{
public:
    virtual ~CommonHandlers() = default;
    HRESULT OnIdle(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        calls.push_back("idle");
        // Each handler returns its own number (idle 5, value 7, other 8, click 9), so a Dispatch
        // result shows which member ran; the first test expects Distribute to give 0 for idle, not
        // this number.
        return 5;
    }
    std::vector<std::string> calls;
};

// CommonHandlers is a virtual base, and OnIdle is registered through a pointer to its member,
// which checks that the table of TestView accepts members reached that way.
class TestView : public HV::LNotificationClient, public virtual CommonHandlers
{
public:
    // The table is built with this view, so a dispatched entry calls its member function on this
    // object; the view holds the table through a reference-counted pointer.
    TestView() : handler(new HV::LNotificationHandler<TestView>(this)) {}

    // Every notification goes through the table; a source and ID without an entry make Dispatch
    // return 0, as the tests of other sources and of direct handlers expect.
    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override
    {
        return handler->Dispatch(source, notification);
    }
    // As the controls do: the entry goes, then the registration.
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override
    {
        // Dropping the entry along with the registration keeps table and distributor in step, so
        // after a handler unregisters itself both dispatch and the registration count show nothing
        // left.
        handler->RemoveHandler(source, name);
        return LNotificationClient::Unregister(source, name);
    }

    HRESULT OnValue(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& n)
    {
        // Records the carried value, for example "value 1" for Value(1), then runs the optional
        // hook, which lets a test act while Dispatch is still inside this entry.
        calls.push_back("value " + std::to_string(ValueOf(*n)));
        if (onValue)
            onValue();
        return 7;
    }
    HRESULT OnOther(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        calls.push_back("other");
        return 8;
    }
    HRESULT OnClick(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        calls.push_back("click");
        return 9;
    }

    RCPtr<HV::LNotificationHandler<TestView>> handler;
    // Empty unless a test sets it; the self-removal test makes it call Unregister for the entry
    // that is running.
    std::function<void()> onValue;
};

// Gives TestView the type name that the disabler's failure messages print, which is why the
// expected texts say CAutoNotificationDisabler<class HV::LScrollView>.
HV_TYPE_NAME("class HV::LScrollView", TestView);

class NotificationHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::platform::UseVirtualTime(); }
    void TearDown() override
    {
        // Both clients leave every distributor, so no registration outlives the test.
        view->UnregisterAll();
        listener->UnregisterAll();
    }

    RCPtr<LNotification> Value(int value, const char16_t* name = u"NID_VALUE_CHANGE")
    {
        // The payload carries value so that ValueOf can read it back in OnValue; the ID defaults
        // to a value change.
        return LNotification::Create(name, MakeValue(value));
    }
    // Gives the const-pointer form that distributors pass, to call Dispatch the way a distribution
    // would.
    ConstRCPtr<LNotificationDistributor> Source(const RCPtr<LNotificationDistributor>& d) { return d; }

    RCPtr<LNotificationDistributor> source{new LNotificationDistributor};
    // A second distributor shows that an entry is keyed by source as well as by ID.
    RCPtr<LNotificationDistributor> elsewhere{new LNotificationDistributor};
    RCPtr<TestView> view{new TestView};
    std::vector<Delivery> log;
    RCPtr<Recorder> listener = MakeRecorder("listener", &log);
};

TEST_F(NotificationHandlerTest, EachSourceAndIdReachesItsOneMemberFunction)
{
    // Entries are keyed by source and notification ID; Register also registers the view with that
    // source, which the registration count checks.
    auto& table = *view->handler;
    EXPECT_EQ(table.Register(&TestView::OnValue, source, u"NID_VALUE_CHANGE", 0), 0);
    // A second Register for the same source and ID still returns 0 and adds no registration, and
    // Dispatch returning 7 shows OnValue kept the key.
    EXPECT_EQ(table.Register(&TestView::OnOther, source, u"NID_VALUE_CHANGE", 0), 0) << "the first entry stays";
    EXPECT_EQ(table.Register(&TestView::OnOther, elsewhere, u"NID_SELECTION_CHANGE", 0), 0);
    EXPECT_EQ(table.Register(&CommonHandlers::OnIdle, source, u"NID_IDLE", 0), 0);

    EXPECT_EQ(table.Dispatch(source, Value(1)), 7);
    EXPECT_EQ(table.Dispatch(elsewhere, Value(2)), 0) << "same ID, other source";
    EXPECT_EQ(table.Dispatch(Source(elsewhere), Value(3, u"NID_SELECTION_CHANGE")), 8);
    // NID_IDLE reaches OnIdle through the distributor, OnNotification and Dispatch in turn.
    EXPECT_EQ(source->Distribute(LNotification::Create(u"NID_IDLE", nullptr)), 0);
    EXPECT_EQ(view->calls, (std::vector<std::string>{"value 1", "other", "idle"}));
    // Three distinct keys, three registrations: the duplicate added none.
    EXPECT_EQ(view->GetRegistrationCount(), 3);
}

TEST_F(NotificationHandlerTest, RegistrationErrors)
{
    auto& table = *view->handler;
    // A null source is an invalid argument, while an empty or null ID fails; none of these leaves
    // an entry or a registration behind.
    EXPECT_EQ(table.Register(&TestView::OnValue, nullptr, u"NID_VALUE_CHANGE", 0), E_INVALIDARG);
    EXPECT_EQ(table.Register(&TestView::OnValue, source, u"", 0), E_FAIL);
    EXPECT_EQ(table.Register(&TestView::OnValue, source, nullptr, 0), E_FAIL);
    EXPECT_EQ(table.RegisterDirect(&TestView::OnClick, u""), E_FAIL);
    EXPECT_EQ(view->GetRegistrationCount(), 0);
    // With an empty table, dispatch yields 0, removal reports false and lookup fails with E_FAIL.
    EXPECT_EQ(table.Dispatch(source, Value(1)), 0);
    EXPECT_FALSE(table.RemoveHandler(source, u"NID_VALUE_CHANGE"));
    HV::LNotificationHandler<TestView>::HandlerEntry entry;
    std::uint32_t flags = 0;
    EXPECT_EQ(table.FindHandler(source, u"NID_VALUE_CHANGE", entry, flags), E_FAIL);
}

TEST_F(NotificationHandlerTest, DirectHandlersAnswerOnlyANullSource)
{
    auto& table = *view->handler;
    // A direct entry is keyed by a null source and registers with no distributor.
    EXPECT_EQ(table.RegisterDirect(&TestView::OnClick, u"NID_SIMULATE_CLICK"), 0);
    const RCPtr<LNotification> click = LNotification::Create(u"NID_SIMULATE_CLICK", nullptr);
    EXPECT_EQ(view->OnNotification(nullptr, click), 9);
    // The same ID from a real source has no entry, so Dispatch gives 0.
    EXPECT_EQ(view->OnNotification(source, click), 0);
    EXPECT_EQ(view->calls, std::vector<std::string>{"click"});
    EXPECT_EQ(view->GetRegistrationCount(), 0) << "no distributor involved";
}

TEST_F(NotificationHandlerTest, AHandlerMayRemoveItsOwnEntryWhileItRuns)
{
    auto& table = *view->handler;
    table.Register(&TestView::OnValue, source, u"NID_VALUE_CHANGE", 0);
    // The hook runs inside OnValue, so entry and registration are removed while Dispatch is still
    // using that entry.
    view->onValue = [&] { view->Unregister(source, u"NID_VALUE_CHANGE"); };
    EXPECT_EQ(source->Distribute(Value(1)), 0);
    EXPECT_EQ(source->Distribute(Value(2)), 1) << "the pool is empty now";
    EXPECT_EQ(view->calls, std::vector<std::string>{"value 1"});
    EXPECT_EQ(view->GetRegistrationCount(), 0);
}

TEST_F(NotificationHandlerTest, ADisablerSilencesOneSubscriptionForItsScope)
{
    auto& table = *view->handler;
    // The view listens to two IDs on source and the listener to one of them, so the effect on a
    // single subscription can be told apart.
    table.Register(&TestView::OnValue, source, u"NID_VALUE_CHANGE", 0);
    table.Register(&TestView::OnOther, source, u"NID_SELECTION_CHANGE", 0);
    listener->Register(source, u"NID_VALUE_CHANGE", 0);
    listener->onNotification = [&](const RCPtr<LNotification>&) { view->calls.push_back("listener"); };
    // Starts at 99 so the later check for 0 shows GetClientFlags wrote it.
    std::uint32_t flags = 99;

    {
        // For its scope the disabler takes the view's value-change registration off source: value
        // 1 reaches only the listener, the selection change still reaches OnOther, and the
        // distributor reports no flags for that key.
        HV::CAutoNotificationDisabler<TestView> quiet(view->handler, source, u"NID_VALUE_CHANGE");
        source->Distribute(Value(1));
        source->Distribute(Value(2, u"NID_SELECTION_CHANGE"));
        EXPECT_EQ(source->GetClientFlags(ConstRCPtr<HV::LNotificationReceiver>(view.Get()), u"NID_VALUE_CHANGE", flags),
                  E_FAIL);
    }
    // After the scope the registration is back with its flags of 0, and value 3 reaches both
    // clients.
    source->Distribute(Value(3));
    // Registered again at the end of the list: now notified first.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"listener", "other", "value 3", "listener"}));
    EXPECT_EQ(source->GetClientFlags(ConstRCPtr<HV::LNotificationReceiver>(view.Get()), u"NID_VALUE_CHANGE", flags), 0);
    EXPECT_EQ(flags, 0u);
    // Same count as before the scope: the disabler put back what it removed.
    EXPECT_EQ(view->GetRegistrationCount(), 2);
}

TEST_F(NotificationHandlerTest, ADisablerKeepsTheRegistrationFlags)
{
    // Registered with kNotifyLatestOnly; the empty scope removes and restores the registration,
    // and the flags read afterwards must still be that value.
    view->handler->Register(&TestView::OnValue, source, u"NID_SET_STATUS_TEXT", HV::kNotifyLatestOnly);
    {
        HV::CAutoNotificationDisabler<TestView> quiet(view->handler, source, u"NID_SET_STATUS_TEXT");
    }
    std::uint32_t flags = 0;
    EXPECT_EQ(source->GetClientFlags(ConstRCPtr<HV::LNotificationReceiver>(view.Get()), u"NID_SET_STATUS_TEXT", flags), 0);
    EXPECT_EQ(flags, HV::kNotifyLatestOnly);
}

TEST_F(NotificationHandlerTest, ADisablerForAMissingSubscriptionThrowsAFailedResult)
{
    try {
        // No entry exists for this source and ID, so the constructor throws; the message gives
        // HVRESULT 80004005 (E_FAIL), the constructor with the type name from HV_TYPE_NAME, the
        // header path and a line number.
        HV::CAutoNotificationDisabler<TestView> quiet(view->handler, source, u"NID_VALUE_CHANGE");
        FAIL() << "no exception";
    } catch (const HV::Exception<HV::FailedResultException>& error) {
        EXPECT_THAT(error.what(), ::testing::MatchesRegex(
                                      "Failed Result : HVRESULT = 80004005 : "
                                      "HV::CAutoNotificationDisabler<class HV::LScrollView>::CAutoNotificationDisabler : "
                                      "HVFramework/Notification/NotificationHandler.h : Line [0-9]+"));
    }

    // An entry without a registration behind it: found, but the
    // distributor knows no flags.
    view->handler->RegisterDirect(&TestView::OnClick, u"NID_VALUE_CHANGE");
    EXPECT_THROW(HV::CAutoNotificationDisabler<TestView>(view->handler, nullptr, u"NID_VALUE_CHANGE"),
                 HV::Exception<HV::FailedResultException>);
}

// Runs FinishReregistration from a destructor, as the disabler does.
struct Reregistration
{
    HRESULT result;
    // Exceptions in flight at construction; the destructor compares this with the count at its own
    // run to learn whether another exception is unwinding the scope.
    int uncaughtAtEntry = std::uncaught_exceptions();
    // noexcept(false) is needed because a destructor is noexcept by default, and a throw from it
    // would then call std::terminate.
    ~Reregistration() noexcept(false)
    {
        HV::NotificationHandlerDetail::FinishReregistration(
            result, uncaughtAtEntry, "HV::CAutoNotificationDisabler<class HV::LScrollView>::~CAutoNotificationDisabler");
    }
};

TEST_F(NotificationHandlerTest, AFailedReregistrationThrowsUnlessAnotherExceptionIsInFlight)
{
    std::string debugText;
    // Captures debug output in debugText; the previous sink is put back at the end of the test.
    const auto previous = velmora::platform::SetDebugOutputSink([&](std::string_view text) { debugText += text; });

    // Casting the temporary to void runs its destructor at the end of the full expression, inside
    // the macro, so a throw is seen there; a failure result with nothing else in flight throws and
    // writes nothing to the sink.
    EXPECT_NO_THROW(static_cast<void>(Reregistration{0}));
    EXPECT_THROW(static_cast<void>(Reregistration{E_INVALIDARG}), HV::Exception<HV::FailedResultException>);
    EXPECT_TRUE(debugText.empty());

    // Leaving the scope by another exception: that one goes on, the failure
    // is reported to the debugger.
    try {
        // This destructor runs while the runtime_error unwinds, so FinishReregistration must not
        // throw and reports to the debug sink instead.
        Reregistration guard{E_FAIL};
        throw std::runtime_error("first");
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first");
    }
    EXPECT_THAT(debugText, ::testing::MatchesRegex("Failed Result : HVRESULT = 80004005 : "
                                                   "HV::CAutoNotificationDisabler<class HV::LScrollView>::"
                                                   "~CAutoNotificationDisabler : .* : Line [0-9]+\n"));
    velmora::platform::SetDebugOutputSink(previous);
}

} // namespace
