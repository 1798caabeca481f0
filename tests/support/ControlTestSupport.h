// Helpers of the control tests: a recorder of the notifications controls
// send, test control classes that log their hooks, and live counts of
// controls and pooled payloads.
#pragma once

#include "ControlBase/Control.h"
#include "ControlBase/ControlCreator.h"
#include "ControlBase/ControlFactory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::test {

// The std::string is built before the temporary returned by NarrowString is destroyed at the end
// of the statement, so the result keeps its own copy of the text.
inline std::string Narrow(const HV::String& text)
{
    return HV::NarrowString(text).GetData();
}

// One notification as a recorder saw it: the sending control's name, the
// notification's name and the payload's fields.
struct RecordedNotification
{
    std::string source;
    std::string id;
    std::string fields;

    // The defaulted comparison compares source, id and fields in order, so gtest equality checks
    // match whole records.
    bool operator==(const RecordedNotification&) const = default;
};

// gtest finds this overload by argument lookup and uses it to print a record in a failure message,
// for example {Button, NID_CONDITION_CHANGE, "0001 -> 0003"}.
inline void PrintTo(const RecordedNotification& record, std::ostream* out)
{
    *out << "{" << record.source << ", " << record.id << ", \"" << record.fields << "\"}";
}

// The notifications' names, in order.
inline std::vector<std::string> Ids(const std::vector<RecordedNotification>& records)
{
    std::vector<std::string> ids;
    for (const RecordedNotification& record : records)
        ids.push_back(record.id);
    return ids;
}

// The fields of the payloads controls send, written out: a value change as
// "<normalised> <value>", a condition change as "<previous> -> <current>"
// (hexadecimal words).
inline std::string DescribePayload(const HV::LRefCountedObject* payload)
{
    // The buffer starts empty, so a null payload, or a payload of any other class, yields ""
    // (dynamic_cast of null gives null). With %.6g, a normalised 0.25 and a value of 25 give "0.25
    // 25"; snprintf truncates anything past 95 characters.
    char text[96] = "";
    if (const auto* value = dynamic_cast<const HV::LValueParam*>(payload))
        std::snprintf(text, sizeof text, "%.6g %.6g", value->GetNormalizedValue(), value->GetValue());
    else if (const auto* conditions = dynamic_cast<const HV::LConditionsParam*>(payload))
        std::snprintf(text, sizeof text, "%04X -> %04X", static_cast<unsigned>(conditions->GetPrevious()),
                      static_cast<unsigned>(conditions->GetCurrent()));
    return text;
}

// Registers with controls for chosen notifications and records, in order,
// everything they send it.
class NotificationRecorder : public HV::LNotificationClient
{
public:
    // The constructor is private, so a recorder exists only behind the reference-counted pointer
    // this returns.
    static HV::RCPtr<NotificationRecorder> Create() { return HV::RCPtr<NotificationRecorder>(new NotificationRecorder); }

    void Listen(const HV::RCPtr<HV::LControl>& control, std::initializer_list<const char16_t*> ids)
    {
        // Each id is registered on its own, so a control sends the recorder only the notifications
        // named here.
        for (const char16_t* id : ids)
            Register(HV::ConstRCPtr<HV::LNotificationDistributor>(control), id, 0);
    }

    // Every condition notification of the control.
    void ListenToConditions(const HV::RCPtr<HV::LControl>& control)
    {
        Listen(control, {u"NID_CONDITION_CHANGE", u"NID_HAS_FOCUS_CONDITION_CHANGE",
                         u"NID_CONTAINS_FOCUS_CONDITION_CHANGE", u"NID_HOVER_CONDITION_CHANGE",
                         u"NID_CAPTURE_CONDITION_CHANGE", u"NID_LEFT_DRAG_CONDITION_CHANGE",
                         u"NID_MIDDLE_DRAG_CONDITION_CHANGE", u"NID_RIGHT_DRAG_CONDITION_CHANGE",
                         u"NID_ENABLED_CONDITION_CHANGE", u"NID_VISIBLITY_CONDITION_CHANGE"});
    }

    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>& source,
                           const HV::RCPtr<HV::LNotification>& notification) override
    {
        // The sender may be a distributor that is not a control; its records then carry "-" as the
        // source.
        const auto* control = dynamic_cast<const HV::LControl*>(source.Get());
        m_records.push_back({control ? Narrow(control->GetName()) : std::string("-"),
                             Narrow(HV::LNotification::GetNotificationName(notification->GetID())),
                             DescribePayload(notification->GetPayload().Get())});
        // Returns 0 for every notification, whatever it carried.
        return 0;
    }

    const std::vector<RecordedNotification>& Records() const { return m_records; }
    // Hands back everything recorded so far and leaves the list empty, so each step of a test can
    // be checked on its own.
    std::vector<RecordedNotification> Take() { return std::exchange(m_records, {}); }
    void Clear() { m_records.clear(); }

private:
    NotificationRecorder() = default;

    std::vector<RecordedNotification> m_records;
};

// What the test controls' hooks were called with, one line each,
// "<class name> <control name>.<hook>".
inline std::vector<std::string>& HookLog()
{
    // Shared by every LoggingControl instantiation and by all tests; nothing here empties it, so a
    // test that checks it must clear it first.
    static std::vector<std::string> log;
    return log;
}

// Controls of the test classes now alive.
inline int& LiveTestControls()
{
    // Raised in the LoggingControl constructor and lowered in its destructor, so a count back at
    // zero means every test control has been destroyed.
    static int count = 0;
    return count;
}

// Pooled payloads now handed out.
inline int LivePayloads()
{
    // A pool's live payloads are its blocks minus its free blocks, for example 16 blocks with 14
    // free gives 2. The result is the sum over the value pool and the conditions pool.
    auto live = [](auto& pool) { return static_cast<int>(pool.GetBlockCount()) - static_cast<int>(pool.GetFreeCount()); };
    return live(HV::LValueParam::GetPool()) + live(HV::LConditionsParam::GetPool());
}

// A control whose hooks log under the class name `Name` and call the base.
// Slot 48 answers what `adjustTopLevel` says; `beforeInitialize` runs at
// the start of slot 87 (after the descriptor and the children).
template <const char* Name>
class LoggingControl : public HV::LControl
{
public:
    // The bool argument is ignored and the base always receives false.
    LoggingControl(const HV::RCPtr<HV::LControl>& parent, const HV::String& name, bool)
        : HV::LControl(parent, name, false)
    {
        ++LiveTestControls();
    }
    ~LoggingControl() override { --LiveTestControls(); }

    // These are static members of each instantiation, so TestControl and TestPanel hold separate
    // hooks. An empty function means the base behaviour applies.
    static inline std::function<int(LoggingControl&, HV::RectT<double>&)> adjustTopLevel;
    static inline std::function<void(LoggingControl&)> beforeInitialize;

    static void Register(HV::LControlFactory& factory)
    {
        factory.RegisterControlCreateFunction(Name, &HV::CreateControlOfClass<LoggingControl>);
    }

    bool AcceptsDrop(const HV::RCPtr<HV::LControl>& dragged) override
    {
        Log("AcceptsDrop");
        return HV::LControl::AcceptsDrop(dragged);
    }
    std::uint32_t GetAutoScrollEdges(const HV::RCPtr<HV::LControl>& dragged) override
    {
        Log("GetAutoScrollEdges");
        return HV::LControl::GetAutoScrollEdges(dragged);
    }
    HV::RectT<double> GetContentExtent(const HV::RCPtr<HV::LControl>& child) override
    {
        Log("GetContentExtent");
        return HV::LControl::GetContentExtent(child);
    }
    HV::RectT<double>& GetContentRect(HV::RectT<double>& out) override
    {
        Log("GetContentRect");
        return HV::LControl::GetContentRect(out);
    }
    void GetDragRange(HV::RectT<double>& range) override
    {
        Log("GetDragRange");
        HV::LControl::GetDragRange(range);
    }
    // These three drag hooks only log and do not call the base.
    void OnDragEnter(const HV::RCPtr<HV::LControl>& dragged) override { Log("OnDragEnter"); }
    void OnDragOver(const HV::RCPtr<HV::LControl>& dragged, const HV::PointT<double>&) override { Log("OnDragOver"); }
    void OnDropEnd(const HV::RCPtr<HV::LControl>& dragged) override { Log("OnDropEnd"); }
    HRESULT OnDrop(const HV::RCPtr<HV::LControl>& dragged) override
    {
        Log("OnDrop");
        return HV::LControl::OnDrop(dragged);
    }
    // Logs, for example, "OnConditionsChanged(0001 -> 0003)", and does not call the base.
    void OnConditionsChanged(const HV::RCPtr<HV::LConditionsParam>& record) override
    {
        char words[32];
        std::snprintf(words, sizeof words, "(%04X -> %04X)", static_cast<unsigned>(record->GetPrevious()),
                      static_cast<unsigned>(record->GetCurrent()));
        Log(std::string("OnConditionsChanged") + words);
    }
    int OnCommand(const HV::RCPtr<HV::LMenuDescriptor>& menu, std::int32_t index, HV::NotificationID command,
                  HV::LMenuItemInfo& state) override
    {
        Log("OnCommand");
        return HV::LControl::OnCommand(menu, index, command, state);
    }
    int AdjustTopLevelRect(HV::RectT<double>& rect) override
    {
        Log("AdjustTopLevelRect");
        // Logged before the choice is made, so the log shows the call whether or not the test's
        // hook answers it.
        return adjustTopLevel ? adjustTopLevel(*this, rect) : HV::LControl::AdjustTopLevelRect(rect);
    }
    // The click hooks and OnIdle only log and do not call the base.
    void OnLeftClicked(const HV::ConstRCPtr<HV::LMouseButtonParam>&) override { Log("OnLeftClicked"); }
    void OnMiddleClicked(const HV::ConstRCPtr<HV::LMouseButtonParam>&) override { Log("OnMiddleClicked"); }
    void OnRightClicked(const HV::ConstRCPtr<HV::LMouseButtonParam>&) override { Log("OnRightClicked"); }
    int HandleKey(const HV::ConstRCPtr<HV::LKeyParam>& key) override
    {
        Log("HandleKey");
        return HV::LControl::HandleKey(key);
    }
    void OnIdle() override { Log("OnIdle"); }
    int PaintBetweenLookPasses(const HV::RCPtr<HV::LRenderer>& renderer) override
    {
        Log("PaintBetweenLookPasses");
        return HV::LControl::PaintBetweenLookPasses(renderer);
    }
    int PaintAfterLooks(const HV::RCPtr<HV::LRenderer>& renderer) override
    {
        Log("PaintAfterLooks");
        return HV::LControl::PaintAfterLooks(renderer);
    }
    HRESULT AddChild(const HV::RCPtr<HV::LControl>& child,
                     const HV::RCPtr<HV::LControlDescriptor>& descriptor) override
    {
        // A null child or descriptor is logged as "null", for example "AddChild(null, Child)".
        Log("AddChild(" + (child ? Narrow(child->GetName()) : std::string("null")) + ", " +
            (descriptor ? Narrow(descriptor->GetControlName()) : std::string("null")) + ")");
        return HV::LControl::AddChild(child, descriptor);
    }
    HRESULT Initialize() override
    {
        // Runs before the base Initialize, so the hook sees the control in the state it has before
        // that initialisation.
        if (beforeInitialize)
            beforeInitialize(*this);
        return HV::LControl::Initialize();
    }

private:
    // A TestPanel named "Root" logging OnIdle adds "Test.Panel Root.OnIdle".
    void Log(const std::string& hook) { HookLog().push_back(std::string(Name) + " " + Narrow(GetName()) + "." + hook); }
};

// A string literal cannot be a template argument. A named inline constexpr array is a single
// object across translation units, so LoggingControl<kTestControlName> is the same type
// everywhere.
inline constexpr char kTestControlName[] = "Test.Control";
inline constexpr char kTestPanelName[] = "Test.Panel";
using TestControl = LoggingControl<kTestControlName>;
using TestPanel = LoggingControl<kTestPanelName>;

// Registers the test classes and the plain base class ("Test.Base").
inline void RegisterTestControls(HV::LControlFactory& factory)
{
    TestControl::Register(factory);
    TestPanel::Register(factory);
    // "Test.Base" creates a plain HV::LControl, which logs nothing and is not counted by
    // LiveTestControls.
    factory.RegisterControlCreateFunction(u"Test.Base", &HV::CreateControlOfClass<HV::LControl>);
}

} // namespace velmora::test
