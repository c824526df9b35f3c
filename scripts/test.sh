#!/usr/bin/env bash
# Builds everything and runs the tests. --sanitize runs them in the ASan+UBSan build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=release
if [ "${1:-}" = "--sanitize" ]; then preset=asan; fi
"$root/scripts/deps.sh" test
cmake --preset "$preset" -S "$root" >/dev/null
cmake --build "$root/build/$preset"
cd "$root"
ctest --preset "$preset"
