// Pictures: a holder for at most one graphic, and loading one from a file by
// its extension (bmp, ico, jpg, jpeg, gif: first frame, png). Decoded pictures
// are 32-bit images with straight alpha (TRasterImage); bitmaps and JPEGs are
// opaque, icons and images with an alpha channel or a transparent colour draw
// with it.
//
// Decoding goes through libpng, libjpeg-turbo and giflib; BMP files, icon
// directories and their headerless bitmaps are read by our own code. Each
// format has its file here (Png.cpp, Jpeg.cpp, Gif.cpp, Bmp.cpp, Ico.cpp).
// Every reader checks the declared size against MaxPictureBytes before it
// allocates, and a damaged file raises EInvalidGraphic naming the file.
// Metafiles (wmf, emf) are not read: no maintained library renders them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/raster/Graphics.h"
#include "platform/raster/RasterImage.h"

namespace kalvero {

// Decodes a picture file by extension; raises EInvalidGraphic for a name
// without one, an unknown extension ("Unknown picture file extension (.%s)"),
// a damaged file or one too large, and EFileError for a file that cannot be
// read. Only pixels are read: metadata (text, profiles, markers) is skipped
// unread whatever size it claims, so a damaged file costs the decoders little
// beyond the pixels it declares, and those only as they are decoded.
std::unique_ptr<TGraphic> LoadGraphicFromFile(const std::string& FileName);
// Decodes Data as LoadGraphicFromFile decodes the file FileName: the format
// comes from FileName's extension and the messages name it.
std::unique_ptr<TGraphic> LoadGraphicFromBytes(const std::vector<uint8_t>& Data, const std::string& FileName);

class TPicture : public TPersistent {
public:
    TPicture() = default;
    ~TPicture() override;

    // The held graphic, or nullptr.
    TGraphic* Graphic() const { return FGraphic.get(); }
    // Holds a copy of Value (nullptr empties the picture). Every call reports
    // one change.
    void SetGraphic(const TGraphic* Value);
    int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }
    bool Empty() const { return !FGraphic || FGraphic->Empty(); }

    // Replaces the graphic with the decoded file; on failure the picture is
    // unchanged, reports nothing, and the error propagates.
    void LoadFromFile(const std::string& FileName);

    // From a TPicture (a copy of its graphic), a TGraphic (a copy) or nullptr
    // (empties); anything else is refused.
    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TPicture"; }

    // Called once after every change.
    std::function<void(TPicture*)> OnChange;

private:
    void Changed();
    std::unique_ptr<TGraphic> FGraphic;
};

}  // namespace kalvero
