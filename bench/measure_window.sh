#!/usr/bin/env bash
# Measures what the window costs without a GPU: the show plays in real time in a
# window on Xvfb (Mesa's software GL underneath, as on a machine without a GPU
# driver), and the whole process's CPU time (every thread, user + system, from
# /proc) is taken over SECONDS of steady playback once the window shows the show,
# as a share of one core. The X server's own share over the same time is given too.
# Goal: at most 15% of one core for the 70 Hz picture in a 1280x1024 window.
#
#   bench/measure_window.sh BUILD_DIR [SECONDS] [OTHER_TARNI]
#
# SECONDS defaults to 15. With OTHER_TARNI (say the previous build's binary) each
# case is measured for both in turn, A B A B ..., RUNS times each (default 3), and
# the medians are printed side by side. Cases: the default window on a 1280x1024
# screen (960x720), --scale 4 (1280x960), 1280x1024 (the window resized with
# xdotool, when it is installed), and headless for reference.
set -euo pipefail
build=$(cd "${1:?usage: bench/measure_window.sh BUILD_DIR [SECONDS] [OTHER_TARNI]}" && pwd)
seconds=${2:-15}
other=${3:-}
runs=${RUNS:-3}
tarni=$build/tarni
data=$build/data
for f in "$tarni" "$data/tarni.dat" "$data/tarni.XM" ${other:+"$other"}; do
    [ -e "$f" ] || { echo "measure_window.sh: $f is missing" >&2; exit 2; }
done
command -v Xvfb >/dev/null && command -v xwd >/dev/null ||
    { echo "measure_window.sh: needs Xvfb and xwd (apt-get install xvfb x11-apps)" >&2; exit 2; }
. "$(dirname "$0")/../tests/support/xvfb.sh"
has_xdotool=0
command -v xdotool >/dev/null && has_xdotool=1

xvfb_pid=
show_pid=
stop() { [ -n "$show_pid" ] && kill "$show_pid" 2>/dev/null; kill "$xvfb_pid" 2>/dev/null; }
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
start_xvfb 1280x1024x24
tick=$(getconf CLK_TCK)

# CPU ticks (user + system, all threads) of a process so far.
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

# One run: prints "<tarni % of a core> <X server % of a core>".
measure() {
    local bin=$1 resize=$2
    shift 2
    DISPLAY=$display SDL_AUDIODRIVER=dummy "$bin" --data "$data" --device none "$@" \
        >/dev/null 2>&1 &
    show_pid=$!
    if [ "$resize" = 1 ] && [ "$#" -gt 0 ] && [ "$1" != --headless ]; then
        DISPLAY=$display timeout 10 xdotool search --sync --name "tarni - the show" \
            windowsize 1280 1024 >/dev/null 2>&1 || true
    fi
    sleep 3  # start-up, loading and the first frames are not the steady cost
    kill -0 "$show_pid" 2>/dev/null || { echo "measure_window.sh: $bin ended early" >&2; exit 1; }
    local a0 x0 w0 a1 x1 w1
    a0=$(cpu_ticks "$show_pid")
    x0=$(cpu_ticks "$xvfb_pid")
    w0=$(date +%s.%N)
    sleep "$seconds"
    a1=$(cpu_ticks "$show_pid")
    x1=$(cpu_ticks "$xvfb_pid")
    w1=$(date +%s.%N)
    kill "$show_pid"
    wait "$show_pid" 2>/dev/null || true
    show_pid=
    awk -v a="$((a1 - a0))" -v x="$((x1 - x0))" -v w0="$w0" -v w1="$w1" -v t="$tick" \
        'BEGIN { w = w1 - w0; printf "%.1f %.1f\n", 100 * a / t / w, 100 * x / t / w }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# A case: label, resize flag, options.
run_case() {
    local label=$1 resize=$2
    shift 2
    local a=() ax=() b=() bx=()
    for _ in $(seq "$runs"); do
        read -r p x < <(measure "$tarni" "$resize" "$@")
        a+=("$p") ax+=("$x")
        if [ -n "$other" ]; then
            read -r p x < <(measure "$other" "$resize" "$@")
            b+=("$p") bx+=("$x")
        fi
    done
    local line
    line=$(printf '%-34s this build %5s%% of a core (X server %s%%)' "$label:" \
        "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${ax[@]}" | median)")
    if [ -n "$other" ]; then
        line+=$(printf ', other %5s%% (X server %s%%)' "$(printf '%s\n' "${b[@]}" | median)" \
            "$(printf '%s\n' "${bx[@]}" | median)")
    fi
    echo "$line"
}

echo "window cost under Xvfb (1280x1024 screen), median of $runs runs of $seconds s each"
run_case "default window (960x720)" 0 --until 100000
run_case "--scale 4 (1280x960)" 0 --scale 4 --until 100000
if [ "$has_xdotool" = 1 ]; then
    run_case "1280x1024 window" 1 --scale 4 --until 100000
fi
run_case "headless (no window)" 0 --headless --until 100000
