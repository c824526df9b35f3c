#!/usr/bin/env bash
# The progress of a render: into a file a few whole lines (start, every tenth, end)
# with the percentage and no carriage returns; on a terminal one line rewritten a few
# times a second. And the option refusals of the video export.
set -euo pipefail
tarni=$(realpath "$1") build=$(realpath "$2")
data=$build/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; [ -f err ] && sed 's/^/  stderr: /' err; exit 1; }

"$tarni" --data "$data" --render r --frames none --start-stage 3 --until 2800 >/dev/null 2>err
grep -q $'\r' err && fail "carriage returns in a progress log"
head -1 err | grep -q '^rendering r from 0:1[0-9.]* (stage 3) to about 0:39 of show$' || fail "no start line"
for p in 10 50 90; do grep -q "^rendering r: $p%, " err || fail "no line at $p%"; done
tail -1 err | grep -q '^rendered 0:2[0-9.]* of show (refreshes [0-9]* to 2800) in .* real time$' ||
    fail "no summary line"
[ "$(wc -l <err)" -le 12 ] || fail "$(wc -l <err) progress lines"

if command -v script >/dev/null; then
    # A terminal: one line, rewritten, at most about four times a second.
    script -qec "'$tarni' --data '$data' --render t --frames none --until 6000 >/dev/null" /dev/null >tty.txt
    updates=$(tr -cd '\r' <tty.txt | wc -c)
    [ "$updates" -ge 1 ] || fail "no progress line on a terminal"
    tr '\r' '\n' <tty.txt | grep -q '^rendering  *[0-9]*%  .* of about 1:25, stage ' ||
        fail "the terminal line has no percentage: $(tr '\r' '\n' <tty.txt | sed -n 2p)"
    tr '\r' '\n' <tty.txt | grep -q '^rendered 1:25.[0-9] of show (refreshes 0 to 6000)' || fail "no summary on a terminal"
fi

# --video-quality is for videos, and lossless only in Matroska.
for args in "--render d --video-quality lossless" "--render v.mp4 --video-quality lossless" \
    "--render v.webm --video-quality lossless" "--render v.mkv --video-quality best"; do
    set +e
    # shellcheck disable=SC2086
    "$tarni" --data "$data" $args >/dev/null 2>err
    s=$?
    set -e
    [ $s -eq 2 ] || fail "$args: status $s, not 2"
    grep -q -- '--video-quality' err || fail "$args: the message does not name the option"
done
echo "ok"
