// A flag set for the life of a scope: the views mark what they show from
// the device (not the user's choice) this way, and the earlier value comes
// back however the scope ends.
#pragma once

namespace HV {

class FlagScope
{
public:
    FlagScope(bool& flag, bool value) : m_flag(flag), m_saved(flag) { m_flag = value; }
    ~FlagScope() { m_flag = m_saved; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    const bool m_saved;
};

} // namespace HV
