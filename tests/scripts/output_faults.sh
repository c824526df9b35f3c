#!/usr/bin/env bash
# Every output whole or absent, every failed write reported:
# - output lost to /dev/full (stdout of --help, --version, --check-data; a --frame-log)
#   is status 1 with the file named;
# - a render directory whose file system fills (a small tmpfs, when mount is permitted)
#   or whose files meet a size limit (ulimit -f) ends with status 1, names the file, and
#   keeps each of its files whole up to the refresh the message names (frames.log in
#   whole lines, audio.wav's header matching its data, every PNG ending in IEND), or
#   holds none of it; a --frame-log that meets the limit keeps its whole lines;
# - a closed pipe on stdout and stderr (the progress read by head) kills nothing: the
#   render ends with status 0 and the same files as without the pipe;
# - $TARNI_DATA naming no usable set is passed over with a line saying why and which
#   set is used.
set -uo pipefail
tarni=$(realpath "$1") build=$(realpath "$2")
data=$build/data
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
work=$(mktemp -d)
mounted=
trap '[ -n "$mounted" ] && umount "$mounted"; rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; sed 's/^/  stderr: /' err; failed=1; }

# Lost output: status 1 and the file named.
# command|what the message names
while IFS='|' read -r args what; do
    eval "\"$tarni\" $args" >/dev/full 2>err </dev/null
    rc=$?
    [ $rc -eq 1 ] || fail "$args >/dev/full: status $rc, expected 1"
    grep -q "^tarni: cannot write $what: No space left on device" err ||
        fail "$args >/dev/full: no line naming $what"
done <<END
--help|standard output
--version|standard output
--check-data --data "$data"|standard output
--headless --device none --data "$data" --until 30 --frame-log /dev/full|/dev/full
END

# check_render DIR LABEL: after a failed write DIR holds refreshes 0 to K, each whole,
# as the message says, or nothing at all.
check_render() {
    local dir=$1 label=$2 last
    last=$(sed -n "s|.*; $dir holds the refreshes 0 to \([0-9]*\) (to .*) only, each whole$|\1|p" err)
    if [ -z "$last" ]; then
        grep -q "nothing of the render was whole, so $dir holds none of it" err ||
            { fail "$label: no line saying what the render directory holds"; return; }
        [ -z "$(ls -A "$dir" 2>/dev/null)" ] || fail "$label: files left in $dir: $(ls "$dir" | head -3)"
        return
    fi
    # frames.log: the header and one whole line for each refresh 0 to last.
    awk -v last="$last" 'NR == 1 { next } NF != 10 || $1 != NR - 2 { bad = 1 }
        END { exit bad || NR - 2 != last }' "$dir/frames.log" ||
        fail "$label: frames.log does not hold whole lines for refreshes 0 to $last"
    # audio.wav: the header counts the data, which lasts to the end of refresh last.
    local size data_size
    size=$(stat -c %s "$dir/audio.wav")
    data_size=$(od -An -t u4 -j 40 -N 4 "$dir/audio.wav" | tr -d ' ')
    [ "$data_size" -eq $((size - 44)) ] || fail "$label: audio.wav header says $data_size of $((size - 44)) bytes"
    awk -v b="$data_size" -v k="$last" 'BEGIN { s = b / 4 / 44100; e = (k + 1) / 70.086;
        exit !(s > e - 0.03 && s < e + 0.03) }' ||
        fail "$label: audio.wav holds $data_size bytes, not the sound to the end of refresh $last"
    # PNGs: none after the last refresh, each one whole.
    local png n
    for png in "$dir"/*.png; do
        [ -e "$png" ] || continue
        n=$(basename "$png" .png)
        [ $((10#$n)) -le "$last" ] || fail "$label: $png is after refresh $last"
        [ "$(tail -c 12 "$png" | od -An -tx1 | tr -d ' \n')" = 0000000049454e44ae426082 ] ||
            fail "$label: $png does not end in IEND"
    done
}

# A render meets a limit: label|how it is limited|render options|the file that fails
cases=(
    "size limit, no PNGs|ulimit -f 200|--frames none --until 3000|audio.wav"
    "size limit, every PNG|ulimit -f 200|--until 3000|audio.wav"
)
if [ "$(id -u)" = 0 ] && mkdir small && mount -t tmpfs -o size=3m tmpfs small 2>mount.err; then
    mounted=$work/small
    cases+=(
        # Whichever write comes first when the space ends: the PNG workers or the sound.
        "full tmpfs, every PNG|:|--until 3000|\\(audio.wav\\|[0-9]*.png\\)"
        "full tmpfs, no PNGs|:|--frames none --until 3000|audio.wav"
    )
else
    echo "skip: the full file system cases (mounting a small tmpfs is not permitted here:" \
        "$(cat mount.err 2>/dev/null || echo 'not root'))"
fi
for c in "${cases[@]}"; do
    IFS='|' read -r label limit opts file <<<"$c"
    out=$work/r
    [ "$limit" = : ] && out=$mounted/r
    rm -rf "$out" "$mounted"/* 2>/dev/null
    (eval "$limit"; exec "$tarni" --data "$data" --render "$out" $opts) >/dev/null 2>err
    rc=$?
    [ $rc -eq 1 ] || fail "$label: status $rc, expected 1"
    grep -q "^tarni: cannot write $out/$file: \(No space left on device\|File too large\); " err ||
        fail "$label: no line naming $file"
    check_render "$out" "$label"
done

# A --frame-log that meets a size limit keeps its whole lines and says how many.
(ulimit -f 4; exec "$tarni" --data "$data" --headless --device none --frame-log live.log \
    --until 2000 </dev/null >/dev/null 2>err)
rc=$?
[ $rc -eq 1 ] || fail "frame log at a size limit: status $rc, expected 1"
last=$(sed -n 's/^tarni: cannot write live.log: File too large; live.log holds the refreshes up to \([0-9]*\) only$/\1/p' err)
[ -n "$last" ] || fail "frame log at a size limit: no line naming live.log and its last refresh"
# A real-time log may skip a refresh when the host falls behind, so the numbers need
# only rise.
awk -v last="$last" 'BEGIN { prev = -1 } NR == 1 { next } NF != 11 || $1 <= prev { bad = 1 }
    { prev = $1 } END { exit bad || prev != last }' live.log ||
    fail "live.log is not whole lines up to $last"

# A closed pipe: the progress stops, the render does not.
"$tarni" --data "$data" --render ref --frames none --until 700 >/dev/null 2>&1 ||
    fail "the reference render failed"
for lines in 1 11; do
    rm -rf piped
    "$tarni" --data "$data" --render piped --frames none --until 700 2>&1 | head -n $lines >/dev/null
    rc=${PIPESTATUS[0]}
    [ "$rc" -eq 0 ] || fail "a pipe closed after $lines lines: status $rc, expected 0"
    cmp -s ref/frames.log piped/frames.log && cmp -s ref/audio.wav piped/audio.wav ||
        fail "a pipe closed after $lines lines: the render differs from one without the pipe"
done

# $TARNI_DATA passed over: why, and which set is used instead.
ln -s loop loop
mkdir empty
while IFS='|' read -r value reason; do
    TARNI_DATA=$value HOME=$work XDG_DATA_HOME=$work/xdg XDG_DATA_DIRS=$work/xdg \
        "$tarni" --check-data >/dev/null 2>err
    grep -q "^tarni: \$TARNI_DATA $value passed over: $reason; using the set in $data (the build's default set) instead$" err ||
        fail "TARNI_DATA=$value: no line saying it was passed over ($reason)"
done <<END
$work/loop|too many levels of symbolic links
$work/nowhere|no such directory
$work/empty|no tarni.dat there
END
exit $failed
