# Sourced by the window tests. start_xvfb [SCREEN] starts a private X server on a
# display number not in use, sets $display and $xvfb_pid, and waits until it answers;
# without Xvfb or xwd the test is skipped (status 77). The caller's EXIT trap kills
# $xvfb_pid. It returns once the server answers.
start_xvfb() {
    if ! command -v Xvfb >/dev/null || ! command -v xwd >/dev/null; then
        echo "SKIP: Xvfb or xwd missing (apt-get install xvfb x11-apps)"
        exit 77
    fi
    display=:$((90 + RANDOM % 400))
    while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=:$((90 + RANDOM % 400)); done
    Xvfb "$display" -screen 0 "${1:-800x600x24}" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    # A loaded machine can take seconds to bring a server up: wait for it (a minute at
    # most), since every check after this one needs the display to answer.
    local answered=
    for _ in $(seq 600); do
        DISPLAY=$display xwd -root -silent >/dev/null 2>&1 && { answered=1; break; }
        sleep 0.1
    done
    if [ -z "$answered" ]; then
        echo "the host fell behind: Xvfb on $display did not answer within a minute"
        exit 1
    fi
}
