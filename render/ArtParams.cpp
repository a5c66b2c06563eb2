/*
 * Keeps the settings of the text effects and passes word of a change up to whoever listens. A
 * setter narrows its value, stores it if it differs and calls Changed, which runs the object's
 * OnChange; an effect binds its five parts to its own PartChanged, so an edit deep inside surfaces
 * as a change of the effect. Parts with an on/off switch hold their reports back while off. Assign
 * works the other way: it writes fields directly and stays silent, except where a picture is
 * copied, so the setters that take a whole part or effect call Changed themselves afterwards.
 */
#include "render/ArtParams.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

namespace kalvero {

namespace {

// The common setter: store a different value, then report.
template <class T, class Owner>
void SetField(Owner& Self, T& Field, T Value) {
    // T is deduced from the field and from the value, so both must have the same type; that is why
    // the callers cast first. The comparison therefore sees the value as it would be stored, not
    // as it was passed in.
    if (Field == Value) return;
    Field = Value;
    // The field is already new when the receiver runs, so it may read the object back. For an
    // owner with a switch, Changed is the filtered one: while it is off the value is stored and
    // nothing is reported.
    Self.Changed();
}

}  // namespace

// ---- TArtNotifyClass --------------------------------------------------------

TArtNotifyClass::TArtNotifyClass(TNotifyEvent OnChange) : OnChange(std::move(OnChange)) {}

// Accepts any object of this family and copies nothing, leaving OnChange with its present
// receiver. Only a source outside the family, or null, goes on to TPersistent. The derived
// versions call this first and then copy what the source shares with them: a shadow given a
// gradual takes over the switch and nothing else.
void TArtNotifyClass::Assign(const TPersistent* Source) {
    if (dynamic_cast<const TArtNotifyClass*>(Source)) return;
    TPersistent::Assign(Source);
}

void TArtNotifyClass::Changed() {
    // An object without a receiver is allowed and changes silently. The sender is the object
    // itself.
    if (OnChange.Assigned()) OnChange(this);
}

// The part that changed is dropped: the receiver gets the object holding the part as sender and
// cannot tell from the call which part it was.
void TArtNotifyClass::PartChanged(TPersistent*) { Changed(); }

// ---- TArtEnabledClass -------------------------------------------------------

TArtEnabledClass::TArtEnabledClass(TNotifyEvent OnChange) : TArtNotifyClass(std::move(OnChange)) {}

void TArtEnabledClass::Assign(const TPersistent* Source) {
    TArtNotifyClass::Assign(Source);
    // Written to the field and not through SetEnabled, so copying the switch reports nothing. The
    // derived classes rely on this running before their own copies, as the filter in Changed must
    // already hold the new state.
    if (auto S = dynamic_cast<const TArtEnabledClass*>(Source)) FEnabled = S->FEnabled;
}

void TArtEnabledClass::Changed() {
    // An edit to something switched off does not alter the result, so the receiver is spared a
    // pointless update.
    if (FEnabled) TArtNotifyClass::Changed();
}

void TArtEnabledClass::SetEnabled(bool Value) {
    if (FEnabled == Value) return;
    // The report on switching on also covers the edits made while off, which were stored without
    // one.
    FEnabled = Value;
    // Straight to the receiver: Changed would swallow the switch to off.
    if (OnChange.Assigned()) OnChange(this);
}

// ---- TArtShadow -------------------------------------------------------------

TArtShadow::TArtShadow(TNotifyEvent OnChange) : TArtEnabledClass(std::move(OnChange)) {}

// Silent throughout, even when values differ. Whoever copies a shadow into a live effect has to
// report it, as TArtEffect::SetShadow does.
void TArtShadow::Assign(const TPersistent* Source) {
    TArtEnabledClass::Assign(Source);
    if (auto S = dynamic_cast<const TArtShadow*>(Source)) {
        FBlur = S->FBlur;
        FAlpha = S->FAlpha;
        FColor = S->FColor;
        FOffsetX = S->FOffsetX;
        FOffsetY = S->FOffsetY;
    }
}

void TArtShadow::SetBlur(int Value) { SetField(*this, FBlur, static_cast<TBlurStrength>(Value)); }
void TArtShadow::SetAlpha(int Value) { SetField(*this, FAlpha, static_cast<TAlpha>(Value)); }
void TArtShadow::SetColor(TColor Value) { SetField(*this, FColor, Value); }
void TArtShadow::SetOffsetX(int Value) { SetField(*this, FOffsetX, static_cast<TOffset>(Value)); }
void TArtShadow::SetOffsetY(int Value) { SetField(*this, FOffsetY, static_cast<TOffset>(Value)); }

// ---- TArtGradual ------------------------------------------------------------

TArtGradual::TArtGradual(TNotifyEvent OnChange) : TArtEnabledClass(std::move(OnChange)) {}

void TArtGradual::Assign(const TPersistent* Source) {
    TArtEnabledClass::Assign(Source);
    if (auto S = dynamic_cast<const TArtGradual*>(Source)) {
        FStyle = S->FStyle;
        FStartColor = S->FStartColor;
        FEndColor = S->FEndColor;
    }
}

void TArtGradual::SetStyle(TGradualStyle Value) { SetField(*this, FStyle, Value); }
void TArtGradual::SetStartColor(TColor Value) { SetField(*this, FStartColor, Value); }
void TArtGradual::SetEndColor(TColor Value) { SetField(*this, FEndColor, Value); }

// ---- TArtTexture ------------------------------------------------------------

TArtTexture::TArtTexture(TNotifyEvent OnChange) : TArtEnabledClass(std::move(OnChange)) {
    FPicture = std::make_unique<TPicture>();
    // The handler holds a plain pointer to this object, so the object must keep its address while
    // the picture lives, and the destructor has to unhook it.
    FPicture->OnChange = [this](TPicture* Sender) { PictureChanged(Sender); };
}

TArtTexture::~TArtTexture() {
    // Destruction reports nothing.
    FPicture->OnChange = nullptr;
    FPicture.reset();
}

void TArtTexture::Assign(const TPersistent* Source) {
    TArtEnabledClass::Assign(Source);
    if (auto S = dynamic_cast<const TArtTexture*>(Source)) {
        // The mode goes in ahead of the picture: the picture's report reaches the receiver at
        // once, which then finds the new mode in place.
        FMode = S->FMode;
        // Enabled is already copied, so the picture's report passes the
        // filter exactly when the copy is switched on.
        FPicture->Assign(S->FPicture.get());
    }
}

// There is no comparison and no Changed here. The report comes back from the picture through
// OnChange and PictureChanged.
void TArtTexture::SetPicture(const TPicture* Value) { FPicture->Assign(Value); }
void TArtTexture::SetMode(TTextureMode Value) { SetField(*this, FMode, Value); }
// Goes through the filter, so a new picture in a texture that is off stays unreported until the
// texture is switched on.
void TArtTexture::PictureChanged(TPersistent*) { Changed(); }

// ---- TArtExtra --------------------------------------------------------------

TArtExtra::TArtExtra(TNotifyEvent OnChange) : TArtNotifyClass(std::move(OnChange)) {}

// A plain field-by-field copy without reports. A field added to the class must be added here too,
// or copies of an effect lose it without any sign. FScale is taken as it stands, since the range
// is enforced in SetScale.
void TArtExtra::Assign(const TPersistent* Source) {
    TArtNotifyClass::Assign(Source);
    if (auto S = dynamic_cast<const TArtExtra*>(Source)) {
        FStrokeWidth = S->FStrokeWidth;
        FStrokeColor = S->FStrokeColor;
        FStrokePosition = S->FStrokePosition;
        FGlowRadius = S->FGlowRadius;
        FGlowColor = S->FGlowColor;
        FGlowAlpha = S->FGlowAlpha;
        FShadowRadius = S->FShadowRadius;
        FLetterSpacing = S->FLetterSpacing;
        FTextColorAlpha = S->FTextColorAlpha;
        FShadowColorAlpha = S->FShadowColorAlpha;
        FGlowColorAlpha = S->FGlowColorAlpha;
        FStrokeColorAlpha = S->FStrokeColorAlpha;
        FStartColorAlpha = S->FStartColorAlpha;
        FEndColorAlpha = S->FEndColorAlpha;
        FInnerShadowColorAlpha = S->FInnerShadowColorAlpha;
        FStroke2ColorAlpha = S->FStroke2ColorAlpha;
        FExtrudeColorAlpha = S->FExtrudeColorAlpha;
        FBevelHighlightColorAlpha = S->FBevelHighlightColorAlpha;
        FBevelShadowColorAlpha = S->FBevelShadowColorAlpha;
        FScale = S->FScale;
        FInnerShadowRadius = S->FInnerShadowRadius;
        FInnerShadowColor = S->FInnerShadowColor;
        FInnerShadowAlpha = S->FInnerShadowAlpha;
        FInnerShadowOffsetX = S->FInnerShadowOffsetX;
        FInnerShadowOffsetY = S->FInnerShadowOffsetY;
        FStroke2Width = S->FStroke2Width;
        FStroke2Color = S->FStroke2Color;
        FStrokeGradient = S->FStrokeGradient;
        FStrokeGradientStyle = S->FStrokeGradientStyle;
        FStrokeStartColor = S->FStrokeStartColor;
        FStrokeEndColor = S->FStrokeEndColor;
        FExtrudeLength = S->FExtrudeLength;
        FExtrudeAngle = S->FExtrudeAngle;
        FExtrudeColor = S->FExtrudeColor;
        FExtrudeShade = S->FExtrudeShade;
        FBevelSize = S->FBevelSize;
        FBevelDepth = S->FBevelDepth;
        FBevelLightAngle = S->FBevelLightAngle;
        FBevelLightAltitude = S->FBevelLightAltitude;
        FBevelHighlightColor = S->FBevelHighlightColor;
        FBevelShadowColor = S->FBevelShadowColor;
        FBevelStyle = S->FBevelStyle;
    }
}

// The cast keeps the low eight bits: 300 is stored as 44, and passing 300 again, or 44, then
// counts as no change. The other uint8_t setters below behave alike, so a caller that wants a
// limit has to apply it first.
void TArtExtra::SetStrokeWidth(int Value) { SetField(*this, FStrokeWidth, static_cast<uint8_t>(Value)); }
void TArtExtra::SetStrokeColor(TColor Value) { SetField(*this, FStrokeColor, Value); }
void TArtExtra::SetStrokePosition(TStrokePosition Value) { SetField(*this, FStrokePosition, Value); }
void TArtExtra::SetGlowRadius(int Value) { SetField(*this, FGlowRadius, static_cast<uint8_t>(Value)); }
void TArtExtra::SetGlowColor(TColor Value) { SetField(*this, FGlowColor, Value); }
void TArtExtra::SetGlowAlpha(int Value) { SetField(*this, FGlowAlpha, static_cast<TAlpha>(Value)); }
void TArtExtra::SetShadowRadius(int Value) { SetField(*this, FShadowRadius, static_cast<uint8_t>(Value)); }
// Signed, so letters can also be drawn closer together. Values from -32768 to 32767 are kept;
// 40000 would wrap to -25536.
void TArtExtra::SetLetterSpacing(int Value) { SetField(*this, FLetterSpacing, static_cast<int16_t>(Value)); }
void TArtExtra::SetTextColorAlpha(int Value) { SetField(*this, FTextColorAlpha, static_cast<uint8_t>(Value)); }
void TArtExtra::SetShadowColorAlpha(int Value) { SetField(*this, FShadowColorAlpha, static_cast<uint8_t>(Value)); }
void TArtExtra::SetGlowColorAlpha(int Value) { SetField(*this, FGlowColorAlpha, static_cast<uint8_t>(Value)); }
void TArtExtra::SetStrokeColorAlpha(int Value) { SetField(*this, FStrokeColorAlpha, static_cast<uint8_t>(Value)); }
void TArtExtra::SetStartColorAlpha(int Value) { SetField(*this, FStartColorAlpha, static_cast<uint8_t>(Value)); }
void TArtExtra::SetEndColorAlpha(int Value) { SetField(*this, FEndColorAlpha, static_cast<uint8_t>(Value)); }
void TArtExtra::SetInnerShadowColorAlpha(int Value) {
    SetField(*this, FInnerShadowColorAlpha, static_cast<uint8_t>(Value));
}
void TArtExtra::SetStroke2ColorAlpha(int Value) { SetField(*this, FStroke2ColorAlpha, static_cast<uint8_t>(Value)); }
void TArtExtra::SetExtrudeColorAlpha(int Value) { SetField(*this, FExtrudeColorAlpha, static_cast<uint8_t>(Value)); }
void TArtExtra::SetBevelHighlightColorAlpha(int Value) {
    SetField(*this, FBevelHighlightColorAlpha, static_cast<uint8_t>(Value));
}
void TArtExtra::SetBevelShadowColorAlpha(int Value) {
    SetField(*this, FBevelShadowColorAlpha, static_cast<uint8_t>(Value));
}

// The value is limited before SetField compares it, so two different values above MaxScale report
// once at most. Not a number fails both comparisons and ends in the last branch; stored as it is,
// it would never equal itself, and setting it again would report a change each time.
void TArtExtra::SetScale(double Value) {
    // Not a number reads as 1, the scale that changes nothing.
    SetField(*this, FScale, Value >= MinScale ? std::min(Value, MaxScale) : Value < MinScale ? MinScale : 1.0);
}

int32_t TArtExtra::Px(int32_t Length) const {
    if (FScale == 1) return Length;
    // Halves round away from zero, the same for both signs: at a scale of 1.5 a length of 3 gives
    // 4.5 and becomes 5, and -3 becomes -5.
    return int32_t(std::lround(double(Length) * FScale));
}

// Like Px, but an amount that is not zero never vanishes by scaling: where the product is 0.4, Px
// returns 0 and this returns 1, and for -0.4 it returns -1. Zero stays zero, so an effect that is
// off is not switched on.
int32_t TArtExtra::AmountPx(int32_t Amount) const {
    const int32_t Scaled = Px(Amount);
    if (Amount == 0 || Scaled != 0) return Scaled;
    return Amount > 0 ? 1 : -1;
}

void TArtExtra::SetInnerShadowRadius(int Value) { SetField(*this, FInnerShadowRadius, static_cast<uint8_t>(Value)); }
void TArtExtra::SetInnerShadowColor(TColor Value) { SetField(*this, FInnerShadowColor, Value); }
void TArtExtra::SetInnerShadowAlpha(int Value) { SetField(*this, FInnerShadowAlpha, static_cast<TAlpha>(Value)); }
// Signed eight bits, from -128 to 127; 200 would be stored as -56.
void TArtExtra::SetInnerShadowOffsetX(int Value) { SetField(*this, FInnerShadowOffsetX, static_cast<int8_t>(Value)); }
void TArtExtra::SetInnerShadowOffsetY(int Value) { SetField(*this, FInnerShadowOffsetY, static_cast<int8_t>(Value)); }
void TArtExtra::SetStroke2Width(int Value) { SetField(*this, FStroke2Width, static_cast<uint8_t>(Value)); }
void TArtExtra::SetStroke2Color(TColor Value) { SetField(*this, FStroke2Color, Value); }
void TArtExtra::SetStrokeGradient(bool Value) { SetField(*this, FStrokeGradient, Value); }
void TArtExtra::SetStrokeGradientStyle(TGradualStyle Value) { SetField(*this, FStrokeGradientStyle, Value); }
void TArtExtra::SetStrokeStartColor(TColor Value) { SetField(*this, FStrokeStartColor, Value); }
void TArtExtra::SetStrokeEndColor(TColor Value) { SetField(*this, FStrokeEndColor, Value); }
void TArtExtra::SetExtrudeLength(int Value) { SetField(*this, FExtrudeLength, static_cast<uint8_t>(Value)); }
void TArtExtra::SetExtrudeAngle(int Value) { SetField(*this, FExtrudeAngle, static_cast<TAngle>(Value)); }
void TArtExtra::SetExtrudeColor(TColor Value) { SetField(*this, FExtrudeColor, Value); }
void TArtExtra::SetExtrudeShade(int Value) { SetField(*this, FExtrudeShade, static_cast<uint8_t>(Value)); }
void TArtExtra::SetBevelSize(int Value) { SetField(*this, FBevelSize, static_cast<uint8_t>(Value)); }
void TArtExtra::SetBevelDepth(int Value) { SetField(*this, FBevelDepth, static_cast<uint16_t>(Value)); }
void TArtExtra::SetBevelLightAngle(int Value) { SetField(*this, FBevelLightAngle, static_cast<TAngle>(Value)); }
void TArtExtra::SetBevelLightAltitude(int Value) { SetField(*this, FBevelLightAltitude, static_cast<uint8_t>(Value)); }
void TArtExtra::SetBevelHighlightColor(TColor Value) { SetField(*this, FBevelHighlightColor, Value); }
void TArtExtra::SetBevelShadowColor(TColor Value) { SetField(*this, FBevelShadowColor, Value); }
void TArtExtra::SetBevelStyle(TBevelStyle Value) { SetField(*this, FBevelStyle, Value); }

// Turns length and angle into a whole-pixel offset. The angle is in degrees, counterclockwise from
// the positive X axis where Y grows downward, hence the minus on the sine: length 10 at scale 1
// gives {0, -10} for 90 degrees and {7, -7} for 45. AmountPx keeps a nonzero length at 1 or more,
// and the larger of sine and cosine is at least 0.7, so a nonzero length always moves by at least
// one pixel.
TPoint TArtExtra::ExtrudeMove() const {
    if (FExtrudeLength == 0) return {0, 0};
    const double Angle = FExtrudeAngle * std::numbers::pi / 180.0, Length = AmountPx(FExtrudeLength);
    return {int32_t(std::lround(Length * std::cos(Angle))), int32_t(std::lround(-Length * std::sin(Angle)))};
}

// ---- TArtTypeset ------------------------------------------------------------

TArtTypeset::TArtTypeset(TNotifyEvent OnChange) : TArtNotifyClass(std::move(OnChange)) {}

// Silent like the other plain copies; TArtEffect::SetTypeset reports for it.
void TArtTypeset::Assign(const TPersistent* Source) {
    TArtNotifyClass::Assign(Source);
    if (auto S = dynamic_cast<const TArtTypeset*>(Source)) {
        FEmoji = S->FEmoji;
        FWrap = S->FWrap;
        FLineSpacing = S->FLineSpacing;
        FFeatures = S->FFeatures;
        FVariations = S->FVariations;
        FArc = S->FArc;
        FFit = S->FFit;
        FMinSize = S->FMinSize;
    }
}

void TArtTypeset::SetEmoji(TEmojiStyle Value) { SetField(*this, FEmoji, Value); }
void TArtTypeset::SetWrap(int Value) { SetField(*this, FWrap, static_cast<int32_t>(Value)); }
void TArtTypeset::SetLineSpacing(int Value) { SetField(*this, FLineSpacing, static_cast<int32_t>(Value)); }
// Strings are compared as text, so the same features written in another order or spacing count as
// a change.
void TArtTypeset::SetFeatures(const std::string& Value) { SetField(*this, FFeatures, Value); }
void TArtTypeset::SetVariations(const std::string& Value) { SetField(*this, FVariations, Value); }
void TArtTypeset::SetArc(int Value) { SetField(*this, FArc, static_cast<int32_t>(Value)); }
void TArtTypeset::SetFit(bool Value) { SetField(*this, FFit, Value); }
void TArtTypeset::SetMinSize(int Value) { SetField(*this, FMinSize, static_cast<int32_t>(Value)); }

// Gathers the five values that TTextSetting takes from here. FEmoji, FFit and FMinSize are not
// passed on this way, so code that needs them has to read them from this object.
TTextSetting TArtTypeset::TextSetting() const {
    TTextSetting S;
    S.Wrap = FWrap;
    S.LineSpacing = FLineSpacing;
    S.Features = FFeatures;
    S.Variations = FVariations;
    S.Arc = FArc;
    return S;
}

// ---- TArtEffect -------------------------------------------------------------

TArtEffect::TArtEffect(TNotifyEvent OnChange) : TArtNotifyClass(std::move(OnChange)) {
    // The parts are bound to this very object, so an effect must not be moved in memory. Shadow,
    // gradual and texture filter their reports by their switch first; extra and typeset have none
    // and report every accepted change.
    FShadow = std::make_unique<TArtShadow>(TNotifyEvent::Bind(this, &TArtEffect::PartChanged));
    FGradual = std::make_unique<TArtGradual>(TNotifyEvent::Bind(this, &TArtEffect::PartChanged));
    FTexture = std::make_unique<TArtTexture>(TNotifyEvent::Bind(this, &TArtEffect::PartChanged));
    FExtra = std::make_unique<TArtExtra>(TNotifyEvent::Bind(this, &TArtEffect::PartChanged));
    FTypeset = std::make_unique<TArtTypeset>(TNotifyEvent::Bind(this, &TArtEffect::PartChanged));
}

TArtEffect::~TArtEffect() {
    // The parts go while the effect they are bound to is still whole.
    FShadow.reset();
    FGradual.reset();
    FTexture.reset();
    FExtra.reset();
    FTypeset.reset();
}

void TArtEffect::Assign(const TPersistent* Source) {
    TArtNotifyClass::Assign(Source);
    if (auto S = dynamic_cast<const TArtEffect*>(Source)) {
        // The effect's own values are written directly and come first, so a report raised further
        // down finds them already new.
        FAlpha = S->FAlpha;
        FBlur = S->FBlur;
        FNoise = S->FNoise;
        FOutline = S->FOutline;
        FHorzMirror = S->FHorzMirror;
        FVertMirror = S->FVertMirror;
        FSpray = S->FSpray;
        FAngle = S->FAngle;
        // Plain values, so silent; before the parts whose copies may report.
        FExtra->Assign(S->FExtra.get());
        FTypeset->Assign(S->FTypeset.get());
        FShadow->Assign(S->FShadow.get());
        FGradual->Assign(S->FGradual.get());
        // Last, because its picture can report from inside the copy. That report runs through
        // PartChanged to the effect's receiver, which by then sees the other parts complete. With
        // the texture off nothing is reported, so a caller of Assign should not count on a report.
        FTexture->Assign(S->FTexture.get());
    }
}

void TArtEffect::SetAlpha(int Value) { SetField(*this, FAlpha, static_cast<TAlpha>(Value)); }
void TArtEffect::SetBlur(int Value) { SetField(*this, FBlur, static_cast<TBlurStrength>(Value)); }

void TArtEffect::SetGradual(const TArtGradual* Value) {
    FGradual->Assign(Value);
    // Needed because the copy is silent. It runs even if nothing differed or the gradual is now
    // off, so switching it off by copying is also noticed.
    Changed();
}

void TArtEffect::SetShadow(const TArtShadow* Value) {
    FShadow->Assign(Value);
    Changed();
}

void TArtEffect::SetTexture(const TArtTexture* Value) {
    FTexture->Assign(Value);
    // With the texture on, the picture's own report may already have reached the receiver; this
    // one covers the copy when it is off. A receiver has to cope with being called twice.
    Changed();
}

void TArtEffect::SetExtra(const TArtExtra* Value) {
    FExtra->Assign(Value);
    Changed();
}

void TArtEffect::SetTypeset(const TArtTypeset* Value) {
    FTypeset->Assign(Value);
    Changed();
}

void TArtEffect::SetOutline(bool Value) { SetField(*this, FOutline, Value); }
void TArtEffect::SetNoise(int Value) { SetField(*this, FNoise, static_cast<uint8_t>(Value)); }
void TArtEffect::SetSpray(int Value) { SetField(*this, FSpray, static_cast<TSprayRange>(Value)); }
void TArtEffect::SetAngle(int Value) { SetField(*this, FAngle, static_cast<TAngle>(Value)); }
void TArtEffect::SetHorzMirror(bool Value) { SetField(*this, FHorzMirror, Value); }
void TArtEffect::SetVertMirror(bool Value) { SetField(*this, FVertMirror, Value); }

// ---- TArtCustomParam --------------------------------------------------------

TArtCustomParam::TArtCustomParam(TArtParamOwner* Control, TNotifyEvent OnChange)
    : TArtNotifyClass(std::move(OnChange)), FOwnerControl(Control) {
    FBackGround = std::make_unique<TPicture>();
    // As in TArtTexture, the handler holds a plain pointer to this object. There is no switch
    // here, so a report from the picture goes straight on to the receiver.
    FBackGround->OnChange = [this](TPicture* Sender) { PictureChanged(Sender); };
}

TArtCustomParam::~TArtCustomParam() {
    // Unhooked before the picture is released, so that it cannot call into an object being
    // destroyed.
    FBackGround->OnChange = nullptr;
    FBackGround.reset();
}

// Copies what this object holds itself. The back color and the font effect live in the control, so
// they are not carried over; they have to be set separately.
void TArtCustomParam::Assign(const TPersistent* Source) {
    TArtNotifyClass::Assign(Source);
    if (auto S = dynamic_cast<const TArtCustomParam*>(Source)) {
        FAlignment = S->FAlignment;
        FTransparent = S->FTransparent;
        FBackAlpha = S->FBackAlpha;
        FLayout = S->FLayout;
        // OwnerControl stays: it names the control this object belongs to.
        FBackGround->Assign(S->FBackGround.get());
        FBackGroundMode = S->FBackGroundMode;
    }
}

void TArtCustomParam::SetAlignment(TAlignment Value) { SetField(*this, FAlignment, Value); }
void TArtCustomParam::SetTransparent(bool Value) { SetField(*this, FTransparent, Value); }
void TArtCustomParam::SetBackAlpha(int Value) { SetField(*this, FBackAlpha, static_cast<uint8_t>(Value)); }
void TArtCustomParam::SetLayout(TTextLayout Value) { SetField(*this, FLayout, Value); }

TColor TArtCustomParam::BackColor() const {
    // The control is not owned and may be null at construction, but the color and font effect
    // members need one. The assert disappears in builds with NDEBUG, where a null control would be
    // dereferenced.
    assert(FOwnerControl);
    return FOwnerControl->OwnerColor();
}

void TArtCustomParam::SetBackColor(TColor Value) {
    assert(FOwnerControl);
    // Nothing is stored or reported here; the color belongs to the control, and so does any report
    // of its change.
    FOwnerControl->SetOwnerColor(Value);
}

bool TArtCustomParam::IsBackColorStored() const {
    assert(FOwnerControl);
    // The color is worth storing only when the control has one of its own; one taken from the
    // parent would otherwise be frozen into the stored data.
    return !FOwnerControl->OwnerParentColor();
}

// Const covers this object alone: the reference leads to the control's live effect, and a change
// made through it takes hold there directly.
TArtEffect& TArtCustomParam::FontEffect() const {
    assert(FOwnerControl);
    return FOwnerControl->OwnerEffect();
}

void TArtCustomParam::SetFontEffect(const TArtEffect* Value) {
    // Copies into the control's effect and does not replace it, so references to it stay valid.
    // The copy may raise a report through the effect's own OnChange; the call below reports
    // through this object's.
    FontEffect().Assign(Value);
    Changed();
}

// The report is left to the picture, by way of PictureChanged.
void TArtCustomParam::SetBackGround(const TPicture* Value) { FBackGround->Assign(Value); }
void TArtCustomParam::SetBackGroundMode(TBackGroundMode Value) { SetField(*this, FBackGroundMode, Value); }
void TArtCustomParam::PictureChanged(TPersistent*) { Changed(); }

bool TArtCustomParam::IsBackGroundEmpty() const {
    const TGraphic* Graphic = FBackGround->Graphic();
    // A picture can be empty in two ways, with no graphic at all or with one that holds nothing.
    // The null test has to come first, as it guards the call.
    return !Graphic || Graphic->Empty();
}

}  // namespace kalvero
