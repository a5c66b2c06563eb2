// The text mask composed glyph by glyph, without the work bitmap.
//
// On the black work bitmap a glyph drawn in white leaves its own coverage
// wherever it is alone: the blend (D * (255 - C) + 255 * C) / 255 gives C
// itself when D is 0, and a coverage of 0 leaves a pixel as it is. A mask
// pixel is its 3 x 3 block's weighted sum shifted once, and each work byte
// adds to one block by itself alone; so where no two glyphs ink the same work
// pixel, the block sums of the whole drawing are the sums of each glyph's
// block sums, and those depend only on the glyph and on where it lies modulo
// 3 on each axis (its phase, one of nine). They are made once per glyph and
// phase, kept, and added into a row of 16-bit sums that is shifted into the
// mask at the end.
//
// The glyphs that do ink a pixel of another glyph, and those that reach past
// the work bitmap's edges (they are cut there), are drawn as the work bitmap
// would have them, in their order, onto a black patch of bytes just large
// enough for them, whose block sums are then added as well: the others ink
// none of their pixels, so the patch holds exactly those pixels of the work
// bitmap. A text that takes more than glyph images (underline, strike-out,
// glyphs too large to keep) draws on the work bitmap as ever.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/kernels/CoverageKernels.h"
#include "render/ArtMask.h"
#include "render/kernels/MaskKernels.h"

namespace kalvero {

namespace {

// The side of a block: work pixels per mask pixel on each axis.
constexpr int32_t Block = 3;
// Bytes of block sums and spans kept per thread; a render that finds the
// store past this empties it first.
constexpr size_t GlyphSumsBudget = size_t(32) << 20;
// The pairs of glyph boxes compared per glyph at most before the text goes
// to the work bitmap instead (a text of very many lines).
constexpr size_t PairsPerGlyph = 64;

// Scratch kept between renders while it stays this small; larger blocks go
// after the render, as the work bitmap does.
constexpr size_t KeptScratchBytes = size_t(1) << 20;
// Sum rows are padded with zeros to a multiple of this many values, which
// the adding kernel takes without a value alone.
constexpr int32_t SumPadding = 8;

// A glyph's block sums at one phase: Width x Rows sums, Stride apart (the
// padding 0), the top-left one over the block that holds the glyph's
// top-left pixel.
struct TGlyphSums {
    int32_t Width = 0;
    int32_t Rows = 0;
    int32_t Stride = 0;
    std::vector<uint16_t> Sums;
};

// The inked columns of one row of a glyph: First .. End - 1 (none when End
// is not above First).
struct TInkSpan {
    int32_t First = 0;
    int32_t End = 0;
};

struct TSumsKey {
    const void* Id;
    int32_t Phase;  // x phase * 3 + y phase
    friend bool operator==(const TSumsKey&, const TSumsKey&) = default;
};

struct TSumsKeyHash {
    size_t operator()(const TSumsKey& K) const { return std::hash<const void*>()(K.Id) * 9 + size_t(K.Phase); }
};

// The sums and ink spans kept on this thread, for the glyphs of this
// thread's glyph cache. What they hand out stays valid until the next
// Validate, which starts a render.
class TGlyphSumStore {
public:
    static TGlyphSumStore& Instance() {
        thread_local TGlyphSumStore Store;
        return Store;
    }

    // Forgets every glyph when the glyph cache may have reused an Id, or
    // when the store has grown past its budget.
    void Validate() {
        const uint64_t Generation = GlyphImageGeneration();
        if (Generation == FGeneration && FBytes <= GlyphSumsBudget) return;
        FSums.clear();
        FSpans.clear();
        FBytes = 0;
        FGeneration = Generation;
    }

    // Each row's inked columns.
    const std::vector<TInkSpan>& Spans(const TGlyphImage& Glyph) {
        if (auto It = FSpans.find(Glyph.Id); It != FSpans.end()) return It->second;
        std::vector<TInkSpan> Rows(size_t(Glyph.Rows));
        for (int32_t r = 0; r < Glyph.Rows; ++r) {
            const uint8_t* Row = Glyph.Coverage + size_t(r) * size_t(Glyph.Width);
            int32_t First = 0, End = Glyph.Width;
            while (First < End && Row[First] == 0) ++First;
            while (End > First && Row[End - 1] == 0) --End;
            Rows[size_t(r)] = {First, End};
        }
        FBytes += Rows.size() * sizeof(TInkSpan) + sizeof(Rows);
        return FSpans.emplace(Glyph.Id, std::move(Rows)).first->second;
    }

    const TGlyphSums& Sums(const TGlyphImage& Glyph, int32_t PhaseX, int32_t PhaseY) {
        const TSumsKey Key{Glyph.Id, PhaseX * Block + PhaseY};
        if (auto It = FSums.find(Key); It != FSums.end()) return It->second;
        TGlyphSums S;
        S.Width = (PhaseX + Glyph.Width + Block - 1) / Block;
        S.Rows = (PhaseY + Glyph.Rows + Block - 1) / Block;
        // The glyph on a black patch of whole blocks, at its phase.
        const int32_t PatchW = S.Width * Block;
        FPatch.assign(size_t(PatchW) * size_t(S.Rows * Block), 0);
        for (int32_t r = 0; r < Glyph.Rows; ++r)
            std::memcpy(FPatch.data() + size_t(PhaseY + r) * size_t(PatchW) + size_t(PhaseX),
                        Glyph.Coverage + size_t(r) * size_t(Glyph.Width), size_t(Glyph.Width));
        S.Stride = (S.Width + SumPadding - 1) / SumPadding * SumPadding;
        S.Sums.assign(size_t(S.Stride) * size_t(S.Rows), 0);
        kernels::AddBlockSums(FPatch.data(), PatchW, S.Width, S.Rows, S.Sums.data(), S.Stride);
        if (FPatch.capacity() > KeptScratchBytes) std::vector<uint8_t>().swap(FPatch);
        FBytes += S.Sums.size() * sizeof(uint16_t) + sizeof(TGlyphSums) + sizeof(TSumsKey);
        return FSums.emplace(Key, std::move(S)).first->second;
    }

private:
    std::unordered_map<TSumsKey, TGlyphSums, TSumsKeyHash> FSums;
    std::unordered_map<const void*, std::vector<TInkSpan>> FSpans;
    size_t FBytes = 0;
    uint64_t FGeneration = 0;
    std::vector<uint8_t> FPatch;
};

// Whether two glyphs ink a pixel in common: only where their rows' inked
// spans cross are pixels compared.
bool InkMeets(const TGlyphImage& A, const TGlyphImage& B, TGlyphSumStore& Store) {
    const int64_t X0 = std::max(A.X, B.X), X1 = std::min(A.X + A.Width, B.X + B.Width);
    const int64_t Y0 = std::max(A.Y, B.Y), Y1 = std::min(A.Y + A.Rows, B.Y + B.Rows);
    if (X0 >= X1 || Y0 >= Y1) return false;
    const std::vector<TInkSpan>& SA = Store.Spans(A);
    const std::vector<TInkSpan>& SB = Store.Spans(B);
    for (int64_t y = Y0; y < Y1; ++y) {
        const TInkSpan& a = SA[size_t(y - A.Y)];
        const TInkSpan& b = SB[size_t(y - B.Y)];
        const int64_t From = std::max(A.X + a.First, B.X + b.First), To = std::min(A.X + a.End, B.X + b.End);
        const uint8_t* RowA = A.Coverage + size_t(y - A.Y) * size_t(A.Width);
        const uint8_t* RowB = B.Coverage + size_t(y - B.Y) * size_t(B.Width);
        for (int64_t x = From; x < To; ++x)
            if (RowA[x - A.X] != 0 && RowB[x - B.X] != 0) return true;
    }
    return false;
}

// Marks in Drawn every glyph whose ink meets another's; false when that
// takes more comparisons than the text is worth.
bool MarkMeeting(const std::vector<TGlyphImage>& Glyphs, std::vector<uint8_t>& Drawn, std::vector<uint32_t>& Order,
                 TGlyphSumStore& Store) {
    Order.resize(Glyphs.size());
    std::iota(Order.begin(), Order.end(), 0u);
    std::sort(Order.begin(), Order.end(), [&](uint32_t a, uint32_t b) { return Glyphs[a].X < Glyphs[b].X; });
    const size_t Limit = PairsPerGlyph * Glyphs.size();
    size_t Pairs = 0;
    for (size_t i = 0; i < Order.size(); ++i) {
        const TGlyphImage& A = Glyphs[Order[i]];
        for (size_t j = i + 1; j < Order.size() && Glyphs[Order[j]].X < A.X + A.Width; ++j) {
            if (++Pairs > Limit) return false;
            const uint32_t a = Order[i], b = Order[j];
            if ((Drawn[a] && Drawn[b]) || !InkMeets(A, Glyphs[b], Store)) continue;
            Drawn[a] = Drawn[b] = 1;
        }
    }
    return true;
}

// Per-thread scratch of a render, trimmed after it (KeptScratchBytes).
struct TScratch {
    std::vector<TGlyphImage> Glyphs;
    std::vector<uint8_t> Drawn;
    std::vector<uint32_t> Order;
    std::vector<uint16_t> Sums;
    std::vector<uint8_t> Patch;

    void Trim() {
        const auto Let = [](auto& V) {
            if (V.capacity() * sizeof(V[0]) > KeptScratchBytes) std::decay_t<decltype(V)>().swap(V);
        };
        Let(Glyphs), Let(Drawn), Let(Order), Let(Sums), Let(Patch);
    }
};

TScratch& Scratch() {
    thread_local TScratch S;
    return S;
}

}  // namespace

bool TArtMask::ComposeGlyphs(const TLogFont& Font, const std::u16string& Text, int32_t X, int32_t Y, TAlignment Align,
                             int32_t LetterSpacing, const TTextStroke& Stroke, const TTextSetting& Setting,
                             TColorGlyphs* ColorGlyphs) {
    if (FScale != Block) return false;
    if (FWidth <= 0 || FHeight <= 0) return true;
    const int64_t WorkW = int64_t(FWidth) * Block, WorkH = int64_t(FHeight) * Block;
    TScratch& S = Scratch();
    const struct TTrim {
        TScratch& S;
        ~TTrim() { S.Trim(); }
    } Trim{S};
    if (!TextGlyphImages(int32_t(WorkW), int32_t(WorkH), X, Y, Font, Text, Align, Stroke, LetterSpacing, S.Glyphs,
                         Setting, ColorGlyphs))
        return false;
    const std::vector<TGlyphImage>& Glyphs = S.Glyphs;

    // Drawn: the glyphs that go onto the patch, those cut by the edges first.
    S.Drawn.assign(Glyphs.size(), 0);
    for (size_t i = 0; i < Glyphs.size(); ++i) {
        const TGlyphImage& G = Glyphs[i];
        S.Drawn[i] = G.X < 0 || G.Y < 0 || G.X + G.Width > WorkW || G.Y + G.Rows > WorkH;
    }
    TGlyphSumStore& Store = TGlyphSumStore::Instance();
    Store.Validate();
    if (!MarkMeeting(Glyphs, S.Drawn, S.Order, Store)) return false;

    // The work pixels each glyph leaves ink on, cut to the work bitmap; the
    // blocks they reach, whose sums are made, and the patch of the drawn.
    struct TBox {
        int64_t X0, Y0, X1, Y1;
        void Add(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
            X0 = std::min(X0, x0), Y0 = std::min(Y0, y0), X1 = std::max(X1, x1), Y1 = std::max(Y1, y1);
        }
        bool Empty() const { return X0 >= X1 || Y0 >= Y1; }
    };
    TBox Patch{WorkW, WorkH, 0, 0};
    for (size_t i = 0; i < Glyphs.size(); ++i) {
        const TGlyphImage& G = Glyphs[i];
        const int64_t X0 = std::max<int64_t>(G.X, 0), X1 = std::min(G.X + G.Width, WorkW);
        const int64_t Y0 = std::max<int64_t>(G.Y, 0), Y1 = std::min(G.Y + G.Rows, WorkH);
        if (S.Drawn[i] && X0 < X1 && Y0 < Y1) Patch.Add(X0, Y0, X1, Y1);
    }
    TBox Blocks{FWidth, FHeight, 0, 0};
    for (size_t i = 0; i < Glyphs.size(); ++i) {
        const TGlyphImage& G = Glyphs[i];
        if (S.Drawn[i]) continue;
        Blocks.Add(G.X / Block, G.Y / Block, (G.X + G.Width + Block - 1) / Block, (G.Y + G.Rows + Block - 1) / Block);
    }
    // The patch in whole blocks; every drawn glyph is cut to the work
    // bitmap, as DrawText cuts it, and so lies inside.
    const TBox PatchBlocks{Patch.X0 / Block, Patch.Y0 / Block, (Patch.X1 + Block - 1) / Block,
                           (Patch.Y1 + Block - 1) / Block};
    if (!Patch.Empty()) Blocks.Add(PatchBlocks.X0, PatchBlocks.Y0, PatchBlocks.X1, PatchBlocks.Y1);

    // The sums of those blocks, rows with room for the padding of a glyph's
    // sums at their end; the mask around them stays empty (cleared whole in
    // one go, alignment bytes and all, rather than row by row).
    std::memset(FBits.data(), 0, size_t(FStride) * size_t(FHeight));
    if (Blocks.Empty()) return true;
    uint8_t* Top = ScanLine(0);
    const ptrdiff_t Step = -ptrdiff_t(FStride);
    const int64_t BoxW = Blocks.X1 - Blocks.X0, BoxH = Blocks.Y1 - Blocks.Y0;
    const size_t SumStride = size_t(BoxW) + SumPadding;
    S.Sums.assign(SumStride * size_t(BoxH), 0);
    const auto SumsAt = [&](int64_t BX, int64_t BY) {
        return S.Sums.data() + size_t(BY - Blocks.Y0) * SumStride + size_t(BX - Blocks.X0);
    };

    for (size_t i = 0; i < Glyphs.size(); ++i) {
        if (S.Drawn[i]) continue;
        const TGlyphImage& G = Glyphs[i];
        const int64_t BX = G.X / Block, BY = G.Y / Block;
        const TGlyphSums& Own = Store.Sums(G, int32_t(G.X - BX * Block), int32_t(G.Y - BY * Block));
        kernels::AddSums(SumsAt(BX, BY), ptrdiff_t(SumStride), Own.Sums.data(), Own.Stride, Own.Stride, Own.Rows);
    }

    if (!Patch.Empty()) {
        const int64_t OX = PatchBlocks.X0 * Block, OY = PatchBlocks.Y0 * Block;
        const int64_t PatchW = (PatchBlocks.X1 - PatchBlocks.X0) * Block;
        S.Patch.assign(size_t(PatchW) * size_t((PatchBlocks.Y1 - PatchBlocks.Y0) * Block), 0);
        for (size_t i = 0; i < Glyphs.size(); ++i) {
            if (!S.Drawn[i]) continue;
            const TGlyphImage& G = Glyphs[i];
            const int64_t X0 = std::max<int64_t>(G.X, 0), X1 = std::min(G.X + G.Width, WorkW);
            const int64_t Y0 = std::max<int64_t>(G.Y, 0), Y1 = std::min(G.Y + G.Rows, WorkH);
            if (X0 >= X1 || Y0 >= Y1) continue;
            kernels::MixCoverageRows(S.Patch.data() + size_t(Y0 - OY) * size_t(PatchW) + size_t(X0 - OX), PatchW,
                                     G.Coverage + size_t(Y0 - G.Y) * size_t(G.Width) + size_t(X0 - G.X), G.Width,
                                     int32_t(X1 - X0), int32_t(Y1 - Y0), 255);
        }
        kernels::AddBlockSums(S.Patch.data(), PatchW, int32_t(PatchBlocks.X1 - PatchBlocks.X0),
                              int32_t(PatchBlocks.Y1 - PatchBlocks.Y0), SumsAt(PatchBlocks.X0, PatchBlocks.Y0),
                              ptrdiff_t(SumStride));
    }

    kernels::ShiftSums(S.Sums.data(), ptrdiff_t(SumStride), int32_t(BoxW), int32_t(BoxH),
                       Top + Blocks.Y0 * Step + Blocks.X0, Step);
    return true;
}

}  // namespace kalvero
