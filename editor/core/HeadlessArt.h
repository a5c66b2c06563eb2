// A preview label without a window, for kalvero-render and batch jobs: the
// label is configured as the editor configures its preview, takes settings
// exactly as the editor's UpdateArt gives them, and exports what it shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editor/core/ArtSettings.h"

namespace kalvero {

class TWinControl;

class THeadlessArt {
public:
    // A label of Width x Height pixels with the editor's start-up configuration.
    THeadlessArt(int32_t Width, int32_t Height);
    ~THeadlessArt();
    THeadlessArt(const THeadlessArt&) = delete;
    THeadlessArt& operator=(const THeadlessArt&) = delete;

    TArtLabel& Label() { return *FLabel; }

    // Applies S to the label and renders once. When S has the texture on and
    // names a picture, the picture is loaded first (kept between calls while
    // the path stays); a missing or unreadable picture raises EFileError or
    // EInvalidGraphic naming the file, and the label keeps an empty texture.
    void Apply(const TArtSettings& S);

    // Writes what the label shows (see ExportLabel).
    void Export(const std::string& FileName, TExportFormat Format);

private:
    std::unique_ptr<TWinControl> FPanel;
    std::unique_ptr<TArtLabel> FLabel;
    std::string FTextureFile;  // the picture now in the label's texture
};

}  // namespace kalvero
