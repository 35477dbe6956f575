#!/bin/sh
# What a reader gets from an install and from the Debian package.
#
#   tests/package/check_package.sh [BUILD_DIR]     (default: build, already built)
#
# 1. cmake --install to a temporary prefix: every file in its place, both manual pages render
#    with man -l and kob003(6) lists every switch, the desktop entry starts the window and has
#    its icon in every size, the installed kob003 runs from an empty folder (menu, default song
#    from the data directory, Escape quits).
# 2. cpack -G DEB: the package carries the files under /usr and computed library
#    dependencies, and lintian finds no error and no warning in it, nor the notes of unhardened,
#    unstripped binaries or a desktop entry without icon (its other notes are shown);
#    unpacked into a throw-away root, its kob003 runs from there.
# 3. As root (CI's throw-away machine): apt-get install ./kob003_*.deb into this machine, then
#    /usr/bin/kob003 /h, /ld and a run from an empty folder; removed again afterwards unless it
#    was installed before. Not root: this step is skipped with a message.
set -eu
build=$(cd "${1:-build}" && pwd)
installed_run="$build/tests/package/installed_run"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kob003-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
empty="$tmp/empty"
mkdir "$empty"

fail() {
    echo "check_package: FAILED: $*" >&2
    exit 1
}

# run_in DIR CMD...: runs CMD in DIR with no terminal (a program that wrongly takes the screen
# gets "no terminal" instead of the caller's); sets $out and $status.
run_in() {
    dir=$1
    shift
    status=0
    out=$(cd "$dir" && timeout 30 setsid -w "$@" </dev/null 2>&1) || status=$?
}

# check_kob003 PATH: the help text and the driver list, run from an empty folder.
check_kob003() {
    run_in "$empty" "$1" /h
    [ "$status" -eq 255 ] || fail "$1 /h: exit status $status, not 255: $out"
    echo "$out" | grep -q "kob003 extended help" || fail "$1 /h: no help text: $out"
    echo "$out" | grep -q "^ /d x    use device-driver" || fail "$1 /h: help text incomplete: $out"
    run_in "$empty" "$1" /ld
    [ "$status" -eq 0 ] || fail "$1 /ld: exit status $status, not 0: $out"
    echo "$out" | grep -q "^list of device drivers:" || fail "$1 /ld: no driver list: $out"
    echo "$out" | grep -q "^ 1 SDL" || fail "$1 /ld: driver 1 is not SDL: $out"
    echo "$out" | grep -q "^ 2 OpenAL" || fail "$1 /ld: driver 2 is not OpenAL: $out"
    echo "$out" | grep -q "^ 3 Nosound" || fail "$1 /ld: driver 3 is not the silent one: $out"
    echo "ok: $1 /h and /ld from an empty folder"
}

# check_man PAGE [SWITCH...]: renders without a warning and shows each switch as an item.
check_man() {
    page=$1
    shift
    text=$(MANWIDTH=80 man -l "$page" 2>"$tmp/man.err" | col -b) || fail "man -l $page failed"
    [ ! -s "$tmp/man.err" ] || fail "man -l $page warns: $(cat "$tmp/man.err")"
    echo "$text" | grep -q "^NAME" || fail "man -l $page: nothing rendered"
    for switch in "$@"; do
        echo "$text" | grep -Eq "^ +$switch( |\$)" || fail "$page does not list $switch"
    done
    echo "ok: man -l $(basename "$page")${1:+, every switch listed}"
}

echo "-- install to a temporary prefix"
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/kob003 bin/kob003-export share/kob003/fuxored.s3m share/kob003/kob-tech.s3m \
    share/man/man6/kob003.6.gz share/man/man1/kob003-export.1.gz \
    share/doc/kob003/FONT-LICENSE.txt share/doc/kob003/copyright \
    share/doc/kob003/changelog.Debian.gz share/applications/kob003.desktop; do
    [ -f "$prefix/$f" ] || fail "cmake --install did not put $f in the prefix"
done
desktop="$prefix/share/applications/kob003.desktop"
desktop-file-validate "$desktop" >"$tmp/desktop.log" 2>&1 ||
    fail "the desktop entry: $(cat "$tmp/desktop.log")"
# The entry's text, not a run: the option it names is the program's own.
grep -qx "Terminal=false" "$desktop" && grep -qx "Exec=kob003 --window" "$desktop" ||
    fail "the desktop entry does not start the window without a terminal"
grep -qx "Icon=kob003" "$desktop" || fail "the desktop entry names no icon kob003"
for size in 16 32 48 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x$size/apps/kob003.png"
    [ -f "$icon" ] || fail "no icon at $size pixels: $icon"
    file -b "$icon" | grep -q "^PNG image data, $size x $size," ||
        fail "the $size pixel icon is not a $size x $size PNG: $(file -b "$icon")"
done
echo "ok: the desktop entry starts the window, no terminal, its icon in every size"
check_man "$prefix/share/man/man6/kob003.6.gz" \
    "/d x" "/ld" "/x" "/p" "/v xx" "/f xxxx" "/m" "/8" "/i" "/s" "/h" "/o"
check_man "$prefix/share/man/man1/kob003-export.1.gz"
run_in "$empty" "$prefix/bin/kob003-export" "$tmp/exported"
[ "$status" -eq 0 ] && [ -s "$tmp/exported/intro.png" ] || fail "installed kob003-export: $out"
echo "ok: installed kob003-export writes the pictures"
"$installed_run" "$prefix/bin/kob003" || fail "the installed kob003 from an empty folder"

echo "-- Debian package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/deb" >"$tmp/cpack.log" 2>&1 ||
    fail "cpack -G DEB: $(cat "$tmp/cpack.log")"
set -- "$tmp"/deb/kob003_*.deb
deb=$1
[ -f "$deb" ] || fail "cpack made no kob003_*.deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q "libmikmod3" || fail "package dependencies not computed: $depends"
contents=$(dpkg-deb -c "$deb")
echo "$contents" | grep -q " ./usr/share/kob003/fuxored.s3m$" || fail "songs not in the package"
echo "ok: $(basename "$deb"), depends on $depends"
[ "$(dpkg-deb -f "$deb" Section)" = misc ] || fail "section $(dpkg-deb -f "$deb" Section), not misc"
command -v lintian >/dev/null || fail "lintian is not installed (tools/install-deps)"
# Errors and warnings fail (status 2); info, pedantic and experimental notes are shown to read.
status=0
lintian -EvIL +pedantic --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 || status=$?
grep -v "^running with root privileges" "$tmp/lintian.log" | sed 's/^/  lintian: /'
[ "$status" -ne 2 ] || fail "lintian reports errors or warnings in the package (above)"
[ "$status" -eq 0 ] || fail "lintian did not run (status $status)"
# Notes, but each one something this package once had and must not have again.
! grep -Eq "^I: .*(hardening-no-|binary-has-unneeded-section|desktop-entry-lacks-icon)" \
    "$tmp/lintian.log" || fail "the binaries lost their hardening or stripping, or the icon (above)"
echo "ok: lintian finds no error or warning in the package"
root="$tmp/root"
dpkg-deb -x "$deb" "$root"
check_kob003 "$root/usr/bin/kob003"
"$installed_run" "$root/usr/bin/kob003" || fail "the unpacked package's kob003"

echo "-- install the package into this machine"
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: not root (CI runs this as root on a throw-away machine; to try it here:" \
         "sudo apt-get install ./$(basename "$deb") from a cpack -G DEB in the build folder)"
    exit 0
fi
was_installed=no
dpkg-query -W -f='${Status}' kob003 2>/dev/null | grep -q "install ok installed" && was_installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" \
    >"$tmp/apt.log" 2>&1 || fail "apt-get install $deb: $(cat "$tmp/apt.log")"
status=0
check_kob003 /usr/bin/kob003 && "$installed_run" /usr/bin/kob003 || status=$?
if [ "$was_installed" = no ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kob003 >"$tmp/apt.log" 2>&1 ||
        fail "apt-get remove kob003: $(cat "$tmp/apt.log")"
    echo "removed the package again (it was not installed before)"
fi
[ "$status" -eq 0 ] || fail "the package installed by apt-get"
echo "ok: the package installs with apt-get and runs"
