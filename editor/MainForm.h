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
// Every component carries its name as its Qt object name, so tests and tools
// find them with findChild. Qt layouts place them (MainFormLayout.cpp): the
// rows stretch with the window's width and the preview takes its height.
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
#include <utility>
#include <vector>

#include "core/ArtSettings.h"
#include "editor/EditorDialogs.h"
#include "platform/codecs/Picture.h"
#include "platform/raster/Font.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPainter;
class QPushButton;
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

    // --- Components, in the window's creation order. Owned by their Qt parents.
    TClickLabel* WebLabel;
    QGroupBox* TextGroupBox;
    TTextLineEdit* TextEdit;
    QGroupBox* FontGroupBox;
    QLabel* FontLabel;
    TFontComboBox* FontCombox;
    QPushButton* FontButton;
    QCheckBox* BoldCheckBox;
    QCheckBox* ItalicCheckBox;
    QCheckBox* StrikeOutCheckBox;
    QCheckBox* UnderlineCheckBox;
    QCheckBox* VertMirrorCheckBox;
    QCheckBox* HorzMirrorCheckBox;
    QCheckBox* OutlineCheckBox;
    QLabel* SizeLabel;
    TSpinEdit* SizeSpinEdit;
    QLabel* BlurLabel;
    TSpinEdit* BlurSpinEdit;
    QLabel* AlphaLabel;
    TSpinEdit* AlphaSpinEdit;
    QLabel* AngleLabel;
    TSpinEdit* AngleSpinEdit;
    QLabel* NoiseLabel;
    TSpinEdit* NoiseSpinEdit;
    QLabel* SprayLabel;
    TSpinEdit* SpraySpinEdit;
    QGroupBox* TextureGroupBox;
    QLabel* ImageLabel;
    TClickPanel* ImagePanel;
    TPictureBox* Image;
    QLabel* StyleLabel;
    QComboBox* TextureComboBox;
    QCheckBox* TextureCheckBox;
    QGroupBox* ColorGroupBox;
    QLabel* BackgroundColorLabel;
    QLabel* TextColorLabel;
    TColorShape* BackgroundColorShape;
    TColorShape* TextColorShape;
    QCheckBox* TransparentCheckBox;
    QGroupBox* GradualGroupBox;
    QLabel* StartColorLabel;
    TColorShape* StartColorShape;
    QLabel* EndColorLabel;
    TColorShape* EndColorShape;
    QLabel* LayoutLabel;
    QComboBox* GradualComboBox;
    QCheckBox* GradualCheckBox;
    QGroupBox* ShadowGroupBox;
    QLabel* ShadowColorLabel;
    TColorShape* ShadowColorShape;
    QLabel* ShadowBlurLabel;
    TSpinEdit* ShadowBlurSpinEdit;
    QLabel* ShadowAlphaLabel;
    TSpinEdit* ShadowAlphaSpinEdit;
    QLabel* OffsetXLabel;
    TSpinEdit* OffsetXSpinEdit;
    QLabel* OffsetYLabel;
    TSpinEdit* OffsetYSpinEdit;
    QCheckBox* ShadowCheckBox;
    QPushButton* LoadButton;
    QPushButton* SaveButton;
    QPushButton* CloseButton;
    QPushButton* SaveasButton;
    QGroupBox* PreviewGroupBox;
    QFrame* MainPanel;
    TWarningLabel* TextWarningLabel;
    // Added beside the design's components.
    QToolButton* RecentButton;  // the recent documents, right of "Save ..."
    QMenu* RecentMenu;
    QAction* UndoAction;
    QAction* RedoAction;
    // The layer effects, a group of their own between the colours and the
    // preview: stroke, glow, the shadow's radius and letter spacing.
    QGroupBox* LayerGroupBox;
    QLabel* StrokeLabel;
    TSpinEdit* StrokeWidthSpinEdit;
    QLabel* StrokeColorLabel;
    TColorShape* StrokeColorShape;
    QLabel* StrokePositionLabel;
    QComboBox* StrokePositionComboBox;
    QLabel* GlowLabel;
    TSpinEdit* GlowRadiusSpinEdit;
    QLabel* GlowColorLabel;
    TColorShape* GlowColorShape;
    QLabel* GlowAlphaLabel;
    TSpinEdit* GlowAlphaSpinEdit;
    QLabel* ShadowRadiusLabel;
    TSpinEdit* ShadowRadiusSpinEdit;
    QLabel* LetterSpacingLabel;
    TSpinEdit* LetterSpacingSpinEdit;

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

    // --- Handlers. Sender is the component that raised the event.
    void TextEditChange(QObject* Sender);
    void ShadowCheckBoxClick(QObject* Sender);
    void TransparentCheckBoxClick(QObject* Sender);
    void WebLabelClick(QObject* Sender);
    void CloseButtonClick(QObject* Sender);
    void TextColorShapeMouseDown(QObject* Sender, Qt::MouseButton Button);
    void FontButtonClick(QObject* Sender);
    void FontComboxDrawItem(QWidget* Control, QPainter& Canvas, int Index, const QRect& Rect);
    void ImageClick(QObject* Sender);
    void SaveButtonClick(QObject* Sender);
    // "Save ...": the save dialog, then the document; false when the dialog
    // was cancelled. A failure to write raises.
    bool SaveDocumentAs();
    void LoadButtonClick(QObject* Sender);
    void SaveasButtonClick(QObject* Sender);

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
    void CreateComponents();
    // The layouts of the window and its groups (MainFormLayout.cpp).
    void LayOutComponents();
    // Lowers the preview's least height as far as needed (and possible) for
    // the window and a frame FrameHeight high to fit Room.
    void FitPreviewToScreen(const QRect& Room, int FrameHeight);
    void ConnectEvents();
    void SetTabOrder();
    // Runs Handler, showing any error it raises.
    template <class F>
    void Guarded(F&& Handler);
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
    // Shows the engine's warnings, and that the preview cuts the text where
    // the caption's extent passes the label.
    void ShowWarnings();
    // Puts the change from the state shown before into an undo step (or into
    // the step of the group being made, see TUndoGroup).
    void RecordChange();
    void PushStep(const TArtState& Before, const TArtState& After, const QString& Text);
    void UpdateTitle();
    void CreateAdditions();
    void CreateLayerGroup();
    void SetAccessibleNames();
    void FillRecentMenu();
    void PopupRecentMenu(const QPoint& GlobalPosition);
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
};

}  // namespace kalvero
