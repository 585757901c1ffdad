#!/usr/bin/env bash
# Keeps the manual page and the README true to the program.
#
#   tests/docs.sh texts PROGRAM FILE...  each prompt and error message that
#                                        PROGRAM holds stands in every FILE
#   tests/docs.sh lint PAGE              mandoc and groff find nothing to say
#                                        of PAGE; exit 77 (a skip) if either
#                                        is missing
set -euo pipefail
export LC_ALL=C

case $1 in
texts)
  program=$2
  shift 2
  # Taken from the built program itself, so a message added or reworded in
  # the code cannot be missed here.
  mapfile -t texts < <(strings -n 6 "$program" | grep -E '^(Ile |Blad: )')
  if ((${#texts[@]} < 2)); then
    echo "docs: found no prompts or messages in $program" >&2
    exit 1
  fi
  missing=0
  for file in "$@"; do
    for text in "${texts[@]}"; do
      if ! grep -qF -- "$text" "$file"; then
        echo "docs: $file lacks \"$text\"" >&2
        missing=1
      fi
    done
  done
  exit "$missing"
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
  echo "usage: tests/docs.sh texts PROGRAM FILE... | lint PAGE" >&2
  exit 2
  ;;
esac
