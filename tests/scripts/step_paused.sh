#!/usr/bin/env bash
# Step while paused, scripted with --keys in an offline render: each step shows the
# next refresh with the music gone on silently by the same time, so the render equals
# one that never paused: the same frame log, and the same sound but for the stepped
# time, which is silence from the sample point of the refresh where the first step
# began to that of the refresh where the show resumed.
set -euo pipefail
tarni=$1 build=$2
data=$build/data
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {  # DIR [--keys KEYS]
    local dir=$1
    shift
    "$tarni" --render "$work/$dir" --data "$data" --frames none --until 1000 "$@" \
        >/dev/null 2>"$work/$dir.err" || { echo "render $dir failed:"; cat "$work/$dir.err"; exit 1; }
}
render plain

# keys | refresh where the silence begins | refresh where it ends (- -: none)
cases='
600:pause,600:step,601:step,602:step,603:pause | 600 603
420:pause,420:step,421:pause | 420 421
600:pause,900:pause | - -
600:step,601:step | - -
'
status=0
n=0
while IFS='|' read -r keys span; do
    keys=$(echo "$keys" | tr -d ' ')
    [ -n "$keys" ] || continue
    n=$((n + 1))
    render "c$n" --keys "$keys"
    read -r from to <<<"$span"
    python3 - "$work/plain" "$work/c$n" "$from" "$to" "$keys" <<'PY' || status=1
import sys
plain, got, first, last, keys = sys.argv[1:]
def log(d):
    return open(d + "/frames.log").read().splitlines()
def sound(d):
    b = open(d + "/audio.wav", "rb").read()[44:]
    return [int.from_bytes(b[i:i + 4], "little") for i in range(0, len(b) - 3, 4)]
def fail(why):
    sys.exit(f"{keys}: {why}")
pl, gl = log(plain), log(got)
if pl != gl:
    bad = next(i for i, (a, b) in enumerate(zip(pl, gl)) if a != b) if len(pl) == len(gl) else -1
    fail(f"frame log differs from the render that never paused (line {bad + 1})")
ps, gs = sound(plain), sound(got)
if len(ps) != len(gs):
    fail(f"{len(gs)} samples, the render that never paused has {len(ps)}")
diff = [i for i in range(len(ps)) if ps[i] != gs[i]]
if first == "-":
    if diff:
        fail(f"the sound differs from sample {diff[0]} on, though no step was taken")
    sys.exit(0)
# The sample point of refresh k: its start (time_ms) and 237 of its 449 lines.
def sample_of(k):
    ms = float(pl[k + 1].split()[1])
    return int((ms + 800 * 237 / 25175.0) * 44.1)
a, b = sample_of(int(first)), sample_of(int(last))
if any(gs[i] for i in range(a + 1, b - 1)):
    fail(f"the stepped time (samples {a} to {b}) is not silent")
if not any(ps[i] for i in range(a, b)):
    fail("the music of the stepped time is silent anyway: the case proves nothing")
outside = [i for i in diff if not (a - 1 <= i <= b + 1)]
if outside:
    fail(f"the sound differs at sample {outside[0]}, outside the stepped time ({a} to {b})")
PY
done <<<"$cases"
[ $status -eq 0 ] && echo "step while paused: $n cases equal to the render that never paused"
exit $status
