// The window's dialogs and its few calls into the desktop, behind one narrow
// interface: choosing a colour, a font, a picture file, a document to open or
// save, an image file to export to; asking before a file is replaced or
// changes are lost; showing an error; opening a web address.
//
// TQtDialogs runs the real modal Qt dialogs. TScriptedDialogs answers from
// queues filled by a test and records what was asked, so every handler of the
// window runs without a person. An empty queue answers "cancelled".
//
// Strings are UTF-8; paths are full paths.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ColorText.h"
#include "core/Render.h"
#include "platform/base/Color.h"
#include "platform/raster/Font.h"

class QWidget;

namespace kalvero {

// What passes through the font dialog, in and out.
struct TFontChoice {
    std::string Name;
    int32_t Size = 0;  // points
    TFontStyles Style = 0;
    TColor Color = clBlack;
    uint8_t Charset = DEFAULT_CHARSET;
    friend bool operator==(const TFontChoice&, const TFontChoice&) = default;
};

// The answers to "save the changes first?", asked before unsaved changes
// would be lost.
enum class TSaveChangesAnswer : uint8_t { scSave, scDiscard, scCancel };

// The export dialog's state, kept by the window between runs: the file name
// (the handler stores a corrected name back), the selected filter, 1..6, and
// the image's size.
struct TSaveImageState {
    TSaveImageState() = default;
    TSaveImageState(std::string Name, int Filter, TExportSize Chosen = {})
        : FileName(std::move(Name)), FilterIndex(Filter), Size(Chosen) {}

    std::string FileName;
    int FilterIndex = 1;
    TExportSize Size;
};

class TEditorDialogs {
public:
    virtual ~TEditorDialogs() = default;

    // ColorDialog: preset in, the choice out; nullopt when cancelled.
    virtual std::optional<TColor> ChooseColor(TColor Preset) = 0;
    // The same with the colour's alpha, for a swatch that holds one.
    virtual std::optional<TAlphaColor> ChooseAlphaColor(const TAlphaColor& Preset) = 0;
    // FontDialog with effects (underline, strike-out, colour).
    virtual std::optional<TFontChoice> ChooseFont(const TFontChoice& Preset) = 0;
    // OpenPictureDialog; Filter lists the loader's formats ("Name (*.a *.b);;...").
    virtual std::optional<std::string> OpenPicture(const std::string& Filter) = 0;
    // OpenDialog and SaveDialog for documents. Current is the document the
    // window shows (empty for none), which the save dialog offers.
    virtual std::optional<std::string> OpenDocument() = 0;
    virtual std::optional<std::string> SaveDocument(const std::string& Current) = 0;
    // SaveImageDialog: runs with State preset; on acceptance State holds the
    // chosen name, filter and size and the result is true.
    virtual bool SaveImage(TSaveImageState& State) = 0;
    // Whether to replace the existing file FileName (a full path) with the
    // one about to be written; false keeps it.
    virtual bool AskReplace(const std::string& FileName) = 0;

    // Whether to save the changes that would be lost otherwise: Save, Discard
    // or Cancel. DocumentName is the document's file name, empty for settings
    // never saved.
    virtual TSaveChangesAnswer AskSaveChanges(const std::string& DocumentName) = 0;
    // The standard error box.
    virtual void ShowError(const std::string& Message) = 0;
    // The desktop's "open" of a web address.
    virtual void OpenUrl(const std::string& Url) = 0;
};

// The real dialogs, parented to Parent (which must outlive this object).
// Message boxes are centred on Parent's window. Each file dialog starts in the
// folder it was last left in, also in a later run (QSettings, "Dialogs/...").
class TQtDialogs : public TEditorDialogs {
public:
    explicit TQtDialogs(QWidget* Parent) : FParent(Parent) {}

    std::optional<TColor> ChooseColor(TColor Preset) override;
    std::optional<TAlphaColor> ChooseAlphaColor(const TAlphaColor& Preset) override;
    std::optional<TFontChoice> ChooseFont(const TFontChoice& Preset) override;
    std::optional<std::string> OpenPicture(const std::string& Filter) override;
    std::optional<std::string> OpenDocument() override;
    std::optional<std::string> SaveDocument(const std::string& Current) override;
    bool SaveImage(TSaveImageState& State) override;
    bool AskReplace(const std::string& FileName) override;
    TSaveChangesAnswer AskSaveChanges(const std::string& DocumentName) override;
    void ShowError(const std::string& Message) override;
    void OpenUrl(const std::string& Url) override;

private:
    QWidget* FParent;
    // This run's last document, offered again when the window has none.
    std::string FDocumentName;
};

// Answers from queues, records every request.
class TScriptedDialogs : public TEditorDialogs {
public:
    // A colour with its alpha comes from AlphaColors, or, while that is
    // empty, from Colors with the preset's alpha.
    std::deque<std::optional<TColor>> Colors;
    std::deque<std::optional<TAlphaColor>> AlphaColors;
    std::deque<std::optional<TFontChoice>> Fonts;
    std::deque<std::optional<std::string>> Pictures, OpenDocuments, SaveDocuments;
    // Each entry: the name typed and the filter picked; nullopt cancels.
    std::deque<std::optional<TSaveImageState>> SaveImages;
    // The answers to the unsaved-changes question. Unscripted, it answers
    // Discard, so that a test that does not script it goes on as if it had
    // not been asked.
    std::deque<TSaveChangesAnswer> SaveChanges;
    // The answers to "replace the existing file?"; unscripted, Replace.
    std::deque<bool> Replaces;

    // What was asked.
    std::vector<TColor> ColorPresets;
    std::vector<TFontChoice> FontPresets;
    std::vector<std::string> PictureFilters;
    std::vector<TSaveImageState> SaveImagePresets;
    int OpenDocumentRuns = 0, SaveDocumentRuns = 0;
    std::vector<std::string> SaveDocumentPresets;
    std::vector<std::string> SaveChangesAsked;  // the document names
    std::vector<std::string> ReplaceAsked;      // the files
    std::vector<std::string> Errors;
    std::vector<std::string> OpenedUrls;

    std::optional<TColor> ChooseColor(TColor Preset) override;
    std::optional<TAlphaColor> ChooseAlphaColor(const TAlphaColor& Preset) override;
    std::optional<TFontChoice> ChooseFont(const TFontChoice& Preset) override;
    std::optional<std::string> OpenPicture(const std::string& Filter) override;
    std::optional<std::string> OpenDocument() override;
    std::optional<std::string> SaveDocument(const std::string& Current) override;
    bool SaveImage(TSaveImageState& State) override;
    bool AskReplace(const std::string& FileName) override;
    TSaveChangesAnswer AskSaveChanges(const std::string& DocumentName) override;
    void ShowError(const std::string& Message) override;
    void OpenUrl(const std::string& Url) override;

    // Number of dialogs run of any kind.
    int DialogRuns() const;
};

}  // namespace kalvero
