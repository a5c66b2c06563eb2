// The effect parameter objects: new-object values, the setter patterns, the
// notification chain from a part to its effect, storage widths, Assign.
#include "render/ArtParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Exceptions.h"

namespace kalvero {
namespace {

// A graphic of a given size that draws nothing.
class TTestGraphic : public TGraphic {
public:
    // Width and height are all the tests need: they decide whether a picture counts as empty and
    // show that a copy arrived.
    TTestGraphic(int32_t W, int32_t H) : FW(W), FH(H) {}
    int32_t Width() const override { return FW; }
    int32_t Height() const override { return FH; }
    void Draw(TCanvas&, int32_t, int32_t) const override {}
    void StretchDraw(TCanvas&, const TRect&) const override {}
    // Gives an independent graphic of the same size, so a copy does not depend on the life of the
    // source.
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TTestGraphic>(FW, FH); }
    std::string ClassName() const override { return "TTestGraphic"; }

private:
    int32_t FW, FH;
};

// Counts notifications and remembers their senders.
struct TRecorder {
    // The pointers are kept for comparing addresses and are not followed, so a sender may be gone
    // by the time they are looked at.
    std::vector<TPersistent*> Senders;
    // The returned function holds a pointer to this recorder, which must therefore stay in place
    // and outlive the objects that report to it. The tests declare the recorder first for that
    // reason.
    TNotifyEvent Event() {
        return [this](TPersistent* Sender) { Senders.push_back(Sender); };
    }
    // Returns the count and starts again from zero, so each check covers what happened since the
    // previous Take. It is also called without using the result, to drop the reports of a test's
    // preparation.
    size_t Take() {
        size_t N = Senders.size();
        Senders.clear();
        return N;
    }
};

// The control side of a TArtCustomParam.
class TFakeOwner : public TArtParamOwner {
public:
    TColor Color = clBtnFace;
    bool ParentColor = true;
    TArtEffect Effect;
    TColor OwnerColor() const override { return Color; }
    // Setting a colour of its own ends the link to the parent's colour; the parameter object's
    // IsBackColorStored changes with it in the test below.
    void SetOwnerColor(TColor Value) override {
        Color = Value;
        ParentColor = false;
    }
    bool OwnerParentColor() const override { return ParentColor; }
    // Returned by reference, so what a parameter object writes through it lands in this very
    // effect.
    TArtEffect& OwnerEffect() override { return Effect; }
};

std::unique_ptr<TPicture> PictureOf(int32_t W, int32_t H) {
    auto P = std::make_unique<TPicture>();
    // G ends with this function while P lives on, so the picture has to hold a copy of the graphic
    // and not this pointer.
    TTestGraphic G(W, H);
    P->SetGraphic(&G);
    return P;
}

// Turns the refusal into text that can be compared. An accepted source gives a marker instead, so
// a missing exception shows up as a plain mismatch; exceptions of other types pass through.
std::string AssignMessage(TPersistent& Target, const TPersistent* Source) {
    try {
        Target.Assign(Source);
    } catch (const EConvertError& E) {
        return E.what();
    }
    return "(accepted)";
}

TEST(ArtParams, NewObjectsHoldTheirStartValuesAndReportNothing) {
    TRecorder R;
    // The recorder is attached from construction on, so the final count of zero covers the
    // constructors of the effect and its parts as well as the reads.
    TArtEffect E(R.Event());
    EXPECT_EQ(E.Alpha(), 100);
    EXPECT_EQ(E.Blur(), 0);
    EXPECT_EQ(E.Angle(), 0);
    EXPECT_EQ(E.Noise(), 0);
    EXPECT_EQ(E.Spray(), 0);
    EXPECT_FALSE(E.Outline());
    EXPECT_FALSE(E.HorzMirror());
    EXPECT_FALSE(E.VertMirror());

    const TArtShadow& S = E.Shadow();
    EXPECT_FALSE(S.Enabled());
    EXPECT_EQ(S.Blur(), 80);
    EXPECT_EQ(S.Alpha(), 70);
    EXPECT_EQ(S.Color(), 0x333333);  // not the declared default 0x444444
    EXPECT_EQ(TArtShadow::DefaultColor, 0x444444);
    EXPECT_EQ(S.OffsetX(), 2);
    EXPECT_EQ(S.OffsetY(), 2);

    EXPECT_FALSE(E.Gradual().Enabled());
    EXPECT_EQ(E.Gradual().Style(), gsLeftToRight);
    EXPECT_EQ(E.Gradual().StartColor(), 0xFFFFFF);
    EXPECT_EQ(E.Gradual().EndColor(), 0);

    EXPECT_FALSE(E.Texture().Enabled());
    EXPECT_EQ(E.Texture().Mode(), tmTiled);
    EXPECT_TRUE(E.Texture().Picture().Empty());

    TFakeOwner Owner;
    TArtFontEffect P(&Owner, R.Event());
    EXPECT_EQ(P.OwnerControl(), &Owner);
    EXPECT_EQ(P.Alignment(), taLeftJustify);
    EXPECT_EQ(P.Layout(), tlTop);
    EXPECT_FALSE(P.Transparent());
    EXPECT_EQ(P.BackGroundMode(), bmCenter);
    EXPECT_TRUE(P.IsBackGroundEmpty());
    EXPECT_EQ(P.ClassName(), "TArtFontEffect");

    EXPECT_EQ(R.Take(), 0u);
}

// Every plain setter: a new value reports once (the sender the effect sees is
// always the effect), the same value again reports nothing.
TEST(ArtParams, PlainSettersReportOnlyRealChanges) {
    struct Case {
        const char* Name;
        std::function<void(TArtEffect&)> Write;
    };
    // Each value differs from the start value, otherwise the first write would count as no change
    // and report nothing.
    const Case kCases[] = {
        {"Alpha", [](TArtEffect& E) { E.SetAlpha(50); }},
        {"Blur", [](TArtEffect& E) { E.SetBlur(3); }},
        {"Outline", [](TArtEffect& E) { E.SetOutline(true); }},
        {"Noise", [](TArtEffect& E) { E.SetNoise(9); }},
        {"Spray", [](TArtEffect& E) { E.SetSpray(4); }},
        {"Angle", [](TArtEffect& E) { E.SetAngle(-45); }},
        {"HorzMirror", [](TArtEffect& E) { E.SetHorzMirror(true); }},
        {"VertMirror", [](TArtEffect& E) { E.SetVertMirror(true); }},
        {"Shadow.Blur", [](TArtEffect& E) { E.Shadow().SetBlur(10); }},
        {"Shadow.Alpha", [](TArtEffect& E) { E.Shadow().SetAlpha(20); }},
        {"Shadow.Color", [](TArtEffect& E) { E.Shadow().SetColor(clRed); }},
        {"Shadow.OffsetX", [](TArtEffect& E) { E.Shadow().SetOffsetX(-5); }},
        {"Shadow.OffsetY", [](TArtEffect& E) { E.Shadow().SetOffsetY(7); }},
        {"Gradual.Style", [](TArtEffect& E) { E.Gradual().SetStyle(gsCenterToTB); }},
        {"Gradual.StartColor", [](TArtEffect& E) { E.Gradual().SetStartColor(clBlue); }},
        {"Gradual.EndColor", [](TArtEffect& E) { E.Gradual().SetEndColor(clLime); }},
        {"Texture.Mode", [](TArtEffect& E) { E.Texture().SetMode(tmNormal); }},
    };
    for (const Case& C : kCases) {
        SCOPED_TRACE(C.Name);
        TRecorder R;
        TArtEffect E(R.Event());
        // Parts that are switched off store their values silently, so all three are switched on
        // before the write under test, and the reports this causes are dropped.
        E.Shadow().SetEnabled(true);
        E.Gradual().SetEnabled(true);
        E.Texture().SetEnabled(true);
        R.Take();

        C.Write(E);
        ASSERT_EQ(R.Senders.size(), 1u);
        // Even for a write to a part the sender is the effect: the part notifies its effect, which
        // passes the notice on in its own name.
        EXPECT_EQ(R.Senders[0], &E);
        R.Take();
        C.Write(E);
        EXPECT_EQ(R.Take(), 0u);
    }
}

TEST(ArtParams, SwitchedOffPartStoresSilentlyAndEnabledAlwaysReports) {
    TRecorder R;
    // A part standing alone reports straight to the receiver, and the sender is then the part
    // itself.
    TArtShadow S(R.Event());
    S.SetColor(clRed);
    S.SetOffsetX(-3);
    EXPECT_EQ(S.Color(), clRed);
    EXPECT_EQ(S.OffsetX(), -3);
    EXPECT_EQ(R.Take(), 0u);

    S.SetEnabled(false);  // unchanged
    EXPECT_EQ(R.Take(), 0u);
    S.SetEnabled(true);
    ASSERT_EQ(R.Senders.size(), 1u);
    EXPECT_EQ(R.Senders[0], &S);
    R.Take();
    S.SetEnabled(false);  // switching off is reported too
    EXPECT_EQ(R.Take(), 1u);

    // The same through the effect.
    TArtEffect E(R.Event());
    // Enabled reports in both directions, hence two notices for switching on and off again.
    E.Gradual().SetEnabled(true);
    E.Gradual().SetEnabled(false);
    EXPECT_EQ(R.Take(), 2u);
}

TEST(ArtParams, ValuesAreCutToTheFieldWidth) {
    TRecorder R;
    TArtEffect E(R.Event());
    TArtShadow& S = E.Shadow();

    // Values wrap to the field and are not limited to a range. Alpha is an unsigned byte: 300 -
    // 256 = 44. The offsets are signed bytes: 200 - 256 = -56.
    S.SetAlpha(300);
    EXPECT_EQ(S.Alpha(), 44);
    S.SetOffsetX(200);
    EXPECT_EQ(S.OffsetX(), -56);
    S.SetOffsetY(-30);
    EXPECT_EQ(S.OffsetY(), -30);
    // The angle has 16 signed bits and is not brought into one turn, so -360 and 360 both stay as
    // written. 40000 no longer fits and becomes 40000 - 65536 = -25536.
    E.SetAngle(-360);
    EXPECT_EQ(E.Angle(), -360);
    E.SetAngle(360);
    EXPECT_EQ(E.Angle(), 360);
    E.SetAngle(40000);
    EXPECT_EQ(E.Angle(), -25536);
    E.SetNoise(255);
    EXPECT_EQ(E.Noise(), 255);
    // 356 - 256 = 100, so a value beyond the byte can come out looking like an ordinary strength.
    E.SetBlur(356);
    EXPECT_EQ(E.Blur(), 100);
    // The style is stored without a check of its value, so code that reads it cannot rely on a
    // named one.
    E.Gradual().SetStyle(static_cast<TGradualStyle>(7));
    EXPECT_EQ(int(E.Gradual().Style()), 7);
    R.Take();

    // The comparison is made on the stored width: 256 is 0, the current Spray.
    E.SetSpray(256);
    EXPECT_EQ(E.Spray(), 0);
    EXPECT_EQ(R.Take(), 0u);
}

TEST(ArtParams, TexturePictureReportsOnlyWhileEnabled) {
    TRecorder R;
    TArtEffect E(R.Event());
    auto P = PictureOf(4, 4);

    // The texture is still switched off: the picture is taken over, but nothing is reported.
    E.Texture().SetPicture(P.get());
    EXPECT_FALSE(E.Texture().Picture().Empty());
    EXPECT_EQ(R.Take(), 0u);

    E.Texture().SetEnabled(true);
    R.Take();
    E.Texture().SetPicture(nullptr);  // empties, reported
    EXPECT_TRUE(E.Texture().Picture().Empty());
    ASSERT_EQ(R.Senders.size(), 1u);
    EXPECT_EQ(R.Senders[0], &E);
}

TEST(ArtParams, WritingAPartCopiesItAndAlwaysReports) {
    TRecorder R;
    TArtEffect E(R.Event());

    TArtShadow Same;
    // Writing a whole part compares nothing, unlike the plain setters, so even equal values give
    // one notice.
    E.SetShadow(&Same);  // equal to the current shadow
    EXPECT_EQ(R.Take(), 1u);

    TArtGradual G;
    G.SetStyle(gsBottomToTop);
    E.SetGradual(&G);
    EXPECT_EQ(E.Gradual().Style(), gsBottomToTop);
    EXPECT_EQ(R.Take(), 1u);

    // An enabled texture: once through the copied picture, once for the write.
    TArtTexture T;
    // T has no receiver, so preparing it adds nothing to the count.
    T.SetEnabled(true);
    T.SetMode(tmCenter);
    E.SetTexture(&T);
    EXPECT_TRUE(E.Texture().Enabled());
    EXPECT_EQ(E.Texture().Mode(), tmCenter);
    // T's picture is empty, as the effect's was before, and its copy is reported all the same.
    // That notice needs Enabled to be in place when the picture is copied.
    EXPECT_EQ(R.Take(), 2u);

    // The refusal leaves SetShadow before its own notice, so the count stays at zero.
    EXPECT_THROW(E.SetShadow(nullptr), EConvertError);
    EXPECT_EQ(R.Take(), 0u);
}

TEST(ArtParams, AssignCopiesEveryValueAndKeepsTheReceiver) {
    // Separate recorders for source and target show which receiver each object reports to after
    // the copy.
    TRecorder Src, Dst;
    TArtEffect From(Src.Event());
    From.SetAlpha(40);
    From.SetBlur(5);
    From.SetNoise(255);
    From.SetOutline(true);
    From.SetHorzMirror(true);
    From.SetVertMirror(true);
    From.SetSpray(12);
    From.SetAngle(-360);
    From.Shadow().SetColor(clNavy);
    From.Shadow().SetOffsetY(-30);
    From.Gradual().SetEndColor(clTeal);
    From.Texture().SetMode(tmStretched);
    auto P = PictureOf(3, 2);
    From.Texture().SetPicture(P.get());
    // Drops the source's own notices, so any later count for it would come from Assign or from
    // writes to the target.
    Src.Take();

    TArtEffect To(Dst.Event());
    To.Assign(&From);
    EXPECT_EQ(To.Alpha(), 40);
    EXPECT_EQ(To.Blur(), 5);
    EXPECT_EQ(To.Noise(), 255);
    EXPECT_TRUE(To.Outline());
    EXPECT_TRUE(To.HorzMirror());
    EXPECT_TRUE(To.VertMirror());
    EXPECT_EQ(To.Spray(), 12);
    EXPECT_EQ(To.Angle(), -360);
    EXPECT_EQ(To.Shadow().Color(), clNavy);
    EXPECT_EQ(To.Shadow().OffsetY(), -30);
    EXPECT_EQ(To.Gradual().EndColor(), clTeal);
    EXPECT_EQ(To.Texture().Mode(), tmStretched);
    EXPECT_EQ(To.Texture().Picture().Width(), 3);
    // Parts are switched off, so the copied picture is not reported; the
    // target's own receiver stays and the parts still report to the target.
    EXPECT_EQ(Dst.Take(), 0u);
    EXPECT_EQ(Src.Take(), 0u);
    // One notice from the shadow and one from the alpha, both to the target's recorder. Had Assign
    // copied the receiver or relinked the parts, the source's recorder would have counted them.
    To.Shadow().SetEnabled(true);
    To.SetAlpha(41);
    EXPECT_EQ(Dst.Take(), 2u);
    EXPECT_EQ(Src.Take(), 0u);
}

TEST(ArtParams, AssignAcrossClassesCopiesOnlyWhatTheyShare) {
    TArtGradual G;
    G.SetEnabled(true);
    G.SetStartColor(clRed);
    TArtShadow S;
    // Shadow and gradual have Enabled in common, and no more than that is copied: the red start
    // colour does not reach the shadow's colour.
    S.Assign(&G);  // only Enabled
    EXPECT_TRUE(S.Enabled());
    EXPECT_EQ(S.Color(), 0x333333);

    TArtEffect E;
    // A source of a related class is accepted without an exception even when there is nothing to
    // copy; S is switched on, yet the effect's own shadow stays off.
    E.Assign(&S);  // nothing
    EXPECT_FALSE(E.Shadow().Enabled());

    TFakeOwner Owner;
    TArtCustomParam Base(&Owner);
    // Made without a control, which is enough for values held in the object itself such as the
    // layout.
    TArtFontEffect Derived(nullptr);
    Derived.SetLayout(tlBottom);
    Base.Assign(&Derived);  // a descendant counts as its class
    EXPECT_EQ(Base.Layout(), tlBottom);
}

TEST(ArtParams, AssignRefusesNilAndForeignSources) {
    TFakeOwner Owner;
    TArtShadow Shadow;
    TArtGradual Gradual;
    TArtTexture Texture;
    TArtEffect Effect;
    TArtFontEffect Font(&Owner);
    // Called through the common base, so each class's own Assign and ClassName are used and the
    // expected message can be put together from the name.
    TArtNotifyClass* Targets[] = {&Shadow, &Gradual, &Texture, &Effect, &Font};
    // TPicture is persistent too, so it can be passed to Assign, but it belongs to none of the
    // parameter classes.
    TPicture Foreign;
    for (TArtNotifyClass* T : Targets) {
        SCOPED_TRACE(T->ClassName());
        EXPECT_EQ(AssignMessage(*T, nullptr), "Cannot assign a nil to a " + T->ClassName());
        EXPECT_EQ(AssignMessage(*T, &Foreign), "Cannot assign a TPicture to a " + T->ClassName());
    }
}

TEST(ArtParams, CustomParamWorksThroughItsControl) {
    TFakeOwner Owner, Other;
    TRecorder R;
    TArtFontEffect P(&Owner, R.Event());

    // The colour is read from the control, and it counts as stored once the control no longer
    // follows its parent's colour.
    EXPECT_EQ(P.BackColor(), clBtnFace);
    EXPECT_FALSE(P.IsBackColorStored());
    P.SetBackColor(clYellow);
    EXPECT_EQ(Owner.Color, clYellow);
    EXPECT_TRUE(P.IsBackColorStored());
    EXPECT_EQ(R.Take(), 0u);  // the control reports its own colour change

    TArtEffect Source;
    Source.SetAngle(90);
    // Copies Source into the control's effect; the address comparison shows that the control keeps
    // its own object. The single notice comes from P, since Owner.Effect has no receiver.
    P.SetFontEffect(&Source);
    EXPECT_EQ(&P.FontEffect(), &Owner.Effect);
    EXPECT_EQ(Owner.Effect.Angle(), 90);
    EXPECT_EQ(R.Take(), 1u);

    // The background picture always reports.
    auto Pic = PictureOf(2, 2);
    P.SetBackGround(Pic.get());
    EXPECT_FALSE(P.IsBackGroundEmpty());
    EXPECT_EQ(R.Take(), 1u);
    // A picture that holds a graphic of size 0 x 0 counts as empty, just like one without a
    // graphic.
    auto Zero = PictureOf(0, 0);
    P.SetBackGround(Zero.get());
    EXPECT_TRUE(P.IsBackGroundEmpty());
    EXPECT_EQ(R.Take(), 1u);

    // Assign copies the values and the picture, never the control link.
    TArtFontEffect From(&Other);
    From.SetAlignment(taCenter);
    From.SetTransparent(true);
    From.SetLayout(tlCenter);
    From.SetBackGroundMode(bmStretched);
    From.SetBackGround(Pic.get());
    P.Assign(&From);
    EXPECT_EQ(P.Alignment(), taCenter);
    EXPECT_TRUE(P.Transparent());
    EXPECT_EQ(P.Layout(), tlCenter);
    EXPECT_EQ(P.BackGroundMode(), bmStretched);
    EXPECT_FALSE(P.IsBackGroundEmpty());
    EXPECT_EQ(P.OwnerControl(), &Owner);
    EXPECT_EQ(R.Take(), 1u);  // the picture only
    // Writing after the copy tells where the link leads: the colour reaches Owner, while Other
    // keeps its start colour.
    P.SetBackColor(clAqua);
    EXPECT_EQ(Owner.Color, clAqua);
    EXPECT_EQ(Other.Color, clBtnFace);
}

TEST(ArtParams, DestructionReportsNothing) {
    TRecorder R;
    {
        // Effect and parameter object live in an inner block, so their destructors run while the
        // recorder still exists to count.
        TArtEffect E(R.Event());
        E.Texture().SetEnabled(true);
        auto P = PictureOf(2, 2);
        E.Texture().SetPicture(P.get());
        TFakeOwner Owner;
        TArtFontEffect F(&Owner, R.Event());
        F.SetBackGround(P.get());
        // Clears the notices of the preparation as the last step in the block; what is counted
        // afterwards can come from the destructors alone.
        R.Take();
    }
    EXPECT_EQ(R.Take(), 0u);
}

// The colours' alphas and the pixel scale: plain values, copied by Assign;
// lengths at a scale round to the nearest pixel, halves away from zero, and
// an effect that is on keeps a pixel.
TEST(ArtParams, TheScaleSetsTheLengthsAsDrawn) {
    TRecorder R;
    TArtEffect E(R.Event());
    TArtExtra& X = E.Extra();
    EXPECT_EQ(X.Scale(), 1);
    X.SetScale(1.5);
    X.SetTextColorAlpha(128);
    X.SetEndColorAlpha(0);
    // Scale and the two alphas each differed from their start values, so each write gives one
    // notice.
    EXPECT_EQ(R.Take(), 3u);
    X.SetScale(1.5);
    EXPECT_EQ(R.Take(), 0u);
    const struct {
        double Scale;
        int32_t Length;
        int32_t Px;
        int32_t AmountPx;
    } kCases[] = {
        {1.5, 3, 5, 5},  {1.5, -3, -5, -5}, {1.5, 2, 3, 3},  {2, -20, -40, -40}, {8, 20, 160, 160},
        {0.25, 1, 0, 1}, {0.25, 2, 1, 1},   {0.25, 0, 0, 0}, {0.25, -1, 0, -1},  {1, 7, 7, 7},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Scale);
        SCOPED_TRACE(C.Length);
        X.SetScale(C.Scale);
        // 3 * 1.5 = 4.5 gives 5 and -4.5 gives -5; 2 * 0.25 = 0.5 gives 1.
        EXPECT_EQ(X.Px(C.Length), C.Px);
        // Differs from Px where a length would vanish: 1 * 0.25 rounds to 0 but stays 1, and -1
        // stays -1 with its sign. A length of 0 remains 0.
        EXPECT_EQ(X.AmountPx(C.Length), C.AmountPx);
    }
    // A scale outside the range is brought into it; no number is 1.
    X.SetScale(100);
    EXPECT_EQ(X.Scale(), TArtExtra::MaxScale);
    X.SetScale(0);
    EXPECT_EQ(X.Scale(), TArtExtra::MinScale);
    // Not a number compares false with both limits, so it needs its own case and becomes 1 instead
    // of being moved to a limit.
    X.SetScale(std::nan(""));
    EXPECT_EQ(X.Scale(), 1);

    // Set away from 1 again, the start value, so that the copy's scale can be told from an
    // untouched one.
    X.SetScale(2);
    TArtEffect Copy;
    Copy.Assign(&E);
    EXPECT_EQ(Copy.Extra().Scale(), 2);
    EXPECT_EQ(Copy.Extra().TextColorAlpha(), 128);
    EXPECT_EQ(Copy.Extra().EndColorAlpha(), 0);
    // Left alone in the source, so the copy shows the start value, 255.
    EXPECT_EQ(Copy.Extra().StartColorAlpha(), 255);
}

}  // namespace
}  // namespace kalvero
