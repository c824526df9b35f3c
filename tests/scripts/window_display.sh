#!/usr/bin/env bash
# Runs that have no display, or lose it: never an invisible show, never an abort.
#   - no display (DISPLAY unset, or naming a server that is not there): one line
#     "no display: use --headless or --render" and status 1, before the setup screen
#     or any loading; --headless and --render still run without a display;
#   - the X server ends under a running show (the window's thread notices first):
#     a message, the show's own shut-down (the frame log is complete), status 1, no
#     SIGABRT, no hang.
set -euo pipefail
. "$(dirname "$0")/../support/xvfb.sh"
tarni=$1
build=$2
data=$build/data
work=$(mktemp -d)
xvfb_pid=
show_pid=
cleanup() {
    [ -n "$show_pid" ] && kill -9 "$show_pid" 2>/dev/null
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
export SDL_AUDIODRIVER=dummy ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
fail() { echo "FAIL: $*"; exit 1; }

# ---- no display: a table of environments and what each run must do ------------------
unused=:$((500 + RANDOM % 400))
while [ -e "/tmp/.X11-unix/X${unused#:}" ]; do unused=:$((500 + RANDOM % 400)); done
# name | DISPLAY (- = unset) | options | status | stderr must contain
cases=(
    "unset|-|--test-pattern --until 10|1|no display: use --headless or --render"
    "nowhere|$unused|--test-pattern --until 10|1|no display: use --headless or --render"
    "show, before the setup screen|-||1|no display: use --headless or --render"
    "headless|-|--test-pattern --headless --until 10|0|"
    "render|-|--test-pattern --render out --until 10 --frames none|0|"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name display opts want_status want_text <<< "$c"
    status=0
    # shellcheck disable=SC2086
    if [ "$display" = - ]; then
        env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$tarni" --data "$data" $opts \
            </dev/null >out.txt 2>err.txt || status=$?
    else
        env -u WAYLAND_DISPLAY DISPLAY="$display" timeout 20 "$tarni" --data "$data" $opts \
            </dev/null >out.txt 2>err.txt || status=$?
    fi
    echo "$name: status $status, stderr: $(grep tarni: err.txt | head -1)"
    [ "$status" -eq "$want_status" ] || fail "$name: status $status, expected $want_status"
    if [ -n "$want_text" ]; then
        grep -qx "tarni: $want_text" err.txt || fail "$name: no '$want_text' line"
        # Nothing started: no banner, no loading, no setup menu.
        [ ! -s out.txt ] || fail "$name: printed on stdout before stopping: $(head -2 out.txt)"
    else
        ! grep -q "no display" err.txt || fail "$name: complained about the display"
    fi
done

# ---- the X server goes away under a running show --------------------------------------
start_xvfb
DISPLAY=$display timeout 60 "$tarni" --data "$data" --device none --until 7000 \
    --frame-log live.log >out.txt 2>err.txt &
show_pid=$!
# Wait until the window shows the show (a screenshot with many colours).
distinct=0
for _ in $(seq 60); do
    sleep 0.5
    DISPLAY=$display xwd -root -silent > shot.xwd 2>/dev/null || continue
    distinct=$(tail -c 1400000 shot.xwd | od -An -v -tu1 | tr -s ' ' '\n' | sort -un | wc -l)
    [ "$distinct" -gt 40 ] && break
done
[ "$distinct" -gt 40 ] || fail "the window never showed the show"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
started=$SECONDS
status=0
wait "$show_pid" || status=$?
show_pid=
echo "lost display: status $status after $((SECONDS - started)) s, stderr: $(grep tarni: err.txt)"
[ "$status" -ne 134 ] || fail "aborted (SIGABRT)"
[ "$status" -ne 124 ] || fail "hung after the display went away"
[ "$status" -eq 1 ] || fail "status $status, expected 1"
grep -q "^tarni: lost the connection to the display; ending the show$" err.txt ||
    fail "no message about the lost display"
! grep -q "terminate called" err.txt || fail "std::terminate on the way out"
# The show shut down in order: the frame log is closed with whole lines, well before
# the refresh limit.
lines=$(wc -l < live.log)
[ "$lines" -gt 70 ] && [ "$lines" -lt 7000 ] || fail "frame log has $lines lines"
# (a window run's log has three more columns: the cue's sound and screen instants, late_ms)
tail -1 live.log | awk 'NF != 13 { exit 1 }' || fail "last frame log line is cut: $(tail -1 live.log)"
echo "frame log: $lines lines"
