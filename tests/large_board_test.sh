#!/usr/bin/env bash
# Two builds of wendlo on one sparse board of 2.5 GiB (past 2 GiB, where a 32-bit file
# offset ends): each leaves the same USER.LST and the same log, but for the stamps. CI
# runs it with the x86-64 build and the armhf build (under qemu-user).
#
# The board is record 0, a hole of 4,589,000 records, then two users. A hole reads as
# records of zeros: users of age (born "1900") without the flag, so every one of them is
# given it, as is the user after them, past 2 GiB; the last one is too young.
#
#   large_board_test.sh WENDLO_A WENDLO_B MAKE_BOARD
set -euo pipefail
first=$(realpath "$1") second=$(realpath "$2") make_board=$(realpath "$3")
dir=$(mktemp -d /tmp/wendlo-large-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
hole=4589000
"$make_board" --out edges.lst --users 0 --user "LATE ONE|Late One|age=30|" \
  --user "TOO YOUNG|Too Young|age=12|" >/dev/null

board() {  # the sparse board, made anew for each run
  rm -f USER.LST WENDLO.LOG
  dd if=edges.lst of=USER.LST bs=585 count=1 status=none  # record 0
  truncate -s $(( (hole + 1) * 585 )) USER.LST
  dd if=edges.lst bs=585 skip=1 status=none >>USER.LST
}
run() {  # program, name
  board
  (( $(du -k USER.LST | cut -f1) < 1024 )) || { echo "FAIL: the board is not sparse"; exit 1; }
  "$1" A 18 >/dev/null || { echo "FAIL: $2: exit code $?"; exit 1; }
  sha256sum <USER.LST >"$2.sum"
  cut -c25- WENDLO.LOG >"$2.log"  # the lines less their stamps
}
run "$first" first
size=$(stat -c %s USER.LST)
(( size > 2147483648 )) || { echo "FAIL: the board is only $size bytes"; exit 1; }
run "$second" second
cmp -s first.sum second.sum || { echo "FAIL: USER.LST differs"; exit 1; }
cmp -s first.log second.log || { echo "FAIL: the logs differ"; diff first.log second.log | head; exit 1; }
late=$(( hole + 1 ))
grep -q "^LATE ONE #$late - Age: 30 \* Given 'A' AR Flag" first.log || { echo "FAIL: record $late was not given the flag"; exit 1; }
grep -q "TOO YOUNG" first.log && { echo "FAIL: record $(( late + 1 )) was given the flag"; exit 1; }
grants=$(grep -c "\* Given 'A' AR Flag" first.log)
(( grants == hole + 1 )) || { echo "FAIL: $grants grants, not $(( hole + 1 ))"; exit 1; }
echo "large board test passed: a sparse board of $size bytes, $grants grants (record $late past 2 GiB) by both"
