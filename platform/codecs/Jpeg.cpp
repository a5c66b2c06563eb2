// JPEG files: baseline and progressive JPEGs read into a TRasterImage through
// libjpeg-turbo (CMYK ones converted), and baseline JFIF files written
// (SaveAsJpeg, declared in ImageWriters.h).
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <memory>
#include <string>

#include "platform/codecs/CodecsPriv.h"
#include "platform/codecs/ImageWriters.h"

namespace kalvero {

using namespace codecs;

// ---------------------------------------------------------------------------
// Reading (libjpeg-turbo), set up like the PNG reader in Png.cpp: the setjmp
// lives in a function whose own locals are all trivial, so the jump back from
// libjpeg skips no destructor; what it fills in lives in the caller.

namespace {

struct TJpegError {
    jpeg_error_mgr Pub;
    jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr Info) {
    auto* E = reinterpret_cast<TJpegError*>(Info->err);
    Info->err->format_message(Info, E->Message);
    std::longjmp(E->Jump, 1);
}

// Image data that stops before the image does, at the end of the file or at
// the end marker, decodes to grey with only a warning; treat it as the error
// it is. (A header could otherwise claim 8000 x 8000 pixels for a few bytes.)
// A segment that stops short at a restart marker or at the next scan loses
// only what it held, and decoding goes on.
void JpegEmitMessage(j_common_ptr Info, int Level) {
    if (Level >= 0 || !Info->is_decompressor) return;
    const int Code = Info->err->msg_code;
    const int Marker = reinterpret_cast<j_decompress_ptr>(Info)->unread_marker;
    if (Code == JWRN_JPEG_EOF || (Code == JWRN_HIT_MARKER && Marker == JPEG_EOI)) Info->err->error_exit(Info);
}

// Each scan of a progressive file is one more pass over all coefficients of
// its components, and a few bytes can repeat a scan thousands of times: an
// encoder's progression has ten or twenty scans, so past MaxJpegScans the
// file is refused. libjpeg calls the monitor at every row of coefficients.
constexpr int MaxJpegScans = 256;

void JpegProgress(j_common_ptr Info) {
    const auto* D = reinterpret_cast<j_decompress_ptr>(Info);
    if (Info->is_decompressor && D->input_scan_number > MaxJpegScans) {
        auto* E = reinterpret_cast<TJpegError*>(Info->err);
        std::snprintf(E->Message, sizeof E->Message, "more than %d scans", MaxJpegScans);
        std::longjmp(E->Jump, 1);
    }
}

struct TJpegContext {
    jpeg_decompress_struct Info;
    TJpegError Error;
    jpeg_progress_mgr Progress;
    const std::string* FileName = nullptr;
    std::unique_ptr<TRasterImage>* Result = nullptr;
    bool Created = false;
};

bool DecodeJpegCore(TJpegContext& C, const uint8_t* Data, size_t Size) {
    if (setjmp(C.Error.Jump)) return false;
    jpeg_create_decompress(&C.Info);
    C.Created = true;
    // Progressive files keep all coefficients; bound libjpeg's own memory too.
    // No marker is saved (jpeg_save_markers is never called): APPn and COM
    // segments are skipped unread whatever length they claim.
    C.Info.mem->max_memory_to_use = long(MaxPictureBytes * 2);
    C.Progress = {};
    C.Progress.progress_monitor = JpegProgress;
    C.Info.progress = &C.Progress;
    jpeg_mem_src(&C.Info, Data, static_cast<unsigned long>(Size));
    jpeg_read_header(&C.Info, TRUE);
    CheckPictureSize(*C.FileName, C.Info.image_width, C.Info.image_height);
    const bool Cmyk = C.Info.jpeg_color_space == JCS_CMYK || C.Info.jpeg_color_space == JCS_YCCK;
    C.Info.out_color_space = Cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&C.Info);
    if (C.Info.output_components != 4) ERREXIT(&C.Info, JERR_CONVERSION_NOTIMPL);

    const int32_t Width = int32_t(C.Info.output_width), Height = int32_t(C.Info.output_height);
    *C.Result = std::make_unique<TRasterImage>(Width, Height);
    TRasterImage* Image = C.Result->get();
    while (C.Info.output_scanline < C.Info.output_height) {
        uint8_t* Row = Image->ScanLine(int32_t(C.Info.output_scanline));
        JSAMPROW Rows[1] = {Row};
        jpeg_read_scanlines(&C.Info, Rows, 1);
        if (!Cmyk) continue;
        // Adobe writes CMYK inverted (0 = full ink); others plain.
        const bool Inverted = C.Info.saw_Adobe_marker;
        for (int32_t x = 0; x < Width; ++x) {
            uint8_t* P = Row + size_t(x) * 4;
            int Cy = P[0], M = P[1], Ye = P[2], K = P[3];
            if (!Inverted) Cy = 255 - Cy, M = 255 - M, Ye = 255 - Ye, K = 255 - K;
            P[0] = uint8_t((Ye * K + 127) / 255);
            P[1] = uint8_t((M * K + 127) / 255);
            P[2] = uint8_t((Cy * K + 127) / 255);
            P[3] = 255;
        }
    }
    jpeg_finish_decompress(&C.Info);
    return true;
}

}  // namespace

std::unique_ptr<TRasterImage> codecs::DecodeJpeg(const TBytes& Data, const std::string& FileName) {
    std::unique_ptr<TRasterImage> Result;
    TJpegContext C;
    C.FileName = &FileName;
    C.Result = &Result;
    C.Info.err = jpeg_std_error(&C.Error.Pub);
    C.Error.Pub.error_exit = JpegErrorExit;
    C.Error.Pub.emit_message = JpegEmitMessage;
    C.Error.Message[0] = 0;
    struct TGuard {
        TJpegContext& C;
        ~TGuard() {
            if (C.Created) jpeg_destroy_decompress(&C.Info);
        }
    } Guard{C};
    if (Data.empty()) RaiseDamaged(FileName, "the file is empty");
    if (!DecodeJpegCore(C, Data.data(), Data.size())) RaiseDamaged(FileName, C.Error.Message);
    return Result;
}

// ---------------------------------------------------------------------------
// Writing. libjpeg reports errors by longjmp: the encoder runs in a function
// of its own that holds no C++ objects, so the jump skips no destructor; the
// error text it returns is turned into an exception by the caller.

namespace {

struct TJpegWriteError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    int SystemError = 0;
};

void JpegWriteErrorExit(j_common_ptr Info) {
    auto* Error = reinterpret_cast<TJpegWriteError*>(Info->err);
    Error->SystemError = errno;
    (*Info->err->format_message)(Info, Error->Message);
    std::longjmp(Error->Jump, 1);
}

void JpegSilence(j_common_ptr) {}

bool EncodeJpeg(std::FILE* Stream, const uint8_t* const* Rows, int32_t Width, int32_t Height, int Quality,
                TJpegWriteError* Error) {
    jpeg_compress_struct Info{};
    Info.err = jpeg_std_error(&Error->Manager);
    Error->Manager.error_exit = JpegWriteErrorExit;
    Error->Manager.output_message = JpegSilence;
    Error->Message[0] = '\0';
    if (setjmp(Error->Jump)) {
        jpeg_destroy_compress(&Info);
        return false;
    }
    jpeg_create_compress(&Info);
    jpeg_stdio_dest(&Info, Stream);
    Info.image_width = static_cast<JDIMENSION>(Width);
    Info.image_height = static_cast<JDIMENSION>(Height);
    Info.input_components = 3;
    Info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&Info);  // YCbCr, JFIF header, Huffman tables, no progression
    // At 100 the scale factor is 0, so every entry of both tables becomes 1.
    jpeg_set_quality(&Info, Quality, TRUE);
    for (int c = 0; c < Info.num_components; ++c) {
        Info.comp_info[c].h_samp_factor = 1;
        Info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&Info, TRUE);
    while (Info.next_scanline < Info.image_height) {
        JSAMPROW Row = const_cast<JSAMPROW>(Rows[Info.next_scanline]);
        jpeg_write_scanlines(&Info, &Row, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    return true;
}

}  // namespace

void SaveAsJpeg(const TBitmap& Bitmap, const std::string& FileName, const TImageWriteOptions& Options) {
    CheckNotEmpty(Bitmap.Width(), Bitmap.Height(), FileName);
    const TBgrRows Rows(Bitmap);
    Save(FileName, Options, [&](std::FILE* Stream) {
        TJpegWriteError Error;
        if (!EncodeJpeg(Stream, Rows.Rows(), Rows.Width(), Rows.Height(), Options.JpegQuality, &Error))
            RaiseEncoderError(FileName, WriteFailure(Stream, Error.SystemError, Error.Message));
    });
}

}  // namespace kalvero
