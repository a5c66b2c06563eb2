#!/usr/bin/env bash
# libkalvero as a program that uses it finds it: installed into a temporary
# prefix (the library and its development files alone), c_api_test.c built
# with the flags pkg-config gives and run against the installed library, the
# header compiled as C++ too, and the CMake package found by a project of its
# own.
#   tests/lib/c_api_check.sh BUILD_DIR VERSION [COMPILER FLAGS...]
set -euo pipefail
build=$1
version=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
for component in libkalvero0 libkalvero-dev; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
pc=$(find "$prefix" -name kalvero.pc)
[[ -n "$pc" ]] || { echo "FAIL: kalvero.pc is not installed" >&2; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
[[ $(pkg-config --modversion kalvero) == "$version" ]] || { echo "FAIL: kalvero.pc's version" >&2; exit 1; }
read -r -a flags <<<"$(pkg-config --cflags --libs kalvero)"
libdir=$(pkg-config --variable=libdir kalvero)
[[ -e "$libdir/libkalvero.so.0" ]] || { echo "FAIL: no libkalvero.so.0 in $libdir" >&2; exit 1; }

cc -std=c99 -Wall -Wextra -pedantic -Werror "$@" -DKALVERO_TEST_VERSION="\"$version\"" \
  "$here/c_api_test.c" "${flags[@]}" -lpthread -o "$work/c_api_test"
printf '#include <kalvero/kalvero.h>\nint main() { return kalvero_version() == nullptr; }\n' |
  c++ -std=c++17 -Wall -Wextra -pedantic -Werror "$@" -x c++ - "${flags[@]}" -o "$work/cxx_test"
LD_LIBRARY_PATH=$libdir "$work/cxx_test"

mkdir -p "$work/project" "$work/scratch"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(UsesKalvero C)
find_package(Kalvero REQUIRED)
add_executable(uses main.c)
target_link_libraries(uses PRIVATE Kalvero::kalvero)
CMAKE
printf '#include <kalvero/kalvero.h>\nint main(void) { return kalvero_version()[0] == 0; }\n' >"$work/project/main.c"
cmake -S "$work/project" -B "$work/project/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$*" \
  -DCMAKE_EXE_LINKER_FLAGS="$*" >/dev/null ||
  { echo "FAIL: find_package(Kalvero)" >&2; exit 1; }
cmake --build "$work/project/build" >/dev/null || { echo "FAIL: a project linking Kalvero::kalvero" >&2; exit 1; }
LD_LIBRARY_PATH=$libdir "$work/project/build/uses"

LD_LIBRARY_PATH=$libdir "$work/c_api_test" "$build/kalvero-render" "$source/examples" "$work/scratch"
