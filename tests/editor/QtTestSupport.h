// Shared by the window tests: one QApplication for the whole test run.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

namespace kalvero {

// Created before the first test and gone before the program's statics are.
class TQtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { FApp = std::make_unique<QApplication>(FArgc, FArgv); }
    void TearDown() override { FApp.reset(); }

private:
    int FArgc = 1;
    char FName[16] = "kalvero_test";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};

// The families the window tests give the font list.
inline const std::vector<std::string> kFamilies = {"Arial", "Arial Black", "DejaVu Sans", "Liberation Serif"};

}  // namespace kalvero
