#!/usr/bin/env bash
# Measures the program's speed goals on the default data set, as whole processes:
#   1. the whole-show offline render (every refresh in frames.log with its hash,
#      audio mixed, no PNGs) as a real-time factor, show duration / wall time, the
#      median of RUNS (goal: at least 100x); with the refreshes whose picture changed
#      (each hashed once; none is converted to RGB without PNGs or a video);
#   2. start-up, launch to the first frame: --render OUT --until 1 --frames none as a
#      whole process (loading, tables, module, first refresh and the shut-down), the
#      median of 15 (goal: at most 30 ms);
#   3. CPU use of real-time headless playback over the whole show, without sound and
#      with SDL audio (SDL's dummy driver where no sound card is), as a share of one
#      core (goal: at most 1.5% each). Give SECONDS to measure only the show's start.
#      Give OTHER_TARNI (another build's program) to run it side by side with this
#      build in each mode and print the ratio: the host's speed moves single runs by a
#      quarter, a pair run together far less.
#   bench/measure.sh BUILD_DIR [RUNS] [SECONDS] [OTHER_TARNI]
set -euo pipefail
build=$(cd "${1:?usage: bench/measure.sh BUILD_DIR [RUNS] [SECONDS] [OTHER_TARNI]}" && pwd)
runs=${2:-5}
seconds=${3:-}
other=${4:-}
[ -z "$other" ] || [ -x "$other" ] || { echo "measure.sh: $other is not a program" >&2; exit 2; }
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
# The median and range of the numbers on stdin.
median() { sort -n | awk '{ t[NR] = $1 } END { printf "%s (range %s-%s)", t[int((NR + 1) / 2)], t[1], t[NR] }'; }

walls=()
for _ in $(seq "$runs"); do
    read -r wall _ _ < <(timed "$tarni" --data "$data" --render "$out/render" --frames none)
    walls+=("$wall")
done
show_ms=$(tail -1 "$out/render/frames.log" | awk '{print $2}')
factors=$(for w in "${walls[@]}"; do awk -v w="$w" -v ms="$show_ms" 'BEGIN { printf "%.1f\n", (ms / 1000 + 1 / 70.086) / w }'; done)
echo "whole-show render, median of $runs: $(echo "$factors" | median)x real time" \
     "($(printf '%s\n' "${walls[@]}" | median) s wall)"
awk 'NR > 1 { n++; if ($10 != last) changed++; last = $10 }
     END { printf "  refreshes in frames.log: %d, with a changed picture: %d (hashed once each, none converted to RGB)\n", n, changed }' \
    "$out/render/frames.log"

startups=$(for _ in $(seq 15); do
    read -r wall _ _ < <(timed "$tarni" --data "$data" --render "$out/first" --frames none --until 1)
    awk -v w="$wall" 'BEGIN { printf "%.0f\n", w * 1000 }'
done)
echo "start-up to the first frame (--until 1 --frames none), median of 15: $(echo "$startups" | median) ms"

limit=()
[ -n "$seconds" ] && limit=(--until "$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 70.086 }')")
# CPU seconds (user + system) and wall seconds of one headless run, as "cpu wall".
cpu_of() {
    read -r wall user sys < <(timed "$@" --data "$data" --headless "${limit[@]}")
    awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f %.3f\n", u + s, w }'
}
playback() {
    local label=$1
    shift
    if [ -z "$other" ]; then
        read -r cpu wall < <(cpu_of "$tarni" "$@")
        awk -v l="$label" -v w="$wall" -v c="$cpu" 'BEGIN {
            printf "real-time playback, headless, %s: %.1f s wall, %.2f s CPU: %.2f%% of one core\n",
                l, w, c, 100 * c / w }'
        return
    fi
    cpu_of "$other" "$@" >"$out/other" &
    local pid=$!
    read -r cpu wall < <(cpu_of "$tarni" "$@")
    wait "$pid"
    read -r ocpu owall <"$out/other"
    awk -v l="$label" -v w="$wall" -v c="$cpu" -v ow="$owall" -v oc="$ocpu" 'BEGIN {
        printf "real-time playback, headless, %s: %.2f%% of one core, beside the other build %.2f%%: ratio %.2f\n",
            l, 100 * c / w, 100 * oc / ow, (c / w) / (oc / ow) }'
}
playback "no sound" --device none
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} playback "SDL audio" --device sdl
