// The bevel's light kernels against the plain reference on every instruction
// set the machine has: random slopes and covers along rows of odd widths,
// under lights from several sides and heights, flat and steep; and the same
// from three rows of a height map, its slopes taken by the kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "KernelTargets.h"
#include "render/kernels/BevelKernels.h"

using namespace kalvero;
using kalvero::testing::ForEachKernelTarget;

namespace {

kernels::TBevelLight LightFrom(double Angle, double Altitude, float K) {
    const double Up = Altitude * std::numbers::pi / 180, Round = Angle * std::numbers::pi / 180;
    kernels::TBevelLight L;
    L.K = K;
    L.X = float(std::cos(Up) * std::cos(Round));
    L.Y = float(-std::cos(Up) * std::sin(Round));
    L.Z = float(std::sin(Up));
    L.HighlightScale = float(1 / std::max(1 - std::sin(Up), 1.0 / 64));
    L.ShadeScale = float(1 / (1 + std::sin(Up)));
    return L;
}

TEST(BevelKernels, LightRowsAsTheReference) {
    ForEachKernelTarget([](const char*) {
        std::mt19937 Rng(12);
        const kernels::TBevelLight Lights[] = {LightFrom(120, 30, 0.01f), LightFrom(-45, 0, 0.2f),
                                               LightFrom(270, 90, 0.004f), LightFrom(10, 65, 1.5f)};
        for (const kernels::TBevelLight& L : Lights)
            for (const int32_t Width : {1, 3, 7, 8, 15, 16, 17, 33, 100, 200}) {
                SCOPED_TRACE(::testing::Message() << "width " << Width << ", K " << L.K);
                std::vector<int16_t> Gx(static_cast<size_t>(Width)), Gy(static_cast<size_t>(Width));
                std::vector<uint8_t> Cover(static_cast<size_t>(Width));
                for (int32_t x = 0; x < Width; ++x) {
                    // Slopes of every size, the edges of the 3 x 3 sums' range
                    // included; flat and uncovered stretches of 20 pixels,
                    // which the vector code passes over.
                    const bool Flat = x % 64 >= 20 && x % 64 < 40, Bare = x % 64 >= 44;
                    Gx[size_t(x)] = int16_t(Flat ? 0 : x % 5 == 0 ? (x % 2 ? 1016 : -1016) : int(Rng() % 2033) - 1016);
                    Gy[size_t(x)] = int16_t(Flat || x % 7 == 0 ? 0 : int(Rng() % 2033) - 1016);
                    Cover[size_t(x)] = uint8_t(Bare ? 0 : x % 3 == 0 ? 255 : Rng());
                }
                std::vector<uint8_t> H(static_cast<size_t>(Width)), S(H), HRef(H), SRef(H);
                kernels::BevelRow(Gx.data(), Gy.data(), Cover.data(), H.data(), S.data(), Width, L);
                kernels::scalar::BevelRow(Gx.data(), Gy.data(), Cover.data(), HRef.data(), SRef.data(), Width, L);
                EXPECT_EQ(H, HRef);
                EXPECT_EQ(S, SRef);
            }
    });
}

TEST(BevelKernels, LightFromHeightRowsAsTheReference) {
    ForEachKernelTarget([](const char*) {
        std::mt19937 Rng(5);
        const kernels::TBevelLight Lights[] = {LightFrom(120, 30, 0.01f), LightFrom(-45, 0, 0.2f),
                                               LightFrom(270, 90, 0.004f)};
        for (const kernels::TBevelLight& L : Lights)
            for (const int32_t Width : {1, 3, 7, 8, 15, 16, 17, 33, 100, 200, 230}) {
                SCOPED_TRACE(::testing::Message() << "width " << Width << ", K " << L.K);
                // Rows one pixel wider on each side, read there: random
                // heights, the extremes 0 and 255 side by side (the largest
                // slopes), flat plateaus and uncovered stretches.
                std::vector<uint8_t> Rows[3];
                for (auto& Row : Rows) {
                    Row.resize(size_t(Width) + 2);
                    for (size_t i = 0; i < Row.size(); ++i) {
                        const size_t Kind = i % 48;
                        Row[i] = uint8_t(Kind < 12   ? Rng()
                                         : Kind < 20 ? (i % 2 ? 255 : 0)
                                         : Kind < 36 ? 200
                                                     : Rng() % 3);
                    }
                }
                std::vector<uint8_t> Cover(static_cast<size_t>(Width));
                // Short uncovered stretches, and a long one from 64 to 192
                // that holds whole vectors of bytes.
                for (int32_t x = 0; x < Width; ++x) {
                    const bool Bare = x % 40 >= 30 || (x >= 64 && x < 192);
                    Cover[size_t(x)] = uint8_t(Bare ? 0 : x % 3 ? Rng() : 254);
                }
                std::vector<uint8_t> H(static_cast<size_t>(Width), 0x5A), S(H), HRef(H), SRef(H);
                kernels::BevelHeightRow(Rows[0].data() + 1, Rows[1].data() + 1, Rows[2].data() + 1, Cover.data(),
                                        H.data(), S.data(), Width, L);
                kernels::scalar::BevelHeightRow(Rows[0].data() + 1, Rows[1].data() + 1, Rows[2].data() + 1,
                                                Cover.data(), HRef.data(), SRef.data(), Width, L);
                EXPECT_EQ(H, HRef);
                EXPECT_EQ(S, SRef);
            }
    });
}

}  // namespace
