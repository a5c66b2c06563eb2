// WebP and AVIF files read back with libwebp and libavif, for the tests of
// what the writers and kalvero-render write: the pixels as R, G, B, A bytes
// and what the file says of itself.
#pragma once

#include <avif/avif.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kalvero {

struct TDecodedImage {
    bool Ok = false;
    int Width = 0;
    int Height = 0;
    bool Alpha = false;                            // the file has an alpha channel
    bool Lossless = false;                         // WebP: VP8L; AVIF: the identity matrix, as a lossless file has
    int Depth = 0;                                 // AVIF: bits per sample
    avifPixelFormat Yuv = AVIF_PIXEL_FORMAT_NONE;  // AVIF
    std::vector<uint8_t> Rgba;
};

inline TDecodedImage DecodeWebp(const std::string& Bytes) {
    TDecodedImage D;
    const auto* Data = reinterpret_cast<const uint8_t*>(Bytes.data());
    WebPBitstreamFeatures Features;
    if (WebPGetFeatures(Data, Bytes.size(), &Features) != VP8_STATUS_OK) return D;
    D.Alpha = Features.has_alpha;
    D.Lossless = Features.format == 2;
    uint8_t* Pixels = WebPDecodeRGBA(Data, Bytes.size(), &D.Width, &D.Height);
    if (!Pixels) return D;
    D.Rgba.assign(Pixels, Pixels + size_t(D.Width) * D.Height * 4);
    WebPFree(Pixels);
    D.Ok = true;
    return D;
}

inline TDecodedImage DecodeAvif(const std::string& Bytes) {
    TDecodedImage D;
    const std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> Decoder(avifDecoderCreate(), avifDecoderDestroy);
    const std::unique_ptr<avifImage, void (*)(avifImage*)> Image(avifImageCreateEmpty(), avifImageDestroy);
    if (avifDecoderReadMemory(Decoder.get(), Image.get(), reinterpret_cast<const uint8_t*>(Bytes.data()),
                              Bytes.size()) != AVIF_RESULT_OK)
        return D;
    D.Width = int(Image->width);
    D.Height = int(Image->height);
    D.Alpha = Image->alphaPlane != nullptr;
    D.Lossless = Image->matrixCoefficients == AVIF_MATRIX_COEFFICIENTS_IDENTITY;
    D.Depth = int(Image->depth);
    D.Yuv = Image->yuvFormat;
    avifRGBImage Rgb;
    avifRGBImageSetDefaults(&Rgb, Image.get());
    Rgb.format = AVIF_RGB_FORMAT_RGBA;
    Rgb.depth = 8;
    D.Rgba.resize(size_t(D.Width) * D.Height * 4);
    Rgb.pixels = D.Rgba.data();
    Rgb.rowBytes = uint32_t(D.Width) * 4;
    D.Ok = avifImageYUVToRGB(Image.get(), &Rgb) == AVIF_RESULT_OK;
    return D;
}

// The largest difference of two R, G, B, A images in any channel of any
// pixel whose alpha in A is at least MinAlpha (colours under nearly clear
// pixels count for nothing); alpha itself is compared everywhere.
inline int LargestDifference(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B, int MinAlpha = 0) {
    if (A.size() != B.size()) return 256;
    int Worst = 0;
    for (size_t I = 0; I < A.size(); I += 4) {
        Worst = std::max(Worst, std::abs(A[I + 3] - B[I + 3]));
        if (A[I + 3] < MinAlpha) continue;
        for (size_t C = 0; C < 3; ++C) Worst = std::max(Worst, std::abs(A[I + C] - B[I + C]));
    }
    return Worst;
}

}  // namespace kalvero
