/*
 * Installs a capturing sink, sends one narrow and one wide string through OutputDebugString, and
 * expects both as UTF-8 pieces, with the é arriving as two bytes.
 */
#include "PlatformControl.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DebugOutputTest, BothCharacterSetsReachTheSinkAsUtf8)
{
    std::vector<std::string> pieces;
    auto previous = velmora::platform::SetDebugOutputSink([&](std::string_view text) { pieces.emplace_back(text); });

    OutputDebugStringA("narrow\n");
    OutputDebugStringW(u"wide \u00e9\n");
    // A null string adds no piece.
    OutputDebugStringA(nullptr);

    velmora::platform::SetDebugOutputSink(std::move(previous));
    EXPECT_EQ(pieces, (std::vector<std::string>{"narrow\n", "wide \xc3\xa9\n"}));
}

} // namespace
