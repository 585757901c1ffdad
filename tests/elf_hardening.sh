#!/usr/bin/env bash
# Checks the built program's ELF headers for what the hardening flags promise:
# a position-independent executable, full RELRO (read-only relocated data,
# every symbol bound at start-up), a stack that is not executable, and, for a
# static build, no dynamic loader.
#
#   tests/elf_hardening.sh PROGRAM static|dynamic
set -euo pipefail
program=$1 linkage=$2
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
expect "position-independent" '^ +Type: +DYN '
expect "RELRO" '^ +GNU_RELRO '
expect "bound now" '\(FLAGS\) +.*BIND_NOW'
expect "with a non-executable stack" '^ +GNU_STACK( +0x[0-9a-f]+){5} +RW +0x'
if [[ $linkage == static ]] && grep -Eq '^ +INTERP ' <<<"$headers"; then
  echo "elf_hardening: $program is not static: it names a dynamic loader" >&2
  failed=1
fi
exit "$failed"
