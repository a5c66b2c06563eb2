// What the files of the window (MainForm*.cpp) share: naming a widget, the
// guard of the handlers, the file helpers, and the group that makes one undo
// step of a handler's changes. Not for use outside the window.
#pragma once

#include <QString>

#include <exception>
#include <new>
#include <string>

#include "editor/MainForm.h"

namespace kalvero {

template <class T>
T* Named(T* Widget, const char* Name) {
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

template <class F>
void TMainForm::Guarded(F&& Handler) {
    try {
        Handler();
    } catch (const std::bad_alloc&) {
        // A render or an export tells its size (UpdateArt, SaveasButtonClick).
        ShowError("out of memory");
    } catch (const std::exception& E) {
        ShowError(E.what());
    } catch (...) {
        ShowError("An unknown error occurred.");
    }
}

// Whether Path names a regular file (MainFormDocument.cpp).
bool FileExists(const std::string& Path);
// Path made absolute from the working directory.
std::string AbsolutePath(const std::string& Path);

// While a group is open, the changes its handler makes (each control set from
// code renders, as a user's change would) are one step: from the state when
// the outermost group opened to the state when it closes (MainFormUndo.cpp).
class TMainForm::TUndoGroup {
public:
    TUndoGroup(TMainForm& Form, QString Text);
    ~TUndoGroup();
    TUndoGroup(const TUndoGroup&) = delete;
    TUndoGroup& operator=(const TUndoGroup&) = delete;

private:
    TMainForm& FForm;
    QString FText;
};

}  // namespace kalvero
