#!/usr/bin/env bash
# Two builds of wendlo on one board of 2.6 GiB (past 2 GiB, where a 32-bit file offset
# ends): each gives the flag to the same users past 2 GiB and leaves the same USER.LST
# and the same log, but for the stamps. CI runs it with the x86-64 build and the armhf
# build (under qemu-user).
#
# The board is not sparse: a hole reads as records of zeros, each a user of age without
# the flag (born "1900"), so a run would give millions of flags. It is one user who has
# the flag, 4,718,592 times, then three users without it.
#
#   large_board_test.sh WENDLO_A WENDLO_B MAKE_BOARD
set -euo pipefail
first=$(realpath "$1") second=$(realpath "$2") make_board=$(realpath "$3")
dir=$(mktemp -d /tmp/wendlo-large-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$make_board" --out one.lst --users 0 --user "OLD HAND|Old Hand|age=40|A" >/dev/null
"$make_board" --out tail.lst --users 0 --user "LATE ONE|Late One|age=30|" \
  --user "LATE TWO|Late Two|age=50|B" --user "TOO YOUNG|Too Young|age=12|" >/dev/null
dd if=one.lst of=record bs=585 skip=1 count=1 status=none
dd if=one.lst of=USER.LST bs=585 count=1 status=none  # record 0
cp record chunk
for _ in $(seq 16); do cat chunk chunk >chunk2; mv chunk2 chunk; done  # 65,536 records
for _ in $(seq 72); do cat chunk >>USER.LST; done
rm chunk
bulk=$(( $(stat -c %s USER.LST) / 585 - 1 ))
dd if=tail.lst bs=585 skip=1 status=none >>USER.LST
dd if=tail.lst of=tail bs=585 skip=1 status=none
size=$(stat -c %s USER.LST)
(( size > 2147483648 )) || { echo "FAIL: the board is only $size bytes"; exit 1; }

run() {  # program, name
  dd if=tail of=USER.LST bs=585 seek=$(( bulk + 1 )) conv=notrunc status=none
  rm -f WENDLO.LOG
  "$1" A 18 >/dev/null || { echo "FAIL: $2: exit code $?"; exit 1; }
  sha256sum <USER.LST >"$2.sum"
  cut -c25- WENDLO.LOG >"$2.log"  # the lines less their stamps
}
run "$first" first
run "$second" second
cmp -s first.sum second.sum || { echo "FAIL: USER.LST differs"; exit 1; }
cmp -s first.log second.log || { echo "FAIL: the logs differ"; diff first.log second.log | head; exit 1; }
for n in $(( bulk + 1 )) $(( bulk + 2 )); do
  grep -q " #$n - Age: .* \* Given 'A' AR Flag" first.log || { echo "FAIL: record $n was not given the flag"; exit 1; }
done
[[ $(grep -c "Given 'A'" first.log) == 2 ]] || { echo "FAIL: not two grants"; exit 1; }
echo "large board test passed: $size bytes, records $(( bulk + 1 )) and $(( bulk + 2 )) given the flag by both"
