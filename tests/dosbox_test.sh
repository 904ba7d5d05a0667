#!/usr/bin/env bash
# WENDLO.COM in DOSBox beside the Linux binary, on the same fixtures: the exit codes, the
# bytes of USER.LST and of WENDLO.LOG (stamps aside) must be the Linux binary's, and the
# final screen (every cell, colour and the cursor, saved by SAVESCR.COM) must be the one
# the test platform gives for the same run answering as DOSBox does (DOS 5.0, no SHARE,
# no DESQview: the "Share Not Detected!" path, its 2000 ms pause run for real). After
# each run STACKCHK.COM (beside SAVESCR.COM, resident from the start) tells how deep its
# stack went: past 4 KB of the 5 KB the program keeps, the test fails.
#
#   dosbox_test.sh WENDLO.COM SAVESCR.COM wendlo make_board replay_run
set -euo pipefail
com=$(realpath "$1") savescr=$(realpath "$2") wendlo=$(realpath "$3")
make_board=$(realpath "$4") replay=$(realpath "$5")
stackchk="$(dirname "$savescr")/STACKCHK.COM"
# shellcheck source=tests/dosbox_headless.sh
source "$(dirname "$0")/dosbox_headless.sh"

work=$(mktemp -d /tmp/wendlo-dosbox-XXXXXX)
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# name | make_board arguments ("" for no USER.LST) | the command tail
fixtures=(
  "GRANT|--seed 31 --users 300|A 18"
  "BIG|--seed 5 --users 70000|M 21"
  "USAGE|--seed 32 --users 10|"
  "RANGE|--seed 33 --users 10|A 300"
  "MISSING||A 18"
  "FRAG|--seed 34 --users 300 --fragment 100|A 18"
  "ZERO|--seed 35 --users 0|A 18"
)

mkdir -p "$work/c"
cp "$com" "$work/c/WENDLO.COM"
cp "$savescr" "$work/c/SAVESCR.COM"
cp "$stackchk" "$work/c/STACKCHK.COM"
run=$'@echo off\r\nC:\\STACKCHK.COM\r\n'
for fixture in "${fixtures[@]}"; do
  IFS='|' read -r name board tail <<<"$fixture"
  for where in c/$name linux replay; do mkdir -p "$work/$where"; done
  mkdir -p "$work/linux/$name" "$work/replay/$name"
  if [[ -n "$board" ]]; then
    # shellcheck disable=SC2086
    "$make_board" $board --out "$work/c/$name/USER.LST"
    cp "$work/c/$name/USER.LST" "$work/linux/$name/USER.LST"
    cp "$work/c/$name/USER.LST" "$work/replay/$name/USER.LST"
  fi
  {
    printf '@echo off\r\nC:\\WENDLO.COM %s\r\n' "$tail"
    for n in $(seq 255 -1 0); do printf 'if errorlevel %d goto r%d\r\n' "$n" "$n"; done
    for n in $(seq 0 255); do printf ':r%d\r\necho E %d >RC.TXT\r\ngoto saved\r\n' "$n" "$n"; done
    printf ':saved\r\nC:\\STACKCHK.COM\r\nC:\\SAVESCR.COM\r\n'
  } >"$work/c/$name/T.BAT"
  run+="cd \\$name"$'\r\n'"call T.BAT"$'\r\n'
done
run+=$'exit\r\n'
printf '%s' "$run" >"$work/c/RUN.BAT"
dosbox_conf "$work/dosbox.conf" "[cpu]" "core=dynamic" "cycles=max"

start=$(date +%s)
dosbox_headless "$work/dosbox.conf" "$work/c" 600 "$work/dosbox.out" \
  || fail "DOSBox did not finish: $(tail -3 "$work/dosbox.out")"
echo "DOSBox ran the ${#fixtures[@]} fixtures in $(( $(date +%s) - start )) s"

strip() { sed -E 's#^[0-9]{2}/[0-9]{2}/[0-9]{4} - [0-9]{2}:[0-9]{2}:[0-9]{2} - ##' "$1"; }

for fixture in "${fixtures[@]}"; do
  IFS='|' read -r name board tail <<<"$fixture"
  dos="$work/c/$name" linux="$work/linux/$name" replayed="$work/replay/$name"
  # shellcheck disable=SC2086
  (cd "$linux" && TERM=dumb "$wendlo" $tail >out.txt 2>err.txt) && linuxCode=0 || linuxCode=$?
  # shellcheck disable=SC2086
  replayCode=$("$replay" "$replayed" $tail)
  dosCode=$(tr -d ' \r\n' <"$dos/RC.TXT" 2>/dev/null | sed 's/^E//')
  [[ "$dosCode" == "$linuxCode" ]] || fail "$name: exit code $dosCode in DOSBox, $linuxCode on Linux"
  [[ "$replayCode" == "$linuxCode" ]] || fail "$name: exit code $replayCode on the test platform"
  if [[ -e "$linux/USER.LST" ]]; then
    cmp -s "$dos/USER.LST" "$linux/USER.LST" || fail "$name: USER.LST differs from Linux's"
  fi
  if [[ -e "$linux/WENDLO.LOG" || -e "$dos/WENDLO.LOG" ]]; then
    cmp -s <(strip "$dos/WENDLO.LOG") <(strip "$linux/WENDLO.LOG") \
      || fail "$name: WENDLO.LOG differs from Linux's: $(diff <(strip "$dos/WENDLO.LOG") <(strip "$linux/WENDLO.LOG") | head -5)"
  fi
  if ! cmp -s "$dos/SCREEN.BIN" "$replayed/SCREEN.BIN"; then
    fail "$name: the screen differs from the test platform's (offset, DOSBox, test platform):"
    cmp -l "$dos/SCREEN.BIN" "$replayed/SCREEN.BIN" | head -10 || true
  fi
  depth=$((16#$(cat "$dos/STACK.TXT" 2>/dev/null || echo FFFF)))
  ((depth <= 4096)) || fail "$name: the stack went $depth bytes deep"
  echo "$name: exit code $dosCode, stack $depth bytes deep"
done
((status == 0)) && echo "dosbox test passed"
exit $status
