// While alive (and asked to), hides the processor features the driver picks
// faster kernels by, so that a test reaches the baseline kernels too.
#pragma once

#include "KernelTestControl.h"

#include <wdm.h>

class BaselineKernels {
public:
    explicit BaselineKernels(bool hide = true) : hide_(hide)
    {
        if (hide_)
            velmora::kernel::HideProcessorFeature(PF_SSSE3_INSTRUCTIONS_AVAILABLE, true);
    }
    ~BaselineKernels()
    {
        if (hide_)
            velmora::kernel::HideProcessorFeature(PF_SSSE3_INSTRUCTIONS_AVAILABLE, false);
    }
    BaselineKernels(const BaselineKernels&) = delete;
    BaselineKernels& operator=(const BaselineKernels&) = delete;

private:
    bool hide_;
};
