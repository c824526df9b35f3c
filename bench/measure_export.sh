#!/usr/bin/env bash
# Measures the export speed goals on the default data set, as whole-process runs:
#   1. the whole-show video export (--render show.mp4: H.264 1280x960 with AAC,
#      muxing included) as a real-time factor, show duration / wall time (goal: at
#      least 3, aiming for 6), with its CPU time and size;
#   2. the every-PNG render (--render DIR, a PNG for every refresh) as a real-time
#      factor (goal: at least 15), with its size.
# With --all also the .webm (VP9 and Opus) and the lossless .mkv (FFV1 and FLAC).
#   bench/measure_export.sh BUILD_DIR [--all]
set -euo pipefail
build=$(cd "${1:?usage: bench/measure_export.sh BUILD_DIR [--all]}" && pwd)
all=${2:-}
tarni="$build/tarni"
data="$build/data"
for f in "$tarni" "$data/tarni.dat" "$data/tarni.XM"; do
    [ -e "$f" ] || { echo "measure_export.sh: $f is missing (build the tarni and data targets)" >&2; exit 2; }
done
command -v ffmpeg >/dev/null || { echo "measure_export.sh: needs ffmpeg" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
TIMEFORMAT='%R %U %S'
timed() { { time "$@" >/dev/null 2>&1; } 2>&1 | tail -1; }
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# The show's length from the frame log of a quick render without PNGs.
"$tarni" --data "$data" --render "$out/log" --frames none >/dev/null 2>&1
show=$(tail -1 "$out/log/frames.log" | awk '{ printf "%.3f", $2 / 1000 + 1 / 70.086 }')

report() {  # name wall user sys bytes
    awk -v n="$1" -v w="$2" -v u="$3" -v s="$4" -v b="$5" -v show="$show" 'BEGIN {
        printf "%s: %.1f s of show in %.1f s wall (%.0f s CPU), %.0f MB: %.1fx real time\n",
            n, show, w, u + s, b / 1e6, show / w }'
}
video() {  # file [options]
    local file=$1
    shift
    read -r wall user sys < <(timed "$tarni" --data "$data" --render "$out/$file" "$@")
    [ -f "$out/$file" ] || { echo "measure_export.sh: the export of $file failed" >&2; exit 1; }
    report "video export $file $*" "$wall" "$user" "$sys" "$(stat -c %s "$out/$file")"
    rm -f "$out/$file"
}

video show.mp4
read -r wall user sys < <(timed "$tarni" --data "$data" --render "$out/png")
report "every-PNG render ($(ls "$out/png" | grep -c '\.png$') files)" "$wall" "$user" "$sys" \
    "$(du -sb "$out/png" | cut -f1)"
rm -rf "$out/png"
if [ "$all" = "--all" ]; then
    video show.webm
    video show.mkv --video-quality lossless
fi
