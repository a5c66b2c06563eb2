// AVIF files written through libavif (SaveAsAvif, declared in ImageWriters.h).
// The pixels are converted to 8-bit YCbCr 4:4:4 (or kept as G, B, R planes
// for a lossless file) by libavif, encoded by libaom into memory, and the
// whole file is then written to the stream.
#include <avif/avif.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Exceptions.h"
#include "platform/codecs/CodecsPriv.h"
#include "platform/codecs/ImageWriters.h"

namespace kalvero {

using namespace codecs;

namespace {

// libavif's speed of 0..10 (see ImageWriters.h); one encoder thread.
constexpr int AvifSpeed = 8;
constexpr int AvifThreads = 1;

struct TAvifImageFree {
    void operator()(avifImage* Image) const { avifImageDestroy(Image); }
};
struct TAvifEncoderFree {
    void operator()(avifEncoder* Encoder) const { avifEncoderDestroy(Encoder); }
};
struct TAvifOutput {
    avifRWData Data = AVIF_DATA_EMPTY;
    TAvifOutput() = default;
    ~TAvifOutput() { avifRWDataFree(&Data); }
    TAvifOutput(const TAvifOutput&) = delete;
    TAvifOutput& operator=(const TAvifOutput&) = delete;
};

[[noreturn]] void RaiseAvif(const std::string& FileName, const std::string& What, avifResult Result,
                            const char* Detail = nullptr) {
    std::string Reason = "AVIF encoder: " + What + ": " + avifResultToString(Result);
    if (Detail && *Detail) Reason += std::string(" (") + Detail + ")";
    RaiseEncoderError(FileName, Reason);
}

// libaom when libavif has it, so that the bytes do not depend on which other
// AV1 encoders are installed; otherwise whichever libavif picks.
avifCodecChoice EncoderChoice() {
    return avifCodecName(AVIF_CODEC_CHOICE_AOM, AVIF_CODEC_FLAG_CAN_ENCODE) ? AVIF_CODEC_CHOICE_AOM
                                                                            : AVIF_CODEC_CHOICE_AUTO;
}

// The AV1 quantiser of a quality 1..100: 100 gives 0 (lossless), 1 gives 62.
int Quantizer(int32_t Quality) {
    return ((100 - Quality) * (AVIF_QUANTIZER_WORST_QUALITY - AVIF_QUANTIZER_LOSSLESS) + 50) / 100;
}

// Pixels: Width x Height, packed rows of Format (BGR or RGBA). Alpha: give the
// file an alpha plane.
void SaveAvif(int32_t Width, int32_t Height, const uint8_t* Pixels, avifRGBFormat Format, bool Alpha,
              const std::string& FileName, const TImageWriteOptions& Options) {
    if (Options.AvifQuality < 1 || Options.AvifQuality > 100)
        RaiseEncoderError(FileName,
                          "AVIF encoder: the quality " + std::to_string(Options.AvifQuality) + " is not in 1..100");
    const bool Lossless = Options.AvifQuality == 100;
    std::unique_ptr<avifImage, TAvifImageFree> Image(
        avifImageCreate(uint32_t(Width), uint32_t(Height), 8, AVIF_PIXEL_FORMAT_YUV444));
    if (!Image) RaiseEncoderError(FileName, "AVIF encoder: out of memory");
    Image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    Image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    Image->matrixCoefficients = Lossless ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT601;
    Image->yuvRange = AVIF_RANGE_FULL;

    avifRGBImage Rgb;
    avifRGBImageSetDefaults(&Rgb, Image.get());
    Rgb.format = Format;
    Rgb.depth = 8;
    Rgb.ignoreAlpha = Alpha ? AVIF_FALSE : AVIF_TRUE;
    Rgb.pixels = const_cast<uint8_t*>(Pixels);
    Rgb.rowBytes = uint32_t(Width) * avifRGBFormatChannelCount(Format);
    if (const avifResult Result = avifImageRGBToYUV(Image.get(), &Rgb); Result != AVIF_RESULT_OK)
        RaiseAvif(FileName, "cannot convert the colours", Result);

    std::unique_ptr<avifEncoder, TAvifEncoderFree> Encoder(avifEncoderCreate());
    if (!Encoder) RaiseEncoderError(FileName, "AVIF encoder: out of memory");
    Encoder->codecChoice = EncoderChoice();
    Encoder->maxThreads = AvifThreads;
    Encoder->speed = AvifSpeed;
    Encoder->minQuantizer = Encoder->maxQuantizer = Quantizer(Options.AvifQuality);
    Encoder->minQuantizerAlpha = Encoder->maxQuantizerAlpha = Quantizer(Options.AvifQuality);
    TAvifOutput Output;
    if (const avifResult Result = avifEncoderWrite(Encoder.get(), Image.get(), &Output.Data); Result != AVIF_RESULT_OK)
        RaiseAvif(FileName, "cannot encode", Result, Encoder->diag.error);

    Save(FileName, Options, [&](std::FILE* Stream) {
        errno = 0;
        if (std::fwrite(Output.Data.data, 1, Output.Data.size, Stream) != Output.Data.size)
            RaiseEncoderError(FileName, WriteFailure(Stream, errno, "AVIF encoder: cannot write the file"));
    });
}

}  // namespace

void SaveAsAvif(const TBitmap& Bitmap, const std::string& FileName, const TImageWriteOptions& Options) {
    CheckNotEmpty(Bitmap.Width(), Bitmap.Height(), FileName);
    const TBgrRows Rows(Bitmap);
    const size_t RowBytes = size_t(Rows.Width()) * 3;
    std::vector<uint8_t> Packed(RowBytes * Rows.Height());
    for (int32_t y = 0; y < Rows.Height(); ++y) std::memcpy(Packed.data() + RowBytes * y, Rows[y], RowBytes);
    SaveAvif(Rows.Width(), Rows.Height(), Packed.data(), AVIF_RGB_FORMAT_BGR, false, FileName, Options);
}

void SaveAsAvif(const TRgbaImage& Image, const std::string& FileName, const TImageWriteOptions& Options) {
    CheckNotEmpty(Image.Width, Image.Height, FileName);
    const size_t RowBytes = static_cast<size_t>(Image.Width) * 4;
    if (Image.Pixels.size() != RowBytes * Image.Height) throw Exception("The RGBA pixels do not match the image size");
    bool Opaque = true;
    for (size_t i = 3; i < Image.Pixels.size() && Opaque; i += 4) Opaque = Image.Pixels[i] == 255;
    SaveAvif(Image.Width, Image.Height, Image.Pixels.data(), AVIF_RGB_FORMAT_RGBA, !Opaque, FileName, Options);
}

}  // namespace kalvero
