// Our run-time part of Highway (platform/kernels/TargetRuntime.cpp) against
// the library it stands in for: Debian's libhwy, loaded beside it with dlopen
// and called through its own symbols. For the machine's own instruction sets,
// the test override and disabled targets, both must report the same targets,
// leave the chosen target in the same state, and abort alike.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

#include "hwy/targets.h"
#include "render/kernels/MaskKernels.h"

namespace {

#ifdef KALVERO_OWN_HWY_RUNTIME

// The library's functions, looked up by their mangled names.
struct THwyLibrary {
    void* Handle = nullptr;
    int64_t (*SupportedTargets)() = nullptr;
    void (*DisableTargets)(int64_t) = nullptr;
    void (*SetSupportedTargetsForTest)(int64_t) = nullptr;
    hwy::ChosenTarget& (*GetChosenTarget)() = nullptr;
    void (*Abort)(const char*, int, const char*, ...) = nullptr;

    template <class F>
    void Find(F& Function, const char* Name) {
        Function = reinterpret_cast<F>(dlsym(Handle, Name));
    }
    THwyLibrary() {
        // Local: the library's symbols stay out of the process's scope, so
        // that our definitions are not replaced, nor the library's by ours.
        Handle = dlopen(KALVERO_HWY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!Handle) return;
        Find(SupportedTargets, "_ZN3hwy16SupportedTargetsEv");
        Find(DisableTargets, "_ZN3hwy14DisableTargetsEl");
        Find(SetSupportedTargetsForTest, "_ZN3hwy26SetSupportedTargetsForTestEl");
        Find(GetChosenTarget, "_ZN3hwy15GetChosenTargetEv");
        Find(Abort, "_ZN3hwy5AbortEPKciS1_z");
    }
    bool Complete() const {
        return SupportedTargets && DisableTargets && SetSupportedTargetsForTest && GetChosenTarget && Abort;
    }
    // Both back to the machine's own set.
    void Reset() const {
        DisableTargets(0);
        SetSupportedTargetsForTest(0);
        hwy::DisableTargets(0);
        hwy::SetSupportedTargetsForTest(0);
    }
};

const THwyLibrary& Library() {
    static const THwyLibrary L;
    return L;
}

class HwyRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Library().Handle, nullptr) << dlerror();
        ASSERT_TRUE(Library().Complete()) << "a run-time function is missing from " KALVERO_HWY_LIBRARY;
        Library().Reset();
    }
    void TearDown() override { Library().Reset(); }
};

TEST_F(HwyRuntime, TheLibraryKeepsItsOwnStateBesideOurs) {
    const THwyLibrary& L = Library();
    EXPECT_NE(reinterpret_cast<void*>(L.SupportedTargets), reinterpret_cast<void*>(&hwy::SupportedTargets));
    EXPECT_NE(&L.GetChosenTarget(), &hwy::GetChosenTarget());
    const int64_t Machine = L.SupportedTargets();
    hwy::SetSupportedTargetsForTest(HWY_SCALAR);
    EXPECT_EQ(L.SupportedTargets(), Machine);
    EXPECT_EQ(hwy::SupportedTargets(), HWY_SCALAR);
    L.SetSupportedTargetsForTest(HWY_EMU128);
    EXPECT_EQ(hwy::SupportedTargets(), HWY_SCALAR);
}

// The target that dispatch picks from a set: the best of those the kernels
// were compiled for (a lower bit is a better target).
int64_t Best(int64_t Targets) {
    const int64_t Compiled = Targets & HWY_TARGETS;
    return Compiled & -Compiled;
}

TEST_F(HwyRuntime, ReportsAndChoosesWhatTheLibraryDoes) {
    const THwyLibrary& L = Library();
    const struct {
        int64_t ForTest;  // 0: the machine's own set
        int64_t Disabled;
    } kCases[] = {
        {0, 0},
        {0, HWY_AVX3_DL | HWY_AVX3 | HWY_AVX2},
        {0, HWY_AVX2 | HWY_SSE4 | HWY_SSSE3},
        {0, HWY_STATIC_TARGET},
        {0, ~int64_t(0)},  // everything: the static target is what is left
        {HWY_SSE4, 0},
        {HWY_SSSE3 | HWY_EMU128, 0},
        {HWY_AVX3_DL | HWY_AVX3 | HWY_AVX2 | HWY_EMU128, HWY_AVX3_DL},
        {HWY_AVX2, HWY_AVX2},  // nothing left
        {HWY_SCALAR, 0},
        {HWY_AVX2 | HWY_STATIC_TARGET, HWY_STATIC_TARGET},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "for test 0x" << C.ForTest << ", disabled 0x" << C.Disabled);
        L.DisableTargets(C.Disabled);
        L.SetSupportedTargetsForTest(C.ForTest);
        hwy::DisableTargets(C.Disabled);
        hwy::SetSupportedTargetsForTest(C.ForTest);
        // Both wait for the next dispatch to choose again.
        EXPECT_FALSE(L.GetChosenTarget().IsInitialized());
        EXPECT_FALSE(hwy::GetChosenTarget().IsInitialized());

        const int64_t Theirs = L.SupportedTargets(), Ours = hwy::SupportedTargets();
        EXPECT_EQ(Ours, Theirs) << std::hex << "ours 0x" << Ours << ", the library's 0x" << Theirs;
        EXPECT_EQ(hwy::GetChosenTarget().IsInitialized(), L.GetChosenTarget().IsInitialized());
        EXPECT_EQ(hwy::GetChosenTarget().GetIndex(), L.GetChosenTarget().GetIndex());

        // What a dispatch then does, and the kernel set it runs.
        L.GetChosenTarget().Update(L.SupportedTargets());
        hwy::GetChosenTarget().Update(hwy::SupportedTargets());
        EXPECT_EQ(hwy::GetChosenTarget().GetIndex(), L.GetChosenTarget().GetIndex());
        if (Best(Theirs) != 0) {
            EXPECT_EQ(kalvero::kernels::ActiveTarget(), Best(Theirs));
        }
        Library().Reset();
    }
}

TEST_F(HwyRuntime, AbortsAsTheLibraryDoes) {
    // Both print the place and the message, and end the process by SIGABRT.
    EXPECT_EXIT(hwy::Abort("mask.cc", 12, "lanes %d of %s", 7, "u8"), ::testing::KilledBySignal(SIGABRT),
                "mask.cc:12: lanes 7 of u8");
    EXPECT_EXIT(Library().Abort("mask.cc", 12, "lanes %d of %s", 7, "u8"), ::testing::KilledBySignal(SIGABRT),
                "mask.cc:12: lanes 7 of u8");
}

#else

TEST(HwyRuntime, IsTheLibraryItself) {
    GTEST_SKIP() << "this build links libhwy's own run-time part: there is nothing to compare";
}

#endif

}  // namespace
