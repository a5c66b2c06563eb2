// Image export: which format a filter or a file name asks for, the extension
// correction of the save dialog's name, handing the pixels to a writer, and
// the message of an export or render that ran out of memory.
#include <string>

#include "core/ArtSettings.h"
#include "platform/base/Exceptions.h"
#include "platform/codecs/ImageWriters.h"

namespace kalvero {

// The index counts from 1, so 0, a negative number or anything above 6 gives nullopt, and the
// caller has to handle that case.
std::optional<TExportFormat> ExportFormatFromFilter(int32_t FilterIndex) {
    switch (FilterIndex) {
        case 1: return TExportFormat::efJpeg;
        case 2: return TExportFormat::efGif;
        case 3: return TExportFormat::efBmp;
        case 4: return TExportFormat::efPng;
        case 5: return TExportFormat::efWebp;
        case 6: return TExportFormat::efAvif;
        default: return std::nullopt;
    }
}

// The dot is included and the letters are lower case, the form FileNameExtension returns, so the
// two can be compared directly.
const char* ExportExtension(TExportFormat Format) {
    switch (Format) {
        case TExportFormat::efJpeg: return ".jpg";
        case TExportFormat::efGif: return ".gif";
        case TExportFormat::efBmp: return ".bmp";
        case TExportFormat::efPng: return ".png";
        case TExportFormat::efWebp: return ".webp";
        case TExportFormat::efAvif: return ".avif";
    }
    return "";
}

namespace {

// Where the extension of Path's file name part starts, or npos without one.
size_t ExtensionStart(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    const size_t NameStart = Slash == std::string::npos ? 0 : Slash + 1;
    const size_t Dot = Path.find_last_of('.');
    // A dot before the last slash belongs to a folder: in "out.d/logo" the dot is at 3 and the
    // name starts at 6, so there is no extension.
    return Dot == std::string::npos || Dot < NameStart ? std::string::npos : Dot;
}

}  // namespace

// The extension with its dot, or an empty string when the name has none. Only A to Z are lowered,
// so the result does not depend on the locale and the bytes of UTF-8 characters stay as they are.
std::string FileNameExtension(const std::string& Path) {
    const size_t Start = ExtensionStart(Path);
    if (Start == std::string::npos) return {};
    std::string Ext = Path.substr(Start);
    for (char& C : Ext)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return Ext;
}

// Wanted needs its dot and lower-case letters to match. The case of Path does not matter: "a.PNG"
// is returned untouched for ".png". Otherwise whatever follows the last dot is replaced, so for
// ".png" both "a.jpeg" and "a.v2" become "a.png", and a plain "a" gains the extension.
std::string ForceExtension(const std::string& Path, const std::string& Wanted) {
    if (FileNameExtension(Path) == Wanted) return Path;
    const size_t Start = ExtensionStart(Path);
    return (Start == std::string::npos ? Path : Path.substr(0, Start)) + Wanted;
}

// Also takes ".jpeg", which ExportExtension never gives. A missing or unknown extension gives
// nullopt.
std::optional<TExportFormat> ExportFormatFromFileName(const std::string& FileName) {
    const std::string Ext = FileNameExtension(FileName);
    if (Ext == ".jpg" || Ext == ".jpeg") return TExportFormat::efJpeg;
    if (Ext == ".gif") return TExportFormat::efGif;
    if (Ext == ".bmp") return TExportFormat::efBmp;
    if (Ext == ".png") return TExportFormat::efPng;
    if (Ext == ".webp") return TExportFormat::efWebp;
    if (Ext == ".avif") return TExportFormat::efAvif;
    return std::nullopt;
}

// Keep these three in step with the TRgbaImage overload of ExportImage, which accepts the same
// formats and throws for the others.
bool ExportKeepsAlpha(TExportFormat Format) {
    return Format == TExportFormat::efPng || Format == TExportFormat::efWebp || Format == TExportFormat::efAvif;
}

// Only the GIF writer is told about Transparent; for the other formats the flag has no effect.
void ExportImage(const TBitmap& Pixels, const std::string& FileName, TExportFormat Format, bool Transparent,
                 const TImageWriteOptions& Options) {
    switch (Format) {
        case TExportFormat::efJpeg: SaveAsJpeg(Pixels, FileName, Options); return;
        case TExportFormat::efGif: SaveAsGif(Pixels, FileName, Transparent, Options); return;
        case TExportFormat::efBmp: SaveAsBmp(Pixels, FileName, Options); return;
        case TExportFormat::efPng: SaveAsPng(Pixels, FileName, Options); return;
        case TExportFormat::efWebp: SaveAsWebp(Pixels, FileName, Options); return;
        case TExportFormat::efAvif: SaveAsAvif(Pixels, FileName, Options); return;
    }
}

void ExportImage(const TRgbaImage& Image, const std::string& FileName, TExportFormat Format,
                 const TImageWriteOptions& Options) {
    switch (Format) {
        case TExportFormat::efWebp: SaveAsWebp(Image, FileName, Options); return;
        case TExportFormat::efAvif: SaveAsAvif(Image, FileName, Options); return;
        case TExportFormat::efPng: SaveAsPng(Image, FileName, Options); return;
        // JPEG, GIF and BMP end here, with a message such as "No alpha in .gif images".
        default: throw Exception(std::string("No alpha in ") + ExportExtension(Format) + " images");
    }
}

std::string OutOfMemoryMessage(int32_t Width, int32_t Height) {
    return "out of memory while rendering " + std::to_string(Width) + " × " + std::to_string(Height);
}

}  // namespace kalvero
