// The editor's settings as one value: every control of the window, the .art
// document that stores them, and the image export of what the preview shows.
//
// TArtSettings holds control values, not effect objects: indices of the
// drop-down lists (-1 = no selection), the colours the swatches show, and the
// colours the swatches remember while their group is switched off. Its default
// value is the window right after start-up: the one place of every setting's
// default. Each setting has a row in the settings table (SettingsTable.h),
// from which come the places that use it, so they cannot drift apart:
//   - the window: its controls map 1:1 onto the fields, and UpdateArt ends in
//     ApplySettingsToLabel;
//   - documents: SaveArtDocument writes the fields, ReadArtDocument and
//     ApplyDocument give the fields a load leaves in the controls;
//   - kalvero-render: options edit a TArtSettings, which is rendered
//     (RenderArt, Render.h) exactly as the window applies it.
//
// Nothing here knows Qt. Strings are UTF-8. Colours are TColor (0x00BBGGRR, a
// negative value names a system colour such as clBtnFace).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/codecs/ImageWriters.h"
#include "platform/raster/Graphics.h"

namespace kalvero {

class TArtLabel;
class TIniFile;

// The limits of one spin box. A value set from code is brought into them.
struct TSpinLimits {
    int32_t Min;
    int32_t Max;
    constexpr int32_t Clamp(int32_t V) const { return V < Min ? Min : V > Max ? Max : V; }
    constexpr bool Contains(int64_t V) const { return V >= Min && V <= Max; }
};

constexpr TSpinLimits SizeLimits{1, 200};
// The font sizes kalvero-render takes, in points: beyond the window's spin
// box, for banners. A text whose work bitmap would pass its bound still fails
// with "Text too large to render". kalvero-render reads the documents it
// writes with these sizes; the window clamps them to SizeLimits.
constexpr TSpinLimits RenderSizeLimits{1, 1000};
constexpr TSpinLimits BlurLimits{0, 100};
constexpr TSpinLimits AlphaLimits{0, 100};
constexpr TSpinLimits AngleLimits{-360, 360};
constexpr TSpinLimits NoiseLimits{0, 255};
constexpr TSpinLimits SprayLimits{0, 255};
constexpr TSpinLimits ShadowBlurLimits{0, 100};
constexpr TSpinLimits ShadowAlphaLimits{0, 100};
constexpr TSpinLimits OffsetLimits{-20, 20};
// The layer-style effects. Letter spacing is in pixels; the text engine never
// tightens a line beyond minus half the em, whatever is asked.
constexpr TSpinLimits StrokeWidthLimits{0, 50};
constexpr TSpinLimits GlowRadiusLimits{0, 100};
constexpr TSpinLimits GlowAlphaLimits{0, 100};
constexpr TSpinLimits ShadowRadiusLimits{0, 100};
constexpr TSpinLimits LetterSpacingLimits{-1000, 1000};
constexpr TSpinLimits ColorAlphaLimits{0, 255};
// A size in pixels: 0 for none (the points hold), else as far as the sizes in
// points go, for the window and for the command line.
constexpr TSpinLimits SizePxLimits{0, 267};
constexpr TSpinLimits RenderSizePxLimits{0, 1333};
constexpr TSpinLimits InnerShadowRadiusLimits{0, 100};
constexpr TSpinLimits InnerShadowAlphaLimits{0, 100};
constexpr TSpinLimits InnerShadowOffsetLimits{-50, 50};
constexpr TSpinLimits Stroke2WidthLimits{0, 50};
constexpr TSpinLimits ExtrudeLengthLimits{0, 200};
constexpr TSpinLimits ExtrudeAngleLimits{-360, 360};
constexpr TSpinLimits ExtrudeShadeLimits{0, 100};
constexpr TSpinLimits BevelSizeLimits{0, 50};
constexpr TSpinLimits BevelDepthLimits{1, 1000};
constexpr TSpinLimits BevelAngleLimits{-360, 360};
constexpr TSpinLimits BevelAltitudeLimits{0, 90};

// Entries of the two drop-down lists, in list order.
constexpr int32_t TextureStyleCount = 4;   // "Normal", "Tile", "Stretched", "Center"
constexpr int32_t GradualLayoutCount = 6;  // "Left to Right" .. "Middle to Top&Bottom"
extern const char* const TextureStyleNames[TextureStyleCount];
extern const char* const GradualLayoutNames[GradualLayoutCount];
constexpr int32_t StrokePositionCount = 3;  // "Outside", "Center", "Inside": TStrokePosition's order
extern const char* const StrokePositionNames[StrokePositionCount];
constexpr int32_t BevelStyleCount = 2;  // "Inner", "Emboss": TBevelStyle's order
extern const char* const BevelStyleNames[BevelStyleCount];

constexpr const char* ApplicationTitle = "Kalvero";
constexpr const char* DefaultFontName = "Arial";
// The preview label's size when the window starts (the panel less its bevel).
constexpr int32_t DefaultPreviewWidth = 592;
constexpr int32_t DefaultPreviewHeight = 163;
// The preview label's font size at start-up, in points.
constexpr int32_t DefaultFontSize = 33;

// The layer-style effects as the window's controls hold them, and what
// documents keep beside them in [extra]: the alphas of the colours and a size
// in pixels. Each amount of 0 turns its effect off, each alpha of 255 leaves
// its colour opaque; with every value as here, a render is what it is without
// them, and a document leaves out its [extra] section.
struct TArtExtraSettings {
    int32_t StrokeWidth = 0;
    TColor StrokeColor = clBlack;
    int32_t StrokePosition = 0;  // index into StrokePositionNames
    int32_t GlowRadius = 0;
    TColor GlowColor = clYellow;
    int32_t GlowAlpha = 75;
    int32_t ShadowRadius = 0;  // with the shadow on: softens it in place of ShadowBlur
    int32_t LetterSpacing = 0;
    // The alpha of each colour setting, 0..255: it multiplies the opacity of
    // what the colour paints (the text's Alpha, ShadowAlpha, GlowAlpha, the
    // stroke's); a background's makes the image partly transparent, and the
    // gradient's two fade its fill.
    int32_t TextColorAlpha = 255;
    int32_t BackgroundColorAlpha = 255;
    int32_t StartColorAlpha = 255;
    int32_t EndColorAlpha = 255;
    int32_t ShadowColorAlpha = 255;
    int32_t StrokeColorAlpha = 255;
    int32_t GlowColorAlpha = 255;
    int32_t InnerShadowColorAlpha = 255;
    int32_t Stroke2ColorAlpha = 255;
    int32_t ExtrudeColorAlpha = 255;
    int32_t BevelHighlightColorAlpha = 255;
    int32_t BevelShadowColorAlpha = 255;
    // The height of the characters in pixels in place of Size's points; 0:
    // Size holds.
    int32_t SizePx = 0;
    int32_t InnerShadowRadius = 0;
    TColor InnerShadowColor = clBlack;
    int32_t InnerShadowAlpha = 75;
    int32_t InnerShadowOffsetX = 3;
    int32_t InnerShadowOffsetY = 3;
    int32_t Stroke2Width = 0;  // a second stroke outside the first
    TColor Stroke2Color = clWhite;
    bool StrokeGradient = false;       // the stroke filled with a gradient
    int32_t StrokeGradientLayout = 0;  // index into GradualLayoutNames
    TColor StrokeStartColor = clWhite;
    TColor StrokeEndColor = clBlack;
    int32_t ExtrudeLength = 0;  // the letters swept into a block behind them
    int32_t ExtrudeAngle = -45;
    TColor ExtrudeColor = 0x555555;
    int32_t ExtrudeShade = 40;
    int32_t BevelSize = 0;  // bevel and emboss
    int32_t BevelDepth = 100;
    int32_t BevelLightAngle = 120;
    int32_t BevelLightAltitude = 30;
    TColor BevelHighlightColor = clWhite;
    TColor BevelShadowColor = clBlack;
    int32_t BevelStyle = 0;  // index into BevelStyleNames

    friend bool operator==(const TArtExtraSettings&, const TArtExtraSettings&) = default;
};

// How the text is set beside its font, as the window's controls hold it.
// With every value as here a render is what it was before these settings
// existed, and a document leaves out its [typeset] section.
constexpr int32_t EmojiStyleCount = 2;  // "Color", "Silhouette": TEmojiStyle's order
extern const char* const EmojiStyleNames[EmojiStyleCount];

constexpr TSpinLimits WrapLimits{0, 16384};
constexpr TSpinLimits MinSizeLimits{1, 1000};
constexpr TSpinLimits LineSpacingLimits{50, 300};  // percent of the line height
constexpr TSpinLimits ArcLimits{-360, 360};

struct TArtTypesetSettings {
    int32_t Emoji = 0;          // index into EmojiStyleNames
    int32_t Wrap = 0;           // pixels; 0 = lines break only where the text breaks them
    int32_t LineSpacing = 100;  // percent of the font's line height
    std::string Features;       // OpenType features, "smcp,-liga"
    std::string Variations;     // variable-font axes, "wght=700,wdth=85"
    int32_t Arc = 0;            // degrees the text's width subtends on a circle; 0 = straight
    bool Fit = false;           // the size, down to MinSize, at which the text fits a fixed image
    int32_t MinSize = 8;        // points

    friend bool operator==(const TArtTypesetSettings&, const TArtTypesetSettings&) = default;
};

struct TArtSettings {
    // Text group.
    std::string Text = ApplicationTitle;
    // Font group. FontName is the selected entry of the font list; empty when
    // nothing is selected, which leaves the label's face as it is.
    std::string FontName = DefaultFontName;
    int32_t Size = DefaultFontSize;
    bool Bold = false;
    bool Italic = false;
    bool StrikeOut = false;
    bool Underline = false;
    bool VertMirror = false;
    bool HorzMirror = false;
    bool Outline = false;
    int32_t Blur = 0;
    int32_t Alpha = 100;
    int32_t Angle = 0;
    int32_t Noise = 0;
    int32_t Spray = 0;
    // Texture group. TextureFile is the picture's full path (the picture box's
    // hint), empty for none; the picture itself lives in the label's effect.
    bool Texture = false;
    std::string TextureFile;
    int32_t TextureStyle = 1;  // index into TextureStyleNames, -1 none
    // Colour group: the colours the swatches show.
    TColor TextColor = clBlack;
    TColor BackgroundColor = clWhite;
    bool Transparent = false;
    bool Gradual = false;
    TColor StartColor = clBtnFace;
    TColor EndColor = clBtnFace;
    int32_t GradualLayout = 0;  // index into GradualLayoutNames, -1 none
    bool Shadow = false;
    TColor ShadowColor = clBtnFace;
    int32_t ShadowBlur = 80;
    int32_t ShadowAlpha = 70;
    int32_t OffsetX = 2;
    int32_t OffsetY = 2;
    // Colour memory: what each switchable swatch shows again when its group is
    // switched back on (the swatch's Tag).
    TColor BackgroundColorTag = clBlack;
    TColor StartColorTag = clWhite;
    TColor EndColorTag = clBlack;
    TColor ShadowColorTag = 0x333333;
    // Layer effects group.
    TArtExtraSettings Extra;
    // How the text is set.
    TArtTypesetSettings Typeset;

    friend bool operator==(const TArtSettings&, const TArtSettings&) = default;
};

// The settings after start-up on a system with FontFamilies: as the default,
// but FontName is the list's entry equal to "Arial" (any case), or empty.
TArtSettings StartupSettings(const std::vector<std::string>& FontFamilies);

// The entry of Families equal to Name without regard to ASCII case, or empty.
std::string MatchFontFamily(const std::vector<std::string>& Families, const std::string& Name);

// --- The group switches, as a control set from code: nothing happens unless
// the state changes; a change runs the window's switch with its colour memory.

// Off: the swatch colours move into their memory and show clBtnFace.
// On: the swatches show their memory again.
void SetShadowChecked(TArtSettings& S, bool Checked);
// That switch on one swatch, run whether or not the state changed.
void SwitchSwatch(TColor& Shown, TColor& Memory, bool Checked);
void SetGradualChecked(TArtSettings& S, bool Checked);
// Off also forgets the texture picture (TextureFile becomes empty); the caller
// empties the label's texture picture.
void SetTextureChecked(TArtSettings& S, bool Checked);

enum class TSwatchRestore : uint8_t {
    srRemembered,  // switching off shows the remembered colour again (a click)
    srKeepShown,   // switching off keeps the colour shown now, which becomes the
                   // memory too (a document load)
};
// On: the background colour moves into its memory and shows clBtnFace.
void SetTransparentChecked(TArtSettings& S, bool Checked, TSwatchRestore Restore = TSwatchRestore::srRemembered);

// --- Label binding.

// Gives a new preview label its start-up configuration: auto size off, filling
// its parent, caption "Kalvero", font "Arial" 33 pt without style in character
// set 1, centred both ways, black text on white.
void SetupPreviewLabel(TArtLabel& Label);

// Copies every value into the label and its effect (ApplyControlsToArt, in the
// table's order) under the label's update lock, then releases the lock and
// calls ArtChanged once, so one call renders once. The lock is released on
// every path; an error of the copy propagates after ArtChanged has run. The
// texture picture is not touched: it is loaded where it is chosen.
//
// Scale (0.25..8) draws the same art that many times larger: the font's
// height in pixels times Scale, and every length of the effect with it
// (TArtExtra::SetScale). The settings themselves stay as they are.
void ApplySettingsToLabel(const TArtSettings& S, TArtLabel& Label, double Scale = 1);

// The settings the window's controls hold after LoadControlsFromArt: Base with
// the shadow, gradient, texture, text-effect and layer-effect values of the
// label's effect,
// then the three group switches run as their handlers do, each swatch moving
// between its shown colour and its memory. Text, font, colours and
// transparency come from Base. With the texture off, TextureFile is emptied;
// emptying the label's texture picture is the caller's part, as for
// SetTextureChecked.
TArtSettings SettingsFromLabel(const TArtLabel& Label, const TArtSettings& Base);

// The list mappings of ApplyControlsToArt: 0..5 map to gsLeftToRight ..
// gsCenterToLR in order, anything else to gsCenterToTB; 1, 2, 3 map to tmTiled,
// tmStretched, tmCenter, anything else to tmNormal. And back (LoadControlsFromArt).
uint8_t GradualStyleFromIndex(int32_t Index);  // a TGradualStyle
uint8_t TextureModeFromIndex(int32_t Index);   // a TTextureMode
int32_t IndexFromGradualStyle(uint8_t Style);  // -1 for no such style
int32_t IndexFromTextureMode(uint8_t Mode);

// --- Line breaks. Text may hold several lines; its line break is LF. The
// engine also breaks at CR, CR LF, NEL, U+2028 and U+2029 (platform/raster/Font.h).

// Text with each CR LF pair and each lone CR turned into one LF; everything
// else, NEL, U+2028 and U+2029 included, stays as it is.
std::string NormalizeLineBreaks(const std::string& Text);

// --- Documents.

// What a document holds, read with the defaults of a missing or malformed
// entry applied. The values are raw: Size 500 stays 500, Layout 9 stays 9;
// ApplyDocument brings them into the controls. The five effect values are
// present only when the document has them (an [effect] section with the key
// and a number). An [extra] entry that is a number of any size, a leading
// plus allowed, reads as that number (past 32 bits as the nearest 32-bit
// one); only what is no number reads as the default.
//
// A text of several lines is stored twice in [text], so that readers which
// know only "Text" still find its first line there: "Text" holds the first
// line and "Lines" the whole text in double quotes, with "\n" for a line
// break and "\\" for a backslash. Reading, "Lines" counts when it holds a
// break and its first line reads as "Text" does; otherwise "Text" wins (a
// program that knows only "Text" changed the text and left "Lines" stale).
// A document with "Lines" and no "Text" has the text of "Lines".
// In "Lines", "\r" and "\t" read as CR and tab too; any other backslash
// stays as it is. A one-line text has "Text" alone.
struct TArtDocument {
    // Every entry at what a missing one reads as (SettingsTable.h), the
    // effect values absent.
    TArtDocument();

    std::string Text;
    std::string Font;
    int32_t Size = 0;
    bool Bold = false;
    bool Italic = false;
    bool Outline = false;
    bool StrikeOut = false;
    bool Underline = false;
    bool HorzMirror = false;
    bool VertMirror = false;
    bool Texture = false;
    std::string Image;
    int32_t Style = 0;
    TColor TextColor = 0;
    TColor BackgroundColor = 0;
    bool Transparent = false;
    bool Gradual = false;
    TColor StartColor = 0;
    TColor EndColor = 0;
    int32_t Layout = 0;
    bool Shadow = false;
    TColor ShadowColor = 0;
    int32_t ShadowBlur = 0;
    int32_t ShadowAlpha = 0;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    std::optional<int32_t> Blur, Alpha, Angle, Noise, Spray;
    // The [extra] section; a document without it (or without a key of it)
    // has the start-up value, so that it renders as it always did.
    TArtExtraSettings Extra;
    // The [typeset] section, likewise.
    TArtTypesetSettings Typeset;

    friend bool operator==(const TArtDocument&, const TArtDocument&) = default;
};

// Reads a document. A file that does not exist, and one that holds nothing but
// blank lines and comments, read as an empty document (every default); one
// that exists but cannot be read raises EFileError, and so does one that has
// none of the sections a document is written with (a picture, random bytes):
// "<FileName>: not a Kalvero document". UTF-16 with its byte order mark reads
// as text (IniFile.h).
//
// A relative picture path names the file beside the document when there is
// one (anything but a folder), else the path as it stands, from the working
// directory; Image is the path the picture is to be loaded from, which is
// what the window shows and saves again.
TArtDocument ReadArtDocument(const std::string& FileName);
// A document in memory (a request's body), read as a file named Name holding
// Bytes would be; Name has no folder, so a picture path stays as written.
TArtDocument ReadArtDocumentBytes(const std::string& Name, const std::string& Bytes);
// The same for a file already read.
TArtDocument ReadArtDocument(const TIniFile& Ini);

// The controls after loading Doc into a window holding Current: the load's
// steps in order, with the value rules of the controls (spin boxes clamp,
// list indices outside the lists leave no selection, the font is looked up in
// FontFamilies) and the switches' colour memory (a group switched by the
// document remembers what it showed before; a load that switches transparency
// off keeps the document's background colour). TextureFile is the document's
// path whether or not it exists; loading the picture is the caller's part.
// Without the effect values the five controls keep Current's values. The
// layer effects are always the document's: an amount is clamped into its
// spin box, a stroke position outside the list reads as outside.
// Numbers are clamped into the window's spin boxes, or with Wide into what
// the command line takes where it goes further (the size): kalvero-render
// reads the larger sizes it writes itself.
TArtSettings ApplyDocument(const TArtSettings& Current, const TArtDocument& Doc,
                           const std::vector<std::string>& FontFamilies, bool Wide = false);

// Writes the document of S: the 26 entries of the window's controls, then
// [effect] with Blur, Alpha, Angle, Noise and Spray, then, only when one of
// the layer effects differs from its start-up value, [extra] with the first
// eight of them (a document without it is byte for byte what it was before
// the layer effects existed), and after them each colour's alpha that is not
// opaque, a size in pixels that is set and each later layer effect that
// differs from its start-up value, each only then, so that a document
// without them keeps its bytes; a text of several lines
// adds "Lines" after "Text" (see TArtDocument), its CR LF and CR breaks
// written as LF. The file is replaced as a whole, atomically; a failure raises
// EFileError "Unable to write to <name>: <the system's reason>" and leaves the
// old file whole.
void SaveArtDocument(const std::string& FileName, const TArtSettings& S);
// The bytes SaveArtDocument writes.
std::string ArtDocumentText(const TArtSettings& S);

// --- Image export.

enum class TExportFormat : uint8_t { efJpeg, efGif, efBmp, efPng, efWebp, efAvif };

// The save-image dialog's filter; filter n (from 1) is format n - 1.
constexpr const char* ExportFilter =
    "JPEG Image File (*.jpg)|*.jpg|GIF Image File (*.gif)|*.gif|Bitmaps (*.bmp)|*.bmp|PNG Image File (*.png)|*.png"
    "|WebP Image File (*.webp)|*.webp|AVIF Image File (*.avif)|*.avif";
// Filter 1..6, or nothing for another number.
std::optional<TExportFormat> ExportFormatFromFilter(int32_t FilterIndex);
// ".jpg", ".gif", ".bmp", ".png", ".webp", ".avif".
const char* ExportExtension(TExportFormat Format);
// By the file's extension, any case: .jpg, .jpeg, .gif, .bmp, .png, .webp, .avif.
std::optional<TExportFormat> ExportFormatFromFileName(const std::string& FileName);
// Whether a transparent label's export in Format has real alpha: PNG, WebP
// and AVIF; JPEG, GIF and BMP show a matte colour behind the text instead.
bool ExportKeepsAlpha(TExportFormat Format);

// The extension of the file name part of Path (after the last '/'): from its
// last '.' to the end, dot included, ASCII letters in lower case; empty when
// the name has no dot.
std::string FileNameExtension(const std::string& Path);
// Path with the wanted extension: unchanged when FileNameExtension(Path)
// equals Wanted, else with the name's extension replaced, or Wanted appended
// when the name has none.
std::string ForceExtension(const std::string& Path, const std::string& Wanted);

// Writes Pixels in Format. Transparent gives a GIF its transparent colour
// (the bottom-left pixel's palette entry) and is ignored by the others.
void ExportImage(const TBitmap& Pixels, const std::string& FileName, TExportFormat Format, bool Transparent,
                 const TImageWriteOptions& Options = {});
// Writes Image with its alpha in Format, for which ExportKeepsAlpha holds.
void ExportImage(const TRgbaImage& Image, const std::string& FileName, TExportFormat Format,
                 const TImageWriteOptions& Options = {});

// The pixels the label displays, at its size: its buffer, or in transparent
// mode (and with a background colour that is not opaque, laid over Matte at
// its alpha) its text rendered over Matte, by default the preview panel's
// colour.
void CaptureLabel(TArtLabel& Label, TBitmap& Pixels, TColor Matte = clBtnFace);
// The label's art over nothing: each pixel's alpha is the coverage its blends
// gave it and its colour the colour blended there; a background colour that
// is not opaque starts every pixel as that colour at its alpha. Otherwise
// every pixel is opaque and equals CaptureLabel's.
TRgbaImage CaptureLabelWithAlpha(TArtLabel& Label);

// What "Save as Image ..." writes: CaptureLabel in Format (the window takes a
// transparent label's pixels from the screen when it has them). The label's
// Effect.Transparent (the Transparent check box after UpdateArt), or a
// background of alpha 0, gives a GIF its transparent colour and a PNG, WebP
// or AVIF real alpha instead of the panel colour, as a background of another
// alpha below 255 gives those three partial alpha; JPEG, GIF and BMP show
// Matte where the label is transparent.
void ExportLabel(TArtLabel& Label, const std::string& FileName, TExportFormat Format,
                 const TImageWriteOptions& Options = {}, TColor Matte = clBtnFace);

// What a render or an export that ran out of memory tells the user, with the
// size of the canvas it drew: "out of memory while rendering 16384 × 16384".
// The window and kalvero-render turn std::bad_alloc into this where they know
// the label's size.
std::string OutOfMemoryMessage(int32_t Width, int32_t Height);

// Sets a flag for the lifetime of the guard and clears it on every path out,
// as the window's FUpdating is kept.
class TFlagGuard {
public:
    explicit TFlagGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
    ~TFlagGuard() { FFlag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
};

}  // namespace kalvero
