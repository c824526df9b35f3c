#!/usr/bin/env bash
# A real window under Xvfb: the test pattern with the viewer overlay on. The
# screenshot of the screen is not blank and shows the overlay, while the frame log
# of the same run holds only frames that the offline renderer makes too: the overlay
# never reaches the show's frames or captures.
#
# A refresh marked late in the frame log (late_ms, the last column: its sample point
# passed while the show was not waiting, as on a loaded host) may show a half-drawn
# image, so only the refreshes taken on time are judged; a try in which fewer than
# half of them (or fewer than 100) were on time, or in which the window never showed
# within the run, is repeated (three tries).
set -euo pipefail
. "$(dirname "$0")/../support/xvfb.sh"
tarni=$1
work=$(mktemp -d)
xvfb_pid=
trap 'stop_xvfb; rm -rf "$work"' EXIT
start_xvfb
cd "$work"
"$tarni" --test-pattern --render offline --until 700 --frames none 2>/dev/null
awk 'NR > 1 { print $10 }' offline/frames.log | sort -u > offline.hashes

# One try; status 0 pass, 1 the program is at fault, 3 the host fell behind.
try_once() {
    # The X11, D-Bus and GL driver libraries keep allocations to exit: not ours to check here.
    DISPLAY=$display SDL_AUDIODRIVER=dummy ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 \
        "$tarni" --test-pattern --overlay --scale 2 --until 700 --frame-log live.log &
    local show_pid=$!
    # The pixel data is at the end of the dump: a test pattern has many distinct bytes, a
    # blank or black screen very few; the overlay's text colour (255, 255, 120) is stored
    # blue first. A loaded machine may take a while to show the window: try while it runs.
    local distinct=0 overlay=0
    while kill -0 $show_pid 2>/dev/null; do
        sleep 0.5
        DISPLAY=$display xwd -root -silent > shot.xwd || continue
        distinct=$(tail -c 1900000 shot.xwd | od -An -v -tu1 | tr -s ' ' '\n' | sort -un | wc -l)
        overlay=$(tail -c 1900000 shot.xwd | od -An -v -tu1 -w4 |
            awk '$1 == 120 && $2 == 255 && $3 == 255' | wc -l)
        [ "$distinct" -gt 40 ] && [ "$overlay" -gt 100 ] && break
    done
    wait $show_pid || { echo "the window run failed"; return 1; }
    echo "distinct byte values in the screenshot: $distinct"
    echo "overlay pixels: $overlay"
    if command -v ffmpeg >/dev/null; then
        ffmpeg -loglevel error -y -i shot.xwd "${TARNI_SHOT_OUT:-$work/shot.png}" || true
    fi
    head -1 live.log | awk '$NF != "late_ms" { exit 1 }' ||
        { echo "no late_ms column: $(head -1 live.log)"; return 1; }
    # The refreshes that pass while the window opens show the black screen of the new
    # mode with the mode's default DAC, a state the offline renderer (where opening
    # takes no time) never captures: the comparison starts at the first frame the show
    # presented.
    awk 'NR == FNR { made[$1]; next } FNR > 1 && ($10 in made) { on = 1 } on' \
        offline.hashes live.log > shown.log
    local all judged late
    all=$(wc -l < shown.log)
    awk '$NF == 0 { print $10 }' shown.log | sort -u > live.hashes
    judged=$(awk '$NF == 0' shown.log | wc -l)
    late=$(awk '$NF > 0 { n++; if ($NF > m) { m = $NF; at = $1 } }
        END { if (n) printf "the host fell behind %d times, by up to %s ms at refresh %s", n, m, at }' shown.log)
    local stray
    stray=$(comm -23 live.hashes offline.hashes | wc -l)
    echo "live refreshes on time: $judged of $all, $(wc -l < live.hashes) distinct, not made offline: $stray${late:+; $late}"
    if [ "$stray" -ne 0 ]; then
        echo "the window run shows $stray images the offline render never made, while on time"
        return 1
    fi
    if [ "$distinct" -le 40 ] || [ "$overlay" -le 100 ]; then
        [ -n "$late" ] && { echo "no screenshot of the pattern with its overlay; $late"; return 3; }
        echo "the window never showed the pattern with its overlay, while on time"
        return 1
    fi
    if [ "$judged" -lt 100 ] || [ "$judged" -lt $((all / 2)) ]; then
        echo "too few refreshes on time to judge: $late"
        return 3
    fi
    return 0
}

for try in 1 2 3; do
    status=0
    try_once || status=$?
    [ $status -eq 0 ] && exit 0
    [ $status -eq 3 ] || { echo "FAIL (try $try): the program is at fault"; exit 1; }
    echo "(try $try of 3: the host fell behind)"
done
echo "FAIL: the host fell behind in every try"
exit 1
