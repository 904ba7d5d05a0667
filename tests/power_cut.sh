#!/usr/bin/env bash
# What a power cut in the middle of a run leaves on the disk: a board on an ext4 file
# system of its own (a loop device), the run stopped at a moment, and a copy of the
# device taken then mounted (its journal replayed, as after a cut). Counts the flags on
# the copy's disk against the grant lines its log holds. Run by hand, as root:
#   tests/power_cut.sh WENDLO MAKE_BOARD_BENCH [USERS] [SECONDS...]
# MAKE_BOARD_BENCH is the bench (pass_bench --board); USERS 1000000 by default; each
# SECONDS a moment to stop at (0.3 1.6 by default).
set -euo pipefail
wendlo=$(realpath "$1")
bench=$(realpath "$2")
users=${3:-1000000}
shift $(($# < 3 ? $# : 3))
moments=("$@")
((${#moments[@]})) || moments=(0.3 1.6)
work=$(mktemp -d)
trap 'umount "$work/mnt" "$work/copy" 2>/dev/null || true; losetup -D 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/mnt" "$work/copy" "$work/board"
"$bench" --board "$users" third "$work/board" > /dev/null
size=$(( ($(stat -c %s "$work/board/USER.LST") * 2 / 4096 + 65536) * 4096 ))
for moment in "${moments[@]}"; do
  truncate -s "$size" "$work/fs.img"
  mkfs.ext4 -q -F "$work/fs.img"
  dev=$(losetup -f --show "$work/fs.img")
  mount "$dev" "$work/mnt"
  cp "$work/board/USER.LST" "$work/mnt/USER.LST"
  sync
  (cd "$work/mnt" && exec "$wendlo" A 18 > /dev/null 2>&1) &
  run=$!
  sleep "$moment"
  kill -STOP "$run" 2>/dev/null || echo "the run had ended by then"
  # The device as it is now: what a cut now would leave.
  cp --sparse=always "$dev" "$work/copy.img"
  kill -KILL "$run" 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  umount "$work/mnt"
  losetup -d "$dev"
  cdev=$(losetup -f --show "$work/copy.img")
  mount "$cdev" "$work/copy"
  python3 - "$work/board/USER.LST" "$work/copy/USER.LST" "$work/copy/WENDLO.LOG" "$moment" <<'PY'
import re, sys, os
before, after, log, moment = sys.argv[1:5]
a = open(before, 'rb').read()
b = open(after, 'rb').read() if os.path.exists(after) else b''
lines = open(log, 'rb').read() if os.path.exists(log) else b''
R, F = 585, 509
flagged = set(n for n in range(1, min(len(a), len(b)) // R) if (b[n*R+F] & 2) and not (a[n*R+F] & 2))
logged = set(int(m) for m in re.findall(rb' #(\d+) - Age: -?\d+ \* Given .A. AR Flag\r\n', lines))
print(f"stopped after {moment} s: {len(flagged)} flags on the disk, {len(logged)} grant lines, "
      f"{len(flagged - logged)} flags without their line; the log {len(lines)} bytes")
PY
  umount "$work/copy"
  losetup -d "$cdev"
  rm -f "$work/copy.img" "$work/fs.img"
done
