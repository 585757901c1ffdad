#!/usr/bin/env bash
# Makes the release files of the commit checked out into build/release-files:
# the source tarball (git archive of the commit), the .deb and the .rpm, the
# Windows zip, installer and MSI, the web page's zip, and SHA256SUMS, which
# `sha256sum -c SHA256SUMS` checks. Each is the same to the byte in every
# build of the commit, whoever makes it, wherever and whenever
# (packaging/check-release.sh same builds them again to see).
#
#   packaging/release.sh              the release: every suite runs first
#   packaging/release.sh --no-tests   the same files without running the
#                                     suites, for a second build to compare
#                                     with a release's bytes, no more
#   packaging/release.sh --workflows  the workflows it runs, one a line
#
# The release is strict, as CI is (CANDIES_STRICT=1): a test that would be
# skipped for want of a tool or a device fails instead, and no file is made.
set -euo pipefail
cd "$(dirname "$0")/.."

# The workflows of CMakePresets.json that the release files come from, as
# its vendor fields mark them (packaging/presets.cmake reads them). .ci/run
# leaves them to this script.
workflows=$(cmake -P packaging/presets.cmake)
mapfile -t workflows <<<"$workflows"

tests=1
case ${1-} in
--workflows)
  printf '%s\n' "${workflows[@]}"
  exit
  ;;
--no-tests) tests=0 ;;
'') ;;
*)
  echo "usage: packaging/release.sh [--no-tests | --workflows]" >&2
  exit 2
  ;;
esac

if [[ -n $(git status --porcelain) ]]; then
  echo "release: commit or stash the changes first: the tarball is the commit" >&2
  exit 1
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH CANDIES_STRICT=1

# run WORKFLOW: as `cmake --workflow` runs it; under --no-tests without its
# test steps.
run() {
  if ((tests)); then
    cmake --workflow --preset "$1"
    return
  fi
  local steps type name
  steps=$(cmake -DWORKFLOW="$1" -P packaging/presets.cmake)
  while read -r type name; do
    case $type in
    configure) cmake --preset "$name" ;;
    build) cmake --build --preset "$name" ;;
    package) cpack --preset "$name" ;;
    esac
  done <<<"$steps"
}

# The page's browser tests drive Debian's browsers through the npm packages
# web/package-lock.json pins; none of them downloads a browser.
if ((tests)); then
  (cd web && npm ci --ignore-scripts --no-audit --no-fund)
fi
# Nothing of an earlier version or revision is taken along.
rm -f build/package/candies[-_]*.* build/mingw/candies-*-win64.* \
  build/wasi/candies-*-web.zip
for workflow in "${workflows[@]}"; do
  run "$workflow"
done
cmake --build build/wasi --target web-zip
cmake --build build/package --target dist

files=build/release-files
rm -rf "$files"
mkdir -p "$files"
cp build/package/candies[-_]*.* build/mingw/candies-*-win64.* \
  build/wasi/candies-*-web.zip "$files"
# In the C locale's order, which the builder's locale does not change.
(cd "$files" && LC_ALL=C && sha256sum -- candies* >SHA256SUMS &&
  sha256sum -c SHA256SUMS)
