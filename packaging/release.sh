#!/usr/bin/env bash
# Makes the release files of the commit checked out into build/release-files:
# the source tarball (git archive of the commit), the .deb and the .rpm, the
# Windows zip and installer, the web page's zip, and SHA256SUMS, which
# `sha256sum -c SHA256SUMS` checks. Each is built with SOURCE_DATE_EPOCH at
# the commit's time, so that the tarball, the .deb, the .rpm and the page's
# zip are the same to the byte in every build of the commit
# (tests/packages.sh source and web check that).
#
#   packaging/release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n $(git status --porcelain) ]]; then
  echo "release: commit or stash the changes first: the tarball is the commit" >&2
  exit 1
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
# Nothing of an earlier version or revision is taken along.
rm -f build/package/candies[-_]*.* build/mingw/candies-*-win64.* \
  build/wasi/candies-*-web.zip
cmake --workflow --preset package
cmake --workflow --preset mingw-package
cmake --workflow --preset wasi
cmake --build build/wasi --target web-zip
cmake --build build/package --target dist

files=build/release-files
rm -rf "$files"
mkdir -p "$files"
cp build/package/candies[-_]*.* build/mingw/candies-*-win64.* \
  build/wasi/candies-*-web.zip "$files"
(cd "$files" && sha256sum -- candies* >SHA256SUMS && sha256sum -c SHA256SUMS)
