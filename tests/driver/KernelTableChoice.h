// The kernel tables a test runs through: while alive, a choice hides the
// processor features the driver picks faster tables by, so that a test
// reaches every table this processor can run (the best one, the SSSE3 one
// below it, and the baseline).
#pragma once

#include "KernelTestControl.h"

#include <wdm.h>

enum class KernelTable { ThisProcessor, Ssse3, Baseline };

constexpr KernelTable kKernelTables[] = {KernelTable::ThisProcessor, KernelTable::Ssse3, KernelTable::Baseline};

inline const char* KernelTableName(KernelTable table)
{
    switch (table) {
    case KernelTable::ThisProcessor:
        return "kernels for this processor";
    case KernelTable::Ssse3:
        return "SSSE3 kernels";
    case KernelTable::Baseline:
        return "baseline kernels";
    }
    return "?";
}

class KernelTableChoice {
public:
    explicit KernelTableChoice(KernelTable table) : table_(table) { Hide(true); }
    ~KernelTableChoice() { Hide(false); }
    KernelTableChoice(const KernelTableChoice&) = delete;
    KernelTableChoice& operator=(const KernelTableChoice&) = delete;

private:
    void Hide(bool hidden) const
    {
        if (table_ != KernelTable::ThisProcessor)
            velmora::kernel::HideProcessorFeature(PF_SSE4_1_INSTRUCTIONS_AVAILABLE, hidden);
        if (table_ == KernelTable::Baseline)
            velmora::kernel::HideProcessorFeature(PF_SSSE3_INSTRUCTIONS_AVAILABLE, hidden);
    }

    KernelTable table_;
};
