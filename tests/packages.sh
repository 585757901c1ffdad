#!/usr/bin/env bash
# Checks the packages as a user gets them, each installed, run and removed
# again. CI runs it as root after the package workflows:
#
#   tests/packages.sh deb BUILD       lintian finds nothing at any level; apt
#                                     installs the .deb, the whole suite
#                                     passes against /usr/bin/candies, and
#                                     the purge leaves none of its files
#   tests/packages.sh rpm BUILD       rpmlint (with packaging/rpmlint.toml)
#                                     finds nothing; rpm installs it into a
#                                     scratch root, the suite passes against
#                                     it there, and the erase leaves nothing
#   tests/packages.sh source BUILD    the tarball, unpacked elsewhere, builds,
#                                     passes its tests and packages itself
#                                     into the same bytes (SOURCE_DATE_EPOCH
#                                     must be set, as for the first build)
#   tests/packages.sh windows BUILD   the zip holds the program, with its
#                                     version resource, and its texts with
#                                     Windows line ends; the installer,
#                                     run silently under Wine, installs a
#                                     program that answers and a shortcut to
#                                     it, and its uninstaller leaves no file
#                                     and no registry key
#
# BUILD is the package workflow's build folder (build/package, or
# build/mingw for windows).
set -euo pipefail
what=$1 build=$(realpath "$2")
source_dir=$(realpath "$(dirname "$0")/..")
version=$(sed -n 's/^project(candies VERSION \([0-9.]*\).*/\1/p' \
  "$source_dir/CMakeLists.txt")
fail() {
  echo "packages: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $what in
deb)
  deb=$build/candies_${version}-1_amd64.deb
  [[ -f $deb ]] || fail "no $deb"
  lintian --pedantic --info -E --fail-on error,warning,info,pedantic "$deb" ||
    fail "lintian has something to say of $deb"
  apt-get install -y -qq "$deb" >/dev/null
  mapfile -t files < <(dpkg-query -L candies)
  [[ $(command -v candies) == /usr/bin/candies ]] ||
    fail "the installed program is not /usr/bin/candies"
  CANDIES_PROGRAM=/usr/bin/candies ctest --test-dir "$build" \
    --output-on-failure --no-tests=error -L program
  apt-get purge -y -qq candies >/dev/null
  for file in "${files[@]}"; do
    if [[ -e $file && ! -d $file ]]; then fail "the purge left $file"; fi
  done
  ;;
rpm)
  rpm=$build/candies-${version}-1.x86_64.rpm
  [[ -f $rpm ]] || fail "no $rpm"
  rpmlint -c "$source_dir/packaging/rpmlint.toml" "$rpm" ||
    fail "rpmlint has something to say of $rpm"
  root=$work/root
  # Debian's rpm asks to be told that it is meant to install here.
  force=()
  if rpm --help 2>&1 | grep -q -- --force-debian; then force=(--force-debian); fi
  rpm --root "$root" --initdb
  rpm --root "$root" "${force[@]}" --nodeps -i "$rpm"
  [[ -x $root/usr/bin/candies ]] || fail "rpm installed no /usr/bin/candies"
  CANDIES_PROGRAM=$root/usr/bin/candies ctest --test-dir "$build" \
    --output-on-failure --no-tests=error -L program
  rpm --root "$root" "${force[@]}" -e candies
  # Everything but rpm's own database.
  left=$(find "$root" -type f -not -path "$root$(rpm --eval '%{_dbpath}')/*")
  [[ -z $left ]] || fail "the erase left: $left"
  ;;
source)
  tarball=$build/candies-${version}.tar.gz
  [[ -f $tarball ]] || fail "no $tarball"
  [[ -n ${SOURCE_DATE_EPOCH:-} ]] || fail "SOURCE_DATE_EPOCH is not set"
  tar -xzf "$tarball" -C "$work"
  unpacked=$work/candies-$version
  if [[ -e $unpacked/.git || -e $unpacked/build ]]; then
    fail "the tarball holds .git or build"
  fi
  (cd "$unpacked" && cmake --workflow --preset package)
  for artifact in "candies_${version}-1_amd64.deb" \
    "candies-${version}-1.x86_64.rpm" "candies-${version}.tar.gz"; do
    cmp "$build/$artifact" "$unpacked/build/package/$artifact" ||
      fail "$artifact from the tarball is not the same as the first"
  done
  ;;
windows)
  zip=$build/candies-${version}-win64.zip installer=$build/candies-${version}-win64.exe
  [[ -f $zip && -f $installer ]] || fail "no $zip or $installer"
  listing=$(unzip -Z1 "$zip")
  for file in bin/candies.exe README.txt LICENSE.txt winpthreads-LICENSE.txt; do
    grep -qx "candies-${version}-win64/$file" <<<"$listing" ||
      fail "$zip holds no $file"
  done
  # The version resource, in the UTF-16 strings Windows reads it as.
  unzip -p "$zip" "candies-${version}-win64/bin/candies.exe" | strings -el |
    grep -qx "$version" || fail "candies.exe carries no version $version"
  for file in README.txt LICENSE.txt; do
    unzip -p "$zip" "candies-${version}-win64/$file" |
      awk '!/\r$/ { bad = 1 } END { exit bad }' ||
      fail "$file in $zip has a line end that is not \\r\\n"
  done

  export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
  # Wine's menu builder would write the shortcut into this machine's own
  # menus, outside the prefix.
  export WINEDLLOVERRIDES=winemenubuilder.exe=d
  mkdir -p "$WINEPREFIX"
  trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
  drive=$WINEPREFIX/drive_c
  # The first start makes the prefix and says so on standard error.
  timeout 300 wineboot --init >/dev/null 2>&1
  timeout 300 wine "$installer" /S '/D=C:\candies'
  wineserver -w
  for file in bin/candies.exe README.txt LICENSE.txt Uninstall.exe; do
    [[ -f $drive/candies/$file ]] || fail "the installer wrote no $file"
  done
  shortcut=$drive/ProgramData/Microsoft/Windows/Start\ Menu/Programs/candies/candies.lnk
  [[ -f $shortcut ]] || fail "the installer made no Start-menu shortcut"
  target=$(strings -el "$shortcut" | paste -sd ' ')
  [[ $target == *'cmd.exe'*'/k "C:\candies\bin\candies.exe"'* ]] ||
    fail "the shortcut does not keep a console open: $target"
  uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\candies'
  wine reg query "$uninstall_key" | grep -q 'DisplayVersion.*'"$version" ||
    fail "Add/Remove Programs has no entry for candies $version"
  CANDIES_PROGRAM=$drive/candies/bin/candies.exe ctest --test-dir "$build" \
    --output-on-failure --no-tests=error -L program

  timeout 300 wine 'C:\candies\Uninstall.exe' /S
  wineserver -w
  left=$(find "$drive" -iname '*candies*')
  [[ -z $left ]] || fail "the uninstaller left: $left"
  for key in "$uninstall_key" 'HKLM\Software\the candies authors'; do
    if wine reg query "$key" >/dev/null 2>&1; then
      fail "the uninstaller left the registry key $key"
    fi
  done
  ;;
*)
  echo "usage: tests/packages.sh deb|rpm|source|windows BUILD" >&2
  exit 2
  ;;
esac
echo "packages: the $what package passed"
