#!/usr/bin/env bats
# The release checks as one suite, run after packaging/release.sh, as root:
#
#   bats packaging/release.bats
#
# First each check of packaging/check-release.sh on the release files (in
# build/release-files, or the folder CANDIES_RELEASE_FILES names); then each
# check on a copy of those files in which one file is broken in one way: that
# test passes only when the check meant for it rejects the copy with its own
# reason, not another check's; then the checks of the tree on broken copies
# of it; and last, that this suite's own judge of a broken copy fails where
# it must. A check that passes a broken copy fails the suite, whatever else
# passed. `bats --filter NAME` runs the tests whose names match.
#
# Each broken file differs from the real one only where its breaker says, so
# that the checks before the one meant for it pass it as they pass the real
# file. The runs under Wine, the installs and the second build are not
# broken here: their checks compare what a run did with what it must do, and
# the runs themselves are the checks' tests.

setup_file() {
  source_dir=$(realpath "$BATS_TEST_DIRNAME/..")
  files=$(realpath "${CANDIES_RELEASE_FILES:-$source_dir/build/release-files}")
  export source_dir files
}

setup() {
  check=$source_dir/packaging/check-release.sh
  cd "$BATS_TEST_TMPDIR" || return
}

# ---- Each check on the release files.

@test "deb: the .deb's files, changelog and size; apt installs, tests, purges" {
  "$check" deb "$files"
}
@test "rpm: the .rpm's files and changelog; rpm installs, tests, erases" {
  "$check" rpm "$files"
}
@test "source: the tarball is the commit, and builds the same packages" {
  "$check" source "$files"
}
@test "windows: the zip, the installer and the MSI, run under Wine" {
  "$check" windows "$files"
}
@test "web: the page's zip, and its page's tests in Chromium" {
  "$check" web "$files"
}
@test "version: set in the commit of this very tree" {
  "$check" version "$files"
}
@test "same: built again elsewhere, to the same bytes" {
  "$check" same "$files"
}

# ---- How a file is taken apart, changed and put together again.

# in_rpm SED: builds the .rpm of the folder it runs in again, from its own
# files, with the rpmbuild recipe that made it (the package build's) changed
# by SED, into that folder.
in_rpm() {
  local recipe=$source_dir/build/package/_CPack_Packages/Linux/RPM/SPECS/candies.spec
  [[ -f $recipe ]] || fail "no $recipe, the .rpm's rpmbuild recipe"
  local top=$BATS_TEST_TMPDIR/rpm rpm name
  rpm=$(realpath candies-*.rpm)
  name=$(rpm -qp --queryformat '%{NAME}-%{VERSION}' "$rpm")
  mkdir -p "$top/$name-Linux"
  (cd "$top/$name-Linux" && rpm2cpio "$rpm" | cpio -idm --quiet)
  sed "$1" "$recipe" >"$top/candies.spec"
  rpmbuild --quiet --define "_topdir $top" \
    --buildroot "$top/$name-Linux" -bb "$top/candies.spec" \
    >"$top.log" 2>&1 || fail "rpmbuild: $(cat "$top.log")"
  rm "$rpm"
  cp "$top"/RPMS/*/*.rpm .
}

# in_tree FILE UNPACK PACK COMMAND...: FILE unpacked by UNPACK FILE FOLDER
# into an empty folder, COMMAND run there, and packed again by PACK FILE, run
# there too.
in_tree() {
  local file tree=$BATS_TEST_TMPDIR/tree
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
unpack_deb() { dpkg-deb -R "$1" "$2"; }
unpack_zip() { unzip -q "$1" -d "$2"; }
in_deb() { in_tree candies_*.deb unpack_deb deb_again "$@"; }
in_zip() { in_tree "$1" unpack_zip zip_again "${@:2}"; }
in_windows_zip() { in_zip candies-*-win64.zip sh -c "cd candies-*-win64 && $1"; }
in_web_zip() { in_zip candies-*-web.zip sh -c "cd candies-*-web && $1"; }

# tarball_with_stray inside|beside: an empty file added to the end of the
# tarball, inside its one folder or beside it; the rest, and the commit that
# git archive names in its head, as they were.
tarball_with_stray() {
  local tar folder=. added=$BATS_TEST_TMPDIR/added
  tar=$(echo candies-*.tar.gz)
  tar=${tar%.gz}
  [[ $1 == inside ]] && folder=${tar%.tar}
  gunzip "$tar.gz"
  mkdir -p "$added/$folder"
  touch "$added/$folder/stray"
  tar -rf "$tar" -C "$added" "$folder/stray"
  gzip -9n "$tar"
}

# utf16 TEXT: TEXT as the Perl pattern of its UTF-16LE bytes.
utf16() {
  printf %s "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 |
    tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /\\x/g; s/^/\\x/'
}

fail() {
  echo "$*" >&2
  return 1
}

# fails_saying TOOL REASON WHAT COMMAND...: COMMAND fails, and a line of
# what it writes starts "TOOL: " and holds REASON; WHAT names the run where
# it does not.
fails_saying() {
  local tool=$1 reason=$2 what=$3 status=0 said=$BATS_TEST_TMPDIR/said
  "${@:4}" >"$said" 2>&1 || status=$?
  if ((status == 0)); then
    fail "$what passed:" "$(tail -n 5 "$said")"
  elif ! awk -v prefix="$tool: " -v reason="$reason" 'index($0, prefix) == 1 &&
      index($0, reason) { found = 1 } END { exit !found }' "$said"; then
    fail "$what failed, but not saying \"$reason\":" "$(tail -n 5 "$said")"
  fi
}

# rejected WHAT REASON BREAKER...: a copy of the release files, broken by the
# command BREAKER run in it, which check-release.sh WHAT rejects, saying
# REASON. Run in the test's own shell, so that what BREAKER exports reaches
# the check.
rejected() {
  local what=$1 reason=$2 breaker=${*:3} copy=$BATS_TEST_TMPDIR/files
  rm -rf "$copy"
  cp -r "$files" "$copy"
  cd "$copy" || return
  "${@:3}"
  cd "$BATS_TEST_TMPDIR" || return
  if diff -r -q "$files" "$copy" >/dev/null; then
    fail "$breaker left the copy as it was: it breaks nothing"
    return
  fi
  fails_saying check-release "$reason" \
    "check-release.sh $what, on the copy that $breaker broke," \
    "$check" "$what" "$copy"
}

# ---- Each check on a copy broken for it: the test that the check meant for
# it rejects it with its own reason, and the breaker.

@test "deb rejects a copyright file anyone may write (lintian)" {
  rejected deb "lintian has something to say of" \
    in_deb chmod 0666 usr/share/doc/candies/copyright
}
@test "deb rejects a package without the Polish page" {
  rejected deb "holds no /usr/share/man/pl/man1/candies.1.gz" \
    in_deb rm -r usr/share/man/pl
}
@test "deb rejects an Installed-Size smaller than its files" {
  rejected deb "says its Installed-Size is 35 KiB" \
    in_deb sed -i 's/^Installed-Size: .*/Installed-Size: 35/' DEBIAN/control
}
# deb_changelog_at N: the changelog's Nth line, its first small letter made X.
deb_changelog_at() {
  # shellcheck disable=SC2016 # the line's number is sh's $0
  in_deb sh -c 'gunzip usr/share/doc/candies/changelog.Debian.gz &&
    sed -i "$0s/[a-z]/X/" usr/share/doc/candies/changelog.Debian &&
    gzip -9n usr/share/doc/candies/changelog.Debian' "$1"
}
@test "deb rejects a changelog whose newest entry is not NEWS.md's" {
  rejected deb "changelog does not say what NEWS.md says" deb_changelog_at 3
}
# The oldest entry's first item.
deb_changelog_oldest() {
  deb_changelog_at "$(dpkg-deb --fsys-tarfile candies_*.deb |
    tar -xO ./usr/share/doc/candies/changelog.Debian.gz | gunzip |
    awk '/^candies \(/ { heading = NR } END { print heading + 2 }')"
}
@test "deb rejects a changelog whose oldest entry is not NEWS.md's" {
  rejected deb "changelog does not say what NEWS.md says" deb_changelog_oldest
}
@test "deb rejects a glibc the READMEs do not name" {
  rejected deb "needs glibc 2.99, which README.md does not say" \
    in_deb sed -i 's/libc6 (>= [0-9.]*)/libc6 (>= 2.99)/' DEBIAN/control
}
@test "deb rejects a revision a distribution's cannot replace" {
  rejected deb "does not yield to a distribution's" \
    in_deb sed -E -i 's/^(Version: [^-]*)-.*/\1-1/' DEBIAN/control
}

@test "rpm rejects a summary that ends in a full stop (rpmlint)" {
  rejected rpm "rpmlint has something to say of" \
    in_rpm 's/^Summary: .*/Summary: candies./'
}
@test "rpm rejects a changelog whose newest entry is not NEWS.md's" {
  rejected rpm "changelog does not say what NEWS.md says" \
    in_rpm "/^%changelog/{n;n;s/[a-z]/X/}"
}
# Every % of the changelog as NEWS.md writes it, which rpm takes for a macro:
# `%license` in an older entry would say something else.
rpm_changelog_percent() {
  # shellcheck disable=SC2016 # sed's $, the last line
  in_rpm '/^%changelog/,$s/%%/%/g'
}
@test "rpm rejects a changelog whose older entries rpm expanded" {
  rejected rpm "changelog does not say what NEWS.md says" rpm_changelog_percent
}
@test "rpm rejects a Polish page not marked %lang(pl)" {
  rejected rpm "holds no Polish page marked %lang(pl)" \
    in_rpm 's/^%lang(pl) //'
}
@test "rpm rejects a licence marked as a document" {
  rejected rpm "marks no LICENSE as its %license" \
    in_rpm 's/^%license /%doc /'
}
@test "rpm rejects a relocatable package" {
  rejected rpm "is relocatable" \
    in_rpm 's|^BuildRoot:.*|&\nPrefix: /usr|'
}
# The release as a distribution numbers its first: VERSION-1, in its header
# and its newest changelog entry.
rpm_revision() {
  in_rpm 's/^Release: .*/Release: 1/
    /^%changelog/,/^$/s/^\(\* .* - [0-9.]*\)-[^-]*$/\1-1/'
}
@test "rpm rejects a revision a distribution's cannot replace" {
  rejected rpm "does not yield to a distribution's" rpm_revision
}

@test "source rejects a tarball with a file git does not track" {
  rejected source "the tarball does not hold exactly what git tracks" \
    tarball_with_stray inside
}
@test "source rejects a tarball with a file outside its folder" {
  rejected source "the tarball holds files outside" tarball_with_stray beside
}

@test "windows rejects a zip without the Polish manual" {
  rejected windows "holds no candies.pl.html" \
    in_windows_zip 'rm candies.pl.html'
}
@test "windows rejects a README with Unix line ends" {
  rejected windows "README.txt in" in_windows_zip "sed -i 's/\r$//' README.txt"
}
@test "windows rejects a manual that is no HTML page" {
  rejected windows "the zip's manual is no HTML page" \
    in_windows_zip "sed -i 's|<title>|<title>x|' candies.html"
}
windows_polish_manual() {
  in_windows_zip "sed -i 's/kupi&#x0142;a/kupiła/' candies.pl.html"
}
@test "windows rejects a Polish manual not in character references" {
  rejected windows "the zip's Polish manual is no UTF-8 HTML page" \
    windows_polish_manual
}
@test "windows rejects a Polish README without a byte order mark" {
  rejected windows "README.pl.txt in" \
    in_windows_zip "sed -i '1s/^\xef\xbb\xbf//' README.pl.txt"
}
# windows_exe FROM TO: a UTF-16 string of the program changed in place, to
# one of the same length.
windows_exe() {
  in_windows_zip "perl -0777 -pi -e 's/$(utf16 "$1")/$(utf16 "$2")/g' bin/candies.exe"
}
windows_version() {
  local version
  version=$(echo candies-*-win64.zip)
  version=${version#candies-}
  version=${version%-win64.zip}
  windows_exe "$version" "${version//?/9}"
}
@test "windows rejects a program without the release's version" {
  rejected windows "candies.exe carries no version" windows_version
}
@test "windows rejects a program with a POSIX threads library" {
  rejected windows "candies.exe has a POSIX threads library" \
    in_windows_zip 'printf pthread >>bin/candies.exe'
}
windows_polish_properties() {
  local synopsis
  synopsis=$(sed -n 's/^\.Nd //p' "$source_dir/po/candies.pl.1")
  windows_exe "${synopsis^}" "${synopsis^^}"
}
@test "windows rejects a program without its Polish properties" {
  rejected windows "candies.exe's Polish properties do not say" \
    windows_polish_properties
}
# The installer's script, which the check reads its texts from.
installer_script() {
  local nsi=$source_dir/build/mingw/_CPack_Packages/win64/NSIS64/project.nsi
  [[ -f $nsi ]] || fail "no $nsi, the installer's script"
  sed "$1" "$nsi" >project.nsi
  export CANDIES_NSIS_SCRIPT=$PWD/project.nsi
}
# installer_rebuilt SED: the installer made again by makensis from its
# script changed by SED, in place of the copy's (in the script's folder, whose
# files it names as they are there).
installer_rebuilt() {
  local nsi=$source_dir/build/mingw/_CPack_Packages/win64/NSIS64/project.nsi
  local installer
  [[ -f $nsi ]] || fail "no $nsi, the installer's script"
  installer=$(realpath candies-*-win64.exe)
  sed -e "$1" -e "s|^\( *OutFile \).*|\1\"$installer\"|" "$nsi" \
    >"$BATS_TEST_TMPDIR/rebuilt.nsi"
  (cd "${nsi%/*}" && makensis -NOCD -V1 "$BATS_TEST_TMPDIR/rebuilt.nsi") \
    >"$BATS_TEST_TMPDIR/makensis.log" 2>&1 ||
    fail "makensis: $(cat "$BATS_TEST_TMPDIR/makensis.log")"
}
@test "windows rejects an installer that keeps an older install's entry" {
  rejected windows "the Start menu keeps candies podręcznik.lnk" \
    installer_rebuilt '/STARTMENU_FOLDER\\candies podręcznik\.lnk"$/d'
}
@test "windows rejects an installer with a text in English only" {
  rejected windows "has texts in English and not in Polish" \
    installer_script "0,/^LangString .* \${LANG_POLISH} /{//d}"
}
@test "windows rejects an installer with no texts of its own" {
  rejected windows "has no texts of its own" installer_script '/^LangString /d'
}

@test "web rejects a zip with a file the page has not" {
  rejected web "does not hold exactly the page's files" \
    in_web_zip 'touch extra.html'
}
@test "web rejects a zip with a file not readable by all" {
  rejected web "holds a file that is not plainly readable" \
    in_web_zip 'chmod 0600 candies.wasm'
}
@test "web rejects a single page without its licence" {
  rejected web "candies.html does not open with the licence" \
    in_web_zip "sed -i '2,/^-->$/d' candies.html"
}
# A host that reports every run's exit status as 0, in both pages.
@test "web rejects a page that reports every status as 0" {
  rejected web "the page from" \
    in_web_zip "sed -i -E 's/throw new Exit\\([^)]+\\)/throw new Exit(0)/' index.html candies.html"
}

# ---- The checks of the tree, each on a broken copy of it.

@test "packages rejects the list without wixl, which makes the MSI" {
  sed -E '/^#/!s/(^| )wixl( |$)/\1\2/' "$source_dir/packaging/debian-packages" \
    >packages
  if cmp -s packages "$source_dir/packaging/debian-packages"; then
    fail "the list without wixl is the list"
  fi
  fails_saying check-packages 'wixl (packaging/windows-msi.cmake:' \
    "check-packages.sh, given the list without wixl," \
    "$source_dir/packaging/check-packages.sh" packages
}
@test "version rejects a commit after the one that set the version" {
  git clone -q "$source_dir" clone
  echo "one more line" >>clone/README.md
  git -C clone -c user.name=candies -c user.email=candies@localhost \
    commit -qam "a change with no version"
  fails_saying check-release "the tree has changed since" \
    "check-release.sh version, after a commit with no version," \
    clone/packaging/check-release.sh version "$files"
}

# ---- This suite's judge of a broken copy, on a fixture: a folder of one
# file, and stand-ins for the check.

judged() {
  files=$BATS_TEST_TMPDIR/fixture
  mkdir -p "$files"
  echo real >"$files/file"
  check=$1
  rejected what "the file is broken" "$2"
}
breaks_the_file() { echo broken >file; }
breaks_nothing() { :; }
rejects_it() { echo "check-release: the file is broken, here" >&2 && return 1; }
rejects_it_otherwise() { echo "check-release: something else" >&2 && return 1; }
rejects_it_nameless() { echo "the file is broken" >&2 && return 1; }
passes_it() { echo "check-release: what passed"; }
@test "the judge takes a broken copy its check rejects with its reason" {
  judged rejects_it breaks_the_file
}
# judge_fails CHECK BREAKER SAYING: the judge fails the copy BREAKER broke,
# which CHECK judges, saying SAYING.
judge_fails() {
  local said status=0
  said=$(judged "$1" "$2" 2>&1) || status=$?
  ((status != 0))
  [[ $said == *"$3"* ]]
}
@test "the judge fails a broken copy its check passes" {
  judge_fails passes_it breaks_the_file "the copy that breaks_the_file broke, passed"
}
@test "the judge fails a broken copy its check rejects for another reason" {
  judge_fails rejects_it_otherwise breaks_the_file "but not saying"
  judge_fails rejects_it_nameless breaks_the_file "but not saying"
}
@test "the judge fails a breaker that breaks nothing" {
  judge_fails rejects_it breaks_nothing "it breaks nothing"
}
