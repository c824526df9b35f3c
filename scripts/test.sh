#!/usr/bin/env bash
# Builds everything and runs the tests. --sanitize runs them in the ASan+UBSan build.
# The tests run in two rounds: first everything but the real-time tests, as many at
# once as the machine has processors (TARNI_TEST_JOBS to choose), then the real-time
# tests (ctest label "realtime": a show paced by the wall clock, a window, a sound
# device) one at a time, so that no other test takes their processor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=release
if [ "${1:-}" = "--sanitize" ]; then preset=asan; fi
"$root/scripts/deps.sh" test
cmake --preset "$preset" -S "$root" >/dev/null
cmake --build "$root/build/$preset"
cd "$root"
jobs=${TARNI_TEST_JOBS:-$(nproc)}
status=0
echo "== tests, $jobs at a time (all but the real-time ones)"
ctest --preset "$preset" -LE realtime --parallel "$jobs" || status=1
echo "== real-time tests, one at a time"
# The sanitizer build is several times slower: it runs the real-time tests for their
# memory paths (window, sound device, signals), but not the one that judges the timing
# of every refresh (label timing), which the release build runs.
skip=()
[ "$preset" = asan ] && skip=(-LE timing)
ctest --preset "$preset" -L realtime "${skip[@]}" || status=1
exit $status
