#!/usr/bin/env bash
# cpack -G DEB makes a package with the runtime libraries as dependencies, section
# games and every installed file; unpacked into a scratch root, its program plays the
# packaged data from an unrelated directory. Lintian, when present, finds no error.
set -euo pipefail
tarni=$1 build=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool (scripts/deps.sh test)"; exit 77; }
done
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/pkg") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
debs=("$work"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb: ${debs[*]}"; exit 1; }
deb=${debs[0]}

dpkg-deb -x "$deb" "$work/root"
status=0
fail() { echo "$*"; status=1; }
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarni ] || fail "Package: $(field Package)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
version=$(field Version)
first=$(zcat "$work/root/usr/share/doc/tarni/changelog.gz" | sed -n 1p)
[[ $first == "tarni ($version) "* ]] || fail "packaging/changelog starts '$first', not version $version"
depends=$(field Depends)
for lib in libc6 libsdl2-2.0-0 libxmp4 libpng16-16 libstdc++6; do
    [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] ||
        fail "Depends lacks $lib: $depends"
done

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||' >"$work/contents"
for f in usr/games/tarni usr/games/tarni-data usr/games/tarni-datagen usr/games/tarni-musicgen \
         usr/bin/tarni usr/bin/tarni-data usr/bin/tarni-datagen usr/bin/tarni-musicgen \
         usr/share/tarni/tarni.dat usr/share/tarni/tarni.3d usr/share/tarni/tarni.ofs \
         usr/share/tarni/tarni.gen usr/share/tarni/tarni.XM usr/share/man/man6/tarni.6.gz \
         usr/share/applications/tarni.desktop usr/share/bash-completion/completions/tarni \
         usr/share/icons/hicolor/48x48/apps/tarni.png usr/share/doc/tarni/copyright \
         usr/share/doc/tarni/changelog.gz; do
    grep -qx "$f" "$work/contents" || fail "not in the package: $f"
done
grep -v -e '^usr/' -e '^$' "$work/contents" && fail "files outside /usr"

# Unpacked, run from an unrelated directory with nothing else to find.
mkdir -p "$work/elsewhere" "$work/home"
run() {
    (cd "$work/elsewhere" && env -u TARNI_DATA -u XDG_DATA_HOME HOME="$work/home" \
        XDG_DATA_DIRS="$work/none" "$work/root/usr/bin/tarni" "$@")
}
if run --render "$work/out" --until 10 --frames none >/dev/null 2>"$work/err.txt"; then
    [ "$(wc -l <"$work/out/frames.log")" -eq 12 ] || fail "packaged program: not 11 refreshes"
else
    cat "$work/err.txt"; fail "the packaged program did not play"
fi
found=$(run --check-data | sed -n 1p)
[ "$found" = "data set: $work/root/usr/share/tarni (installed beside the program)" ] ||
    fail "packaged program: --check-data says '$found'"
# Without usr/share/tarni the program names it as looked at.
mv "$work/root/usr/share/tarni" "$work/root/usr/share/tarni.away"
run --render "$work/out2" --until 1 --frames none >/dev/null 2>"$work/err.txt" &&
    fail "played without usr/share/tarni"
grep -qF "$work/root/usr/share/tarni  (installed beside the program)" "$work/err.txt" ||
    { cat "$work/err.txt"; fail "the not-found message does not name usr/share/tarni"; }

if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>/dev/null || true
    cat "$work/lintian.txt"
    # Errors and warnings both: the one deliberate exception carries an override.
    grep -q '^[EW]:' "$work/lintian.txt" && fail "lintian reports errors or warnings"
fi
exit $status
