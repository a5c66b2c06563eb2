// Pinned scenes: the pixels of the benchmark scenes (S1-S6), of the layer
// effects and of one scene for each effect and output of the window, each held
// to a hash, so that a change that moves a pixel anywhere fails here.
//
// tests/data/pinned_scenes.txt holds one scene a line: a name, the hash, and
// kalvero-render's options, quoted as a shell quotes them ("...", '...' and
// $'...' with \n). Each scene renders as kalvero-render renders it (the same
// parser, settings and label), at a size it fixes, with fonts named by file
// from fonts-liberation2 and fonts-dejavu-core ($SANS, $SANS_BOLD, $SERIF,
// $DEJAVU; $EMOJI of fonts-noto-color-emoji, $INTER of fonts-inter-variable),
// so neither fontconfig's choice
// nor the default canvas moves them;
// $TEX is a 64 x 64 texture that the test makes. The texts use only characters
// their font has, so no fallback font is drawn.
//
// The hash is 64-bit FNV-1a over the width and height (4 bytes each, little
// endian) and the label's pixels as 8-bit RGBA rows, top row first (what a PNG
// export holds), then, for a scene with --format jpg, gif or bmp, the encoded
// file. A scene that differs prints its options, both hashes and where the
// image it drew was written.
//
// A change that is meant to move pixels (and only such a change) takes the new
// hashes with
//   KALVERO_REPIN=1 build/tests/pinned_scenes_test
// which rewrites the table in the source tree; `git diff tests/data` then
// shows which scenes moved, to be looked at before they are committed. A new
// scene may be added with "-" for its hash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "core/RenderJob.h"
#include "platform/base/Random.h"
#include "platform/codecs/ImageWriters.h"
#include "render/ArtLabel.h"

using namespace kalvero;

namespace {

const std::string TablePath = KALVERO_TEST_DATA "/pinned_scenes.txt";

struct TScene {
    std::string Name;
    std::string Hash;     // 16 hexadecimal digits, or "-" for a scene not pinned yet
    std::string Options;  // as written in the table
};

// GoogleTest names a scene by its name, not its bytes.
void PrintTo(const TScene& S, std::ostream* Out) { *Out << S.Name; }

std::vector<TScene> ReadTable() {
    std::ifstream In(TablePath);
    if (!In) throw std::runtime_error("cannot read " + TablePath);
    std::vector<TScene> Scenes;
    std::string Line;
    while (std::getline(In, Line)) {
        if (Line.empty() || Line[0] == '#') continue;
        std::istringstream Fields(Line);
        TScene S;
        Fields >> S.Name >> S.Hash >> std::ws;
        std::getline(Fields, S.Options);
        Scenes.push_back(S);
    }
    return Scenes;
}

// The texture of $TEX: 8-pixel red and blue squares under a ramp that runs
// across and down, so that a fill moved, turned or scaled by a pixel shows.
void MakeTexture(const std::string& FileName) {
    TBitmap T(64, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const bool Red = ((x / 8 + y / 8) & 1) != 0;
            T.SetPixel(x, y, RGB(uint8_t(Red ? 200 + x / 2 : 30 + x), uint8_t(3 * y), uint8_t(Red ? 30 : 230 - y)));
        }
    SaveAsPng(T, FileName);
}

// Made once per process, on first use, and taken away at its end, when the
// hashes of KALVERO_REPIN are written too.
class TFixtures {
public:
    static TFixtures& Get() {
        static TFixtures F;
        return F;
    }

    std::string Expand(const std::string& Word) const {
        static const std::map<std::string, std::string> Fonts = {
            {"$SANS", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
            {"$SANS_BOLD", "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"},
            {"$SERIF", "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"},
            {"$DEJAVU", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
            {"$EMOJI", "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"},
            {"$INTER", "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf"},
        };
        if (Word == "$TEX") return (FDir / "tex.png").string();
        const auto It = Fonts.find(Word);
        return It == Fonts.end() ? Word : It->second;
    }

    void Repin(const std::string& Name, const std::string& Hash) { FRepinned[Name] = Hash; }

private:
    TFixtures() : FDir(std::filesystem::temp_directory_path() / ("kalvero_pins_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(FDir);
        MakeTexture((FDir / "tex.png").string());
    }
    ~TFixtures() {
        std::error_code Ignored;
        std::filesystem::remove_all(FDir, Ignored);
        if (!FRepinned.empty()) WriteTable();
    }

    // The table again with the hashes of the scenes run.
    void WriteTable() const {
        std::ifstream In(TablePath);
        std::string Out, Line;
        while (std::getline(In, Line)) {
            std::istringstream Fields(Line);
            std::string Name, Hash;
            Fields >> Name >> Hash;
            const auto It = FRepinned.find(Name);
            if (!Line.empty() && Line[0] != '#' && It != FRepinned.end()) {
                const size_t At = Line.find(Hash, Name.size());
                Line.replace(At, Hash.size(), It->second);
            }
            Out += Line + "\n";
        }
        std::ofstream(TablePath, std::ios::binary | std::ios::trunc) << Out;
        std::printf("wrote %zu hashes to %s\n", FRepinned.size(), TablePath.c_str());
    }

    std::filesystem::path FDir;
    std::map<std::string, std::string> FRepinned;  // name -> the hash it gave
};

// Splits Options into words as a shell does for the quoting the table uses.
std::vector<std::string> Words(const std::string& Options) {
    std::vector<std::string> Out;
    std::string W;
    bool InWord = false;
    for (size_t I = 0; I < Options.size(); ++I) {
        const char C = Options[I];
        if (C == ' ' || C == '\t') {
            if (InWord) Out.push_back(TFixtures::Get().Expand(W));
            W.clear();
            InWord = false;
            continue;
        }
        InWord = true;
        if (C == '\'') {
            const size_t End = Options.find('\'', I + 1);
            if (End == std::string::npos) throw std::runtime_error("unclosed ' in " + Options);
            W.append(Options, I + 1, End - I - 1);
            I = End;
        } else if (C == '$' && I + 1 < Options.size() && Options[I + 1] == '\'') {
            for (I += 2; I < Options.size() && Options[I] != '\''; ++I) {
                if (Options[I] != '\\' || I + 1 == Options.size()) {
                    W += Options[I];
                    continue;
                }
                const char E = Options[++I];
                W += E == 'n' ? '\n' : E == 't' ? '\t' : E;
            }
            if (I == Options.size()) throw std::runtime_error("unclosed $' in " + Options);
        } else if (C == '"') {
            for (++I; I < Options.size() && Options[I] != '"'; ++I) {
                const bool Escape = Options[I] == '\\' && I + 1 < Options.size();
                if (Escape && std::string_view("\"\\$`").find(Options[I + 1]) != std::string_view::npos) ++I;
                W += Options[I];
            }
            if (I == Options.size()) throw std::runtime_error("unclosed \" in " + Options);
        } else {
            W += C;
        }
    }
    if (InWord) Out.push_back(TFixtures::Get().Expand(W));
    return Out;
}

TJob JobOf(const TScene& Scene) {
    std::vector<std::string> Args = Words(Scene.Options);
    Args.insert(Args.begin(), "kalvero-render");
    Args.insert(Args.end(), {"-o", Scene.Name + ".png"});  // --format overrides the extension
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    std::optional<TJob> Job = ParseRenderArgs(int(Argv.size()), Argv.data());
    if (!Job) throw std::runtime_error("no job");
    return *Job;
}

void Append(uint64_t& H, const uint8_t* P, size_t Size) {
    for (size_t I = 0; I < Size; ++I) H = (H ^ P[I]) * 0x100000001b3ull;
}
void Append(uint64_t& H, int32_t Value) {
    const uint8_t Bytes[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
    Append(H, Bytes, 4);
}

// The encoded file, in memory.
std::vector<uint8_t> Encoded(THeadlessArt& Art, const TJob& Job) {
    char* Buffer = nullptr;
    size_t Size = 0;
    std::FILE* Memory = open_memstream(&Buffer, &Size);
    if (!Memory) throw std::bad_alloc();
    TExportOptions Options = Job.Export;
    Options.Writer.Stream = Memory;
    std::exception_ptr Failed;
    try {
        Art.Export(Job.Output, Job.Format, Options);
    } catch (...) {
        Failed = std::current_exception();
    }
    std::fclose(Memory);
    std::vector<uint8_t> Bytes(Buffer, Buffer + Size);
    std::free(Buffer);
    if (Failed) std::rethrow_exception(Failed);
    return Bytes;
}

std::string Hex(uint64_t H) {
    char Text[17];
    std::snprintf(Text, sizeof Text, "%016llx", static_cast<unsigned long long>(H));
    return Text;
}

class PinnedScene : public ::testing::TestWithParam<TScene> {};

TEST_P(PinnedScene, DrawsThePixelsItWasPinnedWith) {
    const TScene& Scene = GetParam();
    const TJob Job = JobOf(Scene);
    // As kalvero-render draws one image: the seed and alignment, then the settings.
    THeadlessArt Art(Job.Canvas);
    RandSeed() = Job.Seed;
    Art.Label().Effect().SetAlignment(Job.Align);
    Art.Apply(JobSettings(Job));
    EXPECT_TRUE(Art.Warnings().empty()) << Scene.Name << ": " << Art.Warnings().front();

    const TRgbaImage Pixels = CaptureLabelWithAlpha(Art.Label());
    uint64_t H = 0xcbf29ce484222325ull;
    Append(H, Pixels.Width);
    Append(H, Pixels.Height);
    Append(H, Pixels.Pixels.data(), Pixels.Pixels.size());
    if (Job.Format != TExportFormat::efPng) {
        const std::vector<uint8_t> File = Encoded(Art, Job);
        Append(H, File.data(), File.size());
    }
    const std::string Got = Hex(H);
    if (std::getenv("KALVERO_REPIN")) {
        TFixtures::Get().Repin(Scene.Name, Got);
        return;
    }
    if (Got == Scene.Hash) return;
    const std::filesystem::path Kept = std::filesystem::temp_directory_path() / "kalvero_pinned_scenes";
    std::filesystem::create_directories(Kept);
    const std::string Image = (Kept / (Scene.Name + ExportExtension(Job.Format))).string();
    Art.Export(Image, Job.Format, Job.Export);
    ADD_FAILURE() << "scene " << Scene.Name << " (" << Scene.Options << ")\n  got      " << Got << "\n  expected "
                  << Scene.Hash << "\n  image    " << Image
                  << "\nA change meant to move these pixels repins with KALVERO_REPIN=1 (see the test's header).";
}

// An unreadable table gives no scenes; PinnedSceneTable then fails with why.
std::vector<TScene> Table() {
    try {
        return ReadTable();
    } catch (const std::exception&) {
        return {};
    }
}

INSTANTIATE_TEST_SUITE_P(Pinned, PinnedScene, ::testing::ValuesIn(Table()),
                         [](const ::testing::TestParamInfo<TScene>& Info) { return Info.param.Name; });

// Names unique, hashes well formed, every line's options parse.
TEST(PinnedSceneTable, IsWellFormed) {
    const std::vector<TScene> Scenes = ReadTable();
    ASSERT_FALSE(Scenes.empty());
    std::map<std::string, int> Seen;
    for (const TScene& S : Scenes) {
        SCOPED_TRACE(S.Name);
        EXPECT_EQ(++Seen[S.Name], 1) << "named twice";
        const bool Hex = S.Hash.size() == 16 && S.Hash.find_first_not_of("0123456789abcdef") == std::string::npos;
        EXPECT_TRUE(Hex || S.Hash == "-") << S.Hash;
        EXPECT_NO_THROW(JobOf(S));
    }
}

}  // namespace
