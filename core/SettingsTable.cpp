// The rows of the settings table, in the order of a document's entries.
#include "core/SettingsTable.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "platform/raster/Font.h"
#include "render/ArtLabel.h"

namespace kalvero {

namespace {

// --- Members of TArtSettings and TArtDocument, by their path.

template <class TOwner, auto... Path>
decltype(auto) MemberOf(TOwner& Owner) {
    // The fold unrolls to ((Owner.*First).*Second), so &TArtSettings::Extra followed by
    // &TArtExtraSettings::GlowAlpha reaches Owner.Extra.GlowAlpha. With decltype(auto) the result
    // is a reference into Owner, const when Owner is const, and that is what lets SetMember and
    // SetStored write through it. Returning plain auto would hand back a copy.
    return (Owner.*....*Path);
}

// Each path makes a function of its own with nothing to capture, so a row can keep its bare
// address. The path is fixed when the template is instantiated, and a member that does not exist
// fails to compile.
template <auto... Path>
TSettingValue GetMember(const TArtSettings& S) {
    // The member's own type picks the alternative the value holds: a bool member gives a flag, an
    // int32_t member a number. NumberOf, FlagOf and TextOf must then be asked for that same kind,
    // which is why a row's Kind has to fit the member its Field names.
    return MemberOf<const TArtSettings, Path...>(S);
}

// The counterpart of GetMember for the same path. It writes the one member and nothing else:
// limits, AfterSet and the group switches are separate fields of the row, which whoever sets a
// value through the row has to apply.
template <auto... Path>
void SetMember(TArtSettings& S, const TSettingValue& V) {
    // The reference binds to the member inside S, so the assignment below changes the settings
    // themselves and not a local copy.
    auto& Member = MemberOf<TArtSettings, Path...>(S);
    // decltype of a reference variable is a reference type, which a variant cannot hold, so
    // remove_cvref_t strips it to name the alternative. The match is exact: a value holding a
    // number put into a bool member raises std::bad_variant_access and is not converted.
    Member = std::get<std::remove_cvref_t<decltype(Member)>>(V);
}

// FieldAt<&TArtSettings::Size>, FieldAt<&TArtSettings::Extra, &TArtExtraSettings::GlowAlpha>.
template <auto... Path>
constexpr TSettingField FieldAt() {
    // Both functions come from one path, so reading and writing a row cannot drift apart to
    // different members. It has to stay constexpr, as the constinit rows below are built from its
    // result.
    return {&GetMember<Path...>, &SetMember<Path...>};
}

// Wraps a document field that has no notion of being absent. For a std::optional field the
// overload below is the more specialised template and is chosen instead, so GetStored can call
// Present without knowing which sort of field it has.
template <class T>
std::optional<TSettingValue> Present(const T& Value) {
    // The result is engaged even for 0, false or an empty text: a plain field counts as present
    // whatever it holds.
    return TSettingValue(Value);
}
// Takes the optional fields of a document, where an entry that was not there is a state apart from
// one holding 0. T is the type inside the optional, so the value gets the same alternative as the
// matching member of the settings.
template <class T>
std::optional<TSettingValue> Present(const std::optional<T>& Value) {
    // An empty field gives nullopt and not a default, which leaves the caller to decide what a
    // missing entry means. The first branch is spelled out as an optional because the conditional
    // operator finds no common type for a bare TSettingValue and std::nullopt.
    return Value ? std::optional<TSettingValue>(TSettingValue(*Value)) : std::nullopt;
}

// Writes a plain document field; T is deduced from the field, so the field decides which
// alternative of V is asked for.
template <class T>
void Assign(T& Member, const TSettingValue& V) {
    // A value of another type raises std::bad_variant_access here and leaves the field as it was.
    Member = std::get<T>(V);
}
// Needed beside the overload above: for an optional field that one would deduce T as the whole
// optional and ask the variant for an alternative of that type, where the value holds the type
// inside it.
template <class T>
void Assign(std::optional<T>& Member, const TSettingValue& V) {
    // Assigning a bare value engages the optional, so Present reports the entry from then on, also
    // when the value is 0. Nothing in this pair empties a field again; a document without the
    // entry has to start out that way.
    Member = std::get<T>(V);
}

// The document's side of GetMember. The result is optional because a document may lack an entry,
// whereas a member of the settings has a value at all times.
template <auto... Path>
std::optional<TSettingValue> GetStored(const TArtDocument& D) {
    // The overload of Present follows from the field's declared type at compile time. Turning a
    // document field into an optional, or back, therefore needs no change in the row that names
    // it.
    return Present(MemberOf<const TArtDocument, Path...>(D));
}

// Puts a value into the document field at Path. The field has to hold the same type as the row's
// member of TArtSettings, since a value read by GetMember is handed over without conversion.
template <auto... Path>
void SetStored(TArtDocument& D, const TSettingValue& V) {
    // MemberOf gives a reference into D, which binds to the non-const parameter of Assign; the
    // write lands in the document itself.
    Assign(MemberOf<TArtDocument, Path...>(D), V);
}

// Used for a row's Stored as FieldAt is for its Field. The two paths may differ: the row "font"
// joins S::FontName with D::Font, and "texture-file" joins S::TextureFile with D::Image.
template <auto... Path>
constexpr TStoredField StoredAt() {
    // As in FieldAt, the reader and the writer share one path and the result is a constant
    // expression, which the constinit table requires.
    return {&GetStored<Path...>, &SetStored<Path...>};
}

// --- The label's parts.

TFont& FontOf(TArtLabel& L) { return L.Font(); }
// The text effect sits two steps below the label, behind Effect(). Going through this one helper
// keeps that route out of the rows; the extra and typeset helpers below build on it.
TArtEffect& EffectOf(TArtLabel& L) { return L.Effect().FontEffect(); }
// The const twin serves the FromLabel functions, which receive a const label. FontOf has no such
// twin, and the rows that set the font through it have no FromLabel.
const TArtEffect& EffectOf(const TArtLabel& L) { return L.Effect().FontEffect(); }
// The layer effects and most of the colour alphas hang off the text effect. The background's alpha
// does not: its row sets it on L.Effect() directly, beside the background colour.
TArtExtra& ExtraOf(TArtLabel& L) { return EffectOf(L).Extra(); }
// The overload is picked by the label's constness, so ToLabel and FromLabel can both write
// ExtraOf(L).
const TArtExtra& ExtraOf(const TArtLabel& L) { return EffectOf(L).Extra(); }
// Wrapping, spacing, features, arc and fitting are set through this object, which belongs to the
// same text effect as Extra().
TArtTypeset& TypesetOf(TArtLabel& L) { return EffectOf(L).Typeset(); }
// For the FromLabel functions of the [typeset] rows, which read from a const label.
const TArtTypeset& TypesetOf(const TArtLabel& L) { return EffectOf(L).Typeset(); }

// A style row adds or removes its own style only.
void SetStyle(TArtLabel& L, TFontStyle Style, bool On) {
    // The styles are set on the font as one whole set, so the present set is read first. Four rows
    // (bold, italic, strikeout, underline) share it, and each must leave the other three alone.
    const TFontStyles Styles = FontOf(L).Style();
    // Switching on joins the style to the set, switching off masks it out. With bold and italic
    // set, bold off leaves italic alone; switching on a style that is there already changes
    // nothing. The four rows can therefore be applied in whatever order and end at the same set.
    FontOf(L).SetStyle(On ? TFontStyles(Styles | Style) : TFontStyles(Styles & ~Style));
}

// Gives FromLabel functions their optional result. The int32_t parameter also settles the
// alternative: a colour, an enum cast to int32_t and a plain count all arrive as the number that
// SetMember asks for.
std::optional<TSettingValue> Number(int32_t V) { return TSettingValue(V); }
// Kept apart from Number so that a bool stays a bool; passed through Number it would become 0 or 1
// of type int32_t, and SetMember would fail on a bool member.
std::optional<TSettingValue> Flag(bool V) { return TSettingValue(V); }

// --- The group switches, as their check boxes run them.

void SwitchTexture(TArtSettings& S, bool On, TSwatchRestore) { SetTextureChecked(S, On); }
// The unnamed third parameter is there to match the type of SwitchTo. These switches have no use
// for it, while SetTransparentChecked has that very signature and stands in its row without a
// wrapper.
void SwitchGradual(TArtSettings& S, bool On, TSwatchRestore) { SetGradualChecked(S, On); }
// On goes through SetShadowChecked, not straight into S.Shadow as the row's Field would put it.
// Setting the field and running the switch are thus two different operations, and a caller that
// means the check box must use SwitchTo.
void SwitchShadow(TArtSettings& S, bool On, TSwatchRestore) { SetShadowChecked(S, On); }

// --- The lists.

constexpr const char* kTextureSlugs[] = {"normal", "tile", "stretched", "center"};
// The position of a word is the number kept in GradualLayout: "left-to-right" is 0 and
// "top-to-bottom" is 2. Reordering the words would change what stored numbers mean. The index is
// not the label's own style value; the row converts it with GradualStyleFromIndex and back with
// IndexFromGradualStyle.
constexpr const char* kGradientSlugs[] = {"left-to-right", "right-to-left",        "top-to-bottom",
                                          "bottom-to-top", "center-to-left-right", "middle-to-top-bottom"};
// The order is tied to the row "stroke-position", whose ToLabel reads 1 as spCenter, 2 as spInside
// and everything else as spOutside.
constexpr const char* kStrokePositionSlugs[] = {"outside", "center", "inside"};
// The row "emoji" sets esSilhouette for index 1 and esColor for every other number, so
// "silhouette" has to stay second.
constexpr const char* kEmojiSlugs[] = {"color", "silhouette"};
// Stops the build when a list and its count part ways, for instance after a new style is added in
// one place only. It compares lengths alone: two words swapped within a list pass, so the order
// has to be checked by eye.
static_assert(std::size(kTextureSlugs) == TextureStyleCount && std::size(kGradientSlugs) == GradualLayoutCount &&
              std::size(kStrokePositionSlugs) == StrokePositionCount && std::size(kEmojiSlugs) == EmojiStyleCount);

// Joins the words of the command line with the names shown for the same choices; one index has to
// mean the same choice in both. The lists are static objects because rows keep their addresses,
// and constinit makes the compiler refuse them if they could not be ready before dynamic
// initialisation.
constinit const TChoiceList kTextureModes{kTextureSlugs, TextureStyleNames};
constinit const TChoiceList kGradientLayouts{kGradientSlugs, GradualLayoutNames};
// Its row gives Unlisted = 0, so a number with no entry here falls back to the first one; a new
// first word would change that fallback as well.
constinit const TChoiceList kStrokePositions{kStrokePositionSlugs, StrokePositionNames};
constinit const TChoiceList kEmojiStyles{kEmojiSlugs, EmojiStyleNames};

using S = TArtSettings;
using D = TArtDocument;
using X = TArtExtraSettings;
using T = TArtTypesetSettings;
using K = TSettingKind;
using C = TControlKind;
using H = THelpSection;
using V = const TSettingValue&;

// The row of a colour's alpha: a number of the swatch, set through its
// colour's option.
template <auto Member>
constexpr TSettingRow AlphaRowOf(const char* Name, const char* Key, const char* Group, const char* ObjectName,
                                 void (*ToLabel)(TArtLabel&, V),
                                 std::optional<TSettingValue> (*FromLabel)(const TArtLabel&)) {
    // One Member serves both sides because the settings and the document each keep the same
    // structure under Extra. The colour's row refers to this one by text: "glow-color" has
    // .AlphaRow = "glow-color-alpha", and a rename must change both strings. Option = false keeps
    // the row from being an option of its own, though FindSetting still returns it. Designated
    // initialisers have to follow the order in which TSettingRow declares its members. FromLabel
    // may be nullptr, as "background-alpha" passes it.
    return {.Name = Name,
            .Kind = K::skNumber,
            .Field = FieldAt<&S::Extra, Member>(),
            .Limits = ColorAlphaLimits,
            .Section = "extra",
            .Key = Key,
            .Stored = StoredAt<&D::Extra, Member>(),
            .Rule = TEntryRule::erClamped,
            .OnlyWhenSet = true,
            .Option = false,
            .Control = C::ckSwatchAlpha,
            .Group = Group,
            .ObjectName = ObjectName,
            .AccessibleName = ObjectName,
            .ToLabel = ToLabel,
            .FromLabel = FromLabel};
}

// Made at compile time, so that the rows are there before any static
// constructor asks for them.
constinit const TSettingRow kRows[] = {
    // [text]
    {.Name = "text",
     .Kind = K::skText,
     .Field = FieldAt<&S::Text>(),
     .Section = "text",
     .Key = "Text",
     .Stored = StoredAt<&D::Text>(),
     .Placeholder = "TEXT",
     .Help = "the text (default \"{default}\")",
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckTextEdit,
     .Group = "TextGroupBox",
     .ObjectName = "TextEdit",
     .AccessibleName = "Text",
     .ToLabel = [](TArtLabel& L, V Value) { L.SetCaption(Utf8ToUtf16(TextOf(Value))); }},
    // [font]
    {.Name = "font",
     .Kind = K::skFont,
     .Field = FieldAt<&S::FontName>(),
     .Section = "font",
     .Key = "Font",
     .Stored = StoredAt<&D::Font>(),
     .Placeholder = "FACE",
     .Help = "font family (default {default}), or a font file\n(.ttf, .otf, .ttc) whose first face is used",
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckFontList,
     .Group = "FontGroupBox",
     .ObjectName = "FontCombox",
     .AccessibleName = "Font",
     // No selection leaves the label's face as it is.
     .ToLabel =
         [](TArtLabel& L, V Value) {
             // Since the call is skipped for an empty name, a label that is given one set of
             // settings after another goes on showing the face of the earlier one.
             if (!TextOf(Value).empty()) FontOf(L).SetName(TextOf(Value));
         }},
    {.Name = "size",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Size>(),
     .Limits = SizeLimits,
     .WideLimits = RenderSizeLimits,
     .Section = "font",
     .Key = "Size",
     .Stored = StoredAt<&D::Size>(),
     .AfterSet = [](TArtSettings& S) { S.Extra.SizePx = 0; },
     .Placeholder = "PT",
     .Help = "size in points, {limits} (default {default})",
     .HelpSection = H::hsTextAndFont,
     .Group = "FontGroupBox",
     .ObjectName = "SizeSpinEdit",
     .AccessibleName = "Size",
     .ToLabel = [](TArtLabel& L, V Value) { FontOf(L).SetSize(NumberOf(Value)); }},
    {.Name = "bold",
     .Kind = K::skFlag,
     .Field = FieldAt<&S::Bold>(),
     .Section = "font",
     .Key = "Bold",
     .Stored = StoredAt<&D::Bold>(),
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckCheckBox,
     .Group = "FontGroupBox",
     .ObjectName = "BoldCheckBox",
     .AccessibleName = "Bold",
     .ToLabel = [](TArtLabel& L, V Value) { SetStyle(L, fsBold, FlagOf(Value)); }},
    {.Name = "italic",
     .Kind = K::skFlag,
     .Field = FieldAt<&S::Italic>(),
     .Section = "font",
     .Key = "Italic",
     .Stored = StoredAt<&D::Italic>(),
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckCheckBox,
     .Group = "FontGroupBox",
     .ObjectName = "ItalicCheckBox",
     .AccessibleName = "Italic",
     .ToLabel = [](TArtLabel& L, V Value) { SetStyle(L, fsItalic, FlagOf(Value)); }},
    {.Name = "outline",
     .Kind = K::skFlag,
     .Field = FieldAt<&S::Outline>(),
     .Section = "font",
     .Key = "Outline",
     .Stored = StoredAt<&D::Outline>(),
     .Control = C::ckCheckBox,
     .Group = "FontGroupBox",
     .ObjectName = "OutlineCheckBox",
     .AccessibleName = "Outline",
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).SetOutline(FlagOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Flag(EffectOf(L).Outline()); }},
    {.Name = "strikeout",
     .Kind = K::skFlag,
     .Field = FieldAt<&S::StrikeOut>(),
     .Section = "font",
     .Key = "StrikeOut",
     .Stored = StoredAt<&D::StrikeOut>(),
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckCheckBox,
     .Group = "FontGroupBox",
     .ObjectName = "StrikeOutCheckBox",
     .AccessibleName = "StrikeOut",
     .ToLabel = [](TArtLabel& L, V Value) { SetStyle(L, fsStrikeOut, FlagOf(Value)); }},
    {.Name = "underline",
     .Kind = K::skFlag,
     .Field = FieldAt<&S::Underline>(),
     .Section = "font",
     .Key = "Underline",
     .Stored = StoredAt<&D::Underline>(),
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckCheckBox,
     .Group = "FontGroupBox",
     .ObjectName = "UnderlineCheckBox",
     .AccessibleName = "Underline",
     .ToLabel = [](TArtLabel& L, V Value) { SetStyle(L, fsUnderline, FlagOf(Value)); }},
    {.Name = "horz-mirror",
     .Kind = K::skFlag,
     .Field = FieldAt<&S::HorzMirror>(),
     .Section = "font",
     .Key = "HorzMirror",
     .Stored = StoredAt<&D::HorzMirror>(),
     .Control = C::ckCheckBox,
     .Group = "FontGroupBox",
     .ObjectName = "HorzMirrorCheckBox",
     .AccessibleName = "Horz Mirror",
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).SetHorzMirror(FlagOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Flag(EffectOf(L).HorzMirror()); }},
    {.Name = "vert-mirror",
     .Kind = K::skFlag,
     .Field = FieldAt<&S::VertMirror>(),
     .Section = "font",
     .Key = "VertMirror",
     .Stored = StoredAt<&D::VertMirror>(),
     .Control = C::ckCheckBox,
     .Group = "FontGroupBox",
     .ObjectName = "VertMirrorCheckBox",
     .AccessibleName = "Vert Mirror",
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).SetVertMirror(FlagOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Flag(EffectOf(L).VertMirror()); }},
    // [texture]: the switch's option takes the picture ("--texture FILE").
    {.Name = "texture",
     .Kind = K::skSwitch,
     .Field = FieldAt<&S::Texture>(),
     .Section = "texture",
     .Key = "Texture",
     .Stored = StoredAt<&D::Texture>(),
     .ValueOf = "texture-file",
     .Placeholder = "FILE",
     .Help = "picture fill",
     .Control = C::ckGroupSwitch,
     .Group = "TextureGroupBox",
     .ObjectName = "TextureCheckBox",
     .AccessibleName = "Texture",
     .SwitchTo = &SwitchTexture,
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).Texture().SetEnabled(FlagOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Flag(EffectOf(L).Texture().Enabled()); }},
    // The path of the picture; the picture itself is loaded where it is chosen.
    {.Name = "texture-file",
     .Kind = K::skFile,
     .Field = FieldAt<&S::TextureFile>(),
     .Section = "texture",
     .Key = "Image",
     .Stored = StoredAt<&D::Image>(),
     .Option = false,
     .Control = C::ckPicture,
     .Group = "TextureGroupBox",
     .ObjectName = "Image",
     .AccessibleName = "Image"},
    {.Name = "texture-mode",
     .Kind = K::skChoice,
     .Field = FieldAt<&S::TextureStyle>(),
     .Choices = &kTextureModes,
     .Section = "texture",
     .Key = "Style",
     .Stored = StoredAt<&D::Style>(),
     .Placeholder = "MODE",
     .Help = "{choices} (or {indexes})",
     .Control = C::ckList,
     .Group = "TextureGroupBox",
     .ObjectName = "TextureComboBox",
     .AccessibleName = "Style",
     .ToLabel = [](TArtLabel& L,
                   V Value) { EffectOf(L).Texture().SetMode(TTextureMode(TextureModeFromIndex(NumberOf(Value)))); },
     .FromLabel = [](const TArtLabel& L) { return Number(IndexFromTextureMode(EffectOf(L).Texture().Mode())); }},
    // [color]: the background is set before transparency switches it.
    {.Name = "color",
     .Kind = K::skColor,
     .Field = FieldAt<&S::TextColor>(),
     .Section = "color",
     .Key = "TextColor",
     .Stored = StoredAt<&D::TextColor>(),
     .AlphaRow = "color-alpha",
     .Placeholder = "COLOR",
     .Help = "text colour ({default}); a colour is RRGGBB, #RRGGBB, #RGB or a CSS name (red, navy, rebeccapurple), "
             "and with an alpha #RRGGBBAA, #RGBA, rgba(R, G, B, A) (A 0..1 or a percentage) or transparent",
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckSwatch,
     .Group = "ColorGroupBox",
     .ObjectName = "TextColorShape",
     .AccessibleName = "Text Color",
     .ToLabel = [](TArtLabel& L, V Value) { FontOf(L).SetColor(NumberOf(Value)); }},
    {.Name = "background",
     .Kind = K::skColor,
     .Field = FieldAt<&S::BackgroundColor>(),
     .Section = "color",
     .Key = "BackgroundColor",
     .Stored = StoredAt<&D::BackgroundColor>(),
     .AlphaRow = "background-alpha",
     .Placeholder = "COLOR",
     .Help = "background colour ({default}); with an alpha a PNG, WebP or AVIF is partly transparent, the others "
             "show it over the --matte; transparent is --transparent",
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckSwatch,
     .Group = "ColorGroupBox",
     .ObjectName = "BackgroundColorShape",
     .AccessibleName = "Background Color",
     .Memory = FieldAt<&S::BackgroundColorTag>(),
     .ToLabel = [](TArtLabel& L, V Value) { L.Effect().SetBackColor(NumberOf(Value)); }},
    {.Name = "transparent",
     .Kind = K::skSwitch,
     .Field = FieldAt<&S::Transparent>(),
     .Section = "color",
     .Key = "Transparent",
     .Stored = StoredAt<&D::Transparent>(),
     .Help = "no background: a GIF gets a transparent colour,\na PNG, WebP or AVIF real alpha; JPEG and BMP show\nthe "
             "--matte",
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckCheckBox,
     .Group = "ColorGroupBox",
     .ObjectName = "TransparentCheckBox",
     .AccessibleName = "Transparent",
     .SwitchTo = &SetTransparentChecked,
     .ToLabel = [](TArtLabel& L, V Value) { L.Effect().SetTransparent(FlagOf(Value)); }},
    // [gradual]: the switch's option takes the layout ("--gradient STYLE").
    {.Name = "gradient",
     .Kind = K::skSwitch,
     .Field = FieldAt<&S::Gradual>(),
     .Section = "gradual",
     .Key = "Gradual",
     .Stored = StoredAt<&D::Gradual>(),
     .ValueOf = "gradient-layout",
     .Placeholder = "STYLE",
     .Help = "gradient fill: {choices} (or {indexes})",
     .Control = C::ckGroupSwitch,
     .Group = "GradualGroupBox",
     .ObjectName = "GradualCheckBox",
     .AccessibleName = "Gradual",
     .SwitchTo = &SwitchGradual,
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).Gradual().SetEnabled(FlagOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Flag(EffectOf(L).Gradual().Enabled()); }},
    {.Name = "start-color",
     .Kind = K::skColor,
     .Field = FieldAt<&S::StartColor>(),
     .Section = "gradual",
     .Key = "StartColor",
     .Stored = StoredAt<&D::StartColor>(),
     .MissingValue = clWhite,
     .AlphaRow = "start-color-alpha",
     .Placeholder = "COLOR",
     .Help = "gradient colours (with --gradient); their alphas fade the text along it",
     .Control = C::ckSwatch,
     .Group = "GradualGroupBox",
     .ObjectName = "StartColorShape",
     .AccessibleName = "Start Color",
     .Memory = FieldAt<&S::StartColorTag>(),
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).Gradual().SetStartColor(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(EffectOf(L).Gradual().StartColor()); }},
    {.Name = "end-color",
     .Kind = K::skColor,
     .Field = FieldAt<&S::EndColor>(),
     .Section = "gradual",
     .Key = "EndColor",
     .Stored = StoredAt<&D::EndColor>(),
     .MissingValue = clBlack,
     .AlphaRow = "end-color-alpha",
     .Placeholder = "COLOR",
     .Control = C::ckSwatch,
     .Group = "GradualGroupBox",
     .ObjectName = "EndColorShape",
     .AccessibleName = "End Color",
     .Memory = FieldAt<&S::EndColorTag>(),
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).Gradual().SetEndColor(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(EffectOf(L).Gradual().EndColor()); }},
    {.Name = "gradient-layout",
     .Kind = K::skChoice,
     .Field = FieldAt<&S::GradualLayout>(),
     .Choices = &kGradientLayouts,
     .Section = "gradual",
     .Key = "Layout",
     .Stored = StoredAt<&D::Layout>(),
     .Option = false,
     .Control = C::ckList,
     .Group = "GradualGroupBox",
     .ObjectName = "GradualComboBox",
     .AccessibleName = "Layout",
     .ToLabel = [](TArtLabel& L,
                   V Value) { EffectOf(L).Gradual().SetStyle(TGradualStyle(GradualStyleFromIndex(NumberOf(Value)))); },
     // A style the list lacks leaves the selection as it is.
     .FromLabel = [](const TArtLabel& L) -> std::optional<TSettingValue> {
         // The label keeps a style value and the settings keep a position in kGradientSlugs, so
         // the style is looked up first. A negative result means that no position stands for it.
         const int32_t Index = IndexFromGradualStyle(EffectOf(L).Gradual().Style());
         // The check keeps a negative index out of the settings, where it would name no entry of
         // the list. With nullopt the caller has nothing to store. The result type is written out
         // on the lambda so that it matches the function pointer type of FromLabel.
         return Index >= 0 ? Number(Index) : std::nullopt;
     }},
    // [shadow]
    {.Name = "shadow",
     .Kind = K::skSwitch,
     .Field = FieldAt<&S::Shadow>(),
     .Section = "shadow",
     .Key = "Shadow",
     .Stored = StoredAt<&D::Shadow>(),
     .Help = "drop shadow, with:",
     .Control = C::ckGroupSwitch,
     .Group = "ShadowGroupBox",
     .ObjectName = "ShadowCheckBox",
     .AccessibleName = "Shadow",
     .SwitchTo = &SwitchShadow,
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).Shadow().SetEnabled(FlagOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Flag(EffectOf(L).Shadow().Enabled()); }},
    {.Name = "shadow-color",
     .Kind = K::skColor,
     .Field = FieldAt<&S::ShadowColor>(),
     .Section = "shadow",
     .Key = "ShadowColor",
     .Stored = StoredAt<&D::ShadowColor>(),
     .MissingValue = clBlack,
     .AlphaRow = "shadow-color-alpha",
     .Placeholder = "COLOR",
     .Help = "({default})",
     .Control = C::ckSwatch,
     .Group = "ShadowGroupBox",
     .ObjectName = "ShadowColorShape",
     .AccessibleName = "Shadow Color",
     .Memory = FieldAt<&S::ShadowColorTag>(),
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).Shadow().SetColor(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(EffectOf(L).Shadow().Color()); }},
    {.Name = "shadow-blur",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::ShadowBlur>(),
     .Limits = ShadowBlurLimits,
     .Section = "shadow",
     .Key = "ShadowBlur",
     .Stored = StoredAt<&D::ShadowBlur>(),
     .Placeholder = "N",
     .Help = "{limits} ({default})",
     .Group = "ShadowGroupBox",
     .ObjectName = "ShadowBlurSpinEdit",
     .AccessibleName = "Shadow Blur",
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).Shadow().SetBlur(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(EffectOf(L).Shadow().Blur()); }},
    {.Name = "shadow-alpha",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::ShadowAlpha>(),
     .Limits = ShadowAlphaLimits,
     .Section = "shadow",
     .Key = "ShadowAlpha",
     .Stored = StoredAt<&D::ShadowAlpha>(),
     .Placeholder = "N",
     .Help = "{limits} ({default})",
     .Group = "ShadowGroupBox",
     .ObjectName = "ShadowAlphaSpinEdit",
     .AccessibleName = "Shadow Alpha",
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).Shadow().SetAlpha(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(EffectOf(L).Shadow().Alpha()); }},
    {.Name = "offset-x",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::OffsetX>(),
     .Limits = OffsetLimits,
     .Section = "shadow",
     .Key = "OffsetX",
     .Stored = StoredAt<&D::OffsetX>(),
     .Placeholder = "N",
     .Help = "{limits} ({default})",
     .Group = "ShadowGroupBox",
     .ObjectName = "OffsetXSpinEdit",
     .AccessibleName = "Offset X",
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).Shadow().SetOffsetX(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(EffectOf(L).Shadow().OffsetX()); }},
    {.Name = "offset-y",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::OffsetY>(),
     .Limits = OffsetLimits,
     .Section = "shadow",
     .Key = "OffsetY",
     .Stored = StoredAt<&D::OffsetY>(),
     .Placeholder = "N",
     .Help = "{limits} ({default})",
     .Group = "ShadowGroupBox",
     .ObjectName = "OffsetYSpinEdit",
     .AccessibleName = "Offset Y",
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).Shadow().SetOffsetY(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(EffectOf(L).Shadow().OffsetY()); }},
    // [effect]: the text effect's own values, which older documents lack; a
    // document without one leaves its control as it is.
    {.Name = "blur",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Blur>(),
     .Limits = BlurLimits,
     .Section = "effect",
     .Key = "Blur",
     .Stored = StoredAt<&D::Blur>(),
     .Rule = TEntryRule::erPresent,
     .Placeholder = "N",
     .Help = "blur, {limits} ({default})",
     .Group = "FontGroupBox",
     .ObjectName = "BlurSpinEdit",
     .AccessibleName = "Blur",
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).SetBlur(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(EffectOf(L).Blur()); }},
    {.Name = "alpha",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Alpha>(),
     .Limits = AlphaLimits,
     .Section = "effect",
     .Key = "Alpha",
     .Stored = StoredAt<&D::Alpha>(),
     .Rule = TEntryRule::erPresent,
     .Placeholder = "N",
     .Help = "opacity in percent, {limits} ({default})",
     .Group = "FontGroupBox",
     .ObjectName = "AlphaSpinEdit",
     .AccessibleName = "Alpha",
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).SetAlpha(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(EffectOf(L).Alpha()); }},
    {.Name = "angle",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Angle>(),
     .Limits = AngleLimits,
     .Section = "effect",
     .Key = "Angle",
     .Stored = StoredAt<&D::Angle>(),
     .Rule = TEntryRule::erPresent,
     .Placeholder = "N",
     .Help = "rotation in degrees, {limits} ({default})",
     .Group = "FontGroupBox",
     .ObjectName = "AngleSpinEdit",
     .AccessibleName = "Angle",
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).SetAngle(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(EffectOf(L).Angle()); }},
    {.Name = "noise",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Noise>(),
     .Limits = NoiseLimits,
     .Section = "effect",
     .Key = "Noise",
     .Stored = StoredAt<&D::Noise>(),
     .Rule = TEntryRule::erPresent,
     .Placeholder = "N",
     .Help = "colour noise, {limits} ({default})",
     .Group = "FontGroupBox",
     .ObjectName = "NoiseSpinEdit",
     .AccessibleName = "Noise",
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).SetNoise(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(EffectOf(L).Noise()); }},
    {.Name = "spray",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Spray>(),
     .Limits = SprayLimits,
     .Section = "effect",
     .Key = "Spray",
     .Stored = StoredAt<&D::Spray>(),
     .Rule = TEntryRule::erPresent,
     .Placeholder = "N",
     .Help = "spray, {limits} ({default})",
     .Group = "FontGroupBox",
     .ObjectName = "SpraySpinEdit",
     .AccessibleName = "Spray",
     .ToLabel = [](TArtLabel& L, V Value) { EffectOf(L).SetSpray(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(EffectOf(L).Spray()); }},
    // [extra]: the layer effects, each off at 0; written only when one
    // differs from its start-up value.
    {.Name = "stroke",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Extra, &X::StrokeWidth>(),
     .Limits = StrokeWidthLimits,
     .Section = "extra",
     .Key = "StrokeWidth",
     .Stored = StoredAt<&D::Extra, &X::StrokeWidth>(),
     .Rule = TEntryRule::erClamped,
     .Negatable = true,
     .Placeholder = "W",
     .Help = "stroke around the letters, {limits} pixels ({default})",
     .HelpSection = H::hsLayers,
     .Group = "LayerGroupBox",
     .ObjectName = "StrokeWidthSpinEdit",
     .AccessibleName = "Stroke Width",
     .ToolTip = "Stroke width in pixels; 0 for none",
     .ToLabel = [](TArtLabel& L, V Value) { ExtraOf(L).SetStrokeWidth(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(ExtraOf(L).StrokeWidth()); }},
    {.Name = "stroke-color",
     .Kind = K::skColor,
     .Field = FieldAt<&S::Extra, &X::StrokeColor>(),
     .Section = "extra",
     .Key = "StrokeColor",
     .Stored = StoredAt<&D::Extra, &X::StrokeColor>(),
     .Rule = TEntryRule::erClamped,
     .AlphaRow = "stroke-color-alpha",
     .Placeholder = "COLOR",
     .Help = "({default})",
     .HelpSection = H::hsLayers,
     .Control = C::ckSwatch,
     .Group = "LayerGroupBox",
     .ObjectName = "StrokeColorShape",
     .AccessibleName = "Stroke Color",
     .ToLabel = [](TArtLabel& L, V Value) { ExtraOf(L).SetStrokeColor(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(ExtraOf(L).StrokeColor()); }},
    // A position outside the list reads as outside.
    {.Name = "stroke-position",
     .Kind = K::skChoice,
     .Field = FieldAt<&S::Extra, &X::StrokePosition>(),
     .Choices = &kStrokePositions,
     .Unlisted = 0,
     .Section = "extra",
     .Key = "StrokePosition",
     .Stored = StoredAt<&D::Extra, &X::StrokePosition>(),
     .Rule = TEntryRule::erClamped,
     .Placeholder = "WHERE",
     .Help = "{choices} the letters' edge ({default})",
     .HelpSection = H::hsLayers,
     .Control = C::ckList,
     .Group = "LayerGroupBox",
     .ObjectName = "StrokePositionComboBox",
     .AccessibleName = "Stroke Position",
     .ToLabel =
         [](TArtLabel& L, V Value) {
             // The number is a position in kStrokePositionSlugs, not yet the label's enum.
             const int32_t Index = NumberOf(Value);
             // Spelled out case by case so that a number outside the list, such as 7 or -1, still
             // gives a valid enum value, the same one the row's Unlisted = 0 stands for. FromLabel
             // goes the other way with a plain cast, so a value survives the round trip only while
             // the enum counts outside, center, inside from 0.
             ExtraOf(L).SetStrokePosition(Index == 1 ? spCenter : Index == 2 ? spInside : spOutside);
         },
     .FromLabel = [](const TArtLabel& L) { return Number(int32_t(ExtraOf(L).StrokePosition())); }},
    {.Name = "glow",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Extra, &X::GlowRadius>(),
     .Limits = GlowRadiusLimits,
     .Section = "extra",
     .Key = "GlowRadius",
     .Stored = StoredAt<&D::Extra, &X::GlowRadius>(),
     .Rule = TEntryRule::erClamped,
     .Negatable = true,
     .Placeholder = "R",
     .Help = "outer glow, {limits} pixels ({default})",
     .HelpSection = H::hsLayers,
     .Group = "LayerGroupBox",
     .ObjectName = "GlowRadiusSpinEdit",
     .AccessibleName = "Glow Radius",
     .ToolTip = "Outer glow radius in pixels; 0 for none",
     .ToLabel = [](TArtLabel& L, V Value) { ExtraOf(L).SetGlowRadius(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(ExtraOf(L).GlowRadius()); }},
    {.Name = "glow-color",
     .Kind = K::skColor,
     .Field = FieldAt<&S::Extra, &X::GlowColor>(),
     .Section = "extra",
     .Key = "GlowColor",
     .Stored = StoredAt<&D::Extra, &X::GlowColor>(),
     .Rule = TEntryRule::erClamped,
     .AlphaRow = "glow-color-alpha",
     .Placeholder = "COLOR",
     .Help = "({default})",
     .HelpSection = H::hsLayers,
     .Control = C::ckSwatch,
     .Group = "LayerGroupBox",
     .ObjectName = "GlowColorShape",
     .AccessibleName = "Glow Color",
     .ToLabel = [](TArtLabel& L, V Value) { ExtraOf(L).SetGlowColor(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(ExtraOf(L).GlowColor()); }},
    {.Name = "glow-alpha",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Extra, &X::GlowAlpha>(),
     .Limits = GlowAlphaLimits,
     .Section = "extra",
     .Key = "GlowAlpha",
     .Stored = StoredAt<&D::Extra, &X::GlowAlpha>(),
     .Rule = TEntryRule::erClamped,
     .Placeholder = "N",
     .Help = "glow opacity in percent, {limits} ({default})",
     .HelpSection = H::hsLayers,
     .Group = "LayerGroupBox",
     .ObjectName = "GlowAlphaSpinEdit",
     .AccessibleName = "Glow Alpha",
     .ToolTip = "Glow opacity in percent",
     .ToLabel = [](TArtLabel& L, V Value) { ExtraOf(L).SetGlowAlpha(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(ExtraOf(L).GlowAlpha()); }},
    {.Name = "shadow-radius",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Extra, &X::ShadowRadius>(),
     .Limits = ShadowRadiusLimits,
     .Section = "extra",
     .Key = "ShadowRadius",
     .Stored = StoredAt<&D::Extra, &X::ShadowRadius>(),
     .Rule = TEntryRule::erClamped,
     .Negatable = true,
     .Placeholder = "R",
     .Help = "soften the --shadow by a radius in pixels, {limits}, in place of --shadow-blur ({default})",
     .HelpSection = H::hsLayers,
     .Group = "LayerGroupBox",
     .ObjectName = "ShadowRadiusSpinEdit",
     .AccessibleName = "Shadow Radius",
     .ToolTip = "Softens the shadow by this radius in pixels, in place of its blur; 0 for the blur (with Shadow on)",
     .ToLabel = [](TArtLabel& L, V Value) { ExtraOf(L).SetShadowRadius(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(ExtraOf(L).ShadowRadius()); }},
    {.Name = "letter-spacing",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Extra, &X::LetterSpacing>(),
     .Limits = LetterSpacingLimits,
     .Section = "extra",
     .Key = "LetterSpacing",
     .Stored = StoredAt<&D::Extra, &X::LetterSpacing>(),
     .Rule = TEntryRule::erClamped,
     .Placeholder = "PX",
     .Help = "pixels added after each letter, {limits} ({default}); never tighter than half the font size",
     .HelpSection = H::hsLayers,
     .Group = "LayerGroupBox",
     .ObjectName = "LetterSpacingSpinEdit",
     .AccessibleName = "Letter Spacing",
     .ToolTip = "Pixels added after each letter; negative tightens, at most by half the font size",
     .ToLabel = [](TArtLabel& L, V Value) { ExtraOf(L).SetLetterSpacing(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(ExtraOf(L).LetterSpacing()); }},
    // The alphas of the colours, beside the layer effects and written only
    // where a colour is not opaque; each is set with its colour.
    AlphaRowOf<&X::TextColorAlpha>(
        "color-alpha", "TextColorAlpha", "ColorGroupBox", "TextColorAlpha",
        [](TArtLabel& L, V Value) { ExtraOf(L).SetTextColorAlpha(NumberOf(Value)); },
        [](const TArtLabel& L) { return Number(ExtraOf(L).TextColorAlpha()); }),
    AlphaRowOf<&X::BackgroundColorAlpha>(
        "background-alpha", "BackgroundColorAlpha", "ColorGroupBox", "BackgroundColorAlpha",
        [](TArtLabel& L, V Value) { L.Effect().SetBackAlpha(NumberOf(Value)); }, nullptr),
    AlphaRowOf<&X::StartColorAlpha>(
        "start-color-alpha", "StartColorAlpha", "GradualGroupBox", "StartColorAlpha",
        [](TArtLabel& L, V Value) { ExtraOf(L).SetStartColorAlpha(NumberOf(Value)); },
        [](const TArtLabel& L) { return Number(ExtraOf(L).StartColorAlpha()); }),
    AlphaRowOf<&X::EndColorAlpha>(
        "end-color-alpha", "EndColorAlpha", "GradualGroupBox", "EndColorAlpha",
        [](TArtLabel& L, V Value) { ExtraOf(L).SetEndColorAlpha(NumberOf(Value)); },
        [](const TArtLabel& L) { return Number(ExtraOf(L).EndColorAlpha()); }),
    AlphaRowOf<&X::ShadowColorAlpha>(
        "shadow-color-alpha", "ShadowColorAlpha", "ShadowGroupBox", "ShadowColorAlpha",
        [](TArtLabel& L, V Value) { ExtraOf(L).SetShadowColorAlpha(NumberOf(Value)); },
        [](const TArtLabel& L) { return Number(ExtraOf(L).ShadowColorAlpha()); }),
    AlphaRowOf<&X::StrokeColorAlpha>(
        "stroke-color-alpha", "StrokeColorAlpha", "LayerGroupBox", "StrokeColorAlpha",
        [](TArtLabel& L, V Value) { ExtraOf(L).SetStrokeColorAlpha(NumberOf(Value)); },
        [](const TArtLabel& L) { return Number(ExtraOf(L).StrokeColorAlpha()); }),
    AlphaRowOf<&X::GlowColorAlpha>(
        "glow-color-alpha", "GlowColorAlpha", "LayerGroupBox", "GlowColorAlpha",
        [](TArtLabel& L, V Value) { ExtraOf(L).SetGlowColorAlpha(NumberOf(Value)); },
        [](const TArtLabel& L) { return Number(ExtraOf(L).GlowColorAlpha()); }),
    // The size in pixels in place of the points of [font], which keeps the
    // nearest size in points for the readers that know only that.
    {.Name = "size-px",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Extra, &X::SizePx>(),
     .Limits = SizePxLimits,
     .WideLimits = RenderSizePxLimits,
     .Section = "extra",
     .Key = "SizePx",
     .Stored = StoredAt<&D::Extra, &X::SizePx>(),
     .Rule = TEntryRule::erClamped,
     .OnlyWhenSet = true,
     .Negatable = true,
     .AfterSet =
         [](TArtSettings& S) {
             // 44 pixels give 44 * 0.75 = 33 points; 42 give 31.5, which lround takes away from
             // zero to 32. The result is held to the wide RenderSizeLimits, not the narrower
             // SizeLimits. At 0 the points stay as they are, so taking the pixel size away leaves
             // a usable size. The row "size" sets SizePx to 0 in its own AfterSet, so of the two
             // sizes the one set last holds. Size is assigned directly here, as running that other
             // AfterSet would wipe the pixels just set.
             if (S.Extra.SizePx > 0) S.Size = RenderSizeLimits.Clamp(int32_t(std::lround(S.Extra.SizePx * 0.75)));
         },
     .Placeholder = "PX",
     .Help = "size as the height of the characters in pixels, {limits}, in place of --size (33 points are 44 "
             "pixels)",
     .HelpSection = H::hsTextAndFont,
     .Group = "FontGroupBox",
     .ObjectName = "SizePxSpinEdit",
     .AccessibleName = "Size in Pixels",
     .ToolTip = "The height of the characters in pixels; 0 for the size in points",
     .ToLabel =
         [](TArtLabel& L, V Value) {
             // The minus sign follows the Windows convention, in which a negative font height
             // measures the characters and a positive one the whole line cell; without it the
             // letters would come out smaller than asked. At 0 the call is skipped and the size in
             // points stands. The row comes after "size" in the table, so a label filled in table
             // order gets the points first and the pixels over them.
             if (NumberOf(Value) > 0) FontOf(L).SetHeight(-NumberOf(Value));
         }},
    // [typeset]: how the text is set, each at its start-up value as without
    // it; written only when one differs from it.
    // A style outside the list reads as colour.
    {.Name = "emoji",
     .Kind = K::skChoice,
     .Field = FieldAt<&S::Typeset, &T::Emoji>(),
     .Choices = &kEmojiStyles,
     .Unlisted = 0,
     .Section = "typeset",
     .Key = "Emoji",
     .Stored = StoredAt<&D::Typeset, &T::Emoji>(),
     .Rule = TEntryRule::erClamped,
     .Placeholder = "STYLE",
     .Help = "colour emoji in their own colours, or as silhouettes in the text's fill: {choices} ({default})",
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckList,
     .Group = "TypesetGroupBox",
     .ObjectName = "EmojiComboBox",
     .AccessibleName = "Emoji",
     .ToolTip = "Colour emoji in their own colours, or as silhouettes in the text's colour",
     .ToLabel = [](TArtLabel& L, V Value) { TypesetOf(L).SetEmoji(NumberOf(Value) == 1 ? esSilhouette : esColor); },
     .FromLabel = [](const TArtLabel& L) { return Number(int32_t(TypesetOf(L).Emoji())); }},
    {.Name = "wrap",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Typeset, &T::Wrap>(),
     .Limits = WrapLimits,
     .Section = "typeset",
     .Key = "Wrap",
     .Stored = StoredAt<&D::Typeset, &T::Wrap>(),
     .Rule = TEntryRule::erClamped,
     .Negatable = true,
     .Placeholder = "PX",
     .Help = "break lines wider than PX pixels between words (or, for a longer word, between its letters), {limits} "
             "({default}: only where the text breaks)",
     .HelpSection = H::hsTextAndFont,
     .Group = "TypesetGroupBox",
     .ObjectName = "WrapSpinEdit",
     .AccessibleName = "Wrap",
     .ToolTip = "Break lines wider than this many pixels between words; 0 for no wrapping",
     .ToLabel = [](TArtLabel& L, V Value) { TypesetOf(L).SetWrap(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(TypesetOf(L).Wrap()); }},
    {.Name = "line-spacing",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Typeset, &T::LineSpacing>(),
     .Limits = LineSpacingLimits,
     .Scale = 100,
     .Section = "typeset",
     .Key = "LineSpacing",
     .Stored = StoredAt<&D::Typeset, &T::LineSpacing>(),
     .Rule = TEntryRule::erClamped,
     .Placeholder = "F",
     .Help = "from one line to the next, F times the font's line height, {limits} ({default})",
     .HelpSection = H::hsTextAndFont,
     .Group = "TypesetGroupBox",
     .ObjectName = "LineSpacingSpinEdit",
     .AccessibleName = "Line Spacing",
     .ToolTip = "From one line to the next, in percent of the font's line height",
     .ToLabel = [](TArtLabel& L, V Value) { TypesetOf(L).SetLineSpacing(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(TypesetOf(L).LineSpacing()); }},
    {.Name = "features",
     .Kind = K::skString,
     .Field = FieldAt<&S::Typeset, &T::Features>(),
     .Section = "typeset",
     .Key = "Features",
     .Stored = StoredAt<&D::Typeset, &T::Features>(),
     .Placeholder = "LIST",
     .Check = &FeatureListError,
     .Example = "smcp,-liga,ss01",
     .Help = "OpenType features, comma-separated, as HarfBuzz writes them: smcp (small capitals), -liga (no "
             "ligatures), ss01, tnum, zero, frac, or kern=0",
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckTextEdit,
     .Group = "TypesetGroupBox",
     .ObjectName = "FeaturesEdit",
     .AccessibleName = "Features",
     .ToolTip = "OpenType features, comma-separated: smcp, -liga, ss01, tnum, zero, frac",
     .ToLabel = [](TArtLabel& L, V Value) { TypesetOf(L).SetFeatures(TextOf(Value)); },
     .FromLabel = [](const TArtLabel& L) -> std::optional<TSettingValue> { return TypesetOf(L).Features(); }},
    {.Name = "variations",
     .Kind = K::skString,
     .Field = FieldAt<&S::Typeset, &T::Variations>(),
     .Section = "typeset",
     .Key = "Variations",
     .Stored = StoredAt<&D::Typeset, &T::Variations>(),
     .Placeholder = "LIST",
     .Check = &VariationListError,
     .Example = "wght=700",
     .Help = "a variable font's axes, comma-separated: wght=700,wdth=85; each is held within the font's range",
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckTextEdit,
     .Group = "TypesetGroupBox",
     .ObjectName = "VariationsEdit",
     .AccessibleName = "Variations",
     .ToolTip = "A variable font's axes, comma-separated: wght=700,wdth=85",
     .ToLabel = [](TArtLabel& L, V Value) { TypesetOf(L).SetVariations(TextOf(Value)); },
     .FromLabel = [](const TArtLabel& L) -> std::optional<TSettingValue> { return TypesetOf(L).Variations(); }},
    {.Name = "arc",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Typeset, &T::Arc>(),
     .Limits = ArcLimits,
     .Section = "typeset",
     .Key = "Arc",
     .Stored = StoredAt<&D::Typeset, &T::Arc>(),
     .Rule = TEntryRule::erClamped,
     .Negatable = true,
     .Placeholder = "DEG",
     .Help = "bend the baseline along a circle so that the text's width subtends DEG degrees, {limits}: upward "
             "for positive, downward for negative ({default}: straight)",
     .HelpSection = H::hsTextAndFont,
     .Group = "TypesetGroupBox",
     .ObjectName = "ArcSpinEdit",
     .AccessibleName = "Arc",
     .ToolTip = "Bend the text along a circle: the degrees its width takes, upward or, negative, downward",
     .ToLabel = [](TArtLabel& L, V Value) { TypesetOf(L).SetArc(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(TypesetOf(L).Arc()); }},
    {.Name = "fit",
     .Kind = K::skFlag,
     .Field = FieldAt<&S::Typeset, &T::Fit>(),
     .Section = "typeset",
     .Key = "Fit",
     .Stored = StoredAt<&D::Typeset, &T::Fit>(),
     .Help = "draw the text at the largest size, up to --size, at which it fits inside the padding of a "
             "--width and --height",
     .HelpSection = H::hsTextAndFont,
     .Control = C::ckCheckBox,
     .Group = "FontGroupBox",
     .ObjectName = "FitCheckBox",
     .AccessibleName = "Fit",
     .ToolTip = "Shrink the text, down to the smallest size, until it fits the image",
     .ToLabel = [](TArtLabel& L, V Value) { TypesetOf(L).SetFit(FlagOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Flag(TypesetOf(L).Fit()); }},
    {.Name = "min-size",
     .Kind = K::skNumber,
     .Field = FieldAt<&S::Typeset, &T::MinSize>(),
     .Limits = MinSizeLimits,
     .Section = "typeset",
     .Key = "MinSize",
     .Stored = StoredAt<&D::Typeset, &T::MinSize>(),
     .Rule = TEntryRule::erClamped,
     .Placeholder = "PT",
     .Help = "the smallest size --fit takes, {limits} ({default}); a text that does not fit "
             "even then is cut, with a warning",
     .HelpSection = H::hsTextAndFont,
     .Group = "FontGroupBox",
     .ObjectName = "MinSizeSpinEdit",
     .AccessibleName = "Min Size",
     .ToolTip = "The smallest size in points that Fit shrinks the text to",
     .ToLabel = [](TArtLabel& L, V Value) { TypesetOf(L).SetMinSize(NumberOf(Value)); },
     .FromLabel = [](const TArtLabel& L) { return Number(TypesetOf(L).MinSize()); }},
};

}  // namespace

// The one way to the whole table from outside, as kRows itself is local to this source. The span
// points at a static array, so it and pointers to its rows stay valid for the life of the program.
// Callers that walk it get the rows in table order, which some rows count on: "background" comes
// before "transparent", and "size" before "size-px". A new row belongs where its entry should
// stand in a document.
std::span<const TSettingRow> SettingRows() { return kRows; }

// Writes a fixed-point number as the shortest decimal text. With Scale 100, as the row
// "line-spacing" has it, 120 becomes "1.2", 105 becomes "1.05", 200 becomes "2" and -50 becomes
// "-0.5". The digits are right only for a Scale that is a power of ten. Integer arithmetic is used
// throughout, so no rounding of a floating-point value can creep into the text.
std::string NumberText(int64_t Stored, int32_t Scale) {
    // Rows of whole numbers end here. The test also takes a Scale of 0 or below, so the divisions
    // further down have a divisor of at least 2.
    if (Scale <= 1) return std::to_string(Stored);
    // The sign is noted before dividing because the whole part can lose it: -50 / 100 is 0, and
    // the text would read "0.5" without it.
    const bool Negative = Stored < 0;
    // Division and remainder are done on the magnitude, since the remainder of a negative number
    // is negative too and would put a second minus sign among the decimals.
    const uint64_t Magnitude = uint64_t(Negative ? -Stored : Stored);
    // The whole part is written even when it is 0, so 50 at Scale 100 starts as "0" and ends as
    // "0.5", not ".5".
    std::string Text = std::to_string(Magnitude / uint64_t(Scale));
    // Adding Scale keeps the zeros that to_string would drop: 105 leaves the remainder 5, 5 + 100
    // is "105", and cutting the first digit gives "05". Without it 1.05 would read as "1.5". The
    // digit cut is a 1 in each case, as the remainder is less than Scale. The loop that follows
    // then takes zeros off the end only, so "50" becomes "5" and "05" stays.
    std::string Fraction = std::to_string(Magnitude % uint64_t(Scale) + uint64_t(Scale)).substr(1);
    while (!Fraction.empty() && Fraction.back() == '0') Fraction.pop_back();
    // When the loop has eaten the whole fraction, as with 200 at Scale 100, the point is left out
    // too and the text is "2".
    if (!Fraction.empty()) Text += "." + Fraction;
    // The parentheses are needed because + binds tighter than the conditional operator. A "-0"
    // does not arise, as Negative is set only for a number below 0, which has a digit other than 0
    // somewhere.
    return (Negative ? "-" : "") + Text;
}

// Looks a row up by its exact name, without dashes and with case mattering. Rows that are no
// option of their own are found as well, for example "texture-file" or "color-alpha", so a caller
// that parses options has to look at Row.Option itself. If two rows had one name, the first would
// hide the second.
const TSettingRow* FindSetting(std::string_view Name) {
    // Row has to be a reference: the address returned is that of the table's own row, where a copy
    // would be gone once the loop moved on. Name being a string_view, the comparison goes by
    // characters and not by pointer. The search is linear, which a table of this length bears.
    for (const TSettingRow& Row : kRows)
        if (Name == Row.Name) return &Row;
    // An unknown or empty name ends here, so the result must be tested before it is used.
    return nullptr;
}

// Splits the table's sections in two: the seven listed ones, and the rest, which in kRows are
// "extra" and "typeset". Those two are the sections whose entries are written only when something
// in them differs from the start-up values.
bool ClassicSection(std::string_view Section) {
    // The names are a document's section names, not option names, hence "gradual" where the option
    // says "gradient". The list is kept by hand: a section that a new row brings in counts as not
    // classic until it is added here.
    for (const char* Classic : {"text", "font", "texture", "color", "gradual", "shadow", "effect"})
        if (Section == Classic) return true;
    // A name that no row uses gets the same answer as "extra", so false does not prove that the
    // section exists.
    return false;
}

// Tells whether the settings hold only numbers and choices that their controls can show. Wide asks
// instead for what the command line accepts. It changes nothing and clamps nothing, and it stops
// at the first value out of range without saying which one it was.
bool WithinControls(const TArtSettings& Settings, bool Wide) {
    // All rows are walked, those with Option = false too, so an alpha out of ColorAlphaLimits or
    // an unknown gradient layout is enough to fail the whole.
    for (const TSettingRow& Row : kRows) {
        // The kind is tested before the value is read, because NumberOf fits only rows that hold a
        // number and Limits say nothing about the other kinds.
        if (Row.Kind == TSettingKind::skNumber) {
            // Only "size" and "size-px" give WideLimits, so it is there that Wide can matter: a
            // size above SizeLimits but inside RenderSizeLimits fails for the controls and passes
            // for a render. The number compared is the stored one, before Scale: a line spacing of
            // 1.2 is tested as 120.
            if (!(Wide ? Row.OptionLimits() : Row.Limits).Contains(NumberOf(Row.Field.Get(Settings)))) return false;
        } else if (Row.Kind == TSettingKind::skChoice) {
            // A choice is kept as its position in the list, whatever the words or names for it
            // are.
            const int32_t Index = NumberOf(Row.Field.Get(Settings));
            // The lower bound is 0 unless Unlisted is negative: with -1 an index of -1 passes,
            // with 0, as in "emoji", it does not. The upper bound is the length of the list, so of
            // the two emoji styles 0 and 1 pass and 2 fails. The size is cast to int32_t because a
            // comparison with an unsigned number would turn an allowed -1 into a huge value and
            // refuse it.
            if (Index < std::min(Row.Unlisted, 0) || Index >= int32_t(Row.Choices->Slugs.size())) return false;
        }
    }
    // Flags, switches, colours, texts, fonts and files were passed over, so true says nothing
    // about them, for instance whether a texture's file exists or a feature list can be parsed.
    return true;
}

}  // namespace kalvero
