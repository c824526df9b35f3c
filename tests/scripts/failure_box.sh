#!/usr/bin/env bash
# Started without a terminal (from a desktop entry) a run that would open a window
# shows a missing or bad data set in a message box as well as on standard error, and
# ends with status 1 when the box is closed; the show's own window is gone by then.
# From a terminal, or with no display, the message is printed only and the run ends
# at once.
set -uo pipefail
tarni=$(realpath "$1") build=$(realpath "$2")
data=$build/data
. "$(dirname "$0")/../support/xvfb.sh"
command -v xdotool >/dev/null && command -v xwininfo >/dev/null ||
    { echo "SKIP: xdotool or xwininfo missing"; exit 77; }
work=$(mktemp -d)
trap 'stop_xvfb; [ -n "${pid:-}" ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb 1280x1024x24
fail() { echo "FAIL: $*"; [ -f "$work/err" ] && sed 's/^/  stderr: /' "$work/err"; exit 1; }
windows() { DISPLAY=$display xwininfo -root -tree | awk '$2 ~ /^"/ {print $1, $2}'; }

mkdir "$work/bad" "$work/bin" "$work/empty"
cp "$data"/tarni.* "$work/bad/"
truncate -s 1000000 "$work/bad/tarni.dat"
cp "$tarni" "$work/bin/tarni"  # nothing beside it: the search finds no set
# case|command|what the message says
while IFS='|' read -r name command message; do
    (cd "$work/empty" && DISPLAY=$display HOME=$work/empty XDG_DATA_DIRS=$work/empty \
        TARNI_DATA= XDG_DATA_HOME= exec $command) </dev/null >/dev/null 2>"$work/err" &
    pid=$!
    box=
    for _ in $(seq 100); do
        box=$(windows | awk '$2 == "\"tarni\":" {print $1}')
        [ -n "$box" ] && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$box" ] || fail "$name: no message box ($(xvfb_state))"
    [ "$(windows | wc -l)" -eq 1 ] || fail "$name: windows beside the box: $(windows)"
    grep -q "^tarni: .*$message" "$work/err" || fail "$name: stderr does not say '$message'"
    kill -0 $pid 2>/dev/null || fail "$name: ended before the box was closed"
    DISPLAY=$display xdotool key --window "$box" Return 2>/dev/null
    for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    wait $pid
    rc=$?
    pid=
    [ $rc -eq 1 ] || fail "$name: exited with $rc after the box, expected 1"
done <<END
bad data file|$tarni --data $work/bad|tarni.dat: large picture 5: file ends at byte 1000000
no data set|$work/bin/tarni|no data set found
END

# From a terminal (script gives the run one) and with no display: no box, at once.
if command -v script >/dev/null; then
    DISPLAY=$display timeout 20 script -qec "$tarni --data $work/bad --device none" /dev/null >"$work/err" 2>&1
    rc=$?
    [ $rc -eq 1 ] || fail "from a terminal: exited with $rc, expected 1 without waiting for a box"
    grep -q 'file ends at byte 1000000' "$work/err" || fail "from a terminal: no message"
fi
(cd "$work/empty" && env -u DISPLAY -u WAYLAND_DISPLAY HOME=$work/empty XDG_DATA_DIRS=$work/empty \
    TARNI_DATA= XDG_DATA_HOME= timeout 20 "$work/bin/tarni") </dev/null >/dev/null 2>"$work/err"
rc=$?
[ $rc -eq 1 ] || fail "without a display: exited with $rc, expected 1"
grep -q 'no data set found' "$work/err" || fail "without a display: no message"
[ -z "$(windows)" ] || fail "windows left: $(windows)"
echo ok
