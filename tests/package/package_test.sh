#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a user gets it. Built from debian/ without the suite
# (the suite that runs this test is running already; a build that ran it would
# start this test again), checked by lintian and hardening-check, installed
# with apt, its menu entry, metainfo, man pages and programs tried where they
# were installed, then purged, leaving nothing behind.
#   package_test.sh VERSION
set -euo pipefail
version=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

# It installs and removes a system package: one at a time on the machine.
exec 9>/tmp/zarpo-package-test.lock
flock -w 1200 9 || fail "another package test still runs"

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo -n)
    "${as_root[@]}" true 2>/dev/null || fail "installing the package needs root, or sudo without a password"
fi
apt_get() {
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y "$@"
}
status() { dpkg-query -W -f='${db:Status-Status}' zarpo 2>/dev/null || true; }

# A run that was killed before it could purge leaves this mark; a zarpo that
# someone installed on purpose is theirs, and stays.
mark=/tmp/zarpo-package-test.installed
case "$(status)" in
    '' | not-installed) ;;
    *)
        [ -e "$mark" ] || fail "a zarpo package is installed on this machine; purge it first (apt-get purge zarpo)"
        apt_get purge zarpo >/dev/null
        ;;
esac
"${as_root[@]}" rm -f "$mark"

scratch=$(mktemp -d)
chmod 755 "$scratch" # apt reads the .deb as its own user
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        apt_get purge zarpo >/dev/null 2>&1 || echo "could not purge zarpo" >&2
        "${as_root[@]}" rm -f "$mark"
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The package, as `make package` builds it.
DEB_BUILD_OPTIONS=nocheck "$src/tools/build-deb.sh" "$scratch/out" >"$scratch/build.log" 2>&1 ||
    { tail -n 60 "$scratch/build.log"; fail "dpkg-buildpackage"; }
arch=$(dpkg --print-architecture)
deb="$scratch/out/zarpo_${version}_${arch}.deb"
changes="$scratch/out/zarpo_${version}_${arch}.changes"
[ -f "$deb" ] && [ -f "$changes" ] || { ls -l "$scratch/out"; fail "no zarpo_${version}_${arch}.deb and .changes"; }

# Control fields.
dpkg-deb -f "$deb" Package Version Maintainer Section Homepage Depends Description >"$scratch/control.txt"
cat "$scratch/control.txt"
grep -q '^Package: zarpo$' "$scratch/control.txt" || fail "package name"
grep -qx "Version: $version" "$scratch/control.txt" || fail "version"
grep -q '^Section: science$' "$scratch/control.txt" || fail "section"
grep -q '^Homepage: https://' "$scratch/control.txt" || fail "homepage"
grep -q '^Maintainer: .*<.*@.*>' "$scratch/control.txt" || fail "maintainer"
grep -q '^Depends: .*libqt6widgets6' "$scratch/control.txt" || fail "dependencies from dpkg-shlibdeps"
grep -q '^Depends: .*qt6-qpa-plugins' "$scratch/control.txt" || fail "the Qt platform plugins"
grep -q '^Description: .\+' "$scratch/control.txt" || fail "description"

# lintian on the package and its .changes: no error, warning or informational
# tag but those overridden, each with its reason, in debian/*.lintian-overrides
# (an override that no longer matches is a tag of its own).
lintian --info --display-info --fail-on error,warning,info "$changes" || fail "lintian"

# Marked before, so that a failed or killed install is purged too.
installed=1
touch "$mark"
apt_get install --no-install-recommends "$deb" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; fail "apt-get install"; }
[ "$(status)" = installed ] || fail "not installed after apt-get install"
dpkg -L zarpo >"$scratch/files.txt"

expected=(
    /usr/bin/ZARPO
    /usr/bin/qvnsim
    /usr/bin/zarpo-tune
    /usr/libexec/zarpo/zarpo-menu
    /usr/share/applications/org.zarpo.ZARPO.desktop
    /usr/share/metainfo/org.zarpo.ZARPO.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/org.zarpo.ZARPO.svg
    /usr/share/icons/hicolor/48x48/apps/org.zarpo.ZARPO.png
    /usr/share/icons/hicolor/256x256/apps/org.zarpo.ZARPO.png
    /usr/share/man/man1/ZARPO.1.gz
    /usr/share/man/man1/qvnsim.1.gz
    /usr/share/man/man1/zarpo-tune.1.gz
    /usr/share/doc/zarpo/README.md
    /usr/share/doc/zarpo/copyright
    /usr/share/doc/zarpo/changelog.gz
)
for f in "${expected[@]}"; do
    grep -qx "$f" "$scratch/files.txt" && [ -f "$f" ] || { cat "$scratch/files.txt"; fail "missing $f"; }
done
# Nothing of the build or the tests is shipped.
if grep -E '_test|_bench|\.a$|CMake' "$scratch/files.txt"; then fail "build files in the package"; fi

# Every protection on each program. Two lines hardening-check cannot always
# tell from the program: it finds stack clash probes only in frames larger
# than a page (none of ours is), and the control-flow mark is set by the
# linker only when every object linked has it, which the C library's start
# files of Debian 12 do not. There the debug symbols must show every
# compilation unit built with the option, and the start files without the mark.
dbg="$scratch/dbgsym"
dpkg-deb -x "$scratch/out/zarpo-dbgsym_${version}_${arch}.deb" "$dbg"
producers=$(find "$dbg" -name '*.debug' -exec readelf -zp .debug_str {} \; 2>/dev/null | grep -o 'GNU C.*' | sort -u)
[ -n "$producers" ] || fail "no compilation units in the debug symbols"
echo "$producers"
built_with() { ! echo "$producers" | grep -v -q -e " $1\( \|$\)"; }
case "$arch" in amd64 | i386) cf=yes ;; *) cf=no ;; esac
start_files_marked() { readelf -n "$(gcc -print-file-name=Scrt1.o)" | grep -q 'x86 feature: IBT, SHSTK'; }
for p in ZARPO qvnsim zarpo-tune; do
    report=$(hardening-check "/usr/bin/$p" 2>&1) || true
    echo "$report"
    for check in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
        'Read-only relocations' 'Immediate binding'; do
        echo "$report" | grep -q "^ $check: yes" || fail "$p: $check"
    done
    if ! echo "$report" | grep -q '^ Stack clash protection: yes'; then
        echo "$report" | grep -q '^ Stack clash protection: unknown, no -fstack-clash-protection instructions found' &&
            built_with -fstack-clash-protection || fail "$p: stack clash protection"
    fi
    if [ "$cf" = yes ] && ! echo "$report" | grep -q '^ Control flow integrity: yes'; then
        ! start_files_marked && built_with '-fcf-protection\(=full\)\?' || fail "$p: control-flow protection"
    fi
done

desktop=/usr/share/applications/org.zarpo.ZARPO.desktop
desktop-file-validate "$desktop" || fail "desktop entry"
grep -q '^Exec=/usr/libexec/zarpo/zarpo-menu$' "$desktop" || fail "Exec"
grep -q '^Icon=org.zarpo.ZARPO$' "$desktop" || fail "Icon"
metainfo=/usr/share/metainfo/org.zarpo.ZARPO.metainfo.xml
appstreamcli validate --no-net --explain "$metainfo" || fail "metainfo"
grep -q '<launchable type="desktop-id">org.zarpo.ZARPO.desktop</launchable>' "$metainfo" || fail "launchable"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo release"
for page in ZARPO qvnsim zarpo-tune; do
    file=/usr/share/man/man1/$page.1.gz
    out=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) || fail "man $page"
    [ -z "$out" ] || { echo "$out"; fail "man $page warns"; }
    MANWIDTH=80 man -l "$file" 2>/dev/null | tail -n 1 | grep -q "ZARPO $version" || fail "man $page: no version $version"
    zcat "$file" | grep -qF -- '\-\-version' || fail "man $page: no --version"
done

# The licence its libraries allow (QCustomPlot GPL-3+, FFTW GPL-2+), said
# in the copyright file, the metainfo and each program's --version.
copyright=/usr/share/doc/zarpo/copyright
grep -qx 'License: GPL-3+' "$copyright" || fail "copyright: License: GPL-3+"
grep -q '/usr/share/common-licenses/GPL-3' "$copyright" || fail "copyright: the licence's text"
if grep -q 'LicenseRef' "$copyright"; then fail "copyright: a licence of its own"; fi
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "metainfo licence"

# The programs, from where they were installed.
for p in ZARPO qvnsim zarpo-tune; do
    "/usr/bin/$p" --version >"$scratch/version.txt" || fail "$p --version"
    [ "$(head -n 1 "$scratch/version.txt")" = "$p $version" ] || fail "$p --version"
    grep -qx 'License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.' "$scratch/version.txt" ||
        fail "$p --version: licence"
done
/usr/bin/zarpo-tune --help >"$scratch/tune-help.txt" || fail "zarpo-tune --help"
grep -q '^usage: zarpo-tune --port' "$scratch/tune-help.txt" || fail "zarpo-tune --help: usage"
grep -q -- '--version' "$scratch/tune-help.txt" || fail "zarpo-tune --help: no --version"

# The menu's launcher runs the tool in $XDG_DATA_HOME/ZARPO, made when
# missing; a SIGTERM closes it as EXIT does, writing the settings there.
(
    export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=offscreen
    mkdir -p "$scratch/elsewhere"
    cd "$scratch/elsewhere"
    /usr/libexec/zarpo/zarpo-menu >"$scratch/zarpo.log" 2>&1 &
    pid=$!
    sleep 3
    kill -0 "$pid" 2>/dev/null || { cat "$scratch/zarpo.log"; fail "ZARPO did not stay up"; }
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat "$scratch/zarpo.log"; fail "ZARPO exit status $status"; }
    settings="$XDG_DATA_HOME/ZARPO/qvnsettings.dat"
    [ -f "$settings" ] && [ "$(stat -c %s "$settings")" -eq 240 ] || fail "no settings written in $XDG_DATA_HOME/ZARPO"
    [ ! -e "$scratch/elsewhere/qvnsettings.dat" ] || fail "settings written in the starting folder"
)

# Purged, it leaves nothing: no file of its list is left, and a folder that
# stays belongs to another package.
apt_get purge zarpo >"$scratch/purge.log" 2>&1 || { cat "$scratch/purge.log"; fail "apt-get purge"; }
installed=0
"${as_root[@]}" rm -f "$mark"
case "$(status)" in '' | not-installed) ;; *) fail "zarpo is $(status) after the purge" ;; esac
while IFS= read -r path; do
    [ "$path" = /. ] && continue
    owners=$(dpkg -S "$path" 2>/dev/null || true)
    if echo "$owners" | grep -qE '(^|, )zarpo(, |:)'; then fail "$path still belongs to zarpo"; fi
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        [ -n "$owners" ] || fail "folder $path left behind"
    elif [ -e "$path" ] || [ -L "$path" ]; then
        fail "$path left behind"
    fi
done <"$scratch/files.txt"
echo "package ok: $(basename "$deb")"
