// What the files of the window (MainForm*.cpp) share. Not for use outside
// the window.
#pragma once

#include <QString>

#include "editor/MainForm.h"

namespace kalvero {

template <class T>
T* Named(T* Widget, const char* Name) {
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

}  // namespace kalvero
