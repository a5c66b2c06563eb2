// Shared test fixtures.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kalvero {

// A fresh directory for each test under the system's temporary folder,
// removed afterwards. Names given to PathOf, WriteBytes and ReadBytes are
// relative to it; an absolute path is taken as it is.
class TTempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* Info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string Name = "kalvero_";
        Name.append(std::to_string(::getpid())).append("_").append(Info->test_suite_name());
        Name.append("_").append(Info->name());
        Dir = std::filesystem::temp_directory_path() / Name;
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    std::string PathOf(const std::string& Name) const { return (Dir / Name).string(); }
    void WriteBytes(const std::string& Name, const std::string& Bytes) const {
        std::ofstream(PathOf(Name), std::ios::binary) << Bytes;
    }
    std::string ReadBytes(const std::string& Name) const {
        std::ifstream In(PathOf(Name), std::ios::binary);
        return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    }
    // How many entries the directory holds (a failed save leaves no stray file).
    size_t FileCount() const {
        return static_cast<size_t>(
            std::distance(std::filesystem::directory_iterator(Dir), std::filesystem::directory_iterator()));
    }

#ifdef KALVERO_RENDER_EXE
    // What a run of kalvero-render gave.
    struct TCliRun {
        int Exit = -1;
        std::string Out;
        std::string Err;
    };
    // Runs kalvero-render with Args (quoted for the shell) in Dir, after the
    // shell words Before (a "ulimit -v N; ", a "timeout 10 "), with Input on
    // its standard input (nothing when there is none).
    TCliRun RunCli(const std::string& Args, const std::string& Before = "", const std::string* Input = nullptr) const {
        const std::string Out = PathOf("stdout.bin"), Err = PathOf("stderr.txt"), In = PathOf("stdin.bin");
        if (Input) WriteBytes("stdin.bin", *Input);
        const std::string Command = "cd '" + Dir.string() + "' && " + Before + "'" KALVERO_RENDER_EXE "' " + Args +
                                    " <'" + (Input ? In : std::string("/dev/null")) + "' >'" + Out + "' 2>'" + Err +
                                    "'";
        const int Status = std::system(Command.c_str());
        TCliRun R;
        R.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
        R.Out = ReadBytes("stdout.bin");
        R.Err = ReadBytes("stderr.txt");
        for (const std::string& F : {Out, Err, In}) std::filesystem::remove(F);
        return R;
    }
#endif

    std::filesystem::path Dir;
};

}  // namespace kalvero
