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

# A test step is not run again for a build whose tests have passed, while
# nothing it is built and tested from has changed: after a fix, a rerun tests
# only what the fix reaches. What a build is made from: the files at the top
# of the commit (the presets, the program, the documents the tests read),
# and each folder that holds a file its build system names, whole (a test
# reads its folder's other files). The digest of their contents is kept in
# the build folder once its tests pass. (What the tests and the packaging
# leave there, in Testing and _CPack_Packages, is not the build system.)
# Each step is still run, so the files are made as from nothing.
inputs() {
  {
    git ls-tree HEAD | awk '$2 == "blob"'
    grep -rhoI --exclude-dir={Testing,_CPack_Packages} -e "$PWD/[[:alnum:]_./+-]*/" "$1" |
      sed "s|^$PWD/||; s|/.*||" | sort -u | while read -r folder; do
      if [[ $folder != build ]]; then git ls-tree HEAD -- "$folder"; fi
    done
  } | sha256sum
}

# The step that failed, and the command that runs it again alone; after the
# fix, packaging/release.sh goes on from there.
failed() {
  local workflow=$1 type=$2 preset=$3 again
  case $type in
  configure) again="cmake --preset $preset" ;;
  build) again="cmake --build --preset $preset" ;;
  test)
    local names
    names=$(sed 's/^[0-9]*://' "$4/Testing/Temporary/LastTestsFailed.log" \
      2>/dev/null | paste -sd '|' || true)
    echo "release: the tests that failed: ${names//|/, }" >&2
    again="ctest --preset $preset"
    if [[ -n $names ]]; then again+=" -R '^(${names//./\\.})\$'"; fi
    ;;
  package) again="cpack --preset $preset" ;;
  esac
  echo "release: workflow $workflow failed at its $type step ($preset)." >&2
  echo "release: to run that step alone: $again" >&2
  exit 1
}

# run WORKFLOW: its steps, as `cmake --workflow` runs them; under --no-tests
# without its test steps.
run() {
  local steps type name dir="" tested=""
  steps=$(cmake -DWORKFLOW="$1" -P packaging/presets.cmake)
  while read -r type name; do
    case $type in
    configure)
      cmake --preset "$name" || failed "$1" "$type" "$name"
      dir=build/$name
      tested=$dir/release-tested
      ;;
    build) cmake --build --preset "$name" || failed "$1" "$type" "$name" ;;
    test)
      ((tests)) || continue
      local digest
      digest=$(inputs "$dir")
      if [[ -f $tested && $(<"$tested") == "$digest" ]]; then
        echo "release: $name: its tests passed on these inputs already"
        continue
      fi
      rm -f "$tested"
      ctest --preset "$name" || failed "$1" "$type" "$name" "$dir"
      echo "$digest" >"$tested"
      ;;
    package) cpack --preset "$name" || failed "$1" "$type" "$name" ;;
    esac
  done <<<"$steps"
}

# The page's browser tests drive Debian's browsers through the npm packages
# web/package-lock.json pins; none of them downloads a browser.
if ((tests)); then
  (cd web && npm ci --ignore-scripts --no-audit --no-fund) || {
    echo "release: npm ci in web/ failed; to run it alone: (cd web && npm ci)" >&2
    exit 1
  }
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
