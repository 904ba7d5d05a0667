#!/usr/bin/env bash
# Records per second of WENDLO.COM's pass in DOSBox at a fixed 3000 cycles (about a
# 386SX-16), on a grant board (as generated) and on the same board up to date (every
# user of age flagged). DOSBox at fixed cycles keeps to real time, so a run's wall time
# is the emulated machine's; a run on a board of no users gives the fixed part (DOSBox
# starting, the pauses), which is taken off.
#
#   pass_rate.sh make_board wendlo WENDLO.COM [OTHER.COM ...]   (USERS=2000 by default)
set -euo pipefail
make_board=$(realpath "$1") wendlo=$(realpath "$2")
shift 2
users=${USERS:-2000}
command -v dosbox >/dev/null || { echo "dosbox is needed"; exit 1; }
work=$(mktemp -d /tmp/wendlo-dosrate-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$make_board" --seed 8 --users "$users" --out "$work/GRANT.LST"
"$make_board" --seed 8 --users 0 --out "$work/EMPTY.LST"
mkdir -p "$work/uptodate" && cp "$work/GRANT.LST" "$work/uptodate/USER.LST"
(cd "$work/uptodate" && TERM=dumb "$wendlo" A 18 >/dev/null) && cp "$work/uptodate/USER.LST" "$work/UPTODATE.LST"

cat >"$work/dosbox.conf" <<'CONF'
[sdl]
nosound=true
[cpu]
core=normal
cycles=fixed 3000
[mixer]
nosound=true
[speaker]
pcspeaker=false
CONF

# Seconds of one run of `com` on `board`.
seconds() {
  local com=$1 board=$2
  rm -rf "$work/c" && mkdir -p "$work/c"
  cp "$com" "$work/c/WENDLO.COM"
  cp "$board" "$work/c/USER.LST"
  printf '@echo off\r\nWENDLO.COM A 18\r\nexit\r\n' >"$work/c/RUN.BAT"
  local start end
  start=$(date +%s.%N)
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 900 \
    dosbox -conf "$work/dosbox.conf" -c "mount c $work/c" -c "c:" -c "RUN.BAT" >/dev/null 2>&1
  end=$(date +%s.%N)
  grep -q "Finished!" "$work/c/WENDLO.LOG" || { echo "the run did not finish" >&2; exit 1; }
  echo "$end - $start" | bc
}

printf '%-40s %12s %12s\n' "WENDLO.COM at 3000 cycles, $users users" "grants" "up to date"
for com in "$@"; do
  fixed=$(seconds "$com" "$work/EMPTY.LST")
  grant=$(seconds "$com" "$work/GRANT.LST")
  current=$(seconds "$com" "$work/UPTODATE.LST")
  printf '%-40s %9.0f r/s %9.0f r/s\n' "$com" \
    "$(echo "$users / ($grant - $fixed)" | bc -l)" "$(echo "$users / ($current - $fixed)" | bc -l)"
done
