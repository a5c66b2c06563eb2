#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a distribution
# would: every file in its place, the desktop entry, the AppStream data, the
# manual pages and the MIME type valid, the programs runnable from there. The
# manual pages must tell every form of the command line and every entry of a
# document, and an install must work after a build of the programs target
# alone (scripts/run).
#   tests/tools/install_check.sh BUILD_DIR
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(mktemp -d)
fresh=$(mktemp -d)
trap 'rm -rf "$prefix" "$fresh"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
check() {  # check WHAT COMMAND...: runs the command, says what failed
  local what=$1
  shift
  if ! out=$("$@" 2>&1); then
    echo "FAIL: $what" >&2
    printf '%s\n' "$out" >&2
    fail=1
  elif [[ -n "$out" && "$what" == man* ]]; then
    echo "FAIL: $what: warnings" >&2
    printf '%s\n' "$out" >&2
    fail=1
  fi
}
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (scripts/install-deps test installs it)" >&2; exit 1; }; }
need desktop-file-validate
need appstreamcli
need groff
need xmllint
need python3

id=org.kalvero.kalvero
share=$prefix/share
for f in bin/kalvero bin/kalvero-render share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/mime/packages/$id.xml share/man/man1/kalvero.1 share/man/man1/kalvero-render.1 \
         share/doc/kalvero/LICENSE share/doc/kalvero/THIRD-PARTY.md bin/kalvero-serve share/man/man1/kalvero-serve.1 \
         lib/systemd/system/kalvero-serve.service; do
  [[ -f "$prefix/$f" ]] || { echo "FAIL: $f is not installed" >&2; fail=1; }
done
# The library with its development files, and the Python module where it was built.
for f in lib/libkalvero.so.0 lib/libkalvero.so include/kalvero/kalvero.h lib/pkgconfig/kalvero.pc \
         lib/cmake/Kalvero/KalveroConfig.cmake; do
  [[ -e "$prefix/$f" ]] || { echo "FAIL: $f is not installed" >&2; fail=1; }
done
if compgen -G "$build/python/kalvero*.so" >/dev/null; then
  LD_LIBRARY_PATH=$prefix/lib PYTHONPATH=$(echo "$prefix"/lib/python3*/dist-packages) /usr/bin/python3 -c \
    'import kalvero; kalvero.render("Installed")' || { echo "FAIL: the installed Python module does not render" >&2; fail=1; }
fi
for size in 16 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/$id.png
  if [[ ! -f "$icon" ]]; then
    echo "FAIL: no ${size}x${size} icon" >&2
    fail=1
    continue
  fi
  # The PNG header's width and height, big-endian at bytes 16 and 20.
  dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [[ "$dims" == "${size}x${size}" ]] || { echo "FAIL: the ${size}x${size} icon is $dims" >&2; fail=1; }
done

check "desktop entry" desktop-file-validate "$share/applications/$id.desktop"
check "AppStream metainfo" appstreamcli validate --pedantic --no-net "$share/metainfo/$id.metainfo.xml"
check "MIME type" xmllint --noout "$share/mime/packages/$id.xml"
check "man page kalvero.1" groff -man -z -ww "$share/man/man1/kalvero.1"
check "man page kalvero-render.1" groff -man -z -ww "$share/man/man1/kalvero-render.1"
check "man page kalvero-serve.1" groff -man -z -ww "$share/man/man1/kalvero-serve.1"
# The unit runs the installed program, sandboxed as systemd allows.
unit=$prefix/lib/systemd/system/kalvero-serve.service
for line in "ExecStart=$prefix/bin/kalvero-serve " DynamicUser=yes ProtectSystem=strict PrivateTmp=yes \
            NoNewPrivileges=yes MemoryMax=; do
  grep -q "^$line" "$unit" || { echo "FAIL: kalvero-serve.service lacks $line" >&2; fail=1; }
done
grep -q '<magic' "$share/mime/packages/$id.xml" || { echo "FAIL: the MIME type has no magic" >&2; fail=1; }

version=$("$prefix/bin/kalvero-render" --version)
[[ "$version" == "kalvero-render "* ]] || { echo "FAIL: kalvero-render --version says \"$version\"" >&2; fail=1; }
"$prefix/bin/kalvero-render" --text Installed -o "$prefix/x.png" 2>/dev/null ||
  { echo "FAIL: the installed kalvero-render does not render" >&2; fail=1; }
# The preset looks, each beside the install's programs, where they are read.
while IFS= read -r preset; do
  [[ -f "$share/kalvero/presets/$preset.art" ]] || { echo "FAIL: the preset $preset is not installed" >&2; fail=1; }
done < <("$prefix/bin/kalvero-render" --list-presets)
[[ -n "$("$prefix/bin/kalvero-render" --list-presets)" ]] || { echo "FAIL: no presets listed" >&2; fail=1; }
cp "$share/kalvero/presets/gold.art" "$prefix/gold.art.saved"
printf '[extra]\r\nStrokeWidth=9\r\n' >"$share/kalvero/presets/gold.art"
"$prefix/bin/kalvero-render" --preset gold --save-art "$prefix/gold-applied.art" ||
  { echo "FAIL: the installed kalvero-render does not apply a preset" >&2; fail=1; }
grep -q '^StrokeWidth=9' "$prefix/gold-applied.art" ||
  { echo "FAIL: the installed kalvero-render does not read the installed presets" >&2; fail=1; }
mv "$prefix/gold.art.saved" "$share/kalvero/presets/gold.art"

# kalvero-render(1)'s synopsis shows each usage line of --help.
synopsis=$(groff -man -Tascii -rLL=200n -P-cbou "$share/man/man1/kalvero-render.1" |
           sed -n '/^SYNOPSIS/,/^DESCRIPTION/s/^ *//p')
while IFS= read -r form; do
  grep -qxF -- "$form" <<<"$synopsis" || { echo "FAIL: kalvero-render(1) lacks \"$form\"" >&2; fail=1; }
done < <("$prefix/bin/kalvero-render" --help | sed -nE '/^(Usage:)? +kalvero-render/s/^(Usage:)? +//p')
# kalvero(1) names every section of a document and sets every key in bold:
# those of a document with every section (a layer effect on) and a text of
# two lines.
"$prefix/bin/kalvero-render" --text $'Two\nlines' --stroke 1 --save-art "$prefix/every.art"
while IFS= read -r section; do
  grep -qF -- "$section" "$share/man/man1/kalvero.1" || { echo "FAIL: kalvero(1) lacks $section" >&2; fail=1; }
done < <(grep -E '^\[' "$prefix/every.art" | tr -d '\r')
while IFS= read -r key; do
  grep -qE "^\.BR? $key( |\$)" "$share/man/man1/kalvero.1" || { echo "FAIL: kalvero(1) lacks $key" >&2; fail=1; }
done < <(sed -nE 's/^([A-Za-z]+)=.*/\1/p' "$prefix/every.art")

# An install after scripts/run, which builds the programs target alone: what
# the install copies from the build folder is either written when the build
# is configured or made by a target that building programs builds. CMake's
# file API of a fresh configure tells the install's files, the targets'
# dependencies and which files each target's custom commands make.
mkdir -p "$fresh/.cmake/api/v1/query"
touch "$fresh/.cmake/api/v1/query/codemodel-v2"
cmake -S "$source" -B "$fresh" -DKALVERO_BUILD_TESTS=OFF -DKALVERO_BUILD_BENCH=OFF >/dev/null
python3 - "$fresh" <<'PY' || fail=1
import glob, json, os, sys

build = sys.argv[1]
reply = os.path.join(build, ".cmake/api/v1/reply")
load = lambda name: json.load(open(os.path.join(reply, name)))
model = load(os.path.basename(glob.glob(os.path.join(reply, "codemodel-v2-*.json"))[0]))["configurations"][0]
targets = {t["id"]: load(t["jsonFile"]) for t in model["targets"]}
todo = [i for i, t in targets.items() if t["name"] == "programs"]
built = set()
while todo:
    i = todo.pop()
    if i not in built:
        built.add(i)
        todo += [d["id"] for d in targets[i].get("dependencies", [])]
made = {s["path"][: -len(".rule")] for i in built for s in targets[i].get("sources", []) if s["path"].endswith(".rule")}
failed = False
for d in model["directories"]:
    for installer in load(d["jsonFile"]).get("installers", []):
        if installer["type"] == "target":
            if installer["targetId"] not in built:
                print(f"FAIL: building the programs target does not build {installer['paths'][0]}, which the install needs",
                      file=sys.stderr)
                failed = True
            continue
        for path in installer.get("paths", []):
            path = path if isinstance(path, str) else path["from"]
            if os.path.isabs(path) and path.startswith(build + "/") and not os.path.exists(path) and path not in made:
                print(f"FAIL: building the programs target does not make {os.path.relpath(path, build)}, "
                      "which the install needs", file=sys.stderr)
                failed = True
sys.exit(failed)
PY
exit $fail
