#!/usr/bin/env bash
# libkalvero exports its C API and nothing else: no symbol of the engine or of
# the C++ runtime it holds, and every function of the header.
#   tests/lib/exports_check.sh LIBRARY HEADER
set -euo pipefail
library=$1
header=$2
symbols=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//')
fail=0
others=$(grep -v -e '^kalvero_' -e '^KALVERO_0$' <<<"$symbols" || true)
if [[ -n "$others" ]]; then
  echo "FAIL: libkalvero exports $(wc -l <<<"$others") symbols besides the C API, such as:" >&2
  head -5 <<<"$others" >&2
  fail=1
fi
while IFS= read -r function; do
  grep -qx "$function" <<<"$symbols" || { echo "FAIL: $function is not exported" >&2; fail=1; }
done < <(sed -nE 's/^KALVERO_API .*[ *](kalvero_[a-z_]+)\(.*/\1/p' "$header")
[[ $(objdump -p "$library" | awk '$1 == "SONAME" {print $2}') == libkalvero.so.0 ]] ||
  { echo "FAIL: the SONAME is not libkalvero.so.0" >&2; fail=1; }
exit $fail
