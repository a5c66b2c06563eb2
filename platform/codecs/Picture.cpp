// Loading pictures: reading a picture file whole, handing it to the decoder
// of its extension, and TPicture, the holder of one graphic.
#include "platform/codecs/Picture.h"

#include "platform/base/Exceptions.h"
#include "platform/codecs/Bmp.h"
#include "platform/codecs/CodecsPriv.h"
#include "platform/io/FileRead.h"

namespace kalvero {

using namespace codecs;

// ---------------------------------------------------------------------------
// Reading files

void codecs::RaiseDamaged(const std::string& FileName, const std::string& Reason) {
    throw EInvalidGraphic("Cannot load the picture \"" + ShortName(FileName) + "\": " + Reason);
}

// Refuses a picture of Width x Height before anything is allocated for it.
void codecs::CheckPictureSize(const std::string& FileName, int64_t Width, int64_t Height) {
    if (Width <= 0 || Height <= 0) RaiseDamaged(FileName, "the image has no pixels");
    if (Width > MaxPictureBytes / 4 || Width * Height > MaxPictureBytes / 4)
        RaiseDamaged(FileName,
                     std::to_string(Width) + " x " + std::to_string(Height) + " pixels is too large a picture");
}

namespace {

std::string LowerCase(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return S;
}

// The extension after the last dot of the file name, without the dot.
std::string FileExtension(const std::string& FileName) {
    const size_t Slash = FileName.find_last_of('/');
    const size_t Dot = FileName.find_last_of('.');
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return std::string();
    return FileName.substr(Dot + 1);
}

TBytes ReadWholeFile(const std::string& FileName) {
    // No picture within the limit is stored in more bytes than its pixels
    // take, give or take its headers.
    TBytes Data;
    TReadResult Read = ReadRegularFile(FileName, uint64_t(MaxPictureBytes) + (uint64_t(1) << 20), Data);
    if (Read.Fault == TReadFault::rfTooLarge) RaiseDamaged(FileName, Read.Reason);
    if (Read.Fault == TReadFault::rfRead) throw EFileError("Cannot read file \"" + ShortName(FileName) + "\"");
    if (!Read) {
        char& First = Read.Reason[0];  // a sentence, as the system's own reasons are
        if (First >= 'a' && First <= 'z') First = char(First - 'a' + 'A');
        throw EFileError("Cannot open file \"" + ShortName(FileName) + "\". " + Read.Reason);
    }
    return Data;
}

// The lower-case extension of a picture file name; raises for an unknown one.
std::string PictureKind(const std::string& FileName) {
    const std::string Ext = FileExtension(FileName);
    if (Ext.empty())
        throw EInvalidGraphic("The picture file \"" + FileName +
                              "\" has no extension (bmp, ico, jpg, jpeg, gif or png)");
    const std::string Kind = LowerCase(Ext);
    if (Kind != "bmp" && Kind != "ico" && Kind != "jpg" && Kind != "jpeg" && Kind != "gif" && Kind != "png")
        throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", Ext));
    return Kind;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading

std::unique_ptr<TGraphic> LoadGraphicFromFile(const std::string& FileName) {
    PictureKind(FileName);  // an unknown extension is refused before the file is read
    return LoadGraphicFromBytes(ReadWholeFile(FileName), FileName);
}

std::unique_ptr<TGraphic> LoadGraphicFromBytes(const TBytes& Data, const std::string& FileName) {
    const std::string Kind = PictureKind(FileName);
    if (Kind == "bmp") return DecodeBmp(Data.data(), Data.size(), FileName);
    if (Kind == "ico") return DecodeIcon(Data, FileName);
    if (Kind == "gif") return DecodeGif(Data, FileName);
    if (Kind == "png") return DecodePng(Data.data(), Data.size(), FileName, false);
    return DecodeJpeg(Data, FileName);
}

// ---------------------------------------------------------------------------
// TPicture

TPicture::~TPicture() = default;

void TPicture::Changed() {
    if (OnChange) OnChange(this);
}

void TPicture::SetGraphic(const TGraphic* Value) {
    // Copy first: Value may be the graphic held now.
    std::unique_ptr<TGraphic> Copy = Value ? Value->Clone() : nullptr;
    FGraphic = std::move(Copy);
    Changed();
}

void TPicture::LoadFromFile(const std::string& FileName) {
    std::unique_ptr<TGraphic> Loaded = LoadGraphicFromFile(FileName);
    FGraphic = std::move(Loaded);
    Changed();
}

void TPicture::Assign(const TPersistent* Source) {
    if (!Source) {
        SetGraphic(nullptr);
    } else if (const auto* Picture = dynamic_cast<const TPicture*>(Source)) {
        SetGraphic(Picture->Graphic());
    } else if (const auto* Graphic = dynamic_cast<const TGraphic*>(Source)) {
        SetGraphic(Graphic);
    } else {
        AssignError(Source);
    }
}

}  // namespace kalvero
