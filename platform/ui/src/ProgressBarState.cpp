// What a progress bar shows.
#include "ProgressBarState.h"

#include <algorithm>

namespace velmora::platform {

namespace {

constexpr std::uint32_t kFrame = 0xFFBCBCBCu;
constexpr std::uint32_t kTrack = 0xFFE6E6E6u;
constexpr std::uint32_t kSystemBar = 0xFF06B025u;

// Example: 0x000000FF, which is red in BBGGRR order, becomes 0xFFFF0000.
std::uint32_t Opaque(std::uint32_t colourRef)
{
    if (colourRef == ProgressBarState::kDefaultColour)
        return kSystemBar;
    // 0x00BBGGRR to 0xAARRGGBB.
    return 0xFF000000u | ((colourRef & 0xFFu) << 16) | (colourRef & 0xFF00u) | ((colourRef >> 16) & 0xFFu);
}

} // namespace

bool ProgressBarState::SetRange(int newLow, int newHigh)
{
    // Rejecting empty ranges keeps the span positive, which StepIt's modulo and Draw's division
    // rely on.
    if (newHigh <= newLow)
        return false;
    low = newLow;
    high = newHigh;
    position = std::clamp(position, low, high);
    return true;
}

int ProgressBarState::SetPosition(int newPosition)
{
    const int previous = position;
    position = std::clamp(newPosition, low, high);
    return previous;
}

int ProgressBarState::StepIt()
{
    const int previous = position;
    const std::int64_t span = std::int64_t{high} - low;
    std::int64_t next = std::int64_t{position} + step;
    // Only values outside [low, high] wrap. Example: range 0 to 100, position 95 and step 10 give
    // 105, which wraps to 5. With step -10 from 3, the result -7 wraps to 93.
    if (next > high || next < low)
        next = low + ((next - low) % span + span) % span;
    position = static_cast<int>(next);
    return previous;
}

void ProgressBarState::Draw(PixelImage& image, int left, int top, int width, int height) const
{
    const std::int64_t inner = std::max(width - 2, 0);
    // Example: width 102 gives inner 100; position 40 in 0 to 100 fills 40 pixels.
    const std::int64_t filled = inner * (std::int64_t{position} - low) / (std::int64_t{high} - low);
    const std::uint32_t bar = Opaque(barColour);
    const auto yEnd = static_cast<int>(std::min<std::int64_t>(std::int64_t{top} + height, image.height));
    const auto xEnd = static_cast<int>(std::min<std::int64_t>(std::int64_t{left} + width, image.width));
    for (int y = std::max(top, 0); y < yEnd; ++y) {
        for (int x = std::max(left, 0); x < xEnd; ++x) {
            // Edges are tested against the unclipped rectangle, so a bar cut off by the image has
            // no frame on the cut side.
            const bool frame = x == left || y == top || x == std::int64_t{left} + width - 1 ||
                               y == std::int64_t{top} + height - 1;
            image.pixels[static_cast<std::size_t>(y) * image.width + x] =
                frame ? kFrame : (x - left - 1 < filled ? bar : kTrack);
        }
    }
}

} // namespace velmora::platform
