#!/usr/bin/env bash
# Keeps the manual page and the README true to the program.
#
#   tests/docs.sh texts SOURCE FILE...   each line of text that SOURCE writes
#                                        (tests/texts.awk) stands in every
#                                        FILE, with any value written in it
#   tests/docs.sh version PAGE VERSION   PAGE's footer gives VERSION
#   tests/docs.sh lint PAGE              mandoc and groff find nothing to say
#                                        of PAGE; exit 77 (a skip) if either
#                                        is missing
set -euo pipefail
export LC_ALL=C
tests=$(dirname "$0")

case $1 in
texts)
  source=$2
  shift 2
  # Taken from the source itself, every literal of it, so a prompt or message
  # added or reworded in the code cannot be missed here.
  mapfile -t texts < <(awk -f "$tests/texts.awk" "$source")
  if ((${#texts[@]} == 0)); then
    echo "docs: found no texts in $source" >&2
    exit 1
  fi
  missing=0
  for file in "$@"; do
    for text in "${texts[@]}"; do
      if ! grep -qE -- "$text" "$file"; then
        echo "docs: $file lacks a line that matches \"$text\"" >&2
        missing=1
      fi
    done
  done
  exit "$missing"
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
  echo "usage: tests/docs.sh texts SOURCE FILE... | version PAGE VERSION | lint PAGE" >&2
  exit 2
  ;;
esac
