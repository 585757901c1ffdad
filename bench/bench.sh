#!/usr/bin/env bash
# Measures what one run of candies costs against the floor of any process:
# start-up against /bin/true, and long input against wc -w on the same bytes.
#
#   bench/bench.sh [--quick] [PROGRAM]   PROGRAM: build/release/candies
#
# --quick uses 1 MB inputs and a few runs: it checks that the benchmark works,
# and its timings mean nothing. Needs valgrind and GNU time (Debian packages
# valgrind and time).
#
# Exits 1 when a target that does not depend on the machine's speed is missed
# (start-up instructions, peak memory), in quick mode too; the wall times are
# reports only, since on a shared machine they are noise.
set -euo pipefail
# The script's own locale: a decimal comma in $EPOCHREALTIME would break the
# arithmetic. The reference wc -w is timed in the locales it is fastest in.
export LC_ALL=C

usage() {
  echo "usage: bench/bench.sh [--quick] [PROGRAM]" >&2
  exit 2
}
quick=false program=
for argument in "$@"; do
  case $argument in
  --quick) quick=true ;;
  -*) usage ;;
  *)
    [[ -z $program ]] || usage
    program=$argument
    ;;
  esac
done
program=${program:-$(dirname "$0")/../build/release/candies}
if [[ ! -x $program || -d $program ]]; then
  echo "bench: no program at $program (build the release preset first)" >&2
  exit 1
fi
program=$(realpath "$program")

for tool in valgrind /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "bench: $tool is missing (apt-get install valgrind time)" >&2
    exit 1
  fi
done

if $quick; then
  startup_rounds=20 input_rounds=1 input_bytes=1000000 size_label="1 MB"
else
  startup_rounds=300 input_rounds=7 input_bytes=100000000 size_label="100 MB"
fi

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
wc_in_c() { LC_ALL=C wc -w; }
wc_in_utf8() { LC_ALL=C.UTF-8 wc -w; }

# Every figure is checked to be a whole number before it is used: a tool that
# fails or measures nothing stops the benchmark, naming the tool.
whole_number() {
  local what=$1 value=$2
  if [[ ! $value =~ ^[0-9]+$ ]]; then
    echo "bench: $what measured nothing (got \"$value\")" >&2
    exit 1
  fi
  printf '%s\n' "$value"
}

instructions() {
  local report
  if ! report=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" \
    <"$work/two-numbers" 2>&1 >/dev/null); then
    echo "bench: valgrind failed on $*:" >&2
    printf '%s\n' "$report" >&2
    exit 1
  fi
  whole_number "valgrind --tool=callgrind on $*" \
    "$(sed -n 's/.*Collected : //p' <<<"$report")"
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
    whole_number "the wall time of $command" \
      "$(tr ' ' '\n' <<<"${times[$command]}" | grep . | median)"
  done | paste -sd ' '
}

peak_kib() {
  rm -f "$work/peak"
  if ! /usr/bin/time -f %M -o "$work/peak" "$program" <"$1" >/dev/null; then
    echo "bench: $program failed under /usr/bin/time on $1" >&2
    exit 1
  fi
  whole_number "/usr/bin/time -f %M on $1" "$(cat "$work/peak" 2>/dev/null)"
}

# Each figure is taken by an assignment of its own, so that a tool that fails
# stops the script here (set -e) instead of leaving an empty value.
startup=$(interleaved_medians "$startup_rounds" "$work/two-numbers" candies \
  true_program)
blanks=$(interleaved_medians "$input_rounds" "$work/blanks" candies wc_in_c \
  wc_in_utf8)
zeros=$(interleaved_medians "$input_rounds" "$work/zeros" candies wc_in_c \
  wc_in_utf8)
read -r startup_candies startup_true <<<"$startup"
read -r blanks_candies blanks_c blanks_utf8 <<<"$blanks"
read -r zeros_candies zeros_c zeros_utf8 <<<"$zeros"
insn_candies=$(instructions "$program")
insn_true=$(instructions /bin/true)
peak_two=$(peak_kib "$work/two-numbers")
peak_blanks=$(peak_kib "$work/blanks")
peak_zeros=$(peak_kib "$work/zeros")

awk -v quick="$quick" -v size="$size_label" \
  -v startup_rounds="$startup_rounds" -v input_rounds="$input_rounds" \
  -v insn_candies="$insn_candies" -v insn_true="$insn_true" \
  -v startup_candies="$startup_candies" -v startup_true="$startup_true" \
  -v blanks_candies="$blanks_candies" \
  -v blanks_c="$blanks_c" -v blanks_utf8="$blanks_utf8" \
  -v zeros_candies="$zeros_candies" \
  -v zeros_c="$zeros_c" -v zeros_utf8="$zeros_utf8" \
  -v peak_two="$peak_two" -v peak_blanks="$peak_blanks" \
  -v peak_zeros="$peak_zeros" '
  function ms(us) { return sprintf("%.2f ms", us / 1000) }
  function row(what, mine, reference, compared, target, verdict) {
    printf "| %-32s | %12s | %26s | %9s | %12s | %-7s |\n", what, mine,
      reference, compared, target, verdict
  }
  # An enforced target is met or MISSED, and a miss fails the run; a target
  # that is only reported (wall times, which are noise on a shared machine)
  # is within or above.
  function verdict(met, enforced) {
    if (!met && enforced) missed = 1
    if (enforced) return met ? "met" : "MISSED"
    return met ? "within" : "above"
  }
  function ratio_row(what, mine, theirs, reference, limit, shown_mine,
                     shown_theirs, enforced) {
    row(what, shown_mine, shown_theirs " (" reference ")",
      sprintf("%.2f x", mine / theirs), "<= " limit " x",
      verdict(mine <= limit * theirs, enforced))
  }
  # Against the faster of wc -w in the C and the C.UTF-8 locale.
  function wc_row(what, mine, in_c, in_utf8, limit,    faster, locale) {
    faster = in_c <= in_utf8 ? in_c : in_utf8
    locale = in_c <= in_utf8 ? "C" : "C.UTF-8"
    ratio_row(what, mine, faster, "wc -w, " locale, limit, ms(mine),
      ms(faster), 0)
  }
  # Peak memory is compared as a difference, not a ratio.
  function memory_row(what, mine, theirs) {
    row(what, mine " KiB", theirs " KiB (10 4)",
      sprintf("%+d KiB", mine - theirs), "<= +1024 KiB",
      verdict(mine - theirs <= 1024, 1))
  }
  BEGIN {
    if (quick == "true") print "quick mode: small inputs and few runs, timings mean nothing"
    row("measure", "candies", "reference", "compared", "target", "verdict")
    print "|----------------------------------|--------------|----------------------------|-----------|--------------|---------|"
    ratio_row("start-up, instructions", insn_candies, insn_true, "true", 1,
      insn_candies, insn_true, 1)
    ratio_row("start-up, median of " startup_rounds " runs", startup_candies,
      startup_true, "true", 1, ms(startup_candies), ms(startup_true), 0)
    wc_row(size " blanks, median of " input_rounds, blanks_candies, blanks_c,
      blanks_utf8, 1)
    wc_row(size " zeros, median of " input_rounds, zeros_candies, zeros_c,
      zeros_utf8, 1.5)
    memory_row(size " blanks, peak memory", peak_blanks, peak_two)
    memory_row(size " zeros, peak memory", peak_zeros, peak_two)
    if (missed) {
      print "bench: missed a target that does not depend on the machine: " \
        "start-up instructions or peak memory" > "/dev/stderr"
      exit 1
    }
  }'
