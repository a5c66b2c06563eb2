// The editor window as a desktop program: the document in the title, no
// unsaved work lost without a question, recent documents, what is kept
// between runs, the window's smallest size, lists that show their entries
// whole, and a name for every control. Headless, the dialogs scripted.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <QWindow>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "editor/FormControls.h"
#include "editor/MainForm.h"
#include "render/ArtLabel.h"
#include "tests/editor/QtTestSupport.h"

namespace kalvero {
namespace {

::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// The titles in the Steps table write this dash as "#", which is swapped for it just before the
// comparison.
const QString kDash = QString::fromUtf8(" \u2014 ");

// Fixture with one shown window for each test. The window owns the scripted dialogs and Dialogs is
// a borrowed pointer into it, so it holds only as long as that window does. A test queues the
// answers before it acts and afterwards reads what was asked, counted and reported.
class DesktopTest : public ::testing::Test {
public:
    void SetUp() override {
        // The settings folder belongs to the whole run, so a recent list or window geometry stored
        // by an earlier test would otherwise turn up here. Make leaves the settings alone, which
        // lets a test call it to play the next run of the program.
        QSettings().clear();
        Make();
    }

    // Replaces the window with a new one, as a restart would: the settings and the files in Dir
    // stay, while the dialogs' queues and records start empty. Widget pointers taken from the old
    // window are dead afterwards.
    void Make() {
        Form.reset();
        auto Scripted = std::make_unique<TScriptedDialogs>();
        // Taken before the move below, which leaves Scripted null.
        Dialogs = Scripted.get();
        Form = std::make_unique<TMainForm>(std::move(Scripted), &kFamilies);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        QApplication::processEvents();
    }

    std::string TempPath(const std::string& Name) { return (Dir.path() + "/").toStdString() + Name; }
    // Writes a document that sets nothing but its text and returns its path. WriteAll opens the
    // file in binary mode, so the line ends stay CR LF on every platform.
    std::string Document(const std::string& Name, const std::string& Text) {
        WriteAll(TempPath(Name), "[text]\r\nText=" + Text + "\r\n");
        return TempPath(Name);
    }
    // Clicks near the left edge, where a check box has its indicator. The centre of a wide check
    // box can lie beyond its caption, and a click there does not toggle it.
    void Click(QWidget* W) { QTest::mouseClick(W, Qt::LeftButton, {}, QPoint(8, W->height() / 2)); }

    TScriptedDialogs* Dialogs = nullptr;
    std::unique_ptr<TMainForm> Form;
    QTemporaryDir Dir;
};

// The steps run in order on one window, each starting from what the one before left, so a step
// cannot be moved or dropped without looking at those after it.
TEST_F(DesktopTest, TheTitleNamesTheDocumentAndMarksUnsavedChanges) {
    const std::string A = Document("logo.art", "Logo");
    const struct {
        const char* Name;
        std::function<void(DesktopTest&)> Do;
        const char* Title;  // as Qt holds it, "[*]" where the mark goes
        bool Modified;
    } Steps[] = {
        {"start-up", {}, "Kalvero", false},
        {"a change", [](DesktopTest& T) { T.Click(T.Form->BoldCheckBox); }, "Kalvero[*]", true},
        {"undone", [](DesktopTest& T) { T.Form->UndoAction->trigger(); }, "Kalvero", false},
        {"loaded", [A](DesktopTest& T) { T.Form->LoadDocument(A); }, "logo.art[*]#Kalvero", false},
        {"another font", [](DesktopTest& T) { QTest::keyClick(T.Form->FontCombox, Qt::Key_Down); },
         "logo.art[*]#Kalvero", true},
        {"the font back", [](DesktopTest& T) { QTest::keyClick(T.Form->FontCombox, Qt::Key_Up); },
         "logo.art[*]#Kalvero", false},
        {"bold on and off by hand",
         [](DesktopTest& T) {
             // Two changes that cancel out. The window must count as unmodified again although
             // nothing was undone: what matters is whether the settings equal the document's, not
             // whether something was touched.
             T.Click(T.Form->BoldCheckBox);
             T.Click(T.Form->BoldCheckBox);
         },
         "logo.art[*]#Kalvero", false},
        {"typed into", [](DesktopTest& T) { QTest::keyClicks(T.Form->TextEdit, "s"); }, "logo.art[*]#Kalvero", true},
        {"saved as another",
         [](DesktopTest& T) {
             // A file name that holds Qt's own placeholder. Qt shows a doubled "[*][*]" as a
             // literal "[*]", so the expected title has the name's mark doubled and the real one
             // after the name.
             T.Dialogs->SaveDocuments.push_back(T.TempPath("badge [*].art"));
             T.Form->SaveButton->click();
         },
         "badge [*][*].art[*]#Kalvero", false},
        {"undone past the save", [](DesktopTest& T) { T.Form->UndoAction->trigger(); }, "badge [*][*].art[*]#Kalvero",
         true},
        {"redone", [](DesktopTest& T) { T.Form->RedoAction->trigger(); }, "badge [*][*].art[*]#Kalvero", false},
    };
    for (const auto& S : Steps) {
        SCOPED_TRACE(S.Name);
        // The start-up step has no action; calling its empty function would throw.
        if (S.Do) S.Do(*this);
        EXPECT_EQ(Form->windowTitle(), QString::fromUtf8(S.Title).replace("#", kDash));
        EXPECT_EQ(Form->isWindowModified(), S.Modified);
        EXPECT_EQ(Form->Modified(), S.Modified);
    }
    // The path, unlike the title, keeps the name as it is on disk, with nothing doubled.
    EXPECT_EQ(Form->windowFilePath().toStdString(), TempPath("badge [*].art"));
    EXPECT_EQ(Dialogs->SaveDocumentPresets, std::vector<std::string>{A});  // the save dialog offered the document
    EXPECT_TRUE(Dialogs->Errors.empty());
}

// Each way of losing the settings asks first; the answer decides.
TEST_F(DesktopTest, CloseLoadDropAndRecentAskBeforeUnsavedChangesAreLost) {
    using T = DesktopTest;
    const std::string Other = Document("other.art", "Other");
    // Do starts the action that would lose the settings. WentOn tells whether it was carried
    // through: the window is hidden, or the text is that of the other document.
    const struct {
        const char* Name;
        std::function<void(T&)> Do;
        std::function<bool(T&)> WentOn;
    } Ways[] = {
        {"Close", [](T& t) { t.Form->CloseButton->click(); }, [](T& t) { return !t.Form->isVisible(); }},
        {"the window's close button", [](T& t) { t.Form->windowHandle()->close(); },
         [](T& t) { return !t.Form->isVisible(); }},
        {"Load",
         [Other](T& t) {
             t.Dialogs->OpenDocuments.push_back(Other);
             t.Form->LoadButton->click();
         },
         [](T& t) { return t.Form->TextEdit->text() == "Other"; }},
        {"a dropped document", [Other](T& t) { t.Form->DropFile(Other, QPoint(30, 60)); },
         [](T& t) { return t.Form->TextEdit->text() == "Other"; }},
        {"a recent document", [Other](T& t) { t.Form->OpenRecentDocument(Other); },
         [](T& t) { return t.Form->TextEdit->text() == "Other"; }},
    };
    // GoesOn is whether the action is carried through, Saves whether a file is written. A
    // cancelled save dialog must end like Cancel, since going on would lose the work the user
    // asked to keep.
    const struct {
        const char* Name;
        TSaveChangesAnswer Answer;
        bool SaveDialogAccepts;
        bool GoesOn, Saves;
    } Answers[] = {
        {"Save", TSaveChangesAnswer::scSave, true, true, true},
        {"Save, then cancel the save dialog", TSaveChangesAnswer::scSave, false, false, false},
        {"Discard", TSaveChangesAnswer::scDiscard, false, true, false},
        {"Cancel", TSaveChangesAnswer::scCancel, false, false, false},
    };
    for (const auto& W : Ways)
        for (const auto& A : Answers) {
            SCOPED_TRACE(std::string(W.Name) + ", " + A.Name);
            // A new window for each of the 20 pairs, since an earlier one may have been closed or
            // hold the other document.
            Make();
            const std::string Saved = TempPath("saved.art");
            // Dir is shared by all pairs, so the file left by a "Save" row would make the later
            // checks for its existence wrong.
            QFile::remove(QString::fromStdString(Saved));
            QTest::keyClicks(Form->TextEdit, " unsaved");
            // Taken after the typing, so that an action called off must keep the unsaved text too,
            // not just the start-up settings.
            const TArtSettings Before = Form->ReadControls();
            Dialogs->SaveChanges.push_back(A.Answer);
            // With nothing queued the scripted save dialog acts as cancelled. It still counts as
            // run, which is why SaveDocumentRuns is 1 for both "Save" rows.
            if (A.SaveDialogAccepts) Dialogs->SaveDocuments.push_back(Saved);
            W.Do(*this);
            // Asked exactly once, and with an empty name because the window has no document yet.
            // The next test sees "a.art" here for a loaded one.
            EXPECT_EQ(Dialogs->SaveChangesAsked, std::vector<std::string>{""});
            EXPECT_EQ(W.WentOn(*this), A.GoesOn);
            EXPECT_EQ(Dialogs->SaveDocumentRuns, A.Answer == TSaveChangesAnswer::scSave ? 1 : 0);
            EXPECT_EQ(QFile::exists(QString::fromStdString(Saved)), A.Saves);
            if (A.Saves) {
                EXPECT_NE(ReadAll(Saved).find("Text=Kalvero unsaved"), std::string::npos);
            }
            if (!A.GoesOn) {
                EXPECT_TRUE(Form->isVisible());
                EXPECT_EQ(Form->ReadControls(), Before);
                EXPECT_TRUE(Form->Modified());
            }
            EXPECT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors[0];
        }
}

// Two windows in turn: an unchanged document closes without a question, then a changed one is
// closed with "Save" to a path that cannot be written. The failure must call off the closing, or
// the changes would go with the window.
TEST_F(DesktopTest, NothingIsAskedWithoutUnsavedChangesAndAFailedSaveKeepsTheWindow) {
    const std::string Doc = Document("a.art", "A");
    Form->LoadDocument(Doc);
    Form->CloseButton->click();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(Dialogs->SaveChangesAsked.empty());

    Make();
    Form->LoadDocument(Doc);
    QTest::keyClicks(Form->TextEdit, "!");
    Dialogs->SaveChanges.push_back(TSaveChangesAnswer::scSave);
    // The folder does not exist, so the file cannot be created.
    Dialogs->SaveDocuments.push_back("/nonexistent-folder/a.art");
    Form->close();
    EXPECT_EQ(Dialogs->SaveChangesAsked, std::vector<std::string>{"a.art"});
    ASSERT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_NE(Dialogs->Errors[0].find("Unable to write to"), std::string::npos) << Dialogs->Errors[0];
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->Modified());
}

// Ten documents for a list of eight. Saving puts a document on the list just as loading does, and
// a document already there moves to the front instead of appearing twice.
TEST_F(DesktopTest, RecentDocumentsKeepTheLastEightAndForgetFilesThatAreGone) {
    std::vector<std::string> Docs;
    for (int I = 0; I < 10; ++I) Docs.push_back(Document("doc" + std::to_string(I) + ".art", "D" + std::to_string(I)));
    for (int I = 0; I < 9; ++I) Form->LoadDocument(Docs[size_t(I)]);
    Dialogs->SaveDocuments.push_back(Docs[9]);
    Form->SaveButton->click();
    Form->LoadDocument(Docs[5]);  // again: to the front, once
    // After loading 0 to 8 and saving 9 the list is 9, 8, 7, 6, 5, 4, 3, 2, with 1 and 0 pushed
    // out. Loading 5 again moves it to the front and pushes out nothing.
    const std::vector<std::string> Expected = {Docs[5], Docs[9], Docs[8], Docs[7], Docs[6], Docs[4], Docs[3], Docs[2]};
    EXPECT_EQ(TMainForm::RecentDocuments(), Expected);

    // The list as the "Recent" button shows it, newest first.
    Form->RecentMenu->popup(QPoint(0, 0));
    // popup() returns at once, where exec() would wait for the menu to close and stop the test.
    QApplication::processEvents();
    std::vector<std::string> Shown;
    // Only the entries that stand for a document carry data, its path; others in the menu are
    // passed over.
    for (QAction* Action : Form->RecentMenu->actions())
        if (Action->data().isValid()) Shown.push_back(Action->data().toString().toStdString());
    Form->RecentMenu->close();
    EXPECT_EQ(Shown, Expected);
    EXPECT_EQ(Form->RecentButton->menu(), Form->RecentMenu);

    ASSERT_TRUE(QFile::remove(QString::fromStdString(Docs[9])));
    std::vector<std::string> Left = Expected;
    // The second entry is Docs[9], the file just removed.
    Left.erase(Left.begin() + 1);
    EXPECT_EQ(TMainForm::RecentDocuments(), Left);
    EXPECT_EQ(QSettings().value("RecentDocuments").toStringList().size(), 7);  // gone from the stored list too

    // One that goes between the menu and the click is reported, and the
    // settings stay.
    Make();
    // This file goes before the menu opens, the one below while its entry is already there. Only
    // the second can be chosen and so lead to the message; the single error expected below shows
    // that the first passes silently.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Docs[8])));
    Form->RecentMenu->popup(QPoint(0, 0));
    QApplication::processEvents();
    Form->RecentMenu->close();
    const TArtSettings Before = Form->ReadControls();
    for (QAction* Action : Form->RecentMenu->actions())
        if (Action->data().toString().toStdString() == Docs[7]) {
            // Removed right before the trigger, so the entry outlives its file and the check has
            // to happen at the click.
            QFile::remove(QString::fromStdString(Docs[7]));
            Action->trigger();
        }
    ASSERT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_EQ(Dialogs->Errors[0], Docs[7] + ": the document no longer exists");
    EXPECT_EQ(Form->ReadControls(), Before);
    // Seven were left above; without Docs[8] and Docs[7] there are five: 5, 6, 4, 3 and 2.
    EXPECT_EQ(TMainForm::RecentDocuments().size(), 5u);
}

TEST_F(DesktopTest, TheRecentListOpensFromTheLoadButtonByKeyAndContextMenu) {
    const std::string Doc = Document("a.art", "A");
    // Added after the window was made, so the menu must show the list as it is on opening, not as
    // it was at start-up.
    TMainForm::AddRecentDocument(Doc);
    const struct {
        const char* Name;
        std::function<void(DesktopTest&)> Open;
    } Ways[] = {
        {"Alt+Down", [](DesktopTest& T) { QTest::keyClick(T.Form->LoadButton, Qt::Key_Down, Qt::AltModifier); }},
        {"F4", [](DesktopTest& T) { QTest::keyClick(T.Form->LoadButton, Qt::Key_F4); }},
        {"the context menu",
         [](DesktopTest& T) {
             // Sent directly, in place of the event the platform makes from the keyboard's menu
             // key. sendEvent delivers it before returning and does not take it over, so it can
             // live on the stack.
             QContextMenuEvent Event(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                     T.Form->LoadButton->mapToGlobal(QPoint(10, 10)));
             QApplication::sendEvent(T.Form->LoadButton, &Event);
         }},
    };
    for (const auto& W : Ways) {
        SCOPED_TRACE(W.Name);
        W.Open(*this);
        EXPECT_TRUE(Form->RecentMenu->isVisible());
        // The first Down selects the top entry, the only document there is, and Return opens it.
        QTest::keyClick(Form->RecentMenu, Qt::Key_Down);
        QTest::keyClick(Form->RecentMenu, Qt::Key_Return);
        EXPECT_FALSE(Form->RecentMenu->isVisible());
        EXPECT_EQ(Form->TextEdit->text(), "A");
        // Puts another text back, or the next way would pass on the "A" this one loaded.
        Form->TextEdit->setText("Kalvero");
    }
    EXPECT_EQ(Dialogs->OpenDocumentRuns, 0);  // "Load ..." itself was not pressed
}

// Three starts: with nothing stored, after a move and resize, and after a size below the minimum.
// The settings are all that passes from one window to the next.
TEST_F(DesktopTest, TheWindowComesBackWhereItWasClosedAndNeverSmallerThanItsMinimum) {
    // The first run: on this screen (the headless one is 800 x 600, too low
    // for the whole preview and narrower than the two columns), the window
    // fits its height, at its minimum.
    Form->RestoreWindowState();
    const QRect Screen = Form->screen()->availableGeometry();
    EXPECT_LE(Form->height(), Screen.height());
    EXPECT_EQ(Form->size(), Form->MinimumFormSize());
    // Centred with room for the frame the window manager adds above (none
    // here): up to half of it higher than the screen's centre.
    const QPoint Off = Form->frameGeometry().center() - Screen.center();
    // The title bar's height and 8 pixels for the borders. The check below allows half of this,
    // and one more pixel for the rounding of the centres.
    const int Frame = Form->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, Form.get()) + 8;
    EXPECT_LE(std::abs(Off.x()), 2);
    EXPECT_LE(std::abs(Off.y()), Frame / 2 + 1);

    // Larger than the 800 x 600 screen on purpose: a stored geometry comes back as it was, not cut
    // down to the screen as on the first run.
    Form->setGeometry(70, 80, 1100, 760);
    QApplication::processEvents();
    Form->close();
    Make();
    Form->RestoreWindowState();
    EXPECT_EQ(Form->geometry(), QRect(70, 80, 1100, 760));

    Form->resize(300, 200);  // from code; a user's resize stops at the minimum
    Form->close();
    Make();
    Form->RestoreWindowState();
    EXPECT_EQ(Form->size(), Form->MinimumFormSize());
}

TEST_F(DesktopTest, AtItsMinimumSizeEveryControlIsWholeAndThePreviewBigEnough) {
    const QSize Minimum = Form->MinimumFormSize();
    Form->resize(Minimum);
    QApplication::processEvents();
    // The size the start-up art is laid out for.
    EXPECT_EQ(Form->ArtLabel().Width(), 592);
    EXPECT_EQ(Form->ArtLabel().Height(), 163);
    // Every named control inside its parent, with its caption whole.
    for (QWidget* W : Form->findChildren<QWidget*>()) {
        const QString Name = W->objectName();
        // Skips unnamed widgets, Qt's own inner parts, what is hidden within the form, and windows
        // such as menus, whose geometry is in screen coordinates and not in their parent's.
        if (Name.isEmpty() || Name.startsWith("qt_") || !W->isVisibleTo(Form.get()) || W->isWindow()) continue;
        SCOPED_TRACE(Name.toStdString());
        const QRect Parent = W->parentWidget()->rect();
        EXPECT_TRUE(Parent.contains(W->geometry())) << W->geometry().x() << "," << W->geometry().y();
        // The size hint of a label or button has room for its caption, so a hint wider than the
        // widget means a cut caption.
        if (qobject_cast<QLabel*>(W) || qobject_cast<QAbstractButton*>(W)) {
            EXPECT_LE(W->sizeHint().width(), W->width());
        }
    }
    // The row of buttons: apart from each other and below the preview.
    const std::vector<QWidget*> Row = {Form->LoadButton, Form->SaveButton, Form->RecentButton, Form->SaveasButton,
                                       Form->CloseButton};
    // right() is the last column inside: a button at 0 that is 100 wide gives 99, so the next may
    // start at 100 at the earliest. The order in Row is the order from left to right.
    for (size_t I = 1; I < Row.size(); ++I) EXPECT_LT(Row[I - 1]->geometry().right(), Row[I]->geometry().left());
    for (QWidget* Button : Row) EXPECT_GT(Button->geometry().top(), Form->PreviewGroupBox->geometry().bottom());
    // An export at this size writes the label.
    Dialogs->SaveImages.push_back(TSaveImageState{TempPath("small.bmp"), 3});
    Form->SaveasButton->click();
    EXPECT_TRUE(Dialogs->Errors.empty());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(TempPath("small.bmp"))));
}

TEST_F(DesktopTest, TheStyleListsShowEachEntryWholeOrElidedInTheMiddle) {
    Form->TextureCheckBox->setChecked(true);
    Form->GradualCheckBox->setChecked(true);
    for (QComboBox* List : {Form->GradualComboBox, Form->TextureComboBox}) {
        auto* Shown = dynamic_cast<TListComboBox*>(List);
        // The form's members are plain combo boxes, while ShownText belongs to the derived class.
        ASSERT_NE(Shown, nullptr);
        QStyleOptionComboBox Option;
        Option.initFrom(List);
        Option.rect = List->rect();
        // The width left for the text: the style's edit field, without the arrow and frame, less
        // two pixels.
        const int Room =
            List->style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, List).width() - 2;
        for (int I = 0; I < List->count(); ++I) {
            SCOPED_TRACE(List->itemText(I).toStdString());
            List->setCurrentIndex(I);
            const QString Text = Shown->ShownText();
            EXPECT_LE(List->fontMetrics().horizontalAdvance(Text), Room);
            if (Text != List->itemText(I)) {
                // Elided: its start and end as they are, the ellipsis between.
                ASSERT_TRUE(Text.contains(QChar(0x2026))) << Text.toStdString();
                // For "abc…xyz" the first section is "abc" and the rest "xyz"; the entry must
                // start with the one and end with the other.
                EXPECT_TRUE(List->itemText(I).startsWith(Text.section(QChar(0x2026), 0, 0)));
                EXPECT_TRUE(List->itemText(I).endsWith(Text.section(QChar(0x2026), 1)));
                // An entry may be elided only if it really is too wide for the field.
                EXPECT_GT(List->fontMetrics().horizontalAdvance(List->itemText(I)), Room);
            }
        }
        // The open list shows the longest entry whole.
        List->showPopup();
        QApplication::processEvents();
        int Longest = 0;
        for (int I = 0; I < List->count(); ++I)
            Longest = std::max(Longest, List->fontMetrics().horizontalAdvance(List->itemText(I)));
        // The viewport leaves out the view's frame and scroll bar, so this is the room the entries
        // really get.
        EXPECT_GE(List->view()->viewport()->width(), Longest);
        List->hidePopup();
    }
}

// Where the ink of a list's closed text lies, as the distance of its middle
// row from the middle of the list's edit field.
double InkOffset(QComboBox* List) {
    // Looks for dark pixels in a picture of the list, from the first row that has one to the last.
    // Field rows 4 to 23 with ink in 8 to 17 give 12.5 - 13.5 = -1, one row above the middle. The
    // field is in widget coordinates and the picture in device pixels, so this relies on a screen
    // scale of 1.
    const QImage Image = List->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QStyleOptionComboBox Option;
    Option.initFrom(List);
    Option.rect = List->rect();
    const QRect Field = List->style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, List);
    int Top = -1, Bottom = -1;
    for (int y = Field.top(); y <= Field.bottom(); ++y)
        for (int x = Field.left(); x <= Field.right(); ++x)
            if (qGray(Image.pixel(x, y)) < 100) {
                if (Top < 0) Top = y;
                Bottom = y;
            }
    // Without ink the result is 1e9, far from the offset of a list that shows its text.
    return Top < 0 ? 1e9 : (Top + Bottom) / 2.0 - (Field.top() + Field.bottom()) / 2.0;
}

TEST_F(DesktopTest, TheClosedFontListCentresItsNameAsTheOtherListsDo) {
    // The same words in the same face: the font list's entry for the window's
    // own family beside a style list showing that name.
    const QString Family = QFontInfo(Form->font()).family();
    const std::vector<std::string> Families = {Family.toStdString()};
    // Built here because Make always passes kFamilies. Dialogs still points at what the former
    // window owned, so the rest of this test must not use it.
    Form = std::make_unique<TMainForm>(std::make_unique<TScriptedDialogs>(), &Families);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    Form->FontCombox->setCurrentIndex(0);
    QComboBox* Other = Form->GradualComboBox;
    Form->GradualCheckBox->setChecked(true);
    Other->setItemText(0, Family);
    Other->setCurrentIndex(0);
    // The same height for both, so that their offsets can be compared.
    Other->resize(Other->width(), Form->FontCombox->height());
    // Moves the focus away from both lists, whose focus marking could otherwise count as ink.
    Form->TextEdit->setFocus();
    QApplication::processEvents();
    EXPECT_NEAR(InkOffset(Form->FontCombox), InkOffset(Other), 1.0);
}

// The name a screen reader gives a control: its accessible name, or where
// the platform names a list by its entry (Linux), the label that labels it.
QString SpokenName(QWidget* W) {
    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(W);
    if (!Accessible) return {};
    if (qobject_cast<QComboBox*>(W)) {
        // Takes the first label with a name and drops its colon, so "Font:" is compared as "Font".
        for (const auto& [Label, Relation] : Accessible->relations(QAccessible::Label))
            if (QString Name = Label->text(QAccessible::Name); !Name.isEmpty()) return Name.remove(u':');
        // No fallback to the list's own name, which may be just its current entry and would hide a
        // missing label.
        return {};
    }
    return Accessible->text(QAccessible::Name);
}

// First every control that Tab reaches must have some name, then a chosen few must have exactly
// the one given. Controls that pass their focus on to another are left out, since the other one is
// checked.
TEST_F(DesktopTest, EveryControlTheKeyboardReachesHasAnAccessibleName) {
    for (QWidget* W : Form->findChildren<QWidget*>()) {
        if (!W->isVisibleTo(Form.get()) || !(W->focusPolicy() & Qt::TabFocus) || W->focusProxy()) continue;
        // A part of a control (a spin box's line) speaks through the control.
        if (W->objectName().startsWith("qt_")) continue;
        SCOPED_TRACE(W->objectName().toStdString());
        EXPECT_FALSE(SpokenName(W).isEmpty());
    }
    const struct {
        QWidget* Control;
        const char* Name;
    } Names[] = {{Form->TextEdit, "Text"},
                 {Form->FontCombox, "Font"},
                 {Form->SizeSpinEdit, "Size"},
                 {Form->ShadowBlurSpinEdit, "Shadow Blur"},
                 {Form->BlurSpinEdit, "Blur"},
                 {Form->GradualComboBox, "Layout"},
                 {Form->TextColorShape, "Text Color"},
                 {Form->ImagePanel, "Image"},
                 {Form->BoldCheckBox, "Bold"},
                 {Form->SaveasButton, "Save as Image ..."},
                 {Form->ShadowGroupBox, "Shadow"},
                 {Form->RecentButton, "Recent documents"}};
    for (const auto& N : Names) EXPECT_EQ(SpokenName(N.Control), N.Name) << N.Control->objectName().toStdString();
}

TEST_F(DesktopTest, SwatchesKeepAWholeFrameAtEveryScale) {
    for (const qreal Scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(Scale);
        TColorShape* Shape = Form->TextColorShape;
        Shape->SetFill(clWhite);
        // 20 x 20 logical pixels, so 20, 30 and 40 device pixels on a side. The red fill shows
        // where the swatch paints nothing.
        QPixmap Pixmap(QSize(20, 20) * Scale);
        Pixmap.setDevicePixelRatio(Scale);
        Pixmap.fill(Qt::red);
        Shape->render(&Pixmap);
        const QImage Image = Pixmap.toImage();
        // A scale of 1.5 gives 1, so there a frame of one device pixel is enough; a scale of 2
        // needs two.
        const int Size = Image.width(), Line = int(Scale);  // at least this many device pixels
        // The limit of 60 lies below red's grey value of 87, so a spot left unpainted does not
        // pass as frame.
        auto Dark = [&](int x, int y) { return qGray(Image.pixel(x, y)) < 60; };
        for (int I = 0; I < Line; ++I) {
            EXPECT_TRUE(Dark(Size / 2, I) && Dark(Size / 2, Size - 1 - I)) << "top or bottom, row " << I;
            EXPECT_TRUE(Dark(I, Size / 2) && Dark(Size - 1 - I, Size / 2)) << "left or right, column " << I;
        }
        // The middle must have the fill's white: neither the frame nor the red beneath may reach
        // it.
        EXPECT_EQ(Image.pixel(Size / 2, Size / 2), qRgb(255, 255, 255));
    }
}

}  // namespace
}  // namespace kalvero
