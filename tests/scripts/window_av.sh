#!/usr/bin/env bash
# Picture and sound in a window (Xvfb; SDL's "disk" sound driver, which plays into a
# file at about real time): a sound delay moves only the sound. Two runs, with
# --audio-delay 0 and 600: the sound in the second starts 600 ms later in the
# device's output (give or take the difference in start-up time: SDL writes silence
# while the device waits for the music to start), within each run the picture of a
# cue comes when its sound leaves the device less the delay (the show's timeline did
# not move with the sound), the frame log carries for each refresh that first shows a
# cue when its sound left the device and when the picture reached the screen, and the
# run ends with one summary line.
#
# What a loaded host changes, and how this test tells: the disk driver sleeps a whole
# buffer after each write, so under load it plays slower than the wall clock and the
# cues (which follow what the device has played) come at later refreshes from run to
# run. So the runs are not compared refresh by refresh; each run's own picture-to-sound
# lag is. A run whose frame log marks late refreshes, or whose sound device was fed
# late (its "fed late" line), fell behind: that try is repeated (four in all), and a
# failure says whether the program or the host was at fault.
set -euo pipefail
. "$(dirname "$0")/../support/xvfb.sh"
tarni=$1
build=$2
data=$build/data
work=$(mktemp -d)
xvfb_pid=
trap 'stop_xvfb; rm -rf "$work"' EXIT
start_xvfb
cd "$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
# The device's output: 16-bit stereo at 44.1 kHz; where the sound begins.
first_sound() { od -An -v -td2 -w4 "$1" | awk '$1 != 0 || $2 != 0 { print NR - 1; exit }' || true; }
# Median of screen minus sound (ms) over the cue lines of a window run's frame log.
median_lag() {
    awk 'NR > 1 && $11 != "-" { print $12 - $11 }' "$1" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "none" }'
}
# Where the host fell behind in a run: "" if nowhere.
host_behind() {
    local run=$1
    awk 'NR > 1 && $13 > 0 { printf "the host fell behind by %s ms at refresh %s", $13, $1; exit }' \
        "live$run.log"
    grep -o "the sound device was fed late .* (by up to [0-9.]* ms)" "err$run.txt" || true
}

# One try: both runs, then the checks. Prints what failed; status 0 pass, 1 the
# program's fault (the runs were on time), 3 the host fell behind.
try_once() {
    for delay in 0 600; do
        DISPLAY=$display SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound$delay.raw \
            "$tarni" --data "$data" --device sdl --scale 1 --until 700 --audio-delay $delay \
            --frame-log live$delay.log </dev/null >/dev/null 2>err$delay.txt ||
            { echo "the run with --audio-delay $delay failed: $(grep tarni: err$delay.txt)"; return 1; }
    done
    # The frame log of a window run: the sound and screen instants, then late_ms.
    local run
    for run in 0 600; do
        head -1 live$run.log |
            grep -qx "frame time_ms mode cue0 cue1 cue2 cue3 cue5 cue7 hash sound_ms screen_ms late_ms" ||
            { echo "header: $(head -1 live$run.log)"; return 1; }
        awk 'NR > 1 && NF != 13 { bad++ } END { exit bad > 0 }' live$run.log ||
            { echo "lines without 13 columns in the run with delay $run"; return 1; }
    done
    grep -q "^tarni: picture and sound: [0-9]* cues, .* sound delayed by 600.0 ms at the end (as given)$" \
        err600.txt || { echo "no summary line: $(grep tarni: err600.txt)"; return 1; }
    grep "^tarni: picture and sound" err600.txt
    local behind="$(host_behind 0)$(host_behind 600)"
    local a b lag0 lag600 problem=""
    a=$(first_sound sound0.raw)
    b=$(first_sound sound600.raw)
    lag0=$(median_lag live0.log)
    lag600=$(median_lag live600.log)
    echo "sound begins at frame $a (no delay) and $b (600 ms); screen minus sound: $lag0 ms and $lag600 ms"
    local cues
    cues=$(awk 'NR > 1 && $11 != "-"' live600.log | wc -l)
    if [ "$cues" -lt 3 ] || [ "$lag0" = none ]; then
        problem="fewer than 3 cues heard and shown"
    elif [ $((b - a)) -lt 22050 ] || [ $((b - a)) -gt 30870 ]; then
        problem="the delay moved the sound by $((b - a)) frames, not 26460 (600 ms)"
    # Without a delay the picture meets its sound (the sync's own figures are measured
    # elsewhere); with 600 ms the sound follows the picture by about that much. Had
    # the timeline moved with the sound, its pictures would come with the late sound.
    elif ! awk -v a="$lag0" -v b="$lag600" 'BEGIN { d = a - b; exit !(a > -150 && a < 150 && d > 450 && d < 750) }'; then
        problem="the show's timeline moved with the sound (screen minus sound $lag0 ms without a delay, $lag600 ms with 600 ms)"
    fi
    [ -z "$problem" ] && return 0
    if [ -n "$behind" ]; then
        echo "$problem; $behind"
        return 3
    fi
    echo "$problem, while on time"
    return 1
}

for try in 1 2 3 4; do
    status=0
    try_once || status=$?
    [ $status -eq 0 ] && exit 0
    [ $status -eq 3 ] || { echo "FAIL: the program is at fault (try $try)"; exit 1; }
    echo "(try $try of 4: the host fell behind)"
done
echo "FAIL: the host fell behind in every try"
exit 1
