/*
 * Tests turning a user-mode handle into a kernel object reference. A user event is referenced by
 * handle and then signalled through the kernel event calls after its handle is closed. Handles
 * that are not open, or that name an object of another type, are refused.
 */
#include "KernelTestControl.h"
#include "PlatformControl.h"
#include "platform/Event.h"
#include "platform/Thread.h"

#include <wdm.h>

#include <gtest/gtest.h>

namespace {

namespace platform = velmora::platform;

TEST(ObjectReference, AUserEventTakenFromItsHandleIsSignalledThroughKeSetEvent)
{
    platform::UseVirtualTime();
    auto& handles = platform::HandleTable::Instance();
    // An auto-reset event that starts non-signalled.
    const HANDLE user = handles.Insert(platform::MakeRef<platform::EventObject>(platform::EventObject::ResetMode::Auto, false));
    PVOID object = nullptr;
    ASSERT_EQ(ObReferenceObjectByHandle(user, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr),
              STATUS_SUCCESS);
    handles.Close(user); // the reference keeps the event

    auto event = static_cast<PKEVENT>(object);
    // KeSetEvent returns the previous state, which is 0 because nothing had signalled the event
    // yet.
    EXPECT_EQ(KeSetEvent(event, 8, FALSE), 0);
    // No waiter consumed the signal, so the auto-reset event stays signalled.
    EXPECT_EQ(KeReadStateEvent(event), 1);
    EXPECT_EQ(velmora::kernel::ReferencedObjectCount(), 1u);
    ObDereferenceObject(object);
    EXPECT_EQ(velmora::kernel::ReferencedObjectCount(), 0u);
}

TEST(ObjectReference, HandlesThatAreNotOpenEventsAreRefused)
{
    platform::UseVirtualTime();
    PVOID object = nullptr;
    // A value never returned by the handle table fails as an invalid handle.
    EXPECT_EQ(ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(0x1234), EVENT_MODIFY_STATE, *ExEventObjectType,
                                        UserMode, &object, nullptr),
              STATUS_INVALID_HANDLE);
    auto& handles = platform::HandleTable::Instance();
    auto thread = platform::ThreadObject::Create([] { return 0u; }, {});
    const HANDLE handle = handles.Insert(thread);
    EXPECT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr),
              STATUS_OBJECT_TYPE_MISMATCH);
    handles.Close(handle);
    // Lets the thread created above run out before the test returns.
    platform::RunUntilIdle();
}

} // namespace
