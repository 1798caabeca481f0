// Remote windows over their owner's socket, with a stand-in owner: what a
// caller's requests do at the owner, what the owner makes of malformed
// requests, and a caller whose owner ends while it waits. The owner that is
// another process is this test program run again with the helper selected.
#include "RemoteWindowWire.h"
#include "RemoteWindows.h"
#include "WindowListener.h"
#include "win32/Errors.h"

#include "platform/DataRoot.h"
#include "ThisProgram.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using namespace velmora::platform;
using namespace velmora::platform::remote;

namespace {

// The class the tests register; lookups below use other letter cases of it.
constexpr char16_t kClass[] = u"Velmora.Remote.Test";
// FakeOwner answers for these two window ids and for no other.
constexpr std::uint64_t kMain = 0x40;
constexpr std::uint64_t kPopup = 0x80;
// Carries the data root the helper process must use.
constexpr const char* kHelperVariable = "VELMORA_REMOTE_HELPER"; // the data root

// Views the characters as raw bytes without copying, embedded zeros included.
std::span<const std::byte> Bytes(std::string_view text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

// An owner of two windows: the main window (title "Main") and its popup.
class FakeOwner final : public WindowOwner {
public:
    // One Run call as the owner saw it, with the payload copied out of the request buffer.
    struct Received {
        Call call;
        std::uint64_t window;
        std::int32_t argument;
        std::uint64_t wParam;
        std::uint64_t dwData;
        std::string data;
    };

    // No title, or the title "Main", finds the main window; any other title finds nothing (0).
    std::uint64_t Find(const FindPayload& find) override
    {
        return !find.title || *find.title == u"Main" ? kMain : 0;
    }

    Answer Run(const Request& request, std::span<std::byte> payload) override
    {
        // Guards seen and the two flags against Calls reading them from the test thread.
        std::lock_guard guard(lock);
        // Ids other than the two known windows are answered NoWindow and are not recorded.
        if (request.window != kMain && request.window != kPopup)
            return {Status::NoWindow, 0};
        seen.push_back({request.call, request.window, request.argument, request.wParam, request.dwData,
                        std::string(reinterpret_cast<const char*>(payload.data()), payload.size())});
        switch (request.call) {
        case Call::SendMessage:
            // 0x1000 plus the payload length lets callers check that the whole payload arrived: 45
            // bytes come back as 0x102D.
            return {Status::Done, 0x1000 + payload.size()};
        case Call::GetLastActivePopup:
            return {Status::Done, kPopup};
        case Call::IsIconic:
            // iconic starts true, so IsIconic answers 1.
            return {Status::Done, iconic ? 1u : 0u};
        case Call::ShowWindow: {
            // Answers whether the window was visible before the call; any nonzero show command
            // makes it visible.
            const bool was = visible;
            visible = request.argument != 0;
            return {Status::Done, was ? 1u : 0u};
        }
        default:
            return {Status::Done, 1};
        }
    }

    std::vector<Received> Calls()
    {
        std::lock_guard guard(lock);
        // Returns a copy, so the test can inspect it without holding the lock.
        return seen;
    }

    std::mutex lock;
    std::vector<Received> seen;
    bool iconic = true;
    bool visible = false;
};

class RemoteWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every RemoteWindowTest starts with this listener. Resetting it ends the remote windows
        // it served.
        listener = WindowListener::Start(WindowClassAddress(kClass), owner);
        ASSERT_NE(listener, nullptr);
    }

    std::shared_ptr<FakeOwner> owner = std::make_shared<FakeOwner>();
    std::unique_ptr<WindowListener> listener;
};

TEST_F(RemoteWindowTest, CallsReachTheOwnerUntilItStopsListening)
{
    // The address is derived from the class regardless of letter case, so this spelling collides
    // with the listener from SetUp.
    EXPECT_EQ(WindowListener::Start(WindowClassAddress(u"VELMORA.remote.TEST"), owner), nullptr)
        << "one listener per class, whatever the letter case";

    // Lookup by class matches across letter case.
    HWND window = FindRemoteWindow(u"velmora.remote.test", std::nullopt);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsRemoteWindow(window));
    EXPECT_EQ(FindRemoteWindow(kClass, u"Main"), window) << "one handle per remote window";
    EXPECT_EQ(FindRemoteWindow(kClass, u"Other"), nullptr);
    // A title the owner does not know ends in ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindRemoteWindow(u"Velmora.Remote.Other", std::nullopt), nullptr) << "nobody listens for it";

    EXPECT_EQ(CallRemoteWindow(window, Call::IsIconic), 1u);
    // The window starts hidden, so this ShowWindow returns 0. The next one, after 9 made the
    // window visible, returns 1.
    EXPECT_EQ(CallRemoteWindow(window, Call::ShowWindow, 9), 0u);
    EXPECT_EQ(CallRemoteWindow(window, Call::ShowWindow, 0), 1u);
    EXPECT_EQ(CallRemoteWindow(window, Call::BringWindowToTop), 1u);
    EXPECT_EQ(CallRemoteWindow(window, Call::SetForegroundWindow), 1u);
    HWND popup = RemoteLastActivePopup(window);
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(popup, window);
    EXPECT_EQ(CallRemoteWindow(popup, Call::BringWindowToTop), 1u);

    const auto seen = owner->Calls();
    // Lookups are not Run calls, so seven are recorded: IsIconic, two ShowWindow,
    // BringWindowToTop, SetForegroundWindow, GetLastActivePopup, and the popup's BringWindowToTop
    // at index 6.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[1].call, Call::ShowWindow);
    EXPECT_EQ(seen[1].argument, 9);
    EXPECT_EQ(seen[6].window, kPopup);

    // Find is not a call on a window, so it is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CallRemoteWindow(window, Call::Find), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A handle that was never handed out is an invalid window handle.
    EXPECT_EQ(CallRemoteWindow(reinterpret_cast<HWND>(std::uintptr_t{0x1230}), Call::IsIconic), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    // Stopping the listener invalidates every handle it served, the popup's included.
    listener.reset();
    for (HWND gone : {window, popup}) {
        EXPECT_EQ(CallRemoteWindow(gone, Call::IsIconic), std::nullopt);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_FALSE(IsRemoteWindow(gone)) << "the handle went with its window";
    }
    EXPECT_EQ(FindRemoteWindow(kClass, std::nullopt), nullptr);
    // The listener's address is released, so a new listener can take it.
    EXPECT_NE(WindowListener::Start(WindowClassAddress(kClass), owner), nullptr) << "the name is free again";
}

// A process without the window layer (a driver in another program's
// process) finds and raises another process's window all the same.
TEST_F(RemoteWindowTest, WithoutTheWindowLayerTheWindowCallsReachAnotherProcess)
{
    // FindWindowA resolves through the remote lookup here, with an upper-case class and no title.
    HWND window = FindWindowA("VELMORA.REMOTE.TEST", nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowA("Velmora.Remote.Test", "Main"), window);
    // FALSE because the window was hidden before this call.
    EXPECT_EQ(ShowWindow(window, SW_SHOW), FALSE);
    EXPECT_EQ(SetForegroundWindow(window), TRUE);
    const auto seen = owner->Calls();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].call, Call::ShowWindow);
    EXPECT_EQ(seen[0].argument, SW_SHOW);
    EXPECT_EQ(seen[1].call, Call::SetForegroundWindow);

    listener.reset();
    // With the owner gone, ShowWindow fails with an invalid handle instead of answering.
    EXPECT_EQ(ShowWindow(window, SW_SHOW), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(FindWindowA("Velmora.Remote.Test", nullptr), nullptr);
}

TEST_F(RemoteWindowTest, CopiedDataArrivesWholeAndTheHandlersResultComesBack)
{
    HWND window = FindRemoteWindow(kClass, std::nullopt);
    ASSERT_NE(window, nullptr);
    // The two-argument constructor keeps the trailing zero byte, so 45 bytes travel, the zero
    // included.
    const std::string text("\"C:\\Program Files\\Velmora\\Velmora.exe\" -x \xC3\xA9\0", 45);
    EXPECT_EQ(SendRemoteCopyData(window, 1125, 1125, Bytes(text)), 0x1000 + 45);
    // An empty payload still reaches the owner with both numbers and comes back as 0x1000.
    EXPECT_EQ(SendRemoteCopyData(window, 7, 8, {}), 0x1000);
    const std::string largest(kMaxPayload, 'x');
    EXPECT_EQ(SendRemoteCopyData(window, 1, 2, Bytes(largest)), 0x1000 + kMaxPayload);
    const std::string larger(kMaxPayload + 1, 'x');
    // One byte over kMaxPayload is refused in the caller with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(SendRemoteCopyData(window, 1, 2, Bytes(larger)), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    const auto seen = owner->Calls();
    ASSERT_EQ(seen.size(), 3u) << "what is too large never leaves";
    // Compared byte for byte, the trailing zero included.
    EXPECT_EQ(seen[0].data, text);
    EXPECT_EQ(seen[0].wParam, 1125u);
    EXPECT_EQ(seen[0].dwData, 1125u);
    EXPECT_EQ(seen[1].wParam, 7u);
    EXPECT_EQ(seen[1].dwData, 8u);
    EXPECT_EQ(seen[1].data, "");
    EXPECT_EQ(seen[2].data.size(), kMaxPayload);

    listener.reset();
    // Once the listener stops, a copy to the old handle fails with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(SendRemoteCopyData(window, 1125, 1125, Bytes(text)), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Raw bytes to the listener: the answer it gives, or nullopt when it closed
// the connection without one.
std::optional<Answer> SendRaw(const std::string& address, std::span<const std::byte> bytes)
{
    // An abstract Unix socket: sun_path starts with the zero byte left by value-initialising the
    // struct, and the name follows it.
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    std::memcpy(name.sun_path + 1, address.data(), address.size());
    // The length counts only the leading zero and the name. Abstract names have no terminator, so
    // extra bytes would make a different name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());
    std::optional<Answer> answer;
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&name), length) == 0 && SendAll(connection, bytes)) {
        ::shutdown(connection, SHUT_WR);
        AnswerBytes reply{};
        // A partial answer counts as no answer.
        if (ReceiveAll(connection, reply) == reply.size())
            answer = DecodeAnswer(reply);
    }
    ::close(connection);
    return answer;
}

std::vector<std::byte> Concat(std::span<const std::byte> a, std::span<const std::byte> b = {})
{
    std::vector<std::byte> all(a.begin(), a.end());
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Overwrites four bytes at offset in host byte order; offset plus 4 must stay within the bytes.
std::vector<std::byte> Patched(std::vector<std::byte> bytes, std::size_t offset, std::uint32_t value)
{
    std::memcpy(&bytes[offset], &value, sizeof value);
    return bytes;
}

TEST_F(RemoteWindowTest, MalformedRequestsAreRefusedAndTheListenerGoesOnServing)
{
    const std::string address = WindowClassAddress(kClass);
    // A well-formed Find for kClass without a title, with a header whose length matches its
    // payload.
    const std::vector<std::byte> find = EncodeFind({kClass, std::nullopt});
    Request findRequest;
    findRequest.call = Call::Find;
    findRequest.payloadLength = static_cast<std::uint32_t>(find.size());
    const std::vector<std::byte> goodFind = Concat(EncodeRequest(findRequest), find);
    Request send;
    send.call = Call::SendMessage;
    send.window = kMain;
    send.message = kCopyDataMessage;
    send.payloadLength = 4;
    // The four bytes are "abc" and its terminating zero.
    const std::vector<std::byte> goodSend = Concat(EncodeRequest(send), Bytes(std::string_view("abc", 4)));
    Request iconic;
    iconic.call = Call::IsIconic;
    iconic.window = kMain;
    const std::vector<std::byte> goodIconic = Concat(EncodeRequest(iconic));
    // Claims a payload length but sends only the header.
    const auto tooMuch = [](Request request, std::uint32_t length) {
        request.payloadLength = length;
        return Concat(EncodeRequest(request));
    };

    // As the labels show, the header holds the magic at offset 0, the version in the low and the
    // call in the high 16 bits at 4, the window at 8, the message at 16, and reserved bits at 44.
    const struct {
        const char* what;
        std::vector<std::byte> bytes;
    } cases[] = {
        {"nothing at all", {}},
        {"a short header", std::vector<std::byte>(goodFind.begin(), goodFind.begin() + 10)},
        {"wrong magic", Patched(goodFind, 0, 0x12345678)},
        {"another version", Patched(goodFind, 4, 2 | (1u << 16))},
        {"an unknown call", Patched(goodIconic, 4, 1 | (9u << 16))},
        {"reserved bits set", Patched(goodIconic, 44, 1)},
        {"a message other than WM_COPYDATA", Patched(goodSend, 16, 0x0010)},
        {"a message with a call that sends none", Patched(goodIconic, 16, kCopyDataMessage)},
        {"a show command past the last", [&] {
             Request show = iconic;
             show.call = Call::ShowWindow;
             // 12 is past the last show command the listener accepts.
             show.argument = 12;
             return Concat(EncodeRequest(show));
         }()},
        {"Find naming a window", Patched(goodFind, 8, 0x40)},
        {"a payload over the maximum", tooMuch(send, kMaxPayload + 1)},
        {"a payload a call takes none of", tooMuch(iconic, 4)},
        {"a truncated payload", std::vector<std::byte>(goodSend.begin(), goodSend.end() - 1)},
        {"Find without a class", Concat(EncodeRequest(findRequest), Patched(find, 0, 0))},
        {"Find whose lengths miss its bytes", Concat(EncodeRequest(findRequest), Patched(find, 4, 3))},
        {"Find with a zero in the class", Concat(EncodeRequest(findRequest), EncodeFind({std::u16string(u"Velmora\0Remote", 14), std::nullopt}))},
    };
    // Each malformed request must get a Refused answer rather than a closed connection.
    for (const auto& malformed : cases) {
        const std::optional<Answer> answer = SendRaw(address, malformed.bytes);
        ASSERT_TRUE(answer.has_value()) << malformed.what;
        EXPECT_EQ(answer->status, Status::Refused) << malformed.what;
    }
    // Only Run calls are recorded, so this shows that none reached the owner.
    EXPECT_TRUE(owner->Calls().empty()) << "nothing malformed reached the owner";

    // The same listener still serves well-formed requests afterwards.
    const std::optional<Answer> found = SendRaw(address, goodFind);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->status, Status::Done);
    EXPECT_EQ(found->value, kMain);
    const std::optional<Answer> sent = SendRaw(address, goodSend);
    ASSERT_TRUE(sent.has_value());
    // 0x1000 plus the 4 payload bytes.
    EXPECT_EQ(sent->value, 0x1004u);
    Request unknown = iconic;
    unknown.window = 0x1234;
    const std::optional<Answer> noWindow = SendRaw(address, EncodeRequest(unknown));
    ASSERT_TRUE(noWindow.has_value());
    // A well-formed request for an unknown window passes the checks and gets NoWindow from the
    // owner.
    EXPECT_EQ(noWindow->status, Status::NoWindow);
}

TEST(RemoteWindowWireTest, AnswersAreCheckedAsRequestsAre)
{
    const AnswerBytes good = EncodeAnswer({Status::Done, 0x1125});
    ASSERT_TRUE(DecodeAnswer(good).has_value());
    EXPECT_EQ(DecodeAnswer(good)->value, 0x1125u);
    // Flipping bit 0x40 at any of these positions must make decoding fail.
    for (const std::size_t offset : {0u, 4u, 6u, 16u, 20u}) {
        AnswerBytes bad = good;
        bad[offset] ^= std::byte{0x40};
        EXPECT_FALSE(DecodeAnswer(bad).has_value()) << "byte " << offset;
    }
    // A default Request is a Find without its payload, which decoding refuses.
    EXPECT_FALSE(DecodeRequest(EncodeRequest(Request{})).has_value()) << "Find needs its payload";
}

// An owner whose WM_COPYDATA handler never returns: it marks that it was
// reached, then waits to be killed.
class StuckOwner final : public WindowOwner {
public:
    std::uint64_t Find(const FindPayload&) override { return kMain; }
    Answer Run(const Request& request, std::span<std::byte>) override
    {
        // Only SendMessage gets stuck. Find still answers, so the caller can locate the window
        // first.
        if (request.call == Call::SendMessage) {
            // The marker file in the shared data root tells the test that the handler was reached.
            std::ofstream(DataRoot() / "in-handler").put('1');
            for (;;)
                ::pause();
        }
        return {Status::Done, 1};
    }
};

TEST(RemoteWindowHelper, OwnsAWindowWhoseHandlerNeverReturns)
{
    const char* root = std::getenv(kHelperVariable);
    if (root == nullptr)
        GTEST_SKIP() << "run by the tests below";
    // This process ends killed, so the data root made for it would stay.
    std::error_code ignored;
    // Removes the root made for this run before switching to the parent's.
    std::filesystem::remove_all(std::getenv("VELMORA_ROOT"), ignored);
    ::setenv("VELMORA_ROOT", root, 1); // before the platform reads it
    auto listener = WindowListener::Start(WindowClassAddress(kClass), std::make_shared<StuckOwner>());
    ASSERT_NE(listener, nullptr);
    // Waits until killed; this test never ends on its own.
    for (;;)
        ::pause();
}

TEST(RemoteWindowProcessTest, ACallWhoseOwnerIsKilledWhileHandlingItFails)
{
    // Hands over this process's data root, where the killer thread watches for the marker.
    const std::string variable = std::string(kHelperVariable) + "=" + DataRoot().string();
    velmora::test::ThisProgram helper("RemoteWindowHelper.*", variable);
    ASSERT_TRUE(helper.Started()) << helper.SpawnError();
    HWND window = nullptr;
    // Polls until the helper's listener answers a lookup, keeping the handle it returns.
    ASSERT_TRUE(helper.WaitFor([&] { return (window = FindRemoteWindow(kClass, std::nullopt)) != nullptr; }))
        << "the helper listens";

    // Killed once its handler runs; killed all the same when the call never
    // reached it, so that the call ends and the test fails.
    std::thread killer([&] {
        EXPECT_TRUE(helper.WaitFor([] { return std::filesystem::exists(DataRoot() / "in-handler"); }))
            << "the call reached the handler";
        // SIGKILL gives the helper no chance to answer, so the pending call gets no reply.
        helper.Signal(SIGKILL);
    });
    // Blocks while the handler is stuck, then fails with nullopt once the helper is killed.
    EXPECT_EQ(SendRemoteCopyData(window, 1125, 1125, Bytes(std::string_view("text", 5))), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The handle is dropped once its owner is gone.
    EXPECT_FALSE(IsRemoteWindow(window));
    // Joined only after the call returned, by which time the killer has sent its signal.
    killer.join();
    // Wait reports -1 for a process ended by a signal.
    EXPECT_EQ(helper.Wait(), -1) << "killed";
}

} // namespace
