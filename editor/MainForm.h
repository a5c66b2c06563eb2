// The editor window: every setting of one art-text effect as an ordinary
// control, the preview label that shows the result live, and the commands for
// documents and image export.
//
// The controls are the single source of truth while the program runs. Every
// change of a control runs UpdateArt, which reads all controls into one
// TArtSettings and copies it into the label under the label's update lock, so
// one change renders once. Values flow the other way at start-up (FormCreate,
// LoadControlsFromArt) and when a whole state is set at once (ApplyState:
// undo, redo, a document load).
//
// A setting's control is its row's of the settings table (SettingsTable.h):
// made from the row, read into TArtSettings and set from it by walks over the
// rows (ReadControls, ApplyState, LoadControlsFromArt), and connected to its
// handler by its kind. A setting of a plain kind has its control from its row
// and its place in MainFormLayout.cpp, and nothing else in the window.
//
// Every component carries its name as its Qt object name, so tests and tools
// find them with findChild. Qt layouts place them (MainFormLayout.cpp): the
// rows stretch with the window's width and the preview takes its height.
//
// The window in files by concern: MainForm.cpp (construction, the handlers,
// the binding to the label and UpdateArt), MainFormLayout.cpp (labels,
// places, the order of Tab), MainFormUndo.cpp (the undo steps) and
// MainFormDocument.cpp (load, save, the recent documents, the title, drops).
//
// Errors raised inside a handler are shown through the dialogs' ShowError and
// the window goes on; FUpdating and the label's update lock are restored on
// every path.
//
// Undo: every change of the settings is one step on the window's undo stack
// (Ctrl+Z; Ctrl+Shift+Z and Ctrl+Y redo), typing joined into one step per word
// or pause, a font dialog's pick and a document load one step each. A step
// holds the settings and the texture picture before and after; undoing or
// redoing one sets every control under FUpdating and renders once. The text
// box and the spin boxes leave these keys to the window.
//
// The document: the title names the file last loaded or saved ("logo.art —
// Kalvero", Qt's modified mark while the settings differ from it), "Kalvero"
// before there is one. Close, Load, a dropped document and quitting ask
// whether to save unsaved changes first (the dialogs' AskSaveChanges).
// The recent documents (the last eight loaded or saved, QSettings) open from
// the "Recent" button beside "Save ...", from the context menu of "Load ..."
// and by Alt+Down on it; files that no longer exist drop out of the list.
//
// The text box takes line breaks (Shift+Enter); the controls hold them as LF.
// After every UpdateArt the line beside the preview group's caption shows what
// the text engine could not honour for the label's font and caption (a font
// that is not installed, characters no font has) and, also as the preview
// changes size, whether the preview cuts the text; it hides when all is well.
#pragma once

#include <QFont>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/ArtSettings.h"
#include "core/SettingsTable.h"
#include "editor/EditorDialogs.h"
#include "platform/codecs/Picture.h"
#include "platform/raster/Font.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPainter;
class QPushButton;
class QSlider;
class QTabWidget;
class QTimer;
class QToolButton;
class QUndoStack;

namespace kalvero {

class TArtLabel;
class TArtLabelHost;
class TClickLabel;
class TClickPanel;
class TColorShape;
class TFontComboBox;
class TPictureBox;
class TSpinEdit;
class TTextLineEdit;
class TWarningLabel;

// The product's web address, shown and opened by the window's web label.
constexpr const char* ProductWebAddress = "https://www.kalvero.org";
constexpr const char* ProductWebCaption = "www.kalvero.org";

// The file "Save as Image ..." writes for the name and type chosen in its
// dialog. A name with an image extension of its own (.jpg, .jpeg, .gif, .bmp,
// .png, in any case) is written as it is, in that format, whatever the type
// picked; any other name is given the picked type's extension (added, so
// "v1.2" becomes "v1.2.jpg").
struct TExportTarget {
    std::string FileName;
    TExportFormat Format = TExportFormat::efJpeg;
    int FilterIndex = 1;  // the dialog's type for Format, 1..4
};
TExportTarget ExportTarget(const TSaveImageState& Chosen);

// The font an entry of the font list is drawn in: the list's font in Family,
// without style, bold for a family whose name holds " Black"; the list's own
// font for a family whose face cannot write its name (a symbol font).
QFont FontComboxItemFont(const QFont& ListFont, const std::string& Family);

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // Dialogs: the window's dialogs; nullptr gives the real Qt dialogs.
    // FontFamilies: the list of screen font families; nullptr asks the system.
    explicit TMainForm(std::unique_ptr<TEditorDialogs> Dialogs = nullptr,
                       const std::vector<std::string>* FontFamilies = nullptr, QWidget* Parent = nullptr);
    ~TMainForm() override;

    // --- Components. Owned by their Qt parents. The controls of the settings
    // table's rows are made from their rows (SettingControls.h), their labels
    // by the layout (MainFormLayout.cpp), which binds these names to them;
    // a control nothing reaches by name has none.
    TClickLabel* WebLabel;
    QGroupBox* TextGroupBox;
    TTextLineEdit* TextEdit;
    QGroupBox* FontGroupBox;
    TFontComboBox* FontCombox;
    QPushButton* FontButton;
    QCheckBox* BoldCheckBox;
    QCheckBox* ItalicCheckBox;
    QCheckBox* StrikeOutCheckBox;
    QCheckBox* UnderlineCheckBox;
    QCheckBox* VertMirrorCheckBox;
    QCheckBox* HorzMirrorCheckBox;
    QCheckBox* OutlineCheckBox;
    TSpinEdit* SizeSpinEdit;
    TSpinEdit* BlurSpinEdit;
    TSpinEdit* AlphaSpinEdit;
    TSpinEdit* AngleSpinEdit;
    TSpinEdit* NoiseSpinEdit;
    TSpinEdit* SpraySpinEdit;
    QGroupBox* TextureGroupBox;
    TClickPanel* ImagePanel;
    TPictureBox* Image;
    QComboBox* TextureComboBox;
    QCheckBox* TextureCheckBox;
    QGroupBox* ColorGroupBox;
    QLabel* BackgroundColorLabel;
    TColorShape* BackgroundColorShape;
    TColorShape* TextColorShape;
    QCheckBox* TransparentCheckBox;
    QGroupBox* GradualGroupBox;
    TColorShape* StartColorShape;
    TColorShape* EndColorShape;
    QComboBox* GradualComboBox;
    QCheckBox* GradualCheckBox;
    QGroupBox* ShadowGroupBox;
    TColorShape* ShadowColorShape;
    TSpinEdit* ShadowBlurSpinEdit;
    TSpinEdit* ShadowAlphaSpinEdit;
    TSpinEdit* OffsetXSpinEdit;
    TSpinEdit* OffsetYSpinEdit;
    QCheckBox* ShadowCheckBox;
    QPushButton* LoadButton;
    QPushButton* SaveButton;
    QPushButton* CloseButton;
    QPushButton* SaveasButton;  // "Save as Image ..."
    QGroupBox* PreviewGroupBox;
    QFrame* MainPanel;
    TWarningLabel* TextWarningLabel;
    // Added beside the design's components.
    QToolButton* RecentButton;  // the recent documents, right of "Save ..."
    QMenu* RecentMenu;
    QAction* UndoAction;
    QAction* RedoAction;
    // The layer styles, a column of groups right of the others: the strokes,
    // the outer glow, the inner shadow, bevel and emboss, and the extrusion. The shadow's radius sits in the
    // shadow's group, letter spacing beside the text.
    QGroupBox* StrokeGroupBox;
    TSpinEdit* StrokeWidthSpinEdit;
    TColorShape* StrokeColorShape;
    QComboBox* StrokePositionComboBox;
    QCheckBox* StrokeGradientCheckBox;
    QComboBox* StrokeGradientComboBox;
    TSpinEdit* Stroke2WidthSpinEdit;
    QGroupBox* GlowGroupBox;
    TSpinEdit* GlowRadiusSpinEdit;
    TColorShape* GlowColorShape;
    TSpinEdit* GlowAlphaSpinEdit;
    QGroupBox* InnerShadowGroupBox;
    TSpinEdit* InnerShadowRadiusSpinEdit;
    QGroupBox* ExtrudeGroupBox;
    TSpinEdit* ExtrudeLengthSpinEdit;
    QGroupBox* BevelGroupBox;
    TSpinEdit* BevelSizeSpinEdit;
    QComboBox* BevelStyleComboBox;
    // The gallery of the preset looks (Presets.h) at the column's foot: a
    // button each, its picture the look drawn with the window's own text,
    // font and size; a click applies the look, one step.
    QGroupBox* PresetGroupBox;
    std::vector<QToolButton*> PresetButtons;  // in PresetNames' order
    QLabel* ShadowRadiusLabel;
    TSpinEdit* ShadowRadiusSpinEdit;
    QLabel* ShadowBlurLabel;
    TSpinEdit* LetterSpacingSpinEdit;
    // How the text is set: wrapping, line spacing, an arc, the emoji's
    // style, OpenType features and a variable font's axes (a slider for each
    // axis of the font, made as the font changes); fitting to the preview
    // beside the size. It shares the foot of the layer styles' column with
    // the gallery, a tab each (EffectTabs), so that the window stays within a
    // laptop's screen.
    QTabWidget* EffectTabs;
    QGroupBox* TypesetGroupBox;
    TSpinEdit* WrapSpinEdit;
    TSpinEdit* LineSpacingSpinEdit;
    TSpinEdit* ArcSpinEdit;
    QComboBox* EmojiComboBox;
    QLineEdit* FeaturesEdit;
    QLineEdit* VariationsEdit;
    QCheckBox* FitCheckBox;
    TSpinEdit* MinSizeSpinEdit;

    // The export dialog's remembered name and filter: those of the file last
    // written (or asked about).
    TSaveImageState SaveImageDialog;

    TArtLabel& ArtLabel() { return *FArtLabel; }
    TArtLabelHost& ArtLabelHost() { return *FArtLabelHost; }
    TEditorDialogs& Dialogs() { return *FDialogs; }
    const std::vector<std::string>& FontFamilies() const { return FFontFamilies; }
    bool Updating() const { return FUpdating; }
    QUndoStack& UndoStack() { return *FUndoStack; }

    // Typing within this many milliseconds of the last key joins its step.
    static constexpr int TypingPause = 1000;

    // The document last loaded or saved (a full path), empty before either.
    const std::string& DocumentPath() const { return FDocumentPath; }
    // Whether the settings differ from what the document the title names held
    // when this window last loaded or saved it (or, before there is one, from
    // the start-up settings): changes undone, or made and taken back by hand,
    // leave nothing unsaved.
    bool Modified() const;
    // Asks whether to save unsaved changes, and saves when told to: true when
    // the caller may go on (nothing unsaved, saved, or discarded).
    bool MayDropChanges();

    // The recent documents, newest first, at most eight; those that no longer
    // exist are taken off the stored list.
    static std::vector<std::string> RecentDocuments();
    static void AddRecentDocument(const std::string& Path);
    // Opens a recent document as "Load ..." does; one that is gone is
    // reported and taken off the list.
    void OpenRecentDocument(const std::string& Path);

    // The smallest size the window can be given by its user, and the size it
    // first opens with: every control whole, the preview label 592 x 163 (the
    // size the start-up art is laid out for), lower only on a screen too low
    // for that (see RestoreWindowState).
    QSize MinimumFormSize() const;
    // The groups of the layer styles' column, top to bottom; the tabs of the
    // gallery and the text layout at its foot.
    std::vector<QWidget*> StyleGroups() const;
    // The window's size and place from the last run (QSettings), kept within
    // MinimumFormSize; they are stored when the window closes. The first time,
    // MinimumFormSize, centred in the screen's free area. On a screen whose
    // free area is too low for it, the preview's least height becomes what
    // fits there (40 pixels at the least).
    void RestoreWindowState();

    // What the text engine reports for a font and a text: TextWarnings unless
    // replaced (tests script it). Setting it shows its answer at once.
    using TTextWarningsSource = std::function<std::vector<std::string>(const TLogFont&, const std::u16string&)>;
    void SetTextWarningsSource(TTextWarningsSource Source);

    // --- Start-up and the binding to the label.
    void FormCreate();
    void UpdateArt();
    void ApplyControlsToArt();
    void LoadControlsFromArt();
    // Every control value as one settings value (what ApplyControlsToArt copies
    // and what a document stores).
    TArtSettings ReadControls() const;
    // Save as Image at a size other than the preview's pixels: Path written
    // in Format from a render of the settings at Size.
    void ExportRendered(const std::string& Path, TExportFormat Format, const TExportSize& Size);
    // After a user's change of Row's control: the other controls that the
    // row's value changes (TSettingRow::AfterSet) follow it.
    void FollowSetting(const TSettingRow& Row);

    // --- Handlers. Sender is the component that raised the event.
    // Every change of a setting's control that needs no handler of its own.
    void TextEditChange(QObject* Sender);
    // The switches of the texture, gradient and shadow groups.
    void ShadowCheckBoxClick(QObject* Sender);
    void TransparentCheckBoxClick(QObject* Sender);
    // The shadow's Blur box is live only while the shadow is on without a
    // radius, which softens it in the blur's place.
    void SyncShadowBlur();
    void WebLabelClick(QObject* Sender);
    void CloseButtonClick(QObject* Sender);
    // A press on any of the swatches.
    void TextColorShapeMouseDown(QObject* Sender, Qt::MouseButton Button);
    void FontButtonClick(QObject* Sender);
    void FontComboxDrawItem(QWidget* Control, QPainter& Canvas, int Index, const QRect& Rect);
    void ImageClick(QObject* Sender);
    void SaveButtonClick(QObject* Sender);
    // "Save ...": the save dialog, then the document; false when the dialog
    // was cancelled. A failure to write raises.
    bool SaveDocumentAs();
    void LoadButtonClick(QObject* Sender);
    // "Save as Image ...".
    void SaveasButtonClick(QObject* Sender);
    // A preset's button: the window's settings with the look of that preset
    // (its text, font and size kept), one undo step (MainFormPresets.cpp).
    void PresetButtonClick(QObject* Sender);
    // Draws the gallery's pictures again, for the text, font and size the
    // controls hold now; the window does it a moment after they change.
    void UpdatePresetPictures();

    // Loads the document FileName as "Load ..." does after its dialog (also
    // the way a document given on the command line or dropped is opened):
    // first the question about unsaved changes, then the document in one
    // step, which renders once. Cancelled, nothing changes.
    void LoadDocument(const std::string& FileName);
    // The document named on the command line: loaded as LoadDocument loads
    // it, and the history begins there (there is nothing to undo before it).
    void OpenAtStart(const std::string& FileName);
    // A file dropped at Position (window coordinates): a document loads; a
    // picture over the enabled texture box becomes the texture. False when
    // the file is not taken there.
    bool DropFile(const std::string& Path, const QPoint& Position);
    // Loads Path as the texture picture, as ImageClick does after its dialog.
    void ChoosePicture(const std::string& Path);
    // Shows an error through the dialogs; used by every handler's guard.
    void ShowError(const std::string& Message);

    // The filter of the open-picture dialog: every format the loader knows.
    static std::string PictureFilter();

    // What the window shows: every control value and the texture picture
    // (nullptr for none, shared by the undo steps that hold it).
    struct TArtState {
        TArtSettings Settings;
        std::shared_ptr<const TPicture> Texture;
        bool ShowHint = false;  // the picture box's path tooltip
        friend bool operator==(const TArtState&, const TArtState&) = default;
    };
    const TArtState& Shown() const { return FShown; }
    // Sets every control to State under FUpdating and renders once (undo,
    // redo and a document load).
    void ApplyState(const TArtState& State);
    // The document the title names; empty for none.
    void SetDocumentPath(const std::string& Path);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    // A row of the settings table and its control.
    struct TSettingControl {
        const TSettingRow* Row;
        QWidget* Control;
    };

    // The window's parts are made in this order (the constructor).
    void CreateComponents();
    // The controls of the table's rows: those of the plain kinds made in
    // their groups, every one bound with its names and tooltip.
    void CreateSettingControls();
    // The members above, bound to the controls of their names
    // (MainFormLayout.cpp).
    void BindComponents();
    // The control of the row of that name (one that no member names).
    QWidget* SettingControl(const char* Name) const;
    void CreateRecentButton();   // MainFormDocument.cpp
    void CreatePresetButtons();  // MainFormPresets.cpp
    // Starts the gallery's timer when the text, font or size differ from
    // what its pictures show.
    void SchedulePresetPictures();
    void CreateUndoStack();  // MainFormUndo.cpp
    // The labels, the layouts of the window and its groups, and the order of
    // Tab (MainFormLayout.cpp).
    void LayOutComponents();
    void SetTabOrder();
    void ConnectEvents();
    void SetAccessibleNames();
    // Lowers the preview's least height as far as needed (and possible) for
    // the window and a frame FrameHeight high to fit Room.
    void FitPreviewToScreen(const QRect& Room, int FrameHeight);
    // Runs Handler, showing any error it raises.
    template <class F>
    void Guarded(F&& Handler);
    // Sets every setting's control to S (the caller holds FUpdating): the
    // switches first, whose handlers enable their groups and move their
    // swatches' colours, which are all set after them.
    void SetControls(const TArtSettings& S);
    // Selects the entry of FontCombox equal to Name (any case); none when absent.
    void SelectFont(const std::string& Name);
    // Empties the texture: the effect's picture, the picture box, its hint and tooltip.
    void ClearTexture();
    // Loads Path into the picture box and the effect's texture; raises on failure
    // with both unchanged.
    void LoadTexture(const std::string& Path);
    // Puts Picture (nullptr empties) into the picture box and the effect's texture.
    void SetTexturePicture(std::shared_ptr<const TPicture> Picture);
    static std::shared_ptr<const TPicture> ReadPicture(const std::string& Path);
    bool IsSwatch(QObject* Object) const;
    bool OverTextureBox(const QPoint& Position) const;
    bool AcceptsDrop(const QMimeData* Data, const QPoint& Position) const;
    // Asks for the warnings of the label's font and caption when either
    // changed since the last question, measures the caption, and shows them.
    void UpdateTextWarnings();
    // A slider for each axis of a variable font, made when the label's font
    // changes, and set from the axes' field; moving one writes its axis into
    // the field (MainFormLayout.cpp).
    void UpdateAxisSliders();
    void AxisSliderMoved(const std::string& Tag, int Value);
    // Shows the engine's warnings, and that the preview cuts the text where
    // the caption's extent passes the label.
    void ShowWarnings();
    // Puts the change from the state shown before into an undo step (or into
    // the step of the group being made, see TUndoGroup).
    void RecordChange();
    void PushStep(const TArtState& Before, const TArtState& After, const QString& Text);
    // The step of a document load, which pushing it loads.
    void PushLoadStep(TArtState Loaded, const std::string& Path);
    void UpdateTitle();
    void FillRecentMenu();
    void PopupRecentMenu(const QPoint& GlobalPosition);
    // The parts of eventFilter: the undo keys that the text box and the spin
    // boxes leave to the window, and the keys and the context menu that open
    // the recent documents on "Load ...". True when the event is taken.
    bool FilterUndoKeys(QObject* Watched, QEvent* Event);
    bool FilterRecentKeys(QObject* Watched, QEvent* Event);
    class TUndoGroup;
    class TStep;
    class TLoadStep;

    std::unique_ptr<TEditorDialogs> FDialogs;
    std::vector<std::string> FFontFamilies;
    std::unique_ptr<TArtLabel> FArtLabel;
    TArtLabelHost* FArtLabelHost = nullptr;
    bool FUpdating = false;
    TTextWarningsSource FTextWarnings = TextWarnings;
    std::optional<std::pair<TLogFont, std::u16string>> FWarned;  // what FEngineWarnings are for
    TTextSetting FWarnedSetting;                                 // and the text setting they are for
    QStringList FEngineWarnings;
    TSize FTextExtent{};  // the caption's extent at the last UpdateArt
    QUndoStack* FUndoStack = nullptr;
    std::shared_ptr<const TPicture> FTexture;  // the texture picture shown
    TArtState FShown;                          // what the controls held at the last render
    int FGrouping = 0;                         // open TUndoGroups
    TArtState FGroupStart;                     // the state when the outermost group opened
    std::string FDocumentPath;
    // What each document held when this window last loaded or saved it (full
    // paths); the empty name holds the start-up settings.
    std::map<std::string, TArtSettings> FSavedSettings;
    // Every row with a control, in the table's order.
    std::vector<TSettingControl> FSettingControls;
    // The axis sliders and the font they were made for.
    struct TAxisSlider {
        std::string Tag;
        QSlider* Slider;
        QLabel* Label;
    };
    std::vector<TAxisSlider> FAxisSliders;
    std::optional<TLogFont> FAxesFont;
    QHBoxLayout* FAxisRow = nullptr;
    QTimer* FPresetTimer = nullptr;
    // The text, font and size the gallery's pictures show.
    std::optional<std::tuple<std::string, std::string, int32_t>> FPresetsDrawnFor;
};

}  // namespace kalvero
