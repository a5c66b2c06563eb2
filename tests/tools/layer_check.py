#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, from the bottom: the folders of platform/ in their order, then
render/, core/, lib/, python/, serve/, editor/ and app/. A file may include
headers of its own layer and of the layers below; tests, benchmarks, fuzz
targets and build tools sit above them all. The build's include paths
already keep render/ out of core/ and so on; this check also keeps the order
inside platform/ and names every climbing include at once.

Usage: layer_check.py [SOURCE_ROOT]
"""
import pathlib
import re
import sys

LAYERS = [
    "platform/base",
    "platform/io",
    "platform/kernels",
    "platform/raster",
    "platform/codecs",
    "platform/text",
    "platform/controls",
    "render",
    "core",
    "lib",
    "python",
    "serve",
    "editor",
    "app",
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The index of the layer a path inside the tree belongs to, or None."""
    for index in range(len(LAYERS) - 1, -1, -1):
        if path == LAYERS[index] or path.startswith(LAYERS[index] + "/"):
            return index
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2])
    climbs = []
    for source in sorted(root.rglob("*")):
        if source.suffix not in (".h", ".cpp") or not source.is_file():
            continue
        relative = source.relative_to(root).as_posix()
        own = layer_of(relative)
        if own is None:
            if relative.startswith("platform/"):
                climbs.append(f"{relative}: lies in no folder of platform/'s layers")
            continue
        for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target is not None and target > own:
                climbs.append(f"{relative}:{number}: includes {match.group(1)}, "
                              f"which is in {LAYERS[target]}/, above {LAYERS[own]}/")
            elif target is None and match.group(1).startswith("platform/"):
                climbs.append(f"{relative}:{number}: includes {match.group(1)}, which is in no folder of "
                              "platform/'s layers (add the folder to LAYERS in this script)")
    for climb in climbs:
        print(climb)
    if climbs:
        print(f"layer_check: {len(climbs)} include(s) climb a layer")
        return 1
    print("layer_check: every include stays in its layer or goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
