#!/usr/bin/env bash
# Builds the show and its default data set (release), then plays it.
# Any arguments go to tarni (e.g. --device none, --fullscreen, --render out/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake --preset release -S "$root" >/dev/null
cmake --build "$root/build/release"
exec "$root/build/release/tarni" --data "$root/build/release/data" "$@"
