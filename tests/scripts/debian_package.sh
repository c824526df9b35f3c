#!/usr/bin/env bash
# cpack -G DEB makes a package with the runtime libraries as dependencies, section
# games and every installed file, and, when the web build is there, the package
# tarni-web (Architecture: all) with the page, which tarni recommends. Installed with
# dpkg -i into a scratch root (dependencies checked against this machine's packages),
# the program plays the packaged data from an unrelated directory, and exports the web
# page, which plays in headless Chromium as the native render does. Lintian, when
# present, finds no error.
set -euo pipefail
tarni=$1 build=$2
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool (scripts/deps.sh test)"; exit 77; }
done
. "$(dirname "$0")/../support/web_site.sh"
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT
web_dir=$(sed -n 's/^TARNI_WEB_DIR:PATH=//p' "$build/CMakeCache.txt")
have_web=
[ -f "$web_dir/tarni.wasm" ] && have_web=1
(cd "$build" && cpack -G DEB -B "$work/pkg") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
debs=("$work"/pkg/*.deb)
want=$((have_web ? 2 : 1))
[ ${#debs[@]} -eq $want ] && [ -f "${debs[0]}" ] ||
    { echo "expected $want .deb files: ${debs[*]}"; exit 1; }
deb=$(ls "$work"/pkg/tarni_*.deb)
web_deb=$(ls "$work"/pkg/tarni-web_*_all.deb 2>/dev/null || true)

# dpkg -i into a scratch root whose package database is this machine's, so the
# dependencies on the libraries are checked as a real install would check them.
mkdir -p "$work/root/var/lib/dpkg/info" "$work/root/var/lib/dpkg/updates"
cp /var/lib/dpkg/status "$work/root/var/lib/dpkg/status"
# (dpkg wants ldconfig on PATH, which a user's PATH may lack.)
PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$work/root" --force-not-root -i "$deb" ${web_deb:+"$web_deb"} \
    >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; echo "dpkg -i failed"; exit 1; }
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
grep '^usr/share/tarni/web' "$work/contents" && fail "the page is in tarni, not in tarni-web"

# tarni-web: the page and its own copyright and changelog, for every architecture.
if [ -n "$have_web" ]; then
    wfield() { dpkg-deb -f "$web_deb" "$1"; }
    [ "$(wfield Package)" = tarni-web ] || fail "tarni-web: Package: $(wfield Package)"
    [ "$(wfield Architecture)" = all ] || fail "tarni-web: Architecture: $(wfield Architecture)"
    [ "$(wfield Section)" = games ] || fail "tarni-web: Section: $(wfield Section)"
    [ "$(wfield Version)" = "$version" ] || fail "tarni-web: Version: $(wfield Version)"
    [ "$(wfield Depends)" = "tarni (= $version)" ] || fail "tarni-web: Depends: $(wfield Depends)"
    [ "$(field Recommends)" = "tarni-web (= $version)" ] || fail "tarni: Recommends: $(field Recommends)"
    dpkg-deb -c "$web_deb" | awk '$6 !~ /\/$/ { print $6 }' | sed 's|^\./||' | sort >"$work/web_contents"
    printf '%s\n' usr/share/doc/tarni-web/changelog.gz usr/share/doc/tarni-web/copyright \
        usr/share/tarni/web/index.html usr/share/tarni/web/tarni-page.js \
        usr/share/tarni/web/tarni.js usr/share/tarni/web/tarni.wasm >"$work/web_expected"
    cmp -s "$work/web_contents" "$work/web_expected" ||
        fail "tarni-web holds: $(tr '\n' ' ' <"$work/web_contents")"
    for f in index.html tarni-page.js tarni.js tarni.wasm; do
        cmp -s "$web_dir/$f" "$work/root/usr/share/tarni/web/$f" || fail "tarni-web: $f is not the web build's"
    done
elif [ -n "${TARNI_REQUIRE_WEB:-}" ]; then
    fail "no web build in $web_dir, so no tarni-web (CI: the web step must not skip it)"
else
    echo "note: no web build in $web_dir: tarni-web is not made, the page export not checked"
    [ -z "$(field Recommends)" ] || fail "tarni recommends $(field Recommends), which was not made"
fi

# Unpacked, run from an unrelated directory with nothing else to find.
mkdir -p "$work/elsewhere" "$work/home"
run() {
    (cd "$work/elsewhere" && env -u TARNI_DATA -u TARNI_WEB_BUILD -u XDG_DATA_HOME HOME="$work/home" \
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
# The installed program exports the page (with ffmpeg where there is one), and the page
# plays.
if [ -n "$have_web" ]; then
    if run --export-web "$work/site" >"$work/out.txt" 2>"$work/err.txt"; then
        check_site "$work/site" "$work/root/usr/share/tarni" "$work/root/usr/share/tarni/web" ||
            fail "the installed program's export is not a whole site"
        run --render "$work/native" --until 140 --frames none >/dev/null 2>&1
        play_site "$work/site" "$work/native/frames.log" "$work/play" 140 || {
            rc=$?
            [ $rc -eq 77 ] || fail "the page exported by the installed program does not play"
        }
    else
        cat "$work/err.txt"; fail "the installed program did not export the page"
    fi
fi
# Without usr/share/tarni the program names it as looked at.
mv "$work/root/usr/share/tarni" "$work/root/usr/share/tarni.away"
run --render "$work/out2" --until 1 --frames none >/dev/null 2>"$work/err.txt" &&
    fail "played without usr/share/tarni"
grep -qF "$work/root/usr/share/tarni  (installed beside the program)" "$work/err.txt" ||
    { cat "$work/err.txt"; fail "the not-found message does not name usr/share/tarni"; }

if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" ${web_deb:+"$web_deb"} >"$work/lintian.txt" 2>/dev/null || true
    cat "$work/lintian.txt"
    # Errors and warnings both: the one deliberate exception carries an override.
    grep -q '^[EW]:' "$work/lintian.txt" && fail "lintian reports errors or warnings"
fi
exit $status
