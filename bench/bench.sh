#!/usr/bin/env bash
# Measures what one run of candies costs against the floor of any process and
# the floor of any program that answers: /bin/true, and bench/floor.c (a
# static C program that reads two numbers straight from its descriptor and
# writes one line); and long input against them and wc -w on the same bytes.
#
#   bench/bench.sh [--quick] [PROGRAM]   PROGRAM: build/release/candies
#
# --quick uses 1 MB inputs and a few runs: it checks that the benchmark works,
# and its timings mean nothing. Needs a C compiler that links statically,
# valgrind and GNU time (Debian packages gcc, libc6-dev, valgrind and time).
#
# Exits 1 when a target that does not depend on the machine's speed is missed
# (start-up instructions, peak memory), in quick mode too; wall times and page
# faults are reports only.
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
bench=$(dirname "$0")
program=${program:-$bench/../build/release/candies}
if [[ ! -x $program || -d $program ]]; then
  echo "bench: no program at $program (build the release preset first)" >&2
  exit 1
fi
program=$(realpath "$program")

for tool in valgrind /usr/bin/time "${CC:-cc}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "bench: $tool is missing (apt-get install gcc valgrind time)" >&2
    exit 1
  fi
done

if $quick; then
  startup_rounds=20 input_rounds=5 input_bytes=1000000 size_label="1 MB"
else
  startup_rounds=300 input_rounds=5 input_bytes=100000000 size_label="100 MB"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

floor=$work/floor
if ! "${CC:-cc}" -O2 -static -o "$floor" "$bench/floor.c"; then
  echo "bench: ${CC:-cc} cannot build a static bench/floor.c" >&2
  exit 1
fi

printf '10\n4\n' >"$work/two-numbers"
head -c "$input_bytes" /dev/zero | tr '\0' ' ' >"$work/blanks"
head -c "$input_bytes" /dev/zero | tr '\0' '0' >"$work/zeros"
printf '7 3' | tee -a "$work/blanks" >>"$work/zeros"

# A benchmark of a program that gives wrong answers measures nothing: each
# input holds 10 4 or 7 3, which the table of cases answers with 3 and 1.
# shellcheck source=tests/cases.sh
source "$bench/../tests/cases.sh"
cases_load "$bench/../tests/cases.txt"
cases_texts "prompts result(3,1)" >"$work/answer"
expect_answer() {
  if ! "$program" <"$1" | cmp -s - "$work/answer"; then
    echo "bench: wrong answer for $1" >&2
    exit 1
  fi
  if [[ $("$floor" <"$1") != "$2" ]]; then
    echo "bench: the floor program misread $1" >&2
    exit 1
  fi
}
expect_answer "$work/two-numbers" "10 4"
expect_answer "$work/blanks" "7 3"
expect_answer "$work/zeros" "7 3"

# The commands timed: each reads its standard input.
candies() { "$program"; }
floor() { "$floor"; }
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
# machine's speed falls on all of them alike, with INPUT as standard input
# (a file) or through a pipe from cat (with "|" before the file's name);
# prints each one's wall times in microseconds, a line a command in the order
# given, the rounds' times in order.
interleaved() {
  local rounds=$1 input=$2 round command start end
  shift 2
  declare -A times
  for ((round = 0; round < rounds; round++)); do
    for command in "$@"; do
      start=$EPOCHREALTIME
      if [[ $input == "|"* ]]; then
        # shellcheck disable=SC2002 # the pipe is what is measured
        cat "${input#|}" | "$command" >/dev/null
      else
        "$command" <"$input" >/dev/null
      fi
      end=$EPOCHREALTIME
      times[$command]+="$(whole_number "the wall time of $command" \
        "$((${end/./} - ${start/./}))") "
    done
  done
  for command in "$@"; do
    printf '%s\n' "${times[$command]% }"
  done
}

# One figure of getrusage for a run of a command on two numbers, by GNU time
# (%R minor page faults, %M peak memory in KiB), the median of five runs.
rusage() {
  local format=$1 input=$2
  shift 2
  for _ in 1 2 3 4 5; do
    rm -f "$work/rusage"
    if ! /usr/bin/time -f "$format" -o "$work/rusage" "$@" <"$input" \
      >/dev/null; then
      echo "bench: $* failed under /usr/bin/time" >&2
      exit 1
    fi
    whole_number "/usr/bin/time -f $format on $*" \
      "$(cat "$work/rusage" 2>/dev/null)"
  done | median
}

# Each figure is taken by an assignment of its own, so that a tool that fails
# stops the script here (set -e) instead of leaving an empty value.
startup=$(interleaved "$startup_rounds" "$work/two-numbers" candies \
  true_program floor)
insn_candies=$(instructions "$program")
insn_true=$(instructions /bin/true)
insn_floor=$(instructions "$floor")
faults_candies=$(rusage %R "$work/two-numbers" "$program")
faults_true=$(rusage %R "$work/two-numbers" /bin/true)
faults_floor=$(rusage %R "$work/two-numbers" "$floor")
long_input=
for input in blanks zeros; do
  for how in "" "|"; do
    long_input+="$input ${how:-<} $(interleaved "$input_rounds" \
      "$how$work/$input" candies wc_in_c wc_in_utf8 floor | paste -sd ';')"$'\n'
  done
done
peak_two=$(rusage %M "$work/two-numbers" "$program")
peak_blanks=$(rusage %M "$work/blanks" "$program")
peak_zeros=$(rusage %M "$work/zeros" "$program")
floor_peak_two=$(rusage %M "$work/two-numbers" "$floor")
floor_peak_blanks=$(rusage %M "$work/blanks" "$floor")

awk -v quick="$quick" -v size="$size_label" -v startup="$startup" \
  -v startup_rounds="$startup_rounds" -v input_rounds="$input_rounds" \
  -v insn_candies="$insn_candies" -v insn_true="$insn_true" \
  -v insn_floor="$insn_floor" -v faults_candies="$faults_candies" \
  -v faults_true="$faults_true" -v faults_floor="$faults_floor" \
  -v long_input="$long_input" \
  -v peak_two="$peak_two" -v peak_blanks="$peak_blanks" \
  -v peak_zeros="$peak_zeros" -v floor_peak_two="$floor_peak_two" \
  -v floor_peak_blanks="$floor_peak_blanks" '
  function ms(us) { return sprintf("%.2f", us / 1000) }
  function row(what, mine, reference, compared, target, verdict) {
    printf "| %-44s | %12s | %28s | %11s | %12s | %-7s |\n", what, mine,
      reference, compared, target, verdict
  }
  # An enforced target is met or MISSED, and a miss fails the run; a figure
  # with a reported target is within or above it; the rest are reports.
  function verdict(met, enforced) {
    if (!met && enforced) missed = 1
    if (enforced) return met ? "met" : "MISSED"
    return met ? "within" : "above"
  }
  function count_row(what, mine, theirs, reference, enforced) {
    row(what, mine, theirs " (" reference ")",
      sprintf("%.2f x", mine / theirs), enforced == "" ? "-" : "<= 1 x",
      enforced == "" ? "report" : verdict(mine <= theirs, enforced))
  }
  function median(list,    n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) {
        t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
      }
    return v[int((n + 1) / 2)]
  }
  # Wall times: the median of each, and the range of the ratio of the two
  # over the rounds (each round runs both, one after the other).
  function wall_row(what, mine, theirs, reference, limit,    a, b, n, i, r,
                    low, high, shown) {
    n = split(mine, a, " ")
    split(theirs, b, " ")
    for (i = 1; i <= n; i++) {
      r = a[i] / b[i]
      if (i == 1 || r < low) low = r
      if (i == 1 || r > high) high = r
    }
    shown = n > 9 ? sprintf("%.2f x", median(mine) / median(theirs)) \
                  : sprintf("%.2f-%.2f x", low, high)
    row(what, ms(median(mine)) " ms", ms(median(theirs)) " ms (" reference ")",
      shown, limit == "" ? "-" : "<= " limit " x",
      limit == "" ? "report" : verdict(median(mine) <= limit * median(theirs), 0))
  }
  # Peak memory is compared as a difference, not a ratio; against the floor
  # it is a report, since the floor has no C++ library to load.
  function memory_row(what, mine, theirs, reference, enforced) {
    row(what, mine " KiB", theirs " KiB (" reference ")",
      sprintf("%+d KiB", mine - theirs), enforced ? "<= +1024 KiB" : "-",
      enforced ? verdict(mine - theirs <= 1024, 1) : "report")
  }
  BEGIN {
    if (quick == "true") print "quick mode: small inputs and few runs, timings mean nothing"
    row("measure", "candies", "reference", "compared", "target", "verdict")
    print "|----------------------------------------------|--------------|------------------------------|-------------|--------------|---------|"
    count_row("start-up, instructions", insn_candies, insn_true, "true", 1)
    count_row("start-up, instructions against the floor", insn_candies,
      insn_floor, "floor")
    split(startup, s, "\n")
    wall_row("start-up, wall, median of " startup_rounds, s[1], s[2], "true", 1)
    wall_row("start-up, wall against the floor", s[1], s[3], "floor")
    count_row("start-up, page faults", faults_candies, faults_true, "true")
    count_row("start-up, page faults against the floor", faults_candies,
      faults_floor, "floor")
    lines = split(long_input, l, "\n")
    for (k = 1; k <= lines; k++) {
      if (l[k] == "") continue
      split(l[k], head, " ")
      rest = substr(l[k], length(head[1]) + length(head[2]) + 3)
      split(rest, t, ";")
      # The faster of wc -w in the C and the C.UTF-8 locale.
      c_faster = median(t[2]) <= median(t[3])
      what = size " " head[1] (head[2] == "<" ? " from a file" : " through a pipe")
      wall_row(what, t[1], c_faster ? t[2] : t[3],
        c_faster ? "wc -w, C" : "wc -w, C.UTF-8")
      wall_row(what ", floor", t[1], t[4], "floor")
    }
    memory_row("peak memory against the floor", peak_two, floor_peak_two,
      "floor")
    memory_row(size " blanks, peak memory", peak_blanks, peak_two, "10 4", 1)
    memory_row(size " zeros, peak memory", peak_zeros, peak_two, "10 4", 1)
    memory_row(size " blanks, peak memory of the floor", floor_peak_blanks,
      floor_peak_two, "floor, 10 4")
    if (missed) {
      print "bench: missed a target that does not depend on the machine: " \
        "start-up instructions or peak memory" > "/dev/stderr"
      exit 1
    }
  }'
