#!/usr/bin/env bash
# Keeps the manual page and the README true to the program.
#
#   tests/docs.sh texts TABLE FILE...    each line of each text in the table
#                                        of cases (tests/cases.txt) stands in
#                                        every FILE, with any value in it
#   tests/docs.sh test-command README    prints the command under README's
#                                        marker "<!-- test command -->", the
#                                        fenced block right after it; exit 1
#                                        if there is none
#   tests/docs.sh version PAGE VERSION   PAGE's footer gives VERSION
#   tests/docs.sh lint PAGE              mandoc and groff find nothing to say
#                                        of PAGE; exit 77 (a skip) if either
#                                        is missing
set -euo pipefail
export LC_ALL=C
tests=$(dirname "$0")

case $1 in
texts)
  table=$2
  shift 2
  # The texts come from the table that the suite runs the program against,
  # so a prompt or message reworded in the program, and so in the table,
  # cannot be missed here.
  # shellcheck source=tests/cases.sh
  source "$tests/cases.sh"
  cases_load "$table"
  mapfile -t texts < <(cases_text_lines)
  missing=0
  for file in "$@"; do
    for text in "${texts[@]}"; do
      pattern=$(sed 's/[][\\.^$*+?(){}|/]/\\&/g; s/\x01/[^ ]+/g' <<<"$text")
      if ! grep -qE -- "$pattern" "$file"; then
        echo "docs: $file lacks a line that matches \"$pattern\"" >&2
        missing=1
      fi
    done
  done
  exit "$missing"
  ;;
test-command)
  command=$(awk '
    $0 == "<!-- test command -->" { marked = 1; next }
    marked && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$2")
  if [[ -z ${command//[[:space:]]/} ]]; then
    echo "docs: $2 has no fenced block right after \"<!-- test command -->\"" >&2
    exit 1
  fi
  printf '%s\n' "$command"
  ;;
version)
  page=$2 version=$3
  if ! grep -qxF ".Os candies $version" "$page"; then
    echo "docs: $page does not end with the version $version (.Os" \
      "candies $version)" >&2
    exit 1
  fi
  ;;
lint)
  page=$2
  for tool in mandoc groff; do
    if ! command -v "$tool" >/dev/null; then
      echo "docs: $tool is missing (apt-get install mandoc groff-base)"
      exit 77
    fi
  done
  findings=$(mandoc -Tlint -Wwarning "$page" 2>&1; groff -mandoc -ww -z "$page" 2>&1)
  if [[ -n $findings ]]; then
    echo "$findings" >&2
    exit 1
  fi
  ;;
*)
  echo "usage: tests/docs.sh texts TABLE FILE... | test-command README |" \
    "version PAGE VERSION | lint PAGE" >&2
  exit 2
  ;;
esac
