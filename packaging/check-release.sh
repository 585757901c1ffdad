#!/usr/bin/env bash
# Checks the release files (packaging/release.sh) as a user gets each, in
# build/release-files or the FOLDER given; CI runs it as root, as
# packaging/check-release.sh WHAT [FOLDER]:
#
#   check-release.sh deb        lintian finds nothing at any level; the
#                               manual pages, English and Polish, are
#                               gzipped; its Installed-Size is what its
#                               files take; each entry of its changelog
#                               says what NEWS.md's does, word for word; the
#                               READMEs name the glibc it needs; the
#                               revision yields to a distribution's; apt
#                               installs it, the suite's program tests pass
#                               against /usr/bin/candies, and the purge
#                               leaves none of its files
#   check-release.sh rpm        rpmlint (with packaging/rpmlint.toml) finds
#                               nothing; each entry of its changelog says
#                               what NEWS.md's does, word for word; the
#                               READMEs name the glibc it needs; the
#                               Polish page is %lang(pl), the licence
#                               %license; it is not relocatable; rpm
#                               installs it into a scratch root, the
#                               program tests pass there, and the erase
#                               leaves nothing
#   check-release.sh source     the tarball holds exactly what git tracks
#                               in the commit it names, under one folder; unpacked, it builds,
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
#                               asked, its PATH; the quiet uninstall returns
#                               when no file, key or %TEMP% copy is left,
#                               and the PATH as it was; the installer has a
#                               version of its own, replaces an install in
#                               another folder, and fails on a /D= it cannot
#                               take; the MSI installs per machine over an
#                               older version of itself, runs from its
#                               entry and the PATH, and uninstalls to the
#                               registry as it was
#   check-release.sh web        the zip holds the served folder, every file
#                               readable by all, and LICENSE; the single
#                               page opens with the licence in a comment;
#                               unzipped, the page passes its tests in
#                               Chromium, served and from disk
#   check-release.sh version    the version was set in a commit of this
#                               very tree: the source tarball is the whole
#                               tree, so the release files of two trees
#                               never share a version
#   check-release.sh same       reprotest builds them from a clone of the
#                               commit on tmpfs twice, the second under 12
#                               of its variations, the Polish locale among
#                               them, and finds no difference; and each file
#                               and SHA256SUMS is the release's, byte for byte
#
# It is strict, as the release is (CANDIES_STRICT=1): a test that a missing
# tool or browser would skip fails instead, so that no check passes having
# tested nothing. The installer's texts are read from the script that made
# it, build/mingw's, or the one CANDIES_NSIS_SCRIPT names.
# packaging/release.bats runs each of these checks as a test, and each on
# broken copies of the files it guards.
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
# The Polish locale, which glibc's locale -a lists as pl_PL.utf8, or fail
# saying what it is needed for.
polish_locale() {
  locale -a | grep -ixE 'pl_PL\.utf-?8' >/dev/null ||
    fail "no pl_PL.UTF-8 locale $1: localedef -i pl_PL -f UTF-8 pl_PL.UTF-8"
}
# The suite of a build, pointed at another program: the program's tests, and
# those of how we built it (limits, binary), since these files are ours.
program_tests() {
  CANDIES_PROGRAM=$2 ctest --test-dir "$source_dir/build/$1" \
    --output-on-failure --no-tests=error -L 'program|limits|binary'
}

# glibc_named PACKAGE FLOOR: the READMEs name the glibc PACKAGE needs, FLOOR,
# by which they name the oldest systems it installs on.
glibc_named() {
  words <"$source_dir/README.md" | grep -F "need glibc $2 or later" >/dev/null ||
    fail "$1 needs glibc $2, which README.md does not say"
  words <"$source_dir/README.pl.md" |
    grep -F "wymagają glibc $2 lub nowszej" >/dev/null ||
    fail "$1 needs glibc $2, which README.pl.md does not say"
}
# changelog_entries HEADING MARK [SKIP]: the changelog on standard input as
# its entries, one a line, "VERSION: WORDS": each from a line that matches
# HEADING, whose last X.Y.Z is its version, to the next; each line without
# MARK, those that match SKIP left out, the blanks as one space.
changelog_entries() {
  awk -v heading="$1" -v mark="$2" -v skip="${3-}" '
    function flush() {
      gsub(/[[:space:]]+/, " ", text)
      sub(/^ /, "", text)
      sub(/ $/, "", text)
      if (version != "") print version ": " text
    }
    $0 ~ heading {
      flush()
      version = text = ""
      for (field = NF; field > 0 && version == ""; field--)
        if (match($field, /[0-9]+\.[0-9]+\.[0-9]+/))
          version = substr($field, RSTART, RLENGTH)
      next
    }
    skip != "" && $0 ~ skip { next }
    { sub(mark, ""); text = text " " $0 }
    END { flush() }'
}
words() { tr -s '[:space:]' ' ' | sed 's/^ //; s/ $//'; }
# says_news WHOSE: fails unless the changelog entries on standard input (as
# changelog_entries gives them) say word for word what NEWS.md's entries say,
# every one of them, Polish letters, % and all.
says_news() {
  diff <(changelog_entries '^## ' '^- ' <"$source_dir/NEWS.md") - \
    >"$work/news.diff" ||
    fail "$1 does not say what NEWS.md says:" \
      "$(grep -m 1 '^[<>]' "$work/news.diff")"
}

# web_licence ZIP: the web zip holds the licence, and its single page, which
# may be copied alone, carries it too, whole, in a comment at its top.
web_licence() {
  local name=candies-$version-web
  unzip -p "$1" "$name/LICENSE" | cmp - "$source_dir/LICENSE" ||
    fail "$1 holds no LICENSE as the source's"
  unzip -p "$1" "$name/candies.html" >"$work/page.html"
  awk 'NR == 2 && $0 != "<!--" { exit } NR > 2 && /^-->$/ { exit } NR > 2' \
    "$work/page.html" | cmp - "$source_dir/LICENSE" ||
    fail "$name/candies.html does not open with the licence in a comment"
}

# link_target LINK: what a Windows shortcut (.lnk) runs, its strings on
# one line.
link_target() { strings -el "$1" | paste -sd ' '; }

# uninstall_values NAME, under Wine: the value NAME of each Add/Remove entry,
# one a line.
uninstall_values() {
  { wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
    /s /v "$1" || true; } | tr -d '\r' |
    awk -v name="$1" '$1 == name { $1 = $2 = ""; sub(/^ +/, ""); print }'
}

# windows_installer_more INSTALLER, under Wine as the windows check sets it
# up: the installer's own version resource; a second install into another
# folder replaces the first, leaving one copy and one Add/Remove entry; a
# folder given as NSIS would not take it (quoted) or that is no whole path
# fails with a message and a non-zero status, and installs nothing.
windows_installer_more() {
  local resources status left entries
  resources=$(x86_64-w64-mingw32-windres -i "$1" -O rc)
  [[ $resources == *'BLOCK "040904b0"'*'VALUE "FileVersion", "'"$version"'"'*'BLOCK "041504b0"'*'VALUE "FileVersion", "'"$version"'"'* ]] ||
    fail "${1##*/} has no version $version in US English and in Polish"

  wine "$1" /S '/D=C:\first'
  wine "$1" /S '/D=C:\candies'
  wineserver -w
  [[ ! -e $drive/first ]] || fail "a second install left the first in C:\\first"
  [[ -f $drive/candies/bin/candies.exe ]] ||
    fail "a second install did not install into C:\\candies"
  entries=$(uninstall_values DisplayName | grep -cx candies || true)
  [[ $entries == 1 ]] || fail "two installs left $entries Add/Remove entries"
  quiet_uninstall

  # wine quotes an argument with a space: "/D=C:\a folder".
  for folder in 'C:\a folder' 'candies'; do
    status=0
    wine "$1" /S "/D=$folder" 2>"$work/said" || status=$?
    wineserver -w
    ((status != 0)) || fail "the installer took /D=$folder and exited 0"
    grep 'FOLDER' "$work/said" >/dev/null ||
      fail "the installer said nothing of /D=$folder: $(cat "$work/said")"
    left=$(find "$drive" -iname '*candies*' -o -iname 'a folder')
    [[ -z $left ]] || fail "the installer given /D=$folder wrote: $left"
  done
}

# windows_msi MSI, under Wine as the windows check sets it up: the MSI is
# per-machine, for 64-bit Windows; installed quietly over an older version
# of itself, with the PATH asked for, it replaces it, leaving one
# Add/Remove entry, its own version's; the program it installs is the
# zip's, and runs the same from the Start menu's entry, from the PATH and
# as itself; the manuals have their entries; and the quiet uninstall leaves
# no file, and the registry as it was before the first install.
windows_msi() {
  local msi=$1 older=$work/older.msi properties before after entries
  local program out menu link target property left
  [[ -f $msi ]] || fail "no $msi"
  properties=$(msiinfo export "$msi" Property | tr -d '\r')
  for property in ALLUSERS=1 "ProductVersion=$version"; do
    grep -x "${property/=/$'\t'}" <<<"$properties" >/dev/null ||
      fail "${msi##*/} does not set ${property}"
  done
  msiinfo suminfo "$msi" | grep -x 'Template: x64;1033' >/dev/null ||
    fail "${msi##*/} is not for 64-bit Windows"
  # Wine's msiexec takes bin off the PATH on uninstall whatever the entry
  # says; Windows only where its name has a - (and * for the system's).
  msiinfo export "$msi" Environment | tr -d '\r' |
    awk -F '\t' '$2 ~ /^[=+]?-[*]PATH$|^[=+]?[*]-PATH$/ && $3 ~ /\[~\]/ { found = 1 }
      END { exit !found }' ||
    fail "${msi##*/} puts bin on the PATH for good, or in place of it"
  # The same MSI at a lower version, as another product of the same
  # upgrade code: the version before this one, as far as Windows can tell.
  cp "$msi" "$older"
  msibuild "$older" -q "UPDATE Property SET Value = '0.1.0' WHERE Property = 'ProductVersion'" \
    -q "UPDATE Property SET Value = '{0C0FFEE0-0000-4000-8000-000000000001}' WHERE Property = 'ProductCode'" \
    -s candies "$vendor" "x64;1033" '{0C0FFEE0-0000-4000-8000-000000000002}'
  cp "$msi" "$drive/candies.msi"
  cp "$older" "$drive/older.msi"
  # snapshot: the registry's keys that an install may write, as text; less
  # Wine's own, which it writes as it starts its parts, and the empty keys
  # Windows Installer makes for every product and keeps (Windows has them
  # from its first MSI on).
  snapshot() {
    local key
    for key in 'HKLM\Software' 'HKCU\Software' 'HKCU\Environment' "$system_path"; do
      wine reg export "$key" 'C:\snapshot.reg' /y >/dev/null
      iconv -f UTF-16 -t UTF-8 "$drive/snapshot.reg" | tr -d '\r' |
        awk -v wine='\\\\(NetworkCards\\\\[0-9]+|Wine\\\\Temporary System Parameters(\\\\.*)?)\\]$' \
          -v installer='\\\\Installer(\\\\(Features|Products|UpgradeCodes|UserData(\\\\S-1-5-18(\\\\(Components|Products))?)?))?\\]$' '
          function flush() {
            if (header != "" && header !~ wine && !(values == "" && header ~ installer))
              printf "%s\n%s", header, values
          }
          /^\[/ { flush(); header = $0; values = ""; next }
          /./ { values = values $0 "\n" }
          END { flush() }'
    done
    rm "$drive/snapshot.reg"
  }
  before=$(snapshot)

  wine msiexec /i 'C:\older.msi' /qn || fail "msiexec cannot install the older MSI"
  wine msiexec /i 'C:\candies.msi' /qn ADDTOPATH=1 ||
    fail "msiexec cannot install ${msi##*/} over the older"
  entries=$(uninstall_values DisplayVersion | paste -sd ' ')
  [[ $entries == "$version" ]] ||
    fail "installed over the older, the MSI leaves Add/Remove entries of versions: $entries"
  program="$drive/Program Files/candies/bin/candies.exe"
  unzip -p "$files/candies-$version-win64.zip" "candies-$version-win64/bin/candies.exe" |
    cmp - "$program" || fail "the MSI installed no candies.exe as the zip's"
  # The Start menu's entries, where Windows keeps them for all users; Wine
  # puts them in this user's.
  menu=$(find "$drive" -path '*/Start Menu/Programs/candies' -type d)
  [[ -n $menu ]] || fail "the MSI made no Start menu folder"
  for link in candies 'candies manual' 'candies instrukcja'; do
    [[ -f $menu/$link.lnk ]] || fail "the MSI's Start menu has no $link"
  done
  target=$(link_target "$menu/candies instrukcja.lnk")
  [[ $target == *'candies.pl.html C:\Program Files\candies'* ]] ||
    fail "the MSI's Polish manual entry does not open candies.pl.html: $target"
  # The entry's command as it is, its console open until the input ends.
  target=$(link_target "$menu/candies.lnk")
  [[ $target == *'system32 cmd.exe'*'/k "C:\Program Files\candies\bin\candies.exe"'* ]] ||
    fail "the MSI's program entry does not keep a console open: $target"
  run() { printf '6\r\n4\r\n' | wine "$@" 2>&1 | tr -d '\r'; }
  out=$(run 'C:\Program Files\candies\bin\candies.exe')
  [[ -n $out ]] || fail "the MSI's candies.exe says nothing"
  [[ $(run 'C:\windows\system32\cmd.exe' /k \
    'C:\Program Files\candies\bin\candies.exe') == *"$out"* ]] ||
    fail "the program does not run from the MSI's entry"
  [[ $(registry "$system_path" PATH) == *'C:\Program Files\candies\bin'* ]] ||
    fail "ADDTOPATH=1 put nothing on the system PATH"
  [[ $(run cmd /c candies) == *"$out"* ]] ||
    fail "the program does not run from the PATH"

  wine msiexec /x 'C:\candies.msi' /qn || fail "msiexec cannot uninstall ${msi##*/}"
  wineserver -w
  left=$(find "$drive" -iname '*candies*' -not -name candies.msi)
  [[ -z $left ]] || fail "the MSI's uninstall left: $left"
  after=$(snapshot)
  diff <(cat <<<"$before") <(cat <<<"$after") >&2 ||
    fail "the MSI's uninstall left the registry otherwise than it found it"
  rm "$drive/candies.msi" "$drive/older.msi"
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
  # Installed-Size, which apt tells before it installs, as dpkg-gencontrol
  # counts it: each file's KiB, rounded up, and 1 for each folder.
  size=$(dpkg-deb --contents "$deb" |
    awk '$6 != "./" { size += /^d/ ? 1 : int(($3 + 1023) / 1024) }
      END { print size }')
  said=$(dpkg-deb --field "$deb" Installed-Size)
  [[ $said == "$size" ]] ||
    fail "$deb says its Installed-Size is $said KiB, where its files take $size"
  # Each entry, from its heading to its trailer.
  dpkg-deb --fsys-tarfile "$deb" |
    tar -xO ./usr/share/doc/candies/changelog.Debian.gz | gunzip |
    changelog_entries '^candies \\(' '^  \\* ' '^ -- ' |
    says_news "$deb's changelog"
  glibc_named "$deb" "$(dpkg-deb --field "$deb" Depends |
    sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p')"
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
  rpm -qp --changelog "$rpm" | changelog_entries '^\\* ' '^- ' |
    says_news "$rpm's changelog"
  glibc_named "$rpm" "$(rpm -qpR "$rpm" |
    sed -n 's/^libc\.so\.6(GLIBC_\([0-9.]*\)).*/\1/p' | sort -V | tail -n 1)"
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
  # The commit it was made of, which git archive writes into it: the
  # checkout may be another.
  commit=$(git get-tar-commit-id < <(gunzip -c "$tarball")) ||
    fail "$tarball names no commit"
  diff <(git -C "$source_dir" ls-tree -r --name-only "$commit" | sort) \
    <(tar -tzf "$tarball" | sed -n "s|^candies-$version/\(.*[^/]\)$|\1|p" |
      sort) || fail "the tarball does not hold exactly what git tracks"
  if tar -tzf "$tarball" | grep -v "^candies-$version/" >/dev/null; then
    fail "the tarball holds files outside candies-$version/"
  fi
  tar -xzf "$tarball" -C "$work"
  # As packaging/release.sh built the packages: at the commit's time, which
  # git archive gives every file of the tarball.
  SOURCE_DATE_EPOCH=$(stat -c %Y "$work/candies-$version/CMakeLists.txt")
  export SOURCE_DATE_EPOCH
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
  # What the zip holds, and the installer installs.
  windows_files=(bin/candies.exe README.txt LICENSE.txt candies.html
    README.pl.txt candies.pl.html)
  for file in "${windows_files[@]}"; do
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
  # Headed as groff heads it, with the name po/pl.add gives the volume.
  volume=$(sed -n 's/^\.ds doc-volume //p' "$source_dir/po/pl.add")
  [[ $polish == *"<td class=\"head-vol\">$volume</td>"* ]] ||
    fail "the zip's Polish manual is not headed \"$volume\""
  # Notepad before Windows 10's of 2019 reads a text in the Windows code
  # page unless it starts with UTF-8's byte order mark.
  for file in README.txt README.pl.txt; do
    [[ $(unzip -p "$zip" "candies-$version-win64/$file" | head -c 3 |
      od -An -tx1) == ' ef bb bf' ]] ||
      fail "$file in $zip does not start with a UTF-8 byte order mark"
  done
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
  # The names the packaging gives the installer: its Add/Remove entry's key,
  # the vendor and the vendor's key.
  nsi_define() {
    sed -n "s/^!define $1 \"\(.*\)\"$/\1/p" "$nsi" | grep . ||
      fail "$nsi defines no $1"
  }
  key=HKLM\\$(nsi_define candies_uninstall_key)
  vendor=$(nsi_define candies_vendor)
  vendor_key=HKLM\\$(nsi_define candies_vendor_key)
  texts() {
    sed -n "s/^LangString \([a-z_]*\) \\\${LANG_$1} .*/\1/p" "$nsi" | sort
  }
  [[ -n $(texts ENGLISH) ]] || fail "$nsi has no texts of its own"
  diff <(texts ENGLISH) <(texts POLISH) ||
    fail "$nsi has texts in English and not in Polish, or the other way"

  # Wine takes Windows' language from the locale, which must be there.
  polish_locale "to install in Polish"
  export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
  # Wine's menu builder would write the shortcuts into this machine's own
  # menus, outside the prefix.
  export WINEDLLOVERRIDES=winemenubuilder.exe=d
  mkdir -p "$WINEPREFIX"
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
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
  user_path='HKCU\Environment'
  system_path='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
  # quiet_uninstall: runs the Add/Remove entry's quiet uninstall as a
  # deployment tool does, in US English, and finds, as soon as it returns,
  # no file of the install left, nor the uninstaller's copy in %TEMP%, nor
  # its keys.
  quiet_uninstall() {
    local quiet left left_key
    quiet=$(registry "$key" QuietUninstallString)
    [[ $quiet == 'REG_SZ '* ]] || fail "the Add/Remove entry has no quiet uninstall"
    printf '@%s\r\n' "${quiet#REG_SZ }" >"$drive/quiet-uninstall.bat"
    LANG=C.UTF-8 wine cmd /c 'C:\quiet-uninstall.bat' ||
      fail "the quiet uninstall failed: ${quiet#REG_SZ }"
    rm "$drive/quiet-uninstall.bat"
    left=$(find "$drive" -iname '*candies*' -o -ipath '*/temp/~nsu*')
    wineserver -w
    [[ -z $left ]] || fail "the quiet uninstall returned, leaving: $left"
    for left_key in "$key" "$vendor_key"; do
      if wine reg query "$left_key" >/dev/null 2>&1; then
        fail "the uninstaller left the registry key $left_key"
      fi
    done
  }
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
    # The Polish manual's entry under the name an earlier installer gave
    # it, which an install over that one removes, and so does the uninstall.
    menu=$drive/ProgramData/Microsoft/Windows/Start\ Menu/Programs/candies
    old_link="$menu/candies podręcznik.lnk"
    mkdir -p "$menu"
    : >"$old_link"
    LANG=$lang wine "$installer" /S "/PATH=$choice" '/D=C:\candies'
    wineserver -w
    [[ ! -e $old_link ]] || fail "installed in $lang, the Start menu keeps ${old_link##*/}"
    [[ $(registry "$path_key" PATH) == *'C:\candies\bin'* ]] ||
      fail "/PATH=$choice put nothing on the PATH of $path_key"
    # The Start menu: each manual under its name in its own language, and
    # the uninstaller's entry in the language of the install.
    uninstall=Uninstall
    [[ $lang == pl_* ]] && uninstall=Odinstaluj
    for link in candies 'candies manual' 'candies instrukcja' "$uninstall"; do
      [[ -f $menu/$link.lnk ]] ||
        fail "installed in $lang, the Start menu has no $link"
    done
    if [[ $choice == user && $own_path == - ]]; then
      for file in "${windows_files[@]}" Uninstall.exe; do
        [[ -f $drive/candies/$file ]] || fail "the installer wrote no $file"
      done
      target=$(link_target "$menu/candies.lnk")
      [[ $target == *'cmd.exe'*'/k "C:\candies\bin\candies.exe"'* ]] ||
        fail "the program's shortcut does not keep a console open: $target"
      target=$(link_target "$menu/candies manual.lnk")
      [[ $target == *'candies.html C:\candies'* ]] ||
        fail "the manual's shortcut does not open C:\\candies\\candies.html"
      target=$(link_target "$menu/candies instrukcja.lnk")
      [[ $target == *'candies.pl.html C:\candies'* ]] ||
        fail "the Polish manual's shortcut does not open C:\\candies\\candies.pl.html"
      for field in "DisplayName=REG_SZ candies" \
        "DisplayVersion=REG_SZ $version" \
        'DisplayIcon=REG_SZ C:\candies\bin\candies.exe' \
        'InstallLocation=REG_SZ C:\candies' \
        'QuietUninstallString=REG_SZ "C:\windows\system32\cmd.exe" /d /c start "" /wait "C:\candies\Uninstall.exe" /S _?=C:\candies&& del "C:\candies\Uninstall.exe"&& rd "C:\candies"' \
        'NoModify=REG_DWORD 0x1' 'NoRepair=REG_DWORD 0x1'; do
        [[ $(registry "$key" "${field%%=*}") == "${field#*=}" ]] ||
          fail "the Add/Remove entry has no ${field%%=*} ${field#*=}"
      done
      [[ $(registry "$key" EstimatedSize) == "REG_DWORD 0x"* ]] ||
        fail "the Add/Remove entry has no EstimatedSize"
      program_tests mingw "$drive/candies/bin/candies.exe"
    fi

    : >"$old_link"
    quiet_uninstall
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
  windows_installer_more "$installer"
  windows_msi "$files/candies-$version-win64.msi"
  ;;
web)
  zip=$files/candies-$version-web.zip
  [[ -f $zip ]] || fail "no $zip"
  # The page's files: what its worker keeps, as the build wrote them into
  # it (a JSON array; "./" is index.html), the worker itself, the single
  # page and the licence; in the C locale's order.
  name=candies-$version-web
  kept=$(unzip -p "$zip" "$name/sw.js" |
    sed -n 's/^const files = \(\[.*\]\);$/\1/p' |
    jq -r '.[] | sub("^\\./$"; "index.html")') || kept=
  [[ -n $kept ]] || fail "$zip holds no sw.js that names the files it keeps"
  # shellcheck disable=SC2086 # one file a word
  diff <(printf "$name/%s\n" LICENSE candies.html sw.js $kept | LC_ALL=C sort) \
    <(unzip -Z1 "$zip") ||
    fail "$zip does not hold exactly the page's files, in order"
  web_licence "$zip"
  unzip -Z "$zip" | awk '/^-/ && $1 != "-rw-r--r--" { bad = 1 } END { exit bad }' ||
    fail "$zip holds a file that is not plainly readable by all"
  unzip -q "$zip" -d "$work"
  CANDIES_WEB_SITE=$work/candies-$version-web CANDIES_WEB_BROWSER=chromium \
    node --test "$source_dir/web/page.test.mjs" ||
    fail "the page from $zip fails its tests"
  ;;
version)
  # Where project()'s version was set: the commit in which its line came in.
  [[ $(git -C "$source_dir" rev-parse --is-shallow-repository) == false ]] ||
    fail "a shallow clone has not the commit that set the version"
  set_in=$(git -C "$source_dir" log -1 --format=%h \
    -S "project(candies VERSION $version" -- CMakeLists.txt)
  [[ -n $set_in ]] || fail "no commit sets the version $version"
  changed=$(git -C "$source_dir" diff --name-only "$set_in" HEAD -- | paste -sd ' ')
  [[ -z $changed ]] || fail "the tree has changed since $set_in set the version" \
    "$version: raise it in project() and say what changed in NEWS.md (changed: $changed)"
  ;;
same)
  # The release files again, twice, by reprotest from a clone of the commit on
  # another kind of filesystem (tmpfs): once as built here, once under each
  # of its variations but two, as a packager runs it: another folder, more
  # than half a year on (faketime), umask 002, another time zone, the Polish
  # locale, another home, PATH, environment, kernel version, host and domain
  # name, CPU count and address space layout; diffoscope says what differs.
  # Not varied: the file order, which needs disorderfs and FUSE, and the user,
  # which needs another to sudo to. Built without the suites (release.sh
  # --no-tests): they ran in the build that made build/release-files, and no
  # byte of a release file comes from a test.
  polish_locale "to build in"
  [[ $(stat -f -c %T /dev/shm) == tmpfs ]] || fail "/dev/shm is not a tmpfs"
  clone=$(mktemp -d /dev/shm/candies-XXXXXX)
  trap 'rm -rf "$work" "$clone"' EXIT
  git clone -q "$source_dir" "$clone/elsewhere"
  git -C "$clone/elsewhere" checkout -q --detach \
    "$(git -C "$source_dir" rev-parse HEAD)"
  TMPDIR=$clone reprotest --store-dir "$clone/built" \
    --vary=-fileordering,-user_group --vary=locales.locale=pl_PL.UTF-8 \
    -s "$clone/elsewhere" 'packaging/release.sh --no-tests' \
    'build/release-files/*' >"$work/log" 2>&1 ||
    fail "reprotest finds the builds differ: $(cat "$work/log")"
  again=$clone/built/control/source-root/build/release-files
  diff <(ls "$files") <(ls "$again") ||
    fail "the builds made other release files than the release"
  differ=()
  for file in "$files"/*; do
    cmp -s "$file" "$again/${file##*/}" || differ+=("${file##*/}")
  done
  ((${#differ[@]} == 0)) ||
    fail "the builds made other bytes than the release: ${differ[*]}"
  (cd "$files" && sha256sum -- *)
  ;;
*)
  echo "usage: packaging/check-release.sh deb|rpm|source|windows|web|version|same [FOLDER]" >&2
  exit 2
  ;;
esac
echo "check-release: $what passed"
