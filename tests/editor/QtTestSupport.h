// Shared by the window tests: one QApplication for the whole test run, and
// settings (QSettings, QStandardPaths) in a folder of the run's own, so that
// the window's recent list and remembered folders never touch the user's.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kalvero {

// Created before the first test and gone before the program's statics are.
class TQtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        FSettings = std::make_unique<QTemporaryDir>();
        for (QSettings::Format Format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(Format, QSettings::UserScope, FSettings->path());
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
    }
    void TearDown() override {
        FApp.reset();
        FSettings.reset();
    }

private:
    int FArgc = 1;
    char FName[16] = "kalvero_test";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QTemporaryDir> FSettings;
    std::unique_ptr<QApplication> FApp;
};

// A file's bytes, and a file made of Text.
inline std::string ReadAll(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

inline void WriteAll(const std::string& Path, const std::string& Text) {
    std::ofstream(Path, std::ios::binary) << Text;
}

// The families the window tests give the font list.
inline const std::vector<std::string> kFamilies = {"Arial", "Arial Black", "DejaVu Sans", "Liberation Serif"};

}  // namespace kalvero
