#!/usr/bin/env bash
# Checks the built program's ELF headers for what its build promises: full
# RELRO (read-only relocated data, every symbol bound at start-up) and a stack
# that is not executable always; a position-independent executable unless it
# was linked at a fixed address; and no dynamic loader when it was linked
# statically.
#
#   tests/elf_hardening.sh PROGRAM static-pie|static|dynamic-pie|dynamic
#
# CANDIES_PROGRAM, if set, is checked instead of PROGRAM. Exits 77 (a skip)
# where there is no readelf.
set -euo pipefail
program=${CANDIES_PROGRAM:-$1} linkage=$2
if ! command -v readelf >/dev/null; then
  echo "elf_hardening: readelf is missing (Debian package binutils)"
  exit 77
fi
headers=$(LC_ALL=C readelf --wide --file-header --program-headers --dynamic \
  "$program")

failed=0
expect() {
  local what=$1 pattern=$2
  if ! grep -Eq -- "$pattern" <<<"$headers"; then
    echo "elf_hardening: $program is not $what" >&2
    failed=1
  fi
}
expect "RELRO" '^ +GNU_RELRO '
expect "with a non-executable stack" '^ +GNU_STACK( +0x[0-9a-f]+){5} +RW +0x'
case $linkage in
static-pie | dynamic-pie)
  expect "position-independent" '^ +Type: +DYN '
  expect "bound now" '\(FLAGS\) +.*BIND_NOW'
  ;;
static | dynamic) expect "an executable" '^ +Type: +EXEC ' ;;
*)
  echo "elf_hardening: unknown linkage $linkage" >&2
  exit 2
  ;;
esac
case $linkage in
static*)
  if grep -Eq '^ +INTERP ' <<<"$headers"; then
    echo "elf_hardening: $program is not static: it names a dynamic loader" >&2
    failed=1
  fi
  ;;
*)
  expect "bound now" '\(FLAGS\) +.*BIND_NOW'
  expect "dynamically linked" '^ +INTERP '
  ;;
esac
exit "$failed"
