#!/usr/bin/env bash
# WENDLO.COM on a second DOS nobody here wrote: DOSBox-X, the engine of js-dos, headless
# under node (tests/dosbox_x: the npm package `emulators`, pinned by its lock file and
# installed with `npm ci`). Beside the Linux binary on the same boards and day: the same
# exit codes, the same USER.LST bytes and the same log (stamps aside), with SHARE
# answering (share=true: opened shared, every window locked) and without it, on DOS
# 3.30 and 3.0 (committed by closing a duplicate handle), on 70,000 users, and the
# alerts; DOS 2.11 and an OS/2 DOS box without SHARE refused with ERRORLEVEL 1, no log
# made, USER.LST untouched.
#
# With SHARE, a resident tracer (TRACE21.COM, beside WENDLO.COM) shows that USER.LST is
# opened shared (3Dh with AL 42h) and that every lock (5Ch AL 0) has its unlock. On a FAT
# floppy image, where DOSBox-X fails every lock, the run goes on without locks: the lock
# tried once and answered error 1, never an unlock, and the Linux binary's results. Every run's final screen
# (SAVESCR.COM) is the one the test platform gives answering as DOSBox-X does. Ctrl+Break
# a second into the pass of a 70,000-user run ends it with exit 130 and "Halted!", every flag given
# logged, and the vectors it set (VECDUMP.COM before and after) as they were.
#
#   dosbox_x_test.sh WENDLO.COM wendlo make_board replay_run   (ONLY=NAME: that fixture alone)
set -euo pipefail
com=$(realpath "$1") wendlo=$(realpath "$2") make_board=$(realpath "$3") replay=$(realpath "$4")
tools=$(dirname "$com")
tracer="$tools/TRACE21.COM" traceout="$tools/TRACEOUT.COM"
here=$(cd "$(dirname "$0")" && pwd)
command -v node >/dev/null || { echo "node is needed"; exit 1; }
command -v mformat >/dev/null || { echo "mtools is needed"; exit 1; }
[[ -d "$here/dosbox_x/node_modules/emulators" ]] || (cd "$here/dosbox_x" && npm ci --no-audit --no-fund >/dev/null)
work=$(mktemp -d /tmp/wendlo-dosbox-x-XXXXXX)
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$work"' EXIT
day=$(date +%m/%d/%Y)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
unstamp() { sed -E 's#^[0-9]{2}/[0-9]{2}/[0-9]{4} - [0-9]{2}:[0-9]{2}:[0-9]{2} - ##' "$1"; }

# name | make_board arguments ("" for no USER.LST) | command tail | expected (linux,
# refused, or break) | dosbox.conf lines
fixtures=(
  "SHARE|--seed 31 --users 300|A 18|linux|[dos] share=true"
  "NOSHARE|--seed 31 --users 300|A 18|linux|[dos] share=false"
  "BIG|--seed 5 --users 70000|M 21|linux|[dos] share=true"
  "DOS330|--seed 36 --users 300|A 18|linux|[dos] share=true ver=3.30"
  "DOS30|--seed 37 --users 300|A 18|linux|[dos] share=true ver=3.0"
  "USAGE|--seed 32 --users 10||linux|[dos] share=true"
  "RANGE|--seed 33 --users 10|A 300|linux|[dos] share=true"
  "MISSING||A 18|linux|[dos] share=true"
  "FRAG|--seed 34 --users 300 --fragment 100|A 18|linux|[dos] share=true"
  "ZERO|--seed 35 --users 0|A 18|linux|[dos] share=true"
  "DOS211|--seed 38 --users 30|A 18|refused|[dos] share=true ver=2.11"
  "OS2|--seed 39 --users 30|A 18|refused|[dos] share=false ver=20.0"
  "FAT|--seed 40 --users 300|A 18|linux|[dos] share=true"
  "BREAK|--seed 41 --users 70000|A 18|break|[dos] share=true"
)
# What the test platform answers for a fixture's DOS (DOSBox-X's own DOS is 5.0).
replay_options() {
  local conf=$1 options=()
  [[ $conf == *share=true* ]] && options+=(--share)
  [[ $conf =~ ver=([0-9.]+) ]] && options+=(--dos "${BASH_REMATCH[1]}")
  echo "${options[@]}"
}
for fixture in "${fixtures[@]}"; do
  IFS='|' read -r name board tail expected conf <<<"$fixture"
  [[ -z "${ONLY:-}" || $name == "$ONLY" ]] || continue
  dos="$work/$name/dos" linux="$work/$name/linux"
  mkdir -p "$dos" "$linux"
  cp "$com" "$dos/WENDLO.COM"
  cp "$tools/SAVESCR.COM" "$dos/SAVESCR.COM"
  BEFORE="" THEN="" AFTER="SAVESCR.COM" BREAK=""
  if [[ $name == SHARE || $name == FAT ]]; then
    cp "$tracer" "$dos/TRACE21.COM"
    cp "$traceout" "$dos/TRACEOUT.COM"
    BEFORE="TRACE21.COM" AFTER=$'TRACEOUT.COM\r\nSAVESCR.COM'
  fi
  if [[ -n "$board" ]]; then
    # shellcheck disable=SC2086
    "$make_board" $board --out "$dos/USER.LST"
    cp "$dos/USER.LST" "$linux/USER.LST"
    cp "$dos/USER.LST" "$work/$name/before.lst"
  fi
  if [[ $name == FAT ]]; then
    # The run's drive is a 1.44 MB FAT image (D:, where DOSBox-X's batch files can run);
    # the batch goes back to C: before it reads the exit code.
    mformat -C -f 1440 -i "$dos/FAT.IMG" ::
    mcopy -i "$dos/FAT.IMG" "$dos/WENDLO.COM" "$dos/USER.LST" ::/
    rm "$dos/WENDLO.COM" "$dos/USER.LST"
    BEFORE=$'imgmount d FAT.IMG -t floppy\r\nd:\r\nC:\\TRACE21.COM' THEN="c:"
  fi
  if [[ $expected == break ]]; then
    cp "$tools/VECDUMP.COM" "$dos/VECDUMP.COM"
    BEFORE="VECDUMP.COM" AFTER="VECDUMP.COM" BREAK=1000
  fi
  export BEFORE THEN AFTER
  if [[ -n $BREAK ]]; then export BREAK; else unset BREAK; fi
  # The engine (node running wasm) once died of a segmentation fault under a loaded
  # machine: a run it crashed in, and only such a run, is made again from the same files.
  ran=0
  for attempt in 1 2; do
    rm -rf "$dos.run" && cp -r "$dos" "$dos.run"
    # shellcheck disable=SC2086
    node "$here/dosbox_x/run_fixture.js" "$dos.run" "$tail" "$day" $conf && ran=0 || ran=$?
    ((ran >= 128 && attempt == 1)) || break
    echo "$name: the engine crashed (status $ran); once more"
  done
  rm -rf "$dos" && mv "$dos.run" "$dos"
  ((ran == 0)) || { fail "$name: DOSBox-X did not finish"; continue; }
  if [[ $name == FAT ]]; then
    mcopy -n -i "$dos/FAT.IMG" ::/USER.LST ::/WENDLO.LOG "$dos/"
  fi
  code=$(tr -d '\r\n ' <"$dos/RC.TXT")
  if [[ $expected == refused ]]; then
    [[ $code == 1 ]] || fail "$name: exit code $code, not 1"
    [[ ! -e "$dos/WENDLO.LOG" ]] || fail "$name: a log was made"
    cmp -s "$dos/USER.LST" "$work/$name/before.lst" || fail "$name: USER.LST changed"
    echo "$name: refused with exit code $code"
    continue
  fi
  if [[ $expected == break ]]; then
    before=$failures
    [[ $code == 130 ]] || fail "$name: exit code $code, not 130"
    [[ "$(tail -c 9 "$dos/WENDLO.LOG" | tr -d '\r\n')" == "Halted!" ]] || fail "$name: the log does not end with Halted!"
    # Every record changed is a logged grant, and every logged grant a changed record.
    changed=$({ cmp -l "$work/$name/before.lst" "$dos/USER.LST" || true; } | awk '{print int(($1 - 1) / 585)}' | sort -un)
    logged=$({ grep -a "' AR Flag" "$dos/WENDLO.LOG" || true; } | sed -E 's/.* #([0-9]+) - Age: .*/\1/' | sort -un)
    [[ -n $changed && $changed == "$logged" ]] || fail "$name: the records changed are not those logged"
    [[ $(wc -c <"$dos/VECTORS.BIN") == 24 ]] && cmp -s <(head -c 12 "$dos/VECTORS.BIN") <(tail -c 12 "$dos/VECTORS.BIN") \
      || fail "$name: the vectors of INT 1Bh, 23h and 24h are not as they were"
    grants=$(echo "$changed" | wc -l)
    ((failures > before)) || echo "$name: exit code $code after $grants grants, each logged, the vectors as they were"
    continue
  fi
  before=$failures
  if [[ $name == FAT ]]; then
    read -r locks unlocks answers < <(od -An -v -tu1 -j2 "$dos/TRACE.BIN" | tr -s ' ' '\n' | grep -v '^$' |
      paste - - | awk '$1 == 92 && $2 == 0 {l++} $1 == 92 && $2 == 1 {u++} $1 == 255 {a = a $2}
                       END {print l + 0, u + 0, a ""}')
    [[ $locks == 1 && $unlocks == 0 && $answers == 1 ]] ||
      fail "$name: $locks locks, $unlocks unlocks, answered '$answers': not one lock tried and failed with 1"
    echo "$name: one lock tried, answered error 1; none after it"
  fi
  if [[ $name == SHARE ]]; then
    # The notes: a count word, then function and AL per call.
    read -r shared locks unlocks failed < <(od -An -v -tu1 -j2 "$dos/TRACE.BIN" | tr -s ' ' '\n' | grep -v '^$' |
      paste - - | awk '$1 == 61 && $2 == 66 {s++} $1 == 92 && $2 == 0 {l++} $1 == 92 && $2 == 1 {u++}
                       $1 == 255 && $2 != 0 {f++} END {print s + 0, l + 0, u + 0, f + 0}')
    ((shared >= 1)) || fail "$name: no open with mode 42h seen"
    ((locks > 0 && locks == unlocks && failed == 0)) || fail "$name: $locks locks, $unlocks unlocks, $failed failed"
    echo "$name: $shared opens shared (42h), $locks locks, each unlocked, none failed"
  fi
  # shellcheck disable=SC2086
  (cd "$linux" && TERM=dumb "$wendlo" $tail >out.txt 2>err.txt) && linuxCode=0 || linuxCode=$?
  [[ $code == "$linuxCode" ]] || fail "$name: exit code $code, Linux $linuxCode"
  if [[ -e "$linux/USER.LST" ]]; then
    cmp -s "$dos/USER.LST" "$linux/USER.LST" || fail "$name: USER.LST differs from the Linux run's"
  fi
  if [[ -e "$linux/WENDLO.LOG" ]]; then
    cmp -s <(unstamp "$dos/WENDLO.LOG") <(unstamp "$linux/WENDLO.LOG") || fail "$name: WENDLO.LOG differs"
  fi
  replayed="$work/$name/replay"
  mkdir -p "$replayed"
  [[ -e "$work/$name/before.lst" ]] && cp "$work/$name/before.lst" "$replayed/USER.LST"
  # shellcheck disable=SC2046
  replayCode=$("$replay" $(replay_options "$conf") "$replayed" $tail)
  [[ $replayCode == "$code" ]] || fail "$name: exit code $replayCode on the test platform"
  if ! cmp -s "$dos/SCREEN.BIN" "$replayed/SCREEN.BIN"; then
    fail "$name: the screen differs from the test platform's (offset, DOSBox-X, test platform):"
    cmp -l "$dos/SCREEN.BIN" "$replayed/SCREEN.BIN" | head -5 || true
  fi
  ((failures > before)) || echo "$name: exit code $code, files as on Linux, the screen as on the test platform"
done
((failures == 0)) || { echo "$failures comparisons failed"; exit 1; }
echo "dosbox-x test passed"
