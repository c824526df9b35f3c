#!/usr/bin/env bash
# A real window under Xvfb: start the test pattern, take a screenshot of the screen,
# and check that the picture is not blank.
set -euo pipefail
tarni=$1
work=$(mktemp -d)
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
if ! command -v Xvfb >/dev/null || ! command -v xwd >/dev/null; then
    echo "SKIP: Xvfb or xwd missing (apt-get install xvfb x11-apps)"
    exit 77
fi
display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    DISPLAY=$display xwd -root -silent >/dev/null 2>&1 && break
    sleep 0.1
done
cd "$work"
# The X11, D-Bus and GL driver libraries keep allocations to exit: not ours to check here.
DISPLAY=$display SDL_AUDIODRIVER=dummy ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 "$tarni" --test-pattern --scale 2 --until 400 &
show_pid=$!
sleep 2.5
DISPLAY=$display xwd -root -silent > shot.xwd
wait $show_pid
# The pixel data is at the end of the dump: a test pattern has many distinct bytes,
# a blank or black screen very few.
distinct=$(tail -c 1900000 shot.xwd | od -An -v -tu1 | tr -s ' ' '\n' | sort -un | wc -l)
echo "distinct byte values in the screenshot: $distinct"
if command -v ffmpeg >/dev/null; then
    ffmpeg -loglevel error -y -i shot.xwd "${TARNI_SHOT_OUT:-$work/shot.png}" || true
fi
[ "$distinct" -gt 40 ]
