#!/usr/bin/env bash
# The offline renderer makes the same frames twice, writes the selected PNGs, and
# ends the run after --until.
set -euo pipefail
tarni=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in a b; do
    "$tarni" --test-pattern --render "$work/$run" --until 420 --frames 100:110 --every 5 2>/dev/null
done
cmp "$work/a/frames.log" "$work/b/frames.log"
[ "$(head -1 "$work/a/frames.log")" = "frame time_ms mode cue0 cue1 cue2 cue3 cue5 cue7 hash" ]
lines=$(($(wc -l < "$work/a/frames.log") - 1))
[ "$lines" -eq 421 ] || { echo "expected 421 refreshes, got $lines"; exit 1; }
ls "$work/a" | grep -c '\.png$' | grep -qx 3
[ -f "$work/a/000105.png" ]
# The pattern moves, cycles its palette without presents, and switches to 640x480.
awk 'NR > 1 { print $10 }' "$work/a/frames.log" | sort -u | wc -l | awk '{ exit !($1 > 200) }'
grep -q ' 101h ' "$work/a/frames.log"
# A frame's time is its refresh start: 70.086 Hz in mode 13h.
awk 'NR == 3 { exit !($2 == "14.268") }' "$work/a/frames.log"
