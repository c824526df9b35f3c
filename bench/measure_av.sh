#!/usr/bin/env bash
# Measures picture and sound together: the whole show plays in a window on Xvfb with
# SDL's dummy sound device and a frame log, and the show's own summary line (how far
# each cue's picture reached the screen from its delayed sound) is printed per run.
#
#   bench/measure_av.sh BUILD_DIR [OTHER_TARNI]
#
# With OTHER_TARNI (say the previous build's binary) the two play in turn, A B A B ...,
# RUNS times each (default 2). Each run takes the show's length (about 4 minutes).
# Extra options for tarni go in TARNI_OPTS (e.g. TARNI_OPTS="--until 4200").
# SDL's dummy device plays 512 frames per 11 ms sleep, about 4.7% fast, so the 70 Hz
# clock and the refresh drift apart in 0.3 s instead of 12 s as with a real device.
set -euo pipefail
build=$(cd "${1:?usage: bench/measure_av.sh BUILD_DIR [OTHER_TARNI]}" && pwd)
other=${2:-}
runs=${RUNS:-2}
tarni=$build/tarni
data=$build/data
for f in "$tarni" "$data/tarni.dat" "$data/tarni.XM" ${other:+"$other"}; do
    [ -e "$f" ] || { echo "measure_av.sh: $f is missing" >&2; exit 2; }
done
command -v Xvfb >/dev/null && command -v xwd >/dev/null ||
    { echo "measure_av.sh: needs Xvfb and xwd (apt-get install xvfb x11-apps)" >&2; exit 2; }
. "$(dirname "$0")/../tests/support/xvfb.sh"

work=$(mktemp -d)
xvfb_pid=
show_pid=
stop() {
    [ -n "$show_pid" ] && kill "$show_pid" 2>/dev/null
    kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
start_xvfb 1280x1024x24

# One run of BIN: prints its summary line.
measure() {
    # shellcheck disable=SC2086
    DISPLAY=$display SDL_AUDIODRIVER=dummy "$1" --data "$data" --device sdl \
        --frame-log "$work/frames.log" ${TARNI_OPTS:-} </dev/null >/dev/null 2>"$work/err" &
    show_pid=$!
    wait "$show_pid" || { echo "measure_av.sh: $1 failed: $(tail -1 "$work/err")" >&2; exit 1; }
    show_pid=
    grep "picture and sound" "$work/err" || echo "(no summary line)"
}

for i in $(seq "$runs"); do
    echo "run $i, this build: $(measure "$tarni")"
    [ -n "$other" ] && echo "run $i, $other: $(measure "$other")"
done
