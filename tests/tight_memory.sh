#!/usr/bin/env bash
# Under a data limit of 300 KiB, where the program can start, it answers as
# usual rather than aborting on memory it never needed.
#
#   tests/tight_memory.sh PROGRAM TABLE   CANDIES_PROGRAM, if set, instead of
#                                         PROGRAM
set -uo pipefail
program=${CANDIES_PROGRAM:-$1}
# shellcheck source=tests/cases.sh
source "$(dirname "$0")/cases.sh"
cases_load "$2" || exit 1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cases_texts "$(cases_field SomeLeftOver stdout)" >"$work/wanted"
(ulimit -d 300 && cases_decode "$(cases_field SomeLeftOver input)" |
  "$program") >"$work/got"
status=$?
if [[ $status != 0 ]] || ! cmp -s "$work/got" "$work/wanted"; then
  echo "tight_memory: status $status and output:" >&2
  cat "$work/got" >&2
  exit 1
fi
