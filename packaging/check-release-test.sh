#!/usr/bin/env bash
# Checks packaging/check-release.sh itself: for each property it promises of
# a release file, a copy of build/release-files (or of the FOLDER given) in
# which that one file is broken in that one way, which the check must reject
# with its own reason, not another check's; then the checks of the tree
# (check-release.sh version, and packaging/check-packages.sh), each on a
# broken copy of what it checks. CI runs it after the checks of the real
# files:
#
#   packaging/check-release-test.sh [FOLDER]
#
# Each broken file differs from the real one only where the table says, so
# that the checks before the one meant for it pass it as they pass the real
# file. The runs under Wine, the installs and the second build are not
# broken here: their checks compare what a run did with what it must do, and
# the runs themselves are the checks' tests.
set -euo pipefail
source_dir=$(realpath "$(dirname "$0")/..")
files=$(realpath "${1:-$source_dir/build/release-files}")
version=$(sed -n 's/^project(candies VERSION \([0-9.]*\).*/\1/p' \
  "$source_dir/CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check-release-test: $*" >&2
  exit 1
}

# ---- How a file is taken apart, changed and put together again.

# in_rpm FILE SED: builds the .rpm again, from its own files, with the
# rpmbuild recipe that made it (the package build's) changed by SED, into the
# folder it is in.
in_rpm() {
  local recipe=$source_dir/build/package/_CPack_Packages/Linux/RPM/SPECS/candies.spec
  [[ -f $recipe ]] || fail "no $recipe, the .rpm's rpmbuild recipe"
  local top=$work/rpm rpm
  rpm=$(realpath "$1")
  rm -rf "$top"
  mkdir -p "$top/candies-$version-Linux"
  (cd "$top/candies-$version-Linux" && rpm2cpio "$rpm" | cpio -idm --quiet)
  sed "$2" "$recipe" >"$top/candies.spec"
  rpmbuild --quiet --define "_topdir $top" \
    --buildroot "$top/candies-$version-Linux" -bb "$top/candies.spec" \
    >"$top.log" 2>&1 || fail "rpmbuild: $(cat "$top.log")"
  rm "$1"
  cp "$top"/RPMS/*/*.rpm .
}

# in_tree FILE UNPACK PACK COMMAND...: FILE unpacked by UNPACK FILE FOLDER
# into an empty folder, COMMAND run there, and packed again by PACK FILE, run
# there too.
in_tree() {
  local file tree=$work/tree
  file=$(realpath "$1")
  rm -rf "$tree"
  mkdir "$tree"
  "$2" "$file" "$tree"
  (cd "$tree" && "${@:4}" && "$3" "$file")
}
# A .deb with its md5sums made anew, as dpkg-deb builds one; a zip's files in
# the C locale's order, as the release's zips are.
deb_again() {
  find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums
  dpkg-deb --root-owner-group -b . "$1" >/dev/null
}
zip_again() {
  rm "$1"
  find . -type f -printf '%P\n' | LC_ALL=C sort | zip -q -X -D -@ "$1"
}
tar_again() { tar -czf "$1" -- *; }
unpack_deb() { dpkg-deb -R "$1" "$2"; }
unpack_zip() { unzip -q "$1" -d "$2"; }
unpack_tarball() { tar -xzf "$1" -C "$2"; }
in_deb() { in_tree "$1" unpack_deb deb_again "${@:2}"; }
in_zip() { in_tree "$1" unpack_zip zip_again "${@:2}"; }
in_tarball() { in_tree "$1" unpack_tarball tar_again "${@:2}"; }

# utf16 TEXT: TEXT as the Perl pattern of its UTF-16LE bytes.
utf16() {
  printf %s "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 |
    tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /\\x/g; s/^/\\x/'
}

# ---- The broken copies: each a function that breaks one file of the copy,
# the folder it runs in, in one way.
deb=$(cd "$files" && echo "candies_$version-"*.deb)
rpm=$(cd "$files" && echo "candies-$version-"*.rpm)
zip=candies-$version-win64.zip
web=candies-$version-web.zip
win=candies-$version-win64

deb_lintian() { in_deb "$deb" chmod 0666 usr/share/doc/candies/copyright; }
deb_polish_page() { in_deb "$deb" rm -r usr/share/man/pl; }
deb_changelog() {
  in_deb "$deb" sh -c 'gunzip usr/share/doc/candies/changelog.Debian.gz &&
    sed -i "3s/[a-z]/X/" usr/share/doc/candies/changelog.Debian &&
    gzip -9n usr/share/doc/candies/changelog.Debian'
}
deb_revision() {
  in_deb "$deb" sed -i 's/^Version: .*/Version: '"$version"'-1/' DEBIAN/control
}
rpm_lintian() { in_rpm "$rpm" 's/^Summary: .*/Summary: candies./'; }
rpm_changelog() { in_rpm "$rpm" "/^%changelog/{n;n;s/[a-z]/X/}"; }
rpm_polish_page() { in_rpm "$rpm" 's/^%lang(pl) //'; }
rpm_license() { in_rpm "$rpm" 's/^%license /%doc /'; }
rpm_relocatable() { in_rpm "$rpm" 's|^BuildRoot:.*|&\nPrefix: /usr|'; }
rpm_revision() {
  in_rpm "$rpm" 's/^Release: .*/Release: 1/; s/^\(\* .* - [0-9.]*\)-0~upstream1$/\1-1/'
}
source_extra() { in_tarball "candies-$version.tar.gz" touch "candies-$version/stray"; }
source_outside() { in_tarball "candies-$version.tar.gz" touch stray; }
windows_missing() { in_zip "$zip" rm "$win/candies.pl.html"; }
windows_line_ends() { in_zip "$zip" sed -i 's/\r$//' "$win/README.txt"; }
windows_manual() { in_zip "$zip" sed -i 's|<title>|<title>x|' "$win/candies.html"; }
windows_polish_manual() {
  in_zip "$zip" sed -i 's/kupi&#x0142;a/kupiła/' "$win/candies.pl.html"
}
windows_byte_order_mark() { in_zip "$zip" sed -i '1s/^\xef\xbb\xbf//' "$win/README.pl.txt"; }
# windows_exe FROM TO: a UTF-16 string of the program changed in place, to
# one of the same length.
windows_exe() {
  in_zip "$zip" perl -0777 -pi -e "s/$(utf16 "$1")/$(utf16 "$2")/g" \
    "$win/bin/candies.exe"
}
windows_version() { windows_exe "$version" "${version//?/9}"; }
windows_threads() { in_zip "$zip" sh -c "printf pthread >>$win/bin/candies.exe"; }
windows_polish_properties() {
  local synopsis
  synopsis=$(sed -n 's/^\.Nd //p' "$source_dir/po/candies.pl.1")
  windows_exe "${synopsis^}" "${synopsis^^}"
}
# The installer's script, which the check reads its texts from.
installer_script() {
  local nsi=$source_dir/build/mingw/_CPack_Packages/win64/NSIS64/project.nsi
  [[ -f $nsi ]] || fail "no $nsi, the installer's script"
  sed "$1" "$nsi" >project.nsi
  export CANDIES_NSIS_SCRIPT=$PWD/project.nsi
}
installer_polish() { installer_script "0,/^LangString .* \${LANG_POLISH} /{//d}"; }
installer_texts() { installer_script '/^LangString /d'; }
web_files() { in_zip "$web" touch "candies-$version-web/extra.html"; }
web_mode() { in_zip "$web" chmod 0600 "candies-$version-web/candies.wasm"; }
web_licence() { in_zip "$web" sed -i '2,/^-->$/d' "candies-$version-web/candies.html"; }
# A host that reports every run's exit status as 0, in both pages.
web_status() {
  in_zip "$web" sed -i -E 's/throw new Exit\([^)]+\)/throw new Exit(0)/' \
    "candies-$version-web/index.html" "candies-$version-web/candies.html"
}

# ---- The table: the check, the broken copy, and the reason it must give
# (the start of its message, past "check-release: ").
failed=0
while IFS='|' read -r what broken reason; do
  what=${what// /} broken=${broken// /} reason=${reason# }
  [[ -z $what || $what == '#'* ]] && continue
  copy=$work/files
  rm -rf "$copy"
  cp -r "$files" "$copy"
  unset CANDIES_NSIS_SCRIPT
  echo "check-release-test: $what, $broken"
  # In this shell, so that a step that fails stops the test (set -e), and
  # what a step exports reaches the check.
  cd "$copy"
  "$broken"
  cd "$source_dir"
  if diff -r -q "$files" "$copy" >/dev/null; then
    fail "$broken: the copy is not broken (nothing changed)"
  fi
  if "$source_dir/packaging/check-release.sh" "$what" "$copy" \
    >"$work/out" 2>&1; then
    echo "check-release-test: $what passed $broken" >&2
    failed=1
  elif ! awk -v reason="$reason" 'index($0, "check-release: ") == 1 &&
    index($0, reason) { found = 1 } END { exit !found }' "$work/out"; then
    echo "check-release-test: $what rejected $broken for another reason:" >&2
    tail -5 "$work/out" >&2
    failed=1
  fi
done <<'EOF'
deb     | deb_lintian               | lintian has something to say of
deb     | deb_polish_page           | holds no /usr/share/man/pl/man1/candies.1.gz
deb     | deb_changelog             | changelog does not say what NEWS.md says
deb     | deb_revision              | does not yield to a distribution's
rpm     | rpm_lintian               | rpmlint has something to say of
rpm     | rpm_changelog             | changelog does not say what NEWS.md says
rpm     | rpm_polish_page           | holds no Polish page marked %lang(pl)
rpm     | rpm_license               | marks no LICENSE as its %license
rpm     | rpm_relocatable           | is relocatable
rpm     | rpm_revision              | does not yield to a distribution's
source  | source_extra              | the tarball does not hold exactly what git tracks
source  | source_outside            | the tarball holds files outside
windows | windows_missing           | holds no candies.pl.html
windows | windows_line_ends         | README.txt in
windows | windows_manual            | the zip's manual is no HTML page
windows | windows_polish_manual     | the zip's Polish manual is no UTF-8 HTML page
windows | windows_byte_order_mark   | README.pl.txt in
windows | windows_version           | candies.exe carries no version
windows | windows_threads           | candies.exe has a POSIX threads library
windows | windows_polish_properties | candies.exe's Polish properties do not say
windows | installer_polish          | has texts in English and not in Polish
windows | installer_texts           | has no texts of its own
web     | web_files                 | does not hold exactly the page's files
web     | web_licence               | candies.html does not open with the licence
web     | web_mode                  | holds a file that is not plainly readable
web     | web_status                | the page from
EOF
((failed == 0)) || fail "check-release.sh passed a broken file, or for another reason"

# ---- The checks of the tree, each on a broken copy of it.
# rejects NAME REASON COMMAND...: COMMAND fails, saying REASON.
rejects() {
  echo "check-release-test: $1"
  if "${@:3}" >"$work/out" 2>&1; then
    fail "$1: passed"
  elif ! grep -F -- "$2" "$work/out" >/dev/null; then
    fail "$1: rejected for another reason: $(tail -5 "$work/out")"
  fi
}
# The list without wixl, which makes the MSI.
sed -E '/^#/!s/(^| )wixl( |$)/\1\2/' "$source_dir/packaging/debian-packages" \
  >"$work/packages"
! cmp -s "$work/packages" "$source_dir/packaging/debian-packages" ||
  fail "the list without wixl is the list (nothing changed)"
rejects "packages, the list without wixl" \
  'check-packages: wixl (packaging/windows-msi.cmake:' \
  "$source_dir/packaging/check-packages.sh" "$work/packages"
# A commit after the one that set the version.
git clone -q "$source_dir" "$work/clone"
echo "one more line" >>"$work/clone/README.md"
git -C "$work/clone" -c user.name=candies -c user.email=candies@localhost \
  commit -qam "a change with no version"
rejects "version, a commit after the version's" \
  "check-release: the tree has changed since" \
  "$work/clone/packaging/check-release.sh" version "$files"
echo "check-release-test: every broken copy was rejected by its own check"
