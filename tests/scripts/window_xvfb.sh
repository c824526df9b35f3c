#!/usr/bin/env bash
# A real window under Xvfb: the test pattern with the viewer overlay on. The
# screenshot of the screen is not blank and shows the overlay, while the frame log
# of the same run holds only frames that the offline renderer makes too: the overlay
# never reaches the show's frames or captures.
set -euo pipefail
. "$(dirname "$0")/../support/xvfb.sh"
tarni=$1
work=$(mktemp -d)
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb
cd "$work"
# The X11, D-Bus and GL driver libraries keep allocations to exit: not ours to check here.
DISPLAY=$display SDL_AUDIODRIVER=dummy ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 \
    "$tarni" --test-pattern --overlay --scale 2 --until 700 --frame-log live.log &
show_pid=$!
# The pixel data is at the end of the dump: a test pattern has many distinct bytes, a
# blank or black screen very few; the overlay's text colour (255, 255, 120) is stored
# blue first. A loaded machine may take a while to show the window: try for a while.
distinct=0 overlay=0
for _ in $(seq 20); do
    sleep 0.5
    DISPLAY=$display xwd -root -silent > shot.xwd || continue
    distinct=$(tail -c 1900000 shot.xwd | od -An -v -tu1 | tr -s ' ' '\n' | sort -un | wc -l)
    overlay=$(tail -c 1900000 shot.xwd | od -An -v -tu1 -w4 |
        awk '$1 == 120 && $2 == 255 && $3 == 255' | wc -l)
    [ "$distinct" -gt 40 ] && [ "$overlay" -gt 100 ] && break
done
wait $show_pid
"$tarni" --test-pattern --render offline --until 700 --frames none 2>/dev/null
echo "distinct byte values in the screenshot: $distinct"
echo "overlay pixels: $overlay"
if command -v ffmpeg >/dev/null; then
    ffmpeg -loglevel error -y -i shot.xwd "${TARNI_SHOT_OUT:-$work/shot.png}" || true
fi
[ "$distinct" -gt 40 ]
[ "$overlay" -gt 100 ]
awk 'NR > 1 { print $10 }' offline/frames.log | sort -u > offline.hashes
# The refreshes that pass while the window opens show the black screen of the new mode
# with the mode's default DAC, a state the offline renderer (where opening takes no
# time) never captures: the comparison starts at the first frame the show presented.
awk 'NR == FNR { made[$1]; next } FNR > 1 && ($10 in made) { on = 1 } on { print $10 }' \
    offline.hashes live.log | sort -u > live.hashes
stray=$(comm -23 live.hashes offline.hashes | wc -l)
echo "live frames: $(wc -l < live.hashes) distinct, not made offline: $stray"
[ "$stray" -eq 0 ]
