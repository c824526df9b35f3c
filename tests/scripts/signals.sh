#!/usr/bin/env bash
# A signal ends a run through its normal shut-down with status 128 + the signal: an
# offline render into a directory says it was cut short (its files stay valid), a
# headless show ends the same way; Escape typed in the terminal ends a headless show
# with status 0 and the terminal is given back as it was.
set -uo pipefail
tarni=$1 build=$2
data=$build/data
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -KILL $pid 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Waits until the file has more than n lines (at most 30 s).
wait_lines() {
    for _ in $(seq 300); do
        [ -f "$1" ] && [ "$(wc -l < "$1")" -gt "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

# sig status: the render, signalled once its log has 200 refreshes.
while read -r sig status; do
    out=$work/render-$sig
    "$tarni" --render "$out" --data "$data" --frames none >/dev/null 2>"$work/err" &
    pid=$!
    wait_lines "$out/frames.log" 200 || fail "$sig: the render wrote no frame log"
    kill -s "$sig" $pid
    wait $pid
    rc=$?
    pid=
    [ $rc -eq "$status" ] || fail "$sig during a render: status $rc, expected $status"
    grep -q "^tarni: render interrupted by SIG$sig at refresh [0-9]* (stage [0-9]*): $out holds the refreshes up to there only$" \
        <(tr '\r' '\n' < "$work/err") || { fail "$sig: no interrupted line"; cat "$work/err"; }
    # The log is whole lines up to the last refresh, the WAV header counts its data.
    last=$(tail -n 1 "$out/frames.log" | awk '{ print NF }')
    [ "$last" = 10 ] || fail "$sig: the frame log ends in a partial line"
    size=$(stat -c %s "$out/audio.wav")
    data_size=$(od -An -t u4 -j 40 -N 4 "$out/audio.wav" | tr -d ' ')
    [ "$data_size" -eq $((size - 44)) ] || fail "$sig: audio.wav header says $data_size of $((size - 44)) bytes"
done <<'END'
TERM 143
INT 130
HUP 129
END

# The headless show in real time, standard input not a terminal: the sound output is
# autodetected with one line, and SIGTERM ends the show after its shut-down.
SDL_AUDIODRIVER=dummy "$tarni" --headless --data "$data" --frame-log "$work/live.log" \
    </dev/null >/dev/null 2>"$work/err" &
pid=$!
wait_lines "$work/live.log" 20 || fail "the headless show wrote no frame log"
kill -TERM $pid
wait $pid
rc=$?
pid=
[ $rc -eq 143 ] || fail "SIGTERM during a headless show: status $rc, expected 143"
grep -q "standard input is not a terminal, so the sound output is autodetected" "$work/err" ||
    fail "no line about the autodetected sound output"

# Escape in the terminal of a headless show (a pseudo-terminal here).
if command -v python3 >/dev/null; then
    python3 - "$tarni" "$data" <<'PY' || fail "Escape in the terminal"
import os, pty, select, sys, termios, time
tarni, data = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.environ["SDL_AUDIODRIVER"] = "dummy"
    os.execv(tarni, [tarni, "--headless", "--device", "none", "--data", data])
def drain(seconds):
    end = time.time() + seconds
    while time.time() < end:
        if select.select([fd], [], [], 0.05)[0]:
            try:
                os.read(fd, 4096)
            except OSError:
                return
drain(1.5)
during = termios.tcgetattr(fd)
os.write(fd, b"\x1b[A")  # an arrow key is not Escape
drain(0.5)
if os.waitpid(pid, os.WNOHANG)[0] != 0:
    sys.exit("an arrow key ended the show")
os.write(fd, b"\x1b")
deadline = time.time() + 10
while time.time() < deadline:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    drain(0.1)
else:
    os.kill(pid, 9)
    sys.exit("Escape did not end the show")
after = termios.tcgetattr(fd)
if during[3] & termios.ECHO:
    sys.exit("the terminal still echoed during the show")
if not after[3] & termios.ECHO or not after[3] & termios.ICANON:
    sys.exit("the terminal was not restored")
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("status %d after Escape" % os.waitstatus_to_exitcode(status))
PY
else
    echo "python3 missing: the terminal Escape case is skipped"
fi
exit $failed
