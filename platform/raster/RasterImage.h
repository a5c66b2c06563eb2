// Raster images: TRasterImage, the 32-bit picture every reader decodes into,
// drawn over a TBitmap at its own size or stretched into a rectangle, and the
// limit on the size of a picture (MaxPictureBytes) that every reader checks
// before it allocates.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/raster/Graphics.h"

namespace kalvero {

// Pictures whose pixels would need more than this many bytes are refused
// before anything is allocated.
constexpr int64_t MaxPictureBytes = int64_t(256) << 20;

// Zeroed storage for a vector sized once, at construction: calloc's blocks,
// with value-initialised elements left as they come. A large block is fresh
// pages from the system that take no memory until written, so a file that
// declares a large picture but holds few rows costs only the rows decoded.
// (A vector grown in place would keep stale bytes in its new elements.)
template <class T>
struct TZeroedAllocator {
    using value_type = T;
    TZeroedAllocator() = default;
    template <class U>
    TZeroedAllocator(const TZeroedAllocator<U>&) noexcept {}
    T* allocate(size_t Count) {
        void* P = std::calloc(Count, sizeof(T));
        if (!P) throw std::bad_alloc();
        return static_cast<T*>(P);
    }
    void deallocate(T* P, size_t) noexcept { std::free(P); }
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... TArgs>
    void construct(U* P, TArgs&&... Args) {
        ::new (static_cast<void*>(P)) U(std::forward<TArgs>(Args)...);
    }
    template <class U>
    bool operator==(const TZeroedAllocator<U>&) const noexcept {
        return true;
    }
};

// A decoded raster image: 4 bytes per pixel (B, G, R, A), straight alpha,
// rows top first. Draw and StretchDraw blend over a 24-bit surface (an 8-bit
// one takes the nearest palette index) and are clipped to it. StretchDraw
// interpolates when enlarging and averages areas when shrinking, with alpha
// premultiplied; icons stretch like any other image.
class TRasterImage : public TGraphic {
public:
    TRasterImage() = default;
    // Transparent black pixels; raises EInvalidGraphic above MaxPictureBytes.
    TRasterImage(int32_t Width, int32_t Height, bool Icon = false);

    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    bool IsIcon() const override { return FIcon; }
    void Draw(TCanvas& Target, int32_t X, int32_t Y) const override;
    void StretchDraw(TCanvas& Target, const TRect& Dest) const override;
    std::unique_ptr<TGraphic> Clone() const override;
    // From another TRasterImage, or from a TBitmap (opaque); anything else is refused.
    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return FIcon ? "TIcon" : "TRasterImage"; }

    uint8_t* ScanLine(int32_t Y) { return FPixels.data() + size_t(Y) * size_t(FWidth) * 4; }
    const uint8_t* ScanLine(int32_t Y) const { return FPixels.data() + size_t(Y) * size_t(FWidth) * 4; }
    // True when any pixel is not fully opaque.
    bool HasAlpha() const;

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FIcon = false;
    std::vector<uint8_t, TZeroedAllocator<uint8_t>> FPixels;
};

}  // namespace kalvero
