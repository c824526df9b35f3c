#!/usr/bin/env bash
# The edit loop's time with --watch: from a data file of the set replaced (by rename, as
# a pack does) to the first refresh of the replayed stage, in a headless show in real
# time. A jump's first refresh reaches the frame log at once, so following the log
# tells when it was taken. Each try replaces the file 0.3 s into the stage (the
# start or the latest replay), so every try replays the stage asked. Prints, per stage,
# each of five tries in ms and their median. Usage:
#   bench/measure_watch.sh build/release/tarni build/release/data [STAGE ...]
set -euo pipefail
tarni=$1 data=$2
shift 2
stages=${*:-3 33}
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || { kill -TERM "$pid"; wait "$pid"; } 2>/dev/null || true; rm -rf "$work"' EXIT
cp -r "$data" "$work/d"
for stage in $stages; do
    rm -f "$work/log"
    "$tarni" --headless --device none --data "$work/d" --frame-log "$work/log" --watch \
        --start-stage "$stage" --until 30000 </dev/null >/dev/null 2>"$work/err" &
    pid=$!
    python3 - "$work" "$data" <<'PY'
import os, shutil, statistics, sys, time
work, data = sys.argv[1], sys.argv[2]
log = os.path.join(work, "log")
def size():
    try:
        return os.path.getsize(log)
    except OSError:
        return 0
deadline = time.monotonic() + 60
while size() == 0 and time.monotonic() < deadline:  # the header: the stage's first refresh
    time.sleep(0.001)
tries = []
for n in range(5):
    time.sleep(0.3)  # well inside the stage (stage 3 lasts 1.8 s, 33 2.3 s)
    notes = open(log).read().count("# jump")
    shutil.copyfile(os.path.join(data, "tarni.gen"), os.path.join(work, "new"))
    t0 = time.monotonic()
    os.rename(os.path.join(work, "new"), os.path.join(work, "d", "tarni.gen"))
    while time.monotonic() < t0 + 60:
        text = open(log).read()
        at = -1
        for _ in range(notes + 1):
            at = text.find("# jump", at + 1)
            if at < 0:
                break
        if at >= 0 and text.find("\n", text.find("\n", at) + 1) >= 0:
            tries.append((time.monotonic() - t0) * 1000)
            break
        time.sleep(0.001)
print(" ".join("%.0f" % t for t in tries), "median %.0f ms" % statistics.median(tries))
PY
    stage_said=$(sed -n 's/.*reloading stage \([0-9]*\)$/\1/p' "$work/err" | sort -u | paste -sd,)
    echo "stage $stage (replayed: $stage_said)"
    kill -TERM "$pid"
    wait "$pid" || true
    pid=
done
