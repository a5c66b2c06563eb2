#include "editor/core/HeadlessArt.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/Controls.h"
#include "platform/Exceptions.h"
#include "render/ArtLabel.h"

namespace kalvero {

THeadlessArt::THeadlessArt(int32_t Width, int32_t Height)
    : FPanel(std::make_unique<TWinControl>()), FLabel(std::make_unique<TArtLabel>(nullptr)) {
    // The preview panel: its colour is what a transparent label shows through.
    FPanel->SetColor(clBtnFace);
    FPanel->SetClientRect(Rect(0, 0, Width, Height));
    FLabel->SetParent(FPanel.get());
    SetupPreviewLabel(*FLabel);
}

THeadlessArt::~THeadlessArt() = default;

void THeadlessArt::Apply(const TArtSettings& S) {
    TArtTexture& Texture = FLabel->Effect().FontEffect().Texture();
    const std::string Wanted = S.Texture ? S.TextureFile : std::string();
    if (Wanted != FTextureFile) {
        // The picture's notifications wait for the one render below.
        FLabel->BeginUpdate();
        struct TUnlock {
            TArtLabel& Label;
            ~TUnlock() { Label.EndUpdate(); }
        } Unlock{*FLabel};
        Texture.SetPicture(nullptr);
        FTextureFile.clear();
        if (!Wanted.empty()) {
            struct stat Info {};
            if (::stat(Wanted.c_str(), &Info) != 0)
                throw EFileError("Cannot load texture " + Wanted + ": " + std::strerror(errno));
            Texture.Picture().LoadFromFile(Wanted);
            FTextureFile = Wanted;
        }
    }
    ApplySettingsToLabel(S, *FLabel);
    // A label renders for the first time at its first repaint.
    if (FLabel->RenderCount() == 0) {
        TBitmap Surface;
        FLabel->PrepareSurface(Surface);
        FLabel->PaintTo(Surface);
    }
}

void THeadlessArt::Export(const std::string& FileName, TExportFormat Format) { ExportLabel(*FLabel, FileName, Format); }

}  // namespace kalvero
