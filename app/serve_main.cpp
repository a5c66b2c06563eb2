// kalvero-serve: renders art text over HTTP, and serves the editor as a web
// page. The options here set the server's address, threads and limits; the
// server itself is serve/Server's.
//
// Exit codes: 0 stopped by SIGTERM or SIGINT, 1 the address could not be
// bound or a file named by an option could not be read, 2 bad usage.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/base/Version.h"
#include "serve/Server.h"

using namespace kalvero::serve;

namespace {

// The defaults in parentheses are written by hand, so they must be kept in step with the code:
// those of --threads, --io-threads and --queue with the end of ParseArgs, the others with the
// values a fresh TServeOptions starts with.
const char* const Usage =
    "Usage: kalvero-serve [options]\n"
    "Serves art text images over HTTP: GET /render.png?text=Sale&size=60&shadow=1\n"
    "(any option of one image of kalvero-render, by its long name; also .jpg,\n"
    ".gif, .bmp, .webp, .avif), POST /render.png with an .art document as the\n"
    "body, GET /fonts, /settings, /healthz, /metrics, and the editor as a web\n"
    "page at GET /.\n"
    "\n"
    "Options:\n"
    "  --port N                the TCP port, 0..65535 (8080); 0 picks a free one\n"
    "  --bind ADDR             the address to listen on (127.0.0.1); 0.0.0.0 or ::\n"
    "                          for every interface\n"
    "  --threads N             render threads (every core the process may use)\n"
    "  --io-threads N          threads reading and writing connections (a third\n"
    "                          of the render threads, at least 2)\n"
    "  --queue N               renders that may wait for a thread (8 per thread);\n"
    "                          past that, 429 with Retry-After\n"
    "  --timeout SECONDS       from a request's arrival to its image (10); past it,\n"
    "                          503\n"
    "  --max-pixels N          the largest image, as a count or WxH (4096x4096);\n"
    "                          past it, 413\n"
    "  --max-text N            the longest text in characters (1000); past it, 413\n"
    "  --cache-mb N            memory for encoded images, in MiB (64); 0: none\n"
    "  --max-clients N         connections open at once (1024); more wait\n"
    "  --client-timeout SECONDS\n"
    "                          to send a whole request, and to keep an idle\n"
    "                          connection (10)\n"
    "  --textures DIR          the pictures that texture=NAME may name\n"
    "  --require-signature KEYFILE\n"
    "                          render URLs must carry sig, their HMAC-SHA256 made\n"
    "                          with the key in KEYFILE; others answer 403\n"
    "  -h, --help              show this help\n"
    "  --version               show the version\n"
    "Each answer is logged on standard error: time, client, request, status,\n"
    "bytes, render time and cache. SIGTERM stops the server gracefully.\n";

// Marks a mistake in the command line itself, which main answers with exit code 2; other
// exceptions from ParseArgs end in 1. It is a std::runtime_error too, so main has to catch it
// before std::exception, or usage errors would also exit with 1.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Asks for the process's affinity mask first, so a process confined to 4 of 64 cores gets 4. The
// count of online processors serves only when that call fails, and the result is at least 1.
unsigned UsableCores() {
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) return unsigned(std::max(1, CPU_COUNT(&Set)));
    const long Online = sysconf(_SC_NPROCESSORS_ONLN);
    return Online > 0 ? unsigned(Online) : 1;
}

// Parses a decimal number and accepts it only if the whole text is used up and it lies within Min
// and Max, both included.
int64_t Whole(const std::string& Option, const std::string& Text, int64_t Min, int64_t Max) {
    char* End = nullptr;
    // strtoll reports overflow through errno and leaves it alone on success, so an older error
    // must be cleared first.
    errno = 0;
    const long long V = std::strtoll(Text.c_str(), &End, 10);
    // Empty text needs its own test: strtoll would return 0 with End at the terminator, which
    // passes wherever 0 is in range. *End refuses leftovers such as the "k" in "80k".
    if (Text.empty() || errno || *End || V < Min || V > Max)
        throw EUsage(Option + ": expected a whole number from " + std::to_string(Min) + " to " + std::to_string(Max) +
                     ", got \"" + Text + "\"");
    return V;
}

// "16777216" or "4096x4096".
int64_t Pixels(const std::string& Option, const std::string& Text) {
    const size_t X = Text.find_first_of("xX");
    // Both forms share one ceiling: each side may be at most 2^20, so the product stays within
    // 2^40 and cannot overflow.
    if (X == std::string::npos) return Whole(Option, Text, 1, int64_t(1) << 40);
    // "4096x4096" gives 16777216. A missing side, as in "x100", reaches Whole as empty text and is
    // refused, and so is "1x2x3", whose second part is "2x3".
    return Whole(Option, Text.substr(0, X), 1, 1 << 20) * Whole(Option, Text.substr(X + 1), 1, 1 << 20);
}

// Seconds with a fraction, as milliseconds.
std::chrono::milliseconds Seconds(const std::string& Option, const std::string& Text) {
    char* End = nullptr;
    const double Value = std::strtod(Text.c_str(), &End);
    // strtod also accepts "nan" and "inf"; a NaN would slip through both comparisons, hence
    // isfinite.
    if (Text.empty() || *End || !std::isfinite(Value) || Value <= 0 || Value > 3600)
        throw EUsage(Option + ": expected seconds, more than 0 and at most 3600, got \"" + Text + "\"");
    // 2.5 becomes 2500 ms. A tiny value such as 0.0001 rounds to 0 and is raised to 1 ms, so an
    // accepted time is never zero.
    return std::chrono::milliseconds(std::max<int64_t>(1, int64_t(std::llround(Value * 1000))));
}

// Returns the file's bytes without trailing line breaks, spaces and tabs; whitespace at the start
// or inside stays part of the key. Whoever signs URLs must use the key trimmed the same way.
std::string ReadKey(const std::string& File) {
    std::ifstream In(File, std::ios::binary);
    if (!In) throw std::runtime_error("cannot read the key file " + File + ": " + std::strerror(errno));
    std::ostringstream Bytes;
    Bytes << In.rdbuf();
    std::string Key = Bytes.str();
    // A key file written by echo or an editor ends in a line break, which is
    // no part of the key.
    while (!Key.empty() && (Key.back() == '\n' || Key.back() == '\r' || Key.back() == ' ' || Key.back() == '\t'))
        Key.pop_back();
    // Tested after the trimming, so a file of nothing but blank lines is refused as well.
    if (Key.empty()) throw std::runtime_error("the key file " + File + " is empty");
    return Key;
}

// The options, or nothing for --help / --version (already answered).
std::optional<TServeOptions> ParseArgs(int argc, char** argv) {
    TServeOptions O;
    const unsigned Cores = UsableCores();
    // These stay unset until the loop ends because their defaults build on each other; that way
    // the order of the options doesn't matter.
    std::optional<unsigned> Threads, IoThreads;
    std::optional<size_t> Queue;
    for (int i = 1; i < argc; ++i) {
        std::string A = argv[i];
        if (A == "-h" || A == "--help") {
            std::fputs(Usage, stdout);
            return std::nullopt;
        }
        if (A == "--version") {
            std::printf("kalvero-serve %s\n", KALVERO_VERSION);
            return std::nullopt;
        }
        if (!A.starts_with("--")) throw EUsage("unexpected argument \"" + A + "\" (see --help)");
        std::string Name = A.substr(2), Value;
        // Takes both "--port=80" and "--port 80". Only the first '=' splits, so a value may itself
        // contain one.
        if (const size_t Equals = Name.find('='); Equals != std::string::npos) {
            Value = Name.substr(Equals + 1);
            Name.erase(Equals);
        } else {
            if (i + 1 >= argc) throw EUsage("--" + Name + ": missing value");
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with "--", and the loop then skips it.
            Value = argv[++i];
        }
        const std::string Shown = "--" + Name;
        if (Name == "port") {
            O.Port = uint16_t(Whole(Shown, Value, 0, 65535));
        } else if (Name == "bind") {
            if (Value.empty()) throw EUsage(Shown + ": expected an address");
            O.Bind = Value;
        } else if (Name == "threads") {
            Threads = unsigned(Whole(Shown, Value, 1, 1024));
        } else if (Name == "io-threads") {
            IoThreads = unsigned(Whole(Shown, Value, 1, 256));
        } else if (Name == "queue") {
            Queue = size_t(Whole(Shown, Value, 0, 1000000));
        } else if (Name == "timeout") {
            O.Timeout = Seconds(Shown, Value);
        } else if (Name == "client-timeout") {
            O.ReadTimeout = Seconds(Shown, Value);
        } else if (Name == "max-pixels") {
            O.Limits.MaxPixels = Pixels(Shown, Value);
        } else if (Name == "max-text") {
            O.Limits.MaxText = size_t(Whole(Shown, Value, 1, 1000000));
        } else if (Name == "cache-mb") {
            // MiB to bytes: 64 becomes 67108864. The cast comes before the shift, so the shift is
            // done in size_t.
            O.CacheBytes = size_t(Whole(Shown, Value, 0, 1 << 20)) << 20;
        } else if (Name == "max-clients") {
            O.MaxClients = size_t(Whole(Shown, Value, 1, 1000000));
        } else if (Name == "textures") {
            // A bad folder is a std::runtime_error, not a usage error, so it exits with 1.
            // Trailing slashes are dropped, but "/" itself is kept.
            struct stat Info {};
            if (Value.empty() || stat(Value.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode))
                throw std::runtime_error("--textures: " + Value + " is no folder");
            while (Value.size() > 1 && Value.back() == '/') Value.pop_back();
            O.Limits.TexturesDir = Value;
        } else if (Name == "require-signature") {
            O.SignatureKey = ReadKey(Value);
        } else {
            throw EUsage("unknown option \"" + Shown + "\" (see --help)");
        }
    }
    // With 12 usable cores and none of the three options given: 12 render threads, 12 / 3 = 4 I/O
    // threads and a queue of 96. With 4 cores the third would be 1, so the minimum of 2 applies.
    O.Threads = Threads.value_or(Cores);
    O.IoThreads = IoThreads.value_or(std::max(2u, O.Threads / 3));
    O.Queue = Queue.value_or(size_t(O.Threads) * 8);
    return O;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<TServeOptions> Options;
    try {
        Options = ParseArgs(argc, argv);
        // The help or version text may still be buffered; flushing here turns a failed write, such
        // as to a full disk, into exit code 1.
        if (!Options) return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const EUsage& E) {
        std::fprintf(stderr, "kalvero-serve: %s\n", E.what());
        return 2;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "kalvero-serve: %s\n", E.what());
        return 1;
    }
    return RunServer(*Options);
}
