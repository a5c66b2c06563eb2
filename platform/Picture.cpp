#include "platform/Picture.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fstream>

#include "platform/BmpReader.h"
#include "platform/Exceptions.h"
#include "platform/FileRead.h"

namespace kalvero {

namespace {

using TBytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Compositing

// Straight alpha over the destination: dst + (src - dst) * a / 255, rounded.
// The exact value is never a half (255 is odd), so adding 127 rounds it.
inline uint8_t BlendByte(int Dst, int Src, int A) { return uint8_t((Dst * 255 + (Src - Dst) * A + 127) / 255); }

// Writes one B, G, R, A pixel over pixel X of a surface row.
inline void PutPixel(TBitmap& Surface, uint8_t* Row, int32_t X, int B, int G, int R, int A) {
    if (A == 0) return;
    if (Surface.PixelFormat() == TPixelFormat::pf24bit) {
        uint8_t* P = Row + size_t(X) * 3;
        if (A == 255) {
            P[0] = uint8_t(B);
            P[1] = uint8_t(G);
            P[2] = uint8_t(R);
        } else {
            P[0] = BlendByte(P[0], B, A);
            P[1] = BlendByte(P[1], G, A);
            P[2] = BlendByte(P[2], R, A);
        }
        return;
    }
    if (A != 255) {
        const TPaletteEntry& E = Surface.Palette()[Row[X]];
        B = BlendByte(E.peBlue, B, A);
        G = BlendByte(E.peGreen, G, A);
        R = BlendByte(E.peRed, R, A);
    }
    Row[X] = Surface.NearestIndex(RGB(uint8_t(R), uint8_t(G), uint8_t(B)));
}

// The part of [Start, Start + Length) inside [0, Limit), as [First, Last).
inline void ClipSpan(int64_t Start, int64_t Length, int64_t Limit, int64_t& First, int64_t& Last) {
    First = std::max<int64_t>(Start, 0);
    Last = std::min<int64_t>(Start + Length, Limit);
}

// ---------------------------------------------------------------------------
// Resampling
//
// One axis at a time: each destination pixel is a weighted sum of a run of
// source pixels, weights in units of 1/4096 that add up to exactly 4096, so a
// flat area stays exactly flat. Enlarging interpolates linearly between pixel
// centres; shrinking averages the source area a destination pixel covers.

constexpr int WeightOne = 4096;

struct TTaps {
    std::vector<int32_t> First;   // first source index of each destination pixel
    std::vector<int32_t> Offset;  // start of its weights in Weights; one extra entry at the end
    std::vector<int32_t> Weights;

    // The source pixels any destination pixel reads are [Begin(), End()):
    // both ends of the runs only move forward along the destination.
    int32_t Begin() const { return First.front(); }
    int32_t End() const { return First.back() + (Offset.back() - Offset[Offset.size() - 2]); }
};

inline int64_t FloorDiv(int64_t A, int64_t B) {
    const int64_t Q = A / B;
    return (A % B != 0 && (A < 0) != (B < 0)) ? Q - 1 : Q;
}

// Taps for destination pixels D0 .. D1 - 1 of a destination DestLen long,
// showing a source SrcLen long.
TTaps MakeTaps(int64_t SrcLen, int64_t DestLen, int64_t D0, int64_t D1) {
    TTaps T;
    T.First.reserve(size_t(D1 - D0));
    T.Offset.reserve(size_t(D1 - D0 + 1));
    for (int64_t d = D0; d < D1; ++d) {
        T.Offset.push_back(int32_t(T.Weights.size()));
        const size_t Start = T.Weights.size();
        int64_t First;
        if (DestLen >= SrcLen) {
            // The centre of d in source pixels is ((2d + 1) * SrcLen - DestLen) / (2 * DestLen).
            const int64_t Num = (2 * d + 1) * SrcLen - DestLen, Den = 2 * DestLen;
            const int64_t I0 = FloorDiv(Num, Den);
            const int64_t Frac = Num - I0 * Den;
            const int32_t W1 = int32_t((Frac * WeightOne + Den / 2) / Den);
            if (I0 < 0) {
                First = 0;
                T.Weights.push_back(WeightOne);
            } else if (I0 + 1 >= SrcLen || W1 == 0) {
                First = std::min<int64_t>(I0, SrcLen - 1);
                T.Weights.push_back(WeightOne);
            } else if (W1 == WeightOne) {
                First = I0 + 1;
                T.Weights.push_back(WeightOne);
            } else {
                First = I0;
                T.Weights.push_back(WeightOne - W1);
                T.Weights.push_back(W1);
            }
        } else {
            // d covers [d * SrcLen, (d + 1) * SrcLen) in units of 1 / DestLen;
            // source pixel i covers [i * DestLen, (i + 1) * DestLen).
            const int64_t A = d * SrcLen, B = (d + 1) * SrcLen;
            First = A / DestLen;
            const int64_t Last = std::min<int64_t>((B - 1) / DestLen, SrcLen - 1);
            int32_t Sum = 0;
            size_t Largest = Start;
            for (int64_t i = First; i <= Last; ++i) {
                const int64_t Overlap = std::min(B, (i + 1) * DestLen) - std::max(A, i * DestLen);
                const int32_t W = int32_t((Overlap * WeightOne + SrcLen / 2) / SrcLen);
                T.Weights.push_back(W);
                Sum += W;
                if (W > T.Weights[Largest]) Largest = T.Weights.size() - 1;
            }
            T.Weights[Largest] += WeightOne - Sum;
        }
        T.First.push_back(int32_t(First));
    }
    T.Offset.push_back(int32_t(T.Weights.size()));
    return T;
}

// Writes a destination pixel from its filtered sums: colour times alpha, and
// alpha times 255, each in units of 1 / (WeightOne * WeightOne).
inline void PutSum(TBitmap& Surface, uint8_t* Row, int32_t X, const int64_t* S) {
    if (S[3] <= 0) return;
    constexpr int64_t Scale = int64_t(WeightOne) * WeightOne;
    // S[3] is alpha * 255 * Scale; colour = S[c] / (alpha * Scale).
    const int A = int((S[3] + Scale * 255 / 2) / (Scale * 255));
    const int B = int(std::min<int64_t>((S[0] * 255 * 2 + S[3]) / (S[3] * 2), 255));
    const int G = int(std::min<int64_t>((S[1] * 255 * 2 + S[3]) / (S[3] * 2), 255));
    const int R = int(std::min<int64_t>((S[2] * 255 * 2 + S[3]) / (S[3] * 2), 255));
    PutPixel(Surface, Row, X, B, G, R, A);
}

// Both orders of the two passes over Image, for destination rows Y0 .. Y1 - 1
// and columns X0 onwards (Cols and Rows hold their taps). Filtering runs on
// premultiplied values, colour times alpha and alpha times 255, so
// transparent pixels lend no colour to their neighbours. Every sum is an
// exact integer (a pass's sums stay below 4096 * 255 * 255 < 2^31), so both
// orders give the same bytes.

// Across first: each source row the rows need, filtered to the destination's
// width, then the rows summed down. The source rows of successive destination
// rows only move down and share two rows at most, so with the last two
// filtered rows kept no row is filtered twice.
void StretchAcrossFirst(const TRasterImage& Image, TBitmap& Surface, const TTaps& Cols, const TTaps& Rows, int64_t X0,
                        int64_t Y0, int64_t Y1) {
    const size_t OutW = Cols.First.size();
    std::vector<int32_t> Across(2 * OutW * 4);
    int32_t Held[2] = {-1, -1};
    auto AcrossRow = [&](int32_t SrcY) -> const int32_t* {
        int32_t* const Start = Across.data() + size_t(SrcY & 1) * OutW * 4;
        if (Held[SrcY & 1] == SrcY) return Start;
        Held[SrcY & 1] = SrcY;
        const uint8_t* In = Image.ScanLine(SrcY);
        int32_t* Out = Start;
        for (size_t d = 0; d < OutW; ++d, Out += 4) {
            int32_t S0 = 0, S1 = 0, S2 = 0, S3 = 0;
            const uint8_t* P = In + size_t(Cols.First[d]) * 4;
            for (int32_t k = Cols.Offset[d]; k < Cols.Offset[d + 1]; ++k, P += 4) {
                const int32_t W = Cols.Weights[size_t(k)], A = P[3];
                S0 += W * (P[0] * A);
                S1 += W * (P[1] * A);
                S2 += W * (P[2] * A);
                S3 += W * (A * 255);
            }
            Out[0] = S0, Out[1] = S1, Out[2] = S2, Out[3] = S3;
        }
        return Start;
    };

    std::vector<int64_t> Sum(OutW * 4);
    for (int64_t y = Y0; y < Y1; ++y) {
        const size_t r = size_t(y - Y0);
        std::fill(Sum.begin(), Sum.end(), 0);
        int32_t SrcY = Rows.First[r];
        for (int32_t k = Rows.Offset[r]; k < Rows.Offset[r + 1]; ++k, ++SrcY) {
            const int64_t W = Rows.Weights[size_t(k)];
            if (W == 0) continue;
            const int32_t* In = AcrossRow(SrcY);
            for (size_t i = 0; i < Sum.size(); ++i) Sum[i] += W * In[i];
        }
        uint8_t* Row = Surface.ScanLine(int32_t(y));
        for (size_t d = 0; d < OutW; ++d) PutSum(Surface, Row, int32_t(X0 + int64_t(d)), &Sum[d * 4]);
    }
}

// Down first: for each destination row, its source rows summed at the width
// of the source columns the destination reads, then filtered across.
void StretchDownFirst(const TRasterImage& Image, TBitmap& Surface, const TTaps& Cols, const TTaps& Rows, int64_t X0,
                      int64_t Y0, int64_t Y1) {
    const size_t OutW = Cols.First.size();
    const int32_t ColBegin = Cols.Begin();
    const size_t SrcCols = size_t(Cols.End() - ColBegin);
    std::vector<int32_t> Down(SrcCols * 4);
    for (int64_t y = Y0; y < Y1; ++y) {
        const size_t r = size_t(y - Y0);
        std::fill(Down.begin(), Down.end(), 0);
        int32_t SrcY = Rows.First[r];
        for (int32_t k = Rows.Offset[r]; k < Rows.Offset[r + 1]; ++k, ++SrcY) {
            const int32_t W = Rows.Weights[size_t(k)];
            if (W == 0) continue;
            const uint8_t* P = Image.ScanLine(SrcY) + size_t(ColBegin) * 4;
            int32_t* D = Down.data();
            for (size_t x = 0; x < SrcCols; ++x, P += 4, D += 4) {
                const int32_t A = P[3];
                D[0] += W * (P[0] * A);
                D[1] += W * (P[1] * A);
                D[2] += W * (P[2] * A);
                D[3] += W * (A * 255);
            }
        }
        uint8_t* Row = Surface.ScanLine(int32_t(y));
        for (size_t d = 0; d < OutW; ++d) {
            int64_t S[4] = {0, 0, 0, 0};
            const int32_t* D = Down.data() + size_t(Cols.First[d] - ColBegin) * 4;
            for (int32_t k = Cols.Offset[d]; k < Cols.Offset[d + 1]; ++k, D += 4) {
                const int64_t W = Cols.Weights[size_t(k)];
                S[0] += W * D[0];
                S[1] += W * D[1];
                S[2] += W * D[2];
                S[3] += W * D[3];
            }
            PutSum(Surface, Row, int32_t(X0 + int64_t(d)), S);
        }
    }
}

// ---------------------------------------------------------------------------
// Reading files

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

[[noreturn]] void RaiseDamaged(const std::string& FileName, const std::string& Reason) {
    throw EInvalidGraphic("Cannot load the picture \"" + FileName + "\": " + Reason);
}

// Refuses a picture of Width x Height before anything is allocated for it.
void CheckPictureSize(const std::string& FileName, int64_t Width, int64_t Height) {
    if (Width <= 0 || Height <= 0) RaiseDamaged(FileName, "the image has no pixels");
    if (Width > MaxPictureBytes / 4 || Width * Height > MaxPictureBytes / 4)
        RaiseDamaged(FileName,
                     std::to_string(Width) + " x " + std::to_string(Height) + " pixels is too large a picture");
}

TBytes ReadWholeFile(const std::string& FileName) {
    // No picture within the limit is stored in more bytes than its pixels
    // take, give or take its headers.
    TBytes Data;
    TReadResult Read = ReadRegularFile(FileName, uint64_t(MaxPictureBytes) + (uint64_t(1) << 20), Data);
    if (Read.Fault == TReadFault::rfTooLarge) RaiseDamaged(FileName, Read.Reason);
    if (Read.Fault == TReadFault::rfRead) throw EFileError("Cannot read file \"" + FileName + "\"");
    if (!Read) {
        char& First = Read.Reason[0];  // a sentence, as the system's own reasons are
        if (First >= 'a' && First <= 'z') First = char(First - 'a' + 'A');
        throw EFileError("Cannot open file \"" + FileName + "\". " + Read.Reason);
    }
    return Data;
}

inline uint32_t Get16(const uint8_t* P) { return uint32_t(P[0]) | (uint32_t(P[1]) << 8); }
inline uint32_t Get32(const uint8_t* P) { return Get16(P) | (Get16(P + 2) << 16); }

// ---------------------------------------------------------------------------
// PNG (libpng). The setjmp lives in a function whose own locals are all
// trivial, so the jump back from libpng skips no destructor; what it fills in
// lives in the caller.

struct TPngContext {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Pos = 0;
    char Message[200] = {};
    const std::string* FileName = nullptr;
    bool Icon = false;
    std::unique_ptr<TRasterImage>* Result = nullptr;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
};

void PngRead(png_structp Png, png_bytep Out, png_size_t Length) {
    auto* C = static_cast<TPngContext*>(png_get_io_ptr(Png));
    if (Length > C->Size - C->Pos) png_error(Png, "unexpected end of file");
    std::memcpy(Out, C->Data + C->Pos, Length);
    C->Pos += Length;
}

void PngError(png_structp Png, png_const_charp Message) {
    auto* C = static_cast<TPngContext*>(png_get_error_ptr(Png));
    std::snprintf(C->Message, sizeof C->Message, "%s", Message);
    png_longjmp(Png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Returns false after a libpng error (message in C.Message). May throw
// EInvalidGraphic for a picture too large; the caller frees libpng's structs.
bool DecodePngCore(TPngContext& C) {
    if (setjmp(png_jmpbuf(C.Png))) return false;
    png_set_read_fn(C.Png, &C, PngRead);
    // Only the pixels are wanted. Every ancillary chunk but tRNS (text,
    // profiles, metadata, private chunks) is skipped unread, in small pieces,
    // so a length that claims gigabytes costs nothing; none of them changes
    // the transformations below. What libpng still allocates for a chunk is
    // bounded, and the size limits are ours.
    png_set_keep_unknown_chunks(C.Png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(C.Png, 1 << 20);
    png_set_user_limits(C.Png, png_uint_32(MaxPictureBytes / 4), png_uint_32(MaxPictureBytes / 4));
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzz builds only: checksums would stop nearly every changed input at
    // its first chunk, before any of the code here runs.
    png_set_crc_action(C.Png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(C.Png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
    png_read_info(C.Png, C.Info);
    const png_uint_32 Width = png_get_image_width(C.Png, C.Info);
    const png_uint_32 Height = png_get_image_height(C.Png, C.Info);
    CheckPictureSize(*C.FileName, Width, Height);

    const int ColorType = png_get_color_type(C.Png, C.Info);
    const int BitDepth = png_get_bit_depth(C.Png, C.Info);
    if (ColorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(C.Png);
    if (ColorType == PNG_COLOR_TYPE_GRAY && BitDepth < 8) png_set_expand_gray_1_2_4_to_8(C.Png);
    if (png_get_valid(C.Png, C.Info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(C.Png);
    if (BitDepth == 16) png_set_scale_16(C.Png);
    if (ColorType == PNG_COLOR_TYPE_GRAY || ColorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(C.Png);
    png_set_bgr(C.Png);
    png_set_filler(C.Png, 0xFF, PNG_FILLER_AFTER);
    const int Passes = png_set_interlace_handling(C.Png);
    png_read_update_info(C.Png, C.Info);
    if (png_get_rowbytes(C.Png, C.Info) != size_t(Width) * 4) png_error(C.Png, "unsupported pixel layout");

    *C.Result = std::make_unique<TRasterImage>(int32_t(Width), int32_t(Height), C.Icon);
    TRasterImage* Image = C.Result->get();
    for (int Pass = 0; Pass < Passes; ++Pass)
        for (png_uint_32 y = 0; y < Height; ++y) png_read_row(C.Png, Image->ScanLine(int32_t(y)), nullptr);
    return true;
}

std::unique_ptr<TRasterImage> DecodePng(const uint8_t* Data, size_t Size, const std::string& FileName, bool Icon) {
    // The size comes first in the file; refuse it before libpng reads on.
    if (Size >= 24 && std::memcmp(Data + 12, "IHDR", 4) == 0) {
        auto Big32 = [](const uint8_t* P) {
            return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
        };
        CheckPictureSize(FileName, Big32(Data + 16), Big32(Data + 20));
    }
    std::unique_ptr<TRasterImage> Result;
    TPngContext C;
    C.Data = Data;
    C.Size = Size;
    C.FileName = &FileName;
    C.Icon = Icon;
    C.Result = &Result;
    C.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &C, PngError, PngWarning);
    if (!C.Png) throw std::bad_alloc();
    struct TGuard {
        TPngContext& C;
        ~TGuard() { png_destroy_read_struct(&C.Png, C.Info ? &C.Info : nullptr, nullptr); }
    } Guard{C};
    C.Info = png_create_info_struct(C.Png);
    if (!C.Info) throw std::bad_alloc();
    if (!DecodePngCore(C)) RaiseDamaged(FileName, C.Message);
    return Result;
}

// ---------------------------------------------------------------------------
// JPEG (libjpeg-turbo), set up like the PNG reader.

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

std::unique_ptr<TRasterImage> DecodeJpeg(const TBytes& Data, const std::string& FileName) {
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
// GIF (giflib): the first image only, on a canvas of the logical screen.

struct TGifInput {
    const uint8_t* Data;
    size_t Size;
    size_t Pos;
};

int GifRead(GifFileType* Gif, GifByteType* Out, int Length) {
    auto* In = static_cast<TGifInput*>(Gif->UserData);
    const size_t N = std::min(size_t(std::max(Length, 0)), In->Size - In->Pos);
    if (N) std::memcpy(Out, In->Data + In->Pos, N);
    In->Pos += N;
    return int(N);
}

std::unique_ptr<TRasterImage> DecodeGif(const TBytes& Data, const std::string& FileName) {
    TGifInput In{Data.data(), Data.size(), 0};
    int Error = 0;
    struct TCloser {
        void operator()(GifFileType* Gif) const {
            int Ignored = 0;
            DGifCloseFile(Gif, &Ignored);
        }
    };
    std::unique_ptr<GifFileType, TCloser> Gif(DGifOpen(&In, GifRead, &Error));
    auto Fail = [&](int Code) { RaiseDamaged(FileName, GifErrorString(Code) ? GifErrorString(Code) : "GIF error"); };
    if (!Gif) Fail(Error);

    int Transparent = -1;
    for (;;) {
        GifRecordType Type;
        if (DGifGetRecordType(Gif.get(), &Type) == GIF_ERROR) Fail(Gif->Error);
        if (Type == TERMINATE_RECORD_TYPE) RaiseDamaged(FileName, "the file holds no image");
        if (Type == EXTENSION_RECORD_TYPE) {
            int Code = 0;
            GifByteType* Ext = nullptr;
            if (DGifGetExtension(Gif.get(), &Code, &Ext) == GIF_ERROR) Fail(Gif->Error);
            if (Code == GRAPHICS_EXT_FUNC_CODE && Ext && Ext[0] >= 4) Transparent = (Ext[1] & 1) ? Ext[4] : -1;
            while (Ext) {
                if (DGifGetExtensionNext(Gif.get(), &Ext) == GIF_ERROR) Fail(Gif->Error);
            }
            continue;
        }
        if (Type != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(Gif.get()) == GIF_ERROR) Fail(Gif->Error);
        const GifImageDesc& Desc = Gif->Image;
        const ColorMapObject* Map = Desc.ColorMap ? Desc.ColorMap : Gif->SColorMap;
        if (!Map) RaiseDamaged(FileName, "the image has no colour table");
        if (Desc.Width <= 0 || Desc.Height <= 0) RaiseDamaged(FileName, "the image has no pixels");
        const int64_t Width = std::max<int64_t>(Gif->SWidth, int64_t(Desc.Left) + Desc.Width);
        const int64_t Height = std::max<int64_t>(Gif->SHeight, int64_t(Desc.Top) + Desc.Height);
        CheckPictureSize(FileName, Width, Height);

        auto Image = std::make_unique<TRasterImage>(int32_t(Width), int32_t(Height));
        std::vector<GifPixelType> Line(size_t(Desc.Width));
        auto ReadRow = [&](int32_t y) {
            if (DGifGetLine(Gif.get(), Line.data(), Desc.Width) == GIF_ERROR) Fail(Gif->Error);
            uint8_t* Out = Image->ScanLine(Desc.Top + y) + size_t(Desc.Left) * 4;
            for (int32_t x = 0; x < Desc.Width; ++x, Out += 4) {
                const int Index = Line[size_t(x)];
                if (Index == Transparent) continue;
                if (Index < Map->ColorCount) {
                    Out[0] = Map->Colors[Index].Blue;
                    Out[1] = Map->Colors[Index].Green;
                    Out[2] = Map->Colors[Index].Red;
                }
                Out[3] = 255;
            }
        };
        if (Desc.Interlace) {
            static constexpr int Start[4] = {0, 4, 2, 1}, Step[4] = {8, 8, 4, 2};
            for (int Pass = 0; Pass < 4; ++Pass)
                for (int32_t y = Start[Pass]; y < Desc.Height; y += Step[Pass]) ReadRow(y);
        } else {
            for (int32_t y = 0; y < Desc.Height; ++y) ReadRow(y);
        }
        return Image;
    }
}

// ---------------------------------------------------------------------------
// ICO: a directory of images, each a PNG or a device-independent bitmap
// without file header whose height counts the colour rows and the 1-bit
// transparency mask (set bit = transparent) below them.

std::unique_ptr<TRasterImage> DecodeIconDib(const uint8_t* P, size_t Size, const std::string& FileName) {
    if (Size < 40 || Get32(P) < 40 || Get32(P) > Size) RaiseDamaged(FileName, "bad icon image header");
    const int64_t Width = int32_t(Get32(P + 4));
    const int64_t FullHeight = int32_t(Get32(P + 8));
    const uint32_t Bits = Get16(P + 14), Compression = Get32(P + 16), ColorsUsed = Get32(P + 32);
    if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 24 && Bits != 32)
        RaiseDamaged(FileName, "unsupported icon colour depth");
    if (Compression != 0) RaiseDamaged(FileName, "unsupported icon compression");
    const int64_t Height = FullHeight / 2;
    CheckPictureSize(FileName, Width, Height);

    size_t Pos = Get32(P);
    uint32_t PaletteSize = 0;
    if (Bits <= 8) {
        PaletteSize = ColorsUsed ? ColorsUsed : (1u << Bits);
        if (PaletteSize > 256) RaiseDamaged(FileName, "bad icon colour table");
    }
    const uint8_t* Palette = P + Pos;
    if (uint64_t(PaletteSize) * 4 > Size - Pos) RaiseDamaged(FileName, "the icon image is cut short");
    Pos += size_t(PaletteSize) * 4;
    const uint64_t Stride = (uint64_t(Width) * Bits + 31) / 32 * 4;
    const uint64_t MaskStride = (uint64_t(Width) + 31) / 32 * 4;
    if (Stride * uint64_t(Height) > Size - Pos) RaiseDamaged(FileName, "the icon image is cut short");
    const uint8_t* Xor = P + Pos;
    Pos += size_t(Stride * uint64_t(Height));
    // A 32-bit image carries its own alpha and may leave the mask out.
    const bool HasMask = MaskStride * uint64_t(Height) <= Size - Pos;
    if (!HasMask && Bits != 32) RaiseDamaged(FileName, "the icon image is cut short");
    const uint8_t* Mask = P + Pos;

    auto Image = std::make_unique<TRasterImage>(int32_t(Width), int32_t(Height), true);
    bool AnyAlpha = false;
    for (int64_t y = 0; y < Height; ++y) {
        const uint8_t* Row = Xor + size_t(Stride * uint64_t(Height - 1 - y));
        uint8_t* Out = Image->ScanLine(int32_t(y));
        for (int64_t x = 0; x < Width; ++x, Out += 4) {
            uint32_t Index = 0;
            switch (Bits) {
                case 1:
                    Index = (Row[x >> 3] >> (7 - (x & 7))) & 1;
                    break;
                case 4:
                    Index = (Row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
                    break;
                case 8:
                    Index = Row[x];
                    break;
                case 24:
                    std::memcpy(Out, Row + x * 3, 3);
                    Out[3] = 255;
                    continue;
                default:
                    std::memcpy(Out, Row + x * 4, 4);
                    AnyAlpha = AnyAlpha || Out[3] != 0;
                    continue;
            }
            if (Index < PaletteSize) std::memcpy(Out, Palette + Index * 4, 3);
            Out[3] = 255;
        }
    }
    // Old 32-bit icons leave the alpha bytes zero and rely on the mask.
    const bool UseMask = HasMask && (Bits != 32 || !AnyAlpha);
    for (int64_t y = 0; y < Height; ++y) {
        uint8_t* Out = Image->ScanLine(int32_t(y));
        const uint8_t* Row = UseMask ? Mask + size_t(MaskStride * uint64_t(Height - 1 - y)) : nullptr;
        for (int64_t x = 0; x < Width; ++x, Out += 4) {
            if (Row) {
                if ((Row[x >> 3] >> (7 - (x & 7))) & 1)
                    Out[0] = Out[1] = Out[2] = Out[3] = 0;
                else
                    Out[3] = 255;
            } else if (Bits == 32 && !AnyAlpha) {
                Out[3] = 255;
            }
        }
    }
    return Image;
}

std::unique_ptr<TRasterImage> DecodeIcon(const TBytes& Data, const std::string& FileName) {
    const size_t Size = Data.size();
    if (Size < 6 || Get16(&Data[0]) != 0 || (Get16(&Data[2]) != 1 && Get16(&Data[2]) != 2))
        RaiseDamaged(FileName, "not an icon file");
    const uint32_t Count = Get16(&Data[4]);
    if (Count == 0) RaiseDamaged(FileName, "the icon file holds no image");
    if (6 + size_t(Count) * 16 > Size) RaiseDamaged(FileName, "the icon directory is cut short");

    // The largest image, then the deepest colours, among those inside the file:
    // a texture shows the most detail when it is stretched least. An entry
    // that starts past the end is passed over as a bad directory entry; one
    // that starts inside and runs past the end means the file was cut short.
    int Best = -1;
    uint64_t BestArea = 0;
    uint32_t BestBits = 0;
    for (uint32_t i = 0; i < Count; ++i) {
        const uint8_t* E = &Data[6 + size_t(i) * 16];
        const uint32_t Width = E[0] ? E[0] : 256, Height = E[1] ? E[1] : 256;
        const uint32_t Bytes = Get32(E + 8), Offset = Get32(E + 12);
        if (Offset < Size && Bytes > Size - Offset) RaiseDamaged(FileName, "the icon file is cut short");
        if (Offset >= Size || Bytes == 0) continue;
        uint32_t Bits = Get16(E + 6);
        if (Bits == 0) Bits = E[2] == 0 ? 8 : E[2] <= 2 ? 1 : E[2] <= 16 ? 4 : 8;
        const uint64_t Area = uint64_t(Width) * Height;
        if (Best < 0 || Area > BestArea || (Area == BestArea && Bits > BestBits)) {
            Best = int(i);
            BestArea = Area;
            BestBits = Bits;
        }
    }
    if (Best < 0) RaiseDamaged(FileName, "the icon directory points outside the file");
    const uint8_t* E = &Data[6 + size_t(Best) * 16];
    const uint8_t* P = &Data[Get32(E + 12)];
    const size_t Bytes = Get32(E + 8);
    static constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (Bytes >= 8 && std::memcmp(P, PngSignature, 8) == 0) return DecodePng(P, Bytes, FileName, true);
    return DecodeIconDib(P, Bytes, FileName);
}

}  // namespace

// ---------------------------------------------------------------------------
// TRasterImage

TRasterImage::TRasterImage(int32_t Width, int32_t Height, bool Icon) : FIcon(Icon) {
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (int64_t(Width) * Height > MaxPictureBytes / 4)
        throw EInvalidGraphic(std::to_string(Width) + " x " + std::to_string(Height) +
                              " pixels is too large a picture");
    FWidth = Width;
    FHeight = Height;
    FPixels = decltype(FPixels)(size_t(Width) * size_t(Height) * 4);
}

bool TRasterImage::HasAlpha() const {
    for (size_t i = 3; i < FPixels.size(); i += 4)
        if (FPixels[i] != 255) return true;
    return false;
}

void TRasterImage::Draw(TCanvas& Target, int32_t X, int32_t Y) const {
    TBitmap* Surface = Target.Surface();
    if (!Surface || Empty()) return;
    int64_t X0, X1, Y0, Y1;
    ClipSpan(X, FWidth, Surface->Width(), X0, X1);
    ClipSpan(Y, FHeight, Surface->Height(), Y0, Y1);
    for (int64_t y = Y0; y < Y1; ++y) {
        uint8_t* Row = Surface->ScanLine(int32_t(y));
        const uint8_t* In = ScanLine(int32_t(y - Y)) + size_t(X0 - X) * 4;
        for (int64_t x = X0; x < X1; ++x, In += 4) PutPixel(*Surface, Row, int32_t(x), In[0], In[1], In[2], In[3]);
    }
}

void TRasterImage::StretchDraw(TCanvas& Target, const TRect& Dest) const {
    TBitmap* Surface = Target.Surface();
    const int64_t DW = int64_t(Dest.Right) - Dest.Left, DH = int64_t(Dest.Bottom) - Dest.Top;
    if (!Surface || Empty() || DW <= 0 || DH <= 0) return;
    int64_t X0, X1, Y0, Y1;
    ClipSpan(Dest.Left, DW, Surface->Width(), X0, X1);
    ClipSpan(Dest.Top, DH, Surface->Height(), Y0, Y1);
    if (X0 >= X1 || Y0 >= Y1) return;
    const TTaps Cols = MakeTaps(FWidth, DW, X0 - Dest.Left, X1 - Dest.Left);
    const TTaps Rows = MakeTaps(FHeight, DH, Y0 - Dest.Top, Y1 - Dest.Top);

    // The cheaper order, counted in multiply-adds. Across first filters every
    // source row read to the destination's width, down first sums each
    // destination row's source rows at the source's width: a tall picture
    // stretched wide goes down first, a wide one stretched tall across first,
    // and the order taken costs one pass over the source pixels read plus the
    // output times its taps.
    const int64_t OutW = X1 - X0, OutH = Y1 - Y0;
    const int64_t RowTaps = int64_t(Rows.Weights.size()), ColTaps = int64_t(Cols.Weights.size());
    const int64_t AcrossCost = int64_t(Rows.End() - Rows.Begin()) * ColTaps + RowTaps * OutW;
    const int64_t DownCost = RowTaps * int64_t(Cols.End() - Cols.Begin()) + OutH * ColTaps;
    if (DownCost < AcrossCost)
        StretchDownFirst(*this, *Surface, Cols, Rows, X0, Y0, Y1);
    else
        StretchAcrossFirst(*this, *Surface, Cols, Rows, X0, Y0, Y1);
}

std::unique_ptr<TGraphic> TRasterImage::Clone() const {
    auto Copy = std::make_unique<TRasterImage>();
    Copy->Assign(this);
    return Copy;
}

void TRasterImage::Assign(const TPersistent* Source) {
    if (const auto* Image = dynamic_cast<const TRasterImage*>(Source)) {
        if (Image == this) return;
        FWidth = Image->FWidth;
        FHeight = Image->FHeight;
        FIcon = Image->FIcon;
        FPixels = Image->FPixels;
        return;
    }
    if (const auto* Bitmap = dynamic_cast<const TBitmap*>(Source)) {
        TRasterImage Copy(Bitmap->Width(), Bitmap->Height());
        for (int32_t y = 0; y < Copy.FHeight; ++y) {
            uint8_t* Out = Copy.ScanLine(y);
            for (int32_t x = 0; x < Copy.FWidth; ++x, Out += 4) {
                const uint32_t C = Bitmap->Pixel(x, y);
                Out[0] = GetBValue(C);
                Out[1] = GetGValue(C);
                Out[2] = GetRValue(C);
                Out[3] = 255;
            }
        }
        FWidth = Copy.FWidth;
        FHeight = Copy.FHeight;
        FIcon = false;
        FPixels = std::move(Copy.FPixels);
        return;
    }
    TGraphic::Assign(Source);
}

// ---------------------------------------------------------------------------
// Loading

namespace {

// The lower-case extension of a picture file name; raises for an unknown one.
std::string PictureKind(const std::string& FileName) {
    const std::string Ext = FileExtension(FileName);
    if (Ext.empty())
        throw EInvalidGraphic("The picture file \"" + FileName + "\" has no extension (bmp, ico, jpg, jpeg, gif or png)");
    const std::string Kind = LowerCase(Ext);
    if (Kind != "bmp" && Kind != "ico" && Kind != "jpg" && Kind != "jpeg" && Kind != "gif" && Kind != "png")
        throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", Ext));
    return Kind;
}

}  // namespace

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
