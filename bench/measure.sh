#!/usr/bin/env bash
# Measures the program's three speed goals on the default data set:
#   1. the whole-show offline render (every refresh hashed, audio mixed, no PNGs)
#      as a real-time factor: show duration / wall time (goal: at least 30);
#   2. start-up from launch to the first frame, median of 9 runs of --until 0
#      (goal: under 200 ms; the time includes the shut-down);
#   3. CPU use of real-time playback, headless without sound, as a share of one core
#      over the first SECONDS of the show (default 60; goal: under 5%).
#   bench/measure.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(cd "${1:?usage: bench/measure.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
tarni="$build/tarni"
data="$build/data"
for f in "$tarni" "$data/tarni.dat" "$data/tarni.XM"; do
    [ -e "$f" ] || { echo "measure.sh: $f is missing (build the tarni and data targets)" >&2; exit 2; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
TIMEFORMAT='%R %U %S'

# Wall, user and system seconds of one command (its output discarded).
timed() { { time "$@" >/dev/null 2>&1; } 2>&1 | tail -1; }

read -r wall user sys < <(timed "$tarni" --data "$data" --render "$out/render" --frames none)
show_ms=$(tail -1 "$out/render/frames.log" | awk '{print $2}')
awk -v w="$wall" -v u="$user" -v s="$sys" -v ms="$show_ms" 'BEGIN {
    show = ms / 1000 + 1 / 70.086
    printf "whole-show render: %.1f s of show in %.2f s wall (%.2f s CPU): %.1fx real time\n",
        show, w, u + s, show / w }'

# Launch to exit with --until 0: start-up, the first frame, then every remaining
# part returning at once and the shut-down, so an upper bound of start-up. On the
# virtual clock (--render) the parts' keyboard polls cost nothing; in real time each
# poll lets about a millisecond pass, which adds the exit's polls to the figure.
median_ms() {
    local times=()
    for _ in 1 2 3 4 5 6 7 8 9; do
        read -r wall _ _ < <(timed "$@")
        times+=("$wall")
    done
    printf '%s\n' "${times[@]}" | sort -n |
        awk '{ t[NR] = $1 } END { printf "median %.0f ms, range %.0f-%.0f ms", t[int((NR + 1) / 2)] * 1000, t[1] * 1000, t[NR] * 1000 }'
}
echo "start-up to the first frame (launch to exit, --until 0, offline): $(median_ms "$tarni" --data "$data" --render "$out/first" --frames none --until 0)"
echo "the same in real time, headless, no sound (exit polls included): $(median_ms "$tarni" --data "$data" --headless --device none --until 0)"

refreshes=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 70.086 }')
read -r wall user sys < <(timed "$tarni" --data "$data" --headless --device none --until "$refreshes")
awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
    printf "real-time playback, headless, no sound: %.1f s wall, %.2f s CPU: %.2f%% of one core\n",
        w, u + s, 100 * (u + s) / w }'
