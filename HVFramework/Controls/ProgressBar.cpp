/*
 * Shows a completion fraction as an overlay width, a percentage label and an estimate of the time
 * remaining in words. Initialize finds the three optional parts and loads the seven words from the
 * framework string table, and PostInitialize then sizes the parts for the starting value. Each
 * OnValueChanged resizes the overlay and rewrites the percentage. While timing is on, it also
 * turns the average rate since SetTimingActive(true) into seconds for SetTimeRemaining. Timing
 * switches itself off once the value reaches 1.
 */
#include "Controls/ProgressBar.h"

#include "Application/FrameworkApp.h"
#include "Controls/ControlKit.h"
#include "Utilities/StringFormat.h"

#include <cmath>
#include <limits>

namespace HV {
namespace {

// Kept in the order of the Word enumeration, so entry `word` of this table fills m_words[word];
// reordering either one puts the wrong words in the labels.
constexpr const char16_t* kWordIds[] = {u"HOURS_SINGULAR",  u"HOURS_PLURAL",  u"MINUTES_SINGULAR", u"MINUTES_PLURAL",
                                        u"SECONDS_SINGULAR", u"SECONDS_PLURAL", u"REMAINING"};

// Anchors are renewed at most this often while the value grows, seconds.
constexpr double kAnchorInterval = 1.0;

// Seconds as a whole number, halves away from zero; an estimate beyond
// the integer range (a crawling rate) is held at its top.
std::int32_t RoundSeconds(double seconds)
{
    // A NaN estimate also fails the comparison below and is held at the top.
    const double rounded = std::round(seconds);
    if (!(rounded < static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

} // namespace

LProgressBar::LProgressBar(const RCPtr<LControl>& parent, const String& name, bool) : LControl(parent, name, false) {}

LProgressBar::~LProgressBar() = default;

int LProgressBar::SetTimeRemaining(std::int32_t seconds)
{
    if (!m_timeRemainingLabel)
        return E_FAIL;
    const std::int32_t s = seconds;
    String text;
    // Parts are separated by single spaces, also around a missing word.
    bool first = true;
    const auto append = [&text, &first](const String& part) {
        if (!first)
            text.Append(u' ');
        text.Append(part);
        first = false;
    };
    // Zero reads as "0", the seconds word and the remaining word.
    if (s == 0) {
        append(String(u"0"));
        append(m_words[kSeconds]);
        append(m_words[kRemaining]);
    } else {
        // Example: 3725 gives h 1, m = 125 / 60 = 2 and x = 125 % 60 = 5. That reads 1, hour, 2,
        // minutes, 5, seconds, remaining. Negative input makes every part 0.
        const std::int32_t h = s < 3600 ? 0 : s / 3600;
        const std::int32_t m = s < 60 ? 0 : (s % 3600) / 60;
        const std::int32_t x = s < 1 ? 0 : (s % 3600) % 60;
        if (h > 0) {
            append(String::Format(u"%d", h));
            append(m_words[h == 1 ? kHour : kHours]);
            // An hour count with no whole minutes still names the minutes: 3605 reads 1 hour, 0
            // minutes, 5 seconds.
            if (m == 0) {
                append(String(u"0"));
                append(m_words[kMinutes]);
            }
        }
        if (m > 0) {
            append(String::Format(u"%d", m));
            append(m_words[m == 1 ? kMinute : kMinutes]);
        }
        append(String::Format(u"%d", x));
        append(m_words[x == 1 ? kSecond : kSeconds]);
        append(m_words[kRemaining]);
    }
    m_timeRemainingLabel->SetVisible(true);
    return m_timeRemainingLabel->SetControlText(text);
}

void LProgressBar::SetTimingActive(bool on)
{
    // Compared as a flag, so a repeated call in the same state keeps the first start time and
    // value.
    if ((m_timingActive != 0) == on)
        return;
    m_timingActive = on ? 1 : 0;
    if (!on)
        return;
    // Both the start and the anchor begin at the present time and value. Switching off leaves them
    // as they are until the next switch on.
    m_timingStartTime = m_anchorTime = ApplicationTime();
    m_timingStartValue = m_anchorValue = GetValue();
}

void LProgressBar::OnValueChanged()
{
    const double percent = GetValue() * 100;
    if (m_activeOverlay) {
        // At a width of 200, a value of 0.004 gives round(0.8) = 1 pixel and shows the overlay. A
        // value of 0.002 rounds to 0 and hides it.
        const double width = std::round(GetPlacementRectangle().width * percent / 100);
        if (width < 1) {
            m_activeOverlay->SetVisible(false);
        } else {
            m_activeOverlay->SetVisible(true);
            AxisRules rules = GetAxisRules(*m_activeOverlay, 0);
            rules.size.kind = SizeReferenceSelf;
            rules.size.abs = width;
            m_activeOverlay->SetAxisPlacement(0, rules.position, rules.size);
        }
    }
    if (m_percentCompleteLabel)
        m_percentCompleteLabel->SetControlText(FormatDouble(percent, 0));

    if (m_timingActive == 0)
        return;
    const double now = ApplicationTime();
    const double v = GetValue();
    // An estimate needs growth past the anchor and time passed since it. Example: started at 0 at
    // time 0, a value of 0.25 at time 10 gives a rate of 0.025 per second and (1 - 0.25) / 0.025 =
    // 30 seconds.
    if (v - m_anchorValue > 0 && now - m_anchorTime > 0) {
        // Once the anchor is more than a second old it moves to the present, so later calls
        // estimate again only after the value grows past it.
        if (now - m_anchorTime > kAnchorInterval) {
            m_anchorTime = now;
            m_anchorValue = v;
        }
        // The average rate since timing began; the anchor only paces the
        // estimates.
        const double rate = (v - m_timingStartValue) / (now - m_timingStartTime);
        SetTimeRemaining(RoundSeconds((1.0 - v) / rate));
    }
    if (v >= 1.0)
        m_timingActive = 0;
}

HRESULT LProgressBar::Initialize()
{
    const HRESULT base = LControl::Initialize();
    m_activeOverlay = FindChildControl(u"activeOverlay");
    m_timeRemainingLabel = FindChildControl(u"timeRemainingLabel");
    m_percentCompleteLabel = FindChildControl(u"percentCompleteLabel");
    if (m_timeRemainingLabel)
        m_timeRemainingLabel->SetVisible(false);
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    const RCPtr<LStringTable> strings = application != nullptr ? application->GetFrameworkStringTable() : nullptr;
    // Without a string table every word stays empty, and the text keeps only its numbers and
    // spaces.
    for (int word = 0; word < kWordCount; ++word) {
        m_words[word] = String();
        if (strings)
            strings->GetString(String(kWordIds[word]), m_words[word]);
    }
    // Starts at 0 on a 0 to 100 range, and PostInitialize draws that state.
    SetValue(0);
    SetValueRange(0, 100, 0);
    return base;
}

HRESULT LProgressBar::PostInitialize()
{
    SetNotFocusable(true);
    OnValueChanged();
    return 0;
}

} // namespace HV
