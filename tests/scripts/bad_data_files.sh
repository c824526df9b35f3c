#!/usr/bin/env bash
# A data file or module that is not a regular file (a FIFO, a directory, a device, a loop
# of symbolic links) or is far too large never blocks the program: the run, and
# --check-data, end at once with status 1 and say what the file is.
set -uo pipefail
tarni=$1 build=$2
data=$(cd "$build/data" && pwd)
for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do
    [ -f "$data/$f" ] || { echo "missing default data file $data/$f (build it first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
# kind, how to make it, what the message says
while IFS='|' read -r kind make message; do
    for file in tarni.dat tarni.ofs tarni.3d tarni.XM; do
        set=$work/$kind-$file
        mkdir -p "$set"
        for f in tarni.dat tarni.3d tarni.ofs tarni.gen tarni.XM; do ln -s "$data/$f" "$set/$f"; done
        rm "$set/$file"
        target=$set/$file
        eval "$make"
        for run in "--check-data" "--render $work/out --frames none"; do
            timeout 20 "$tarni" --data "$set" $run >"$work/out.txt" 2>&1
            rc=$?
            if [ $rc -eq 124 ]; then
                echo "FAIL: $kind as $file: $run blocked"
                failed=1
            elif [ $rc -ne 1 ]; then
                echo "FAIL: $kind as $file: $run exited with $rc, expected 1"
                failed=1
            elif ! grep -q "$file.*$message" "$work/out.txt"; then
                echo "FAIL: $kind as $file: $run did not say '$message':"
                cat "$work/out.txt"
                failed=1
            fi
        done
    done
done <<'END'
FIFO|mkfifo "$target"|is not a regular file (a FIFO)
directory|mkdir "$target"|is a directory
device|ln -s /dev/zero "$target"|is not a regular file (a character device)
huge sparse file|truncate -s 10G "$target"|holds 10737418240 bytes, more than the 256 MiB
symlink loop|ln -s "$target" "$target"|[Tt]oo many levels of symbolic links
END
exit $failed
