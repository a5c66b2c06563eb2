#!/usr/bin/env bash
# kalvero-serve under load, with wrk on loopback: distinct texts (every
# request a render, no cache hit) and one cached image, 64 connections each,
# then a longer run of distinct texts with the server's memory (RSS) before
# and after.
#
#   bench/serve_load.sh [BUILD_DIR] [SECONDS] [-- SERVER OPTIONS...]
#
# The server logs to a file in a temporary folder; wrk's threads default to
# 4 (WRK_THREADS).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
shift $(( $# < 2 ? $# : 2 ))
[[ "${1:-}" == "--" ]] && shift
command -v wrk >/dev/null || { echo "serve_load: wrk is not installed (scripts/install-deps test)" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/serve/kalvero-serve" --port 0 "$@" 2>"$work/log" &
server=$!
for _ in $(seq 100); do
  port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\)\/.*/\1/p' "$work/log")
  [[ -n "$port" ]] && break
  sleep 0.05
done
[[ -n "$port" ]] || { cat "$work/log" >&2; exit 1; }
url=http://127.0.0.1:$port
head -1 "$work/log"

# Each wrk thread asks for texts of its own: "Badge <thread>-<n>".
cat >"$work/distinct.lua" <<'LUA'
local id = 0
function setup(thread)
  id = id + 1
  thread:set("tid", id)
end
local n = 0
function request()
  n = n + 1
  return wrk.format("GET", "/render.png?text=Badge%20" .. tid .. "-" .. n)
end
LUA
rss() { awk '/^VmRSS/ {print $2 " kB"}' "/proc/$server/status"; }
threads=${WRK_THREADS:-4}

echo "== distinct texts (every request a render), 64 connections, ${seconds} s"
wrk -t"$threads" -c64 -d"${seconds}s" --latency -s "$work/distinct.lua" "$url/" | sed -n '/Latency Distribution/,$p'
echo "== one cached image, 64 connections, ${seconds} s"
curl -s -o /dev/null "$url/render.png?text=Cached"
wrk -t"$threads" -c64 -d"${seconds}s" --latency "$url/render.png?text=Cached" | sed -n '/Latency Distribution/,$p'
echo "== memory under 60 s of distinct texts"
echo "RSS before: $(rss)"
wrk -t"$threads" -c64 -d60s -s "$work/distinct.lua" "$url/" | grep -E 'Requests/sec|requests in'
echo "RSS after:  $(rss)"
