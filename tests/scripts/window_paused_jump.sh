#!/usr/bin/env bash
# Keys pressed while the window is paused, real keys through X (xdotool):
# - F12 saves the screen shown at once: in a run paused by --keys in stage 2, the
#   screenshot must appear (its "saved" line said) while the show stays paused, its
#   pixels the paused refresh's in the offline render; after a step ('.'), F12 saves
#   the next refresh's, which the window then shows (a try with a late refresh up to
#   there, after which the pictures may stand a refresh off the render's, is undecided
#   when they differ).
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
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT
start_xvfb 640x480x24
cd "$work"
export DISPLAY=$display SDL_AUDIODRIVER=dummy ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
fail() { echo "FAIL: $*"; exit 1; }
# The window did not come: whether the run still goes, and what it said.
no_window() {
    if kill -0 "$show_pid" 2>/dev/null; then
        echo "(the run is still going; windows on the display: $(xdotool search --name . 2>/dev/null | wc -l))"
    else
        echo "(the run had ended; $(xvfb_state))"
    fi
    tail -5 "$1"
    fail "$2"
}

# The paused refresh of the F12 and step check: in stage 2's moving pictures, each of it
# and the three after it its own picture (a host late at the pause may hold a refresh
# or two later; the screenshots tell which).
paused_at=530
"$tarni" --render ref --data "$data" --frames $paused_at:$((paused_at + 3)) --start-stage 2 \
    --until 600 >/dev/null 2>&1 || fail "the --start-stage 2 render failed"
# Stage 2's first refresh: its number, its show time, and its line but for the number.
read -r first first_ms _ < <(sed -n 2p ref/frames.log)
want=$(awk 'NR == 2 { $1 = ""; print }' ref/frames.log)
[ "$(awk -v k=$paused_at '$1 >= k && $1 <= k + 3 { print $10 }' ref/frames.log | sort -u | wc -l)" = 4 ] ||
    fail "refreshes $paused_at to $((paused_at + 3)) of stage 2 no longer differ from each other"
pixels() { ffmpeg -loglevel error -i "$1" -f rawvideo -pix_fmt rgb24 -; }
for k in $(seq $paused_at $((paused_at + 3))); do pixels ref/$(printf %06d "$k").png >ref-$k.rgb; done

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

# The refresh of the offline render whose picture screenshot $1 is ("" none of them).
refresh_of() {
    pixels "$1" >shot.rgb || return 0
    local k
    for k in $(seq $paused_at $((paused_at + 3))); do
        cmp -s shot.rgb ref-$k.rgb && { echo "$k"; return 0; }
    done
}
saved_shots() { grep -c "^tarni: screenshot saved as" shot.err; }
saved_shot() { sed -n "s/^tarni: screenshot saved as \([^ ]*\) .*/\1/p" shot.err | sed -n "$1p"; }

# F12 and a step while paused, one try; status 0 pass, 1 the program is at fault,
# 3 undecided.
screenshot_once() {
    rm -f ./*.xwd ./*.log ./tarni-*.png
    "$tarni" --data "$data" --device none --scale 1 --start-stage 2 --keys "$paused_at:pause" \
        --frame-log paused.log >/dev/null 2>shot.err &
    show_pid=$!
    poll have_window || no_window shot.err "the window never showed"
    poll labelled || fail "the run paused by --keys never showed PAUSED"
    press F12
    local saved=1 stepped=1 paused=1
    poll test "$(saved_shots)" -ge 1 || saved=0
    labelled || paused=0
    if [ $saved -eq 1 ]; then
        press period
        press F12
        poll test "$(saved_shots)" -ge 2 || stepped=0
    fi
    end_show
    [ $saved -eq 1 ] || { echo "F12 while paused saved no screenshot (within a minute)"; return 1; }
    [ $paused -eq 1 ] || { echo "the show did not stay paused after F12"; return 1; }
    [ $stepped -eq 1 ] || { echo "F12 after a step saved no screenshot (within a minute)"; return 1; }
    local held stepped_to late
    held=$(refresh_of "$(saved_shot 1)")
    stepped_to=$(refresh_of "$(saved_shot 2)")
    if [ -z "$held" ] || [ "$held" -gt $((paused_at + 2)) ] || [ "$stepped_to" != $((held + 1)) ]; then
        # A late refresh up to there: the run's pictures may stand a refresh off the
        # render's from it on (or be half drawn).
        late=$(awk -v k=$((paused_at + 3)) 'NR > 1 && $1 <= k && $NF != "0.000" { print $1; exit }' paused.log)
        [ -z "$late" ] || { echo "refresh $late was late: the pictures may differ from there"; return 3; }
        [ -n "$held" ] && [ "$held" -le $((paused_at + 2)) ] ||
            { echo "the screenshot while paused is none of refreshes $paused_at to $((paused_at + 2))"; return 1; }
        echo "after a step from refresh $held the screen shown was refresh '$stepped_to', not $((held + 1))"
        return 1
    fi
    echo "F12 while paused: the screen shown (refresh $held) saved at once; after a step, refresh $stepped_to"
    return 0
}

# A jump while paused, one try; status 0 pass, 1 the program is at fault, 3 undecided.
try_once() {
    rm -f ./*.xwd ./*.log
    # The screen wanted: a run from stage 2, paused by script at its first refresh.
    "$tarni" --data "$data" --device none --scale 1 --start-stage 2 --keys "$first:pause" \
        --frame-log paused.log >/dev/null 2>ref.err &
    show_pid=$!
    poll have_window || no_window ref.err "the reference window never showed"
    poll labelled || fail "the run paused by --keys never showed PAUSED"
    # The label is up; the picture under it was handed over before it.
    poll settled || fail "the paused reference screen kept changing"
    end_show
    [ "$(late_at paused.log "$first")" = 0.000 ] ||
        { echo "the reference's refresh $first was late: $(late_at paused.log "$first")"; return 3; }

    # Space once stage 1 plays in real time (its refreshes reach the log), then Page Down.
    "$tarni" --data "$data" --device none --scale 1 --start-stage 1 --frame-log live.log \
        >/dev/null 2>live.err &
    show_pid=$!
    poll have_window || no_window live.err "the window never showed"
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
