#!/usr/bin/env bash
# Runs candies.exe under an emulator (Wine) through a table of runs, as a
# person or a script would: results, input with "\r\n" line ends, each error,
# unreadable and unwritable streams, and runs that share one input file. Each
# run's standard output, standard error and exit status are compared byte for
# byte, with the "\r\n" line ends that the program writes in text mode.
#
#   tests/windows.sh EMULATOR PROGRAM
#
# Wine gets a prefix of its own beside PROGRAM and a server kept up for the
# whole table (a run takes milliseconds then, half a second without), stopped
# at the end. About one run in thousands fails or hangs under Wine by itself:
# each run is bounded in time, and a case that fails is tried once more.
set -uo pipefail
export LC_ALL=C WINEDEBUG=-all
emulator=$1 program=$(realpath "$2")
WINEPREFIX=$(dirname "$program")/wineprefix
export WINEPREFIX

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p "$WINEPREFIX"
wineserver -p || exit 1
# The first start fills the prefix and says so on standard error.
timeout 120 "$emulator" "$program" </dev/null >/dev/null 2>&1

candies() { timeout 30 "$emulator" "$program"; }

prompts='Ile cukierkow kupila mama:Ile masz uczniow w klasie:'
result() {
  printf '%s\r\nKazdy dostanie po %s cukierkow\r\nCukierki dla Pimka: %s.\r\n' \
    "$prompts" "$1" "$2"
}
candies_not_read() {
  printf 'Blad: nie wczytano poprawnej liczby cukierkow, przyjeto %s.\r\n' "$1"
}
pupils_not_read() {
  printf 'Blad: nie wczytano poprawnej liczby uczniow, przyjeto %s.\r\n' "$1"
}
too_big() { printf 'Blad: liczby sa zbyt duze, wyniku nie da sie policzyc.\r\n'; }
nobody() {
  printf 'Blad: nie ma z kim sie podzielic, w klasie jest tylko jeden uczen.\r\n'
}
read_error() { printf 'Blad: nie udalo sie wczytac danych.\r\n'; }
write_error() { printf 'Blad: nie udalo sie wypisac wyniku.\r\n'; }

passed=0 failed=0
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
    if [[ $got == "$status" ]] && cmp -s "$work/out" "$work/wanted-out" &&
      cmp -s "$work/err" "$work/wanted-err"; then
      passed=$((passed + 1))
      return
    fi
    echo "windows: $name: attempt $attempt: status $got, wanted $status" >&2
  done
  echo "windows: $name failed; stdout and stderr, then what was wanted:" >&2
  od -c "$work/out" >&2
  od -c "$work/err" >&2
  od -c "$work/wanted-out" >&2
  od -c "$work/wanted-err" >&2
  failed=$((failed + 1))
}

printf '10\r\n4\r\nrest1\r\nrest2\r\n' >crlf-then-rest
printf '10 4\r\n12 5\r\n7 3\r\n' >pairs

check SomeLeftOver 0 "result 3 1" : "printf '10\n4\n' | candies"
check CrLfLineEnds 0 "result 3 1" : "printf '\r\n10\r\n4\r\n' | candies"
check NegativeCandies 0 "result -3 -1" : "printf -- '-7 3' | candies"
check NoPupilsDividesByMinusOne 0 "result -5 0" : "printf '5 0\r\n' | candies"
check NotANumber 1 "result 0 0" "candies_not_read 0; pupils_not_read 0" \
  "printf 'abc\r\n' | candies"
check PupilsThatAreNoNumber 1 "result -10 0" "pupils_not_read 0" \
  "printf '10\r\nkot\r\n' | candies"
check TooManyCandies 1 "result -2147483647 0" \
  "candies_not_read 2147483647; pupils_not_read 0" \
  "printf '12345678901 3\r\n' | candies"
check EmptyInput 1 "result 0 0" "candies_not_read 0; pupils_not_read 0" \
  "candies </dev/null"
check OnePupil 1 "printf %s '$prompts'" nobody "printf '7 1\r\n' | candies"
check QuotientBeyondInt 1 "printf %s '$prompts'" too_big \
  "printf -- '-2147483648 0\r\n' | candies"
check StdinClosed 1 "printf %s '$prompts'" read_error "candies <&-"
check StdinADirectory 1 "printf %s '$prompts'" read_error "candies </"
check StdinWriteOnly 1 "printf %s '$prompts'" read_error "candies 0>/dev/null"
check StdoutClosed 1 : write_error "printf '10 4' | candies >&-"
check StdoutFull 1 : write_error "printf '10 4' | candies >/dev/full"
check RestLeftForTheNextReader 0 "result 3 1; printf '\r\nrest1\r\nrest2\r\n'" \
  : "{ candies; cat; } <crlf-then-rest"
# Three pairs: four runs, the last of which finds none and ends the loop (or
# the tenth, should the program never say so).
check WhileLoopOverOneFile 0 "result 3 1; result 3 0; result 3 1; result 0 0" \
  "candies_not_read 0; pupils_not_read 0" \
  "runs=0; while ((++runs <= 10)) && candies; do :; done <pairs"

echo "windows: $passed passed, $failed failed"
((failed == 0))
