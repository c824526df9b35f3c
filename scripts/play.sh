#!/usr/bin/env bash
# Builds what playing needs (release: the program, the generators and the default data
# set; no tests or benchmarks), then plays it. Any arguments go to tarni (e.g.
# --device none, --fullscreen, --render out/; a --data of your own overrides the default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
# From the source directory, where the presets are; tarni itself runs where you are.
(cd "$root" && cmake --preset play >/dev/null && cmake --build --preset play)
exec "$root/build/release/tarni" --data "$root/build/release/data" "$@"
