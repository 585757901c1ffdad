# shellcheck shell=bash
# Reads the table of cases (tests/cases.txt, which says its format) for the
# shell harnesses:
#
#   source tests/cases.sh && cases_load tests/cases.txt
#   cases_names                 the cases' names, one a line
#   cases_field NAME FIELD      a case's input, status, stdout or stderr, as
#                               written in the table
#   cases_texts NAMES           writes the texts NAMES gives ("prompts
#                               result(3,1)", or "-" for none), escapes
#                               decoded
#   cases_decode FIELD          writes FIELD with its escapes decoded
#   cases_text_lines            each line of each text, one a line, with a
#                               \001 byte where a value goes

declare -A cases_text=() cases_input=() cases_status=() cases_stdout=() \
  cases_stderr=()
cases_order=()

cases_trim() {
  local field=$1
  field=${field#"${field%%[![:space:]]*}"}
  printf '%s' "${field%"${field##*[![:space:]]}"}"
}

cases_load() {
  local line name input status out err
  if [[ ! -r $1 ]]; then
    echo "cases: cannot read $1" >&2
    return 1
  fi
  while IFS= read -r line; do
    line=$(cases_trim "$line")
    [[ -z $line || $line == "#"* ]] && continue
    if [[ $line == "text "* ]]; then
      name=${line#text }
      cases_text[$(cases_trim "${name%% = *}")]=$(cases_trim "${line#* = }")
      continue
    fi
    IFS='|' read -r name input status out err <<<"$line"
    name=$(cases_trim "$name")
    cases_order+=("$name")
    cases_input[$name]=$(cases_trim "$input")
    cases_status[$name]=$(cases_trim "$status")
    cases_stdout[$name]=$(cases_trim "$out")
    cases_stderr[$name]=$(cases_trim "$err")
  done <"$1"
  if ((${#cases_order[@]} == 0 || ${#cases_text[@]} == 0)); then
    echo "cases: no cases or no texts in $1" >&2
    return 1
  fi
}

cases_names() { printf '%s\n' "${cases_order[@]}"; }

cases_field() {
  case $2 in
  input) printf '%s' "${cases_input[$1]}" ;;
  status) printf '%s' "${cases_status[$1]}" ;;
  stdout) printf '%s' "${cases_stdout[$1]}" ;;
  stderr) printf '%s' "${cases_stderr[$1]}" ;;
  esac
}

# The table's escapes are printf's (\n \r \t \v \f \\) and \s for a blank.
cases_decode() { printf '%b' "${1//\\s/ }"; }

cases_texts() {
  local word name text values first second
  for word in $1; do
    [[ $word == - ]] && continue
    name=${word%%(*}
    if [[ ! -v cases_text[$name] ]]; then
      echo "cases: no text named $name" >&2
      return 1
    fi
    text=${cases_text[$name]}
    if [[ $word == *"("*")" ]]; then
      values=${word#*(}
      IFS=, read -r first second <<<"${values%)}"
      text=${text//%1/$first}
      text=${text//%2/$second}
    fi
    cases_decode "$text"
  done
}

cases_text_lines() {
  local name
  for name in "${!cases_text[@]}"; do
    cases_decode "${cases_text[$name]//%[12]/$'\001'}"$'\n'
  done | sed '/^$/d' | sort -u
}
