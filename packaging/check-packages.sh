#!/usr/bin/env bash
# Checks packaging/debian-packages, or the LIST given, on a machine set up
# from it, as CI's is: every program that the build, the suites and the
# scripts look for or run comes from a package the list names, or from one
# that every Debian system has (Essential: yes, or Priority: required). A
# program installed by hand would hide a missing line from every other
# check, so each is traced to the package that installed it here (dpkg -S,
# along its symbolic links and alternatives):
#
#   packaging/check-packages.sh [LIST]
#
# The programs: what find_program() looks for in the CMake files (in the
# toolchain files as each configure preset runs them, expanded), every one
# of them, since under CANDIES_STRICT=1 a missing one fails a test or changes
# a release file; the compilers the presets name, and what CMake and CPack
# look for themselves; what a COMMAND and a docs test runs; the first word
# of each command of .ci/run, of the shell scripts (this one among them)
# and of the bats suites, as shfmt parses them; and the programs the page's harness starts, by path
# or by name (the *.mjs).
set -euo pipefail
source_dir=$(realpath "$(dirname "$0")/..")
named=${1:-packaging/debian-packages}
list=$(realpath "${1:-$source_dir/packaging/debian-packages}")
cd "$source_dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fail MESSAGE: says what is wrong, and the check goes on to say all of it.
failed=0
fail() {
  echo "check-packages: $*" >&2
  failed=1
}

# ---- What is looked for, one a line: the program, or the names it goes by
# (|-separated: the first found is taken, as find_program takes it), and
# where.
{
  # What CMake and CPack look for themselves: the generator and compilers
  # where a preset names none, the benchmark's C compiler, the objcopy the
  # packages' staged tree strips with, Git for the source tarball, and the
  # tools of the package presets' generators.
  printf '%s\t%s\n' make "CMake's generator" c++ "CMake's C++ compiler" \
    cc "CMake's C compiler (bench/CMakeLists.txt)" \
    objcopy "CMAKE_OBJCOPY (packaging/staged-tree.cmake)" \
    git "FindGit (packaging/packages.cmake)" \
    dpkg-shlibdeps "CPack DEB (CPACK_DEBIAN_PACKAGE_SHLIBDEPS)" \
    rpmbuild "CPack RPM" makensis "CPack NSIS64"
  jq -r '.configurePresets[] | select(.cacheVariables.CMAKE_CXX_COMPILER) |
    "\(.cacheVariables.CMAKE_CXX_COMPILER)\tCMakePresets.json (\(.name))"' \
    CMakePresets.json

  # The toolchain files, each run as a configure preset runs it, with its
  # cache variables and its parents'.
  toolchains=$(jq -r '.configurePresets as $all
    | def vars: ([.inherits // empty] | flatten
        | map(. as $name | $all[] | select(.name == $name) | vars)
        | add // {}) + (.cacheVariables // {});
    $all[] | select(.toolchainFile) | [.name,
      (.toolchainFile | ltrimstr("${sourceDir}/")),
      (vars | to_entries[] | "-D\(.key)=\(.value)")] | @tsv' CMakePresets.json)
  while IFS=$'\t' read -r preset file defines; do
    traced+=("$file")
    read -ra defines <<<"$defines"
    cmake "${defines[@]}" --trace-expand --trace-format=json-v1 \
      --trace-redirect="$work/trace" -P "$file" >"$work/log" 2>&1 || {
      fail "$file, as preset $preset runs it, fails: $(cat "$work/log")"
      exit 1
    }
    jq -r --arg dir "$source_dir/" --arg preset "$preset" '
      select(.cmd == "find_program" or
        (.cmd == "set" and .args[0] == "CMAKE_CXX_COMPILER"))
      | (if .cmd == "set" then .args[1:2] elif .args[1] == "NAMES"
         then .args[2:] | .[:(map(test("^[A-Z_]+$")) | index(true))]
         else .args[1:2] end | join("|"))
        + "\t\(.file | ltrimstr($dir)):\(.line) (\($preset))"' "$work/trace"
  done <<<"$toolchains"

  # The other CMake files: find_program() with its names as each foreach()
  # around it gives them, the program of each COMMAND (past env's settings)
  # that is no target of ours, and the tools each docs test needs.
  mapfile -t cmake_files < <(git ls-files CMakeLists.txt '*/CMakeLists.txt' \
    '*.cmake' | grep -vxF -f <(printf '%s\n' "${traced[@]}"))
  awk '
    function emit(names, level,   n, items, i, named) {
      for (; level > 0; level--) if (index(names, "${" var[level] "}")) break
      if (!level) { print names "\t" FILENAME ":" start; return }
      n = split(values[level], items, " ")
      for (i = 1; i <= n; i++) {
        named = names
        gsub("\\$\\{" var[level] "\\}", items[i], named)
        emit(named, level - 1)
      }
    }
    function take(call,   name, n, a, i, names) {
      name = call; sub(/[ \t]*\(.*/, "", name)
      sub(/^[^(]*\(/, "", call); sub(/\)[^)]*$/, "", call); gsub(/"/, "", call)
      n = split(call, a, " ")
      if (name == "endforeach") { depth--; return }
      if (name == "foreach") {
        var[++depth] = a[1]; values[depth] = ""
        for (i = 2; i <= n; i++)
          if (a[i] !~ /^(IN|ITEMS)$/) values[depth] = values[depth] " " a[i]
        return
      }
      if (a[2] != "NAMES") { emit(a[2], depth); return }
      for (i = 3; i <= n && a[i] !~ /^[A-Z_]+$/; i++)
        names = names (i > 3 ? "|" : "") a[i]
      emit(names, depth)
    }
    FNR == 1 { depth = 0; call = "" }
    /^[ \t]*#/ { next }
    {
      line = $0; sub(/^[ \t]+/, "", line)
      if (call == "" && line ~ /^(find_program|foreach|endforeach)[ \t]*\(/) {
        call = line; start = FNR
      } else if (call != "") call = call " " line
      if (call != "" && gsub(/\(/, "(", call) == gsub(/\)/, ")", call)) {
        take(call); call = ""
      }
      if (match(line, /^add_(executable|custom_target)\([^ )]+/)) {
        name = substr(line, RSTART, RLENGTH); sub(/.*\(/, "", name)
        target[name] = 1
      }
      if (match(line, /^candies_docs_test\([^ ]+ ("[^"]*"|[^ )]+)/)) {
        n = split(substr(line, RSTART, RLENGTH), a, /[ "(]+/)
        for (i = 3; i <= n; i++) if (a[i] != "") print a[i] "\t" FILENAME ":" FNR
      }
      rest = line
      while (match(rest, /(^|[^A-Za-z_])COMMAND[ \t]+[A-Za-z][-A-Za-z0-9_.+]*/)) {
        word = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
        sub(/.*[ \t]/, "", word)
        commands[++count] = word; where[count] = FILENAME ":" FNR
        if (word == "env" && match(rest, /^([ \t]+[A-Za-z_]+=[^ \t]*)+[ \t]+[A-Za-z][-A-Za-z0-9_.+]*/)) {
          word = substr(rest, 1, RLENGTH); sub(/.*[ \t]/, "", word)
          commands[++count] = word; where[count] = FILENAME ":" FNR
        }
      }
    }
    END {
      for (i = 1; i <= count; i++)
        if (!(commands[i] in target)) print commands[i] "\t" where[i]
    }' "${cmake_files[@]}"

  # The shell scripts: the first word of each command, and the program that
  # env, timeout, setarch, xargs or exec runs, past their options, settings
  # and numbers; not the shell's own words, a function of the script, a word
  # that expands, nor a script of the repository (a relative path).
  for script in $({ echo .ci/run packaging/check-packages.sh &&
    git ls-files '*.sh' '*.bats'; } | sort -u); do
    where=$script
    # A bats suite's own words (run, skip, load) are its functions.
    dialect=bash own=()
    [[ $script == *.bats ]] && dialect=bats own=(run skip load)
    shfmt -ln "$dialect" --to-json <"$script" |
      jq -r --arg where "$where" --args '
      def program: if .[0] == null then empty else .[0], (select(.[0] |
        IN("env", "timeout", "setarch", "xargs", "exec")) | .[1:]
        | until(.[0] == null or (.[0] | test("^-|=|^[0-9]") | not); .[1:])
        | program) end;
      [.. | objects | select(.Type == "FuncDecl" or .Type == "CallExpr")]
      | map(select(.Type == "FuncDecl") | .Name.Value) as $functions
      | .[] | select(.Type == "CallExpr") | .Pos.Line as $line
      | [(.Args // [])[] | if (.Parts | length) == 1 and .Parts[0].Type == "Lit"
          then .Parts[0].Value else null end] | program
      | select(. as $word | $functions + $ARGS.positional | index($word) | not)
      | "\(.)\t\($where):\($line)"' "${own[@]}"
  done | awk -F '\t' 'NR == FNR { shell[$1] = 1; next }
    !($1 in shell) && $1 !~ /^[^\/]+\//' <(compgen -b -k) -

  # The page's harness: the absolute paths it names (a ${...} in one for
  # any folder), and the programs it spawns by name (start() is its spawn).
  # shellcheck disable=SC2016 # JavaScript's quotes and ${...}, not the shell's
  git ls-files '*.mjs' | xargs grep -noE \
    '["`]/(usr|bin|sbin|opt)/[^"`]*["`]|(spawn|spawnSync|execFile|execFileSync|start)\("[^"/]+"' |
    sed -E 's/^([^:]*:[0-9]+):([a-zA-Z]*\()?["`](.*)["`]$/\3\t\1/; s/\$\{[^}]*\}/*/g'
} >"$work/looked"

# ---- Each program: where it is looked for (its first three places), the
# file found for it here, and the packages dpkg -S names for that file and
# for each link it leads through (an alternative's too).
declare -A places
while IFS=$'\t' read -r names place; do
  if [[ $names == *'$'* ]]; then
    fail "cannot tell what $place looks for: $names"
    continue
  fi
  [[ ", ${places[$names]-}, " == *", $place, "* ||
    ${places[$names]-} == *,*,* ]] ||
    places[$names]+=${places[$names]:+, }$place
done <"$work/looked"
# chain_of PATH: PATH, each link it leads through, and where it ends, each
# also as a /usr-merged system names it (/bin/x for /usr/bin/x), into chain.
chain_of() {
  local path=$1 next
  chain=$path
  while true; do
    case $path in
    /usr/*) chain+=" ${path#/usr}" ;;
    /bin/* | /sbin/* | /lib*) chain+=" /usr$path" ;;
    esac
    [[ -L $path ]] || break
    next=$(readlink "$path")
    [[ $next == /* ]] || next=${path%/*}/$next
    path=$(realpath -s "$next")
    chain+=" $path"
  done
}
declare -A found chains
for names in "${!places[@]}"; do
  for name in ${names//|/ }; do
    if [[ $name == /* ]]; then
      found[$names]=$(compgen -G "$name" | head -n 1) || true
    else
      found[$names]=$(type -P "$name") || true
    fi
    [[ -n ${found[$names]} ]] && break
  done
  chain=
  [[ -z ${found[$names]} ]] || chain_of "${found[$names]}"
  chains[$names]=$chain
done
declare -A owners
while read -r owner path; do
  owners[$path]+=" $owner"
done < <(printf '%s\n' "${chains[@]}" | tr ' ' '\n' | sort -u |
  xargs dpkg -S 2>/dev/null |
  grep -v '^diversion by' |
  awk '{ i = index($0, ": /"); path = substr($0, i + 2)
    n = split(substr($0, 1, i - 1), packages, ", ")
    for (j = 1; j <= n; j++) { sub(/:.*/, "", packages[j]); print packages[j], path } }')

# ---- Each program from a package on the list, or on every system.
declare -A ok
for package in $(grep -v '^#' "$list") $(dpkg-query -W \
  -f='${Package}\t${Essential}\t${Priority}\n' |
  awk -F '\t' '$2 == "yes" || $3 == "required" { print $1 }'); do
  ok[$package]=1
done
mapfile -t programs < <(printf '%s\n' "${!places[@]}" | sort)
checked=0
for names in "${programs[@]}"; do
  checked=$((checked + 1))
  path=${found[$names]}
  if [[ -z $path ]]; then
    fail "${names//|/ or } (${places[$names]}) is not installed here"
    continue
  fi
  from=()
  for file in ${chains[$names]}; do
    for owner in ${owners[$file]-}; do
      [[ " ${from[*]} " == *" $owner "* ]] || from+=("$owner")
    done
  done
  if ((${#from[@]} == 0)); then
    fail "${names//|/ or } (${places[$names]}) is $path, which no package installed"
    continue
  fi
  # npm is Debian's package npm. A nodejs that bundles its own (NodeSource's)
  # conflicts with it, and .ci/run leaves the line out there; but only the
  # list's npm brings it on a Debian machine, whose nodejs has none.
  if [[ $names == npm ]]; then
    [[ -n ${ok[npm]-} ]] ||
      fail "npm (${places[$names]}) comes from npm, which $named does not name"
    [[ " ${from[*]} " == *' '@(npm|nodejs)' '* ]] ||
      fail "npm (${places[$names]}) is $path, from ${from[0]}, not npm nor a nodejs that bundles it"
    continue
  fi
  for owner in "${from[@]}"; do
    [[ -n ${ok[$owner]-} ]] && continue 2
  done
  fail "${names//|/ or } (${places[$names]}) is $path, from ${from[0]}${from[1]+ (or ${from[*]:1})}, which $named does not name"
done
((failed == 0)) || exit 1
echo "check-packages: each of the $checked programs looked for comes from a package on $named or on every Debian 12 system"
