// Small conversions between the engine's types and Qt's: colours (0x00BBGGRR
// against QColor), 24-bit bitmaps (B, G, R rows, 4-byte aligned) against
// QImage, and UTF-8 / UTF-16 strings against QString. Header-only.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <cstring>
#include <string>

#include "platform/base/Color.h"
#include "platform/raster/Graphics.h"

namespace kalvero {

// System colours resolve through ColorToRGB first.
inline QColor ToQColor(TColor Color) {
    const uint32_t C = ColorToRGB(Color);
    return QColor(GetRValue(C), GetGValue(C), GetBValue(C));
}

inline TColor FromQColor(const QColor& Color) {
    return RGB(uint8_t(Color.red()), uint8_t(Color.green()), uint8_t(Color.blue()));
}

inline QString ToQString(const std::string& Utf8) { return QString::fromUtf8(Utf8.data(), qsizetype(Utf8.size())); }
inline std::string FromQString(const QString& Text) { return Text.toStdString(); }

inline QString ToQString(const std::u16string& Utf16) {
    return QString(reinterpret_cast<const QChar*>(Utf16.data()), qsizetype(Utf16.size()));
}
inline std::u16string ToU16(const QString& Text) {
    return std::u16string(reinterpret_cast<const char16_t*>(Text.utf16()), size_t(Text.size()));
}

// A copy of a bitmap as a QImage in Format_RGB888 order. An 8-bit bitmap is
// resolved through its palette. An empty bitmap gives a null image.
inline QImage ToQImage(const TBitmap& Bitmap) {
    const int W = Bitmap.Width(), H = Bitmap.Height();
    if (W <= 0 || H <= 0) return {};
    QImage Image(W, H, QImage::Format_RGB888);
    for (int y = 0; y < H; ++y) {
        const uint8_t* Src = Bitmap.ScanLine(y);
        uint8_t* Dst = Image.scanLine(y);
        if (Bitmap.PixelFormat() == TPixelFormat::pf24bit) {
            for (int x = 0; x < W; ++x, Src += 3, Dst += 3) {
                Dst[0] = Src[2];
                Dst[1] = Src[1];
                Dst[2] = Src[0];
            }
        } else {
            for (int x = 0; x < W; ++x, ++Src, Dst += 3) {
                const TPaletteEntry& E = Bitmap.Palette()[*Src];
                Dst[0] = E.peRed;
                Dst[1] = E.peGreen;
                Dst[2] = E.peBlue;
            }
        }
    }
    return Image;
}

}  // namespace kalvero
