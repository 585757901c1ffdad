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
#   cases_crlf                  copies standard input with each line end
#                               made "\r\n", as Windows writes them
#   cases_text_lines            each line of each text, one a line, with a
#                               \001 byte where a value goes

declare -A cases_text=() cases_input=() cases_status=() cases_stdout=() \
  cases_stderr=()
cases_order=()

# cases_trim NAME: strips the blanks at either end of the variable NAME, in
# place (the table is read field by field, and a subshell for each is slow).
cases_trim() {
  local -n trimmed_field=$1
  trimmed_field=${trimmed_field#"${trimmed_field%%[![:space:]]*}"}
  trimmed_field=${trimmed_field%"${trimmed_field##*[![:space:]]}"}
}

cases_load() {
  local line name text input status out err field
  if [[ ! -r $1 ]]; then
    echo "cases: cannot read $1" >&2
    return 1
  fi
  while IFS= read -r line; do
    cases_trim line
    [[ -z $line || $line == "#"* ]] && continue
    if [[ $line == "text "* ]]; then
      name=${line#text } text=${line#* = }
      name=${name%% = *}
      cases_trim name
      cases_trim text
      cases_text[$name]=$text
      continue
    fi
    IFS='|' read -r name input status out err <<<"$line"
    for field in name input status out err; do cases_trim "$field"; done
    cases_order+=("$name")
    cases_input[$name]=$input
    cases_status[$name]=$status
    cases_stdout[$name]=$out
    cases_stderr[$name]=$err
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

cases_crlf() {
  local text
  text=$(cat && printf x)
  text=${text%x}
  printf '%s' "${text//$'\n'/$'\r\n'}"
}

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
