// A long headless session with the editor window: thousands of user actions
// on every control that edits the art, in an order drawn from a fixed seed, the
// dialogs scripted. Each action is one key press or one mouse click, as a user
// makes them; the test does not predict what the action does but reads every
// control before and after it, so the expected number of renders follows from
// what actually changed:
//
//   - one render for each control with a change handler whose value changed
//     (the text, the font list's selection, the text of a spin box, a check
//     box's state, a style list's selection);
//   - one more for an accepted colour, font or picture dialog, which renders on
//     acceptance whether or not the choice differs;
//   - nothing for an action that leaves the controls as they were (a step past
//     a limit, a click on a disabled control, a cancelled dialog).
//
// Swatch fills raise nothing of their own, and neither does the font list when
// the font dialog selects in it, so neither counts. The font dialog puts its
// size and styles into their controls from code, each of which renders on the
// way; the list above already counts those.
//
// Along the way: no handler reports an error, and the process's resident
// memory after the run stays within a fixed bound of what it was after a
// warm-up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "editor/ArtLabelHost.h"
#include "editor/FormControls.h"
#include "editor/MainForm.h"
#include "render/ArtLabel.h"
#include "tests/Sanitizers.h"
#include "tests/editor/QtTestSupport.h"

namespace kalvero {
namespace {

::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

constexpr int kSteps = 10000;
constexpr int kWarmUpSteps = 500;
// The caption is kept this short so that the largest settings (size 200,
// blur 100, any angle) stay well inside what the engine renders.
constexpr int kMaxCaption = 16;

constexpr bool kAddressSanitizer = KALVERO_ADDRESS_SANITIZER;

// The growth of resident memory allowed between the end of the warm-up and the
// end of the run. The font engine's caches fill legitimately as new sizes,
// angles and characters come up: up to 64 MiB of glyph coverage and 16 MiB of
// shapes before they empty themselves. 48 MiB more covers the allocator's
// fragmentation and Qt's own caches. Measured over 60,000 actions, resident
// memory rises and falls with the glyph cache, between about 40 and 105 MiB,
// and does not climb beyond that. A leak of one preview buffer per render
// (592 x 163 x 3 bytes) would pass the bound within about 450 renders, of the
// several thousand that the run makes.
constexpr size_t kGrowthBound = size_t(128) << 20;

// Resident memory in bytes, after handing freed heap back to the system so that
// what is left is what the process holds.
size_t ResidentBytes() {
    malloc_trim(0);
    std::ifstream Statm("/proc/self/statm");
    size_t Total = 0, Resident = 0;
    Statm >> Total >> Resident;
    return Resident * size_t(sysconf(_SC_PAGESIZE));
}

std::string Picture(const char* Name) { return std::string(KALVERO_TEST_DATA) + "/pictures/" + Name; }

// The value of every control whose change runs a rendering handler.
struct TControlState {
    QString Text;
    int FontIndex = -1;
    std::vector<QString> SpinTexts;
    std::vector<bool> Checked;
    int TextureIndex = -1, GradualIndex = -1;
};

// One action of the session: what was done, and how many renders it causes
// beyond the changed controls (the accepted dialog).
struct TAction {
    std::string What;
    int DialogRenders = 0;
    bool FontListFromCode = false;
};

class TSoak {
public:
    TSoak(TMainForm& Form, TScriptedDialogs& Dialogs, uint32_t Seed) : FForm(Form), FDialogs(Dialogs), FRandom(Seed) {
        FSpins = {FForm.SizeSpinEdit,    FForm.BlurSpinEdit,   FForm.AlphaSpinEdit,      FForm.AngleSpinEdit,
                  FForm.NoiseSpinEdit,   FForm.SpraySpinEdit,  FForm.ShadowBlurSpinEdit, FForm.ShadowAlphaSpinEdit,
                  FForm.OffsetXSpinEdit, FForm.OffsetYSpinEdit};
        FChecks = {FForm.BoldCheckBox,      FForm.ItalicCheckBox,     FForm.StrikeOutCheckBox,
                   FForm.UnderlineCheckBox, FForm.VertMirrorCheckBox, FForm.HorzMirrorCheckBox,
                   FForm.OutlineCheckBox,   FForm.TextureCheckBox,    FForm.GradualCheckBox,
                   FForm.ShadowCheckBox,    FForm.TransparentCheckBox};
        FSwatches = {FForm.TextColorShape, FForm.BackgroundColorShape, FForm.StartColorShape, FForm.EndColorShape,
                     FForm.ShadowColorShape};
    }

    TControlState Read() const {
        TControlState S;
        S.Text = FForm.TextEdit->text();
        S.FontIndex = FForm.FontCombox->currentIndex();
        for (TSpinEdit* Spin : FSpins) S.SpinTexts.push_back(Spin->text());
        for (QCheckBox* Box : FChecks) S.Checked.push_back(Box->isChecked());
        S.TextureIndex = FForm.TextureComboBox->currentIndex();
        S.GradualIndex = FForm.GradualComboBox->currentIndex();
        return S;
    }

    static int ChangedHandlers(const TControlState& A, const TControlState& B, bool FontListFromCode) {
        int N = (A.Text != B.Text) + (!FontListFromCode && A.FontIndex != B.FontIndex) +
                (A.TextureIndex != B.TextureIndex) + (A.GradualIndex != B.GradualIndex);
        for (size_t I = 0; I < A.SpinTexts.size(); ++I) N += A.SpinTexts[I] != B.SpinTexts[I];
        for (size_t I = 0; I < A.Checked.size(); ++I) N += A.Checked[I] != B.Checked[I];
        return N;
    }

    // One user action on a control drawn at random.
    TAction Act() {
        // The controls that edit the art: text, font list, font dialog, seven
        // style boxes, ten spin boxes, four switches, two style lists, five
        // swatches and the texture picture.
        const int Control = Pick(1 + 1 + 1 + 7 + 10 + 4 + 2 + 5 + 1);
        if (Control == 0) return TypeText();
        if (Control == 1) return ListKey(FForm.FontCombox);
        if (Control == 2) return FontDialog();
        if (Control < 10) return ClickCheck(FChecks[size_t(Control - 3)]);
        if (Control < 20) return SpinKey(FSpins[size_t(Control - 10)]);
        if (Control < 24) return ClickCheck(FChecks[size_t(Control - 20 + 7)]);
        if (Control == 24) return ListKey(FForm.TextureComboBox);
        if (Control == 25) return ListKey(FForm.GradualComboBox);
        if (Control < 31) return Swatch(FSwatches[size_t(Control - 26)]);
        return ChoosePicture();
    }

private:
    int Pick(int N) { return int(FRandom() % uint32_t(N)); }
    bool Chance(int Percent) { return Pick(100) < Percent; }
    static std::string Name(const QObject* O) { return O->objectName().toStdString(); }

    // A click as a pointer makes it, in the middle of the control's left part.
    static void Click(QWidget* W, Qt::MouseButton Button = Qt::LeftButton) {
        QTest::mouseClick(W, Button, {}, QPoint(std::min(8, W->width() / 2), W->height() / 2));
    }

    static void TypeChar(QWidget* W, const QString& Text) {
        QTest::sendKeyEvent(QTest::Click, W, Qt::Key_unknown, Text, Qt::NoModifier);
    }

    TAction TypeText() {
        QLineEdit* Edit = FForm.TextEdit;
        Edit->setFocus();  // as a click into the box gives it
        static const char16_t* const Characters[] = {u"a", u"K", u"z",      u"0",      u"7",      u" ",
                                                     u"!", u"&", u"\u00e9", u"\u00df", u"\u03a9", u"\u20ac"};
        const int Kind = Edit->text().size() >= kMaxCaption ? 2 : Pick(6);
        switch (Kind) {
            case 0:
            case 1: {
                const QString C = QString::fromUtf16(Characters[Pick(int(std::size(Characters)))]);
                TypeChar(Edit, C);
                return {"type '" + C.toStdString() + "' into TextEdit"};
            }
            case 2: QTest::keyClick(Edit, Qt::Key_Backspace); return {"backspace in TextEdit"};
            case 3:
                QTest::keyClick(Edit, Qt::Key_Home);
                QTest::keyClick(Edit, Qt::Key_Delete);
                return {"delete at the start of TextEdit"};
            case 4:
                Edit->selectAll();
                TypeChar(Edit, QStringLiteral("K"));
                return {"replace all of TextEdit with 'K'"};
            default:
                Edit->selectAll();
                QTest::keyClick(Edit, Qt::Key_Backspace);
                return {"empty TextEdit"};
        }
    }

    TAction ListKey(QComboBox* List) {
        static const Qt::Key Keys[] = {Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End, Qt::Key_Down};
        if (List == FForm.FontCombox && Chance(20)) {
            // A search by first letter; 'x' finds nothing. The pause makes it
            // a new search (see the test), as a user's pause would.
            const char Letter = "adlx"[Pick(4)];
            QTest::keyClick(List, Letter, Qt::NoModifier, 2);
            return {std::string("key '") + Letter + "' in " + Name(List)};
        }
        const Qt::Key Key = Keys[Pick(int(std::size(Keys)))];
        QTest::keyClick(List, Key);
        return {"key " + std::to_string(int(Key)) + " in " + Name(List)};
    }

    TAction ClickCheck(QCheckBox* Box) {
        if (Chance(25)) {
            QTest::keyClick(Box, Qt::Key_Space);
            return {"space on " + Name(Box)};
        }
        Click(Box);
        return {"click " + Name(Box)};
    }

    TAction SpinKey(TSpinEdit* Spin) {
        Spin->setFocus();  // as a click into the box gives it
        const std::string Where = " in " + Name(Spin);
        switch (Pick(9)) {
            case 0: QTest::keyClick(Spin, Qt::Key_Up); return {"up" + Where};
            case 1: QTest::keyClick(Spin, Qt::Key_Down); return {"down" + Where};
            case 2: QTest::keyClick(Spin, Qt::Key_PageUp); return {"page up" + Where};
            case 3: QTest::keyClick(Spin, Qt::Key_PageDown); return {"page down" + Where};
            case 4: {
                const char Digit = char('0' + Pick(10));
                Spin->selectAll();
                QTest::keyClick(Spin, Digit);
                return {std::string("replace with '") + Digit + "'" + Where};
            }
            case 5: {
                const char Digit = char('0' + Pick(10));
                QTest::keyClick(Spin, Qt::Key_End);
                QTest::keyClick(Spin, Digit);
                return {std::string("append '") + Digit + "'" + Where};
            }
            case 6:
                Spin->selectAll();
                QTest::keyClick(Spin, '-');
                return {"replace with '-'" + Where};
            case 7:
                QTest::keyClick(Spin, Qt::Key_End);
                QTest::keyClick(Spin, Qt::Key_Backspace);
                return {"backspace" + Where};
            default: QTest::keyClick(Spin, Qt::Key_Return); return {"return" + Where};
        }
    }

    // Runs Action with Answer queued in Queue; DialogRenders is 1 when the
    // dialog ran and was accepted. A dialog that did not run (a disabled
    // control) leaves its answer, which is taken back.
    template <class T, class TFn>
    TAction WithDialog(std::deque<std::optional<T>>& Queue, std::optional<T> Answer, std::string What, TFn&& Action) {
        const bool Accepted = Answer.has_value();
        Queue.push_back(std::move(Answer));
        Action();
        const bool Ran = Queue.empty();
        Queue.clear();
        return {std::move(What) + (Ran ? (Accepted ? ", accepted" : ", cancelled") : ", not run"),
                Ran && Accepted ? 1 : 0};
    }

    TAction Swatch(TColorShape* Shape) {
        if (Chance(10)) {
            Click(Shape, Qt::RightButton);
            return {"right click " + Name(Shape)};
        }
        std::optional<TColor> Colour;
        switch (Pick(5)) {
            case 0: break;                          // cancelled
            case 1: Colour = Shape->Fill(); break;  // accepted unchanged
            case 2: Colour = clBtnFace; break;
            default: Colour = TColor(FRandom() & 0xFFFFFF); break;
        }
        return WithDialog(FDialogs.Colors, Colour, "colour dialog of " + Name(Shape), [&] { Click(Shape); });
    }

    TAction FontDialog() {
        std::optional<TFontChoice> Choice;
        if (!Chance(20)) {
            static const char* const Faces[] = {"Arial", "arial black", "DejaVu Sans", "Liberation Serif",
                                                "No Such Face"};
            TFontChoice C;
            C.Name = Faces[Pick(int(std::size(Faces)))];
            C.Size = Chance(50) ? FForm.SizeSpinEdit->Value() : 1 + Pick(120);
            C.Style = TFontStyles(Pick(16));
            C.Color = Chance(50) ? FForm.TextColorShape->Fill() : TColor(FRandom() & 0xFFFFFF);
            C.Charset = DEFAULT_CHARSET;
            Choice = C;
        }
        TAction A = WithDialog(FDialogs.Fonts, Choice, "font dialog", [&] { Click(FForm.FontButton); });
        A.FontListFromCode = true;
        return A;
    }

    TAction ChoosePicture() {
        static const char* const Files[] = {"rgb.bmp", "red.jpg", "rgba.png", "icon_alpha.ico", "anim.gif"};
        std::optional<std::string> File;
        if (!Chance(20)) File = Picture(Files[Pick(int(std::size(Files)))]);
        QWidget* Target = Chance(50) ? static_cast<QWidget*>(FForm.Image) : FForm.ImagePanel;
        const std::string What = "picture dialog from " + Name(Target) + (File ? " with " + *File : "");
        return WithDialog(FDialogs.Pictures, File, What, [&] { Click(Target); });
    }

    TMainForm& FForm;
    TScriptedDialogs& FDialogs;
    std::mt19937 FRandom;
    std::vector<TSpinEdit*> FSpins;
    std::vector<QCheckBox*> FChecks;
    std::vector<TColorShape*> FSwatches;
};

TEST(SoakTest, TenThousandUserActionsRenderOncePerChangeWithoutErrorsOrGrowth) {
    auto Scripted = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs& Dialogs = *Scripted;
    TMainForm Form(std::move(Scripted), &kFamilies);
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    QApplication::processEvents();
    TArtLabel& Label = Form.ArtLabel();
    // Letters typed into a list within this interval join into one search; at
    // 0 the outcome no longer depends on how fast the machine runs the steps.
    QGuiApplication::styleHints()->setKeyboardInputInterval(0);

    TSoak Soak(Form, Dialogs, 20240607u);
    std::deque<std::string> Recent;  // the last actions, shown with a failure
    size_t WarmResident = 0;
    int Changes = 0;
    for (int Step = 0; Step < kSteps; ++Step) {
        if (Step == kWarmUpSteps) WarmResident = ResidentBytes();
        const TControlState Before = Soak.Read();
        const int RendersBefore = Label.RenderCount();
        auto Trail = [&] {
            std::string Text = "; the last actions:";
            for (const std::string& Line : Recent) Text += "\n  " + Line;
            return Text;
        };
        TAction Action;
        try {
            Action = Soak.Act();
            QApplication::processEvents();  // the repaint the label asked for
        } catch (const std::exception& E) {
            FAIL() << "step " << Step << " threw " << E.what() << Trail();
        }
        const int Changed = TSoak::ChangedHandlers(Before, Soak.Read(), Action.FontListFromCode);
        Changes += Changed + Action.DialogRenders;
        Recent.push_back(std::to_string(Step) + ": " + Action.What);
        if (Recent.size() > 8) Recent.pop_front();

        ASSERT_EQ(Label.RenderCount() - RendersBefore, Changed + Action.DialogRenders)
            << "renders of step " << Step << Trail();
        ASSERT_TRUE(Dialogs.Errors.empty()) << "step " << Step << " reported " << Dialogs.Errors[0] << Trail();
        ASSERT_FALSE(Form.Updating()) << Trail();
        // What was asked is not kept: the script's records would count as growth.
        Dialogs.ColorPresets.clear();
        Dialogs.FontPresets.clear();
        Dialogs.PictureFilters.clear();
    }
    const size_t EndResident = ResidentBytes();
    std::printf("soak: %d actions, %d changes, %d renders; resident %zu KiB after the warm-up, %zu KiB at the end\n",
                kSteps, Changes, Label.RenderCount(), WarmResident >> 10, EndResident >> 10);

    // The label shows what the controls hold.
    EXPECT_EQ(QString::fromStdU16String(Label.Caption()), Form.TextEdit->text());
    EXPECT_EQ(Label.Font().Size(), Form.SizeSpinEdit->Value());
    EXPECT_EQ(Label.Effect().FontEffect().Angle(), Form.AngleSpinEdit->Value());
    EXPECT_EQ(Label.Effect().Transparent(), Form.TransparentCheckBox->isChecked());
    // The run exercised the window, not a few controls stuck at a limit.
    EXPECT_GT(Changes, kSteps / 2);

    // The sanitizer's allocator holds freed blocks back in quarantine, so the
    // figure means nothing there; its leak check covers that build instead.
    if (!kAddressSanitizer) {
        EXPECT_LT(EndResident, WarmResident + kGrowthBound);
    }
}

TEST(SoakTest, ASpinBoxStepFromAnEmptyTextRenders) {
    TMainForm Form(std::make_unique<TScriptedDialogs>(), &kFamilies);
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    QApplication::processEvents();
    TSpinEdit* Spin = Form.NoiseSpinEdit;
    Spin->selectAll();
    QTest::keyClick(Spin, '1');
    QTest::keyClick(Spin, Qt::Key_Backspace);  // reads as 0 while Qt still holds 1
    const int Before = Form.ArtLabel().RenderCount();
    QTest::keyClick(Spin, Qt::Key_Up);  // back to the number Qt holds
    EXPECT_EQ(Spin->text(), "1");
    EXPECT_EQ(Form.ArtLabel().RenderCount(), Before + 1);
    EXPECT_EQ(Form.ArtLabel().Effect().FontEffect().Noise(), 1);
}

TEST(SoakTest, DestroyingTheWindowWithAHalfTypedSpinBoxIsSafe) {
    auto Form = std::make_unique<TMainForm>(std::make_unique<TScriptedDialogs>(), &kFamilies);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    QApplication::processEvents();
    TSpinEdit* Spin = Form->NoiseSpinEdit;
    Spin->setFocus();
    Spin->selectAll();
    QTest::keyClick(Spin, '5');
    QTest::keyClick(Spin, Qt::Key_Backspace);
    // Hiding the window takes the focus away, and the box puts "0" into its text.
    Form.reset();
}

}  // namespace
}  // namespace kalvero
