// The editor window driven headless: real widgets found by object name, the
// dialogs scripted.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "editor/ArtLabelHost.h"
#include "editor/FormControls.h"
#include "editor/MainForm.h"
#include "editor/QtBridge.h"
#include "platform/codecs/Picture.h"
#include "render/ArtLabel.h"
#include "tests/Sanitizers.h"
#include "tests/editor/QtTestSupport.h"

namespace kalvero {
namespace {

::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// The form keeps this string as the picture's hint and tool tip, and the tests compare those with
// the same call, so the path has to be spelled one way throughout.
std::string Picture(const char* Name) { return std::string(KALVERO_TEST_DATA) + "/pictures/" + Name; }

// Each test gets a shown form whose dialogs are answered from queues. A test pushes an answer,
// triggers the widget that opens the dialog, then looks at the label's effect, the render count
// and what the script recorded (presets, errors, questions). A dialog that finds its queue empty
// counts as cancelled, so a forgotten answer shows up as a change that did not happen.
class MainFormTest : public ::testing::Test {
public:
    // A test that needs another font list calls Make again in its body; the form built here is
    // then thrown away.
    void SetUp() override { Make(kFamilies); }

    // Callers such as Make({"Arial", "Impact"}) pass a temporary list, so the address handed to
    // the form is good only until this call returns. Calling Make a second time builds the new
    // form first and then deletes the old one, which invalidates widget pointers, label references
    // and Dialogs values taken before it.
    void Make(const std::vector<std::string>& Families) {
        auto Scripted = std::make_unique<TScriptedDialogs>();
        // The raw pointer has to be taken before the move below, which leaves Scripted null. From
        // then on the form side owns the object.
        Dialogs = Scripted.get();
        Form = std::make_unique<TMainForm>(std::move(Scripted), &Families);
        Form->show();
        // A fatal assertion in a helper leaves the helper, not the test that called it. Waiting
        // for the exposure and then running the event loop lets the first paint happen here, so
        // the tests start from a label that has already rendered once.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        QApplication::processEvents();
    }

    template <class T>
    T* Find(const char* Name) {
        // A widget that is missing or of another class is reported by name, but null is still
        // returned: ASSERT_NE cannot be used in a function with a return value. Callers that use
        // the result at once therefore crash right after the message that names the culprit.
        T* W = Form->findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(W, nullptr) << Name;
        return W;
    }

    // The count runs on for the life of one form, so the tests note it before an action and
    // compare the difference. It starts afresh with each Make.
    int Renders() { return Form->ArtLabel().RenderCount(); }
    TArtEffect& FontEffect() { return Form->ArtLabel().Effect().FontEffect(); }
    // Name may hold a subfolder, as in "docs/tex.art", but that folder has to be created first.
    // Whatever is written here goes away with Dir at the end of the test.
    std::string TempPath(const char* Name) { return (Dir.path() + "/" + Name).toStdString(); }
    // A press without a release is enough, because the swatches open their dialog on the press.
    void LeftPress(QWidget* W) { QTest::mousePress(W, Qt::LeftButton, {}, QPoint(5, 5)); }
    // What a user does to empty a box: select everything, then backspace.
    void Empty(TSpinEdit* Spin) {
        // Selecting first makes one backspace clear the whole text, so the box goes from its
        // number to empty in a single change, without passing through shorter numbers.
        Spin->selectAll();
        QTest::keyClick(Spin, Qt::Key_Backspace);
        EXPECT_EQ(Spin->text(), "");
    }
    // Aims 8 pixels from the left edge at half the height, where a check box has its indicator; a
    // box 20 pixels high is hit at (8, 10). The centre of a widely stretched check box could lie
    // to the right of its caption, where a click does not toggle it.
    void Click(QWidget* W) { QTest::mouseClick(W, Qt::LeftButton, {}, QPoint(8, W->height() / 2)); }

    // Borrowed from the form made last, so it is valid until the next Make or the end of the
    // fixture.
    TScriptedDialogs* Dialogs = nullptr;
    std::unique_ptr<TMainForm> Form;
    // Declared after Form and so destroyed before it: the files are already gone when the form is
    // torn down.
    QTemporaryDir Dir;
};

// Pins the start-up state twice: first in the controls, then in the label they feed. A changed
// default has to be changed here and in the document text that the start-up saving test expects.
TEST_F(MainFormTest, StartsWithTheDefaultsAndShowsKalveroBlackOnWhite) {
    EXPECT_EQ(Form->windowTitle(), "Kalvero");
    EXPECT_EQ(Find<QLineEdit>("TextEdit")->text(), "Kalvero");
    EXPECT_EQ(Find<QComboBox>("FontCombox")->currentText(), "Arial");
    struct {
        const char* Name;
        int Value;
    } const Spins[] = {{"SizeSpinEdit", 33},       {"BlurSpinEdit", 0},         {"AlphaSpinEdit", 100},
                       {"AngleSpinEdit", 0},       {"NoiseSpinEdit", 0},        {"SpraySpinEdit", 0},
                       {"ShadowBlurSpinEdit", 80}, {"ShadowAlphaSpinEdit", 70}, {"OffsetXSpinEdit", 2},
                       {"OffsetYSpinEdit", 2}};
    for (const auto& S : Spins) EXPECT_EQ(Find<TSpinEdit>(S.Name)->Value(), S.Value) << S.Name;
    for (const char* Name : {"BoldCheckBox", "ItalicCheckBox", "StrikeOutCheckBox", "UnderlineCheckBox",
                             "VertMirrorCheckBox", "HorzMirrorCheckBox", "OutlineCheckBox", "TextureCheckBox",
                             "TransparentCheckBox", "GradualCheckBox", "ShadowCheckBox"})
        EXPECT_FALSE(Find<QCheckBox>(Name)->isChecked()) << Name;
    // Asks a child of each group instead of the group itself, since what counts is that the
    // controls inside are out of reach while the group's check box is off.
    for (const char* Name : {"TextureGroupBox", "GradualGroupBox", "ShadowGroupBox"})
        EXPECT_FALSE(Find<QGroupBox>(Name)->findChild<QWidget*>()->isEnabled()) << Name;
    EXPECT_EQ(Find<QComboBox>("TextureComboBox")->currentText(), "Tile");
    EXPECT_EQ(Find<QComboBox>("GradualComboBox")->currentText(), "Left to Right");
    EXPECT_TRUE(Form->Image->Picture().Empty());
    // Fill is the colour on show and Tag a second colour kept beside it. The swatches of groups
    // that are off show the button face, while their Tag already holds white and black for the
    // gradient and 0x333333 for the shadow.
    struct {
        const char* Name;
        TColor Fill, Tag;
    } const Swatches[] = {{"TextColorShape", clBlack, 0},
                          {"BackgroundColorShape", clWhite, 0},
                          {"StartColorShape", clBtnFace, clWhite},
                          {"EndColorShape", clBtnFace, clBlack},
                          {"ShadowColorShape", clBtnFace, 0x333333}};
    for (const auto& S : Swatches) {
        EXPECT_EQ(Find<TColorShape>(S.Name)->Fill(), S.Fill) << S.Name;
        EXPECT_EQ(Find<TColorShape>(S.Name)->Tag(), S.Tag) << S.Name;
    }

    TArtLabel& Label = Form->ArtLabel();
    EXPECT_EQ(Label.Caption(), u"Kalvero");
    EXPECT_EQ(Label.Font().Name(), "Arial");
    EXPECT_EQ(Label.Font().Size(), 33);
    EXPECT_EQ(Label.Width(), 592);
    EXPECT_EQ(Label.Height(), 163);
    EXPECT_EQ(Label.RenderCount(), 1);  // the first repaint; start-up itself renders nothing
    // Black text centred on white: the inked columns sit in the middle.
    const TBitmap& Buffer = Label.Buffer();
    // Left starts past the last column and Right before the first, so the first inked pixel
    // replaces both. On a blank buffer they would stay at 592 and -1, and the count of black
    // pixels would be 0 and fail below.
    int Left = Buffer.Width(), Right = -1, Black = 0;
    for (int y = 0; y < Buffer.Height(); ++y)
        for (int x = 0; x < Buffer.Width(); ++x) {
            const uint32_t P = Buffer.Pixel(x, y);
            // Anything that is not pure white widens the inked range, including the grey edge
            // pixels of smoothed letters. The count on the next line is stricter and takes a pixel
            // only if all three channels are below 64.
            if (P != 0xFFFFFF) Left = std::min(Left, x), Right = std::max(Right, x);
            Black += GetRValue(P) < 64 && GetGValue(P) < 64 && GetBValue(P) < 64;
        }
    EXPECT_GT(Black, 100);
    // Compares the left margin with the right one. Ink from column 100 to 491 in 592 columns
    // leaves 100 on the left and 592 - 1 - 491 = 100 on the right; a difference of 2 is allowed
    // because glyph edges do not fall evenly.
    EXPECT_LE(std::abs(Left - (Buffer.Width() - 1 - Right)), 2);
    EXPECT_EQ(Buffer.Pixel(0, 0), 0xFFFFFFu);
}

// With no Arial to select, the list stays at index -1. Typing makes the form read its controls
// again, which shows that an empty selection leaves the label's face alone instead of clearing its
// name.
TEST_F(MainFormTest, WithoutArialTheListHasNoSelectionAndTheLabelKeepsArial) {
    Make({"DejaVu Sans", "Liberation Serif"});
    EXPECT_EQ(Form->FontCombox->currentIndex(), -1);
    QTest::keyClicks(Form->TextEdit, "!");
    EXPECT_EQ(Form->ArtLabel().Font().Name(), "Arial");
}

// The document gets the colour each swatch shows, not its Tag: -16777201 is clBtnFace as a signed
// number, written for the three swatches that are switched off, and 16777215 is the white
// background (0xFFFFFF). Saving reads the controls without drawing, so the render count is still
// the 1 of the first paint.
TEST_F(MainFormTest, SavingRightAfterStartUpWritesTheDefaultDocument) {
    Dialogs->SaveDocuments.push_back(TempPath("start.art"));
    Form->SaveButton->click();
    EXPECT_EQ(ReadAll(TempPath("start.art")),
              "[text]\r\nText=Kalvero\r\n[font]\r\nFont=Arial\r\nSize=33\r\nBold=0\r\nItalic=0\r\nOutline=0\r\n"
              "StrikeOut=0\r\nUnderline=0\r\nHorzMirror=0\r\nVertMirror=0\r\n[texture]\r\nTexture=0\r\nImage=\r\n"
              "Style=1\r\n[color]\r\nTextColor=0\r\nBackgroundColor=16777215\r\nTransparent=0\r\n[gradual]\r\n"
              "Gradual=0\r\nStartColor=-16777201\r\nEndColor=-16777201\r\nLayout=0\r\n[shadow]\r\nShadow=0\r\n"
              "ShadowColor=-16777201\r\nShadowBlur=80\r\nShadowAlpha=70\r\nOffsetX=2\r\nOffsetY=2\r\n[effect]\r\n"
              "Blur=0\r\nAlpha=100\r\nAngle=0\r\nNoise=0\r\nSpray=0\r\n");
    EXPECT_EQ(Renders(), 1);
}

// One action by the user costs exactly one render, even where it sets several controls at once. A
// handler that changes controls without the updating guard, or one that redraws twice, shows up
// here by the name of its case.
TEST_F(MainFormTest, EachUserChangeRendersOnce) {
    struct {
        const char* Name;
        // Setup brings the form into a state where the change is possible, for instance a gradient
        // list that has to be enabled before it takes keys. It runs before the count is noted, so
        // its own renders do not matter; an empty function means that nothing has to be prepared.
        std::function<void(MainFormTest&)> Setup, Change;
    } const Cases[] = {
        {"type a letter", {}, [](MainFormTest& T) { QTest::keyClicks(T.Form->TextEdit, "x"); }},
        {"bold", {}, [](MainFormTest& T) { T.Click(T.Form->BoldCheckBox); }},
        {"type a number",
         {},
         [](MainFormTest& T) {
             // With the old number selected, the "5" replaces it in a single text change. Emptying
             // the box first would be a change of its own and add a render.
             T.Form->AlphaSpinEdit->selectAll();
             QTest::keyClicks(T.Form->AlphaSpinEdit, "5");
         }},
        {"spin up", {}, [](MainFormTest& T) { QTest::keyClick(T.Form->BlurSpinEdit, Qt::Key_Up); }},
        {"font list", {}, [](MainFormTest& T) { QTest::keyClick(T.Form->FontCombox, Qt::Key_Down); }},
        {"shadow on", {}, [](MainFormTest& T) { T.Click(T.Form->ShadowCheckBox); }},
        {"transparent", {}, [](MainFormTest& T) { T.Click(T.Form->TransparentCheckBox); }},
        {"colour accepted unchanged",
         {},
         [](MainFormTest& T) {
             // Black is already the text colour. Accepting the dialog renders all the same,
             // because what counts is the acceptance and not whether the value differs.
             T.Dialogs->Colors.push_back(clBlack);
             T.LeftPress(T.Form->TextColorShape);
         }},
        {"gradient layout", [](MainFormTest& T) { T.Form->GradualCheckBox->setChecked(true); },
         [](MainFormTest& T) { QTest::keyClick(T.Form->GradualComboBox, Qt::Key_Down); }},
        {"font dialog",
         {},
         [](MainFormTest& T) {
             // The choice repeats the start-up font, yet it passes through name, size, style and
             // colour together. These must end in one render, not one for each control they touch.
             T.Dialogs->Fonts.push_back(TFontChoice{"Arial", 33, 0, clBlack, 1});
             T.Form->FontButton->click();
         }},
    };
    // A fresh form for each case keeps a switched-on shadow or a changed text from leaking into
    // the next one.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Make(kFamilies);
        if (C.Setup) C.Setup(*this);
        const int Before = Renders();
        C.Change(*this);
        EXPECT_EQ(Renders(), Before + 1);
        // A flag left set would make the form ignore the changes that follow, so each action has
        // to end with it cleared.
        EXPECT_FALSE(Form->Updating());
    }
}

// Combo box selections and swatch fills set from code stay silent, and setting a check box or a
// spin box to the value it has is no change either. The values are not lost: the next real change,
// 33 to 34, reads all the controls, and the red text and the stretched texture arrive with that
// one render.
TEST_F(MainFormTest, SelectionsAndSwatchColoursSetFromCodeRaiseNothing) {
    const int Before = Renders();
    Form->TextureComboBox->setCurrentIndex(2);
    Form->GradualComboBox->setCurrentIndex(4);
    Form->FontCombox->setCurrentIndex(2);
    Form->TextColorShape->SetFill(clRed);
    Form->BoldCheckBox->setChecked(false);  // unchanged
    Form->SizeSpinEdit->SetValue(33);       // unchanged
    EXPECT_EQ(Renders(), Before);
    EXPECT_EQ(Form->ArtLabel().Font().Color(), clBlack);
    Form->SizeSpinEdit->SetValue(34);
    EXPECT_EQ(Renders(), Before + 1);
    EXPECT_EQ(Form->ArtLabel().Font().Color(), clRed);
    EXPECT_EQ(FontEffect().Texture().Mode(), tmStretched);
}

// Switching a group off greys its swatches, but the picked colours have to survive until it is
// switched on again. 0x123456 is none of the start-up colours, so a swatch that falls back to its
// default is noticed.
TEST_F(MainFormTest, SwitchingAGroupOffAndOnRestoresItsSwatches) {
    const TColor Picked = 0x123456;
    for (QCheckBox* Box : {Form->ShadowCheckBox, Form->GradualCheckBox}) {
        SCOPED_TRACE(Box->objectName().toStdString());
        Box->setChecked(true);
        QGroupBox* Group = Box == Form->ShadowCheckBox ? Form->ShadowGroupBox : Form->GradualGroupBox;
        for (TColorShape* Shape : Group->findChildren<TColorShape*>()) {
            EXPECT_TRUE(Shape->isEnabled());
            // One answer is queued for one press. The shadow group has a single swatch and the
            // gradient group two, so the loop feeds the dialog as often as it is opened.
            Dialogs->Colors.push_back(Picked);
            LeftPress(Shape);
            EXPECT_EQ(Shape->Fill(), Picked);
        }
        Box->setChecked(false);
        for (TColorShape* Shape : Group->findChildren<TColorShape*>()) {
            EXPECT_EQ(Shape->Fill(), clBtnFace);
            EXPECT_FALSE(Shape->isEnabled());
        }
        Box->setChecked(true);
        for (TColorShape* Shape : Group->findChildren<TColorShape*>()) EXPECT_EQ(Shape->Fill(), Picked);
    }
    // Both groups are on again at this point, so the restored colours must have reached the effect
    // and not just the swatches.
    EXPECT_EQ(FontEffect().Shadow().Color(), Picked);
    EXPECT_EQ(FontEffect().Gradual().EndColor(), Picked);

    Dialogs->Colors.push_back(Picked);
    LeftPress(Form->BackgroundColorShape);
    // Here the sense is reversed: ticking the box disables the background swatch and its label,
    // and unticking brings the picked colour back to the swatch and to the effect.
    Form->TransparentCheckBox->setChecked(true);
    EXPECT_EQ(Form->BackgroundColorShape->Fill(), clBtnFace);
    EXPECT_FALSE(Form->BackgroundColorShape->isEnabled());
    EXPECT_FALSE(Form->BackgroundColorLabel->isEnabled());
    EXPECT_TRUE(Form->ArtLabel().Effect().Transparent());
    Form->TransparentCheckBox->setChecked(false);
    EXPECT_EQ(Form->BackgroundColorShape->Fill(), Picked);
    EXPECT_EQ(Form->ArtLabel().Effect().BackColor(), Picked);
}

// A texture picture is treated differently from the swatch colours: switching the group off drops
// it from the box, the effect, the hint and the tool tip, and switching on again starts empty.
// Dropping it and turning the texture off together cost one render.
TEST_F(MainFormTest, SwitchingTextureOffForgetsThePicture) {
    Form->TextureCheckBox->setChecked(true);
    Dialogs->Pictures.push_back(Picture("rgb.bmp"));
    Click(Form->Image);
    ASSERT_EQ(Dialogs->PictureFilters.size(), 1u);
    EXPECT_NE(Dialogs->PictureFilters[0].find("*.ico"), std::string::npos);
    EXPECT_FALSE(Form->Image->Picture().Empty());
    EXPECT_FALSE(FontEffect().Texture().Picture().Empty());
    EXPECT_EQ(Form->Image->toolTip().toStdString(), Picture("rgb.bmp"));

    const int Before = Renders();
    Form->TextureCheckBox->setChecked(false);
    EXPECT_EQ(Renders(), Before + 1);
    EXPECT_TRUE(Form->Image->Picture().Empty());
    EXPECT_TRUE(FontEffect().Texture().Picture().Empty());
    EXPECT_TRUE(Form->Image->Hint().isEmpty());
    EXPECT_TRUE(Form->Image->toolTip().isEmpty());
    Form->TextureCheckBox->setChecked(true);
    EXPECT_TRUE(FontEffect().Texture().Picture().Empty());
}

// The two files fail at different points: one has an extension no loader knows, the other a known
// extension with broken contents. Either way there is one error message, no render, and the
// picture, its hint and the texture stay those of red.jpg. The first click goes to the surrounding
// panel, which opens the same dialog as the picture itself.
TEST_F(MainFormTest, AnUnloadablePictureKeepsTheOldOne) {
    Form->TextureCheckBox->setChecked(true);
    Dialogs->Pictures.push_back(Picture("red.jpg"));
    Click(Form->ImagePanel);
    ASSERT_FALSE(Form->Image->Picture().Empty());
    const std::string Unknown = TempPath("picture.xyz");
    WriteAll(Unknown, "not a picture");
    for (const std::string& Bad : {Unknown, Picture("bad_truncated.png")}) {
        SCOPED_TRACE(Bad);
        // Emptied in each round so that the count of 1 below belongs to this file alone.
        Dialogs->Errors.clear();
        Dialogs->Pictures.push_back(Bad);
        const int Before = Renders();
        Click(Form->Image);
        ASSERT_EQ(Dialogs->Errors.size(), 1u);
        if (Bad == Unknown) {
            EXPECT_NE(Dialogs->Errors[0].find("Unknown picture file extension (.xyz)"), std::string::npos)
                << Dialogs->Errors[0];
        }
        EXPECT_EQ(Renders(), Before);
        EXPECT_EQ(Form->Image->Hint().toStdString(), Picture("red.jpg"));
        EXPECT_EQ(FontEffect().Texture().Picture().Width(), Form->Image->Picture().Width());
        EXPECT_FALSE(FontEffect().Texture().Picture().Empty());
    }
    // The window goes on.
    QTest::keyClicks(Form->TextEdit, "y");
    EXPECT_FALSE(Form->Updating());
}

// The boxes act on their text while it is being typed, so half-finished input needs a defined
// value: an empty box or a lone "-" reads as the minimum. The text itself is left as typed until
// the box loses the focus.
TEST_F(MainFormTest, SpinBoxesReadTheirTextWithinTheirLimits) {
    Form->ShadowCheckBox->setChecked(true);  // the offset boxes take keys only then
    struct {
        TSpinEdit* Spin;
        // Reads the value where it ends up, in the label or its effect, so the cases cover the way
        // from the key to the effect and not just the box.
        std::function<int(MainFormTest&)> Target;
        int Minimum;
    } const Cases[] = {
        {Form->AngleSpinEdit, [](MainFormTest& T) { return int(T.FontEffect().Angle()); }, -360},
        {Form->SizeSpinEdit, [](MainFormTest& T) { return T.Form->ArtLabel().Font().Size(); }, 1},
        {Form->OffsetXSpinEdit, [](MainFormTest& T) { return int(T.FontEffect().Shadow().OffsetX()); }, -20},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Spin->objectName().toStdString());
        Empty(C.Spin);
        EXPECT_EQ(C.Spin->Value(), C.Minimum);
        EXPECT_EQ(C.Target(*this), C.Minimum);
        QTest::keyClicks(C.Spin, "-");
        EXPECT_EQ(C.Target(*this), C.Minimum);
    }

    TSpinEdit* Angle = Form->AngleSpinEdit;
    Empty(Angle);
    // Typing is limited to three characters: "-", "3" and "6" are taken and the "0" is refused,
    // which leaves "-36". The limit holds for keys only, as SetValue below writes "-360" in full,
    // and values beyond the range are clamped, -999 to -360.
    QTest::keyClicks(Angle, "-360");  // the fourth character is refused
    EXPECT_EQ(Angle->text(), "-36");
    Angle->SetValue(-360);  // code reaches the whole range
    EXPECT_EQ(Angle->text(), "-360");
    Angle->SetValue(-999);
    EXPECT_EQ(Angle->Value(), -360);

    TSpinEdit* Size = Form->SizeSpinEdit;
    Empty(Size);
    QTest::keyClicks(Size, "0");
    EXPECT_EQ(Size->text(), "0");
    // The event is sent straight to the box, so the result does not depend on which window the
    // platform considers active. Leaving the box is what turns the typed "0", below the minimum of
    // 1, into "1".
    QFocusEvent Out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(Size, &Out);
    EXPECT_EQ(Size->text(), "1");
    Empty(Size);
    // The empty box reads as 1, so one step up gives 2 and not 1.
    QTest::keyClick(Size, Qt::Key_Up);  // steps from what the box reads as
    EXPECT_EQ(Size->text(), "2");
}

// Index -1 has to map to something in both lists, and the two differ: the gradient falls to its
// last style, the texture to tmNormal. Setting the index from code raises nothing, so a typed
// letter is needed to bring both to the effect.
TEST_F(MainFormTest, ListsWithoutSelectionMapToTheLastGradientAndNormalTexture) {
    Form->GradualComboBox->setCurrentIndex(-1);
    Form->TextureComboBox->setCurrentIndex(-1);
    QTest::keyClicks(Form->TextEdit, "z");
    EXPECT_EQ(FontEffect().Gradual().Style(), gsCenterToTB);
    EXPECT_EQ(FontEffect().Texture().Mode(), tmNormal);
}

// A face the list does not have leaves the list without a selection and the label with its old
// face, and the charset stays 1 although the choice says 0. Size, styles and colour are taken over
// nevertheless, so a choice is applied in part and not refused as a whole.
TEST_F(MainFormTest, FontDialogStartsWithTheLabelsFontAndKeepsItsFaceWhenTheListLacksTheChoice) {
    Dialogs->Fonts.push_back(TFontChoice{"No Such Face", 20, TFontStyles(fsBold | fsUnderline), clRed, 0});
    Form->FontButton->click();
    ASSERT_EQ(Dialogs->FontPresets.size(), 1u);
    // The extra parentheses are needed because the preprocessor would otherwise split the braces
    // at their commas into several macro arguments.
    EXPECT_EQ(Dialogs->FontPresets[0], (TFontChoice{"Arial", 33, 0, clBlack, 1}));
    // A reference to the label's own font, so the checks after the second dialog see the new state
    // without fetching it again.
    const TFont& Font = Form->ArtLabel().Font();
    EXPECT_EQ(Form->FontCombox->currentIndex(), -1);
    EXPECT_EQ(Font.Name(), "Arial");
    EXPECT_EQ(Font.Size(), 20);
    EXPECT_EQ(Font.Style(), fsBold | fsUnderline);
    EXPECT_EQ(Font.Color(), clRed);
    EXPECT_EQ(Font.Charset(), 1);
    EXPECT_TRUE(Form->BoldCheckBox->isChecked());
    EXPECT_FALSE(Form->ItalicCheckBox->isChecked());

    // The face is looked up without regard to case, and the label receives the list's spelling,
    // not the one typed here.
    Dialogs->Fonts.push_back(TFontChoice{"liberation serif", 12, 0, clBlack, 1});
    Form->FontButton->click();
    EXPECT_EQ(Form->FontCombox->currentText(), "Liberation Serif");
    EXPECT_EQ(Font.Name(), "Liberation Serif");

    // A copy is needed here: Font is a live reference and would compare equal to itself whatever
    // the cancelled dialog did.
    const TFontChoice Before{Font.Name(), Font.Size(), Font.Style(), Font.Color(), Font.Charset()};
    Form->FontButton->click();  // cancelled
    EXPECT_EQ((TFontChoice{Font.Name(), Font.Size(), Font.Style(), Font.Color(), Font.Charset()}), Before);
}

// A right press and a press on a disabled swatch must not open any dialog. With an empty queue the
// first real press counts as cancelled: the dialog was offered the current black, and neither the
// colour nor the render count moves.
TEST_F(MainFormTest, SwatchesOpenTheColourDialogOnALeftPressOfAnEnabledSwatchOnly) {
    QTest::mousePress(Form->TextColorShape, Qt::RightButton, {}, QPoint(5, 5));
    LeftPress(Form->ShadowColorShape);  // disabled: the shadow is off
    EXPECT_EQ(Dialogs->DialogRuns(), 0);

    const int Before = Renders();
    LeftPress(Form->TextColorShape);  // cancelled
    EXPECT_EQ(Dialogs->ColorPresets, std::vector<TColor>{clBlack});
    EXPECT_EQ(Renders(), Before);
    Dialogs->Colors.push_back(clRed);
    LeftPress(Form->TextColorShape);
    EXPECT_EQ(Form->TextColorShape->Fill(), clRed);
    EXPECT_EQ(Form->ArtLabel().Font().Color(), clRed);
}

// The bold rule is case-sensitive and wants more than the letters: "Arial Black" is bold, "Arial
// black" and "Blackletter" are not. Symbol faces fall back to the list's own family so that their
// names stay readable.
TEST_F(MainFormTest, FontListDrawsNamesInTheirFamilyBlackOnesBoldAndSymbolFacesInTheListsFont) {
    QFont List;
    List.setFamily("Liberation Sans");
    const struct {
        const char* Family;
        bool Bold;
        const char* DrawnIn;
    } Cases[] = {
        {"Arial Black", true, "Arial Black"},
        {"Arial", false, "Arial"},
        {"Arial black", false, "Arial black"},
        {"Blackletter", false, "Blackletter"},
        {"DejaVu Math TeX Gyre", false, "DejaVu Math TeX Gyre"},
        // Their own faces would write the names in dingbats and Greek.
        {"D050000L", false, "Liberation Sans"},
        {"Standard Symbols PS", false, "Liberation Sans"},
    };
    for (const auto& C : Cases) {
        const QFont Font = FontComboxItemFont(List, C.Family);
        EXPECT_EQ(Font.bold(), C.Bold) << C.Family;
        EXPECT_EQ(Font.family().toStdString(), C.DrawnIn) << C.Family;
    }
    // The list's font may itself be bold or italic. Neither may carry over to an entry, or names
    // would look like styles they do not have.
    QFont Styled;
    Styled.setItalic(true);
    Styled.setBold(true);
    EXPECT_FALSE(FontComboxItemFont(Styled, "Arial").bold());
    EXPECT_FALSE(FontComboxItemFont(Styled, "Arial").italic());
    EXPECT_FALSE(FontComboxItemFont(Styled, "D050000L").bold());
}

TEST_F(MainFormTest, FontListNamesTooLongForTheirRoomLoseMiddleWordsAndHaveTheirNameAsTooltip) {
    QFont Font;
    Font.setFamily("DejaVu Sans");
    Font.setPixelSize(13);
    const QFontMetrics M(Font);
    const QString Name = "DejaVu Math TeX Gyre";
    // The widths step through the stages of shortening: exactly enough room shows the whole name,
    // one pixel less costs the word before the last, less still costs another, and 30 pixels are
    // too few for whole words, so the text is cut at its end. Measuring with the same font metrics
    // keeps the numbers independent of the machine's rendering.
    const struct {
        int Width;
        QString Shown;
    } Cases[] = {
        {M.horizontalAdvance(Name), Name},
        {M.horizontalAdvance(Name) - 1, QString::fromUtf8("DejaVu Math \u2026 Gyre")},
        {M.horizontalAdvance(QString::fromUtf8("DejaVu \u2026 Gyre")), QString::fromUtf8("DejaVu \u2026 Gyre")},
        {30, M.elidedText(Name, Qt::ElideRight, 30)},
    };
    for (const auto& C : Cases) {
        const QString Shown = TFontComboBox::ElidedName(M, Name, C.Width);
        EXPECT_EQ(Shown.toStdString(), C.Shown.toStdString()) << C.Width;
        // Holds in each of the cases: what is shown fits the room it was given.
        EXPECT_LE(M.horizontalAdvance(Shown), C.Width);
    }

    // The closed list: the whole name as its tooltip where it is cut short.
    const std::string Long =
        "A Family Whose Name Is Longer Than Any Room The Window Has To Show It In, "
        "Longer Even Than The Screen Is Wide, Which Is Rather Long";
    Make({"Arial", Name.toStdString(), Long});
    TFontComboBox* List = Form->FontCombox;
    EXPECT_EQ(List->ShownToolTip(), "");
    List->setCurrentIndex(1);
    EXPECT_EQ(List->ShownToolTip(), Name);

    // The open list: as wide as its names in the list's font, but within the
    // screen; a name it cuts short has its tooltip, the others none.
    List->showPopup();
    QAbstractItemView* View = List->view();
    ASSERT_TRUE(View->isVisible());
    EXPECT_LE(View->width(), List->screen()->availableGeometry().width());
    EXPECT_GE(View->width(), List->width());
    // Asks for a row's tool tip by sending the help event itself, which avoids moving the mouse
    // and waiting for the hover delay. The viewport gets the event because item rectangles are in
    // its coordinates. Hiding the tip afterwards keeps its text from being taken for that of the
    // next row.
    auto ToolTipOf = [&](int Row) {
        const QRect Item = View->visualRect(View->model()->index(Row, 0));
        QHelpEvent Help(QEvent::ToolTip, Item.center(), View->viewport()->mapToGlobal(Item.center()));
        QApplication::sendEvent(View->viewport(), &Help);
        const QString Text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return Text.toStdString();
    };
    EXPECT_EQ(ToolTipOf(0), "");
    EXPECT_EQ(ToolTipOf(2), Long);
    List->hidePopup();
}

// No document is queued, so the dialog counts as cancelled; the run counter shows that it was
// opened once.
TEST_F(MainFormTest, EscapeInTheTextBoxPressesLoad) {
    QTest::keyClick(Form->TextEdit, Qt::Key_Escape);
    EXPECT_EQ(Dialogs->OpenDocumentRuns, 1);
}

// All expectations are the start-up geometry plus the growth of 138 by 185, so a new layout needs
// no new numbers here except the label's 592 x 163. The rectangles are copied before the resize,
// since the widgets themselves change.
TEST_F(MainFormTest, GrowingTheWindowStretchesRowsAndPreviewAndKeepsTheButtonsInTheCorners) {
    const QSize Start = Form->size();
    auto Place = [](QWidget* W) { return W->geometry(); };
    QWidget* const Rows[] = {Form->TextGroupBox, Form->FontGroupBox, Form->ColorGroupBox};
    std::vector<QRect> RowsBefore;
    for (QWidget* Row : Rows) RowsBefore.push_back(Place(Row));
    std::vector<QRect> StylesBefore;
    for (QWidget* Group : Form->StyleGroups()) StylesBefore.push_back(Place(Group));
    const QRect Preview = Place(Form->PreviewGroupBox), Edit = Place(Form->TextEdit);
    const QPoint Load = Form->LoadButton->pos(), Close = Form->CloseButton->pos(), Saveas = Form->SaveasButton->pos(),
                 Web = Form->WebLabel->pos();
    Form->resize(Start + QSize(138, 185));
    // The layout follows the resize through events, so the positions are settled once these have
    // run.
    QApplication::processEvents();
    // The rows widen and stay where they are; the preview takes the height.
    for (size_t I = 0; I < std::size(Rows); ++I) EXPECT_EQ(Place(Rows[I]), RowsBefore[I].adjusted(0, 0, 138, 0));
    // The layer styles' column keeps its size at the right edge.
    for (size_t I = 0; I < StylesBefore.size(); ++I)
        EXPECT_EQ(Place(Form->StyleGroups()[I]), StylesBefore[I].translated(138, 0));
    EXPECT_EQ(Place(Form->TextEdit), Edit.adjusted(0, 0, 138, 0));
    EXPECT_EQ(Place(Form->PreviewGroupBox), Preview.adjusted(0, 0, 138, 185));
    EXPECT_EQ(Form->LoadButton->pos(), Load + QPoint(0, 185));
    EXPECT_EQ(Form->CloseButton->pos(), Close + QPoint(138, 185));
    EXPECT_EQ(Form->SaveasButton->pos(), Saveas + QPoint(138, 185));
    EXPECT_EQ(Form->WebLabel->pos(), Web + QPoint(138, 0));
    EXPECT_EQ(Form->ArtLabel().Width(), 592 + 138);
    EXPECT_EQ(Form->ArtLabel().Height(), 163 + 185);
    // The host sits one pixel inside the panel on each side, the width of the bevel, and grows by
    // the same amount as the label.
    EXPECT_EQ(Form->ArtLabelHost().geometry(), QRect(1, 1, 592 + 138, 163 + 185));

    // Made smaller from code than a user can make it: the preview keeps its
    // least size, and an export writes it whole.
    Form->resize(60, 300);
    QApplication::processEvents();
    EXPECT_EQ(Form->ArtLabel().Width(), 592);
    EXPECT_EQ(Form->ArtLabel().Height(), 163);
    Dialogs->SaveImages.push_back(TSaveImageState{TempPath("small.png"), 4});
    Form->SaveasButton->click();
    EXPECT_TRUE(Dialogs->Errors.empty());
    const std::unique_ptr<TGraphic> Small = LoadGraphicFromFile(TempPath("small.png"));
    EXPECT_EQ(Small->Width(), 592);
    EXPECT_EQ(Small->Height(), 163);
    Form->resize(Start);
    QApplication::processEvents();
    QTest::keyClicks(Form->TextEdit, "!");
    EXPECT_EQ(Form->ArtLabel().Width(), 592);
    EXPECT_EQ(Form->ArtLabel().Height(), 163);
}

// The round trip runs from the controls to a file, into a new form and to a second file. Loading
// is compared with ApplyDocument on the fresh settings, so the form and the plain function must
// agree, and the second file has to match the first byte for byte.
TEST_F(MainFormTest, DocumentsAndImagesRoundTripThroughTheDialogs) {
    QTest::keyClicks(Form->TextEdit, " Logo");
    Form->BoldCheckBox->setChecked(true);
    Form->SizeSpinEdit->SetValue(40);
    Form->ShadowCheckBox->setChecked(true);
    Dialogs->Colors.push_back(0x123456);
    LeftPress(Form->ShadowColorShape);
    Form->GradualCheckBox->setChecked(true);
    Form->GradualComboBox->setCurrentIndex(3);
    Form->AngleSpinEdit->SetValue(-30);
    Form->TransparentCheckBox->setChecked(true);
    const TArtSettings Saved = Form->ReadControls();
    Dialogs->SaveDocuments.push_back(TempPath("a.art"));
    Form->SaveButton->click();

    // A new form starts from the defaults; loading into the old one would pass even if loading did
    // nothing.
    Make(kFamilies);
    const TArtSettings Fresh = Form->ReadControls();
    Dialogs->OpenDocuments.push_back(TempPath("a.art"));
    Form->LoadButton->click();
    EXPECT_TRUE(Dialogs->Errors.empty());
    const TArtSettings Loaded = Form->ReadControls();
    EXPECT_EQ(Loaded, ApplyDocument(Fresh, ReadArtDocument(TempPath("a.art")), kFamilies));
    EXPECT_EQ(Loaded.Text, "Kalvero Logo");
    EXPECT_EQ(Loaded.ShadowColor, 0x123456);
    EXPECT_EQ(Loaded.GradualLayout, 3);
    EXPECT_EQ(Loaded.Angle, -30);
    EXPECT_TRUE(Loaded.Transparent);
    EXPECT_EQ(FontEffect().Gradual().Style(), gsBottomToTop);
    EXPECT_EQ(Form->ArtLabel().Font().Size(), 40);
    Dialogs->SaveDocuments.push_back(TempPath("b.art"));
    Form->SaveButton->click();
    EXPECT_EQ(ReadAll(TempPath("b.art")), ReadAll(TempPath("a.art")));
    EXPECT_EQ(Saved.Text, Loaded.Text);

    // The chosen filter gives a name without an image extension its own; the
    // name written goes back into the dialog.
    const struct {
        const char* Typed;
        int Filter;
        const char* Written;
        const char* Magic;
        // Offset of the signature in the file. AVIF begins with the four-byte length of its first
        // box, so "ftypavif" is found at byte 4; the other formats have theirs at the start.
        size_t MagicAt = 0;
    } Exports[] = {{"logo", 2, "logo.gif", "GIF8"},
                   {"logo", 3, "logo.bmp", "BM"},
                   {"pic.JPG", 1, "pic.JPG", "\xFF\xD8"},
                   {"logo", 5, "logo.webp", "RIFF"},
                   {"logo", 6, "logo.avif", "ftypavif", 4}};
    for (const auto& E : Exports) {
        SCOPED_TRACE(E.Written);
        Dialogs->SaveImages.push_back(TSaveImageState{TempPath(E.Typed), E.Filter});
        Form->SaveasButton->click();
        ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors[0];
        EXPECT_EQ(Form->SaveImageDialog.FileName, TempPath(E.Written));
        EXPECT_EQ(ReadAll(TempPath(E.Written)).substr(E.MagicAt, std::strlen(E.Magic)), E.Magic);
    }
    // The bitmap has the label's size.
    const std::string Bmp = ReadAll(TempPath("logo.bmp"));
    ASSERT_GE(Bmp.size(), 26u);
    // Puts four bytes together with the lowest first. The casts to uint8_t matter where char is
    // signed: a byte of 0x80 or more would otherwise spread ones over the higher bytes. A width of
    // 592 is stored as 50 02 00 00 in hex, which gives 80 + 2 * 256.
    auto Le32 = [&](size_t At) {
        return int32_t(uint8_t(Bmp[At]) | uint8_t(Bmp[At + 1]) << 8 | uint8_t(Bmp[At + 2]) << 16 |
                       uint8_t(Bmp[At + 3]) << 24);
    };
    // In a bitmap file the width stands at byte 18 and the height at byte 22, which is why at
    // least 26 bytes are asked for above. The height may be negative for rows stored from the top
    // down, so its sign is ignored.
    EXPECT_EQ(Le32(18), 592);
    EXPECT_EQ(std::abs(Le32(22)), 163);
}

// A known image extension beats the chosen type, and the dialog's type is then set to match:
// "promo.png" with type 1 is written as PNG and leaves type 4. Any other ending counts as part of
// the name, so "v1.2" with type 3 becomes "v1.2.bmp", and a trailing dot is used for the extension
// instead of being doubled.
TEST_F(MainFormTest, SaveAsImageWritesTheFileNamedInTheTypeItsExtensionSays) {
    const struct {
        const char* Typed;
        int Filter;
        const char* Written;
        const char* Magic;
        int FilterAfter;  // the type the dialog starts on next time
    } Cases[] = {
        {"promo.png", 1, "promo.png", "\x89PNG", 4},  {"logo.gif", 3, "logo.gif", "GIF8", 2},
        {"shot.jpeg", 4, "shot.jpeg", "\xFF\xD8", 1}, {"pic.BMP", 1, "pic.BMP", "BM", 3},
        {"badge", 4, "badge.png", "\x89PNG", 4},      {"v1.2", 3, "v1.2.bmp", "BM", 3},
        {"trailing.", 2, "trailing.gif", "GIF8", 2},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Typed);
        Dialogs->SaveImages.push_back(TSaveImageState{TempPath(C.Typed), C.Filter});
        Form->SaveasButton->click();
        ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors[0];
        EXPECT_EQ(ReadAll(TempPath(C.Written)).substr(0, std::strlen(C.Magic)), C.Magic);
        EXPECT_EQ(Form->SaveImageDialog.FileName, TempPath(C.Written));
        EXPECT_EQ(Form->SaveImageDialog.FilterIndex, C.FilterAfter);
    }
    EXPECT_TRUE(Dialogs->ReplaceAsked.empty());
    // The type first chosen for "promo.png" was JPEG; nothing may be left behind under that name.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(TempPath("promo.jpg"))));
}

// The file dialog sees the name as typed, "promo", while the file written is "promo.jpg". The
// question about replacing therefore has to come after the extension is added and be about the
// completed name.
TEST_F(MainFormTest, SaveAsImageAsksBeforeReplacingTheFileItWrites) {
    const std::string Jpeg = TempPath("promo.jpg");
    WriteAll(Jpeg, "kept");
    // Another name of the same stem is no question, and leaves the file alone.
    Dialogs->SaveImages.push_back(TSaveImageState{TempPath("promo.png"), 1});
    Form->SaveasButton->click();
    EXPECT_TRUE(Dialogs->ReplaceAsked.empty());
    EXPECT_EQ(ReadAll(Jpeg), "kept");

    // The name the type completes is asked about; "no" brings the dialog back
    // with that name and type, and cancelling it writes nothing.
    Dialogs->SaveImages.push_back(TSaveImageState{TempPath("promo"), 1});
    // The second answer is for the dialog that comes back after the "no"; it is cancelled, which
    // ends the loop without writing.
    Dialogs->SaveImages.push_back(std::nullopt);
    Dialogs->Replaces.push_back(false);
    Form->SaveasButton->click();
    EXPECT_EQ(Dialogs->ReplaceAsked, std::vector<std::string>{Jpeg});
    // The presets add up over the test: the first click left one, this click two, so index 2 is
    // the dialog that was reopened, now with the completed name.
    ASSERT_EQ(Dialogs->SaveImagePresets.size(), 3u);
    EXPECT_EQ(Dialogs->SaveImagePresets[2].FileName, Jpeg);
    EXPECT_EQ(Dialogs->SaveImagePresets[2].FilterIndex, 1);
    EXPECT_EQ(ReadAll(Jpeg), "kept");

    // "Yes" replaces it.
    Dialogs->SaveImages.push_back(TSaveImageState{TempPath("promo"), 1});
    Dialogs->Replaces.push_back(true);
    Form->SaveasButton->click();
    EXPECT_EQ(Dialogs->ReplaceAsked.size(), 2u);
    EXPECT_EQ(ReadAll(Jpeg).substr(0, 2), "\xFF\xD8");
    EXPECT_TRUE(Dialogs->Errors.empty());
}

// With transparency on, the dialog starts on type 4 and a known image extension in the remembered
// name is changed to match, since JPEG cannot hold alpha. Each click ends in a cancelled dialog,
// so the three presets belong to the three clicks in order.
TEST_F(MainFormTest, WithTransparentTickedSaveAsImageStartsOnPng) {
    Form->SaveImageDialog = {TempPath("promo.jpg"), 1};
    Form->TransparentCheckBox->setChecked(true);
    Dialogs->SaveImages.push_back(std::nullopt);
    Form->SaveasButton->click();
    ASSERT_EQ(Dialogs->SaveImagePresets.size(), 1u);
    EXPECT_EQ(Dialogs->SaveImagePresets[0].FilterIndex, 4);
    EXPECT_EQ(Dialogs->SaveImagePresets[0].FileName, TempPath("promo.png"));
    // A name that is not an image's stays as typed.
    Form->SaveImageDialog = {TempPath("promo"), 2};
    Dialogs->SaveImages.push_back(std::nullopt);
    Form->SaveasButton->click();
    EXPECT_EQ(Dialogs->SaveImagePresets[1].FilterIndex, 4);
    EXPECT_EQ(Dialogs->SaveImagePresets[1].FileName, TempPath("promo"));
    // Opaque, the type stays the one last used.
    Form->TransparentCheckBox->setChecked(false);
    Form->SaveImageDialog = {TempPath("promo.jpg"), 1};
    Dialogs->SaveImages.push_back(std::nullopt);
    Form->SaveasButton->click();
    EXPECT_EQ(Dialogs->SaveImagePresets[2].FilterIndex, 1);
}

// The exported pixels are compared with a second capture made here. Noise is off, so drawing the
// art again gives the same pixels; with noise the two could not be compared this way.
TEST_F(MainFormTest, ATransparentPngHoldsTheArtOverNothing) {
    // A PNG is the art rendered once with its own alpha, not the panel.
    Form->TransparentCheckBox->setChecked(true);
    Click(Form->ShadowCheckBox);
    ASSERT_TRUE(FontEffect().Shadow().Enabled());
    Dialogs->SaveImages.push_back(TSaveImageState{TempPath("alpha"), 4});
    Form->SaveasButton->click();
    ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors[0];
    const std::unique_ptr<TGraphic> Png = LoadGraphicFromFile(TempPath("alpha.png"));
    // The cast tells whether the loader returned a bitmap with rows to read; other kinds of
    // graphic have no ScanLine to compare.
    const auto* Raster = dynamic_cast<const TRasterImage*>(Png.get());
    ASSERT_NE(Raster, nullptr);
    const TRgbaImage Expected = CaptureLabelWithAlpha(Form->ArtLabel());
    ASSERT_EQ(Raster->Width(), 592);
    ASSERT_EQ(Raster->Height(), 163);
    ASSERT_EQ(Expected.Width, 592);
    ASSERT_EQ(Expected.Height, 163);
    int Differing = 0, Covered = 0;
    for (int32_t y = 0; y < 163; ++y)
        for (int32_t x = 0; x < 592; ++x) {
            // The two images hold their bytes in different orders, so blue and red are compared
            // crosswise: P[0] with E[2] and P[2] with E[0]. Pixel (10, 2) starts at byte 40 of its
            // row in one and at byte (2 * 592 + 10) * 4 = 4776 in the other.
            const uint8_t* P = Raster->ScanLine(y) + x * 4;                                 // B, G, R, A
            const uint8_t* E = Expected.Pixels.data() + (size_t(y) * 592 + size_t(x)) * 4;  // R, G, B, A
            Differing += P[0] != E[2] || P[1] != E[1] || P[2] != E[0] || P[3] != E[3];
            Covered += P[3] >= 253;
        }
    EXPECT_EQ(Differing, 0);
    // Two empty images would also be equal, so a number of nearly opaque pixels is asked for; the
    // corner's alpha of 0 shows the other end, that nothing was painted behind the text.
    EXPECT_GT(Covered, 100);
    EXPECT_EQ(Raster->ScanLine(0)[3], 0);
}

TEST_F(MainFormTest, ATransparentWebpOrAvifHoldsTheArtOverNothing) {
    // As the PNG: the art rendered with its own alpha, not the panel shown.
    Form->TransparentCheckBox->setChecked(true);
    Click(Form->ShadowCheckBox);
    const struct {
        int Filter;
        const char* Written;
        TExportFormat Format;
    } kCases[] = {{5, "alpha.webp", TExportFormat::efWebp}, {6, "alpha.avif", TExportFormat::efAvif}};
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Written);
        Dialogs->SaveImages.push_back(TSaveImageState{TempPath("alpha"), C.Filter});
        Form->SaveasButton->click();
        ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors[0];
        // The expected file is made by encoding a fresh capture in the same format. Comparing
        // whole files relies on the encoder giving the same bytes for the same pixels, and spares
        // decoding either format.
        ExportImage(CaptureLabelWithAlpha(Form->ArtLabel()), TempPath("expected"), C.Format);
        const std::string Written = ReadAll(TempPath(C.Written));
        // Needed beside the comparison below, as two unreadable or empty files would compare
        // equal.
        EXPECT_FALSE(Written.empty());
        EXPECT_TRUE(Written == ReadAll(TempPath("expected")));
    }
}

// Here the export must copy the surface on screen. The bitmap has no alpha, so the text stands
// over the panel colour, and with noise at 200 a second drawing would differ from the first.
TEST_F(MainFormTest, ATransparentExportCopiesThePreviewAsShown) {
    // Noise draws new numbers at every render; the export takes the pixels on
    // screen (text over the panel colour) instead of drawing them again.
    Form->TransparentCheckBox->setChecked(true);
    Form->NoiseSpinEdit->SetValue(200);
    // Painting waits for the event loop, so the count read here, after the change, is still the
    // one before the noisy paint. The wait below then ends once that paint has reached the
    // surface.
    const int Paints = Form->ArtLabelHost().PaintCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->ArtLabelHost().PaintCount() > Paints; }));
    const TBitmap& Shown = Form->ArtLabelHost().Surface();
    ASSERT_EQ(Shown.Width(), 592);
    EXPECT_EQ(Shown.Pixel(0, 0), ColorToRGB(clBtnFace));
    Dialogs->SaveImages.push_back(TSaveImageState{TempPath("shown.bmp"), 3});
    Form->SaveasButton->click();
    ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors[0];
    const std::string Bmp = ReadAll(TempPath("shown.bmp"));
    // 54 bytes of headers, then 163 rows of 592 * 3 = 1776 bytes. 1776 is a multiple of 4, so the
    // rows carry no padding; with another width the sizes here and the row offsets below would
    // need it.
    ASSERT_EQ(Bmp.size(), 54u + 592u * 3u * 163u);
    int Differing = 0;
    // The file stores its rows from the bottom up: screen row 0 is compared with file row 162, and
    // row 162 with the one right after the headers. Whole rows are compared at once, so the count
    // is of rows and not of pixels.
    for (int y = 0; y < Shown.Height(); ++y)
        Differing +=
            std::memcmp(Bmp.data() + 54 + size_t(Shown.Height() - 1 - y) * 592 * 3, Shown.ScanLine(y), 592 * 3) != 0;
    EXPECT_EQ(Differing, 0);
}

// The form is transparent beforehand and the document is not. Loading therefore unticks the box,
// which by itself brings back the remembered background; the document's 65280 has to win over it.
// The broken picture comes in the first section, so the colours and the shadow after it show that
// loading went on.
TEST_F(MainFormTest, LoadingGoesOnPastABadPictureAndKeepsTheDocumentsBackground) {
    Form->TransparentCheckBox->setChecked(true);
    const std::string Doc = TempPath("bad.art");
    WriteAll(Doc,
             "[texture]\r\nTexture=1\r\nImage=" + Picture("bad_truncated.png") +
                 "\r\n[color]\r\nTextColor=255\r\nBackgroundColor=65280\r\nTransparent=0\r\n[shadow]\r\nShadow=1\r\n");
    Dialogs->OpenDocuments.push_back(Doc);
    const int Before = Renders();
    const TArtSettings Current = Form->ReadControls();
    Form->LoadButton->click();
    EXPECT_EQ(Form->ReadControls(), ApplyDocument(Current, ReadArtDocument(Doc), kFamilies));
    EXPECT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_TRUE(Form->TextureCheckBox->isChecked());
    // The hint keeps the path the document names although the picture did not load, so the name is
    // not lost from the settings. The tool tip stays empty, as no picture is on show.
    EXPECT_EQ(Form->Image->Hint().toStdString(), Picture("bad_truncated.png"));
    EXPECT_TRUE(Form->Image->toolTip().isEmpty());
    EXPECT_TRUE(FontEffect().Texture().Picture().Empty());
    EXPECT_EQ(Form->TextColorShape->Fill(), 255);
    EXPECT_EQ(Form->BackgroundColorShape->Fill(), 65280);
    EXPECT_TRUE(Form->ShadowCheckBox->isChecked());
    EXPECT_EQ(Form->ArtLabel().Effect().BackColor(), 65280);
    // No exact count: loading sets many controls and may render more than once, unlike a single
    // change by the user.
    EXPECT_GT(Renders(), Before);
    EXPECT_FALSE(Form->Updating());
}

// The bytes are those of a PNG and only the name looks like a document, so the refusal has to come
// from the contents. It must come before anything is applied: the typed text and the shadow stay
// and nothing is rendered.
TEST_F(MainFormTest, AFileThatIsNoDocumentIsReportedAndTheSettingsStay) {
    QTest::keyClicks(Form->TextEdit, " Logo");
    Form->ShadowCheckBox->setChecked(true);
    const std::string Renamed = TempPath("picture.art");
    WriteAll(Renamed, ReadAll(Picture("rgba.png")));
    Dialogs->OpenDocuments.push_back(Renamed);
    const TArtSettings Before = Form->ReadControls();
    const int Rendered = Renders();
    Form->LoadButton->click();
    ASSERT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_EQ(Dialogs->Errors[0], Renamed + ": not a Kalvero document");
    EXPECT_EQ(Form->ReadControls(), Before);
    EXPECT_EQ(Renders(), Rendered);
}

// "wood.bmp" is resolved against the folder of the document, not the current directory, where no
// such file is expected. The hint then holds the full path, so the picture is still found when the
// settings are used from elsewhere.
TEST_F(MainFormTest, ARelativePictureInADocumentLoadsFromBesideIt) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("docs"));
    const std::string Doc = TempPath("docs/tex.art");
    WriteAll(TempPath("docs/wood.bmp"), ReadAll(Picture("rgb.bmp")));
    WriteAll(Doc, "[texture]\r\nTexture=1\r\nImage=wood.bmp\r\nStyle=2\r\n");
    Dialogs->OpenDocuments.push_back(Doc);
    Form->LoadButton->click();
    EXPECT_TRUE(Dialogs->Errors.empty());
    EXPECT_FALSE(FontEffect().Texture().Picture().Empty());
    EXPECT_EQ(Form->Image->Hint().toStdString(), TempPath("docs/wood.bmp"));
}

// The folder does not exist, so writing fails inside the button's handler. The failure has to end
// as one message; the letter typed afterwards shows that the form still reacts and renders once.
TEST_F(MainFormTest, AFailingHandlerIsReportedAndTheWindowGoesOn) {
    Dialogs->SaveDocuments.push_back("/nonexistent-folder/doc.art");
    Form->SaveButton->click();
    ASSERT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_NE(Dialogs->Errors[0].find("Unable to write to"), std::string::npos) << Dialogs->Errors[0];
    const int Before = Renders();
    QTest::keyClicks(Form->TextEdit, "!");
    EXPECT_EQ(Renders(), Before + 1);
}

// A preview or an export that cannot get the memory for its canvas tells its
// size, and the window goes on once the preview is small again. The address
// space is capped a little above what the process holds, far below one
// 16000 x 16000 canvas.
TEST_F(MainFormTest, RunningOutOfMemoryTellsThePreviewSize) {
    if (KALVERO_ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's operator new aborts instead of throwing std::bad_alloc";
    // The first number in statm is the size of the process's address space in pages, which is the
    // amount RLIMIT_AS limits.
    long Pages = 0;
    std::ifstream("/proc/self/statm") >> Pages;
    ASSERT_GT(Pages, 0);
    rlimit Old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &Old), 0);
    // Starting from a copy keeps the hard limit as it was. Only the soft limit is lowered, so the
    // process may raise it again at the end.
    rlimit Capped = Old;
    // Leaves 300 MiB (300 << 20 bytes) above the present size. One 16000 x 16000 canvas at three
    // bytes a pixel takes 768,000,000 bytes, more than twice that, so the allocation fails while
    // small ones for messages still succeed.
    Capped.rlim_cur = rlim_t(Pages) * sysconf(_SC_PAGESIZE) + (rlim_t(300) << 20);
    if (Old.rlim_cur != RLIM_INFINITY && Old.rlim_cur < Capped.rlim_cur) GTEST_SKIP() << "already capped lower";
    ASSERT_EQ(setrlimit(RLIMIT_AS, &Capped), 0);
    Form->MainPanel->resize(16002, 16002);  // the label fills it inside a bevel of 1
    QApplication::processEvents();
    // From here until the old limit is restored nothing is asserted, only counted: a fatal
    // assertion would return early and leave the whole test program capped.
    const size_t Previewed = Dialogs->Errors.size();
    Dialogs->SaveImages.push_back(TSaveImageState{TempPath("big.bmp"), 3});
    Form->SaveasButton->click();
    const size_t Exported = Dialogs->Errors.size() - Previewed;
    // Back to its size while still capped; the reports of the paints come
    // after their events.
    Form->MainPanel->resize(594, 165);
    QApplication::processEvents();
    setrlimit(RLIMIT_AS, &Old);
    // The preview may try to paint more than once and report each time, so its count has a lower
    // bound only; the export is one action with one report.
    EXPECT_GE(Previewed, 1u);
    EXPECT_EQ(Exported, 1u);
    for (const std::string& Error : Dialogs->Errors) EXPECT_EQ(Error, "out of memory while rendering 16000 × 16000");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(TempPath("big.bmp"))));

    Dialogs->Errors.clear();
    const int Before = Renders();
    QTest::keyClicks(Form->TextEdit, "!");
    EXPECT_EQ(Renders(), Before + 1);
    EXPECT_EQ(Form->ArtLabel().Width(), 592);
    EXPECT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors[0];
}

TEST_F(MainFormTest, TabOrderFollowsTheGroups) {
    // Names in the order Tab visits them, following the layout and not the order of creation. A
    // new control that has a name and takes the focus by Tab has to be entered here at its place.
    const char* const Expected[] = {"TextEdit",
                                    "LetterSpacingSpinEdit",
                                    "FontCombox",
                                    "FontButton",
                                    "BoldCheckBox",
                                    "ItalicCheckBox",
                                    "StrikeOutCheckBox",
                                    "UnderlineCheckBox",
                                    "VertMirrorCheckBox",
                                    "HorzMirrorCheckBox",
                                    "OutlineCheckBox",
                                    "SizeSpinEdit",
                                    "AngleSpinEdit",
                                    "BlurSpinEdit",
                                    "NoiseSpinEdit",
                                    "AlphaSpinEdit",
                                    "SpraySpinEdit",
                                    "SizePxSpinEdit",
                                    "FitCheckBox",
                                    "MinSizeSpinEdit",
                                    "TextureCheckBox",
                                    "TextureComboBox",
                                    "TransparentCheckBox",
                                    "GradualComboBox",
                                    "GradualCheckBox",
                                    "ShadowRadiusSpinEdit",
                                    "ShadowBlurSpinEdit",
                                    "ShadowAlphaSpinEdit",
                                    "OffsetXSpinEdit",
                                    "OffsetYSpinEdit",
                                    "ShadowCheckBox",
                                    "StrokeWidthSpinEdit",
                                    "StrokePositionComboBox",
                                    "StrokeGradientCheckBox",
                                    "StrokeGradientComboBox",
                                    "Stroke2WidthSpinEdit",
                                    "GlowRadiusSpinEdit",
                                    "GlowAlphaSpinEdit",
                                    "InnerShadowRadiusSpinEdit",
                                    "InnerShadowAlphaSpinEdit",
                                    "InnerShadowOffsetXSpinEdit",
                                    "InnerShadowOffsetYSpinEdit",
                                    "BevelSizeSpinEdit",
                                    "BevelDepthSpinEdit",
                                    "BevelStyleComboBox",
                                    "BevelLightAngleSpinEdit",
                                    "BevelLightAltitudeSpinEdit",
                                    "ExtrudeLengthSpinEdit",
                                    "ExtrudeAngleSpinEdit",
                                    "ExtrudeShadeSpinEdit",
                                    "EffectTabs",
                                    "NeonPresetButton",
                                    "ChromePresetButton",
                                    "GoldPresetButton",
                                    "FirePresetButton",
                                    "IcePresetButton",
                                    "ComicPresetButton",
                                    "RetroPresetButton",
                                    "StampPresetButton",
                                    "EmbossedPresetButton",
                                    "OutlinedPresetButton",
                                    "CandyPresetButton",
                                    "BlockPresetButton",
                                    "WrapSpinEdit",
                                    "LineSpacingSpinEdit",
                                    "ArcSpinEdit",
                                    "EmojiComboBox",
                                    "FeaturesEdit",
                                    "VariationsEdit",
                                    "LoadButton",
                                    "SaveButton",
                                    "SaveasButton",
                                    "CloseButton"};
    std::vector<std::string> Chain;
    QWidget* W = Form->TextEdit;
    do {
        // The focus chain also holds labels, group boxes and the inner parts of Qt's own widgets,
        // whose names start with "qt_". Disabled controls stay in the chain, which is why the
        // texture and shadow boxes are expected although their groups are off.
        if ((W->focusPolicy() & Qt::TabFocus) && !W->objectName().isEmpty() && !W->objectName().startsWith("qt_"))
            Chain.push_back(W->objectName().toStdString());
        // The chain is a ring, so the walk ends when it is back at the text box; the do-while is
        // needed because it also starts there.
        W = W->nextInFocusChain();
    } while (W != Form->TextEdit);
    EXPECT_EQ(Chain, std::vector<std::string>(std::begin(Expected), std::end(Expected)));
}

// The return value tells whether the drop was taken. Documents are taken over the text box too,
// pictures only over the texture box and only while its group is on; a refused drop is not an
// error and shows no message.
TEST_F(MainFormTest, DroppedFilesOpenDocumentsAnywhereAndPicturesOnTheEnabledTextureBox) {
    const std::string Doc = TempPath("dropped.art");
    WriteAll(Doc, "[text]\r\nText=Dropped\r\n");
    auto Drop = [&](const std::string& Path, QWidget* Over) {
        // DropFile expects a position in the form's coordinates, while the point is given inside
        // the target widget, which may sit several parents deep.
        return Form->DropFile(Path, Over->mapTo(Form.get(), QPoint(10, 10)));
    };
    EXPECT_TRUE(Drop(Doc, Form->TextEdit));
    EXPECT_EQ(Form->TextEdit->text(), "Dropped");

    EXPECT_FALSE(Drop(Picture("rgb.bmp"), Form->Image));  // the texture group is off
    EXPECT_TRUE(Form->Image->Picture().Empty());
    Form->TextureCheckBox->setChecked(true);
    EXPECT_FALSE(Drop(Picture("rgb.bmp"), Form->TextEdit));
    EXPECT_TRUE(Drop(Picture("rgb.bmp"), Form->Image));
    EXPECT_FALSE(FontEffect().Texture().Picture().Empty());
    EXPECT_EQ(Form->Image->toolTip().toStdString(), Picture("rgb.bmp"));
    EXPECT_TRUE(Dialogs->Errors.empty());
}

TEST_F(MainFormTest, ShiftOrCtrlEnterBreaksTheTextAndTheBreaksReachTheLabel) {
    TTextLineEdit* Edit = Form->TextEdit;
    Edit->setFocus();
    const struct {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        bool Breaks;
    } Keys[] = {
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, true},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, true},
        {"Shift+Enter on the keypad", Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, true},
        {"Return", Qt::Key_Return, Qt::NoModifier, false},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, false},
    };
    for (const auto& K : Keys) {
        SCOPED_TRACE(K.Name);
        Edit->setText("Kalvero");
        // Read after the text is reset, because putting "Kalvero" back may itself render.
        const int Before = Renders();
        QTest::keyClick(Edit, K.Key, K.Modifiers);
        EXPECT_EQ(Edit->text(), K.Breaks ? "Kalvero\n" : "Kalvero");
        EXPECT_EQ(Renders(), Before + (K.Breaks ? 1 : 0));
    }
    // A plain Return must not press a button of the window either, which would have opened a
    // dialog.
    EXPECT_EQ(Dialogs->DialogRuns(), 0);

    Edit->setText("Kalvero");
    QTest::keyClick(Edit, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(Edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Edit->text(), "Kalvero");
    QTest::keyClick(Edit, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(Edit, "Logo");
    EXPECT_EQ(Form->ReadControls().Text, "Kalvero\nLogo");
    EXPECT_EQ(Form->ArtLabel().Caption(), u"Kalvero\nLogo");
    // The break is one character; Backspace takes it, undo gives it back.
    Edit->setCursorPosition(8);
    QTest::keyClick(Edit, Qt::Key_Backspace);
    EXPECT_EQ(Form->ArtLabel().Caption(), u"KalveroLogo");
    QTest::keyClick(Edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Edit->text(), "Kalvero\nLogo");
    EXPECT_EQ(Form->ArtLabel().Caption(), u"Kalvero\nLogo");
}

// CR LF becomes one LF and a lone CR another, so "one\r\ntwo\rthree\n" ends up with three breaks,
// the last one kept at the end. The paste replaces the selected text as one step, and a single
// undo brings "Kalvero" back.
TEST_F(MainFormTest, PastedLinesKeepTheirBreaksAsLf) {
    TTextLineEdit* Edit = Form->TextEdit;
    Edit->setFocus();
    const struct {
        const char* Clip;
        const char* Text;
    } Cases[] = {{"one\ntwo", "one\ntwo"}, {"one\r\ntwo\rthree\n", "one\ntwo\nthree\n"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Clip);
        Edit->setText("Kalvero");
        QApplication::clipboard()->setText(QString::fromUtf8(C.Clip));
        Edit->selectAll();
        QTest::keyClick(Edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Edit->text(), C.Text);
        EXPECT_EQ(Form->ArtLabel().Caption(), ToU16(QString::fromUtf8(C.Text)));
        QTest::keyClick(Edit, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Edit->text(), "Kalvero");
    }
    // The context menu's paste does the same.
    Edit->setText("Kalvero");
    QApplication::clipboard()->setText(QStringLiteral("a\r\nb"));
    QContextMenuEvent Menu(QContextMenuEvent::Mouse, QPoint(5, 5), Edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(Edit, &Menu);
    QMenu* Popup = nullptr;
    // The menu is not handed out by the event, so it is looked up among the visible top-level
    // widgets.
    for (QWidget* W : QApplication::topLevelWidgets())
        if (auto* M = qobject_cast<QMenu*>(W); M && M->isVisible()) Popup = M;
    ASSERT_NE(Popup, nullptr);
    // Only the start of the caption is compared, as Qt appends the shortcut to it. The cursor is
    // at the end after setText, so the pasted text follows "Kalvero".
    for (QAction* Action : Popup->actions())
        if (Action->text().startsWith("&Paste")) Action->trigger();
    Popup->close();
    EXPECT_EQ(Edit->text(), "Kalveroa\nb");

    // A text that arrives another way (a drop) reaches the settings with LF.
    Edit->setText("a\r\nb\rc");
    EXPECT_EQ(Form->ReadControls().Text, "a\nb\nc");
    // Two marks for three break characters: CR LF is one break, the lone CR the other.
    EXPECT_EQ(Edit->BreakMarks().size(), 2u);
}

// An ordinary line edit with the same text and place serves as the model: outside the marks the
// two must agree in each pixel, so any change to the box's drawing beyond the marks is caught.
TEST_F(MainFormTest, TheTextBoxLooksAsALineEditAndMarksEachBreakInTheBlankItLeaves) {
    // A child of the group box but also a local object. It is destroyed at the end of the test,
    // before the form, and takes itself off its parent's list, so it is not deleted twice.
    QLineEdit Plain(Form->TextGroupBox);
    Plain.setGeometry(Form->TextEdit->geometry());
    Plain.show();
    Form->FontCombox->setFocus();  // neither box draws a cursor
    // Converting to one format makes the pixel values of both grabs comparable with each other and
    // with the palette colours.
    auto Grab = [](QWidget* W) { return W->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QRgb Highlight = Form->TextEdit->palette().color(QPalette::Highlight).rgb();
    const QRgb Base = Form->TextEdit->palette().color(QPalette::Base).rgb();
    const struct {
        const char* Name;
        QString Text;
        size_t Marks;
    } Cases[] = {
        {"one line", QStringLiteral("Kalvero Logo"), 0},
        {"LF, CR LF and U+2028", QString::fromUtf8("Kalvero\nLogo\r\nbadge\u2028end"), 3},
        {"scrolled to its end", QStringLiteral("Kalvero\n") + QString(120, u'x') + QStringLiteral("\nend"), 2},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Form->TextEdit->setText(C.Text);
        Plain.setText(C.Text);
        const QImage Ours = Grab(Form->TextEdit), Theirs = Grab(&Plain);
        ASSERT_EQ(Ours.size(), Theirs.size());
        const std::vector<QRect> Marks = Form->TextEdit->BreakMarks();
        EXPECT_EQ(Marks.size(), C.Marks);
        int Marked = 0, Differing = 0;
        for (int y = 0; y < Ours.height(); ++y)
            for (int x = 0; x < Ours.width(); ++x) {
                const bool InMark =
                    std::any_of(Marks.begin(), Marks.end(), [&](const QRect& R) { return R.contains(x, y); });
                // Outside the marks a difference counts as an error. Inside them, three pixels are
                // left off at each border of the widget to keep the frame out, and there the model
                // must show plain background, which proves that a mark covers a blank and no
                // letter.
                if (!InMark) {
                    Differing += Ours.pixel(x, y) != Theirs.pixel(x, y);
                } else if (Ours.rect().adjusted(3, 3, -3, -3).contains(x, y)) {
                    // Drawn in the highlight colour where QLineEdit leaves a blank.
                    Marked += Ours.pixel(x, y) == Highlight;
                    EXPECT_EQ(Theirs.pixel(x, y), Base) << x << "," << y;
                }
            }
        EXPECT_EQ(Differing, 0);
        if (C.Marks > 0) {
            EXPECT_GT(Marked, 10);
        }
    }
}

// Mixed directions are the hard case: the blank of a break is drawn where the text's direction
// puts it, which need not be to the right of the letters before it. The expected columns are
// therefore measured from a line edit and not computed.
TEST_F(MainFormTest, EachBreakMarkSitsInTheBlankOfItsBreakAlsoInMixedDirectionText) {
    // Where QLineEdit draws a break's blank is where it draws the break
    // selected: a plain line edit with the same text, with and without the
    // break selected, tells the columns.
    QLineEdit Plain(Form->TextGroupBox);
    Plain.setGeometry(Form->TextEdit->geometry());
    Plain.show();
    Form->FontCombox->setFocus();
    auto Grab = [](QWidget* W) { return W->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const struct {
        const char* Text;
        Qt::LayoutDirection Direction;  // the widgets'; left to right, a text takes its own
    } Cases[] = {
        {"Kalvero\nLogo", Qt::LeftToRight},
        {"Kalvero\n\u0645\u0631\u062d\u0628\u0627", Qt::LeftToRight},       // Latin, then Arabic
        {"\u0645\u0631\u062d\u0628\u0627\nKalvero", Qt::LeftToRight},       // Arabic first: right to left
        {"Kalvero \u0645\u0631\u062d\u0628\u0627\nLogo", Qt::LeftToRight},  // a line that ends in Arabic
        {"\u0645\u0631\u062d\u0628\u0627 Kalvero\n\u0633\u0644\u0627\u0645", Qt::LeftToRight},      // ends in Latin
        {"\u0645\u0631\u062d\u0628\u0627\r\n\u0633\u0644\u0627\u0645 Logo\nend", Qt::LeftToRight},  // CR LF
        {"Kalvero\nLogo", Qt::RightToLeft},
    };
    for (const auto& C : Cases) {
        const QString T = QString::fromUtf8(C.Text);
        SCOPED_TRACE(T.toStdString() + (C.Direction == Qt::RightToLeft ? " (right to left)" : ""));
        Form->TextEdit->setLayoutDirection(C.Direction);
        Plain.setLayoutDirection(C.Direction);
        Form->TextEdit->setText(T);
        Plain.setText(T);
        Plain.deselect();
        const QImage Unselected = Grab(&Plain);
        // Called for the paint and not for the picture, since the marks are placed while painting
        // and would otherwise belong to the previous text or scroll position.
        Grab(Form->TextEdit);  // the marks as a paint places them, the line edit scrolled
        const std::vector<QRect> Marks = Form->TextEdit->BreakMarks();
        size_t Mark = 0;
        for (qsizetype I = 0; I < T.size(); ++I) {
            if (T[I] != u'\n' && T[I] != u'\r') continue;
            // CR LF is one break with one mark, so both characters are selected together and the
            // loop skips the second one below. No text in the cases ends in CR, which keeps the
            // look at the next character inside the string.
            const int Length = T[I] == u'\r' && T[I + 1] == u'\n' ? 2 : 1;
            ASSERT_LT(Mark, Marks.size());
            Plain.setSelection(int(I), Length);
            const QImage Selected = Grab(&Plain);
            const QRect& R = Marks[Mark++];
            const int y = R.center().y();
            // The columns that change between the two grabs, along the row through the mark's
            // middle, are where the selection is drawn. The mark has to lie within them.
            int Left = Selected.width(), Right = -1;
            for (int x = 0; x < Selected.width(); ++x)
                if (Selected.pixel(x, y) != Unselected.pixel(x, y))
                    Left = std::min(Left, x), Right = std::max(Right, x);
            ASSERT_GE(Right, Left) << "nothing selected at break " << I;
            EXPECT_GE(R.left(), Left) << "break " << I << ": " << R.left() << " left of " << Left;
            EXPECT_LE(R.right(), Right) << "break " << I << ": " << R.right() << " right of " << Right;
            I += Length - 1;
        }
        // Each mark has been matched to a break, so there are none left over.
        EXPECT_EQ(Mark, Marks.size());
    }
}

// The last line is chosen to be easily damaged: it starts with a quotation mark and ends in a
// blank, which a reader that strips either would lose. The second file must equal the first byte
// for byte.
TEST_F(MainFormTest, ADocumentOfSeveralLinesLoadsIntoTheTextBoxAndSavesBackUnchanged) {
    TArtSettings Lines;
    Lines.Text = "Kalvero\nLogo\n\"badge\" ";
    WriteAll(TempPath("lines.art"), ArtDocumentText(Lines));
    Dialogs->OpenDocuments.push_back(TempPath("lines.art"));
    Form->LoadButton->click();
    EXPECT_EQ(Form->TextEdit->text(), "Kalvero\nLogo\n\"badge\" ");
    EXPECT_EQ(Form->ArtLabel().Caption(), u"Kalvero\nLogo\n\"badge\" ");
    Dialogs->SaveDocuments.push_back(TempPath("again.art"));
    Form->SaveButton->click();
    EXPECT_EQ(ReadAll(TempPath("again.art")), ReadAll(TempPath("lines.art")));
    EXPECT_TRUE(Dialogs->Errors.empty());
}

// The line is hidden while there is nothing to say. Warnings() gives the sentences as the engine
// words them, starting in lower case, and ShownText() gives them as displayed, with a capital.
TEST_F(MainFormTest, TheWarningLineReportsAFontThatIsNotInstalledAndCharactersNoFontHas) {
    Make({"Arial", "No Such Font"});
    auto* Line = Find<TWarningLabel>("TextWarningLabel");
    EXPECT_TRUE(Line->isHidden());  // Arial stands in by a metric-compatible face
    QTest::keyClick(Form->FontCombox, Qt::Key_Down);
    ASSERT_EQ(Form->ArtLabel().Font().Name(), "No Such Font");
    EXPECT_FALSE(Line->isHidden());
    ASSERT_EQ(Line->Warnings().size(), 1);
    EXPECT_TRUE(Line->Warnings()[0].startsWith("font \"No Such Font\" is not installed; using "))
        << Line->Warnings()[0].toStdString();
    EXPECT_TRUE(Line->ShownText().startsWith("Font \"No Such Font\" is not installed; using "));

    QTest::keyClick(Form->FontCombox, Qt::Key_Up);
    EXPECT_TRUE(Line->isHidden());
    // An unassigned code point (typing takes printable characters only).
    Form->TextEdit->setFocus();
    Form->TextEdit->end(false);
    // Inserted directly, because a key press for a character that is not printable would be
    // dropped by the box.
    Form->TextEdit->insert(QString(QChar(0x0378)));
    ASSERT_EQ(Line->Warnings().size(), 1);
    EXPECT_TRUE(Line->Warnings()[0].contains("U+0378")) << Line->Warnings()[0].toStdString();
    QTest::keyClick(Form->TextEdit, Qt::Key_Backspace);
    EXPECT_TRUE(Line->isHidden());
}

// Selecting a family that is not installed must not fill the preview with symbols. The pixels have
// to be the same as for Arial, and the line names the face actually used. The result depends on
// the fonts of the machine: Impact must not be installed there.
TEST_F(MainFormTest, AMissingFamilyWhoseStandInIsOfSymbolsDrawsInTheDefaultAndTheLineSaysSo) {
    // fontconfig's stand-in for Impact is the URW dingbats face.
    Make({"Arial", "Impact"});
    // Copies the pixels out, since the label's buffer is drawn over at the next render. They are
    // compared inside EXPECT_TRUE so that a failure does not print 592 * 163 = 96,496 numbers.
    auto Pixels = [&] {
        const TBitmap& Buffer = Form->ArtLabel().Buffer();
        std::vector<uint32_t> All;
        for (int y = 0; y < Buffer.Height(); ++y)
            for (int x = 0; x < Buffer.Width(); ++x) All.push_back(Buffer.Pixel(x, y));
        return All;
    };
    const std::vector<uint32_t> Arial = Pixels();
    QTest::keyClick(Form->FontCombox, Qt::Key_Down);
    ASSERT_EQ(Form->ArtLabel().Font().Name(), "Impact");
    QApplication::processEvents();
    EXPECT_TRUE(Pixels() == Arial) << "the preview does not draw in Arial's stand-in";
    auto* Line = Find<TWarningLabel>("TextWarningLabel");
    EXPECT_EQ(Line->ShownText(), "Font \"Impact\" is not installed; using Liberation Sans.");
}

// The warnings come from a replaceable source, here one that records what it is asked and gives a
// prepared answer. That makes the wording, the cutting and the tool tip independent of the fonts
// installed.
TEST_F(MainFormTest, TheWarningLineAsksWithTheLabelsFontAndCaptionAndCutsLongSentencesShort) {
    auto* Line = Find<TWarningLabel>("TextWarningLabel");
    // Over the preview group's top edge beside its caption, clear of the panel.
    EXPECT_EQ(Line->parentWidget(), Form->PreviewGroupBox);
    EXPECT_LT(Line->geometry().bottom(), Form->MainPanel->geometry().top());
    std::vector<std::pair<TLogFont, std::u16string>> Asked;
    std::vector<std::string> Answer = {"font \"NoSuchFont\" is not installed; using DejaVu Sans"};
    // Both variables are captured by reference, so changing Answer takes effect the next time the
    // form asks. They live in the test's body while the form lives in the fixture, so the form
    // must not ask again after the body has ended. Setting the source asks at once, which is why
    // the line shows right below.
    Form->SetTextWarningsSource([&](const TLogFont& Font, const std::u16string& Text) {
        Asked.emplace_back(Font, Text);
        return Answer;
    });
    EXPECT_FALSE(Line->isHidden());
    EXPECT_EQ(Line->ShownText(), "Font \"NoSuchFont\" is not installed; using DejaVu Sans.");
    EXPECT_EQ(Line->toolTip(), Line->ShownText());

    Form->BoldCheckBox->setChecked(true);
    QTest::keyClicks(Form->TextEdit, "!");
    ASSERT_FALSE(Asked.empty());
    EXPECT_EQ(Asked.back().first, Form->ArtLabel().Font().LogFont());
    EXPECT_EQ(Asked.back().first.lfWeight, FW_BOLD);
    EXPECT_EQ(Asked.back().second, u"Kalvero!");

    // Eighty letters make the sentence wider than the line, so the display is cut with an
    // ellipsis. The tool tip holds both sentences in full, each on its own row with its capital
    // and full stop.
    Answer = {"font \"" + std::string(80, 'N') + "\" is not installed; using DejaVu Sans",
              "no installed font has U+D55C (\xED\x95\x9C)"};
    QTest::keyClicks(Form->TextEdit, "?");
    EXPECT_TRUE(Line->ShownText().endsWith(QChar(0x2026))) << Line->ShownText().toStdString();
    EXPECT_LE(Line->UsedRect().width(), Line->width());
    EXPECT_EQ(
        Line->toolTip(),
        QString::fromUtf8("Font \"" + std::string(80, 'N') +
                          "\" is not installed; using DejaVu Sans.\nNo installed font has U+D55C (\xED\x95\x9C)."));
    const int Width = Line->width();
    Form->resize(Form->width() + 138, 715);
    QApplication::processEvents();
    EXPECT_EQ(Line->width(), Width + 138);

    Answer.clear();
    QTest::keyClick(Form->TextEdit, Qt::Key_Backspace);
    EXPECT_TRUE(Line->isHidden());
}

// The warning follows both things that decide it, the size of the text and that of the preview: it
// appears at size 120, goes when the window is tall enough and comes back when the window shrinks.
TEST_F(MainFormTest, TheWarningLineTellsWhenThePreviewCutsTheText) {
    auto* Line = Find<TWarningLabel>("TextWarningLabel");
    EXPECT_TRUE(Line->isHidden());
    // Too tall for the preview: the sentence kalvero-render gives for a fixed
    // image, with the preview's size.
    Form->SizeSpinEdit->SetValue(120);
    ASSERT_FALSE(Line->isHidden());
    ASSERT_EQ(Line->Warnings().size(), 1);
    const QString Cut = Line->Warnings()[0];
    EXPECT_TRUE(Cut.startsWith("the text is ")) << Cut.toStdString();
    EXPECT_TRUE(Cut.endsWith(" but the preview is 592 x 163; it is cut")) << Cut.toStdString();
    // The sentence reads "the text is W x H but ...". Split at the blanks, "the" is field 0 and W
    // field 3, so the height is field 5. A height of 190 would make the window grow by 190 - 163 =
    // 27 pixels below, just enough to show the text whole.
    const int Tall = Cut.section(' ', 5, 5).toInt();
    EXPECT_GT(Tall, 163);
    // A window tall enough shows it whole; back at its size, it is cut again.
    const QSize Start = Form->size();
    Form->resize(Start + QSize(0, Tall - 163));
    QApplication::processEvents();
    EXPECT_TRUE(Line->isHidden());
    Form->resize(Start);
    QApplication::processEvents();
    EXPECT_FALSE(Line->isHidden());
    // Turned on its side, a text that fits lying is cut at the preview's height.
    Form->SizeSpinEdit->SetValue(60);
    EXPECT_TRUE(Line->isHidden());
    // At size 60 the text fits lying; turned by 90 degrees its length becomes its height and
    // exceeds the 163 pixels. The check has to use the turned extent.
    Form->AngleSpinEdit->SetValue(90);
    EXPECT_FALSE(Line->isHidden());
    // The engine's own warnings come first.
    Form->SetTextWarningsSource([](const TLogFont&, const std::u16string&) {
        return std::vector<std::string>{"font \"X\" is not installed; using DejaVu Sans"};
    });
    ASSERT_EQ(Line->Warnings().size(), 2);
    EXPECT_TRUE(Line->Warnings()[1].endsWith("; it is cut"));
    EXPECT_TRUE(Dialogs->Errors.empty());
}

TEST_F(MainFormTest, WebLabelOpensTheProductAddress) {
    QTest::mouseClick(Form->WebLabel, Qt::LeftButton);
    EXPECT_EQ(Dialogs->OpenedUrls, std::vector<std::string>{ProductWebAddress});
}

// Slider and field are tied both ways: moving the slider writes "wght=700" and renders once, not a
// second time for the field it changed, and typing an axis value moves the slider.
TEST_F(MainFormTest, AVariableFaceGetsASliderPerAxisThatWritesItsValueIntoTheAxesField) {
    Make({"Inter", "DejaVu Sans"});
    // The list has no Arial, so it starts without a selection and the first Down lands on its
    // first entry, Inter. The second Down further below goes on to DejaVu Sans.
    QTest::keyClick(Form->FontCombox, Qt::Key_Down);
    if (Form->ArtLabel().Font().Name() != "Inter" || !Form->findChild<QSlider*>("AxisSlider_wght"))
        GTEST_SKIP() << "Inter is not installed (fonts-inter-variable)";
    auto* Weight = Find<QSlider>("AxisSlider_wght");
    auto* Axes = Find<QLineEdit>("VariationsEdit");
    EXPECT_EQ(Weight->accessibleName(), "Weight");
    EXPECT_EQ(Weight->value(), 400);
    const int Before = Renders();
    Weight->setValue(700);
    EXPECT_EQ(Axes->text(), "wght=700");
    EXPECT_EQ(FontEffect().Typeset().Variations(), "wght=700");
    EXPECT_EQ(Renders(), Before + 1);
    // Typing into the field moves the slider.
    Axes->setText("wght=250");
    EXPECT_EQ(Weight->value(), 250);

    // A face without axes has no sliders.
    QTest::keyClick(Form->FontCombox, Qt::Key_Down);
    ASSERT_EQ(Form->ArtLabel().Font().Name(), "DejaVu Sans");
    // Objects given to deleteLater go only when their deferred-delete event is handled. Sending
    // these events now removes the old sliders, so the search below does not find one that is
    // merely waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Form->findChild<QSlider*>("AxisSlider_wght"), nullptr);
}

// Sixty wide letters cannot fit at the start-up size of 33, so the fitted size lies between 0 and
// that. Raising the smallest size to 10 above the fitted one shows which rule is stronger: the
// minimum holds even though the text no longer fits.
TEST_F(MainFormTest, FitShrinksALongTextToThePreviewAndNotBelowTheSmallestSize) {
    Form->TextEdit->setText(QString(60, QChar('W')));
    Click(Find<QCheckBox>("FitCheckBox"));
    ASSERT_TRUE(FontEffect().Typeset().Fit());
    const int32_t Fitted = Form->ArtLabel().FittedSize();
    EXPECT_GT(Fitted, 0);
    EXPECT_LT(Fitted, Find<TSpinEdit>("SizeSpinEdit")->Value());
    Find<TSpinEdit>("MinSizeSpinEdit")->SetValue(Fitted + 10);
    EXPECT_EQ(Form->ArtLabel().FittedSize(), Fitted + 10);
}

}  // namespace
}  // namespace kalvero
