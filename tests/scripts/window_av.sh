#!/usr/bin/env bash
# Picture and sound in a window (Xvfb; SDL's "disk" sound driver, which plays into a
# file at about real time): a sound delay moves only the sound. Two runs, with
# --audio-delay 0 and 600: the sound in the second starts 600 ms later in the
# device's output (give or take the difference in start-up time: SDL writes silence
# while the device waits for the music to start), the show's counters change at the same refreshes in both,
# the frame log carries for each refresh that first shows a cue when its sound left
# the device and when the picture reached the screen, and the run ends with one
# summary line.
set -euo pipefail
. "$(dirname "$0")/../support/xvfb.sh"
tarni=$1
build=$2
data=$build/data
work=$(mktemp -d)
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
# The first cues of the show come within its first 700 refreshes.
for delay in 0 600; do
    DISPLAY=$display SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound$delay.raw \
        "$tarni" --data "$data" --device sdl --scale 1 --until 700 --audio-delay $delay \
        --frame-log live$delay.log </dev/null >/dev/null 2>err$delay.txt
done
# The device's output: 16-bit stereo at 44.1 kHz; where the sound begins.
first_sound() { od -An -v -td2 -w4 "$1" | awk '$1 != 0 || $2 != 0 { print NR - 1; exit }' || true; }
a=$(first_sound sound0.raw)
b=$(first_sound sound600.raw)
echo "sound begins at frame $a (no delay) and $b (600 ms)"
[ $((b - a)) -ge 22050 ] && [ $((b - a)) -le 30870 ] ||
    fail "the delay moved the sound by $((b - a)) frames, not 26460 (600 ms)"
# The show's timeline is the same: each counter change within a few refreshes (the
# disk driver's pace wanders by some 5 refreshes between runs), not 42 refreshes late.
firsts() { awk 'NR > 1 { key = $4 "_" $5 "_" $6; if (!(key in seen)) { seen[key] = 1; print key, $1 } }' "$1" | sort; }
join <(firsts live0.log) <(firsts live600.log) > both.txt
echo "counter changes: $(wc -l < both.txt), refresh differences: $(awk '{ printf "%d ", $3 - $2 }' both.txt)"
[ "$(wc -l < both.txt)" -ge 4 ] || fail "too few counter changes to compare"
awk '{ d = $3 - $2; if (d < -14 || d > 14) bad++ } END { exit bad > 0 }' both.txt ||
    fail "the show's timeline moved with the sound"
# The frame log of a window run: two more columns, and both instants on cue lines.
head -1 live600.log | grep -qx "frame time_ms mode cue0 cue1 cue2 cue3 cue5 cue7 hash sound_ms screen_ms" ||
    fail "header: $(head -1 live600.log)"
awk 'NR > 1 && NF != 12 { bad++ } END { exit bad > 0 }' live600.log || fail "lines without 12 columns"
awk 'NR > 1 && $11 != "-" { print $11 - $12 }' live600.log | sort -n > lags.txt
echo "sound minus screen on the cue lines (ms): $(tr '\n' ' ' < lags.txt)"
[ "$(wc -l < lags.txt)" -ge 3 ] || fail "fewer than 3 cues heard and shown"
awk '{ v[NR] = $1 } END { exit !(v[int((NR + 1) / 2)] > 400) }' lags.txt ||
    fail "with 600 ms of delay the sound does not follow the picture"
grep -q "^tarni: picture and sound: [0-9]* cues, .* sound delayed by 600.0 ms at the end (as given)$" \
    err600.txt || fail "no summary line: $(grep tarni: err600.txt)"
grep "^tarni: picture and sound" err600.txt
