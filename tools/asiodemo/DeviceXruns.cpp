#include "DeviceXruns.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace asiodemo {

namespace {

// The bus's frame: 1 ms.
constexpr std::int64_t kBusFrameNs = 1'000'000;

// Frames that must agree, beyond the first, before the comparison takes a
// place in the host's frames as where the recording goes on.
constexpr std::uint64_t kAnchorFrames = 16;

class Frames {
public:
    Frames(const std::vector<std::int16_t>& samples, unsigned channels)
        : m_samples(samples.data()), m_channels(channels), m_count(samples.size() / channels)
    {
    }
    std::uint64_t Count() const { return m_count; }
    const std::int16_t* At(std::uint64_t frame) const { return m_samples + frame * m_channels; }
    bool Silent(std::uint64_t frame) const
    {
        return std::all_of(At(frame), At(frame) + m_channels, [](std::int16_t s) { return s == 0; });
    }
    // Whether `count` frames from `frame` hold the same samples as `other`'s from `otherFrame`.
    bool Same(std::uint64_t frame, const Frames& other, std::uint64_t otherFrame, std::uint64_t count) const
    {
        return frame + count <= m_count && otherFrame + count <= other.m_count &&
               std::memcmp(At(frame), other.At(otherFrame), count * m_channels * sizeof(std::int16_t)) == 0;
    }
    std::uint64_t Hash(std::uint64_t frame, std::uint64_t count) const
    {
        std::uint64_t hash = 1469598103934665603u;
        for (const std::int16_t* s = At(frame); s != At(frame + count); ++s)
            hash = (hash ^ static_cast<std::uint16_t>(*s)) * 1099511628211u;
        return hash;
    }

private:
    const std::int16_t* m_samples;
    unsigned m_channels;
    std::uint64_t m_count;
};

} // namespace

DeviceXruns CountXruns(const std::vector<std::int16_t>& device, const std::vector<std::int16_t>& host,
                       unsigned channels, std::uint64_t checkedHostFrames)
{
    DeviceXruns xruns;
    const Frames d(device, channels), h(host, channels);
    const std::uint64_t checked = std::min(checkedHostFrames, h.Count());
    xruns.checkedHostFrames = checked;
    if (checked == 0)
        return xruns;

    // Every place in the host's frames by the sound that starts there; a
    // silent stretch is no anchor, it could be anywhere.
    std::unordered_multimap<std::uint64_t, std::uint64_t> places;
    for (std::uint64_t f = 0; f + kAnchorFrames <= h.Count(); ++f)
        if (!h.Silent(f))
            places.emplace(h.Hash(f, kAnchorFrames), f);
    // Where the host's frames go on at device frame `at`: of the places whose
    // sound matches, the one nearest to `expected` (the recording keeps the
    // host's pace through a break).
    const auto find = [&](std::uint64_t at, std::uint64_t expected) -> std::int64_t {
        if (at + kAnchorFrames > d.Count() || d.Silent(at))
            return -1;
        std::int64_t best = -1;
        const auto [first, last] = places.equal_range(d.Hash(at, kAnchorFrames));
        for (auto place = first; place != last; ++place) {
            const std::uint64_t f = place->second;
            if (!d.Same(at, h, f, kAnchorFrames))
                continue;
            const auto distance = [&](std::uint64_t g) { return g > expected ? g - expected : expected - g; };
            if (best < 0 || distance(f) < distance(static_cast<std::uint64_t>(best)))
                best = static_cast<std::int64_t>(f);
        }
        return best;
    };

    // Start-up: the device plays silence until the host's first sound, which
    // may itself follow silent frames of the host's. A periodic signal
    // matches in every period: the place nearest the host's start is the
    // one, however long the silence before it.
    std::uint64_t dev = 0, next = 0;
    while (dev < d.Count()) {
        if (const std::int64_t place = find(dev, 0); place >= 0 && static_cast<std::uint64_t>(place) <= dev) {
            next = static_cast<std::uint64_t>(place);
            break;
        }
        if (!d.Silent(dev))
            break; // sound that is not the host's: the comparison starts with a break
        ++dev;
    }
    xruns.leadingSilence = dev - next;
    dev -= next;
    next = 0;

    while (next < checked) {
        if (dev < d.Count() && d.Same(dev, h, next, 1)) {
            ++dev;
            ++next;
            ++xruns.inOrder;
            continue;
        }
        ++xruns.breaks;
        xruns.at.push_back({dev, next});
        // Look for where the recording takes up the host's frames again.
        std::uint64_t resume = dev;
        std::int64_t place = -1;
        for (; resume < d.Count(); ++resume)
            if ((place = find(resume, next + (resume - dev))) >= 0)
                break;
        if (place < 0) {
            // The recording never took them up again: the rest is missing.
            xruns.otherFrames += d.Count() > dev ? d.Count() - dev : 0;
            xruns.missingFrames += checked - next;
            dev = std::max(dev, d.Count());
            break;
        }
        const auto resumed = static_cast<std::uint64_t>(place);
        xruns.otherFrames += resume - dev;
        dev = resume;
        if (resumed >= next) {
            xruns.missingFrames += std::min(resumed, checked) - next;
            next = resumed;
        } else {
            // A repeat: frames the device plays again are not the host's next.
            const std::uint64_t again = std::min(next - resumed, d.Count() - dev);
            xruns.otherFrames += again;
            dev += again;
        }
    }
    xruns.comparedFrames = dev;
    return xruns;
}

std::string FormatXruns(const DeviceXruns& x)
{
    using ull = unsigned long long;
    char text[512];
    std::snprintf(text, sizeof text,
                  "  xruns at device %zu breaks; %llu frames lost (%llu of the host's never played, %llu played "
                  "that were not the host's next)\n"
                  "  device frames   %llu compared: %llu start-up silence, %llu in order, %llu not the host's next\n"
                  "  host frames     %llu checked: %llu in order, %llu never played\n",
                  x.breaks, static_cast<ull>(x.missingFrames + x.otherFrames), static_cast<ull>(x.missingFrames),
                  static_cast<ull>(x.otherFrames), static_cast<ull>(x.comparedFrames),
                  static_cast<ull>(x.leadingSilence), static_cast<ull>(x.inOrder), static_cast<ull>(x.otherFrames),
                  static_cast<ull>(x.checkedHostFrames), static_cast<ull>(x.inOrder),
                  static_cast<ull>(x.missingFrames));
    std::string lines = text;
    constexpr std::size_t kShown = 8;
    for (std::size_t i = 0; i < x.at.size() && i < kShown; ++i) {
        std::snprintf(text, sizeof text, "%s device frame %llu (host frame %llu)", i == 0 ? "  breaks at      " : ";",
                      static_cast<ull>(x.at[i].deviceFrame), static_cast<ull>(x.at[i].hostFrame));
        lines += text;
    }
    if (x.at.size() > kShown)
        lines += "; ...";
    if (!x.at.empty())
        lines += "\n";
    return lines;
}

std::vector<std::uint64_t> BusTimeline::Gaps() const
{
    std::vector<std::uint64_t> gaps;
    for (std::size_t i = 1; i < busFrames.size() && i < deviceFrames.size(); ++i)
        if (busFrames[i] > busFrames[i - 1] + 1)
            gaps.push_back(deviceFrames[i]);
    return gaps;
}

std::int64_t BusTimeline::FrameStartNs(std::uint64_t deviceFrame) const
{
    const auto after = std::upper_bound(deviceFrames.begin(), deviceFrames.end(), deviceFrame);
    if (after == deviceFrames.begin() || deviceFrame >= frames || busFrames.size() != deviceFrames.size())
        return std::numeric_limits<std::int64_t>::max();
    const auto packet = static_cast<std::size_t>(after - deviceFrames.begin()) - 1;
    return frameZeroNs + static_cast<std::int64_t>(busFrames[packet]) * kBusFrameNs;
}

BusWindow BusWindowAround(std::uint64_t halfFrames, double rate, double holdUpNs)
{
    constexpr double kRestartSeconds = 0.015 + 0.015; // the first pass over the longest ring, then settling
    const auto around = static_cast<std::uint64_t>(2 * static_cast<double>(halfFrames) + rate / 100 +
                                                   holdUpNs * rate / 1e9);
    return {around, around + static_cast<std::uint64_t>(kRestartSeconds * rate)};
}

std::int64_t WriteAheadNs(double rate)
{
    // A period is the frames of a millisecond and two more; the stream acts
    // on at most 8 ms of lateness.
    const double period = (rate / 1000 + 2) / rate;
    return static_cast<std::int64_t>((1 + 8) * period * 1e9) + kBusFrameNs;
}

BreakCauses ExplainBreaks(const DeviceXruns& xruns, const BusTimeline& bus, const BusWindow& window,
                          const std::vector<std::int64_t>& handedBackNs, std::uint64_t halfFrames,
                          std::int64_t writeAheadNs)
{
    const std::vector<std::uint64_t> gaps = bus.Gaps();
    BreakCauses causes;
    for (const DeviceXruns::Break& at : xruns.at) {
        const std::uint64_t from = at.deviceFrame > window.after ? at.deviceFrame - window.after : 0;
        const auto gap = std::lower_bound(gaps.begin(), gaps.end(), from);
        if (gap != gaps.end() && *gap <= at.deviceFrame + window.before) {
            ++causes.bus;
            continue;
        }
        // The half that should have reached the device at the break, and its
        // neighbours: a half handed back late shows as the device playing
        // what the driver had instead, from the start of that half or the
        // next. Each is held against the bus frame its first frame was due in.
        const std::uint64_t half = halfFrames != 0 ? at.hostFrame / halfFrames : 0;
        bool late = false;
        for (std::uint64_t h = half > 2 ? half - 2 : 0; h <= half + 1 && h < handedBackNs.size(); ++h) {
            const auto first = static_cast<std::int64_t>(at.deviceFrame) +
                               static_cast<std::int64_t>(h * halfFrames) - static_cast<std::int64_t>(at.hostFrame);
            if (first < 0)
                continue;
            const std::int64_t due = bus.FrameStartNs(static_cast<std::uint64_t>(first));
            late = late || (due != std::numeric_limits<std::int64_t>::max() && handedBackNs[h] > due - writeAheadNs);
        }
        if (late)
            ++causes.host;
        else
            ++causes.unexplained;
    }
    return causes;
}

std::string FormatBreakCauses(const BreakCauses& causes)
{
    char text[220];
    std::snprintf(text, sizeof text,
                  "  breaks from     the bus %zu (a frame without output packets), the host %zu (a half handed "
                  "back too close to its play time), neither %zu\n",
                  causes.bus, causes.host, causes.unexplained);
    return text;
}

} // namespace asiodemo
