#!/usr/bin/env bash
# Which part of the source may include which: the rules docs/ARCHITECTURE.md states,
# checked on every file (the build cannot see them all: libxmp's header is on the
# system include path). A broken rule names the file, the line and the rule.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
status=0
# rule <name> <files (ERE on the path)> <forbidden include, quote or bracket first (ERE)>
#      [allowed lines (ERE)]
rule() {
    local name=$1 files=$2 forbidden=$3 allowed=${4:-^$}
    local hits
    hits=$(find src tools -regextype posix-extended -regex "$files" -name '*.[ch]*' -print0 |
        xargs -0 grep -nHE "^#include ($forbidden)" | grep -vE "$allowed" || true)
    if [ -n "$hits" ]; then
        echo "rule broken: $name"
        echo "$hits" | sed 's/^/  /'
        status=1
    fi
}
# The project's own headers a room may include: <room> <folders (or header paths) it may name>.
rooms() {
    local room=$1 may=$2
    rule "src/$room includes only from: $may" "src/$room/[^/]*" '"[a-z0-9_]+/' \
        "#include \"($may)[/\"]"
}
show='show|display|data|engine3d|scenes|effects2d'
for r in show display data engine3d scenes effects2d; do
    # The show's code names only the virtual PC and the music kit beside itself.
    rule "the show's code includes only the virtual PC, the music kit and itself" "src/$r/[^/]*" \
        '"[a-z0-9_]+/' "#include \"($show|vpc|musickit)/"
done
rooms vpc 'vpc'
rooms host/common 'host/common|vpc'
rooms host/native 'host|host/common|host/native|output/png_writer\.h|vpc'
# The web host is also the web build's program shell (its main hands program_main a shell).
rooms host/web 'app/(program|data_search)\.h|host|host/common|host/web|output/(crc32|png_writer|video_name)\.h|vpc'
rooms output 'output|host/common|vpc|musickit'
rooms app "app|host|host/native|musickit|output|vpc|$show"
rule "the show's code includes no library of a host" "src/($show)/.*" '[<"](SDL|xmp\.h|emscripten|png\.h)'
# Only the native host talks to SDL2 (loaded at run time through sdl_library.h).
rule "only the native host includes SDL2" '.*' '[<"](SDL|host/native/sdl_library\.h)' '^src/host/native/'
# Only the music kit talks to libxmp.
rule "only the music kit includes libxmp" '.*' '[<"]xmp\.h' '^src/musickit/'
# Only the web host and the web music kit talk to the browser.
rule "only the web build includes emscripten" '.*' '[<"]emscripten' '^src/(host|musickit)/web/'
[ $status -eq 0 ] && echo "include rules: all hold"
exit $status
