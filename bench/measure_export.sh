#!/usr/bin/env bash
# Measures the export speed goals on the default data set, as whole-process runs:
#   1. the whole-show video export (--render show.mp4: H.264 1280x960 with AAC,
#      muxing included) as a real-time factor, show duration / wall time (goal: at
#      least 6, aiming for 10), with its CPU time and size;
#   2. the every-PNG render (--render DIR, a PNG for every refresh) as a real-time
#      factor (goal: at least 15), with its size.
# With --all also the .webm (VP9 and Opus) and the lossless .mkv (FFV1 and FLAC).
# With --vs OTHER_TARNI the video export is paired against another build: the two
# run in turn, RUNS times each (default 3), and each pair's wall-time ratio is shown
# (this build / the other), so a comparison holds while the machine's load drifts.
# With --cpus LIST every run is pinned to those processors (taskset -c LIST).
#   bench/measure_export.sh BUILD_DIR [--all] [--vs OTHER_TARNI] [--runs N] [--cpus LIST]
set -euo pipefail
usage="usage: bench/measure_export.sh BUILD_DIR [--all] [--vs OTHER_TARNI] [--runs N] [--cpus LIST]"
build=$(cd "${1:?$usage}" && pwd)
shift
all="" other="" runs=3 cpus=""
while [ $# -gt 0 ]; do
    case $1 in
        --all) all=1 ;;
        --vs) other=$(realpath "${2:?$usage}"); shift ;;
        --runs) runs=${2:?$usage}; shift ;;
        --cpus) cpus=${2:?$usage}; shift ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
    shift
done
tarni="$build/tarni"
data="$build/data"
for f in "$tarni" "$data/tarni.dat" "$data/tarni.XM" ${other:+"$other"}; do
    [ -e "$f" ] || { echo "measure_export.sh: $f is missing (build the tarni and data targets)" >&2; exit 2; }
done
command -v ffmpeg >/dev/null || { echo "measure_export.sh: needs ffmpeg" >&2; exit 2; }
pin=()
if [ -n "$cpus" ]; then
    command -v taskset >/dev/null || { echo "measure_export.sh: --cpus needs taskset" >&2; exit 2; }
    pin=(taskset -c "$cpus")
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
TIMEFORMAT='%R %U %S'
timed() { { time "${pin[@]}" "$@" >/dev/null 2>&1; } 2>&1 | tail -1; }
echo "machine: $(nproc --all) cores${cpus:+, pinned to $cpus ($("${pin[@]}" nproc) usable)}, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# The show's length from the frame log of a quick render without PNGs.
"$tarni" --data "$data" --render "$out/log" --frames none >/dev/null 2>&1
show=$(tail -1 "$out/log/frames.log" | awk '{ printf "%.3f", $2 / 1000 + 1 / 70.086 }')

report() {  # name wall user sys bytes
    awk -v n="$1" -v w="$2" -v u="$3" -v s="$4" -v b="$5" -v show="$show" 'BEGIN {
        printf "%s: %.1f s of show in %.1f s wall (%.0f s CPU), %.0f MB: %.1fx real time\n",
            n, show, w, u + s, b / 1e6, show / w }'
}
video() {  # tarni file [options]; prints the wall time last
    local program=$1 file=$2
    shift 2
    read -r wall user sys < <(timed "$program" --data "$data" --render "$out/$file" "$@")
    [ -f "$out/$file" ] || { echo "measure_export.sh: the export of $file failed" >&2; exit 1; }
    report "video export $file $* ($program)" "$wall" "$user" "$sys" "$(stat -c %s "$out/$file")" >&2
    rm -f "$out/$file"
    echo "$wall"
}

median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
if [ -n "$other" ]; then
    walls_a=() walls_b=() ratios=()
    for _ in $(seq "$runs"); do
        walls_a+=("$(video "$tarni" show.mp4)")
        walls_b+=("$(video "$other" show.mp4)")
        ratios+=("$(awk -v a="${walls_a[-1]}" -v b="${walls_b[-1]}" 'BEGIN { printf "%.3f", a / b }')")
    done
    ma=$(echo "${walls_a[*]}" | median) mb=$(echo "${walls_b[*]}" | median)
    awk -v a="$ma" -v b="$mb" -v show="$show" -v n="$runs" 'BEGIN {
        printf "video export, median of %d: %.1fx real time (%.1f s); the other build %.1fx (%.1f s)\n",
            n, show / a, a, show / b, b }'
    echo "wall-time ratio this/other, pair by pair: ${ratios[*]} (median $(echo "${ratios[*]}" | median))"
else
    video "$tarni" show.mp4 >/dev/null
fi
read -r wall user sys < <(timed "$tarni" --data "$data" --render "$out/png")
report "every-PNG render ($(ls "$out/png" | grep -c '\.png$') files)" "$wall" "$user" "$sys" \
    "$(du -sb "$out/png" | cut -f1)"
rm -rf "$out/png"
if [ -n "$all" ]; then
    video "$tarni" show.webm >/dev/null
    video "$tarni" show.mkv --video-quality lossless >/dev/null
fi
