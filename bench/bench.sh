#!/usr/bin/env bash
# Measures what one run of candies costs against the floor of any process:
# start-up against /bin/true, and long input against wc -w on the same bytes.
#
#   bench/bench.sh [--quick] [PROGRAM]      PROGRAM: build/release/candies
#
# --quick uses 1 MB inputs and a few runs: it checks that the benchmark works,
# and its timings mean nothing. Needs valgrind and GNU time (Debian packages
# valgrind and time).
set -euo pipefail

quick=false
if [[ ${1:-} == --quick ]]; then
  quick=true
  shift
fi
program=$(realpath "${1:-build/release/candies}")

if $quick; then
  startup_rounds=20 input_rounds=1 input_bytes=1000000 size_label="1 MB"
else
  startup_rounds=300 input_rounds=7 input_bytes=100000000 size_label="100 MB"
fi

for tool in valgrind /usr/bin/time "$program"; do
  if ! command -v "$tool" >/dev/null; then
    echo "bench: $tool is missing (apt-get install valgrind time)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '10\n4\n' >"$work/two-numbers"
head -c "$input_bytes" /dev/zero | tr '\0' ' ' >"$work/blanks"
head -c "$input_bytes" /dev/zero | tr '\0' '0' >"$work/zeros"
printf '7 3' | tee -a "$work/blanks" >>"$work/zeros"

# A benchmark of a program that gives wrong answers measures nothing.
expect_result() {
  local input=$1 portion=$2 remainder=$3 expected
  expected="Ile cukierkow kupila mama:Ile masz uczniow w klasie:"
  expected+=$'\n'"Kazdy dostanie po $portion cukierkow"
  expected+=$'\n'"Cukierki dla Pimka: $remainder."
  if [[ $("$program" <"$input") != "$expected" ]]; then
    echo "bench: wrong answer for $input" >&2
    exit 1
  fi
}
expect_result "$work/two-numbers" 3 1
expect_result "$work/blanks" 3 1
expect_result "$work/zeros" 3 1

candies() { "$program"; }
true_program() { /bin/true; }
word_count() { wc -w; }

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" \
    <"$work/two-numbers" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs each command once per round, in turn, so that any drift in the
# machine's speed falls on all of them alike; prints each one's median wall
# time in microseconds, in the order given.
interleaved_medians() {
  local rounds=$1 input=$2 round command start end
  shift 2
  declare -A times
  for ((round = 0; round < rounds; round++)); do
    for command in "$@"; do
      start=$EPOCHREALTIME
      "$command" <"$input" >/dev/null
      end=$EPOCHREALTIME
      times[$command]+="$((${end/./} - ${start/./})) "
    done
  done
  for command in "$@"; do
    tr ' ' '\n' <<<"${times[$command]}" | grep . | median
  done | paste -sd ' '
}

peak_kib() {
  /usr/bin/time -f %M -o "$work/peak" "$program" <"$1" >/dev/null
  cat "$work/peak"
}

read -r startup_candies startup_true < <(
  interleaved_medians "$startup_rounds" "$work/two-numbers" candies true_program
)
read -r blanks_candies blanks_wc < <(
  interleaved_medians "$input_rounds" "$work/blanks" candies word_count
)
read -r zeros_candies zeros_wc < <(
  interleaved_medians "$input_rounds" "$work/zeros" candies word_count
)

awk -v quick="$quick" -v size="$size_label" \
  -v startup_rounds="$startup_rounds" -v input_rounds="$input_rounds" \
  -v insn_candies="$(instructions "$program")" \
  -v insn_true="$(instructions /bin/true)" \
  -v startup_candies="$startup_candies" -v startup_true="$startup_true" \
  -v blanks_candies="$blanks_candies" -v blanks_wc="$blanks_wc" \
  -v zeros_candies="$zeros_candies" -v zeros_wc="$zeros_wc" \
  -v peak_two="$(peak_kib "$work/two-numbers")" \
  -v peak_blanks="$(peak_kib "$work/blanks")" \
  -v peak_zeros="$(peak_kib "$work/zeros")" '
  function ms(us) { return sprintf("%.2f ms", us / 1000) }
  function row(what, mine, reference, ratio, target, met) {
    printf "| %-32s | %12s | %22s | %6s | %8s | %-3s |\n", what, mine,
      reference, ratio, target, met
  }
  function ratio_row(what, mine, theirs, reference, limit, shown_mine, shown_theirs) {
    row(what, shown_mine, shown_theirs " (" reference ")",
      sprintf("%.2f", mine / theirs), "<= " limit,
      mine <= limit * theirs ? "yes" : "no")
  }
  function memory_row(what, mine, theirs) {
    row(what, mine " KiB", theirs " KiB (10 4)", sprintf("%+d", mine - theirs),
      "<= +1024", mine - theirs <= 1024 ? "yes" : "no")
  }
  BEGIN {
    if (quick == "true") print "quick mode: small inputs and few runs, timings mean nothing"
    row("measure", "candies", "reference", "ratio", "target", "met")
    print "|----------------------------------|--------------|------------------------|--------|----------|-----|"
    ratio_row("start-up, instructions", insn_candies, insn_true, "true", 1,
      insn_candies, insn_true)
    ratio_row("start-up, median of " startup_rounds " runs", startup_candies,
      startup_true, "true", 1, ms(startup_candies), ms(startup_true))
    ratio_row(size " blanks, median of " input_rounds, blanks_candies,
      blanks_wc, "wc -w", 1, ms(blanks_candies), ms(blanks_wc))
    ratio_row(size " zeros, median of " input_rounds, zeros_candies, zeros_wc,
      "wc -w", 1.5, ms(zeros_candies), ms(zeros_wc))
    memory_row(size " blanks, peak memory", peak_blanks, peak_two)
    memory_row(size " zeros, peak memory", peak_zeros, peak_two)
  }'
