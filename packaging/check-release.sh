#!/usr/bin/env bash
# Checks the release files (packaging/release.sh) as a user gets each, in
# build/release-files or the FOLDER given; CI runs it as root, as
# packaging/check-release.sh WHAT [FOLDER]:
#
#   check-release.sh deb        lintian finds nothing at any level; the
#                               manual pages, English and Polish, are
#                               gzipped; the revision yields to a
#                               distribution's; apt installs it, the suite's
#                               program tests pass against /usr/bin/candies,
#                               and the purge leaves none of its files
#   check-release.sh rpm        rpmlint (with packaging/rpmlint.toml) finds
#                               nothing; the Polish page is %lang(pl), the
#                               licence %license; it is not relocatable; rpm
#                               installs it into a scratch root, the program
#                               tests pass there, and the erase leaves
#                               nothing
#   check-release.sh source     the tarball holds exactly what git tracks,
#                               under one folder; unpacked, it builds,
#                               passes its tests and makes the same .deb and
#                               .rpm
#   check-release.sh windows    the zip holds the program with its version,
#                               its properties in English and Polish, and no
#                               threads library, the texts with Windows line
#                               ends (the Polish README with a byte order
#                               mark) and the manuals, English and Polish, in
#                               UTF-8 HTML; the installer's texts are in
#                               English and Polish; run silently under Wine,
#                               in English and in Polish, it installs a
#                               program that passes the program tests, its
#                               Start menu in the install's language, its
#                               Add/Remove entry with a quiet uninstall and,
#                               asked, its PATH; the uninstaller leaves no
#                               file or key, and the PATH as it was
#   check-release.sh web        the zip holds the served folder, every file
#                               readable by all; unzipped, the page passes
#                               its tests in Chromium, served and from disk
#   check-release.sh same       a clone of the commit on tmpfs, built in
#                               another folder, later, under umask 002,
#                               TZ=Pacific/Auckland and LANG=pl_PL.UTF-8,
#                               makes the same bytes: every file and
#                               SHA256SUMS
#
# It is strict, as the release is (CANDIES_STRICT=1): a test that a missing
# tool or browser would skip fails instead, so that no check passes having
# tested nothing. The installer's texts are read from the script that made
# it, build/mingw's, or the one CANDIES_NSIS_SCRIPT names.
# packaging/check-release-test.sh checks each of these checks on a broken
# copy of the file it guards.
set -euo pipefail
export CANDIES_STRICT=1
what=${1-}
source_dir=$(realpath "$(dirname "$0")/..")
files=$(realpath "${2:-$source_dir/build/release-files}")
version=$(sed -n 's/^project(candies VERSION \([0-9.]*\).*/\1/p' \
  "$source_dir/CMakeLists.txt")
fail() {
  echo "check-release: $*" >&2
  exit 1
}
work=$(mktemp -d)
# A pipe into grep takes no -q: grep -q stops at the first match, and what
# writes into the pipe, cut off, fails it (pipefail).
trap 'rm -rf "$work"' EXIT
# The suite of a build, pointed at another program: the program's tests, and
# those of how we built it (limits, binary), since these files are ours.
program_tests() {
  CANDIES_PROGRAM=$2 ctest --test-dir "$source_dir/build/$1" \
    --output-on-failure --no-tests=error -L 'program|limits|binary'
}

case $what in
deb)
  deb=$(echo "$files/candies_${version}-"*.deb)
  [[ -f $deb ]] || fail "no $deb"
  lintian --pedantic --display-info -E --fail-on error,warning,info,pedantic \
    "$deb" || fail "lintian has something to say of $deb"
  for page in man/man1/candies.1.gz man/pl/man1/candies.1.gz; do
    dpkg-deb --contents "$deb" | grep " \./usr/share/$page\$" >/dev/null ||
      fail "$deb holds no /usr/share/$page"
  done
  # Its changelog says, word for word, what NEWS.md's newest entry says,
  # Polish letters and all.
  words() { tr -s '[:space:]' ' ' | sed 's/^ //; s/ $//'; }
  news=$(awk '/^## / { entries++; next } entries == 1' "$source_dir/NEWS.md" |
    sed 's/^- //' | words)
  changes=$(dpkg-deb --fsys-tarfile "$deb" |
    tar -xO ./usr/share/doc/candies/changelog.Debian.gz | gunzip |
    awk 'NR > 2 && /^ -- / { exit } NR > 2' | sed 's/^  \* //' | words)
  [[ $changes == "$news" ]] ||
    fail "$deb's changelog does not say what NEWS.md says: $changes"
  revision=$(dpkg-deb --field "$deb" Version)
  dpkg --compare-versions "$revision" lt "$version-1" ||
    fail "$revision does not yield to a distribution's $version-1"
  apt-get install -y -qq "$deb" >/dev/null
  mapfile -t installed < <(dpkg-query -L candies)
  [[ $(command -v candies) == /usr/bin/candies ]] ||
    fail "the installed program is not /usr/bin/candies"
  program_tests package /usr/bin/candies
  apt-get purge -y -qq candies >/dev/null
  for file in "${installed[@]}"; do
    if [[ -e $file && ! -d $file ]]; then fail "the purge left $file"; fi
  done
  [[ ! -e /usr/share/doc/candies ]] || fail "the purge left its doc folder"
  ;;
rpm)
  rpm=$(echo "$files/candies-${version}-"*.rpm)
  [[ -f $rpm ]] || fail "no $rpm"
  # --strict: without it rpmlint exits 0 on its warnings.
  rpmlint --strict -c "$source_dir/packaging/rpmlint.toml" "$rpm" ||
    fail "rpmlint has something to say of $rpm"
  rpm -qp --queryformat '[%{FILELANGS} %{FILENAMES}\n]' "$rpm" |
    grep -x 'pl /usr/share/man/pl/man1/candies.1.gz' >/dev/null ||
    fail "$rpm holds no Polish page marked %lang(pl)"
  rpm -qpL "$rpm" | grep -x /usr/share/doc/candies/LICENSE >/dev/null ||
    fail "$rpm marks no LICENSE as its %license"
  [[ $(rpm -qp --queryformat '%{PREFIXES}' "$rpm") == '(none)' ]] ||
    fail "$rpm is relocatable"
  release=$(rpm -qp --queryformat '%{VERSION}-%{RELEASE}' "$rpm")
  [[ $(rpm --eval "%{lua: print(rpm.vercmp('$release', '$version-1'))}") == -1 ]] ||
    fail "$release does not yield to a distribution's $version-1"
  root=$work/root
  # Debian's rpm asks to be told that it is meant to install here.
  force=()
  if rpm --help 2>&1 | grep -- --force-debian >/dev/null; then
    force=(--force-debian)
  fi
  rpm --root "$root" --initdb
  rpm --root "$root" "${force[@]}" --nodeps -i "$rpm"
  [[ -x $root/usr/bin/candies ]] || fail "rpm installed no /usr/bin/candies"
  program_tests package "$root/usr/bin/candies"
  rpm --root "$root" "${force[@]}" -e candies
  # Everything but rpm's own database.
  left=$(find "$root" -not -type d -not -path "$root$(rpm --eval '%{_dbpath}')/*")
  [[ -z $left ]] || fail "the erase left: $left"
  ;;
source)
  tarball=$files/candies-$version.tar.gz
  [[ -f $tarball ]] || fail "no $tarball"
  # As packaging/release.sh built the packages: at the commit's time.
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
  diff <(git -C "$source_dir" ls-files | sort) \
    <(tar -tzf "$tarball" | sed -n "s|^candies-$version/\(.*[^/]\)$|\1|p" |
      sort) || fail "the tarball does not hold exactly what git tracks"
  if tar -tzf "$tarball" | grep -v "^candies-$version/" >/dev/null; then
    fail "the tarball holds files outside candies-$version/"
  fi
  tar -xzf "$tarball" -C "$work"
  (cd "$work/candies-$version" && cmake --workflow --preset package)
  for package in "$files"/candies_*.deb "$files"/candies-*.rpm; do
    cmp "$package" "$work/candies-$version/build/package/${package##*/}" ||
      fail "${package##*/} from the tarball is not the same"
  done
  ;;
windows)
  zip=$files/candies-$version-win64.zip
  installer=$files/candies-$version-win64.exe
  [[ -f $zip && -f $installer ]] || fail "no $zip or $installer"
  listing=$(unzip -Z1 "$zip")
  for file in bin/candies.exe README.txt LICENSE.txt candies.html \
    README.pl.txt candies.pl.html; do
    grep -qx "candies-$version-win64/$file" <<<"$listing" ||
      fail "$zip holds no $file"
  done
  # The version resource, in the UTF-16 strings Windows reads it as.
  unzip -p "$zip" "candies-$version-win64/bin/candies.exe" | strings -el |
    grep -x "$version" >/dev/null ||
    fail "candies.exe carries no version $version"
  # Built with Windows' own threads, it carries no threads library (nor its
  # licence) of a compiler's.
  if unzip -p "$zip" "candies-$version-win64/bin/candies.exe" |
    grep -a pthread >/dev/null; then
    fail "candies.exe has a POSIX threads library linked in"
  fi
  for file in README.txt LICENSE.txt README.pl.txt; do
    unzip -p "$zip" "candies-$version-win64/$file" |
      awk '!/\r$/ { bad = 1 } END { exit bad }' ||
      fail "$file in $zip has a line end that is not \\r\\n"
  done
  unzip -p "$zip" "candies-$version-win64/candies.html" |
    grep '<title>CANDIES(1)</title>' >/dev/null ||
    fail "the zip's manual is no HTML page"
  # The Polish page in UTF-8 HTML, its letters as character references.
  polish=$(unzip -p "$zip" "candies-$version-win64/candies.pl.html")
  [[ $polish == *'<meta charset="utf-8"/>'*'<title>CANDIES(1)</title>'*'Mama kupi&#x0142;a cukierki.'* ]] ||
    fail "the zip's Polish manual is no UTF-8 HTML page in Polish"
  # Notepad before Windows 10's of 2019 reads a text in the Windows code
  # page unless it starts with UTF-8's byte order mark.
  [[ $(unzip -p "$zip" "candies-$version-win64/README.pl.txt" | head -c 3 |
    od -An -tx1) == ' ef bb bf' ]] ||
    fail "README.pl.txt in $zip does not start with a UTF-8 byte order mark"
  # The program's properties in US English and in Polish, the Polish with
  # its letters: the Polish page's synopsis in UTF-16, as Windows reads it.
  unzip -p "$zip" "candies-$version-win64/bin/candies.exe" >"$work/candies.exe"
  resources=$(x86_64-w64-mingw32-windres -i "$work/candies.exe" -O rc)
  [[ $resources == *'BLOCK "040904B0"'*'BLOCK "041504B0"'*'VALUE "Translation", 0x409, 1200, 0x415, 1200'* ]] ||
    fail "candies.exe has no version block in US English and in Polish"
  synopsis=$(sed -n 's/^\.Nd //p' "$source_dir/po/candies.pl.1")
  hex() { od -An -v -tx1 | tr -d ' \n'; }
  hex <"$work/candies.exe" | grep -F "$(printf %s "${synopsis^}" |
    iconv -f UTF-8 -t UTF-16LE | hex)" >/dev/null ||
    fail "candies.exe's Polish properties do not say: ${synopsis^}"
  # The installer's texts: each in Polish as well as in English, in the
  # script that made it.
  nsi=${CANDIES_NSIS_SCRIPT:-$source_dir/build/mingw/_CPack_Packages/win64/NSIS64/project.nsi}
  [[ -f $nsi ]] || fail "no $nsi, the installer's script"
  texts() {
    sed -n "s/^LangString \([a-z_]*\) \\\${LANG_$1} .*/\1/p" "$nsi" | sort
  }
  [[ -n $(texts ENGLISH) ]] || fail "$nsi has no texts of its own"
  diff <(texts ENGLISH) <(texts POLISH) ||
    fail "$nsi has texts in English and not in Polish, or the other way"

  # Wine takes Windows' language from the locale, which must be there.
  locale -a | grep -iE '^pl_PL\.utf-?8$' >/dev/null ||
    fail "no pl_PL.UTF-8 locale to install in Polish: localedef -i pl_PL -f UTF-8 pl_PL.UTF-8"
  export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
  # Wine's menu builder would write the shortcuts into this machine's own
  # menus, outside the prefix.
  export WINEDLLOVERRIDES=winemenubuilder.exe=d
  mkdir -p "$WINEPREFIX"
  trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
  drive=$WINEPREFIX/drive_c
  # Each start as the suite's (cmake/mingw-w64-x86_64.cmake says why), with
  # the address space laid out as built; and none can hang the check.
  wine() { timeout 300 setarch -R wine "$@"; }
  # The first start makes the prefix and says so on standard error.
  wine wineboot --init >/dev/null 2>&1
  # registry KEY NAME: the type and value of NAME under KEY, nothing if there
  # is no such value (reg then fails).
  registry() {
    { wine reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' |
      awk -v name="$2" '$1 == name { $1 = ""; sub(/^ +/, ""); print }'
  }
  key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\candies'
  user_path='HKCU\Environment'
  system_path='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
  # Each install: whose PATH it puts bin on; the language of the Windows it
  # runs on; and the PATH value this user has before it: - for none, empty
  # for an empty one (as an older uninstaller left). The first is checked
  # through, the others for what they change. The uninstaller runs in US
  # English each time, whatever the installer's language was.
  while read -r choice lang own_path <&3; do
    path_key=$user_path
    [[ $choice == all ]] && path_key=$system_path
    if [[ $own_path != - ]]; then
      [[ $own_path == empty ]] && own_path=
      wine reg add "$user_path" /v PATH /t REG_EXPAND_SZ /d "$own_path" /f \
        >/dev/null
    fi
    before=$(registry "$path_key" PATH)
    LANG=$lang wine "$installer" /S "/PATH=$choice" '/D=C:\candies'
    wineserver -w
    [[ $(registry "$path_key" PATH) == *'C:\candies\bin'* ]] ||
      fail "/PATH=$choice put nothing on the PATH of $path_key"
    # The Start menu: each manual under its name in its own language, and
    # the uninstaller's entry in the language of the install.
    menu=$drive/ProgramData/Microsoft/Windows/Start\ Menu/Programs/candies
    uninstall=Uninstall
    [[ $lang == pl_* ]] && uninstall=Odinstaluj
    for link in candies 'candies manual' 'candies podręcznik' "$uninstall"; do
      [[ -f $menu/$link.lnk ]] ||
        fail "installed in $lang, the Start menu has no $link"
    done
    if [[ $choice == user && $own_path == - ]]; then
      for file in bin/candies.exe README.txt LICENSE.txt candies.html \
        README.pl.txt candies.pl.html Uninstall.exe; do
        [[ -f $drive/candies/$file ]] || fail "the installer wrote no $file"
      done
      target=$(strings -el "$menu/candies.lnk" | paste -sd ' ')
      [[ $target == *'cmd.exe'*'/k "C:\candies\bin\candies.exe"'* ]] ||
        fail "the program's shortcut does not keep a console open: $target"
      target=$(strings -el "$menu/candies manual.lnk" | paste -sd ' ')
      [[ $target == *'candies.html C:\candies'* ]] ||
        fail "the manual's shortcut does not open C:\\candies\\candies.html"
      target=$(strings -el "$menu/candies podręcznik.lnk" | paste -sd ' ')
      [[ $target == *'candies.pl.html C:\candies'* ]] ||
        fail "the Polish manual's shortcut does not open C:\\candies\\candies.pl.html"
      for field in "DisplayName=REG_SZ candies" \
        "DisplayVersion=REG_SZ $version" \
        'DisplayIcon=REG_SZ C:\candies\bin\candies.exe' \
        'InstallLocation=REG_SZ C:\candies' \
        'QuietUninstallString=REG_SZ "C:\candies\Uninstall.exe" /S' \
        'NoModify=REG_DWORD 0x1' 'NoRepair=REG_DWORD 0x1'; do
        [[ $(registry "$key" "${field%%=*}") == "${field#*=}" ]] ||
          fail "the Add/Remove entry has no ${field%%=*} ${field#*=}"
      done
      [[ $(registry "$key" EstimatedSize) == "REG_DWORD 0x"* ]] ||
        fail "the Add/Remove entry has no EstimatedSize"
      program_tests mingw "$drive/candies/bin/candies.exe"
    fi

    LANG=C.UTF-8 wine 'C:\candies\Uninstall.exe' /S
    wineserver -w
    left=$(find "$drive" -iname '*candies*')
    [[ -z $left ]] || fail "the uninstaller left: $left"
    for left_key in "$key" 'HKLM\Software\the candies authors'; do
      if wine reg query "$left_key" >/dev/null 2>&1; then
        fail "the uninstaller left the registry key $left_key"
      fi
    done
    # The PATH as it was, to the byte: no value at all where there was none.
    after=$(registry "$path_key" PATH)
    [[ $after == "$before" ]] ||
      fail "installed with /PATH=$choice, the uninstaller left the PATH of $path_key as '$after', where it was '$before'"
    if [[ $own_path != - ]]; then
      wine reg delete "$user_path" /v PATH /f >/dev/null
    fi
  done 3<<'EOF'
user C.UTF-8 -
user pl_PL.UTF-8 %USERPROFILE%\tools
user C.UTF-8 empty
all C.UTF-8 -
EOF
  ;;
web)
  zip=$files/candies-$version-web.zip
  [[ -f $zip ]] || fail "no $zip"
  diff <(printf "candies-$version-web/%s\n" candies-asyncify.wasm \
    candies.html candies.wasm index.html) <(unzip -Z1 "$zip") ||
    fail "$zip does not hold exactly the page's files, in order"
  unzip -Z "$zip" | awk '/^-/ && $1 != "-rw-r--r--" { bad = 1 } END { exit bad }' ||
    fail "$zip holds a file that is not plainly readable by all"
  unzip -q "$zip" -d "$work"
  CANDIES_WEB_SITE=$work/candies-$version-web CANDIES_WEB_BROWSER=chromium \
    node --test "$source_dir/web/page.test.mjs" ||
    fail "the page from $zip fails its tests"
  ;;
same)
  # The release files again from a clone of the commit in another folder, on
  # another kind of filesystem (tmpfs), under the variations reprotest makes:
  # 400 days and 7 hours on (faketime), umask 002, another time zone and
  # another locale. Built without the suites (release.sh --no-tests): they
  # ran in the build that made build/release-files, and no byte of a release
  # file comes from a test.
  locale -a | grep -x pl_PL.utf8 >/dev/null ||
    fail "no pl_PL.UTF-8 locale to build in (localedef -i pl_PL -f UTF-8 pl_PL.UTF-8)"
  [[ $(stat -f -c %T /dev/shm) == tmpfs ]] || fail "/dev/shm is not a tmpfs"
  clone=$(mktemp -d /dev/shm/candies-XXXXXX)
  trap 'rm -rf "$work" "$clone"' EXIT
  git clone -q "$source_dir" "$clone/elsewhere"
  git -C "$clone/elsewhere" checkout -q --detach \
    "$(git -C "$source_dir" rev-parse HEAD)"
  (cd "$clone/elsewhere" && umask 002 &&
    env -u LC_ALL -u LANGUAGE TZ=Pacific/Auckland LANG=pl_PL.UTF-8 \
      faketime -f +9607h packaging/release.sh --no-tests) >"$work/log" 2>&1 ||
    fail "the second build failed: $(cat "$work/log")"
  again=$clone/elsewhere/build/release-files
  diff <(ls "$files") <(ls "$again") ||
    fail "the second build made other release files"
  differ=()
  for file in "$files"/*; do
    cmp -s "$file" "$again/${file##*/}" || differ+=("${file##*/}")
  done
  ((${#differ[@]} == 0)) || fail "another build made other bytes: ${differ[*]}"
  (cd "$files" && sha256sum -- *)
  ;;
*)
  echo "usage: packaging/check-release.sh deb|rpm|source|windows|web|same [FOLDER]" >&2
  exit 2
  ;;
esac
echo "check-release: $what passed"
