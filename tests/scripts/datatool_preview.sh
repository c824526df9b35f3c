#!/usr/bin/env bash
# tarni-data preview: one sheet of the 34 stages from a packed and from an unpacked
# set; a cell is the refresh it names, as a render writes it, scaled to 320x240; a bad
# command line, a bad set and a signal leave no sheet, no temporary and no child.
set -euo pipefail
tarni=$1
build=$2
tool=$build/tarni-data
data=$build/data
if [ ! -x "$tool" ] || [ ! -f "$data/tarni.dat" ] || [ ! -f "$data/tarni.XM" ]; then
    echo "tarni-data or the default data set is not built"; exit 77
fi
command -v python3 >/dev/null || { echo "python3 is needed to read the PNGs"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
export TMPDIR=$work/tmp
status() { set +e; "$@" >/dev/null 2>&1; echo $?; set -e; }

[ "$(status "$tool" preview "$data")" = 2 ]
[ "$(status "$tool" preview "$data" "$work/sheet.jpg")" = 2 ]
[ "$(status "$tool" preview "$work/none" "$work/sheet.png")" = 1 ]
[ ! -e "$work/sheet.png" ]

"$tool" preview "$data" "$work/sheet.png" > "$work/notes.txt"
[ "$(grep -c '^stage [0-9]*: refresh ' "$work/notes.txt")" = 34 ]
grep -q '^stage 16: refresh [0-9]* at [0-9.]* s, part 6 (first still)$' "$work/notes.txt"
# The unpacked set is packed first and gives the same sheet.
"$tool" unpack "$data" "$work/mine" > /dev/null
"$tool" preview "$work/mine" "$work/sheet2.png" > /dev/null
cmp "$work/sheet.png" "$work/sheet2.png"
[ -z "$(ls -A "$work/tmp")" ] || { echo "temporaries left: $(ls "$work/tmp")"; exit 1; }

# Two cells against a render of their refreshes: a 320x200 one and a 640x480 one.
k3=$(sed -n 's/^stage 3: refresh \([0-9]*\) .*/\1/p' "$work/notes.txt")
k16=$(sed -n 's/^stage 16: refresh \([0-9]*\) .*/\1/p' "$work/notes.txt")
"$tarni" --render "$work/r" --data "$data" --frames "$k3,$k16" --until "$k16" >/dev/null 2>&1
python3 - "$work/sheet.png" "$work/r" "$k3" "$k16" <<'PY'
import struct, sys, zlib

def read_png(path, max_rows=None):
    data = open(path, "rb").read()
    at, idat, plte = 8, b"", None
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            plte = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    bpp = 3 if ctype == 2 else 1
    raw, stride, rows, prev = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp)
    for y in range(min(h, max_rows or h)):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f:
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
        rows.append(line)
        prev = line
    if ctype == 2:
        return w, h, [[tuple(l[3 * x:3 * x + 3]) for x in range(w)] for l in rows]
    return w, h, [[tuple(plte[3 * v:3 * v + 3]) for v in l] for l in rows]

sheet_path, render, k3, k16 = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
sw, sh, sheet = read_png(sheet_path, 3 * 252 + 240)
assert (sw, sh) == (1920, 1512), (sw, sh)
for stage, k in ((3, k3), (16, k16)):
    w, h, frame = read_png("%s/%06d.png" % (render, k))
    cx, cy = (stage % 6) * 320, (stage // 6) * 252
    for y in range(240):
        for x in range(320):
            if h == 200:
                want = frame[y * 200 // 240][x]
            else:
                px = [frame[2 * y + dy][2 * x + dx] for dy in (0, 1) for dx in (0, 1)]
                want = tuple(sum(p[c] for p in px) // 4 for c in range(3))
            got = sheet[cy + y][cx + x]
            assert got == want, "stage %d cell %d,%d: %s, the render %s" % (stage, x, y, got, want)
    print("stage %d: the cell is refresh %d (%dx%d)" % (stage, k, w, h))
PY

# A bad set: the render's message, no sheet.
cp -r "$work/mine" "$work/bad"
printf 'junk' > "$work/bad/tarni.XM"
[ "$(status "$tool" preview "$work/bad" "$work/bad.png")" = 1 ]
[ ! -e "$work/bad.png" ]
# SIGTERM in the middle of the render: 143, nothing left, the render ended with us.
"$tool" preview "$data" "$work/cut.png" > /dev/null 2>&1 &
pid=$!
# Once the render has begun (its frame log is there), whatever the machine's speed.
for _ in $(seq 3000); do
    compgen -G "$work/tmp/*/render/frames.log" >/dev/null && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.01
done
kill -TERM $pid
set +e; wait $pid; rc=$?; set -e
[ "$rc" = 143 ] || { echo "preview after SIGTERM: status $rc"; exit 1; }
[ ! -e "$work/cut.png" ]
[ -z "$(ls -A "$work/tmp")" ] || { echo "temporaries left after SIGTERM"; exit 1; }
sleep 0.2
if pgrep -f "preview $data $work/cut.png" >/dev/null; then echo "a render outlived preview"; exit 1; fi
echo "preview: OK"
