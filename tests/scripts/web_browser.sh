#!/usr/bin/env bash
# The exported page in headless Chromium, served from 127.0.0.1: it starts (autoplay
# allowed, so no click), plays a few seconds of the show with its soundtrack, the
# screenshot shows the show (not the start screen, not blank), and the page's own
# frame log equals the native render's for every refresh it played; then it starts at
# a stage and jumps by keys and the stage bar (see below).
set -euo pipefail
tarni=$1 build=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
web=${TARNI_WEB_BUILD:-$root/build/web}
data=$build/data
chromium=$(command -v chromium || true)
if [ ! -f "$web/tarni.wasm" ] || [ -z "$chromium" ] || ! command -v node >/dev/null ||
   ! command -v python3 >/dev/null; then
    echo "SKIP: needs the web build in $web, chromium, node and python3"
    [ -n "${TARNI_REQUIRE_WEB:-}" ] && exit 1  # CI: the web step must not skip
    exit 77
fi
work=$(mktemp -d)
server=
cleanup() {
    local rc=$?
    if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; fi
    rm -rf "$work"
    exit $rc
}
trap cleanup EXIT
TARNI_WEB_BUILD=$web "$tarni" --export-web "$work/site" --data "$data" >/dev/null 2>&1
"$tarni" --render "$work/native" --data "$data" --frames none --until 1400 >/dev/null 2>&1

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$port" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/files.json')" \
        2>/dev/null && break
    sleep 0.1
done
CDP_HIDE=2 CDP_ESCAPE=1 node "$root/tests/support/cdp_page.js" "$chromium" "http://127.0.0.1:$port/?autostart&log" \
    "$work/page" 5 || { tail -20 "$work/page/console.txt"; echo "the page did not play"; exit 1; }
status=0
# A hidden page holds the show (the log stands still but for what stdio still had
# buffered) and a shown one plays on; the log stays the native render's throughout.
held=$(awk '/^cdp: shown$/ { print n + 0; exit } /^cdp: hidden$/ { on = 1 } on && /^[0-9]+ / { n++ }' \
    "$work/page/console.txt")
echo "refreshes logged while hidden: $held (stdio flushes)"
if [ "${held:-999}" -gt 40 ]; then echo "the hidden page did not pause"; status=1; fi
# Escape ends the show through its shut-down, with status 0, and the page says so.
grep -q '^tarni: exit status 0$' "$work/page/console.txt" || { echo "Escape did not end the show with status 0"; status=1; }
grep -q '^page: The show has ended.$' "$work/page/console.txt" || { echo "the page does not say the show has ended"; status=1; }
# A browser without WebAssembly gets the message instead of a broken page.
CDP_PRELUDE='delete window.WebAssembly' CDP_PANEL_AFTER=2 \
    node "$root/tests/support/cdp_page.js" "$chromium" "http://127.0.0.1:$port/" "$work/nowasm" 1 \
    >/dev/null 2>&1 || true
grep -q 'cannot run WebAssembly' "$work/nowasm/console.txt" ||
    { echo "no message for a browser without WebAssembly:"; cat "$work/nowasm/console.txt"; status=1; }
grep '^tarni: ' "$work/page/console.txt" || true
if grep -q 'does not run' "$work/page/console.txt"; then echo "note: the audio output did not run here"; fi
# The refreshes logged before Escape was pressed are the native render's.
awk '/^cdp: Escape$/ { exit } /^[0-9]+ [0-9]+\.[0-9][0-9][0-9] (text|13h|101h) / { print }' \
    "$work/page/console.txt" > "$work/page/frames.txt"
played=$(wc -l < "$work/page/frames.txt")
echo "the page played $played refreshes before Escape"
if [ "$played" -lt 140 ]; then echo "fewer than 140 refreshes (2 s) played"; status=1; fi
awk -v n="$played" 'NR > 1 && NR <= n + 1' "$work/native/frames.log" > "$work/expected.txt"
if ! cmp -s "$work/expected.txt" "$work/page/frames.txt"; then
    echo "the page's frame log differs from the native render:"
    diff "$work/expected.txt" "$work/page/frames.txt" | sed -n 1,5p || true
    status=1
fi
# Shown again, it plays on: a second of show (70 refreshes, less what stdio holds back).
before=$(awk '/^cdp: hidden$/ { exit } /^[0-9]+ / { n = $1 } END { print n + 0 }' "$work/page/console.txt")
after=$(awk '/^cdp: Escape$/ { exit } /^[0-9]+ / { n = $1 } END { print n + 0 }' "$work/page/console.txt")
if [ $((after - before)) -lt 30 ]; then
    echo "the show did not play on after the page was shown again ($before, then $after)"; status=1
fi
# The screenshot: the start screen is gone and the picture is the show's (many colours
# over much of the screen; the start screen is a few greys on black).
python3 - "$work/page/screen.png" <<'PY' || status=1
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
pos, idat, w = 8, b'', 0
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR':
        w, h, depth, colour = struct.unpack('>IIBB', body[:10])
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
bpp = {2: 3, 6: 4}[colour]
raw = zlib.decompress(idat)
stride = w * bpp
prev = bytearray(stride)
colours, lit = set(), 0
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    prev = line
    if y % 4 == 0:
        for x in range(0, w, 4):
            px = tuple(line[x * bpp:x * bpp + 3])
            colours.add(px)
            lit += sum(px) > 60
samples = (h // 4 + 1) * (w // 4 + 1)
print(f'screenshot {w}x{h}: {len(colours)} colours, {100 * lit // samples}% lit')
if len(colours) < 64 or lit * 10 < samples:
    sys.exit('the screenshot does not show the show')
PY

# Jumps in the page: ?stage=16 starts there; Page Down, a click on the stage bar's mark
# of stage 20, Home, and Page Down while paused (the show stays paused) jump. The frame
# log after each jump is that of a --start-stage render of the stage its note names,
# but for the refresh numbers, which go on one by one; each jump starts the soundtrack
# at the jump's first refresh; the bar's marks fall on the stages' first refreshes and
# it hides in fullscreen. Where the host is slow a
# key may come while a jump still seeks: it counts from that jump's stage, and the
# log's notes say where each went.
CDP_STEPS="0.5:bar 1:key=PageDown 2.5:click=20 3:key=Home 1.5:key=Space 1:key=PageDown
    0.5:overlay=PAUSED 1:key=Space 1.5:overlay 0:key=F11 1:bar 0:key=F11" CDP_ESCAPE=1 \
    node "$root/tests/support/cdp_page.js" "$chromium" "http://127.0.0.1:$port/?autostart&log&stage=16" \
    "$work/jumps" 0.5 || { tail -20 "$work/jumps/console.txt"; echo "the page did not jump"; exit 1; }
grep -q '^tarni: exit status 0$' "$work/jumps/console.txt" || { echo "the page with jumps did not end with status 0"; status=1; }
# The notes: 17 (Page Down in stage 16), 20 (the click), then 0 (Home, whatever it came
# during), then 1 or 2 (Page Down in stage 0 or 1).
notes=$(awk '/^# jump to stage/ { sub(":", "", $5); printf "%s ", $5 }' "$work/jumps/console.txt")
case "$notes" in
    "17 20 "*"0 1 " | "17 20 "*"0 2 ") echo "the page jumped to stages $notes" ;;
    *) echo "the page's jumps went to '$notes', not 17 20 ... 0 1 (or 2)"; status=1 ;;
esac
paused=$(awk '/^cdp: overlay: / { sub(/^cdp: overlay: /, ""); printf "[%s]", $0 }' "$work/jumps/console.txt")
[ "$paused" = "[PAUSED][]" ] ||
    { echo "a jump while paused: the overlay said $paused, not [PAUSED] then []"; status=1; }
bars=$(awk '/^cdp: bar: / { sub(/^cdp: bar: /, ""); printf "[%s]", $0 }' "$work/jumps/console.txt")
[ "$bars" = "[window, stage bar shown][fullscreen, stage bar hidden]" ] ||
    { echo "the stage bar: $bars, not shown in the window and hidden in fullscreen"; status=1; }
for s in $(awk '/^# jump to stage/ { sub(":", "", $5); print $5 }' "$work/jumps/console.txt" | sort -un) 16; do
    [ -d "$work/s$s" ] && continue
    # A render a few seconds past the stage's start (its first refresh, from files.json).
    until=$(python3 -c 'import json, sys; print(int(json.load(open(sys.argv[1]))["stages"][int(sys.argv[2])] * 0.0701) + 700)' \
        "$work/site/files.json" "$s")
    "$tarni" --render "$work/s$s" --data "$data" --frames none --start-stage "$s" --until "$until" \
        >/dev/null 2>&1 || { echo "--start-stage $s failed"; exit 1; }
done
python3 - "$work/jumps/console.txt" "$work" <<'PY' || status=1
import json, re, sys
lines, work = open(sys.argv[1]).read().split('\n'), sys.argv[2]
frame = re.compile(r'^([0-9]+) ([0-9]+\.[0-9]{3} (?:text|13h|101h) .*)$')
def reference(stage):
    with open(f'{work}/s{stage}/frames.log') as f:
        return [frame.match(l).groups() for l in f.read().split('\n')[1:] if frame.match(l)]
segments, played_from = [[16, []]], []  # stage, (refresh, rest of line) after its note
for l in lines:
    m = re.match(r'^# jump to stage ([0-9]+):', l)
    if m:
        segments.append([int(m.group(1)), []])
    elif l.startswith('cdp: Escape'):
        break
    elif frame.match(l):
        segments[-1][1].append(frame.match(l).groups())
    m = re.match(r'^tarni: playback from ([0-9.]+) ms', l)
    if m:
        played_from.append(float(m.group(1)))
fault, numbers = [], [int(n) for _, seg in segments for n, _ in seg]
if numbers != list(range(numbers[0], numbers[0] + len(numbers))):
    fault.append('the refresh numbers do not go on one by one across the jumps')
ref16 = reference(16)
if segments[0][1] != ref16[:len(segments[0][1])]:
    fault.append('?stage=16: the frame log is not --start-stage 16\'s')
checked = 0
for stage, seg in segments:
    ref = reference(stage)
    if len(seg) > len(ref):
        fault.append(f'stage {stage}: the reference render is too short')
        continue
    for i, ((_, got), (_, want)) in enumerate(zip(seg, ref)):
        if got != want:
            fault.append(f'after the jump to stage {stage}, refresh {i}: {got!r}, --start-stage {stage}: {want!r}')
            break
    checked += len(seg)
# Each start of the soundtrack (the show's, then one per jump that reached its first
# refresh) is where the seek ended, within a refresh of the first one shown.
firsts = [float(seg[0][1].split()[0]) for _, seg in segments if seg]
# (The frame log comes in blocks: the last segment's lines may all come after Escape.)
if not len(firsts) <= len(played_from) <= len(firsts) + 1:
    fault.append(f'{len(played_from)} starts of the soundtrack for {len(firsts)} segments that played')
for got, first in zip(played_from, firsts):
    if abs(got - first) >= 17:
        fault.append(f'the soundtrack started at {got} ms for a first refresh at {first} ms')
# The stage bar's marks (files.json) fall on each stage's first refresh, within one.
marks = json.load(open(f'{work}/site/files.json'))['stages']
for stage in sorted({s for s, _ in segments}):
    first = float(reference(stage)[0][1].split()[0])
    if marks[stage] is None or abs(marks[stage] - first) >= 17:
        fault.append(f'the mark of stage {stage} is at {marks[stage]} ms, its first refresh at {first} ms')
print(f'{checked} refreshes in {len(segments)} segments equal to their --start-stage renders')
if checked < 140:
    fault.append(f'only {checked} refreshes (2 s) played')
if fault:
    sys.exit('\n'.join(fault[:5]))
PY
exit $status
