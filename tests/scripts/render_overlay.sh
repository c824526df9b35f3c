#!/usr/bin/env bash
# --overlay with --render DIR: the viewer overlay is drawn into the PNG frames (RGB
# then), in its box only; every pixel outside the box is the show's own, inside it is
# the show's darkened or the text's colour, and the frame log is the same as without.
set -euo pipefail
tarni=$1
build=$2
data=$build/data
[ -f "$data/tarni.dat" ] && [ -f "$data/tarni.XM" ] || { echo "no default data set"; exit 77; }
command -v python3 >/dev/null || { echo "python3 is needed to read the PNGs"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Refresh 250: logo one at 320x200; 6800: the first still at 640x480 (after a seek).
for run in "plain" "overlay --overlay"; do
    set -- $run
    name=$1
    shift
    "$tarni" --render "$work/$name" --data "$data" --until 260 --frames 250,255 "$@" \
        >/dev/null 2>&1
    "$tarni" --render "$work/$name-hi" --data "$data" --start-stage 16 --until 6800 \
        --frames 6800 "$@" >/dev/null 2>&1
done
cmp "$work/plain/frames.log" "$work/overlay/frames.log"
cmp "$work/plain-hi/frames.log" "$work/overlay-hi/frames.log"

python3 - "$work" <<'PY'
import struct, sys, zlib

def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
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
    assert depth == 8 and ctype in (2, 3), (path, depth, ctype)
    bpp = 3 if ctype == 2 else 1
    raw, stride, rows, prev = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp)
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
        rows.append(line)
        prev = line
    px = []
    for line in rows:
        if ctype == 2:
            px.append([tuple(line[3 * x:3 * x + 3]) for x in range(w)])
        else:
            px.append([tuple(plte[3 * v:3 * v + 3]) for v in line])
    return w, h, ctype, px

work = sys.argv[1]
total_dark = 0
for d, frame, dot in (("", 250, 1), ("", 255, 1), ("-hi", 6800, 2)):
    name = "%06d.png" % frame
    w, h, ct, plain = read_png("%s/plain%s/%s" % (work, d, name))
    w2, h2, ct2, over = read_png("%s/overlay%s/%s" % (work, d, name))
    assert (w, h, ct, ct2) == (w2, h2, 3, 2), (name, w, h, w2, h2, ct, ct2)
    # The box: five lines of 9 dots and one, from 2 dots in; no wider than the frame.
    top, bottom = 2 * dot, 2 * dot + 46 * dot
    ink, darkened, changed = 0, 0, 0
    for y in range(h):
        for x in range(w):
            a, b = plain[y][x], over[y][x]
            inside = top <= y < bottom and x >= 2 * dot
            if not inside:
                assert a == b, "%s: pixel %d,%d outside the box changed" % (name, x, y)
            elif a == b:
                pass  # right of the box (its width follows the text)
            elif b == (255, 255, 120):
                ink += 1
            elif b == tuple(v * 85 >> 8 for v in a):
                darkened += 1
            else:
                raise AssertionError("%s: pixel %d,%d is %s, neither text nor %s darkened"
                                     % (name, x, y, b, a))
            changed += a != b
    assert ink > 300 * dot * dot, (name, ink)
    total_dark += darkened
    print("%s %dx%d: %d text dots, %d darkened" % (name, w, h, ink // dot ** 2, darkened))
assert total_dark > 1000, total_dark
PY
