#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the binary package from debian/ with dpkg-buildpackage, in a copy of
# the tree: debhelper writes into debian/ and the package lands in the folder
# above the tree, so the tree itself stays clean.
#   tools/build-deb.sh OUTDIR [dpkg-buildpackage options]
# The .deb, its debug symbols, the .buildinfo and the .changes land in OUTDIR.
# DEB_BUILD_OPTIONS=nocheck leaves out the suite and its programs.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 OUTDIR [dpkg-buildpackage options]" >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
shift
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
scratch=$(mktemp -d /tmp/zarpo-deb.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
tree="$scratch/zarpo-$version"
mkdir "$tree"

# The tree as it is now, changes not yet committed included; build folders
# and other ignored files stay behind.
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        tar --null --no-recursion -T - -cf -) | tar -C "$tree" -xf -
else
    tar -C "$src" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude='./obj-*' -cf - . |
        tar -C "$tree" -xf -
fi

(cd "$tree" && dpkg-buildpackage -us -uc -b -Jauto "$@")
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
changes="$scratch/zarpo_${version}_${arch}.changes"
[ -f "$changes" ] || { echo "$0: no $(basename "$changes") made" >&2; exit 1; }
# The files the .changes lists, beside it, replacing those of a build before.
files=("$changes")
while read -r _ _ _ _ name; do files+=("$scratch/$name"); done < <(sed -n '/^Files:/,/^[^ ]/{/^ /p}' "$changes")
mv -f "${files[@]}" "$out/"
echo "$out/zarpo_${version}_${arch}.deb"
