#!/usr/bin/env bash
# Make your own show: unpack the default data set, paint into one picture with a
# script that keeps indexed colour (as a paint program would), pack, and render both
# sets. Only the refreshes of the part that shows the picture may change. Also: the
# untouched unpack packs back to the same bytes, and the command line's statuses.
set -euo pipefail
tarni=$1
build=$2
tool=$build/tarni-data
data=$build/data
if [ ! -x "$tool" ] || [ ! -f "$data/tarni.dat" ] || [ ! -f "$data/tarni.XM" ]; then
    echo "tarni-data or the default data set is not built"; exit 77
fi
command -v python3 >/dev/null || { echo "python3 is needed to edit the PNG"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Command line: bad ones exit 2, --help and --version 0.
status() { set +e; "$@" >/dev/null 2>&1; echo $?; set -e; }
[ "$(status "$tool")" = 2 ]
[ "$(status "$tool" unpack "$data")" = 2 ]
[ "$(status "$tool" pack a b c)" = 2 ]
[ "$(status "$tool" frobnicate x)" = 2 ]
[ "$(status "$tool" info "$data" --bogus)" = 2 ]
[ "$(status "$tool" --help)" = 0 ]
"$tool" --version | grep -q '^tarni-data [0-9]'
"$tool" --help | grep -q 'tarni-data unpack DATADIR OUTDIR'
[ "$(status "$tool" unpack "$data" "$work/x" --snap-palette)" = 2 ]

# Output that is lost (a full disk) is a failure, named: status 1, not 0.
full() { set +e; "$@" >/dev/full 2>"$work/full.err"; echo $?; set -e; }
for cmd in "--help" "--version" "info $data" "unpack $data $work/full"; do
    # shellcheck disable=SC2086 # the words of the command
    [ "$(full "$tool" $cmd)" = 1 ] || { echo "tarni-data $cmd >/dev/full did not exit 1"; exit 1; }
    grep -q '^tarni-data: standard output: cannot write: No space left on device$' "$work/full.err" ||
        { echo "tarni-data $cmd >/dev/full: the lost output was not reported"; exit 1; }
done

# info gives the report of tarni --check-data (which first says which set it chose).
"$tool" info "$data" > "$work/info.txt"
"$tarni" --check-data --data "$data" | grep -v '^data set: ' > "$work/check.txt"
cmp "$work/info.txt" "$work/check.txt"
grep -q '^all data files OK$' "$work/info.txt"

"$tool" unpack "$data" "$work/mine" > /dev/null
[ "$(status "$tool" unpack "$data" "$work/mine")" = 1 ]  # not empty: refused
"$tool" pack "$work/mine" "$work/same" > /dev/null
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do cmp "$data/$f" "$work/same/$f"; done

# The first still: a filled box in palette index 7, rows of 8-bit indices kept.
python3 - "$work/mine/pictures/large-5.png" <<'PY'
import struct, sys, zlib
path = sys.argv[1]
data = open(path, 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
chunks, pos = [], 8
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos + 4])
    chunks.append((data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]))
    pos += 12 + n
w, h, depth, colour = struct.unpack('>IIBB', chunks[0][1][:10])
assert (depth, colour) == (8, 3), 'an 8-bit indexed PNG'
raw = zlib.decompress(b''.join(c for t, c in chunks if t == b'IDAT'))
rows, prev = [], bytearray(w)
for y in range(h):
    f, line = raw[y * (w + 1)], bytearray(raw[y * (w + 1) + 1:(y + 1) * (w + 1)])
    for x in range(w):
        a = line[x - 1] if x else 0
        b, c = prev[x], (prev[x - 1] if x else 0)
        p = a + b - c
        pred = [0, a, b, (a + b) // 2,
                a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else
                b if abs(p - b) <= abs(p - c) else c][f]
        line[x] = (line[x] + pred) & 255
    rows.append(line)
    prev = line
for y in range(180, 300):
    for x in range(200, 440):
        rows[y][x] = 7
def chunk(t, c):
    return struct.pack('>I', len(c)) + t + c + struct.pack('>I', zlib.crc32(t + c) & 0xffffffff)
idat = zlib.compress(b''.join(b'\x00' + bytes(r) for r in rows))
out = data[:8] + b''.join(chunk(t, c) for t, c in chunks if t not in (b'IDAT', b'IEND'))
open(path, 'wb').write(out + chunk(b'IDAT', idat) + chunk(b'IEND', b''))
PY
"$tool" pack "$work/mine" "$work/edited" > /dev/null
cmp -s "$data/tarni.dat" "$work/edited/tarni.dat" && { echo "the edit did not reach tarni.dat"; exit 1; }
for f in tarni.3d tarni.ofs tarni.gen tarni.XM; do cmp "$data/$f" "$work/edited/$f"; done

"$tarni" --render "$work/a" --frames none --data "$data" > /dev/null 2>&1
"$tarni" --render "$work/b" --frames none --data "$work/edited" > /dev/null 2>&1
[ "$(wc -l < "$work/a/frames.log")" = "$(wc -l < "$work/b/frames.log")" ]
# Stage by stage (stage and mode): refreshes whose picture changed.
paste -d' ' "$work/a/frames.log" "$work/b/frames.log" | awk 'NR > 1 {
    key = $4 " " $3; if (!(key in seen)) { seen[key] = 1; order[++n] = key }
    total[key]++; if ($10 != $20) changed[key]++
} END { for (i = 1; i <= n; ++i) print order[i], total[order[i]], changed[order[i]] + 0 }' \
    > "$work/stages.txt"
# The first still is the first run of 640x480 refreshes; only its stages change.
still=$(awk '$2 == "101h" { s = s "|" $1 " " $2; on = 1; next } on { exit } END { print s "|" }' \
    "$work/stages.txt")
awk -v still="$still" '
    { inside = index(still, "|" $1 " " $2 "|") > 0 }
    inside && $4 > 0 { hit++ }
    !inside && $4 > 0 { print "stage " $1 " (" $2 "): " $4 " of " $3 " refreshes changed"; bad++ }
    END { if (!hit) print "no refresh of the first still changed"; exit (bad || !hit) }' \
    "$work/stages.txt"

# A camera path edited as JSON: the ellipsoid room's eye path, raised. The refreshes
# that change are one unbroken run of the part that follows it, in mode 13h.
"$tool" unpack "$data" "$work/path" > /dev/null
python3 - "$work/path/paths/k0.json" <<'PY'
import json, sys
keys = json.load(open(sys.argv[1]))
json.dump([[x, y + 20000, z] for x, y, z in keys], open(sys.argv[1], 'w'))
PY
"$tool" pack "$work/path" "$work/moved" > /dev/null
"$tarni" --render "$work/c" --frames none --data "$work/moved" > /dev/null 2>&1
paste -d' ' "$work/a/frames.log" "$work/c/frames.log" | awk 'NR > 1 && $10 != $20 {
    if (n && $1 != last + 1) { print "changed refreshes " first ".." last " and " $1 " are apart"; bad = 1 }
    if ($3 != "13h") { print "refresh " $1 " changed in mode " $3; bad = 1 }
    if (!n++) first = $1; last = $1
} END { if (!n) print "the moved path changed no refresh"; exit (bad || !n) }'
