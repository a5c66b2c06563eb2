// The window's undo: the steps on its undo stack, the joining of typing into
// one step, the group that makes a handler's changes one step, and the keys
// that the text box and the spin boxes leave to the window. A step sets its
// state back through ApplyState, which sets every control and renders once.
#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QUndoStack>

#include <chrono>
#include <utility>

#include "editor/FormControls.h"
#include "editor/MainFormPrivate.h"
#include "editor/QtBridge.h"

namespace kalvero {

namespace {

// Steps the undo stack keeps.
constexpr int kUndoLimit = 1000;

// The keys of undo and redo, which the window takes also from the text box
// and the spin boxes (whose own undo would know nothing of the other controls).
bool IsUndoKey(const QKeyEvent* Key) {
    const Qt::KeyboardModifiers Modifiers = Key->modifiers() & ~Qt::KeypadModifier;
    return (Key->key() == Qt::Key_Z &&
            (Modifiers == Qt::ControlModifier || Modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) ||
           (Key->key() == Qt::Key_Y && Modifiers == Qt::ControlModifier) || Key->matches(QKeySequence::Undo) ||
           Key->matches(QKeySequence::Redo);
}

int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One character typed into the text or deleted from it.
struct TTypedEdit {
    enum TKind : uint8_t { ekNone, ekInsert, ekDelete } Kind = ekNone;
    qsizetype Position = 0;
    QChar Character;
};

TTypedEdit TypedEdit(const std::string& Before, const std::string& After) {
    const QString A = ToQString(Before), B = ToQString(After);
    const bool Insert = B.size() == A.size() + 1, Delete = A.size() == B.size() + 1;
    if (!Insert && !Delete) return {};
    const QString& Long = Insert ? B : A;
    const QString& Short = Insert ? A : B;
    qsizetype I = 0;
    while (I < Short.size() && Short[I] == Long[I]) ++I;
    if (QStringView(Long).mid(I + 1) != QStringView(Short).mid(I)) return {};
    return {Insert ? TTypedEdit::ekInsert : TTypedEdit::ekDelete, I, Long[I]};
}

bool IsBlank(QChar C) { return C.isSpace(); }
bool IsLineBreak(QChar C) {
    return C == u'\n' || C == u'\r' || C == QChar(0x85) || C == QChar::LineSeparator || C == QChar::ParagraphSeparator;
}

}  // namespace

// One change of the settings: the state before and after. Consecutive steps
// that each type one character join while the typing goes on: within
// TypingPause of the last key, at the next place, and, typing forward, until
// the next word begins after the blanks that follow a word (a word takes the
// blanks after it), or after a line break. Deleting joins the same way,
// backward or forward.
class TMainForm::TStep : public QUndoCommand {
public:
    TStep(TMainForm& Form, TArtState Before, TArtState After, const QString& Text)
        : QUndoCommand(Text), FForm(Form), FBefore(std::move(Before)), FAfter(std::move(After)),
          FTime(NowMilliseconds()) {
        TArtState OnlyText = FBefore;
        OnlyText.Settings.Text = FAfter.Settings.Text;
        if (OnlyText == FAfter) FEdit = TypedEdit(FBefore.Settings.Text, FAfter.Settings.Text);
        FWord = FEdit.Kind == TTypedEdit::ekInsert && !IsBlank(FEdit.Character);
    }

    int id() const override { return 1; }

    bool mergeWith(const QUndoCommand* Other) override {
        const auto* Next = static_cast<const TStep*>(Other);
        if (FEdit.Kind == TTypedEdit::ekNone || Next->FEdit.Kind != FEdit.Kind) return false;
        if (Next->FTime - FTime > TypingPause || !(Next->FBefore == FAfter)) return false;
        if (FEdit.Kind == TTypedEdit::ekInsert) {
            if (Next->FEdit.Position != FEdit.Position + 1) return false;
            if (IsLineBreak(FEdit.Character)) return false;
            if (FWord && IsBlank(FEdit.Character) && !IsBlank(Next->FEdit.Character)) return false;
            FWord = FWord || !IsBlank(Next->FEdit.Character);
        } else if (Next->FEdit.Position != FEdit.Position - 1 && Next->FEdit.Position != FEdit.Position) {
            return false;
        }
        FAfter = Next->FAfter;
        FEdit = Next->FEdit;
        FTime = Next->FTime;
        return true;
    }

    void undo() override { FForm.ApplyState(FBefore); }
    // The first redo is the push: the change is on screen already.
    void redo() override {
        if (FPushed) FForm.ApplyState(FAfter);
        FPushed = true;
    }

private:
    TMainForm& FForm;
    TArtState FBefore, FAfter;
    TTypedEdit FEdit;
    bool FWord = false;  // a word was typed in this step
    int64_t FTime;
    bool FPushed = false;
};

// A document load: the settings and the document the title names, before and
// after. Pushing it loads.
class TMainForm::TLoadStep : public QUndoCommand {
public:
    TLoadStep(TMainForm& Form, TArtState Before, TArtState After, std::string BeforePath, std::string AfterPath)
        : QUndoCommand(QStringLiteral("Load %1").arg(QFileInfo(ToQString(AfterPath)).fileName())), FForm(Form),
          FBefore(std::move(Before)), FAfter(std::move(After)), FBeforePath(std::move(BeforePath)),
          FAfterPath(std::move(AfterPath)) {}

    void undo() override {
        FForm.ApplyState(FBefore);
        FForm.SetDocumentPath(FBeforePath);
    }
    void redo() override {
        FForm.ApplyState(FAfter);
        FForm.SetDocumentPath(FAfterPath);
    }

private:
    TMainForm& FForm;
    TArtState FBefore, FAfter;
    std::string FBeforePath, FAfterPath;
};

TMainForm::TUndoGroup::TUndoGroup(TMainForm& Form, QString Text) : FForm(Form), FText(std::move(Text)) {
    if (FForm.FGrouping++ == 0) FForm.FGroupStart = FForm.FShown;
}

TMainForm::TUndoGroup::~TUndoGroup() {
    if (--FForm.FGrouping == 0 && !(FForm.FShown == FForm.FGroupStart))
        FForm.PushStep(FForm.FGroupStart, FForm.FShown, FText);
}

void TMainForm::CreateUndoStack() {
    FUndoStack = new QUndoStack(this);
    FUndoStack->setUndoLimit(kUndoLimit);
    UndoAction = FUndoStack->createUndoAction(this);
    UndoAction->setObjectName(QStringLiteral("UndoAction"));
    UndoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z)});
    RedoAction = FUndoStack->createRedoAction(this);
    RedoAction->setObjectName(QStringLiteral("RedoAction"));
    RedoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    for (QAction* Action : {UndoAction, RedoAction}) {
        Action->setShortcutContext(Qt::WindowShortcut);
        addAction(Action);
    }
    TextEdit->SetUndoActions(UndoAction, RedoAction);
    TextEdit->installEventFilter(this);
    for (TSpinEdit* Spin : findChildren<TSpinEdit*>()) {
        Spin->installEventFilter(this);
        if (auto* Editor = Spin->findChild<QLineEdit*>()) Editor->installEventFilter(this);
    }
}

void TMainForm::RecordChange() {
    TArtState Now{ReadControls(), FTexture, Image->ShowHint()};
    if (Now == FShown) return;
    const TArtState Before = std::exchange(FShown, std::move(Now));
    if (FGrouping == 0) PushStep(Before, FShown, QString());
    UpdateTitle();
}

void TMainForm::PushStep(const TArtState& Before, const TArtState& After, const QString& Text) {
    QString Name = Text;
    if (Name.isEmpty())
        Name = Before.Settings.Text != After.Settings.Text ? QStringLiteral("Typing") : QStringLiteral("Change");
    FUndoStack->push(new TStep(*this, Before, After, Name));
}

void TMainForm::PushLoadStep(TArtState Loaded, const std::string& Path) {
    FUndoStack->push(new TLoadStep(*this, FShown, std::move(Loaded), FDocumentPath, Path));
}

bool TMainForm::FilterUndoKeys(QObject* Watched, QEvent* Event) {
    // Not taken here, so the window's shortcut gets the key.
    if (Event->type() != QEvent::ShortcutOverride || Watched == LoadButton ||
        !IsUndoKey(static_cast<QKeyEvent*>(Event)))
        return false;
    Event->ignore();
    return true;
}

}  // namespace kalvero
