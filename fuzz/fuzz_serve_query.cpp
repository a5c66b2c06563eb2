// libFuzzer target: kalvero-serve's request parser, from a URL's query to the
// settings of a render. The input's first byte picks the format of the path
// (/render.png, .jpg, ...); the rest is the query, and what follows a NUL
// byte, when there is one, is a POSTed document under it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif

#include "serve/Engine.h"
#include "serve/Query.h"

using namespace kalvero::serve;

namespace {

void Require(bool Condition, const char* What) {
    if (Condition) return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", What);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The font list is read once per process, as the server does, and each
    // family's faces are looked up once. fontconfig loses a few blocks while
    // it loads its configuration and its faces (see scripts/lsan.supp); do it
    // here, with leak checking off, so the check covers only what the inputs
    // do.
#if __has_feature(address_sanitizer)
    __lsan::ScopedDisabler NoLeakCheck;
#endif
    WarmUp();
    for (const std::string& Family : FontFamilies())
        for (const char* Style : {"", "&bold", "&italic", "&bold&italic"}) {
            const std::string Query = "text=Kalvero%20%C3%A9&font=" + PercentEncode(Family) + Style;
            try {
                CheckImageSize(*PlanRender("png", ParseQuery(Query), nullptr, {}).Plan, {});
            } catch (const ERequestError&) {
            }
        }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0) return 0;
    static const char* const Extensions[] = {"png", "jpg", "jpeg", "gif", "bmp", "PNG", "tiff", ""};
    const std::string Extension = Extensions[Data[0] % (sizeof Extensions / sizeof *Extensions)];
    const std::string_view Rest(reinterpret_cast<const char*>(Data + 1), Size - 1);
    const size_t Nul = Rest.find('\0');
    const std::string_view Query = Rest.substr(0, Nul);
    const std::string Document(Nul == std::string_view::npos ? std::string_view() : Rest.substr(Nul + 1));

    Require(PercentDecode(PercentEncode(Query), false) == Query, "percent-encoding a query decodes back to it");
    std::vector<TQueryParam> Params;
    try {
        Params = ParseQuery(Query);
    } catch (const EQueryError&) {
        return 0;
    }
    for (const TQueryParam& P : Params)
        for (const char C : P.Name) Require(!(C >= 'A' && C <= 'Z'), "parameter names are folded to lower case");

    TEngineLimits Limits;  // no textures folder: no texture may be taken
    Limits.MaxText = 200;
    const std::string* Body = Nul == std::string_view::npos ? nullptr : &Document;
    TPlanned Planned;
    try {
        Planned = PlanRender(Extension, Params, Body, Limits);
    } catch (const ERequestError& E) {
        Require(E.Status() == 400 || E.Status() == 404 || E.Status() == 413, "refusals answer 400, 404 or 413");
        Require(*E.what() != '\0', "a refusal says why");
        return 0;
    }
    Require(IsImageExtension(Extension), "only an image format plans a render");
    Require(Planned.MimeType.starts_with("image/"), "an image is answered as one");
    // A text may spell the line (length-prefixed, it stays in the text).
    const bool Spelt = Rest.find("texture-picture=") != std::string_view::npos;
    Require(Spelt || Planned.Canonical.find("\ntexture-picture=") == std::string::npos,
            "no texture is taken without the folder");
    // The same request names the same image.
    Require(PlanRender(Extension, Params, Body, Limits).Canonical == Planned.Canonical,
            "a plan's canonical text depends on the request alone");
    try {
        CheckImageSize(*Planned.Plan, Limits);
    } catch (const ERequestError& E) {
        Require(E.Status() == 413, "an image past the limit answers 413");
    }
    return 0;
}
