// The renderer keeps the masks of its last render: whatever it reuses, a
// render must give the bytes a renderer without a past gives, in the target
// and in Mask(), and draw the same random numbers.
#include "render/ArtMaskCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Exceptions.h"
#include "platform/base/Random.h"
#include "render/ArtFontEx.h"

using namespace kalvero;

namespace {

// Two lines of different widths, so that the canvas's TextAlign shows.
const std::u16string BaseText = u"Kalvero\nart";

// One render's settings, applied on top of the base ones.
using TChange = std::function<void(TCanvas&, TArtEffect&, std::u16string& Text)>;

// A target and a renderer drawing into it, with the base settings: shadow and
// text blur on, so that both cached masks are blurred ones.
struct TRig {
    // Target has to stay declared before Renderer: members are built in that order, and Renderer
    // takes the address of Target's canvas when it is built.
    TBitmap Target{200, 110};
    TArtFontEx Renderer{&Target.Canvas()};
    std::u16string Text = BaseText;

    // Base runs after the settings above it, so it can override them. A rig built with Layered
    // keeps the blur and shadow set here and adds the layers on top.
    explicit TRig(const TChange& Base = {}) {
        TCanvas& C = Target.Canvas();
        C.Font.SetName("Arial");
        C.Font.SetSize(20);
        C.Font.SetColor(clBlack);
        TArtEffect& E = Renderer.Effect();
        E.SetBlur(30);
        E.Shadow().SetEnabled(true);
        E.Shadow().SetBlur(60);
        E.Shadow().SetOffsetX(3);
        E.Shadow().SetOffsetY(2);
        if (Base) Apply(Base);
    }
    void Apply(const TChange& Change) { Change(Target.Canvas(), Renderer.Effect(), Text); }
    // Paints the whole target white before the text, so the pixels depend on this render alone.
    // Without the fill, a second render would draw over the first and could not match a fresh
    // rig's single one.
    void Render() {
        TCanvas& C = Target.Canvas();
        C.Brush = {clWhite, TBrushStyle::bsSolid};
        C.FillRect(Rect(0, 0, Target.Width(), Target.Height()));
        // The fill above needs a solid brush, the text is drawn with a clear one. Setting both
        // here means each render meets the same brush, whatever the last one left.
        C.Brush.Style = TBrushStyle::bsClear;
        Renderer.RenderText(4, 4, Text);
    }
    // The target's pixels, then the mask's geometry and rows.
    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> Out;
        for (int32_t y = 0; y < Target.Height(); ++y) {
            const uint8_t* Row = Target.ScanLine(y);
            // Three bytes a pixel: a 200 pixel row gives 600 bytes, and 110 rows give 66000.
            // Anything a scan line holds past its pixels is left out of the comparison.
            Out.insert(Out.end(), Row, Row + 3 * size_t(Target.Width()));
        }
        const TArtMask& M = Renderer.Mask();
        // The geometry goes in as four 4-byte values ahead of the rows, because rows alone are
        // ambiguous: masks of 2 by 6 and 3 by 4 both give 12 bytes.
        for (const int32_t V : {M.Width(), M.Height(), M.Stride(), M.WorkStride()})
            Out.insert(Out.end(), reinterpret_cast<const uint8_t*>(&V), reinterpret_cast<const uint8_t*>(&V) + 4);
        // One byte a mask pixel, and Width() bytes a row rather than Stride(), so bytes between
        // the two cannot make equal masks differ.
        for (int32_t y = 0; y < M.Height(); ++y) Out.insert(Out.end(), M.ScanLine(y), M.ScanLine(y) + M.Width());
        return Out;
    }
};

// What a renderer without a past draws for the base settings plus Change,
// from the random seed Seed.
std::vector<uint8_t> FreshBytes(const TChange& Change, uint32_t Seed = 0, const TChange& Base = {}) {
    TRig Fresh(Base);
    Fresh.Apply(Change);
    // Seeded after the rig is set up and right before the render, so the render starts exactly
    // from Seed. The global seed is left where the render ended, and callers read it afterwards to
    // compare how many numbers were drawn.
    RandSeed() = Seed;
    Fresh.Render();
    return Fresh.Bytes();
}

// Name goes into the failure trace; Change is applied on top of the group's base settings, not on
// top of the case before it.
struct TCase {
    const char* Name;
    TChange Change;
};

// Reads the whole record, edits it and writes it back, so the fields Edit doesn't touch keep the
// values the base font gave them.
void SetLogFontField(TCanvas& C, const std::function<void(TLogFont&)>& Edit) {
    TLogFont F = C.Font.LogFont();
    Edit(F);
    C.Font.SetLogFont(F);
}

// Each case must differ visibly from the base settings, since the test also expects the bytes to
// change: a case setting the size to 20 or the blur to 30 would fail. None may draw random
// numbers, as the test doesn't seed the cached renderer.
const TCase KeyCases[] = {
    {"text", [](TCanvas&, TArtEffect&, std::u16string& T) { T = u"Kalvera\nart"; }},
    {"face", [](TCanvas& C, TArtEffect&, std::u16string&) { C.Font.SetName("DejaVu Serif"); }},
    {"size", [](TCanvas& C, TArtEffect&, std::u16string&) { C.Font.SetSize(22); }},
    {"bold", [](TCanvas& C, TArtEffect&, std::u16string&) { C.Font.SetStyle(fsBold); }},
    {"italic", [](TCanvas& C, TArtEffect&, std::u16string&) { C.Font.SetStyle(fsItalic); }},
    {"underline", [](TCanvas& C, TArtEffect&, std::u16string&) { C.Font.SetStyle(fsUnderline); }},
    {"strike-out", [](TCanvas& C, TArtEffect&, std::u16string&) { C.Font.SetStyle(fsStrikeOut); }},
    {"width", [](TCanvas& C, TArtEffect&, std::u16string&) { SetLogFontField(C, [](TLogFont& F) { F.lfWidth = 7; }); }},
    {"weight",
     [](TCanvas& C, TArtEffect&, std::u16string&) { SetLogFontField(C, [](TLogFont& F) { F.lfWeight = 900; }); }},
    {"font escapement",
     [](TCanvas& C, TArtEffect&, std::u16string&) { SetLogFontField(C, [](TLogFont& F) { F.lfEscapement = 100; }); }},
    {"angle", [](TCanvas&, TArtEffect& E, std::u16string&) { E.SetAngle(12); }},
    {"text align", [](TCanvas& C, TArtEffect&, std::u16string&) { C.TextAlign = taRightJustify; }},
    {"outline", [](TCanvas&, TArtEffect& E, std::u16string&) { E.SetOutline(true); }},
    {"horizontal mirror", [](TCanvas&, TArtEffect& E, std::u16string&) { E.SetHorzMirror(true); }},
    {"vertical mirror", [](TCanvas&, TArtEffect& E, std::u16string&) { E.SetVertMirror(true); }},
    {"blur stronger", [](TCanvas&, TArtEffect& E, std::u16string&) { E.SetBlur(70); }},
    {"blur off", [](TCanvas&, TArtEffect& E, std::u16string&) { E.SetBlur(0); }},
    {"shadow off", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Shadow().SetEnabled(false); }},
    {"shadow blur", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Shadow().SetBlur(10); }},
    {"shadow blur off", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Shadow().SetBlur(0); }},
    {"stroke", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetStrokeWidth(2); }},
    {"letter spacing", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetLetterSpacing(3); }},
};

// The layer effects on top of the base: every layer mask is kept.
const TChange Layered = [](TCanvas&, TArtEffect& E, std::u16string&) {
    // The cases in LayerKeyCases are measured against these values, so the two must stay apart:
    // the stroke goes from 2 to 3, the extrusion from 6 to 9, the glow from 6 to 9. Raising a
    // value here to that of its case would leave nothing to see.
    E.Extra().SetStrokeWidth(2);
    E.Extra().SetGlowRadius(6);
    E.Extra().SetShadowRadius(4);
    E.Extra().SetInnerShadowRadius(3);
    E.Extra().SetStroke2Width(2);
    E.Extra().SetExtrudeLength(6);
    E.Extra().SetBevelSize(3);
};

// Applied on top of Layered, so switching one layer off or resizing it happens while the masks of
// the others are there to be reused.
const TCase LayerKeyCases[] = {
    {"stroke wider", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetStrokeWidth(3); }},
    {"stroke centred", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetStrokePosition(spCenter); }},
    {"stroke off", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetStrokeWidth(0); }},
    {"extrusion longer", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetExtrudeLength(9); }},
    {"extrusion turned", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetExtrudeAngle(30); }},
    {"extrusion unshaded", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetExtrudeShade(0); }},
    {"bevel wider", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetBevelSize(5); }},
    {"bevel deeper", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetBevelDepth(300); }},
    {"bevel lit from elsewhere", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetBevelLightAngle(-60); }},
    {"bevel lit from lower", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetBevelLightAltitude(10); }},
    {"bevel embossed", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetBevelStyle(bvEmboss); }},
    {"second stroke wider", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetStroke2Width(4); }},
    {"second stroke off", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetStroke2Width(0); }},
    {"glow radius", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetGlowRadius(9); }},
    {"glow off", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetGlowRadius(0); }},
    {"shadow radius", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetShadowRadius(7); }},
    {"shadow radius off", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetShadowRadius(0); }},
    {"inner shadow radius", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetInnerShadowRadius(5); }},
    {"inner shadow offset", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetInnerShadowOffsetY(-2); }},
    {"text", [](TCanvas&, TArtEffect&, std::u16string& T) { T = u"Kalvera\nart"; }},
};

TEST(ArtMaskCache, EachSettingThatShapesTheMasksDrawsThemAgain) {
    const struct {
        const char* Name;
        TChange Base;
        std::span<const TCase> Cases;
    } Groups[] = {{"plain", {}, KeyCases}, {"layered", Layered, LayerKeyCases}};
    for (const auto& G : Groups)
        for (const TCase& C : G.Cases) {
            SCOPED_TRACE(std::string(G.Name) + ": " + C.Name);
            // A new rig for each case: its past is then exactly one render of the base settings,
            // and changes don't pile up.
            TRig Rig(G.Base);
            Rig.Render();
            // Copied out now because the next render overwrites both the target and the mask.
            const std::vector<uint8_t> Before = Rig.Bytes();
            Rig.Apply(C.Change);
            Rig.Render();
            const std::vector<uint8_t> After = Rig.Bytes();
            // Keeps the next check meaningful. If a change had no visible effect, a renderer that
            // wrongly kept its old masks would still match the fresh one.
            EXPECT_NE(After, Before) << "the change shows in the picture";
            EXPECT_EQ(After, FreshBytes(C.Change, 0, G.Base));
        }
}

// These changes must leave ArtMaskKey as it was. Noise belongs here although it draws random
// numbers: it is applied when painting, and the test seeds both renderers.
const TCase PaintCases[] = {
    {"text colour", [](TCanvas& C, TArtEffect&, std::u16string&) { C.Font.SetColor(RGB(200, 20, 90)); }},
    {"alpha", [](TCanvas&, TArtEffect& E, std::u16string&) { E.SetAlpha(55); }},
    {"shadow colour", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Shadow().SetColor(RGB(0, 120, 255)); }},
    {"shadow alpha", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Shadow().SetAlpha(30); }},
    {"shadow offset",
     [](TCanvas&, TArtEffect& E, std::u16string&) {
         // From the base offset of (3, 2) to (-4, 5): the shadow moves to the other side while the
         // key, and so its blurred mask, stays the same.
         E.Shadow().SetOffsetX(-4);
         E.Shadow().SetOffsetY(5);
     }},
    {"gradient", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Gradual().SetEnabled(true); }},
    {"noise", [](TCanvas&, TArtEffect& E, std::u16string&) { E.SetNoise(40); }},
    {"gradient and noise",
     [](TCanvas&, TArtEffect& E, std::u16string&) {
         E.Gradual().SetEnabled(true);
         E.Gradual().SetStyle(gsCenterToTB);
         E.SetNoise(25);
     }},
};

// The border with LayerKeyCases runs through single layers: the inner shadow's colour and alpha
// are paint, its radius and offset are not, while the offset of the ordinary shadow is paint.
const TCase LayerPaintCases[] = {
    {"text colour", [](TCanvas& C, TArtEffect&, std::u16string&) { C.Font.SetColor(RGB(200, 20, 90)); }},
    {"stroke colour", [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetStrokeColor(RGB(0, 90, 200)); }},
    {"stroke gradient",
     [](TCanvas&, TArtEffect& E, std::u16string&) {
         E.Extra().SetStrokeGradient(true);
         E.Extra().SetStrokeGradientStyle(gsCenterToLR);
     }},
    {"second stroke colour",
     [](TCanvas&, TArtEffect& E, std::u16string&) { E.Extra().SetStroke2Color(RGB(0, 200, 90)); }},
    {"glow colour and alpha",
     [](TCanvas&, TArtEffect& E, std::u16string&) {
         E.Extra().SetGlowColor(RGB(255, 0, 0));
         E.Extra().SetGlowAlpha(40);
     }},
    {"shadow colour and offset",
     [](TCanvas&, TArtEffect& E, std::u16string&) {
         E.Shadow().SetColor(RGB(0, 120, 255));
         E.Shadow().SetOffsetX(-3);
     }},
    {"inner shadow colour and alpha",
     [](TCanvas&, TArtEffect& E, std::u16string&) {
         E.Extra().SetInnerShadowColor(RGB(255, 255, 0));
         E.Extra().SetInnerShadowAlpha(30);
     }},
    {"extrusion colour and shade",
     [](TCanvas&, TArtEffect& E, std::u16string&) {
         // A shade of 70 must keep the key it had under Layered. Turning the shade off altogether,
         // with 0, is listed in LayerKeyCases instead.
         E.Extra().SetExtrudeColor(RGB(90, 0, 0));
         E.Extra().SetExtrudeShade(70);
     }},
    {"bevel colours",
     [](TCanvas&, TArtEffect& E, std::u16string&) {
         E.Extra().SetBevelHighlightColor(RGB(255, 240, 0));
         E.Extra().SetBevelShadowColor(RGB(90, 0, 90));
     }},
    {"alpha", [](TCanvas&, TArtEffect& E, std::u16string&) { E.SetAlpha(55); }},
};

TEST(ArtMaskCache, PaintOnlyChangesReuseTheMasksAndGiveTheBytesOfAFreshRenderer) {
    const struct {
        const char* Name;
        TChange Base;
        std::span<const TCase> Cases;
    } Groups[] = {{"plain", {}, PaintCases}, {"layered", Layered, LayerPaintCases}};
    for (const auto& G : Groups)
        for (const TCase& C : G.Cases) {
            SCOPED_TRACE(std::string(G.Name) + ": " + C.Name);
            TRig Rig(G.Base);
            Rig.Render();
            const auto KeyBefore = ArtMaskKey(Rig.Target.Canvas(), Rig.Renderer.Effect(), Rig.Text);
            Rig.Apply(C.Change);
            // Two empty optionals compare equal, so without this the key comparison below would
            // pass even if no key had been made at all.
            ASSERT_TRUE(KeyBefore.has_value());
            EXPECT_EQ(ArtMaskKey(Rig.Target.Canvas(), Rig.Renderer.Effect(), Rig.Text), KeyBefore)
                << "the masks are taken again";
            RandSeed() = 5;
            Rig.Render();
            // Read before FreshBytes runs, because that call sets the same global seed back to 5
            // and moves it on with its own render.
            const uint32_t SeedAfter = RandSeed();
            EXPECT_EQ(Rig.Bytes(), FreshBytes(C.Change, 5, G.Base));
            // RandSeed() now holds where the fresh render ended. Equal seeds mean the cached
            // render took as many numbers from 5 as the fresh one did.
            EXPECT_EQ(SeedAfter, RandSeed()) << "the same numbers were drawn";
            // Twice in a row from the entry: the cached text mask is not blurred again.
            Rig.Render();
            // The render above went on from the seed the fresh one left, which the check before it
            // found equal to SeedAfter, so the fresh renderer is started from SeedAfter here.
            EXPECT_EQ(Rig.Bytes(), FreshBytes(C.Change, SeedAfter, G.Base));
        }
}

TEST(ArtMaskCache, MaskChangedByTheCallerBetweenRendersIsDrawnAfresh) {
    TRig Rig;
    Rig.Render();
    // Mask() hands out the renderer's own mask, so this overwrites it while text, font and effect
    // stay as they were. A matching key is therefore not enough for reuse: the next render must
    // notice that the mask has changed.
    Rig.Renderer.Mask().Rasterize(u"other");
    Rig.Renderer.Mask().FlipHorz();
    Rig.Render();
    EXPECT_EQ(Rig.Bytes(), FreshBytes([](TCanvas&, TArtEffect&, std::u16string&) {}));
}

// Spray draws random numbers: the cached renderer must draw exactly the
// numbers, and the bytes, of renderers that start from nothing each time.
TEST(ArtMaskCache, SprayNeverReusesAndDrawsTheSameNumbers) {
    // Each step is applied to the base settings, not to the step before. The order matters: spray
    // comes twice unchanged, then with another colour, which are the places where reuse would be
    // tempting, and the last step returns to no spray.
    const TChange Steps[] = {
        [](TCanvas&, TArtEffect&, std::u16string&) {},
        [](TCanvas&, TArtEffect& E, std::u16string&) { E.SetNoise(30); },
        [](TCanvas&, TArtEffect& E, std::u16string&) { E.SetSpray(8); },
        [](TCanvas&, TArtEffect& E, std::u16string&) { E.SetSpray(8); },
        [](TCanvas& C, TArtEffect& E, std::u16string&) {
            E.SetSpray(8);
            C.Font.SetColor(clRed);
        },
        [](TCanvas&, TArtEffect&, std::u16string&) {},
    };
    // One rig lives through all the steps, so each render has the earlier ones as its past.
    TRig Rig;
    uint32_t Seed = 11;
    for (size_t i = 0; i < std::size(Steps); ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> Expected = FreshBytes(Steps[i], Seed);
        const uint32_t ExpectedSeed = RandSeed();
        // Lends its base effect and font to Rig, which undoes the previous step without giving Rig
        // a new renderer and so losing its past. Text and alignment are not reset, so a step that
        // changed them would carry over into the next.
        TRig Base;
        Rig.Renderer.Effect().Assign(&Base.Renderer.Effect());
        Rig.Target.Canvas().Font.Assign(&Base.Target.Canvas().Font);
        Rig.Apply(Steps[i]);
        // The fresh render has moved the global seed on, so it is put back for both to start from
        // the same number.
        RandSeed() = Seed;
        Rig.Render();
        EXPECT_EQ(Rig.Bytes(), Expected);
        EXPECT_EQ(RandSeed(), ExpectedSeed);
        // The next step goes on from where this one ended, as it would in a program that seeds
        // once: step 0 starts from 11, step 1 from whatever step 0 left.
        Seed = ExpectedSeed;
    }
}

TEST(ArtMaskCache, TextTooLargeLeavesNoEntryBehind) {
    TRig Rig;
    Rig.Render();
    const TChange Huge = [](TCanvas& C, TArtEffect&, std::u16string& T) {
        C.Font.SetSize(200);
        T = std::u16string(10000, u'W');
    };
    Rig.Apply(Huge);
    // The second attempt has the same settings as the first, so it must be refused again rather
    // than find something the failed one left behind.
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        SCOPED_TRACE(Attempt);
        try {
            Rig.Render();
            ADD_FAILURE() << "a work bitmap past the limit must be refused";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), "Text too large to render");
        }
    }
    // Size and text are what Huge changed, so this restores the exact settings of the first,
    // successful render. The renderer must not take what the failed attempts left in its masks for
    // the result of that render.
    Rig.Target.Canvas().Font.SetSize(20);
    Rig.Text = BaseText;
    Rig.Render();
    EXPECT_EQ(Rig.Bytes(), FreshBytes([](TCanvas&, TArtEffect&, std::u16string&) {}));
}

}  // namespace
