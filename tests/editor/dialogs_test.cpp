// The window's real Qt dialogs, run headless: each test drives the modal
// dialog it opens from a timer, as a user's keys and clicks would.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>
#include <tuple>

#include "editor/EditorDialogs.h"
#include "tests/editor/QtTestSupport.h"

namespace kalvero {
namespace {

::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace

// Declared in TFontChoice's own namespace, not the unnamed one, because GoogleTest finds PrintTo
// by argument-dependent lookup. Failed comparisons, also those of an optional choice, then print
// readable fields. Style and charset are cast to int so that they print as numbers whatever their
// integral type.
void PrintTo(const TFontChoice& C, std::ostream* Out) {
    *Out << "{\"" << C.Name << "\", " << C.Size << " pt, style " << int(C.Style) << ", colour " << C.Color
         << ", charset " << int(C.Charset) << "}";
}

namespace {

// Runs Act on the modal dialog once it is up; a dialog still open a few
// seconds later is closed, so that a test that fails cannot hang.
void WhenModal(std::function<void(QWidget*)> Act) {
    // On the heap, since WhenModal returns before the caller opens its dialog; the timer then
    // fires inside that dialog's event loop. It frees itself once a dialog is found or the wait is
    // given up. Callers can capture their locals by reference because the dialog call that follows
    // blocks until Act has run.
    auto* Poll = new QTimer;
    auto Started = std::make_shared<QElapsedTimer>();
    Started->start();
    QObject::connect(Poll, &QTimer::timeout, [Poll, Act, Started] {
        QWidget* Modal = QApplication::activeModalWidget();
        if (Modal && Modal->isVisible()) {
            // Stopped before Act runs: Act may spin the event loop itself, as AcceptFile does with
            // qWait, and a live timer would then start Act a second time on the same dialog.
            // deleteLater is used because this code runs inside the timer's own signal.
            Poll->stop();
            Poll->deleteLater();
            Act(Modal);
            // The pointers are compared before Modal is used again, so a dialog that Act has ended
            // is not dereferenced here.
            if (QApplication::activeModalWidget() == Modal && Modal->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                if (auto* Dialog = qobject_cast<QDialog*>(Modal)) Dialog->reject();
            }
        } else if (Started->elapsed() > 5000) {
            // Reached only while no visible modal widget exists, so the 5000 ms limit the wait for
            // a dialog to appear, not the time Act takes.
            Poll->stop();
            Poll->deleteLater();
            ADD_FAILURE() << "no dialog came up";
        }
    });
    Poll->start(10);
}

// Accepts File in a file dialog as a user typing its name would (the dialog
// fills its views in the background; a name typed wins over them).
void AcceptFile(QFileDialog* Dialog, const QString& File) {
    // File must be an absolute path: the loop below compares it with selectedFiles(), which gives
    // absolute paths.
    Dialog->setDirectory(QFileInfo(File).absolutePath());
    // This is the object name inside Qt's own widget-based file dialog. If it is not found, the
    // assertion leaves only this helper, and WhenModal then closes the dialog and reports it as
    // still open.
    auto* Name = Dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(Name, nullptr);
    // Up to 200 tries with 10 ms between them, so roughly two seconds at least before giving up.
    // The loop ends early once accepting has hidden the dialog.
    for (int Try = 0; Try < 200 && Dialog->isVisible(); ++Try) {
        // Done anew on each try, because a view filled in the meantime may have a selection again,
        // and that would stand in for the typed name.
        for (QAbstractItemView* View : Dialog->findChildren<QAbstractItemView*>())
            if (View->selectionModel()) View->selectionModel()->clear();
        Name->setText(File);
        // Accepts only once the dialog reports exactly File, so a name the dialog had extended
        // would not get through. The slot is called by name because accept() is protected in
        // QFileDialog.
        if (Dialog->selectedFiles() == QStringList{File}) QMetaObject::invokeMethod(Dialog, "accept");
        if (Dialog->isVisible()) QTest::qWait(10);
    }
}

class QtDialogsTest : public ::testing::Test {
public:
    void SetUp() override {
        Window.setGeometry(60, 70, 662, 715);
        Window.show();
        // Tests compare positions and send keys, so they must not begin before the window system
        // has really shown the window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    }

    QWidget Window;
    // Declared after Window, whose address it takes, so it is constructed later and destroyed
    // earlier than its parent window.
    TQtDialogs Dialogs{&Window};
    QTemporaryDir Dir;
};

// The parts of the font chooser a key can be pressed in: its lists and boxes.
std::vector<QWidget*> ChooserParts(QWidget* Dialog) {
    // Stays empty if the dialog has no QFontDialog among its children. Otherwise the order is that
    // of findChildren, which lets a test name a part by its index across separately opened
    // dialogs.
    std::vector<QWidget*> Parts;
    auto* Chooser = Dialog->findChild<QFontDialog*>();
    if (!Chooser) return Parts;
    for (QWidget* W : Chooser->findChildren<QWidget*>())
        if ((qobject_cast<QAbstractItemView*>(W) || qobject_cast<QLineEdit*>(W)) && W->isVisible() &&
            W->focusPolicy() != Qt::NoFocus)
            Parts.push_back(W);
    return Parts;
}

TEST_F(QtDialogsTest, EnterConfirmsAndEscCancelsTheFontDialogInEachOfItsParts) {
    // A QFont holds neither colour nor charset, so comparing the whole choice with this preset
    // also checks that those two come through the dialog unchanged.
    const TFontChoice Preset{"DejaVu Sans", 20, TFontStyles(fsBold), 0x123456, 1};
    const struct {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        bool Accepts;
    } Keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier, true},
                {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
                {"Esc", Qt::Key_Escape, Qt::NoModifier, false}};
    size_t PartCount = 0;
    {
        // A first dialog is opened just to count the parts and is then cancelled. Each later
        // dialog is a fresh one that takes a single key press in a single part.
        WhenModal([&](QWidget* Dialog) {
            PartCount = ChooserParts(Dialog).size();
            static_cast<QDialog*>(Dialog)->reject();
        });
        Dialogs.ChooseFont(Preset);
    }
    // Without this, a count of zero would let the loops below run no checks and the test would
    // pass. With three parts, the three keys give nine dialogs.
    ASSERT_GE(PartCount, 3u);
    for (const auto& K : Keys)
        for (size_t Part = 0; Part < PartCount; ++Part) {
            SCOPED_TRACE(std::string(K.Name) + " in part " + std::to_string(Part));
            bool ChooserShown = false;
            WhenModal([&](QWidget* Dialog) {
                // Looked up again in the dialog now open, as widgets from the counting pass belong
                // to another one. at() throws if this dialog has fewer parts than were counted.
                QWidget* Target = ChooserParts(Dialog).at(Part);
                Target->setFocus();
                // Read before the key press, since the key is expected to close the dialog and
                // hide the chooser with it.
                ChooserShown = Dialog->findChild<QFontDialog*>()->isVisible();
                QTest::keyClick(Target, K.Key, K.Modifiers);
            });
            const std::optional<TFontChoice> Chosen = Dialogs.ChooseFont(Preset);
            EXPECT_TRUE(ChooserShown);
            if (K.Accepts) {
                EXPECT_EQ(Chosen, std::optional<TFontChoice>(Preset));
            } else {
                EXPECT_EQ(Chosen, std::nullopt);
            }
        }
}

TEST_F(QtDialogsTest, TheFontDialogKeepsTheFamilyNameTheListShows) {
    // "Arial" is no family of Qt's list here; the dialog opens with the face
    // the system draws it with.
    ASSERT_FALSE(QFontDatabase::hasFamily("Arial"))
        << "this machine has Arial itself; the alias case needs one without";
    // The expected results keep the name "Arial" as long as the family is not touched, even when
    // size or style change. Picking "Liberation Serif" replaces the name but leaves the size at
    // 33.
    const TFontChoice Arial{"Arial", 33, 0, clBlack, 1};
    const struct {
        const char* Name;
        std::function<void(QFont&)> Change;
        TFontChoice Expected;
    } Cases[] = {
        {"OK without a change", {}, Arial},
        {"a bigger size", [](QFont& F) { F.setPointSize(40); }, TFontChoice{"Arial", 40, 0, clBlack, 1}},
        {"bold and underlined",
         [](QFont& F) {
             F.setBold(true);
             F.setUnderline(true);
         },
         TFontChoice{"Arial", 33, TFontStyles(fsBold | fsUnderline), clBlack, 1}},
        {"another family", [](QFont& F) { F.setFamily("Liberation Serif"); },
         TFontChoice{"Liberation Serif", 33, 0, clBlack, 1}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        WhenModal([&](QWidget* Dialog) {
            auto* Chooser = Dialog->findChild<QFontDialog*>();
            // The first case has an empty function, which would throw if called; it presses OK on
            // the chooser just as it opened.
            if (C.Change) {
                // As a pick in the chooser's lists gives it: a family, a
                // weight and slant, no style name.
                QFont Font = Chooser->currentFont();
                // A style name left in the font overrides its weight and slant when Qt matches
                // fonts, so setBold() would have no visible effect.
                Font.setStyleName(QString());
                C.Change(Font);
                Chooser->setCurrentFont(Font);
            }
            // Direct children only: QFontDialog has a button box of its own deeper in the tree,
            // and a recursive search could return that one instead of the outer dialog's.
            auto* Buttons = Dialog->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_NE(Buttons, nullptr);
            Buttons->button(QDialogButtonBox::Ok)->click();
        });
        EXPECT_EQ(Dialogs.ChooseFont(Arial), std::optional<TFontChoice>(C.Expected));
    }
}

TEST_F(QtDialogsTest, TheFontDialogOpensOnThePresetsFamilyAndNearestStyleListingFamiliesWithoutFoundries) {
    // URW Gothic comes in two foundries here (its OpenType and Type 1 files),
    // which Qt lists as "URW Gothic [UKWN]" and "URW Gothic [urw]", and has
    // no style named "Bold".
    const struct {
        // Name and Style go in, Family and Shown are what the boxes must read. Bold on "URW
        // Gothic" shows "Demi", and adding italic gives "Demi Oblique". Underline is not part of a
        // style name, so italic with underline shows plain "Book Oblique".
        const char* Name;
        TFontStyles Style;
        const char* Family;  // as the chooser shows it
        const char* Shown;   // the style it shows
    } Cases[] = {
        {"URW Gothic", TFontStyles(fsBold), "URW Gothic", "Demi"},
        {"URW Gothic", 0, "URW Gothic", "Book"},
        {"URW Gothic", TFontStyles(fsBold | fsItalic), "URW Gothic", "Demi Oblique"},
        {"urw gothic", TFontStyles(fsItalic | fsUnderline), "URW Gothic", "Book Oblique"},
        {"Nimbus Sans", TFontStyles(fsBold), "Nimbus Sans", "Bold"},
        {"Arial", 0, "Liberation Sans", "Regular"},
    };
    // The chooser's family and style boxes, and its family list's entries.
    auto Shown = [](QWidget* Dialog) {
        auto* Chooser = Dialog->findChild<QFontDialog*>();
        // The boxes are told apart by their order among the children: the first line edit is read
        // as the family, the second as the style. The first list view is likewise taken as the
        // family list.
        const QList<QLineEdit*> Edits = Chooser->findChildren<QLineEdit*>();
        const auto* Families = qobject_cast<QStringListModel*>(Chooser->findChildren<QListView*>().value(0)->model());
        return std::make_tuple(Edits.value(0)->text().toStdString(), Edits.value(1)->text().toStdString(),
                               Families->stringList());
    };
    auto ExpectPlainNames = [](const QStringList& Names) {
        for (const QString& Name : Names) EXPECT_FALSE(Name.contains(u'[')) << Name.toStdString();
        // A set drops duplicates, so equal sizes mean that no name is listed twice. Merely cutting
        // the foundry off "URW Gothic [UKWN]" and "URW Gothic [urw]" would leave two equal entries
        // and fail here.
        EXPECT_EQ(QSet<QString>(Names.begin(), Names.end()).size(), Names.size());
        // Also catches an empty list, which would pass both checks above.
        EXPECT_TRUE(Names.contains("URW Gothic"));
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Name) + " " + std::to_string(C.Style));
        const TFontChoice Preset{C.Name, 20, C.Style, clBlack, 1};
        WhenModal([&](QWidget* Dialog) {
            const auto [Family, Style, Names] = Shown(Dialog);
            EXPECT_EQ(Family, C.Family);
            EXPECT_EQ(Style, C.Shown);
            ExpectPlainNames(Names);
            Dialog->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly)
                ->button(QDialogButtonBox::Ok)
                ->click();
        });
        // OK without a change must return the preset itself, not what the boxes showed: "urw
        // gothic" keeps its lower case, "Arial" does not become "Liberation Sans", and bold stays
        // fsBold although "Demi" was displayed.
        EXPECT_EQ(Dialogs.ChooseFont(Preset), std::optional<TFontChoice>(Preset));
    }

    // Another writing system fills the list anew: still without foundries,
    // on the same family and style; a family picked comes back by that name.
    WhenModal([&](QWidget* Dialog) {
        auto* Chooser = Dialog->findChild<QFontDialog*>();
        auto* Systems = Chooser->findChild<QComboBox*>();
        ASSERT_NE(Systems, nullptr);
        // A real key press, because QComboBox emits activated for a user's action but not for
        // setCurrentIndex().
        QTest::keyClick(Systems, Qt::Key_Down);
        ASSERT_NE(Systems->currentIndex(), 0);
        const auto [Family, Style, Names] = Shown(Dialog);
        EXPECT_EQ(Family, "URW Gothic");
        EXPECT_EQ(Style, "Demi");
        ExpectPlainNames(Names);
        auto* Families = Chooser->findChildren<QListView*>().value(0);
        // The row is looked up in the names read after the refill, as rows of the earlier list
        // need not match the new one.
        Families->setCurrentIndex(Families->model()->index(int(Names.indexOf("Nimbus Sans")), 0));
        Dialog->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly)
            ->button(QDialogButtonBox::Ok)
            ->click();
    });
    const std::optional<TFontChoice> Picked =
        Dialogs.ChooseFont(TFontChoice{"URW Gothic", 20, TFontStyles(fsBold), clBlack, 1});
    ASSERT_TRUE(Picked);
    // Only the name is compared; which style the chooser settles on for the new family is left
    // open.
    EXPECT_EQ(Picked->Name, "Nimbus Sans");
}

TEST_F(QtDialogsTest, MessageBoxesAreCentredOnTheWindowAndStayOnItsScreen) {
    const QRect Screen = Window.screen()->availableGeometry();
    // On a screen 1920 wide starting at 0, right() is 1919, so the second window starts at x 1619
    // and its 662 pixels reach about 2280. Its centre, near 1950, is off the screen: a box centred
    // there could not fit, so only staying on the screen is checked.
    const struct {
        const char* Name;
        QPoint WindowAt;
        bool Centred;
    } Places[] = {{"window inside the screen", QPoint(60, 70), true},
                  {"window half off the right edge", QPoint(Screen.right() - 300, 70), false}};
    const struct {
        const char* Name;
        std::function<void(TQtDialogs&)> Run;
    } Boxes[] = {
        {"error", [](TQtDialogs& D) { D.ShowError("The picture cannot be read."); }},
        {"unsaved changes", [](TQtDialogs& D) { D.AskSaveChanges("logo.art"); }},
    };
    for (const auto& P : Places)
        for (const auto& B : Boxes) {
            SCOPED_TRACE(std::string(B.Name) + ", " + P.Name);
            Window.move(P.WindowAt);
            // Lets the move be handled before the box is opened and placed relative to the window.
            QApplication::processEvents();
            // A default QRect is empty, so the assertion after the run fails if no box was ever
            // measured.
            QRect Shown;
            WhenModal([&](QWidget* Box) {
                // Measured while the box is still up. done() then ends it without needing a
                // particular button, which suits both the error box and the question.
                Shown = Box->frameGeometry();
                static_cast<QMessageBox*>(Box)->done(QMessageBox::Cancel);
            });
            B.Run(Dialogs);
            ASSERT_FALSE(Shown.isEmpty());
            EXPECT_TRUE(Screen.contains(Shown)) << Shown.x() << "," << Shown.y();
            if (P.Centred) {
                // center() rounds to whole pixels, so box and window may differ by one pixel in
                // each direction; manhattanLength() adds the two, which makes 2.
                EXPECT_LE((Shown.center() - Window.frameGeometry().center()).manhattanLength(), 2);
            }
        }
}

TEST_F(QtDialogsTest, TheUnsavedChangesQuestionNamesTheDocumentAndAnswersByItsButtons) {
    const struct {
        const char* Name;
        // The last two answers press keys on the box instead of a button, so they check which
        // buttons Esc and Enter stand for: Cancel and Save.
        std::function<void(QMessageBox*)> Answer;
        TSaveChangesAnswer Expected;
    } Cases[] = {
        {"Save", [](QMessageBox* B) { B->button(QMessageBox::Save)->click(); }, TSaveChangesAnswer::scSave},
        {"Discard", [](QMessageBox* B) { B->button(QMessageBox::Discard)->click(); }, TSaveChangesAnswer::scDiscard},
        {"Cancel", [](QMessageBox* B) { B->button(QMessageBox::Cancel)->click(); }, TSaveChangesAnswer::scCancel},
        {"Esc", [](QMessageBox* B) { QTest::keyClick(B, Qt::Key_Escape); }, TSaveChangesAnswer::scCancel},
        {"Enter", [](QMessageBox* B) { QTest::keyClick(B, Qt::Key_Return); }, TSaveChangesAnswer::scSave},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        QString Text;
        WhenModal([&](QWidget* Box) {
            // Copied before the answer closes the box; the test reads it after AskSaveChanges has
            // returned.
            Text = static_cast<QMessageBox*>(Box)->text();
            C.Answer(static_cast<QMessageBox*>(Box));
        });
        EXPECT_EQ(Dialogs.AskSaveChanges("logo.art"), C.Expected);
        EXPECT_TRUE(Text.contains("logo.art")) << Text.toStdString();
    }
}

TEST_F(QtDialogsTest, TheReplaceQuestionNamesTheFileAndReplacesOnlyWhenTold) {
    const struct {
        const char* Name;
        // Enter is expected to give false, so a hasty key press must not overwrite a file.
        std::function<void(QMessageBox*)> Answer;
        bool Expected;
    } Cases[] = {
        {"Replace",
         [](QMessageBox* B) {
             // Found by its label. If no button reads exactly "Replace", nothing is clicked and
             // WhenModal reports the dialog as still open.
             for (QAbstractButton* Button : B->buttons())
                 if (Button->text() == "Replace") Button->click();
         },
         true},
        {"Cancel", [](QMessageBox* B) { B->button(QMessageBox::Cancel)->click(); }, false},
        {"Esc", [](QMessageBox* B) { QTest::keyClick(B, Qt::Key_Escape); }, false},
        {"Enter", [](QMessageBox* B) { QTest::keyClick(B, Qt::Key_Return); }, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        QString Text;
        WhenModal([&](QWidget* Box) {
            Text = static_cast<QMessageBox*>(Box)->text();
            C.Answer(static_cast<QMessageBox*>(Box));
        });
        EXPECT_EQ(Dialogs.AskReplace("/some/folder/promo.jpg"), C.Expected);
        EXPECT_TRUE(Text.contains("promo.jpg")) << Text.toStdString();
    }
}

TEST_F(QtDialogsTest, TheImageDialogGivesTheNameAsTypedWithTheTypePicked) {
    // The window completes a name by the type picked; the dialog adds nothing.
    const QString File = Dir.path() + "/promo";
    // Starts on type 1, while the pick below ends at 4, so an index left unchanged would be
    // noticed.
    TSaveImageState State{"", 1};
    WhenModal([&](QWidget* Modal) {
        auto* Dialog = static_cast<QFileDialog*>(Modal);
        auto* Types = Dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(Types, nullptr);
        Types->setCurrentIndex(3);
        // setCurrentIndex() alone does not emit activated, so the signal a user's pick would send
        // is raised by hand. The int argument selects that signature.
        QMetaObject::invokeMethod(Types, "activated", Q_ARG(int, 3));
        AcceptFile(Dialog, File);
    });
    ASSERT_TRUE(Dialogs.SaveImage(State));
    EXPECT_EQ(QString::fromStdString(State.FileName), File);
    // FilterIndex counts from 1 and the combo box from 0, so entry 3 comes back as 4.
    EXPECT_EQ(State.FilterIndex, 4);
}

// Its row of the image's size opens on the size given and gives back the one
// chosen; the width and height count only for a size of their own.
TEST_F(QtDialogsTest, TheImageDialogChoosesTheImagesSize) {
    const QString File = Dir.path() + "/chosen.png";
    TSaveImageState State{"", 4, {TExportSizeMode::esGiven, 640, 360, 2}};
    WhenModal([&](QWidget* Modal) {
        auto* Dialog = static_cast<QFileDialog*>(Modal);
        auto* Mode = Dialog->findChild<QComboBox*>("ImageSizeComboBox");
        auto* Width = Dialog->findChild<QSpinBox*>("ImageWidthSpinEdit");
        auto* Scale = Dialog->findChild<QDoubleSpinBox*>("ImageScaleSpinEdit");
        ASSERT_TRUE(Mode && Width && Scale);
        // The entries of the combo box must stand in the order of TExportSizeMode, since the enum
        // value is used directly as the index here and below.
        EXPECT_EQ(Mode->currentIndex(), int(TExportSizeMode::esGiven));
        EXPECT_EQ(Width->value(), 640);
        EXPECT_TRUE(Width->isEnabled());
        EXPECT_EQ(Scale->value(), 2);
        // Changing the mode must disable the width box at once, as the next line checks it without
        // returning to the event loop.
        Mode->setCurrentIndex(int(TExportSizeMode::esFitted));
        EXPECT_FALSE(Width->isEnabled());
        Scale->setValue(3);
        AcceptFile(Dialog, File);
    });
    ASSERT_TRUE(Dialogs.SaveImage(State));
    EXPECT_EQ(QString::fromStdString(State.FileName), File);
    // The width and height come back as the 640 and 360 given, although the fitted mode does not
    // use them; only mode and scale differ from the start.
    EXPECT_TRUE(State.Size == (TExportSize{TExportSizeMode::esFitted, 640, 360, 3}));
}

TEST_F(QtDialogsTest, FileDialogsStartInTheFolderTheyWereLastLeftInAlsoInALaterRun) {
    // Both folders are really created, so that a dialog can open in them.
    ASSERT_TRUE(QDir(Dir.path()).mkpath("earlier") && QDir(Dir.path()).mkpath("chosen"));
    const QString Earlier = Dir.path() + "/earlier", Chosen = Dir.path() + "/chosen";
    const struct {
        const char* Name;
        const char* Key;
        const char* File;  // one the dialog's filter shows
        std::function<std::optional<std::string>(TQtDialogs&)> Run;
    } Cases[] = {
        {"picture", "Dialogs/PictureFolder", "pic.bmp", [](TQtDialogs& D) { return D.OpenPicture("Bitmaps (*.bmp)"); }},
        {"document", "Dialogs/DocumentFolder", "doc.art", [](TQtDialogs& D) { return D.OpenDocument(); }},
        {"image", "Dialogs/ImageFolder", "image.jpg",
         [](TQtDialogs& D) {
             // Turns the bool and the state into an optional path, so that all three dialogs can
             // be run and checked alike.
             TSaveImageState State;
             return D.SaveImage(State) ? std::optional<std::string>(State.FileName) : std::nullopt;
         }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const QString File = Chosen + "/" + C.File;
        // The file must exist for the open dialogs to accept it. The temporary stream closes at
        // the end of the statement, so the file is written before a dialog looks for it.
        std::ofstream(File.toStdString(), std::ios::binary) << "x";
        QSettings().setValue(C.Key, Earlier);  // as a run before this one left it
        // Created after the setting is stored, so the folder is there whether it is read on
        // construction or on opening.
        TQtDialogs Fresh(&Window);
        QString StartedIn;
        WhenModal([&](QWidget* Modal) {
            auto* Dialog = static_cast<QFileDialog*>(Modal);
            // Read before AcceptFile, which changes the dialog's directory itself.
            StartedIn = Dialog->directory().absolutePath();
            AcceptFile(Dialog, File);
        });
        const std::optional<std::string> Path = C.Run(Fresh);
        EXPECT_EQ(StartedIn, Earlier);
        ASSERT_TRUE(Path.has_value());
        EXPECT_EQ(QString::fromStdString(*Path), File);
        EXPECT_EQ(QSettings().value(C.Key).toString(), Chosen);

        // A second object stands in for a later run: it shares nothing with Fresh but the window
        // and the stored settings. StartedIn still holds the earlier folder until this dialog
        // opens, so a stale value would fail the last check.
        TQtDialogs Later(&Window);
        WhenModal([&](QWidget* Modal) {
            StartedIn = static_cast<QFileDialog*>(Modal)->directory().absolutePath();
            static_cast<QFileDialog*>(Modal)->reject();
        });
        EXPECT_EQ(C.Run(Later), std::nullopt);
        EXPECT_EQ(StartedIn, Chosen);
    }
}

}  // namespace
}  // namespace kalvero
