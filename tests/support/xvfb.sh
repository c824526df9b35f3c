# Sourced by the window tests. start_xvfb [SCREEN] starts a private X server on a
# display number it picks itself (-displayfd: no race with another server starting at
# the same time), sets $display and $xvfb_pid, and returns once the server answers;
# without Xvfb or xwd the test is skipped (status 77). The caller's EXIT trap kills
# $xvfb_pid (through stop_xvfb).
start_xvfb() {
    if ! command -v Xvfb >/dev/null || ! command -v xwd >/dev/null; then
        echo "SKIP: Xvfb or xwd missing (apt-get install xvfb x11-apps)"
        exit 77
    fi
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 1 -screen 0 "${1:-800x600x24}" -nolisten tcp >"$number_file" 2>/dev/null &
    xvfb_pid=$!
    # A loaded machine can take seconds to bring a server up: wait for it (a minute at
    # most), since every check after this one needs the display to answer.
    local answered= number=
    for _ in $(seq 600); do
        number=$(tr -dc '0-9' <"$number_file")
        if [ -n "$number" ] && DISPLAY=:$number xwd -root -silent >/dev/null 2>&1; then
            answered=1
            break
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$number_file"
    display=:$number
    if [ -z "$answered" ]; then
        echo "the host fell behind: Xvfb did not answer within a minute (or did not start)"
        exit 1
    fi
}

# Ends the server started by start_xvfb and waits for it to be gone, so the next test's
# server never starts while this one still takes down its socket.
# Safe in a trap under set -e: nothing in it fails.
stop_xvfb() {
    [ -n "${xvfb_pid:-}" ] || return 0
    kill "$xvfb_pid" 2>/dev/null || true
    local _
    for _ in $(seq 50); do kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
}
# Whether the server still runs and answers, for a test's failure message.
xvfb_state() {
    local running=no answers=no
    kill -0 "$xvfb_pid" 2>/dev/null && running=yes || true
    DISPLAY=$display xwd -root -silent >/dev/null 2>&1 && answers=yes || true
    echo "X server $display: running $running, answers $answers"
}
