// Runs a test body once for every instruction set the vector kernels were
// built for and this machine can run, with Highway's dispatch forced to it,
// so each variant is held to the plain reference, not only the best one.
//
//   ForEachKernelTarget([&](const char* Target) { ... compare ... });
//
// Each run carries the target's name in failure messages (SCOPED_TRACE) and
// checks that the dispatch really switched: kernels::ActiveTarget() must
// report the forced target.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hwy/targets.h"
#include "render/kernels/MaskKernels.h"

namespace kalvero::testing {

// The targets of this build that the machine supports.
inline std::vector<int64_t> KernelTargets() {
    hwy::SetSupportedTargetsForTest(0);  // the machine's own set
    return hwy::SupportedAndGeneratedTargets();
}

template <class Body>
void ForEachKernelTarget(Body&& Run) {
    const std::vector<int64_t> Targets = KernelTargets();
    ASSERT_FALSE(Targets.empty());
    for (const int64_t Target : Targets) {
        SCOPED_TRACE(::testing::Message() << "target " << hwy::TargetName(Target));
        hwy::SetSupportedTargetsForTest(Target);
        EXPECT_EQ(kernels::ActiveTarget(), Target);
        Run(hwy::TargetName(Target));
    }
    hwy::SetSupportedTargetsForTest(0);
}

}  // namespace kalvero::testing
