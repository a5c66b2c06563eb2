// Undo and redo in the editor window, driven headless through the real
// widgets with the dialogs scripted: every kind of change is one step, each
// undone step gives back the settings, the controls' states and the rendered
// pixels of the step before, and typing joins into steps per word and pause.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <fstream>
#include <functional>
#include <memory>

#include "editor/FormControls.h"
#include "editor/MainForm.h"
#include "editor/QtBridge.h"
#include "platform/base/Random.h"
#include "render/ArtLabel.h"
#include "tests/editor/QtTestSupport.h"

namespace kalvero {
namespace {

::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

std::string Picture(const char* Name) { return std::string(KALVERO_TEST_DATA) + "/pictures/" + Name; }

// What one step leaves: the settings, which controls are enabled, and the
// label's pixels.
struct TSnapshot {
    // Read back from the controls, so a control that an undo forgot to set shows up here even when
    // the label is right.
    TArtSettings Settings;
    // Object names of the disabled widgets, sorted, so that two snapshots compare equal whatever
    // order the widgets were found in.
    std::vector<std::string> Disabled;
    // Rows from top to bottom, three bytes a pixel, without the padding a bitmap row may end in.
    std::vector<uint8_t> Pixels;
    // Kept beside the pixels because the byte count alone does not fix the shape: 2 by 3 and 3 by
    // 2 both give 18 bytes.
    int Width = 0, Height = 0;
};

class UndoTest : public ::testing::Test {
public:
    void SetUp() override { Make(); }

    // Replaces the window with a fresh one, with an empty history and new scripted dialogs. SetUp
    // calls it for each test, and a test that needs a clean start per case calls it again;
    // references into the old window, such as its undo stack, are dead afterwards.
    void Make() {
        // The old window goes first, and the dialogs it owns with it, so Dialogs dangles from here
        // until it is set again below.
        Form.reset();
        auto Scripted = std::make_unique<TScriptedDialogs>();
        // The plain pointer has to be taken before the move below hands the dialogs to the window;
        // afterwards Scripted is empty.
        Dialogs = Scripted.get();
        Form = std::make_unique<TMainForm>(std::move(Scripted), &kFamilies);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        QApplication::processEvents();
    }

    // Records the present state without asking for a new render of the art, so that after an undo
    // it shows what the undo itself left in the label. Changes the random seed as a side effect.
    TSnapshot Snap() {
        TSnapshot S;
        S.Settings = Form->ReadControls();
        // Unnamed widgets and those Qt names itself with "qt_", such as the line edit inside a
        // spin box, are passed over; a name is what tells the entries apart.
        for (QWidget* W : Form->findChildren<QWidget*>())
            if (!W->objectName().isEmpty() && !W->objectName().startsWith("qt_") && !W->isEnabled())
                S.Disabled.push_back(W->objectName().toStdString());
        std::sort(S.Disabled.begin(), S.Disabled.end());
        // What the preview shows (a transparent label draws itself at each
        // repaint, with noise and spray from the seed as it stands).
        TBitmap Shown(1, 1);
        RandSeed() = 0;
        CaptureLabel(Form->ArtLabel(), Shown);
        S.Width = Shown.Width();
        S.Height = Shown.Height();
        // Copied row by row, because the rows of a bitmap need not follow each other directly in
        // memory.
        for (int y = 0; y < Shown.Height(); ++y)
            S.Pixels.insert(S.Pixels.end(), Shown.ScanLine(y), Shown.ScanLine(y) + Shown.Width() * 3);
        return S;
    }

    // The snapshot of a step, with its art rendered once from a fresh seed, as
    // an undo renders it (a change may have rendered several times).
    TSnapshot Rendered() {
        // The seed is set before the render, and Snap sets it again before the capture, so neither
        // depends on how many random numbers were drawn earlier. This adds a render to the count,
        // so callers that check Renders() must do so before calling it.
        RandSeed() = 0;
        Form->ArtLabel().ArtChanged();
        return Snap();
    }

    void ExpectSame(const TSnapshot& Got, const TSnapshot& Want) {
        EXPECT_EQ(Got.Settings, Want.Settings);
        EXPECT_EQ(Got.Disabled, Want.Disabled);
        EXPECT_EQ(Got.Width, Want.Width);
        EXPECT_EQ(Got.Height, Want.Height);
        // Compared to a bool rather than with EXPECT_EQ, so that a failure prints this message and
        // not the contents of two pixel arrays.
        EXPECT_TRUE(Got.Pixels == Want.Pixels) << "the rendered pixels differ";
    }

    // Clicks near the left edge instead of the widget's centre, the default: a check box can be
    // wider than its mark and text, and a click past them does not toggle it.
    void Click(QWidget* W) { QTest::mouseClick(W, Qt::LeftButton, {}, QPoint(8, W->height() / 2)); }
    // Sends no release: the colour shapes have to open their dialog at the press.
    void LeftPress(QWidget* W) { QTest::mousePress(W, Qt::LeftButton, {}, QPoint(5, 5)); }
    std::string TempPath(const char* Name) { return (Dir.path() + "/" + Name).toStdString(); }
    // Callers take this before and after an action; the difference is the number of renders it
    // caused.
    int Renders() { return Form->ArtLabel().RenderCount(); }

    // Owned by Form, which received it in Make. Tests push answers into its queues before the
    // action that opens a dialog, and read from it the errors shown.
    TScriptedDialogs* Dialogs = nullptr;
    std::unique_ptr<TMainForm> Form;
    QTemporaryDir Dir;
};

TEST_F(UndoTest, EachChangeIsOneStepAndUndoGivesBackTheStepBeforeToThePixel) {
    const std::string Doc = TempPath("loaded.art");
    // Sets several groups at once, among them a shadow switched off that an earlier change
    // switched on, so that undoing the load has many controls to put back in one step.
    std::ofstream(Doc, std::ios::binary) << "[text]\r\nText=Loaded\r\n[font]\r\nSize=48\r\nItalic=1\r\n"
                                            "[shadow]\r\nShadow=0\r\n[gradual]\r\nGradual=1\r\nLayout=4\r\n";
    using T = UndoTest;
    // The order matters, as each change starts from what the ones before it left: the shadow's
    // colour, blur and offsets follow its switch, and a second click on the texture or transparent
    // box turns it off again.
    const struct {
        const char* Name;
        std::function<void(T&)> Change;
    } Changes[] = {
        {"typing a word", [](T& t) { QTest::keyClicks(t.Form->TextEdit, "Logo"); }},
        {"bold", [](T& t) { t.Click(t.Form->BoldCheckBox); }},
        {"italic by key", [](T& t) { QTest::keyClick(t.Form->ItalicCheckBox, Qt::Key_Space); }},
        {"strike-out", [](T& t) { t.Click(t.Form->StrikeOutCheckBox); }},
        {"underline", [](T& t) { t.Click(t.Form->UnderlineCheckBox); }},
        {"vertical mirror", [](T& t) { t.Click(t.Form->VertMirrorCheckBox); }},
        {"horizontal mirror", [](T& t) { t.Click(t.Form->HorzMirrorCheckBox); }},
        {"outline", [](T& t) { t.Click(t.Form->OutlineCheckBox); }},
        {"size up", [](T& t) { QTest::keyClick(t.Form->SizeSpinEdit, Qt::Key_Up); }},
        {"blur typed",
         [](T& t) {
             // With the old value selected, the typed digit replaces it instead of being added to
             // it.
             t.Form->BlurSpinEdit->selectAll();
             QTest::keyClicks(t.Form->BlurSpinEdit, "3");
         }},
        {"alpha down", [](T& t) { QTest::keyClick(t.Form->AlphaSpinEdit, Qt::Key_PageDown); }},
        {"angle", [](T& t) { t.Form->AngleSpinEdit->SetValue(-15); }},
        {"noise", [](T& t) { QTest::keyClick(t.Form->NoiseSpinEdit, Qt::Key_PageUp); }},
        {"spray", [](T& t) { QTest::keyClick(t.Form->SpraySpinEdit, Qt::Key_Up); }},
        {"font list", [](T& t) { QTest::keyClick(t.Form->FontCombox, Qt::Key_Down); }},
        {"font dialog",
         [](T& t) {
             // The answer is queued before the click, since the dialog takes it while the click is
             // being handled. It changes the name, size, style and colour together, and still has
             // to count as one step.
             t.Dialogs->Fonts.push_back(TFontChoice{"Liberation Serif", 40, TFontStyles(fsItalic), 0x336699, 1});
             t.Form->FontButton->click();
         }},
        {"texture on", [](T& t) { t.Click(t.Form->TextureCheckBox); }},
        {"texture picture",
         [](T& t) {
             // The picture is chosen by clicking the image box itself; its path is queued first,
             // as with the font.
             t.Dialogs->Pictures.push_back(Picture("rgb.bmp"));
             t.Click(t.Form->Image);
         }},
        {"texture style", [](T& t) { QTest::keyClick(t.Form->TextureComboBox, Qt::Key_Down); }},
        {"text colour",
         [](T& t) {
             t.Dialogs->Colors.push_back(0x2040C0);
             t.LeftPress(t.Form->TextColorShape);
         }},
        {"background colour",
         [](T& t) {
             t.Dialogs->Colors.push_back(0xE0F0F0);
             t.LeftPress(t.Form->BackgroundColorShape);
         }},
        {"transparent", [](T& t) { t.Click(t.Form->TransparentCheckBox); }},
        {"gradient on", [](T& t) { t.Click(t.Form->GradualCheckBox); }},
        {"gradient start colour",
         [](T& t) {
             t.Dialogs->Colors.push_back(0x00FF00);
             t.LeftPress(t.Form->StartColorShape);
         }},
        {"gradient layout", [](T& t) { QTest::keyClick(t.Form->GradualComboBox, Qt::Key_Down); }},
        {"shadow on", [](T& t) { t.Click(t.Form->ShadowCheckBox); }},
        {"shadow colour",
         [](T& t) {
             t.Dialogs->Colors.push_back(0x404040);
             t.LeftPress(t.Form->ShadowColorShape);
         }},
        {"shadow blur", [](T& t) { QTest::keyClick(t.Form->ShadowBlurSpinEdit, Qt::Key_PageDown); }},
        {"shadow alpha", [](T& t) { QTest::keyClick(t.Form->ShadowAlphaSpinEdit, Qt::Key_Down); }},
        {"shadow offset x", [](T& t) { QTest::keyClick(t.Form->OffsetXSpinEdit, Qt::Key_Up); }},
        {"shadow offset y", [](T& t) { QTest::keyClick(t.Form->OffsetYSpinEdit, Qt::Key_Down); }},
        {"texture off", [](T& t) { t.Click(t.Form->TextureCheckBox); }},
        {"transparent off", [](T& t) { t.Click(t.Form->TransparentCheckBox); }},
        {"a document load",
         [Doc](T& t) {
             t.Dialogs->OpenDocuments.push_back(Doc);
             t.Form->LoadButton->click();
         }},
        {"typing after the load", [](T& t) { QTest::keyClicks(t.Form->TextEdit, "!"); }},
    };
    // Stays valid through the test because the window is not remade here.
    QUndoStack& Stack = Form->UndoStack();
    // Noise and spray draw from the window's sequence: each undo and redo
    // starts it afresh here, so that equal settings give equal pixels.
    std::vector<TSnapshot> Steps = {Rendered()};
    for (const auto& C : Changes) {
        SCOPED_TRACE(C.Name);
        C.Change(*this);
        // The message reads Errors[0] only when the assertion fails, which is when there is one.
        ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors[0];
        Steps.push_back(Rendered());
        // A change that left the settings alone would make its undo pass without proving anything.
        EXPECT_FALSE(Steps.back().Settings == Steps[Steps.size() - 2].Settings);
        // The starting state is no step, hence the minus one: after the first change there are two
        // snapshots and one command. Checking inside the loop names the change that made two steps
        // or joined the one before.
        EXPECT_EQ(Stack.count(), int(Steps.size()) - 1);
    }
    ASSERT_TRUE(Stack.canUndo());

    for (size_t I = Steps.size() - 1; I > 0; --I) {
        SCOPED_TRACE(std::string("undoing ") + Changes[I - 1].Name);
        const int Before = Renders();
        // The undo renders while the key is handled, so the seed has to be reset before it.
        // Rendered() started from the same seed when the step was recorded, which makes noise and
        // spray comparable.
        RandSeed() = 0;
        QTest::keyClick(Form.get(), Qt::Key_Z, Qt::ControlModifier);
        // One render for the whole step, also where it puts back many controls at once, as for the
        // document load.
        EXPECT_EQ(Renders(), Before + 1);
        // Snap and not Rendered: a fresh render here would hide an undo that set the controls but
        // left the label as it was.
        ExpectSame(Snap(), Steps[I - 1]);
        EXPECT_EQ(Stack.index(), int(I) - 1);
    }
    EXPECT_FALSE(Stack.canUndo());

    for (size_t I = 1; I < Steps.size(); ++I) {
        SCOPED_TRACE(std::string("redoing ") + Changes[I - 1].Name);
        const int Before = Renders();
        RandSeed() = 0;
        // Takes both redo shortcuts in turn: Ctrl+Y for odd steps and Ctrl+Shift+Z for even ones.
        QTest::keyClick(Form.get(), I % 2 ? Qt::Key_Y : Qt::Key_Z,
                        I % 2 ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(Renders(), Before + 1);
        ExpectSame(Snap(), Steps[I]);
    }
    // Undo and redo must move along the history without adding to it; a control's change signal
    // taken for a user's edit would show here as an extra step.
    EXPECT_EQ(Stack.count(), int(Steps.size()) - 1);
    EXPECT_TRUE(Dialogs->Errors.empty());
    // The window must not stay in its updating state once the last redo is done.
    EXPECT_FALSE(Form->Updating());
}

// Follows each change to three places: the label's effects, the settings read from the controls
// and the history. Unlike the test before, it also requires that the change itself renders exactly
// once.
TEST_F(UndoTest, LayerEffectControlsRenderAtOnceReachTheLabelAndUndoToThePixel) {
    const std::string Doc = TempPath("effects.art");
    std::ofstream(Doc, std::ios::binary) << "[text]\r\nText=Fx\r\n[extra]\r\nStrokeWidth=3\r\nStrokePosition=1\r\n"
                                            "GlowRadius=5\r\nLetterSpacing=-4\r\n";
    using T = UndoTest;
    using X = TArtExtraSettings;
    // Expected holds the whole set of effects and not just the one changed, so a change that
    // disturbs another effect fails too. Fields left out of an initializer have their defaults,
    // and the values add up from entry to entry.
    const struct {
        const char* Name;
        std::function<void(T&)> Change;
        X Expected;  // the label's layer effects after the change
    } Changes[] = {
        {"stroke width", [](T& t) { QTest::keyClick(t.Form->StrokeWidthSpinEdit, Qt::Key_Up); }, {.StrokeWidth = 1}},
        {"stroke colour",
         [](T& t) {
             t.Dialogs->Colors.push_back(0x0000FF);
             t.LeftPress(t.Form->StrokeColorShape);
         },
         {.StrokeWidth = 1, .StrokeColor = 0x0000FF}},
        {"stroke position",
         [](T& t) { QTest::keyClick(t.Form->StrokePositionComboBox, Qt::Key_Down); },
         {.StrokeWidth = 1, .StrokeColor = 0x0000FF, .StrokePosition = 1}},
        {"glow radius typed",
         [](T& t) {
             t.Form->GlowRadiusSpinEdit->selectAll();
             QTest::keyClicks(t.Form->GlowRadiusSpinEdit, "8");
         },
         {.StrokeWidth = 1, .StrokeColor = 0x0000FF, .StrokePosition = 1, .GlowRadius = 8}},
        {"glow colour",
         [](T& t) {
             t.Dialogs->Colors.push_back(0xFF0000);
             t.LeftPress(t.Form->GlowColorShape);
         },
         {.StrokeWidth = 1, .StrokeColor = 0x0000FF, .StrokePosition = 1, .GlowRadius = 8, .GlowColor = 0xFF0000}},
        {"glow alpha",
         [](T& t) { QTest::keyClick(t.Form->GlowAlphaSpinEdit, Qt::Key_PageDown); },
         {.StrokeWidth = 1,
          .StrokeColor = 0x0000FF,
          .StrokePosition = 1,
          .GlowRadius = 8,
          .GlowColor = 0xFF0000,
          .GlowAlpha = 65}},
        {"shadow radius",
         [](T& t) { t.Form->ShadowRadiusSpinEdit->SetValue(12); },
         {.StrokeWidth = 1,
          .StrokeColor = 0x0000FF,
          .StrokePosition = 1,
          .GlowRadius = 8,
          .GlowColor = 0xFF0000,
          .GlowAlpha = 65,
          .ShadowRadius = 12}},
        {"letter spacing down",
         [](T& t) { QTest::keyClick(t.Form->LetterSpacingSpinEdit, Qt::Key_Down); },
         {.StrokeWidth = 1,
          .StrokeColor = 0x0000FF,
          .StrokePosition = 1,
          .GlowRadius = 8,
          .GlowColor = 0xFF0000,
          .GlowAlpha = 65,
          .ShadowRadius = 12,
          .LetterSpacing = -1}},
        {"a document with layer effects",
         [Doc](T& t) {
             // The file names four effects, so those set by earlier entries and missing from it,
             // such as the glow alpha of 65 and the shadow radius of 12, must return to their
             // defaults and not linger.
             t.Dialogs->OpenDocuments.push_back(Doc);
             t.Form->LoadButton->click();
         },
         {.StrokeWidth = 3, .StrokePosition = 1, .GlowRadius = 5, .LetterSpacing = -4}},
    };
    // Reads the effects from what the label draws with, not from the controls, so that a control
    // not wired to the label is caught.
    auto LabelExtra = [&] {
        const TArtExtra& E = Form->ArtLabel().Effect().FontEffect().Extra();
        return X{E.StrokeWidth(),  E.StrokeColor(),  int32_t(E.StrokePosition()),
                 E.GlowRadius(),   E.GlowColor(),    E.GlowAlpha(),
                 E.ShadowRadius(), E.LetterSpacing()};
    };
    QUndoStack& Stack = Form->UndoStack();
    std::vector<TSnapshot> Steps = {Rendered()};
    for (const auto& C : Changes) {
        SCOPED_TRACE(C.Name);
        const int Before = Renders();
        C.Change(*this);
        ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors[0];
        // Checked before Rendered() below, which renders once more and would make the difference
        // two.
        EXPECT_EQ(Renders(), Before + 1);
        EXPECT_EQ(LabelExtra(), C.Expected);
        EXPECT_EQ(Form->ReadControls().Extra, C.Expected);
        Steps.push_back(Rendered());
        EXPECT_EQ(Stack.count(), int(Steps.size()) - 1);
    }
    // The preview shows the stroke, and the tighter letters.
    EXPECT_FALSE(Steps[1].Pixels == Steps[0].Pixels);
    // Step 8 is the letter spacing and step 7 the shadow radius before it; inserting a change
    // above shifts these indices.
    EXPECT_FALSE(Steps[8].Pixels == Steps[7].Pixels);
    for (size_t I = Steps.size() - 1; I > 0; --I) {
        SCOPED_TRACE(std::string("undoing ") + Changes[I - 1].Name);
        RandSeed() = 0;
        QTest::keyClick(Form.get(), Qt::Key_Z, Qt::ControlModifier);
        ExpectSame(Snap(), Steps[I - 1]);
    }
    // With all undone, the label itself is back at the default effects, not just the controls.
    EXPECT_EQ(LabelExtra(), X{});
    RandSeed() = 0;
    // One redo from the start brings back the stroke width alone, which is Steps[1].
    QTest::keyClick(Form.get(), Qt::Key_Y, Qt::ControlModifier);
    ExpectSame(Snap(), Steps[1]);
}

// The radius box is one of the shadow's controls, enabled with them: by the
// switch and by its undo.
TEST_F(UndoTest, TheShadowRadiusIsEnabledWithTheShadow) {
    ASSERT_FALSE(Form->ShadowCheckBox->isChecked());
    EXPECT_FALSE(Form->ShadowRadiusSpinEdit->isEnabled());
    Form->ShadowCheckBox->click();
    EXPECT_TRUE(Form->ShadowRadiusSpinEdit->isEnabled());
    EXPECT_TRUE(Form->ShadowRadiusLabel->isEnabled());
    // The undo has to set the dependent controls' enabled state as well as the check mark.
    QTest::keyClick(Form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(Form->ShadowCheckBox->isChecked());
    EXPECT_FALSE(Form->ShadowRadiusSpinEdit->isEnabled());
}

// A radius softens the shadow in its blur's place: the Blur box is off while
// one is set, by the user's change, its undo and a document's load alike.
TEST_F(UndoTest, TheShadowsBlurGivesWayToItsRadius) {
    Form->ShadowCheckBox->click();
    auto* BlurLabel = Form->findChild<QWidget*>("ShadowBlurLabel");
    ASSERT_NE(BlurLabel, nullptr);
    EXPECT_TRUE(Form->ShadowBlurSpinEdit->isEnabled());
    // One key up takes the radius from 0 to 1, and any radius above zero is enough to switch the
    // blur off.
    QTest::keyClick(Form->ShadowRadiusSpinEdit, Qt::Key_Up);
    EXPECT_FALSE(Form->ShadowBlurSpinEdit->isEnabled());
    EXPECT_FALSE(BlurLabel->isEnabled());
    QTest::keyClick(Form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Form->ShadowRadiusSpinEdit->Value(), 0);
    EXPECT_TRUE(Form->ShadowBlurSpinEdit->isEnabled());
    TArtSettings Soft = Form->ReadControls();
    Soft.Extra.ShadowRadius = 9;
    // Applies a state directly, without a user's change, to show that the enabling follows from
    // the settings. The shadow is still on in Soft, as it was read from the controls.
    Form->ApplyState({Soft, nullptr, false});
    EXPECT_FALSE(Form->ShadowBlurSpinEdit->isEnabled());
    // Off, the shadow's controls are all off, the radius with them.
    Form->ShadowCheckBox->click();
    EXPECT_FALSE(Form->ShadowRadiusSpinEdit->isEnabled());
    EXPECT_FALSE(Form->ShadowBlurSpinEdit->isEnabled());
}

// Each case types into a fresh window and then undoes step by step. A case with N + 1 texts
// expects N steps, and each undo must land exactly on the text before.
TEST_F(UndoTest, TypingJoinsIntoOneStepPerWordAndPause) {
    const struct {
        const char* Name;
        std::function<void(UndoTest&)> Type;
        std::vector<const char*> Texts;  // the text before each step, then after the last
    } Cases[] = {
        {"a word", [](UndoTest& t) { QTest::keyClicks(t.Form->TextEdit, "Logo"); }, {"Kalvero", "KalveroLogo"}},
        {"two words",
         [](UndoTest& t) { QTest::keyClicks(t.Form->TextEdit, " big  logo"); },
         {"Kalvero", "Kalvero big  ", "Kalvero big  logo"}},
        {"a line break starts a word",
         [](UndoTest& t) {
             // The line break is a step of its own, and the word after it another.
             QTest::keyClick(t.Form->TextEdit, Qt::Key_Return, Qt::ShiftModifier);
             QTest::keyClicks(t.Form->TextEdit, "Two");
         },
         {"Kalvero", "Kalvero\n", "Kalvero\nTwo"}},
        {"deleting after typing",
         [](UndoTest& t) {
             QTest::keyClicks(t.Form->TextEdit, "xyz");
             // Four deletions for three typed letters: the fourth takes the "o" of "Kalvero",
             // giving "Kalver". They join into one step, but not with the typing before them.
             for (int I = 0; I < 4; ++I) QTest::keyClick(t.Form->TextEdit, Qt::Key_Backspace);
         },
         {"Kalvero", "Kalveroxyz", "Kalver"}},
        {"typing elsewhere",
         [](UndoTest& t) {
             QTest::keyClicks(t.Form->TextEdit, "ab");
             // Moving the cursor ends the step, so that "cd" at the front is undone without
             // touching "ab" at the end.
             t.Form->TextEdit->setCursorPosition(0);
             QTest::keyClicks(t.Form->TextEdit, "cd");
         },
         {"Kalvero", "Kalveroab", "cdKalveroab"}},
        {"a pause",
         [](UndoTest& t) {
             QTest::keyClicks(t.Form->TextEdit, "ab");
             // Waits 200 ms beyond the pause so that a slightly early timer does not decide the
             // result; qWait keeps events running meanwhile.
             QTest::qWait(TMainForm::TypingPause + 200);
             QTest::keyClicks(t.Form->TextEdit, "cd");
         },
         {"Kalvero", "Kalveroab", "Kalveroabcd"}},
        {"a paste",
         [](UndoTest& t) {
             QTest::keyClicks(t.Form->TextEdit, "ab");
             // Puts the text in as one piece without key presses, as a paste does, and it must not
             // join the typing just before it.
             t.Form->TextEdit->insert("cd");
         },
         {"Kalvero", "Kalveroab", "Kalveroabcd"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Make();
        Form->TextEdit->setFocus();
        // Puts the cursor after the text with nothing selected; otherwise the first key could
        // replace the existing text or land in front of it.
        Form->TextEdit->end(false);
        C.Type(*this);
        const int Steps = int(C.Texts.size()) - 1;
        EXPECT_EQ(Form->UndoStack().count(), Steps);
        EXPECT_EQ(Form->TextEdit->text(), C.Texts.back());
        for (int I = Steps - 1; I >= 0; --I) {
            QTest::keyClick(Form->TextEdit, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(Form->TextEdit->text(), C.Texts[size_t(I)]);
            // The label must follow the text box at each undo; its caption is UTF-16, hence the
            // conversion.
            EXPECT_EQ(Form->ArtLabel().Caption(), ToU16(QString::fromUtf8(C.Texts[size_t(I)])));
        }
        EXPECT_FALSE(Form->UndoStack().canUndo());
    }
}

TEST_F(UndoTest, TheUndoKeysReachTheWindowFromEveryControl) {
    // The text box and the spin boxes have an undo of their own, which knows
    // nothing of the other controls; the window's takes the keys.
    Click(Form->BoldCheckBox);
    // With the bold click above and the letter below, this makes three separate steps: bold, blur,
    // text.
    QTest::keyClick(Form->BlurSpinEdit, Qt::Key_Up);
    QTest::keyClicks(Form->TextEdit, "x");
    // The rows depend on each other, each starting at the index the last one left: from 3 down to
    // 0, one undo at the bottom that must do nothing, then up again to 3.
    const struct {
        const char* Name;
        QWidget* Focus;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Index;  // the stack's index after the key
    } Keys[] = {
        {"Ctrl+Z in the text box", Form->TextEdit, Qt::Key_Z, Qt::ControlModifier, 2},
        {"Ctrl+Z in a spin box", Form->BlurSpinEdit, Qt::Key_Z, Qt::ControlModifier, 1},
        {"Ctrl+Z on a check box", Form->BoldCheckBox, Qt::Key_Z, Qt::ControlModifier, 0},
        {"Ctrl+Z with nothing left", Form->FontCombox, Qt::Key_Z, Qt::ControlModifier, 0},
        {"Ctrl+Shift+Z in the text box", Form->TextEdit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {"Ctrl+Y in a spin box", Form->BlurSpinEdit, Qt::Key_Y, Qt::ControlModifier, 2},
        {"Ctrl+Y on a button", Form->SaveButton, Qt::Key_Y, Qt::ControlModifier, 3},
    };
    ASSERT_EQ(Form->UndoStack().index(), 3);
    for (const auto& K : Keys) {
        SCOPED_TRACE(K.Name);
        // The key goes to the control that has the focus, which gets the chance to use it for its
        // own undo before the window does.
        K.Focus->setFocus();
        QTest::keyClick(K.Focus, K.Key, K.Modifiers);
        EXPECT_EQ(Form->UndoStack().index(), K.Index);
    }
    // All three steps are redone, so each control must hold its changed value again.
    EXPECT_EQ(Form->TextEdit->text(), "Kalverox");
    EXPECT_EQ(Form->BlurSpinEdit->Value(), 1);
    EXPECT_TRUE(Form->BoldCheckBox->isChecked());
}

TEST_F(UndoTest, TheTextBoxContextMenuOffersTheWindowsUndo) {
    Click(Form->BoldCheckBox);
    TTextLineEdit* Edit = Form->TextEdit;
    // Built by hand, as a simulated right click need not produce a context menu event; it takes
    // the position both within the widget and on the screen.
    QContextMenuEvent Event(QContextMenuEvent::Mouse, QPoint(5, 5), Edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(Edit, &Event);
    QMenu* Menu = nullptr;
    // The menu is not reachable from the form's members, so it is looked for among the open
    // windows; it has to be still open when sendEvent returns.
    for (QWidget* W : QApplication::topLevelWidgets())
        if (auto* M = qobject_cast<QMenu*>(W); M && M->isVisible()) Menu = M;
    ASSERT_NE(Menu, nullptr);
    const QList<QAction*> Actions = Menu->actions();
    EXPECT_TRUE(Actions.contains(Form->UndoAction));
    EXPECT_TRUE(Actions.contains(Form->RedoAction));
    // One change was made and none undone, so there is something to undo and nothing to redo.
    EXPECT_TRUE(Form->UndoAction->isEnabled());
    EXPECT_FALSE(Form->RedoAction->isEnabled());
    int Undos = 0;
    for (QAction* A : Actions) Undos += A->text().contains("Undo");
    // Exactly one: the text box's own Undo must not stand beside the window's.
    EXPECT_EQ(Undos, 1);
    Form->UndoAction->trigger();
    Menu->close();
    EXPECT_FALSE(Form->BoldCheckBox->isChecked());
}

TEST_F(UndoTest, UndoingALoadGivesBackTheDocumentBefore) {
    const std::string A = TempPath("a.art"), B = TempPath("b.art");
    // The first document has no picture and the second has one, so undoing the second load must
    // clear the texture and redoing it must bring it back.
    std::ofstream(A, std::ios::binary) << "[text]\r\nText=First\r\n";
    std::ofstream(B, std::ios::binary) << "[text]\r\nText=Second\r\n[texture]\r\nTexture=1\r\nImage=" +
                                              Picture("red.jpg") + "\r\n";
    Form->LoadDocument(A);
    Form->LoadDocument(B);
    ASSERT_EQ(Form->UndoStack().count(), 2);
    // "[*]" is Qt's placeholder for the modified mark; windowTitle() returns it as it was set,
    // whether or not the mark is shown.
    EXPECT_EQ(Form->windowTitle(), QString::fromUtf8("b.art[*] \u2014 Kalvero"));
    EXPECT_FALSE(Form->Image->Picture().Empty());
    EXPECT_EQ(Form->Image->toolTip().toStdString(), Picture("red.jpg"));
    Form->UndoAction->trigger();
    EXPECT_EQ(Form->TextEdit->text(), "First");
    // The path belongs to the step: if it stayed at b.art, a save after the undo could write the
    // first document over the second.
    EXPECT_EQ(Form->DocumentPath(), A);
    EXPECT_TRUE(Form->Image->Picture().Empty());
    // Checked in the label as well as in the image box above, since each has a picture of its own
    // to clear.
    EXPECT_TRUE(Form->ArtLabel().Effect().FontEffect().Texture().Picture().Empty());
    EXPECT_TRUE(Form->Image->toolTip().isEmpty());
    EXPECT_FALSE(Form->Modified());  // what a.art holds
    EXPECT_EQ(Form->windowTitle(), QString::fromUtf8("a.art[*] \u2014 Kalvero"));
    Form->RedoAction->trigger();
    EXPECT_EQ(Form->TextEdit->text(), "Second");
    EXPECT_FALSE(Form->Image->Picture().Empty());
    EXPECT_FALSE(Form->ArtLabel().Effect().FontEffect().Texture().Picture().Empty());
    EXPECT_EQ(Form->Image->toolTip().toStdString(), Picture("red.jpg"));
    EXPECT_FALSE(Form->Modified());
    EXPECT_TRUE(Dialogs->Errors.empty());
}

TEST_F(UndoTest, TheDocumentOpenedAtStartIsWhereTheHistoryBegins) {
    const std::string Poster = TempPath("poster.art");
    std::ofstream(Poster, std::ios::binary) << "[text]\r\nText=Poster\r\n";
    // Unlike LoadDocument, which the test before counts as a step, this must leave nothing to
    // undo.
    Form->OpenAtStart(Poster);
    EXPECT_FALSE(Form->UndoAction->isEnabled());
    Click(Form->BoldCheckBox);
    // More undos than changes: the first takes back the bold, and the other two must not go past
    // the opened document to the window's default text.
    for (int I = 0; I < 3; ++I) QTest::keyClick(Form->TextEdit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Form->TextEdit->text(), "Poster");
    EXPECT_FALSE(Form->BoldCheckBox->isChecked());
    EXPECT_EQ(Form->DocumentPath(), Poster);
    // Back at the opened state, the document counts as unmodified again.
    EXPECT_FALSE(Form->Modified());
    EXPECT_EQ(Form->windowTitle(), QString::fromUtf8("poster.art[*] \u2014 Kalvero"));
    EXPECT_FALSE(Form->UndoAction->isEnabled());
    EXPECT_TRUE(Dialogs->Errors.empty());
}

}  // namespace
}  // namespace kalvero
