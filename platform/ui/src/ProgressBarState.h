// Inside the windowing platform: what a progress bar shows, and how it is
// drawn into the screen image of the window it lies in.
#pragma once

#include "UiControl.h"

#include <cstdint>

namespace velmora::platform {

struct ProgressBarState {
    // A bar colour as Windows gives colours (0x00BBGGRR), or this for the
    // system's own.
    static constexpr std::uint32_t kDefaultColour = 0xFF000000u;

    int low = 0;
    int high = 100;
    int position = 0;
    int step = 10;
    std::uint32_t barColour = kDefaultColour;

    // A new range, the position kept inside it; false (nothing changed) when
    // `high` is not above `low`.
    bool SetRange(int newLow, int newHigh);
    // The position, held to the range; returns the previous one.
    int SetPosition(int newPosition);
    // Advances by the step; past the range's end (or before its start) the
    // bar starts over from the other end. Returns the previous position.
    int StepIt();

    // Draws the bar over (left, top, width, height) of `image`, clipped to
    // it: a grey frame, the filled part in the bar colour, the rest light grey.
    void Draw(PixelImage& image, int left, int top, int width, int height) const;
};

} // namespace velmora::platform
