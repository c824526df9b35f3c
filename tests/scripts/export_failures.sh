#!/usr/bin/env bash
# A video export that cannot finish ends with the right status and one clear line,
# leaves no encoder running and no temporary file: an encoder that exits at once,
# one that never reads, a mux that fails, SIGTERM, SIGKILL of ourselves; and Ctrl+C
# keeps what was encoded as a playable, shorter video. A failing encoder of the sound
# alone costs nothing but time.
set -euo pipefail
tarni=$(realpath "$1") build=$(realpath "$2")
data=$build/data
real_ffmpeg=$(command -v ffmpeg || true)
[ -n "$real_ffmpeg" ] && command -v ffprobe >/dev/null || { echo "SKIP: no ffmpeg"; exit 77; }
work=$(mktemp -d)
trap 'for p in $(cat "$work"/pids* 2>/dev/null); do kill -9 "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
cd "$work"
mkdir bin out
fail() { echo "FAIL: $*"; [ -f err ] && sed 's/^/  stderr: /' err; exit 1; }

# fake_ffmpeg BODY: an ffmpeg earlier on PATH that records its pid, then runs BODY.
fake_ffmpeg() {
    printf '#!/bin/bash\necho $$ >>"%s/pids"\n%s\n' "$work" "$1" >bin/ffmpeg
    chmod +x bin/ffmpeg
    : >pids
}
# No process of the run is left, and the output directory holds only what it should.
alive() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
check_clean() {
    for p in $(cat pids); do
        for _ in $(seq 30); do alive "$p" || break; sleep 0.1; done
        alive "$p" && fail "$1: encoder process $p is still running"
    done
    local left
    left=$(ls -A out | grep -vx "${2:-}" || true)
    [ -z "$left" ] || fail "$1: left behind in the output directory: $left"
}
# run_bg ARGS...: starts the export in the background; waits for its encoder.
run_bg() {
    PATH="$work/bin:$PATH" "$tarni" --data "$data" --render "$@" >/dev/null 2>err &
    pid=$!
    for _ in $(seq 100); do [ -s pids ] && break; sleep 0.1; done
    [ -s pids ] || fail "the encoder was not started"
}
# Sets s to the exit status of background job $1.
status_of() { set +e; wait "$1"; s=$?; set -e; }

# 1. The encoder exits at once: status 1, the reason, nothing written.
fake_ffmpeg 'exit 1'
set +e
PATH="$work/bin:$PATH" "$tarni" --data "$data" --render out/a.mp4 --until 700 >/dev/null 2>err
s=$?
set -e
[ $s -eq 1 ] || fail "encoder that exits: status $s, not 1"
grep -q 'ffmpeg stopped taking frames (exit status 1); nothing written to out/a.mp4' err ||
    fail "encoder that exits: no clear message"
[ "$(grep -c "^tarni:" err)" -eq 1 ] || fail "encoder that exits: more than the one line"
check_clean "encoder that exits"

# and a name the file system cannot hold is refused before anything is encoded
long=out/$(printf 'v%.0s' $(seq 300)).mp4
set +e
"$tarni" --data "$data" --render "$long" --until 700 >/dev/null 2>err
s=$?
set -e
[ $s -eq 1 ] || fail "name too long: status $s, not 1"
grep -q "cannot create $long: File name too long" err || fail "name too long: no clear message"
grep -q 'rendering\|rendered' err && fail "name too long: found only after rendering"
check_clean "name too long"

# 2. The encoder never reads: SIGTERM still ends the run at once, with 143.
fake_ffmpeg 'exec sleep 600'
run_bg out/b.mp4
sleep 1
kill -TERM $pid
start=$(date +%s)
status_of $pid
[ $s -eq 143 ] || fail "encoder that never reads, SIGTERM: status $s, not 143"
[ $(($(date +%s) - start)) -le 15 ] || fail "SIGTERM took more than 15 s"
grep -q 'interrupted.*nothing written to out/b.mp4' err ||
    fail "encoder that never reads: no clear message"
check_clean "encoder that never reads"

# 3. The encoding works but the mux fails: status 1, nothing written.
fake_ffmpeg "for a in \"\$@\"; do [ \"\$a\" = concat ] && exit 1; done; exec \"$real_ffmpeg\" \"\$@\""
set +e
PATH="$work/bin:$PATH" "$tarni" --data "$data" --render out/c.mp4 --until 140 >/dev/null 2>err
s=$?
set -e
[ $s -eq 1 ] || fail "failed mux: status $s, not 1"
grep -q 'ffmpeg could not mux out/c.mp4 (exit status 1); nothing written' err ||
    fail "failed mux: no clear message"
check_clean "failed mux"

# 4. SIGKILL of ourselves during a real export: the kernel ends the encoder too, and
#    its temporary files have no name to leave behind.
fake_ffmpeg "exec \"$real_ffmpeg\" \"\$@\""
run_bg out/d.mp4
sleep 2
kill -KILL $pid
status_of $pid
check_clean "SIGKILL"

# and an encoder that would never end by itself does not outlive us either
fake_ffmpeg 'exec sleep 600'
run_bg out/d.mp4
kill -KILL $pid
status_of $pid
check_clean "SIGKILL, encoder that never reads"

# 5. Ctrl+C during a real export: status 130 and a playable video of what was done.
fake_ffmpeg "exec \"$real_ffmpeg\" \"\$@\""
run_bg out/e.mp4
sleep 3
kill -INT $pid
status_of $pid
[ $s -eq 130 ] || fail "SIGINT: status $s, not 130"
grep -q 'tarni: interrupted: out/e.mp4 holds the first ' err || fail "SIGINT: no message of what was kept"
check_clean "SIGINT" e.mp4
d=$(ffprobe -v error -select_streams v -show_entries stream=duration -of csv=p=0 out/e.mp4)
awk -v d="$d" 'BEGIN { exit !(d > 0.5) }' || fail "SIGINT: the kept video lasts $d s"
ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 out/e.mp4 | grep -qx aac ||
    fail "SIGINT: the kept video has no sound"
# 6. The sound is encoded while the show renders, by an encoder of its own; when that
#    one fails, the export still succeeds, silently, and its sound is the same.
fake_ffmpeg "exec \"$real_ffmpeg\" \"\$@\""
PATH="$work/bin:$PATH" "$tarni" --data "$data" --render out/f.mp4 --until 300 >/dev/null 2>err ||
    fail "export with the early sound: status not 0"
fake_ffmpeg "for a in \"\$@\"; do [ \"\$a\" = -ignore_length ] && exit 1; done; exec \"$real_ffmpeg\" \"\$@\""
PATH="$work/bin:$PATH" "$tarni" --data "$data" --render out/g.mp4 --until 300 >/dev/null 2>err ||
    fail "a failing early sound encoder: the export failed"
grep -q '^tarni:' err && fail "a failing early sound encoder: the export said something"
check_clean "a failing early sound encoder" "e.mp4
f.mp4
g.mp4"
sound() { ffmpeg -v error -i "$1" -map 0:a -c copy -f data - | md5sum; }
[ "$(sound out/f.mp4)" = "$(sound out/g.mp4)" ] ||
    fail "the sound encoded while rendering differs from the one encoded at the end"
echo "ok"
