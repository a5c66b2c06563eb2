// kalvero-render: renders one line of art text to an image file, without a window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Graphics.h"
#include "platform/ImageWriters.h"
#include "render/ArtFont.h"

using namespace kalvero;

namespace {

const char* const Usage =
    "Usage: kalvero-render [options] -o FILE\n"
    "Renders one line of text as an image (.bmp or .png, by the file's extension).\n"
    "\n"
    "  --text TEXT         the text to render (default \"Kalvero\")\n"
    "  --font FACE         font family (default Arial)\n"
    "  --size PT           font size in points, 1..1000 (default 33)\n"
    "  --color RRGGBB      text colour as hexadecimal red, green, blue (default 000000)\n"
    "  --background RRGGBB background colour (default FFFFFF)\n"
    "  --width W           image width in pixels (default: the text's width plus a margin)\n"
    "  --height H          image height in pixels (default: the text's height plus a margin)\n"
    "  -o, --output FILE   where to write the image\n"
    "  -h, --help          show this help\n";

struct TOptions {
    std::string Text = "Kalvero";
    std::string Font = "Arial";
    int32_t Size = 33;
    TColor Color = clBlack;
    TColor Background = clWhite;
    std::optional<int32_t> Width, Height;
    std::string Output;
};

class EUsage : public Exception {
public:
    using Exception::Exception;
};

std::optional<int64_t> ParseInt(const std::string& S) {
    if (S.empty()) return std::nullopt;
    char* End = nullptr;
    errno = 0;
    const long long V = std::strtoll(S.c_str(), &End, 10);
    if (errno || *End) return std::nullopt;
    return V;
}

TColor ParseColor(const std::string& Option, std::string S) {
    if (!S.empty() && S[0] == '#') S.erase(0, 1);
    if (S.size() != 6 || S.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw EUsage(Option + ": expected a colour as RRGGBB, got \"" + S + "\"");
    const unsigned long V = std::strtoul(S.c_str(), nullptr, 16);
    return RGB(uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V));
}

int32_t ParseRange(const std::string& Option, const std::string& S, int64_t Lo, int64_t Hi) {
    const auto V = ParseInt(S);
    if (!V || *V < Lo || *V > Hi)
        throw EUsage(Option + ": expected a whole number from " + std::to_string(Lo) + " to " + std::to_string(Hi) +
                     ", got \"" + S + "\"");
    return static_cast<int32_t>(*V);
}

bool EndsWith(std::string S, const std::string& Suffix) {
    for (auto& c : S) c = char(std::tolower(static_cast<unsigned char>(c)));
    return S.size() >= Suffix.size() && S.compare(S.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

TOptions ParseArgs(int argc, char** argv, bool& Help) {
    TOptions O;
    for (int i = 1; i < argc; ++i) {
        const std::string A = argv[i];
        if (A == "-h" || A == "--help") {
            Help = true;
            return O;
        }
        auto Value = [&]() -> std::string {
            if (i + 1 >= argc) throw EUsage(A + ": missing value");
            return argv[++i];
        };
        if (A == "--text") O.Text = Value();
        else if (A == "--font") O.Font = Value();
        else if (A == "--size") O.Size = ParseRange(A, Value(), 1, 1000);
        else if (A == "--color") O.Color = ParseColor(A, Value());
        else if (A == "--background") O.Background = ParseColor(A, Value());
        else if (A == "--width") O.Width = ParseRange(A, Value(), 1, 20000);
        else if (A == "--height") O.Height = ParseRange(A, Value(), 1, 20000);
        else if (A == "-o" || A == "--output") O.Output = Value();
        else throw EUsage("unknown option \"" + A + "\" (see --help)");
    }
    if (O.Output.empty()) throw EUsage("no output file given (-o FILE)");
    if (!EndsWith(O.Output, ".bmp") && !EndsWith(O.Output, ".png"))
        throw EUsage("-o: the output file must end in .bmp or .png");
    return O;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions O;
    try {
        bool Help = false;
        O = ParseArgs(argc, argv, Help);
        if (Help) {
            std::fputs(Usage, stdout);
            return 0;
        }
    } catch (const EUsage& E) {
        std::fprintf(stderr, "kalvero-render: %s\n", E.what());
        return 2;
    }

    try {
        TBitmap Image(1, 1, TPixelFormat::pf24bit);
        TCanvas& Canvas = Image.Canvas();
        Canvas.Font.SetName(O.Font);
        Canvas.Font.SetSize(O.Size);
        Canvas.Font.SetColor(O.Color);
        TArtFont Renderer(&Canvas);
        const std::u16string Text = Utf8ToUtf16(O.Text);
        TSize Extent;
        Renderer.TextExtent(Text, Extent);
        constexpr int32_t Margin = 8;
        Image.SetSize(O.Width.value_or(Extent.cx + 2 * Margin), O.Height.value_or(Extent.cy + 2 * Margin));
        Canvas.Brush = {O.Background, TBrushStyle::bsSolid};
        Canvas.FillRect(Rect(0, 0, Image.Width(), Image.Height()));
        // Paint over the filled background, as a label does.
        Canvas.Brush.Style = TBrushStyle::bsClear;
        Renderer.Mask().Rasterize(Text);
        const int32_t X = (Image.Width() - Renderer.Mask().Width()) / 2;
        const int32_t Y = (Image.Height() - Renderer.Mask().Height()) / 2;
        Renderer.Blend().BlendColor(X, Y, Canvas.Font.Color(), 100, Renderer.Mask());
        if (EndsWith(O.Output, ".png"))
            SaveAsPng(Image, O.Output);
        else
            SaveAsBmp(Image, O.Output);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "kalvero-render: %s\n", E.what());
        return 1;
    }
    return 0;
}
