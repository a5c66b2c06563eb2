#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a distribution
# would: every file in its place, the desktop entry, the AppStream data, the
# manual pages and the MIME type valid, the programs runnable from there.
#   tests/tools/install_check.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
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

id=org.kalvero.kalvero
share=$prefix/share
for f in bin/kalvero bin/kalvero-render share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/mime/packages/$id.xml share/man/man1/kalvero.1 share/man/man1/kalvero-render.1 \
         share/doc/kalvero/LICENSE share/doc/kalvero/THIRD-PARTY.md; do
  [[ -f "$prefix/$f" ]] || { echo "FAIL: $f is not installed" >&2; fail=1; }
done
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
grep -q '<magic' "$share/mime/packages/$id.xml" || { echo "FAIL: the MIME type has no magic" >&2; fail=1; }
version=$("$prefix/bin/kalvero-render" --version)
[[ "$version" == "kalvero-render "* ]] || { echo "FAIL: kalvero-render --version says \"$version\"" >&2; fail=1; }
"$prefix/bin/kalvero-render" --text Installed -o "$prefix/x.png" 2>/dev/null ||
  { echo "FAIL: the installed kalvero-render does not render" >&2; fail=1; }
exit $fail
