// The web page's files, built into the program from serve/web/ (a build step
// writes their bytes into a source file): nothing is read from disk or
// fetched from elsewhere when the page is served.
#pragma once

#include <string_view>

namespace kalvero::serve {

struct TWebFile {
    std::string_view Path;  // as requested: "/" for the page, "/app.js"
    std::string_view Type;  // its media type
    std::string_view Bytes;
};

// The file served at Path, or nullptr.
const TWebFile* FindWebFile(std::string_view Path);

}  // namespace kalvero::serve
