#!/usr/bin/env bash
# WENDLO.COM in DOSBox with only 60 KB free below memory another program holds (a
# resident MEMHOG.COM, whose guard block lies right above the free 60 KB): the program
# must refuse with ERRORLEVEL 8 and its message, touch no file, and leave the guard's
# bytes as they were. (A .COM gets SP = FFFEh whatever its block: without the check its
# stack alone would land 4 KB into the guard.)
#
#   dos_memory_test.sh WENDLO.COM MEMHOG.COM GUARDCHK.COM make_board
set -euo pipefail
com=$(realpath "$1") memhog=$(realpath "$2") guardchk=$(realpath "$3") make_board=$(realpath "$4")
# shellcheck source=tests/dosbox_headless.sh
source "$(dirname "$0")/dosbox_headless.sh"
work=$(mktemp -d /tmp/wendlo-dosmem-XXXXXX)
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$work"' EXIT
mkdir -p "$work/c"
cp "$com" "$work/c/WENDLO.COM"
cp "$memhog" "$work/c/MEMHOG.COM"
cp "$guardchk" "$work/c/GUARDCHK.COM"
"$make_board" --seed 3 --users 20 --out "$work/c/USER.LST"
cp "$work/c/USER.LST" "$work/before.lst"
errorlevel() {  # the batch lines that write ERRORLEVEL into $1
  for n in $(seq 255 -1 0); do printf 'if errorlevel %d goto %s%d\r\n' "$n" "$2" "$n"; done
  for n in $(seq 0 255); do printf ':%s%d\r\necho %d >%s\r\ngoto %sdone\r\n' "$2" "$n" "$n" "$1" "$2"; done
  printf ':%sdone\r\n' "$2"
}
{
  printf '@echo off\r\nMEMHOG.COM\r\n'
  printf 'WENDLO.COM A 18 >NUL\r\n'
  errorlevel RC.TXT w
  printf 'GUARDCHK.COM\r\n'
  errorlevel GUARD.TXT g
  printf 'exit\r\n'
} >"$work/c/RUN.BAT"
dosbox_conf "$work/dosbox.conf" "[dosbox]" "memsize=1" "[cpu]" "core=normal" "cycles=max"
dosbox_headless "$work/dosbox.conf" "$work/c" 120 "$work/dosbox.out" \
  || { echo "FAIL: DOSBox did not finish"; exit 1; }
status=0
rc=$(tr -d '\r\n ' <"$work/c/RC.TXT" 2>/dev/null || echo none)
guard=$(tr -d '\r\n ' <"$work/c/GUARD.TXT" 2>/dev/null || echo none)
[[ $rc == 8 ]] || { echo "FAIL: exit code $rc, not 8"; status=1; }
[[ $guard == 0 ]] || { echo "FAIL: the guard block above the free memory was written over"; status=1; }
cmp -s "$work/c/USER.LST" "$work/before.lst" || { echo "FAIL: USER.LST changed"; status=1; }
[[ ! -e "$work/c/WENDLO.LOG" ]] || { echo "FAIL: WENDLO.LOG was made"; status=1; }
((status == 0)) && echo "dos memory test passed: exit code 8, the guard intact, no file touched"
exit $status
