// The service's one door into the engine: a request's format, query and
// document made into a render plan, the plan rendered and encoded, and what
// the page and clients are told about fonts and settings. Every call into
// core/ is in Engine.cpp, so the rest of serve/ knows nothing of the settings
// value or the label.
//
// A plan is what kalvero-render would draw for the same options: the query's
// parameters are its image options by their long names ("stroke-color"),
// applied as a CSV row's cells are (switches 0 or 1, a bare "shadow" is 1),
// on top of the document when there is one, else of the editor's start-up
// settings. What the service adds is refusal: font files and paths, textures
// outside the textures folder, texts and images past the limits.
//
// Plans are immutable and may be rendered on any thread; each render draws on
// a label of its own, its random draws starting from the plan's seed.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "serve/Query.h"

namespace kalvero::serve {

// A request the service refuses: the status to answer (400, 404, 413) and a
// message of one line for the body, the command line's own where it has one.
class ERequestError : public std::runtime_error {
public:
    ERequestError(int Status, const std::string& Message) : std::runtime_error(Message), FStatus(Status) {}
    int Status() const { return FStatus; }

private:
    int FStatus;
};

struct TEngineLimits {
    int64_t MaxPixels = int64_t(4096) * 4096;
    size_t MaxText = 1000;    // characters (code points) of the text, line breaks included
    std::string TexturesDir;  // where texture=NAME is looked up; empty: no textures
};

class TRenderPlan;

struct TPlanned {
    std::shared_ptr<const TRenderPlan> Plan;
    // Every input of the render spelt out in one text: the settings after the
    // options, the image options, the format, the program's version and the
    // identity of the font and texture files drawn from. Equal texts give
    // equal bytes.
    std::string Canonical;
    std::string MimeType;
};

struct TRendered {
    std::string Bytes;  // the encoded image
    int32_t Width = 0;
    int32_t Height = 0;
};

// Whether "/render.<Extension>" names an export format ("png", "jpg",
// "jpeg", ...), and its media type.
bool IsImageExtension(const std::string& Extension);
std::string MimeTypeOf(const std::string& Extension);

// The plan for a render in the format of Extension from Query (the parameter
// "sig" is left to the caller) on top of Document when given (an .art text).
// Raises ERequestError: 404 for an unknown format, 400 for an unknown or bad
// option, a font file or path, a texture not in the folder, a document that
// is no document; 413 for a text past MaxText or a fixed size past MaxPixels.
TPlanned PlanRender(const std::string& Extension, const std::vector<TQueryParam>& Query, const std::string* Document,
                    const TEngineLimits& Limits);

// Raises ERequestError 413 when the image a plan fits to its text would have
// more than MaxPixels pixels, from the text's measure and the effects'
// margins, before anything is drawn. Cheap beside a render, dearer than
// PlanRender: a cached image need not be checked again.
void CheckImageSize(const TRenderPlan& Plan, const TEngineLimits& Limits);

// Renders and encodes the plan. Raises ERequestError 413 for an image past
// MaxPixels after all and for a text the engine finds too large, 400 for
// anything else the engine refuses (an unreadable texture).
TRendered RenderPlan(const TRenderPlan& Plan, const TEngineLimits& Limits);

// The installed families, as GET /fonts and the font= parameter know them.
const std::vector<std::string>& FontFamilies();

// The settings the page builds its controls from, as JSON: an array of
// {"name", "type", "group", "default", "help", and per type "min", "max",
// "choices"}, in the order the page shows them; "requires" names the setting
// without which one draws nothing (shadow-color: shadow). Types: text, font,
// flag, number, color, choice, texture (a choice of Textures).
std::string SettingsJson(const std::vector<std::string>& Textures);

// The picture files of the textures folder, by name, sorted.
std::vector<std::string> TextureNames(const std::string& Folder);

// Loads what the first render would otherwise wait for (the font list).
void WarmUp();

}  // namespace kalvero::serve
