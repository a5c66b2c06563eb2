// Draws the application icon with the engine itself: a bold "K" with a
// gradient and a soft shadow on a rounded square, at any size.
//
//   kalvero-make-icon SIZE OUT.png
//
// The build runs it for every size the desktop's icon theme takes (see
// CMakeLists.txt); every length below is given for 256 pixels and scaled.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/codecs/ImageWriters.h"
#include "platform/io/FileUtil.h"
#include "render/ArtFontEx.h"

using namespace kalvero;

int main(int argc, char** argv) {
    OpenClosedStandardStreams();
    if (argc != 3) {
        std::fprintf(stderr, "usage: kalvero-make-icon SIZE OUT.png\n");
        return 2;
    }
    const int N = std::atoi(argv[1]);
    if (N < 8 || N > 1024) {
        std::fprintf(stderr, "kalvero-make-icon: SIZE must be 8..1024\n");
        return 2;
    }
    const double K = N / 256.0;
    auto Scaled = [K](double V) { return int(std::lround(V * K)); };
    try {
        TBitmap Target(N, N);
        TCanvas& C = Target.Canvas();
        C.Font.SetName("DejaVu Sans");
        C.Font.SetHeight(-std::max(6, Scaled(200)));
        C.Font.SetColor(clBlack);
        C.Font.SetStyle(fsBold);
        TArtFontEx R(&C);
        auto& E = R.Effect();
        E.Shadow().SetEnabled(true);
        E.Shadow().SetBlur(std::clamp(Scaled(90), 0, 100));
        E.Shadow().SetAlpha(80);
        E.Shadow().SetOffsetX(std::max(1, Scaled(6)));
        E.Shadow().SetOffsetY(std::max(1, Scaled(6)));
        E.Shadow().SetColor(RGB(0, 0, 0));
        E.SetAngle(12);
        E.Gradual().SetEnabled(true);
        E.Gradual().SetStyle(gsCenterToTB);
        E.Gradual().SetStartColor(RGB(255, 214, 40));
        E.Gradual().SetEndColor(RGB(214, 40, 30));
        C.Brush = {RGB(35, 50, 74), TBrushStyle::bsSolid};
        C.FillRect(Rect(0, 0, N, N));
        C.Brush.Style = TBrushStyle::bsClear;
        const int H = R.TextHeight(u"K"), W = R.TextWidth(u"K");
        R.RenderText((N - W) / 2, (N - H) / 2 - Scaled(6), u"K");

        // The rounded square: corner radius and inset, antialiased by the
        // distance from the square's edge.
        TRgbaImage Out;
        Out.Width = N;
        Out.Height = N;
        Out.Pixels.resize(size_t(N) * N * 4);
        const double Rad = 44 * K, In = 12 * K;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                const uint32_t P = Target.Pixel(x, y);
                const double cx = std::clamp(x + 0.5, In + Rad, N - In - Rad);
                const double cy = std::clamp(y + 0.5, In + Rad, N - In - Rad);
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - Rad;
                double Inside = std::clamp(0.5 - d, 0.0, 1.0);
                Inside = std::min({Inside, std::clamp(x + 1 - In, 0.0, 1.0), std::clamp(N - In - x, 0.0, 1.0),
                                   std::clamp(y + 1 - In, 0.0, 1.0), std::clamp(N - In - y, 0.0, 1.0)});
                uint8_t* O = &Out.Pixels[(size_t(y) * N + x) * 4];
                O[0] = GetRValue(P);
                O[1] = GetGValue(P);
                O[2] = GetBValue(P);
                O[3] = uint8_t(std::lround(Inside * 255));
            }
        SaveAsPng(Out, argv[2]);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "kalvero-make-icon: %s\n", E.what());
        return 1;
    }
    return 0;
}
