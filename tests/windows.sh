#!/usr/bin/env bash
# Runs candies.exe under an emulator (Wine) as a person or a script would:
# every case of the table (tests/cases.txt), its input's line ends made
# "\r\n", once with standard output and standard error apart and once on one
# pipe; then unreadable and unwritable streams and runs that share one input
# file. Each run's standard output, standard error and exit status are
# compared byte for byte, with the "\r\n" line ends that the program writes in
# text mode.
#
#   tests/windows.sh EMULATOR PROGRAM TABLE   CANDIES_PROGRAM, if set, instead
#                                             of PROGRAM
#
# Wine gets a prefix of its own beside PROGRAM and a server kept up for the
# whole table (a run takes milliseconds then, half a second without), stopped
# at the end. About one run in thousands hangs or crashes inside Wine itself:
# each run is bounded in time, and a run that timed out or died of a signal
# (which the program never does by itself) is tried once more, and counted.
set -uo pipefail
export LC_ALL=C WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
emulator=$1 program=$(realpath "${CANDIES_PROGRAM:-$2}") table=$3
tests=$(dirname "$0")
# shellcheck source=tests/cases.sh
source "$tests/cases.sh"
cases_load "$table" || exit 1
WINEPREFIX=$(dirname "$(realpath "$2")")/wineprefix
export WINEPREFIX

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p "$WINEPREFIX"
wineserver -p || exit 1
# The first start fills the prefix and says so on standard error.
timeout 120 "$emulator" "$program" </dev/null >/dev/null 2>&1

candies() { timeout 30 "$emulator" "$program"; }

# text NAMES: what the texts named write on Windows.
text() { cases_texts "$1" | cases_crlf; }

passed=0 failed=0 retried=0
# check NAME STATUS EXPECTED_OUT EXPECTED_ERR COMMANDS: runs COMMANDS, in which
# `candies` is the program, and compares what they write to what the
# EXPECTED commands write, and their status.
check() {
  local name=$1 status=$2 attempt got
  (eval "$3") >"$work/wanted-out"
  (eval "$4") >"$work/wanted-err"
  for attempt in 1 2; do
    (eval "$5") >"$work/out" 2>"$work/err"
    got=$?
    # 124: timeout ended the run; above 128: a signal did.
    if ((got != 124 && got <= 128)) || ((attempt == 2)); then break; fi
    echo "windows: $name: Wine gave status $got; trying once more" >&2
    retried=$((retried + 1))
  done
  if [[ $got == "$status" ]] && cmp -s "$work/out" "$work/wanted-out" &&
    cmp -s "$work/err" "$work/wanted-err"; then
    passed=$((passed + 1))
    return
  fi
  echo "windows: $name failed with status $got, wanted $status; stdout and" \
    "stderr, then what was wanted:" >&2
  od -c "$work/out" >&2
  od -c "$work/err" >&2
  od -c "$work/wanted-out" >&2
  od -c "$work/wanted-err" >&2
  failed=$((failed + 1))
}

while IFS= read -r name; do
  # The input as a Windows file holds it.
  cases_decode "$(cases_field "$name" input)" | cases_crlf >"$work/$name.input"
  out=$(cases_field "$name" stdout) err=$(cases_field "$name" stderr)
  status=$(cases_field "$name" status)
  check "$name" "$status" "text '$out'" "text '$err'" \
    "candies <'$work/$name.input'"
  check "$name, one pipe" "$status" "text '$out'; text '$err'" : \
    "candies <'$work/$name.input' 2>&1"
done < <(cases_names)

printf '10\r\n4\r\nrest1\r\nrest2\r\n' >crlf-then-rest
printf '10 4\r\n12 5\r\n7 3\r\n' >pairs
prompts="text prompts"

check StdinClosed 1 "$prompts" "text read_error" "candies <&-"
check StdinADirectory 1 "$prompts" "text read_error" "candies </"
check StdinWriteOnly 1 "$prompts" "text read_error" "candies 0>/dev/null"
for input in '10 4' '10 kot'; do
  check "StdoutClosed, $input" 1 : "text write_error" \
    "printf '$input' | candies >&-"
  check "StdoutFull, $input" 1 : "text write_error" \
    "printf '$input' | candies >/dev/full"
done
check RestLeftForTheNextReader 0 \
  "text 'prompts result(3,1)'; printf '\r\nrest1\r\nrest2\r\n'" : \
  "{ candies; cat; } <crlf-then-rest"
# Three pairs: four runs, the last of which finds none and ends the loop (or
# the tenth, should the program never say so).
check WhileLoopOverOneFile 0 \
  "text 'prompts result(3,1) prompts result(3,0) prompts result(3,1) prompts result(0,0)'" \
  "text 'candies_not_read(0) pupils_not_read(0)'" \
  "runs=0; while ((++runs <= 10)) && candies; do :; done <pairs"

echo "windows: $retried runs tried again after Wine timed out or crashed"
echo "windows: $passed passed, $failed failed"
((failed == 0))
