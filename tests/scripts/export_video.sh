#!/usr/bin/env bash
# Video export against the PNG render of the same refreshes: the lossless export
# holds exactly the rendered pixels (also across a 640x480 / 320x200 switch after a
# seek), and a seek gives a video that starts at its stage, with no frozen prefix and
# its sound as long as its picture.
set -euo pipefail
tarni=$(realpath "$1") build=$(realpath "$2")
data=$build/data
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "SKIP: no ffmpeg"; exit 77; }
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
period=$(awk 'BEGIN { printf "%.9f", 359200 / 25175000 }')

# Frame checksums (one line each) of a video's frames, or of PNGs from a start
# number; extra arguments go in front of the output (a filter).
frame_md5s() { ffmpeg -v error "$@" -pix_fmt rgb24 -f framemd5 - | grep -v '^#' | awk -F, '{ print $6 }'; }
dedupe() { awk '$0 != prev { print } { prev = $0 }'; }
duration() { ffprobe -v error -select_streams "$2" -show_entries stream=duration -of csv=p=0 "$1"; }

# 1. From the start, 301 refreshes of 320x200: each decoded frame, scaled back by
#    nearest neighbour, is the PNG of its refresh, one for one.
"$tarni" --data "$data" --render png1 --until 300 >/dev/null 2>&1
"$tarni" --data "$data" --render v1.mkv --video-quality lossless --until 300 >/dev/null 2>&1
frame_md5s -i v1.mkv -map 0:v -vsync passthrough -vf format=rgb24,scale=320:200:flags=neighbor >a.txt
frame_md5s -framerate 70 -i png1/%06d.png -vf format=rgb24 >b.txt
[ "$(wc -l <a.txt)" -eq 301 ] || fail "lossless export has $(wc -l <a.txt) frames, not 301"
cmp -s a.txt b.txt || fail "lossless export differs from the PNG render"
# and the upscale is the exact 1280x960 nearest-neighbour picture
frame_md5s -framerate 70 -i png1/%06d.png -vf format=rgb24,scale=1280:960:flags=neighbor >b.txt
frame_md5s -i v1.mkv -map 0:v -vsync passthrough -vf format=rgb24 >a.txt
cmp -s a.txt b.txt || fail "lossless export is not the nearest-neighbour 1280x960 picture"

# 2. A seek to stage 16 (a 640x480 still at 59.94 Hz, then 320x200 at 70 Hz): the
#    video starts with the stage's first refresh and shows every refresh in order.
"$tarni" --data "$data" --render png2 --start-stage 16 --until 7100 >/dev/null 2>&1
"$tarni" --data "$data" --render v2.mkv --video-quality lossless --start-stage 16 --until 7100 \
    >/dev/null 2>&1
first=$(awk 'NR == 2 { print $1 }' png2/frames.log)
awk 'NR == 2 { exit !($3 == "101h" && $4 == 16) }' png2/frames.log || fail "seek did not start in the still"
grep -q ' 13h 17 ' png2/frames.log || fail "the range does not reach the 320x200 part"
frame_md5s -i v2.mkv -map 0:v -vsync passthrough -vf format=rgb24 >a.txt
frame_md5s -framerate 60 -start_number "$first" -i png2/%06d.png \
    -vf format=rgb24,scale=1280:960:flags=neighbor >b.txt
[ "$(head -1 a.txt)" = "$(head -1 b.txt)" ] || fail "the video after the seek does not start with refresh $first"
dedupe <a.txt >a1.txt
dedupe <b.txt >b1.txt
cmp -s a1.txt b1.txt || fail "the video after the seek does not show the rendered refreshes in order"
# Its length is the time from the first refresh to the end of the last, at 70.086 Hz.
frames=$(wc -l <a.txt)
expected=$(awk -v p="$period" 'NR == 2 { t0 = $2 } END { printf "%d", (($2 - t0) / 1000 + 1 / 70.086) / p + 0.999 }' png2/frames.log)
[ $((frames - expected)) -ge -1 ] && [ $((frames - expected)) -le 1 ] ||
    fail "the video after the seek has $frames frames, expected about $expected"

# and the shared format's export of the same range is that picture, frame by frame
# (paired by number: Matroska rounds the times to milliseconds)
"$tarni" --data "$data" --render v2.mp4 --start-stage 16 --until 7100 >/dev/null 2>&1
psnr=$(ffmpeg -v info -i v2.mp4 -i v2.mkv -filter_complex \
    "[0:v]setpts=N/(70*TB),format=rgb24[a];[1:v]setpts=N/(70*TB),format=rgb24[b];[a][b]psnr" \
    -f null - 2>&1 | sed -n 's/.*min:\([0-9.inf]*\).*/\1/p')
awk -v p="$psnr" 'BEGIN { exit !(p == "inf" || p + 0 > 30) }' ||
    fail "the H.264 export after the seek is not the lossless one's picture (worst frame $psnr dB)"
[ "$(frame_md5s -i v2.mp4 -map 0:v -vsync passthrough | wc -l)" -eq "$frames" ] ||
    fail "the H.264 and lossless exports after the seek differ in length"

# 3. The shared format: a seek to stage 5, 141 refreshes. The sound lasts as long as
#    the picture (within a frame), the picture as long as the refreshes (no frozen
#    prefix), and the first frame is the stage's first refresh.
"$tarni" --data "$data" --render png3 --start-stage 5 --until 1423 --frames 1283 >/dev/null 2>&1
"$tarni" --data "$data" --render v3.mp4 --start-stage 5 --until 1423 >/dev/null 2>&1
[ -f png3/001283.png ] || fail "stage 5 does not start at refresh 1283"
vd=$(duration v3.mp4 v)
ad=$(duration v3.mp4 a)
awk -v v="$vd" -v a="$ad" -v p="$period" 'BEGIN { d = v - a; if (d < 0) d = -d; exit !(d <= p) }' ||
    fail "video $vd s and audio $ad s differ by more than a frame"
awk -v v="$vd" -v p="$period" 'BEGIN { d = v - 141 * p; if (d < 0) d = -d; exit !(d <= p) }' ||
    fail "video lasts $vd s for 141 refreshes"
[ "$(ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height -of csv=p=0 v3.mp4)" = "h264,1280,960" ] ||
    fail "not 1280x960 H.264"
psnr=$(ffmpeg -v info -i v3.mp4 -i png3/001283.png -filter_complex \
    "[0:v]trim=end_frame=1,format=rgb24[a];[1:v]format=rgb24,scale=1280:960:flags=neighbor[b];[a][b]psnr" \
    -f null - 2>&1 | sed -n 's/.*average:\([0-9.inf]*\).*/\1/p')
awk -v p="$psnr" 'BEGIN { exit !(p == "inf" || p + 0 > 30) }' || fail "first frame is not refresh 1283 (PSNR $psnr dB)"
# and its sound is the full run's sound from the first refresh's start on
"$tarni" --data "$data" --render full3 --frames none --until 1300 >/dev/null 2>&1
start=$(awk 'NR == 2 { split($2, t, "."); printf "%d", (t[1] * 1000 + t[2]) * 44100 / 1000000 }' png3/frames.log)
found=""
for s in $((start - 1)) $start $((start + 1)); do
    cmp -s -n 40000 -i "44:$((44 + 4 * s))" png3/audio.wav full3/audio.wav && found=$s
done
[ -n "$found" ] || fail "the sound after the seek does not start at sample $start of the full run"
echo "ok"
