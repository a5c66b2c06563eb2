# Writes OUT, a C++ source holding the bytes of each of FILES (names
# separated by "|") for serve/WebFiles.h: index.html is served at "/", every
# other file at "/<name>". Run with cmake -DOUT=... -DFILES=a|b|c -P
# EmbedFiles.cmake.
string(REPLACE "|" ";" FILES "${FILES}")
set(entries "")
set(arrays "")
set(n 0)
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  get_filename_component(ext ${file} LAST_EXT)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 32 bytes, so the source stays readable to tools.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    set(type "application/octet-stream")
  endif()
  if(name STREQUAL "index.html")
    set(path "/")
  else()
    set(path "/${name}")
  endif()
  string(APPEND arrays "const unsigned char File${n}[] = {\n${bytes}\n0};\n")
  string(APPEND entries "    {\"${path}\", \"${type}\", {reinterpret_cast<const char*>(File${n}), ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Written by cmake/EmbedFiles.cmake from serve/web/; do not edit.
#include \"serve/WebFiles.h\"

namespace kalvero::serve {

namespace {

${arrays}
const TWebFile Files[] = {
${entries}};

}  // namespace

const TWebFile* FindWebFile(std::string_view Path) {
    for (const TWebFile& F : Files)
        if (F.Path == Path) return &F;
    return nullptr;
}

}  // namespace kalvero::serve
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
