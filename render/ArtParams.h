// The effect parameters: plain value objects that describe one art-text effect
// (TArtEffect with its shadow, gradient, texture and layer-style parts) and the
// label-level settings around it (TArtFontEffect). They hold values and report
// changes; they draw nothing and validate nothing.
//
// Ownership: a TArtEffect owns its Shadow, Gradual, Texture, Extra and Typeset; a
// TArtTexture owns its Picture; a TArtCustomParam owns its BackGround picture. Owned parts
// are created by the owner's constructor and never replaced: writing an
// object-valued property copies into the owned object.
//
// Notification: every setter compares, stores only a different value and then
// calls the virtual Changed, which calls OnChange with the object as Sender. A
// part that is switched off (Enabled false) stores silently; switching Enabled
// itself always reports. An effect binds its parts' OnChange to its own
// PartChanged, so a change in a part reaches the effect's OnChange. Nothing
// batches: each reported change reaches the receiver synchronously, inside the
// setter. No constructor, Assign of plain values or destructor reports.
//
// Values are stored at their field's width and never clamped: a setter taking
// int keeps the low bits (Alpha 300 is stored as 44, OffsetX 200 as -56). The
// ranges in the comments are the callers' contract.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/Color.h"
#include "platform/base/Persistent.h"
#include "platform/codecs/Picture.h"
#include "platform/controls/Controls.h"
#include "platform/raster/Font.h"

namespace kalvero {

using TAlpha = uint8_t;         // 0..100, percent
using TBlurStrength = uint8_t;  // 0..100
using TSprayRange = uint8_t;    // 0..100
using TOffset = int8_t;         // -30..30, pixels
using TAngle = int16_t;         // -360..360, degrees, counter-clockwise

enum TGradualStyle : uint8_t {
    gsLeftToRight,
    gsRightToLeft,
    gsTopToBottom,
    gsBottomToTop,
    gsCenterToLR,
    gsCenterToTB,
};

enum TTextureMode : uint8_t {
    tmTiled,
    tmStretched,
    tmCenter,
    tmNormal,
};

// Where a stroke lies relative to the glyph edge.
enum TStrokePosition : uint8_t {
    spOutside,
    spCenter,
    spInside,
};

// How colour glyphs (emoji) draw: in their own colours, over the fill as a
// picture would, or as silhouettes in the fill like any letter.
enum TEmojiStyle : uint8_t {
    esColor,
    esSilhouette,
};

// Where a bevel lights the letters: inside them, or across their edge.
enum TBevelStyle : uint8_t {
    bvInner,
    bvEmboss,
};

enum TBackGroundMode : uint8_t {
    bmTiled,
    bmStretched,
    bmCenter,
    bmNormal,
};

// Base of all parameter objects: the change notification.
class TArtNotifyClass : public TPersistent {
public:
    // Stores OnChange and nothing else.
    explicit TArtNotifyClass(TNotifyEvent OnChange = {});

    // Accepts any TArtNotifyClass and copies nothing from it (the receiver
    // stays); anything else, nullptr included, is refused.
    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TArtNotifyClass"; }

    // Calls OnChange, when assigned, with this object as Sender.
    virtual void Changed();
    // A handler for the notifications of owned parts: calls Changed.
    virtual void PartChanged(TPersistent* Sender);

    // The receiver of this object's changes; the owner may rebind it.
    TNotifyEvent OnChange;
};

// A parameter object with an on/off switch. While switched off it reports
// nothing through Changed.
class TArtEnabledClass : public TArtNotifyClass {
public:
    explicit TArtEnabledClass(TNotifyEvent OnChange = {});

    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TArtEnabledClass"; }
    void Changed() override;

    bool Enabled() const { return FEnabled; }
    // Reports every actual switch, off as well as on, straight to OnChange.
    virtual void SetEnabled(bool Value);

private:
    bool FEnabled = false;
};

// The drop shadow.
class TArtShadow : public TArtEnabledClass {
public:
    // The values a by-name writer may omit. A new shadow's Color differs on
    // purpose: it starts at 0x333333.
    static constexpr TBlurStrength DefaultBlur = 80;
    static constexpr TAlpha DefaultAlpha = 70;
    static constexpr TColor DefaultColor = 0x444444;
    static constexpr TOffset DefaultOffsetX = 2;
    static constexpr TOffset DefaultOffsetY = 2;

    explicit TArtShadow(TNotifyEvent OnChange = {});

    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TArtShadow"; }

    TBlurStrength Blur() const { return FBlur; }
    void SetBlur(int Value);
    // Shadow opacity in percent of the effect's Alpha.
    TAlpha Alpha() const { return FAlpha; }
    void SetAlpha(int Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    // Displacement, positive to the right and downward.
    TOffset OffsetX() const { return FOffsetX; }
    void SetOffsetX(int Value);
    TOffset OffsetY() const { return FOffsetY; }
    void SetOffsetY(int Value);

private:
    TBlurStrength FBlur = 80;
    TAlpha FAlpha = 70;
    TColor FColor = 0x333333;
    TOffset FOffsetX = 2;
    TOffset FOffsetY = 2;
};

// The gradient fill.
class TArtGradual : public TArtEnabledClass {
public:
    static constexpr TGradualStyle DefaultStyle = gsLeftToRight;
    static constexpr TColor DefaultStartColor = clWhite;
    static constexpr TColor DefaultEndColor = clBlack;

    explicit TArtGradual(TNotifyEvent OnChange = {});

    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TArtGradual"; }

    TGradualStyle Style() const { return FStyle; }
    void SetStyle(TGradualStyle Value);
    TColor StartColor() const { return FStartColor; }
    void SetStartColor(TColor Value);
    TColor EndColor() const { return FEndColor; }
    void SetEndColor(TColor Value);

private:
    TGradualStyle FStyle = gsLeftToRight;
    TColor FStartColor = clWhite;
    TColor FEndColor = clBlack;
};

// The picture (texture) fill. A change of the picture reports through
// Changed, so it is filtered by Enabled like any other value.
class TArtTexture : public TArtEnabledClass {
public:
    static constexpr TTextureMode DefaultMode = tmTiled;

    explicit TArtTexture(TNotifyEvent OnChange = {});
    ~TArtTexture() override;

    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TArtTexture"; }

    TPicture& Picture() { return *FPicture; }
    const TPicture& Picture() const { return *FPicture; }
    // Copies Value into the owned picture (nullptr empties it); the picture's
    // own notification does the reporting.
    void SetPicture(const TPicture* Value);
    TTextureMode Mode() const { return FMode; }
    void SetMode(TTextureMode Value);

    void PictureChanged(TPersistent* Sender);

private:
    std::unique_ptr<TPicture> FPicture;
    TTextureMode FMode = tmTiled;
};

// The layer-style effects beside the classic ones: a stroke of a given
// width and a second one around it, an outer glow, a shadow softened by a
// radius, letter spacing, an inner shadow, an extrusion and a bevel; the
// alpha of each colour; and the pixel scale of a render. Every one is off at
// its default (a width, radius or spacing of 0, every colour opaque, a scale
// of 1), and with all of them off a render is exactly what it is without this
// part. Unlike the classic parts there is no Enabled switch: the amounts are
// the switches.
class TArtExtra : public TArtNotifyClass {
public:
    static constexpr uint8_t MaxStrokeWidth = 50;
    static constexpr uint8_t MaxGlowRadius = 100;
    static constexpr uint8_t MaxShadowRadius = 100;
    static constexpr TColor DefaultStrokeColor = clBlack;
    static constexpr TStrokePosition DefaultStrokePosition = spOutside;
    static constexpr TColor DefaultGlowColor = clYellow;
    static constexpr TAlpha DefaultGlowAlpha = 75;
    static constexpr double MinScale = 0.25;
    static constexpr double MaxScale = 8;
    static constexpr uint8_t MaxInnerShadowRadius = 100;
    static constexpr TColor DefaultInnerShadowColor = clBlack;
    static constexpr TAlpha DefaultInnerShadowAlpha = 75;
    static constexpr int8_t DefaultInnerShadowOffset = 3;
    static constexpr uint8_t MaxStroke2Width = 50;
    static constexpr TColor DefaultStroke2Color = clWhite;
    static constexpr uint8_t MaxExtrudeLength = 200;
    static constexpr TAngle DefaultExtrudeAngle = -45;
    static constexpr TColor DefaultExtrudeColor = 0x555555;
    static constexpr uint8_t DefaultExtrudeShade = 40;
    static constexpr uint8_t MaxBevelSize = 50;
    static constexpr uint16_t DefaultBevelDepth = 100;
    static constexpr TAngle DefaultBevelLightAngle = 120;
    static constexpr uint8_t DefaultBevelLightAltitude = 30;
    // The bevel's highlights and shades, in percent of the effect's Alpha.
    static constexpr TAlpha BevelAlpha = 75;

    explicit TArtExtra(TNotifyEvent OnChange = {});

    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TArtExtra"; }

    // Stroke width in pixels, 0..50; 0 = no stroke.
    uint8_t StrokeWidth() const { return FStrokeWidth; }
    void SetStrokeWidth(int Value);
    TColor StrokeColor() const { return FStrokeColor; }
    void SetStrokeColor(TColor Value);
    TStrokePosition StrokePosition() const { return FStrokePosition; }
    void SetStrokePosition(TStrokePosition Value);

    // Outer glow radius in pixels, 0..100; 0 = no glow.
    uint8_t GlowRadius() const { return FGlowRadius; }
    void SetGlowRadius(int Value);
    TColor GlowColor() const { return FGlowColor; }
    void SetGlowColor(TColor Value);
    // Glow opacity in percent of the effect's Alpha.
    TAlpha GlowAlpha() const { return FGlowAlpha; }
    void SetGlowAlpha(int Value);

    // Soft shadow radius in pixels, 0..100; 0 = the shadow's own Blur holds.
    // Only a shadow that is enabled is drawn.
    uint8_t ShadowRadius() const { return FShadowRadius; }
    void SetShadowRadius(int Value);

    // Pixels added after each grapheme cluster; negative tightens, down to
    // minus half the em. 0 = the font's own spacing.
    int16_t LetterSpacing() const { return FLetterSpacing; }
    void SetLetterSpacing(int Value);

    // The alphas of the colours, 0..255, 255 = opaque: each multiplies the
    // opacity that paints its colour (the text's for the text colour and its
    // fills, the shadow's, the glow's, the stroke's). The gradient's two
    // alphas fade its fill from one end to the other.
    uint8_t TextColorAlpha() const { return FTextColorAlpha; }
    void SetTextColorAlpha(int Value);
    uint8_t ShadowColorAlpha() const { return FShadowColorAlpha; }
    void SetShadowColorAlpha(int Value);
    uint8_t GlowColorAlpha() const { return FGlowColorAlpha; }
    void SetGlowColorAlpha(int Value);
    uint8_t StrokeColorAlpha() const { return FStrokeColorAlpha; }
    void SetStrokeColorAlpha(int Value);
    uint8_t StartColorAlpha() const { return FStartColorAlpha; }
    void SetStartColorAlpha(int Value);
    uint8_t EndColorAlpha() const { return FEndColorAlpha; }
    void SetEndColorAlpha(int Value);
    // The same for the later layer effects' colours.
    uint8_t InnerShadowColorAlpha() const { return FInnerShadowColorAlpha; }
    void SetInnerShadowColorAlpha(int Value);
    uint8_t Stroke2ColorAlpha() const { return FStroke2ColorAlpha; }
    void SetStroke2ColorAlpha(int Value);
    uint8_t ExtrudeColorAlpha() const { return FExtrudeColorAlpha; }
    void SetExtrudeColorAlpha(int Value);
    uint8_t BevelHighlightColorAlpha() const { return FBevelHighlightColorAlpha; }
    void SetBevelHighlightColorAlpha(int Value);
    uint8_t BevelShadowColorAlpha() const { return FBevelShadowColorAlpha; }
    void SetBevelShadowColorAlpha(int Value);

    // The pixel scale, MinScale..MaxScale (others are brought into it): the
    // same art Scale times larger. The font's own size is the caller's; here
    // every length of the effect is multiplied by it as it is drawn (Px and
    // AmountPx), and the blurs of the text and the shadow reach as far.
    double Scale() const { return FScale; }
    void SetScale(double Value);
    // Length (an offset, a spacing) times Scale, to the nearest pixel, halves
    // away from zero.
    int32_t Px(int32_t Length) const;
    // The same for an amount whose 0 turns its effect off (a stroke width, a
    // radius, a spray range): an effect that is on keeps at least one pixel.
    int32_t AmountPx(int32_t Amount) const;

    // The inner shadow: the letters' own edge casts a shadow inside them,
    // displaced by the offset and softened by a radius of 0..100 pixels
    // (0 = none), clipped to the letters.
    uint8_t InnerShadowRadius() const { return FInnerShadowRadius; }
    void SetInnerShadowRadius(int Value);
    TColor InnerShadowColor() const { return FInnerShadowColor; }
    void SetInnerShadowColor(TColor Value);
    // Opacity in percent of the effect's Alpha.
    TAlpha InnerShadowAlpha() const { return FInnerShadowAlpha; }
    void SetInnerShadowAlpha(int Value);
    // Displacement, -50..50, positive to the right and downward: the shadow
    // lies along the edges that face up and left.
    int8_t InnerShadowOffsetX() const { return FInnerShadowOffsetX; }
    void SetInnerShadowOffsetX(int Value);
    int8_t InnerShadowOffsetY() const { return FInnerShadowOffsetY; }
    void SetInnerShadowOffsetY(int Value);

    // The stroke's fill: its colour, or while StrokeGradient is on a
    // gradient of the text's layouts across the stroke's own box.
    bool StrokeGradient() const { return FStrokeGradient; }
    void SetStrokeGradient(bool Value);
    TGradualStyle StrokeGradientStyle() const { return FStrokeGradientStyle; }
    void SetStrokeGradientStyle(TGradualStyle Value);
    TColor StrokeStartColor() const { return FStrokeStartColor; }
    void SetStrokeStartColor(TColor Value);
    TColor StrokeEndColor() const { return FStrokeEndColor; }
    void SetStrokeEndColor(TColor Value);

    // A second stroke, 0..50 pixels wide (0 = none), outside the first (or
    // outside the letters without a first), under it.
    uint8_t Stroke2Width() const { return FStroke2Width; }
    void SetStroke2Width(int Value);
    TColor Stroke2Color() const { return FStroke2Color; }
    void SetStroke2Color(TColor Value);

    // The extrusion: the letters with their strokes swept 0..200 pixels
    // (0 = none) towards ExtrudeAngle (degrees, counter-clockwise from the
    // right, as the text's angle) into a solid block behind them, in
    // ExtrudeColor darkened by up to ExtrudeShade percent at its far end.
    uint8_t ExtrudeLength() const { return FExtrudeLength; }
    void SetExtrudeLength(int Value);
    TAngle ExtrudeAngle() const { return FExtrudeAngle; }
    void SetExtrudeAngle(int Value);
    TColor ExtrudeColor() const { return FExtrudeColor; }
    void SetExtrudeColor(TColor Value);
    uint8_t ExtrudeShade() const { return FExtrudeShade; }
    void SetExtrudeShade(int Value);
    // The move from the letters to the block's far end, in whole pixels at
    // the pixel scale, positive to the right and downward; 0, 0 without an
    // extrusion.
    TPoint ExtrudeMove() const;

    // Bevel and emboss: the letters' coverage softened by BevelSize (0..50
    // pixels, 0 = none) as a height map, BevelDepth percent (1..1000) of its
    // size high, lit from BevelLightAngle (degrees counter-clockwise from the
    // right) at BevelLightAltitude (0..90 degrees); its highlights and shades
    // painted over the fill inside the letters or across their edge.
    uint8_t BevelSize() const { return FBevelSize; }
    void SetBevelSize(int Value);
    uint16_t BevelDepth() const { return FBevelDepth; }
    void SetBevelDepth(int Value);
    TAngle BevelLightAngle() const { return FBevelLightAngle; }
    void SetBevelLightAngle(int Value);
    uint8_t BevelLightAltitude() const { return FBevelLightAltitude; }
    void SetBevelLightAltitude(int Value);
    TColor BevelHighlightColor() const { return FBevelHighlightColor; }
    void SetBevelHighlightColor(TColor Value);
    TColor BevelShadowColor() const { return FBevelShadowColor; }
    void SetBevelShadowColor(TColor Value);
    TBevelStyle BevelStyle() const { return FBevelStyle; }
    void SetBevelStyle(TBevelStyle Value);
    // How far the bevel reaches past the letters, at the pixel scale: its
    // size for an emboss, nothing inside or without a bevel.
    int32_t BevelReach() const { return FBevelStyle == bvEmboss ? AmountPx(FBevelSize) : 0; }

    // True when any of the layer effects is on (the alphas and the scale
    // shape no mask of their own).
    bool Active() const {
        return FStrokeWidth != 0 || FGlowRadius != 0 || FShadowRadius != 0 || FLetterSpacing != 0 ||
               FInnerShadowRadius != 0 || FStroke2Width != 0 || FExtrudeLength != 0 || FBevelSize != 0;
    }

private:
    uint8_t FStrokeWidth = 0;
    TColor FStrokeColor = DefaultStrokeColor;
    TStrokePosition FStrokePosition = DefaultStrokePosition;
    uint8_t FGlowRadius = 0;
    TColor FGlowColor = DefaultGlowColor;
    TAlpha FGlowAlpha = DefaultGlowAlpha;
    uint8_t FShadowRadius = 0;
    int16_t FLetterSpacing = 0;
    uint8_t FTextColorAlpha = 255;
    uint8_t FShadowColorAlpha = 255;
    uint8_t FGlowColorAlpha = 255;
    uint8_t FStrokeColorAlpha = 255;
    uint8_t FStartColorAlpha = 255;
    uint8_t FEndColorAlpha = 255;
    uint8_t FInnerShadowColorAlpha = 255;
    uint8_t FStroke2ColorAlpha = 255;
    uint8_t FExtrudeColorAlpha = 255;
    uint8_t FBevelHighlightColorAlpha = 255;
    uint8_t FBevelShadowColorAlpha = 255;
    double FScale = 1;
    uint8_t FInnerShadowRadius = 0;
    TColor FInnerShadowColor = DefaultInnerShadowColor;
    TAlpha FInnerShadowAlpha = DefaultInnerShadowAlpha;
    int8_t FInnerShadowOffsetX = DefaultInnerShadowOffset;
    int8_t FInnerShadowOffsetY = DefaultInnerShadowOffset;
    uint8_t FStroke2Width = 0;
    TColor FStroke2Color = DefaultStroke2Color;
    bool FStrokeGradient = false;
    TGradualStyle FStrokeGradientStyle = gsLeftToRight;
    TColor FStrokeStartColor = clWhite;
    TColor FStrokeEndColor = clBlack;
    uint8_t FExtrudeLength = 0;
    TAngle FExtrudeAngle = DefaultExtrudeAngle;
    TColor FExtrudeColor = DefaultExtrudeColor;
    uint8_t FExtrudeShade = DefaultExtrudeShade;
    uint8_t FBevelSize = 0;
    uint16_t FBevelDepth = DefaultBevelDepth;
    TAngle FBevelLightAngle = DefaultBevelLightAngle;
    uint8_t FBevelLightAltitude = DefaultBevelLightAltitude;
    TColor FBevelHighlightColor = clWhite;
    TColor FBevelShadowColor = clBlack;
    TBevelStyle FBevelStyle = bvInner;
};

// How the text is set, beside its font: the values of the text engine's
// TTextSetting (platform/raster/Font.h) in mask pixels, and how colour
// glyphs draw. Every value at its default sets the text as without this part.
class TArtTypeset : public TArtNotifyClass {
public:
    static constexpr TEmojiStyle DefaultEmoji = esColor;
    static constexpr int32_t DefaultMinSize = 8;

    explicit TArtTypeset(TNotifyEvent OnChange = {});

    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TArtTypeset"; }

    // Colour glyphs in colour over the fill (and their silhouettes in the
    // stroke, glow and shadow), or silhouettes throughout.
    TEmojiStyle Emoji() const { return FEmoji; }
    void SetEmoji(TEmojiStyle Value);

    // The width in pixels at which lines wrap, 0..16384; 0 = no wrapping.
    int32_t Wrap() const { return FWrap; }
    void SetWrap(int Value);

    // From one baseline to the next in percent of the font's line height,
    // 50..300.
    int32_t LineSpacing() const { return FLineSpacing; }
    void SetLineSpacing(int Value);

    // OpenType features and variable-font axes, as TTextSetting takes them.
    const std::string& Features() const { return FFeatures; }
    void SetFeatures(const std::string& Value);
    const std::string& Variations() const { return FVariations; }
    void SetVariations(const std::string& Value);

    // Degrees, -360..360, that the text's width subtends on the circle its
    // baseline bends along; 0 = straight.
    int32_t Arc() const { return FArc; }
    void SetArc(int Value);

    // Fit: a label draws the text at the largest size, from its font's down
    // to MinSize points, at which the text with its effects fits its client
    // area less its border, in each dimension the label does not size to the
    // text; below MinSize it draws at MinSize and the text is cut.
    bool Fit() const { return FFit; }
    void SetFit(bool Value);
    int32_t MinSize() const { return FMinSize; }
    void SetMinSize(int Value);

    // The text engine's setting of these values, in mask pixels.
    TTextSetting TextSetting() const;

private:
    TEmojiStyle FEmoji = DefaultEmoji;
    int32_t FWrap = 0;
    int32_t FLineSpacing = 100;
    std::string FFeatures;
    std::string FVariations;
    int32_t FArc = 0;
    bool FFit = false;
    int32_t FMinSize = DefaultMinSize;
};

// One art-text effect: the text's own values and its three parts.
class TArtEffect : public TArtNotifyClass {
public:
    static constexpr TAlpha DefaultAlpha = 100;

    explicit TArtEffect(TNotifyEvent OnChange = {});
    ~TArtEffect() override;

    // Copies the values, then the shadow, gradient and texture in that order;
    // the texture's picture notification comes last.
    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TArtEffect"; }

    // Opacity of the text in percent.
    TAlpha Alpha() const { return FAlpha; }
    void SetAlpha(int Value);
    // Blur strength of the text; 0 = none.
    TBlurStrength Blur() const { return FBlur; }
    void SetBlur(int Value);

    // The owned parts. Writing one copies Value into the part (nullptr is
    // refused by Assign) and then reports, whatever was copied.
    TArtGradual& Gradual() { return *FGradual; }
    const TArtGradual& Gradual() const { return *FGradual; }
    void SetGradual(const TArtGradual* Value);
    TArtShadow& Shadow() { return *FShadow; }
    const TArtShadow& Shadow() const { return *FShadow; }
    void SetShadow(const TArtShadow* Value);
    TArtTexture& Texture() { return *FTexture; }
    const TArtTexture& Texture() const { return *FTexture; }
    void SetTexture(const TArtTexture* Value);
    // The layer-style effects; written like the other parts.
    TArtExtra& Extra() { return *FExtra; }
    const TArtExtra& Extra() const { return *FExtra; }
    void SetExtra(const TArtExtra* Value);
    // How the text is set; written like the other parts.
    TArtTypeset& Typeset() { return *FTypeset; }
    const TArtTypeset& Typeset() const { return *FTypeset; }
    void SetTypeset(const TArtTypeset* Value);

    // Draw the outline only.
    bool Outline() const { return FOutline; }
    void SetOutline(bool Value);
    // Colour noise amount, 0..255; 0 = none.
    uint8_t Noise() const { return FNoise; }
    void SetNoise(int Value);
    // Spray range; 0 = none.
    TSprayRange Spray() const { return FSpray; }
    void SetSpray(int Value);
    // Rotation in degrees, counter-clockwise on screen.
    TAngle Angle() const { return FAngle; }
    void SetAngle(int Value);
    bool HorzMirror() const { return FHorzMirror; }
    void SetHorzMirror(bool Value);
    bool VertMirror() const { return FVertMirror; }
    void SetVertMirror(bool Value);

private:
    TAlpha FAlpha = 100;
    TBlurStrength FBlur = 0;
    std::unique_ptr<TArtGradual> FGradual;
    std::unique_ptr<TArtShadow> FShadow;
    std::unique_ptr<TArtTexture> FTexture;
    std::unique_ptr<TArtExtra> FExtra;
    std::unique_ptr<TArtTypeset> FTypeset;
    bool FOutline = false;
    uint8_t FNoise = 0;
    TSprayRange FSpray = 0;
    TAngle FAngle = 0;
    bool FHorzMirror = false;
    bool FVertMirror = false;
};

// What a TArtCustomParam needs of the control that created it. The art label
// implements it: the control's own Color (writing it is the control's colour
// change, which clears ParentColor and, for a different colour, re-renders),
// its ParentColor flag, and the TArtEffect held by its renderer. The link is
// not owned; the control outlives its parameter object.
class TArtParamOwner {
public:
    virtual TColor OwnerColor() const = 0;
    virtual void SetOwnerColor(TColor Value) = 0;
    virtual bool OwnerParentColor() const = 0;
    virtual TArtEffect& OwnerEffect() = 0;

protected:
    ~TArtParamOwner() = default;
};

// Label-level parameters: placement of the text, transparency, background
// colour and picture, and access to the renderer's effect.
class TArtCustomParam : public TArtNotifyClass {
public:
    static constexpr TAlignment DefaultAlignment = taLeftJustify;
    static constexpr bool DefaultTransparent = false;
    static constexpr TTextLayout DefaultLayout = tlTop;
    static constexpr TBackGroundMode DefaultBackGroundMode = bmCenter;

    // Control may be nullptr only for an object whose BackColor and
    // FontEffect are never used.
    explicit TArtCustomParam(TArtParamOwner* Control, TNotifyEvent OnChange = {});
    ~TArtCustomParam() override;

    // Copies Alignment, Transparent, BackAlpha, Layout, the background picture
    // and BackGroundMode. The target keeps its own OwnerControl, so a copy never
    // writes another control's colour or effect.
    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TArtCustomParam"; }

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);
    // No background of its own: the text is drawn onto the parent.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    // The alpha of the background colour, 0..255, 255 = opaque: below 255
    // the colour is laid over what the parent shows (or, for an image with
    // alpha, over nothing) before the text; 0 is no background, as
    // Transparent.
    uint8_t BackAlpha() const { return FBackAlpha; }
    void SetBackAlpha(int Value);
    // Whether the text is drawn over the parent: Transparent, or a background
    // that is not opaque.
    bool SeeThrough() const { return FTransparent || FBackAlpha < 255; }
    // Whether nothing of a background is drawn: Transparent, or alpha 0.
    bool NoBackground() const { return FTransparent || FBackAlpha == 0; }
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout Value);
    TArtParamOwner* OwnerControl() const { return FOwnerControl; }

    // The control's Color. Writing it reports nothing here: the control's own
    // colour-changed notification does.
    TColor BackColor() const;
    void SetBackColor(TColor Value);
    // Whether a by-name writer writes BackColor: only while the control does
    // not take its parent's colour.
    bool IsBackColorStored() const;

    // The renderer's effect. Writing copies Value into it, then reports.
    TArtEffect& FontEffect() const;
    void SetFontEffect(const TArtEffect* Value);

    TPicture& BackGround() { return *FBackGround; }
    const TPicture& BackGround() const { return *FBackGround; }
    // Copies Value into the owned picture (nullptr empties it); the picture's
    // own notification does the reporting.
    void SetBackGround(const TPicture* Value);
    TBackGroundMode BackGroundMode() const { return FBackGroundMode; }
    void SetBackGroundMode(TBackGroundMode Value);

    void PictureChanged(TPersistent* Sender);
    // True when the background holds no graphic or an empty one.
    bool IsBackGroundEmpty() const;

private:
    TAlignment FAlignment = taLeftJustify;
    bool FTransparent = false;
    TTextLayout FLayout = tlTop;
    TArtParamOwner* FOwnerControl;
    std::unique_ptr<TPicture> FBackGround;
    TBackGroundMode FBackGroundMode = bmCenter;
    uint8_t FBackAlpha = 255;
};

// The label's parameter object: TArtCustomParam as it is published.
class TArtFontEffect : public TArtCustomParam {
public:
    using TArtCustomParam::TArtCustomParam;
    std::string ClassName() const override { return "TArtFontEffect"; }
};

}  // namespace kalvero
