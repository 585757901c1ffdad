#!/usr/bin/env bash
# Under a data limit of 300 KiB, where the program can start, it answers as
# usual rather than aborting on memory it never needed.
#
#   tests/tight_memory.sh PROGRAM
set -uo pipefail
program=$1
expected=$'Ile cukierkow kupila mama:Ile masz uczniow w klasie:\nKazdy dostanie po 3 cukierkow\nCukierki dla Pimka: 1.'
out=$(ulimit -d 300 && printf '10 4\n' | "$program")
status=$?
if [[ $status != 0 || $out != "$expected" ]]; then
  echo "tight_memory: status $status and output:" >&2
  printf '%s\n' "$out" >&2
  exit 1
fi
