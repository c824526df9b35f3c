#!/usr/bin/env bash
# Keys pressed while the window is paused, real keys through X (xdotool):
# - F12 saves the screen shown at once: in a run paused by --keys on a still picture
#   of stage 2, the screenshot must appear (its "saved" line said) while the show stays
#   paused, and its pixels must be that refresh's in the offline render (a try whose
#   paused refresh was late, when its picture may be half drawn, and differs, is
#   undecided).
# - A jump key: the show jumps and stays paused at the jump's first refresh: Space in
#   stage 1, then Page Down.
#
# The verdict is by state, not by timing: the screen must come to show the PAUSED label
# over stage 2's first refresh, exactly the screen of a window run that starts at stage
# 2 and pauses (--keys) at its first refresh; a show that resumed after the jump never
# shows that label again. Every wait polls for its state (a minute at most). Afterwards
# the frame log must hold the one jump, to stage 2, its first refresh on time the
# --start-stage 2 render's first line but for the refresh number.
#
# Undecided, and repeated (three tries): Space came after stage 1 had ended (the jump
# went elsewhere), or the first refresh the screens are compared at was late (late_ms
# not 0: its picture may be half drawn).
set -euo pipefail
. "$(dirname "$0")/../support/xvfb.sh"
tarni=$1 build=$2
data=$build/data
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
command -v xdotool >/dev/null || { echo "SKIP: xdotool missing (apt-get install xdotool)"; exit 77; }
command -v ffmpeg >/dev/null || { echo "SKIP: ffmpeg is needed to read the PNGs"; exit 77; }
work=$(mktemp -d)
xvfb_pid=
show_pid=
cleanup() {
    [ -n "$show_pid" ] && kill -9 "$show_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
start_xvfb 640x480x24
cd "$work"
export DISPLAY=$display SDL_AUDIODRIVER=dummy ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
fail() { echo "FAIL: $*"; exit 1; }

# The screenshot's refresh: the middle of a still picture of stage 2 (the same image
# 40 refreshes on either side, so one or two more taken before the pause holds show it
# too), not black.
still=700
"$tarni" --render ref --data "$data" --frames $still --start-stage 2 --until 800 >/dev/null 2>&1 ||
    fail "the --start-stage 2 render failed"
# Stage 2's first refresh: its number, its show time, and its line but for the number.
read -r first first_ms _ < <(sed -n 2p ref/frames.log)
want=$(awk 'NR == 2 { $1 = ""; print }' ref/frames.log)
awk -v k=$still '$1 == k - 40 { h = $10 } $1 >= k - 40 && $1 <= k + 40 && $10 != h { bad = 1 }
    $1 == k + 40 { seen = 1 } END { exit bad || !seen }' ref/frames.log ||
    fail "refreshes $((still - 40)) to $((still + 40)) of stage 2 are no longer one still picture"
still_png=ref/$(printf %06d $still).png
pixels() { ffmpeg -loglevel error -i "$1" -f rawvideo -pix_fmt rgb24 -; }
[ "$(pixels "$still_png" | tr -d '\000' | wc -c)" -gt 1000 ] ||
    fail "refresh $still of stage 2 is black: no picture to tell a screenshot by"

# Polls until the command succeeds, for a minute at most.
poll() {
    local until=$((SECONDS + 60))
    while [ $SECONDS -lt $until ]; do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
# The window's content (320x240 at --scale 1), as xwd dumps it: the pixels come last.
shoot() { xwd -id "$window" -silent >"$1" 2>/dev/null; }
# The PAUSED label: pixels of the overlay's text colour (255, 255, 120), stored blue first.
labelled() {
    shoot label.xwd || return 1
    [ "$(tail -c $((320 * 240 * 4)) label.xwd | od -An -v -tu1 -w4 |
        awk '$1 == 120 && $2 == 255 && $3 == 255' | wc -l)" -gt 20 ]
}
screen_is() { shoot now.xwd && cmp -s now.xwd "$1"; }
# The same screen twice, half a second apart: it is the wanted one.
settled() { shoot a.xwd && sleep 0.5 && shoot want.xwd && cmp -s a.xwd want.xwd; }
show_window() { xdotool search --name '^tarni - the show$' 2>/dev/null | head -1; }
window=
have_window() { window=$(show_window) && [ -n "$window" ]; }
press() { xdotool key --window "$window" "$1"; }
log_started() { [ "$(wc -l <"$1" 2>/dev/null || echo 0)" -ge 2 ]; }
# Escape, and the run's status (0 expected).
end_show() {
    press Escape
    local status=0
    wait "$show_pid" || status=$?
    show_pid=
    [ $status -eq 0 ] || fail "the window run ended with status $status"
}
# The late_ms of refresh $2 in frame log $1 ("" when not there).
late_at() { awk -v k="$2" '$1 == k { print $NF; exit }' "$1"; }

# F12 while paused, one try; status 0 pass, 1 the program is at fault, 3 undecided.
screenshot_once() {
    rm -f ./*.xwd ./*.log ./tarni-*.png
    "$tarni" --data "$data" --device none --scale 1 --start-stage 2 --keys "$still:pause" \
        --frame-log paused.log >/dev/null 2>shot.err &
    show_pid=$!
    poll have_window || fail "the window never showed"
    poll labelled || fail "the run paused by --keys never showed PAUSED"
    press F12
    local saved=1
    poll grep -q "^tarni: screenshot saved as" shot.err || saved=0
    local paused=1
    labelled || paused=0
    end_show
    [ $saved -eq 1 ] || { echo "F12 while paused saved no screenshot (within a minute)"; return 1; }
    [ $paused -eq 1 ] || { echo "the show did not stay paused after F12"; return 1; }
    local shot
    shot=$(sed -n 's/^tarni: screenshot saved as \([^ ]*\) .*/\1/p' shot.err | head -1)
    [ -f "$shot" ] || { echo "the screenshot said saved is not there: '$shot'"; return 1; }
    pixels "$shot" >shot.rgb && pixels "$still_png" >want.rgb ||
        { echo "the screenshot $shot cannot be read"; return 1; }
    if ! cmp -s shot.rgb want.rgb; then
        local late
        late=$(late_at paused.log "$still")
        [ "$late" = 0.000 ] || { echo "the paused refresh $still was late ($late ms)"; return 3; }
        echo "the screenshot is not the paused screen, refresh $still of the offline render"
        return 1
    fi
    echo "F12 while paused: $shot saved at once, refresh $still's picture"
    return 0
}

# A jump while paused, one try; status 0 pass, 1 the program is at fault, 3 undecided.
try_once() {
    rm -f ./*.xwd ./*.log
    # The screen wanted: a run from stage 2, paused by script at its first refresh.
    "$tarni" --data "$data" --device none --scale 1 --start-stage 2 --keys "$first:pause" \
        --frame-log paused.log >/dev/null 2>&1 &
    show_pid=$!
    poll have_window || fail "the reference window never showed"
    poll labelled || fail "the run paused by --keys never showed PAUSED"
    # The label is up; the picture under it was handed over before it.
    poll settled || fail "the paused reference screen kept changing"
    end_show
    [ "$(late_at paused.log "$first")" = 0.000 ] ||
        { echo "the reference's refresh $first was late: $(late_at paused.log "$first")"; return 3; }

    # Space once stage 1 plays in real time (its refreshes reach the log), then Page Down.
    "$tarni" --data "$data" --device none --scale 1 --start-stage 1 --frame-log live.log \
        >/dev/null 2>&1 &
    show_pid=$!
    poll have_window || fail "the window never showed"
    poll log_started live.log || fail "the frame log never began"
    press space
    poll labelled || fail "Space did not pause the window"
    press Next
    local stayed=1
    poll screen_is want.xwd || stayed=0
    end_show
    local jumps
    jumps=$(awk '/^# jump to stage/ { sub(":", "", $5); print $5 }' live.log | paste -sd' ')
    [ "$jumps" = 2 ] || { echo "the jump went to stage '$jumps', not 2 (Space came late)"; return 3; }
    # The jump's first refresh: the line right after the jump's (none of the timeline
    # left comes after that).
    local line got after
    line=$(awk '/^# jump to stage/ { on = 1; next } on { print; exit }' live.log)
    [ "$(echo "$line" | awk '{ print $2 }')" = "$first_ms" ] ||
        { echo "the line after the jump's is not stage 2's first refresh ($first_ms ms): '$line'"; return 1; }
    [ "${line##* }" = 0.000 ] || { echo "the jump's first refresh was late: '$line'"; return 3; }
    got=$(echo "$line" | awk '{ $1 = ""; NF = 10; print }')
    [ "$got" = "$want" ] ||
        { echo "the jump's first refresh: '$got', --start-stage 2: '$want'"; return 1; }
    after=$(awk '/^# jump to stage/ { on = 1; next } on' live.log | wc -l)
    if [ $stayed -eq 0 ]; then
        echo "after Space and Page Down the screen never showed PAUSED over stage 2's"
        echo "first refresh; the show took $after refreshes after the jump (it resumed)"
        return 1
    fi
    echo "paused at stage 2's first refresh after the jump ($after lines after the jump line, to the end of the run)"
    return 0
}

# Three tries of a check at most: a pass or a fault ends them.
tries() {
    local try status
    for try in 1 2 3; do
        status=0
        "$1" || status=$?
        [ $status -eq 0 ] && return 0
        [ $status -eq 3 ] || fail "$1, try $try: the program is at fault"
        echo "($1, try $try of 3: undecided)"
    done
    echo "$1: undecided after three tries (the host was too late)"
}
tries screenshot_once
tries try_once
exit 0
