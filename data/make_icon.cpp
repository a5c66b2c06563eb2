// Makes data/kalvero.png, the application icon, with the engine itself:
//   g++ -std=c++20 -O2 -I. data/make_icon.cpp build/libkalvero_render.a build/libkalvero_platform.a \
//       $(pkg-config --libs freetype2 harfbuzz fontconfig libpng libjpeg imagequant) -lgif -o make_icon && ./make_icon
#include <algorithm>
#include <cmath>
#include "platform/ImageWriters.h"
#include "render/ArtFontEx.h"
using namespace kalvero;
int main() {
    const int N = 256;
    TBitmap Target(N, N);
    TCanvas& C = Target.Canvas();
    C.Font.SetName("DejaVu Sans"); C.Font.SetHeight(-200); C.Font.SetColor(clBlack);
    C.Font.SetStyle(fsBold);
    TArtFontEx R(&C);
    auto& E = R.Effect();
    E.Shadow().SetEnabled(true); E.Shadow().SetBlur(90); E.Shadow().SetAlpha(80); E.Shadow().SetOffsetX(6); E.Shadow().SetOffsetY(6);
    E.Shadow().SetColor(RGB(0,0,0));
    E.SetAngle(12); E.Gradual().SetEnabled(true); E.Gradual().SetStyle(gsCenterToTB);
    E.Gradual().SetStartColor(RGB(255,214,40)); E.Gradual().SetEndColor(RGB(214,40,30));
    C.Brush = {RGB(35,50,74), TBrushStyle::bsSolid}; C.FillRect(Rect(0,0,N,N)); C.Brush.Style = TBrushStyle::bsClear;
    int H = R.TextHeight(u"K"), W = R.TextWidth(u"K");
    R.RenderText((N-W)/2, (N-H)/2 - 6, u"K");
    TRgbaImage Out; Out.Width = N; Out.Height = N; Out.Pixels.resize(N*N*4);
    const double Rad = 44, In = 12;  // corner radius, inset
    for (int y = 0; y < N; ++y) for (int x = 0; x < N; ++x) {
        uint32_t P = Target.Pixel(x, y);
        double cx = std::clamp(x + 0.5, In + Rad, N - In - Rad), cy = std::clamp(y + 0.5, In + Rad, N - In - Rad);
        double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - Rad;
        double inside = std::clamp(0.5 - d, 0.0, 1.0);
        if (x + 0.5 < In || x + 0.5 > N - In || y + 0.5 < In || y + 0.5 > N - In) inside = 0;
        uint8_t* O = &Out.Pixels[(y*N + x)*4];
        O[0] = GetRValue(P); O[1] = GetGValue(P); O[2] = GetBValue(P); O[3] = uint8_t(std::lround(inside*255));
    }
    SaveAsPng(Out, "kalvero.png");
}
