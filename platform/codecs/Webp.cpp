// WebP files written through libwebp (SaveAsWebp, declared in ImageWriters.h):
// lossless by default, lossy at a quality. The pixels go to libwebp as ARGB
// words, which its lossless coder takes as they are and its lossy coder turns
// into YUV itself; the bytes it makes are written to the stream as they come.
#include <webp/encode.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/Exceptions.h"
#include "platform/codecs/CodecsPriv.h"
#include "platform/codecs/ImageWriters.h"

namespace kalvero {

using namespace codecs;

namespace {

// The format's limit: width and height are stored in 14 bits.
constexpr int32_t MaxWebpSide = WEBP_MAX_DIMENSION;

// The lossless coder's effort: method 1 of 0..6 and quality (effort) 0 of
// 100. Method 0 skips the search for a predictor of each block and gives
// larger files than the PNG for smooth images (a blurred, graded scene: 72 KB
// against its PNG's 59 KB and method 1's 16 KB); the higher methods and
// efforts take as long or longer for files a few per cent smaller at most.
constexpr int LosslessMethod = 1;
constexpr float LosslessEffort = 0;

std::string WebpReason(WebPEncodingError Error) {
    switch (Error) {
        case VP8_ENC_OK: return "no error";
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
        case VP8_ENC_ERROR_NULL_PARAMETER:
        case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid settings";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "bad image size";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "the image is too detailed for lossy WebP at this quality";
        case VP8_ENC_ERROR_BAD_WRITE: return "the file could not be written";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be larger than 4 GB";
        case VP8_ENC_ERROR_USER_ABORT: return "stopped";
        case VP8_ENC_ERROR_LAST: break;
    }
    return "error " + std::to_string(int(Error));
}

// Where libwebp's bytes go, and the system's error when the stream refused them.
struct TWebpSink {
    std::FILE* Stream = nullptr;
    int SystemError = 0;
};

int WebpWrite(const uint8_t* Data, size_t Size, const WebPPicture* Picture) {
    auto* Sink = static_cast<TWebpSink*>(Picture->custom_ptr);
    if (Size == 0 || std::fwrite(Data, 1, Size, Sink->Stream) == Size) return 1;
    Sink->SystemError = errno;
    return 0;
}

// Frees the picture's pixels on every path out.
struct TWebpPicture {
    WebPPicture Picture;
    TWebpPicture() { WebPPictureInit(&Picture); }
    ~TWebpPicture() { WebPPictureFree(&Picture); }
    TWebpPicture(const TWebpPicture&) = delete;
    TWebpPicture& operator=(const TWebpPicture&) = delete;
};

// Refuses what the format cannot hold before anything touches the disk.
void CheckWebpSize(int32_t Width, int32_t Height, const std::string& FileName) {
    CheckNotEmpty(Width, Height, FileName);
    if (Width > MaxWebpSide || Height > MaxWebpSide)
        RaiseEncoderError(FileName, "WebP encoder: the image is " + std::to_string(Width) + " x " +
                                        std::to_string(Height) + " pixels; a WebP image is at most " +
                                        std::to_string(MaxWebpSide) + " x " + std::to_string(MaxWebpSide));
}

// Fill writes the ARGB words of row y into its second argument.
template <typename TFill>
void SaveWebp(int32_t Width, int32_t Height, const std::string& FileName, const TImageWriteOptions& Options,
              TFill Fill) {
    CheckWebpSize(Width, Height, FileName);
    if (Options.WebpQuality != WebpLossless && (Options.WebpQuality < 1 || Options.WebpQuality > 100))
        RaiseEncoderError(FileName,
                          "WebP encoder: the quality " + std::to_string(Options.WebpQuality) + " is not in 1..100");
    WebPConfig Config;
    if (!WebPConfigInit(&Config)) RaiseEncoderError(FileName, "WebP encoder: the library does not match its header");
    if (Options.WebpQuality == WebpLossless) {
        Config.lossless = 1;
        Config.method = LosslessMethod;
        Config.quality = LosslessEffort;
        Config.exact = 1;  // keep the colour under transparent pixels, as the PNG does
    } else {
        Config.quality = float(Options.WebpQuality);
        Config.use_sharp_yuv = 1;
    }
    TWebpPicture Owned;
    WebPPicture& Picture = Owned.Picture;
    Picture.use_argb = 1;
    Picture.width = Width;
    Picture.height = Height;
    if (!WebPPictureAlloc(&Picture)) RaiseEncoderError(FileName, "WebP encoder: out of memory");
    for (int32_t y = 0; y < Height; ++y) Fill(y, Picture.argb + size_t(y) * Picture.argb_stride);
    Save(FileName, Options, [&](std::FILE* Stream) {
        TWebpSink Sink{Stream};
        Picture.writer = WebpWrite;
        Picture.custom_ptr = &Sink;
        if (!WebPEncode(&Config, &Picture))
            RaiseEncoderError(
                FileName, WriteFailure(Stream, Sink.SystemError, "WebP encoder: " + WebpReason(Picture.error_code)));
    });
}

}  // namespace

void SaveAsWebp(const TBitmap& Bitmap, const std::string& FileName, const TImageWriteOptions& Options) {
    CheckWebpSize(Bitmap.Width(), Bitmap.Height(), FileName);
    const TBgrRows Rows(Bitmap);
    SaveWebp(Rows.Width(), Rows.Height(), FileName, Options, [&](int32_t y, uint32_t* Out) {
        const uint8_t* P = Rows[y];
        for (int32_t x = 0; x < Rows.Width(); ++x, P += 3)
            Out[x] = 0xFF000000u | uint32_t(P[2]) << 16 | uint32_t(P[1]) << 8 | P[0];
    });
}

void SaveAsWebp(const TRgbaImage& Image, const std::string& FileName, const TImageWriteOptions& Options) {
    CheckWebpSize(Image.Width, Image.Height, FileName);
    const size_t RowBytes = static_cast<size_t>(Image.Width) * 4;
    if (Image.Pixels.size() != RowBytes * Image.Height) throw Exception("The RGBA pixels do not match the image size");
    SaveWebp(Image.Width, Image.Height, FileName, Options, [&](int32_t y, uint32_t* Out) {
        const uint8_t* P = Image.Pixels.data() + RowBytes * y;
        for (int32_t x = 0; x < Image.Width; ++x, P += 4)
            Out[x] = uint32_t(P[3]) << 24 | uint32_t(P[0]) << 16 | uint32_t(P[1]) << 8 | P[2];
    });
}

}  // namespace kalvero
