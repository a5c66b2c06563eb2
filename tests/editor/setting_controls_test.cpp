// The window's binding to the settings table, walked over every row: each
// row's control is there and placed, set and read back as its own field, and
// connected so that a user's change renders once. A row added to the table
// is covered without a line here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLayout>
#include <QTest>

#include <memory>
#include <string>

#include "core/SettingsTable.h"
#include "editor/FormControls.h"
#include "editor/MainForm.h"
#include "editor/SettingControls.h"
#include "render/ArtLabel.h"
#include "tests/editor/QtTestSupport.h"

namespace kalvero {
namespace {

::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// GoogleTest builds a fresh fixture for each test, so settings changed, answers queued and renders
// counted in one test never reach the next.
class SettingControlsTest : public ::testing::Test {
public:
    void SetUp() override {
        // The raw pointer is taken before the move, because ownership then passes to the window
        // and Scripted is left null. Dialogs must not be used once Form is gone.
        auto Scripted = std::make_unique<TScriptedDialogs>();
        Dialogs = Scripted.get();
        Form = std::make_unique<TMainForm>(std::move(Scripted), &kFamilies);
        Form->show();
        // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a
        // window that is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        QApplication::processEvents();
    }

    // A colour's alpha is held by the colour's swatch.
    QWidget* ControlOf(const TSettingRow& Row) {
        // An alpha row is resolved through the colour row whose AlphaRow names it, and the
        // recursion then looks up that colour's own object. The std::string makes this a
        // comparison of characters, not of pointers. If no colour claims the row, the lookup falls
        // through to the row's own ObjectName.
        if (Row.Control == TControlKind::ckSwatchAlpha)
            for (const TSettingRow& Colour : SettingRows())
                if (Colour.AlphaRow && std::string(Colour.AlphaRow) == Row.Name) return ControlOf(Colour);
        // findChild gives null when no widget has the name, so callers check the result before
        // using it.
        return Form->findChild<QWidget*>(QString::fromLatin1(Row.ObjectName));
    }
    int Renders() { return Form->ArtLabel().RenderCount(); }

    TScriptedDialogs* Dialogs = nullptr;
    std::unique_ptr<TMainForm> Form;
};

// Whether Layout, or a layout within it, holds Control.
bool Holds(const QLayout* Layout, const QWidget* Control) {
    // Ends the recursion: an item that is not a nested layout returns null from layout(), and a
    // parent widget may have no layout at all.
    if (!Layout) return false;
    for (int I = 0; I < Layout->count(); ++I) {
        QLayoutItem* Item = Layout->itemAt(I);
        if (Item->widget() == Control || Holds(Item->layout(), Control)) return true;
    }
    return false;
}

TEST_F(SettingControlsTest, EveryRowHasItsControlPlacedWithTheRowsNamesAndLimits) {
    for (const TSettingRow& Row : SettingRows()) {
        SCOPED_TRACE(Row.Name);
        QWidget* Control = ControlOf(Row);
        ASSERT_NE(Control, nullptr);
        // The widget found here is the colour's, so its name, tooltip and group belong to the
        // colour's row and are checked there. Only its type is checked for the alpha.
        if (Row.Control == TControlKind::ckSwatchAlpha) {
            EXPECT_NE(qobject_cast<TColorShape*>(Control), nullptr);
            continue;
        }
        EXPECT_EQ(Control->accessibleName().toStdString(), Row.AccessibleName);
        if (Row.ToolTip) {
            EXPECT_EQ(Control->toolTip().toStdString(), Row.ToolTip);
        }
        switch (Row.Control) {
            case TControlKind::ckSpinEdit: {
                auto* Spin = qobject_cast<TSpinEdit*>(Control);
                ASSERT_NE(Spin, nullptr);
                EXPECT_EQ(Spin->minimum(), Row.Limits.Min);
                EXPECT_EQ(Spin->maximum(), Row.Limits.Max);
                break;
            }
            case TControlKind::ckList: {
                auto* List = qobject_cast<QComboBox*>(Control);
                ASSERT_NE(List, nullptr);
                // Fatal on a mismatch, since the loop below uses the list's index on the row's
                // names.
                ASSERT_EQ(List->count(), int(Row.Choices->Slugs.size()));
                for (int I = 0; I < List->count(); ++I)
                    EXPECT_EQ(List->itemText(I).toStdString(), Row.Choices->Names[I]);
                break;
            }
            case TControlKind::ckCheckBox:
            case TControlKind::ckGroupSwitch: {
                auto* Box = qobject_cast<QCheckBox*>(Control);
                ASSERT_NE(Box, nullptr);
                EXPECT_EQ(Box->text().toStdString(), Row.AccessibleName);
                break;
            }
            case TControlKind::ckSwatch: EXPECT_NE(qobject_cast<TColorShape*>(Control), nullptr); break;
            // These kinds get no check of their own beyond the shared ones. Without a default, a
            // compiler that warns about unhandled enumerators points here when a kind is added.
            case TControlKind::ckTextEdit:
            case TControlKind::ckFontList:
            case TControlKind::ckPicture:
            case TControlKind::ckSwatchAlpha: break;
        }
        // In its group, placed there: by a layout, or, for a group's switch,
        // over the group's frame; the picture box fills its panel.
        if (Row.Control == TControlKind::ckPicture) continue;
        auto* Group = Form->findChild<QGroupBox*>(QString::fromLatin1(Row.Group));
        ASSERT_NE(Group, nullptr);
        // A group's switch is a sibling of its group box, not a child, so the ancestor and layout
        // checks below would fail for it.
        if (Row.Control == TControlKind::ckGroupSwitch) {
            EXPECT_EQ(Control->parentWidget(), Group->parentWidget());
            EXPECT_TRUE(Control->geometry().intersects(Group->geometry()));
        } else {
            EXPECT_TRUE(Group->isAncestorOf(Control));
            EXPECT_TRUE(Holds(Control->parentWidget()->layout(), Control));
        }
    }
}

// Settings with every row's value and colour memory away from the start-up
// ones, the numbers and colours of the rows apart from one another.
TArtSettings EveryValueChanged() {
    // Start stays at the defaults as the reference to differ from, while S collects the changed
    // values.
    const TArtSettings Start;
    TArtSettings S;
    int32_t I = 0;
    for (const TSettingRow& Row : SettingRows()) {
        // Counted up before use, so the first row gets 1 and its colour is 0x010203, not zero.
        ++I;
        const TSettingValue Was = Row.Field.Get(Start);
        switch (Row.Kind) {
            case TSettingKind::skText: Row.Field.Set(S, std::string("Two\nlines")); break;
            case TSettingKind::skFont: Row.Field.Set(S, std::string("DejaVu Sans")); break;
            case TSettingKind::skFile: Row.Field.Set(S, std::string("/nowhere/picture.png")); break;
            case TSettingKind::skFlag:
            case TSettingKind::skSwitch: Row.Field.Set(S, !FlagOf(Was)); break;
            case TSettingKind::skNumber: {
                const TSpinLimits L = Row.Limits;
                // Steps of three spread over the range and wrap inside it. With limits -10 to 10,
                // the eighth row gives -10 + 24 % 21 = -7.
                int32_t V = L.Min + (3 * I) % (L.Max - L.Min + 1);
                // A value that lands on the default moves up by one, or to Min when it is already
                // at Max. This needs a range of at least two numbers.
                if (V == NumberOf(Was)) V = V == L.Max ? L.Min : V + 1;
                Row.Field.Set(S, V);
                break;
            }
            // The three bytes grow at different rates, so swapped channels show up: the second row
            // gives 0x020406. Products stay within 24 bits up to row 85.
            case TSettingKind::skColor: Row.Field.Set(S, int32_t(0x010203 * I)); break;
            case TSettingKind::skChoice: {
                // Takes the last choice, or the first when the last is the default, so a list
                // needs at least two entries to change.
                const int32_t Last = int32_t(Row.Choices->Slugs.size()) - 1;
                Row.Field.Set(S, NumberOf(Was) == Last ? int32_t(0) : Last);
                break;
            }
            case TSettingKind::skString: Row.Field.Set(S, std::string(Row.Example)); break;
        }
        // Only some rows have a colour memory. The multiplier has its bytes reversed, so a row's
        // memory never equals the colour set from the same I, and mixing up the two is noticed.
        if (Row.Memory) Row.Memory.Set(S, int32_t(0x030201 * I));
    }
    return S;
}

TEST_F(SettingControlsTest, ApplyStateSetsEachRowsControlAndReadControlsReadsItBack) {
    const TArtSettings Start = Form->ReadControls();
    const TArtSettings Wanted = EveryValueChanged();
    Form->ApplyState({Wanted, nullptr, false});
    const TArtSettings Read = Form->ReadControls();
    for (const TSettingRow& Row : SettingRows()) {
        SCOPED_TRACE(Row.Name);
        // Guards the check after it: if the wanted value were already in the window, a control
        // that ApplyState never set would still read back correctly.
        EXPECT_FALSE(Row.Field.Get(Wanted) == Row.Field.Get(Start));
        EXPECT_TRUE(Row.Field.Get(Read) == Row.Field.Get(Wanted));
        if (Row.Memory) {
            EXPECT_TRUE(Row.Memory.Get(Read) == Row.Memory.Get(Wanted));
        }
    }
    EXPECT_TRUE(Read == Wanted);  // no field outside the rows
    EXPECT_TRUE(Dialogs->Errors.empty());
}

TEST_F(SettingControlsTest, AUsersChangeOfEachRowsControlRendersOnceAndMovesItsSetting) {
    // Every group on, so that each control takes input; the switches last.
    for (QCheckBox* Switch : {Form->TextureCheckBox, Form->GradualCheckBox, Form->ShadowCheckBox})
        Switch->setChecked(true);
    // The first pass covers everything but the switches, the second only them. Clicking a switch
    // that is on turns its group off, which would stop later rows of that group from taking input.
    for (const bool Switches : {false, true})
        for (const TSettingRow& Row : SettingRows()) {
            if ((Row.Kind == TSettingKind::skSwitch) != Switches) continue;
            SCOPED_TRACE(Row.Name);
            QWidget* Control = ControlOf(Row);
            ASSERT_NE(Control, nullptr);
            // Read anew for each row, because earlier rows have already changed the same window.
            const TSettingValue Was = Row.Field.Get(Form->ReadControls());
            const int Before = Renders();
            // At most 8 pixels from the left edge: a control 200 wide is hit at x = 8, one 10 wide
            // at x = 5. A check box reacts on its indicator and label, which may not reach the
            // middle of a wide widget.
            const QPoint Left(std::min(8, Control->width() / 2), Control->height() / 2);
            switch (Row.Control) {
                case TControlKind::ckTextEdit: QTest::keyClicks(Control, "!"); break;
                case TControlKind::ckFontList:
                // Down moves the selection only if an entry follows the current one, so the list
                // must not start on its last.
                case TControlKind::ckList: QTest::keyClick(Control, Qt::Key_Down); break;
                case TControlKind::ckCheckBox:
                case TControlKind::ckGroupSwitch: QTest::mouseClick(Control, Qt::LeftButton, {}, Left); break;
                case TControlKind::ckSpinEdit: {
                    auto* Spin = static_cast<TSpinEdit*>(Control);
                    // At the maximum a step up would change nothing and render nothing, so the
                    // step goes down instead.
                    QTest::keyClick(Spin, Spin->Value() < Spin->maximum() ? Qt::Key_Up : Qt::Key_Down);
                    break;
                }
                case TControlKind::ckSwatch:
                    // The answer has to be queued before the press, because the scripted dialog
                    // takes it while the press is being handled.
                    Dialogs->Colors.push_back(0x123456);
                    QTest::mousePress(Control, Qt::LeftButton, {}, Left);
                    break;
                case TControlKind::ckSwatchAlpha: {
                    // The colour as it is, another alpha.
                    const auto* Swatch = static_cast<TColorShape*>(Control);
                    // 77 is used unless the alpha is already 77, then 78, so the value always
                    // differs. Keeping the fill means that only the alpha can account for the
                    // change.
                    Dialogs->AlphaColors.push_back(TAlphaColor{Swatch->Fill(), uint8_t(NumberOf(Was) == 77 ? 78 : 77)});
                    QTest::mousePress(Control, Qt::LeftButton, {}, Left);
                    break;
                }
                case TControlKind::ckPicture:
                    Dialogs->Pictures.push_back(std::string(KALVERO_TEST_DATA) + "/pictures/rgb.bmp");
                    QTest::mouseClick(Control, Qt::LeftButton, {}, Left);
                    break;
            }
            // Exactly one: no render would mean the control is not connected, two that a single
            // change is handled twice.
            EXPECT_EQ(Renders(), Before + 1);
            // The render count alone would not show that the change reached this row's field, so
            // the field is compared as well.
            EXPECT_FALSE(Row.Field.Get(Form->ReadControls()) == Was);
        }
    EXPECT_TRUE(Dialogs->Errors.empty());
}

}  // namespace
}  // namespace kalvero
