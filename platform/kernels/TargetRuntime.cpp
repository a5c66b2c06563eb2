// The few run-time pieces of Highway that the vector kernels call: which
// instruction sets this machine has, the target chosen for dispatch, the test
// override and the abort handler. The kernels use Highway's headers only.
//
// Why not Debian's libhwy.so: its start-up code measures its timer's
// resolution for its benchmarking helpers, about 6 ms of every process that
// links it, which is more than a whole kalvero-render run is allowed; and
// Debian ships no static libhwy.a from which the target functions alone could
// be linked. These definitions answer as Highway 1.0.3's do (the version
// CMakeLists.txt checks for; hwy_runtime_test compares them with the
// library): a target is reported only when the CPU has every instruction
// group Highway requires of it and the operating system saves its registers,
// and the baseline target is always there, so dispatch can never pick code the
// machine cannot run. Where the library would report AVX without the OS
// saying that it saves the vector registers (no OSXSAVE), these report none.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "hwy/base.h"
#include "hwy/targets.h"

#if HWY_ARCH_X86
#include <cpuid.h>
#elif HWY_ARCH_ARM_A64 && HWY_OS_LINUX
#include <sys/auxv.h>
#endif

namespace hwy {

namespace {

std::atomic<int64_t> TargetsForTest{0};  // 0: the machine's own set
std::atomic<int64_t> EnabledMask{~int64_t(0)};

#if HWY_ARCH_X86

bool Bit(uint32_t Reg, int N) { return (Reg >> N) & 1u; }

uint64_t ReadXcr0() {
    uint32_t Lo = 0, Hi = 0;
    asm volatile("xgetbv" : "=a"(Lo), "=d"(Hi) : "c"(0));
    return (uint64_t(Hi) << 32) | Lo;
}

int64_t DetectTargets() {
    int64_t Targets = HWY_SCALAR | HWY_EMU128;
    uint32_t a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return Targets;
    const uint32_t C1 = c, D1 = d;
    uint32_t B7 = 0, C7 = 0;
    // The highest leaf: unsigned in one compiler's cpuid.h, int in another's.
    const auto MaxLeaf = [](uint32_t Base) { return static_cast<uint32_t>(__get_cpuid_max(Base, nullptr)); };
    if (MaxLeaf(0) >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d)) B7 = b, C7 = c;
    uint32_t CExt = 0;
    if (MaxLeaf(0x80000000u) >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d)) CExt = c;

    const bool Ssse3 = Bit(D1, 25) && Bit(D1, 26) && Bit(C1, 0) && Bit(C1, 9);
    const bool Sse4 = Ssse3 && Bit(C1, 19) && Bit(C1, 20) && Bit(C1, 1) && Bit(C1, 25);  // and CLMUL, AES
    // The OS saves the vector registers: XMM and YMM state; ZMM and mask state.
    const bool OsXsave = Bit(C1, 27);
    const uint64_t Xcr0 = OsXsave ? ReadXcr0() : 0;
    const bool OsAvx = (Xcr0 & 0x6) == 0x6;
    const bool OsAvx512 = OsAvx && (Xcr0 & 0xE0) == 0xE0;
    const bool Avx2 = Sse4 && OsAvx && Bit(C1, 28) && Bit(B7, 5) && Bit(C1, 29) && Bit(C1, 12) && Bit(CExt, 5) &&
                      Bit(B7, 3) && Bit(B7, 8);  // AVX, AVX2, F16C, FMA, LZCNT, BMI, BMI2
    const bool Avx3 = Avx2 && OsAvx512 && Bit(B7, 16) && Bit(B7, 31) && Bit(B7, 17) && Bit(B7, 30);  // F VL DQ BW
    // VNNI, VPCLMULQDQ, VBMI, VBMI2, VAES, VPOPCNTDQ, BITALG (this version's
    // AVX3_DL code is compiled without GFNI, and does not ask for it).
    const bool Avx3Dl =
        Avx3 && Bit(C7, 11) && Bit(C7, 10) && Bit(C7, 1) && Bit(C7, 6) && Bit(C7, 9) && Bit(C7, 14) && Bit(C7, 12);
    if (Ssse3) Targets |= HWY_SSSE3;
    if (Sse4) Targets |= HWY_SSE4;
    if (Avx2) Targets |= HWY_AVX2;
    if (Avx3) Targets |= HWY_AVX3;
    if (Avx3Dl) Targets |= HWY_AVX3_DL;
    return Targets;
}

#elif HWY_ARCH_ARM_A64 && HWY_OS_LINUX

int64_t DetectTargets() {
    int64_t Targets = HWY_SCALAR | HWY_EMU128;
    // Advanced SIMD with the AES instructions; the scalable vector sets are
    // left to the fixed-width code, which is always safe.
    const unsigned long Hw = getauxval(AT_HWCAP);
    if ((Hw & HWCAP_ASIMD) && (Hw & HWCAP_AES)) Targets |= HWY_NEON;
    return Targets;
}

#else

int64_t DetectTargets() { return HWY_SCALAR | HWY_EMU128; }

#endif

}  // namespace

HWY_DLLEXPORT ChosenTarget& GetChosenTarget() {
    static ChosenTarget Chosen;
    return Chosen;
}

HWY_DLLEXPORT int64_t SupportedTargets() {
    int64_t Targets = TargetsForTest.load();
    if (Targets == 0) {
        // What the build targets at least is always there. The chosen target
        // is set from the machine's whole set, as the library sets it; the
        // dispatch that called this updates it with the answer.
        Targets = DetectTargets() | HWY_STATIC_TARGET;
        GetChosenTarget().Update(Targets);
    }
    Targets &= EnabledMask.load();
    return Targets == 0 ? HWY_STATIC_TARGET : Targets;
}

// The static target too may be disabled; only when nothing is left does
// SupportedTargets fall back to it.
HWY_DLLEXPORT void DisableTargets(int64_t Disabled) {
    EnabledMask.store(~Disabled);
    GetChosenTarget().DeInit();
}

HWY_DLLEXPORT void SetSupportedTargetsForTest(int64_t Targets) {
    TargetsForTest.store(Targets);
    GetChosenTarget().DeInit();
}

HWY_DLLEXPORT HWY_NORETURN void Abort(const char* File, int Line, const char* Format, ...) {
    std::fprintf(stderr, "vector kernels: abort at %s:%d: ", File, Line);
    va_list Args;
    va_start(Args, Format);
    std::vfprintf(stderr, Format, Args);
    va_end(Args);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace hwy
