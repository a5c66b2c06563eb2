// What each fuzz target does with one input. The libFuzzer targets in this
// folder and tests/fuzz_regressions_test.cpp call the same functions, so a
// kept finding replays exactly what the fuzzer ran.
//
// An input may be refused with kalvero::Exception (a damaged picture, an
// unreadable file): that is the expected answer to garbage and is swallowed.
// Anything else escapes, and a broken invariant aborts; either is a finding.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ArtSettings.h"
#include "platform/Exceptions.h"
#include "platform/Font.h"
#include "platform/Graphics.h"
#include "platform/IniFile.h"
#include "platform/Picture.h"

namespace kalvero::fuzz {

// Aborts with a message: libFuzzer and the tests both report an abort.
inline void Require(bool Condition, const char* What) {
    if (Condition) return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", What);
    std::abort();
}

// An INI file: every read, then the written text, which must read back to
// itself.
inline void FuzzIniFile(const uint8_t* Data, size_t Size) {
    const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
    const TIniFile Ini = TIniFile::FromBytes("fuzz.ini", Bytes);
    for (const std::string& Section : Ini.ReadSections()) {
        Require(Ini.SectionExists(Section), "a listed section exists");
        for (const std::string& Key : Ini.ReadSection(Section)) {
            Require(Ini.ValueExists(Section, Key), "a listed key exists");
            const std::string Value = Ini.ReadString(Section, Key, "");
            const auto Number = TIniFile::ParseInteger(Value);
            Require(Ini.ReadInteger(Section, Key, 7) == Number.value_or(7), "ReadInteger agrees with ParseInteger");
            Require(Ini.ReadBool(Section, Key, false) == (Number.value_or(0) != 0), "ReadBool agrees");
        }
    }
    const std::string Text = Ini.Text();
    Require(TIniFile::FromBytes("fuzz.ini", Text).Text() == Text, "the written text reads back to itself");
}

// Writes the input to a file of its own for the readers that take a path.
class TScratchFile {
public:
    explicit TScratchFile(const std::string& Extension)
        : FPath((std::filesystem::temp_directory_path() /
                 ("kalvero-fuzz-" + std::to_string(::getpid()) + Extension))
                    .string()) {}
    ~TScratchFile() { std::remove(FPath.c_str()); }
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    const std::string& Write(const uint8_t* Data, size_t Size) {
        std::unique_ptr<std::FILE, decltype(&std::fclose)> File(std::fopen(FPath.c_str(), "wb"), &std::fclose);
        Require(File != nullptr, "the scratch file opens");
        Require(Size == 0 || std::fwrite(Data, 1, Size, File.get()) == Size, "the scratch file is written");
        return FPath;
    }

private:
    std::string FPath;
};

// A .art document: read, loaded into the window's controls, saved and read
// again. The controls a load leaves must hold values the controls allow.
inline void FuzzArtDocument(const uint8_t* Data, size_t Size) {
    TScratchFile File(".art");
    const std::vector<std::string> Families = {"Arial", "DejaVu Sans", "Liberation Serif"};
    try {
        const TArtDocument Doc = ReadArtDocument(File.Write(Data, Size));
        const TArtSettings Loaded = ApplyDocument(TArtSettings(), Doc, Families);
        Require(SizeLimits.Contains(Loaded.Size) && BlurLimits.Contains(Loaded.Blur) &&
                    AlphaLimits.Contains(Loaded.Alpha) && AngleLimits.Contains(Loaded.Angle) &&
                    NoiseLimits.Contains(Loaded.Noise) && SprayLimits.Contains(Loaded.Spray) &&
                    ShadowBlurLimits.Contains(Loaded.ShadowBlur) &&
                    ShadowAlphaLimits.Contains(Loaded.ShadowAlpha) && OffsetLimits.Contains(Loaded.OffsetX) &&
                    OffsetLimits.Contains(Loaded.OffsetY),
                "a load leaves every spin box within its limits");
        Require(Loaded.TextureStyle >= -1 && Loaded.TextureStyle < TextureStyleCount &&
                    Loaded.GradualLayout >= -1 && Loaded.GradualLayout < GradualLayoutCount,
                "a load leaves the lists on an entry or none");
        const std::string Saved = ArtDocumentText(Loaded);
        const TArtDocument Again = ReadArtDocument(File.Write(reinterpret_cast<const uint8_t*>(Saved.data()), Saved.size()));
        ApplyDocument(Loaded, Again, Families);
    } catch (const Exception&) {
    }
}

// A picture file with the given extension ("bmp", "ico", ...), decoded and then
// drawn plainly and stretched onto a small bitmap.
inline void FuzzPicture(const std::string& Extension, const uint8_t* Data, size_t Size) {
    std::unique_ptr<TGraphic> Graphic;
    try {
        Graphic = LoadGraphicFromBytes(std::vector<uint8_t>(Data, Data + Size), "fuzz." + Extension);
    } catch (const Exception&) {
        return;
    }
    Require(Graphic != nullptr, "a load without an error gives a graphic");
    Require(Graphic->Width() > 0 && Graphic->Height() > 0, "a decoded picture has pixels");
    Require(int64_t(Graphic->Width()) * Graphic->Height() * 4 <= MaxPictureBytes, "a decoded picture is within the limit");
    TBitmap Surface(24, 16);
    Graphic->Draw(Surface.Canvas(), -3, 2);
    Graphic->StretchDraw(Surface.Canvas(), Rect(2, -1, 21, 13));
    TBitmap Indexed(9, 7, TPixelFormat::pf8bit);
    Graphic->StretchDraw(Indexed.Canvas(), Rect(0, 0, 40, 5));
}

// A text of any UTF-16 code units (little-endian pairs after two bytes that
// pick the face, size, styles, turn and alignment): measured, drawn onto a
// bitmap of its measured size, and checked for warnings. Several lines, every
// bidirectional class, unpaired surrogates and control characters come through
// here.
inline void FuzzTextLayout(const uint8_t* Data, size_t Size) {
    if (Size < 2) return;
    const uint8_t Flags = Data[0], Turn = Data[1];
    std::u16string Text;
    for (size_t i = 2; i + 1 < Size; i += 2) Text.push_back(char16_t(Data[i] | (Data[i + 1] << 8)));
    static const char* const Faces[] = {"DejaVu Sans", "Liberation Sans", "Liberation Serif", "NoSuchFont"};
    TLogFont Font;
    Font.lfFaceName = Faces[Flags & 3];
    Font.lfItalic = (Flags & 4) != 0;
    Font.lfWeight = (Flags & 8) ? FW_BOLD : FW_NORMAL;
    Font.lfUnderline = (Flags & 16) != 0;
    Font.lfHeight = -(6 + 5 * (Flags >> 5));
    Font.lfEscapement = (Turn & 0x80) ? (Turn & 0x7F) * 30 : 0;
    const TAlignment Align = TAlignment(Turn % 3);

    const TSize Extent = MeasureText(Font, Text);
    Require(Extent.cx >= 0 && Extent.cy > 0, "a measure is a size");
    Require(MeasureText(Font, Text) == Extent, "measuring twice gives the same size");
    TextWarnings(Font, Text);
    if (int64_t(Extent.cx) * Extent.cy > (int64_t(1) << 22)) return;  // drawing it says nothing new
    TBitmap Surface(Extent.cx + 8, Extent.cy + 8, TPixelFormat::pf8bit);
    DrawText(Surface, 4, 4, Font, Text, clWhite, Align);
}

}  // namespace kalvero::fuzz
