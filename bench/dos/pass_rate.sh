#!/usr/bin/env bash
# WENDLO.COM's pass against the least loop that does its job (LOOP.COM, bench/dos/loop.cc:
# the same reads as the pass's, a one-byte write per grant, the same file), in DOSBox at a
# fixed 3000 cycles (about a 386SX-16), in one sitting: milliseconds per user (emulated
# time, less a run on no users: start-up and end) and DOS and BIOS services per user, on
# a grant board (as generated) and on the same board up to date.
#
# WENDLO.COM is timed as NOPAUSE.COM, the same program built with its pauses over at once:
# a pause on DOS ends on a BIOS tick, so with them a run's time would move by whole ticks
# (55 ms, a tenth of the work on 2,000 users up to date) whatever the pass did.
#
#   pass_rate.sh make_board wendlo build/dos [OTHER_NOPAUSE.COM ...]   (USERS=2000 by default)
set -euo pipefail
make_board=$(realpath "$1") wendlo=$(realpath "$2") dos=$(realpath "$3")
shift 3
users=${USERS:-2000}
work=$(mktemp -d /tmp/wendlo-dosrate-XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/dos/sampled_run.sh
source "$(dirname "$0")/sampled_run.sh"
make_boards

printf '%s users, DOSBox 0.74 at 3000 cycles       grants                    up to date\n' "$users"
printf '%-28s %9s %9s %6s %9s %9s %6s\n' "" "ms/user" "services" "loop×" "ms/user" "services" "loop×"
row() {
  local com=$1 name=$2
  sampled "$com" "$work/EMPTY.LST" empty
  sampled "$com" "$work/GRANT.LST" grant
  sampled "$com" "$work/UPTODATE.LST" current
  local g c
  g=$(seconds_a_user grant empty) c=$(seconds_a_user current empty)
  if [[ $name == LOOP.COM ]]; then
    loopGrant=$g loopCurrent=$c
    cp "$work/grant.lst" "$work/loop-grant.lst"
  elif ! cmp -s "$work/grant.lst" "$work/loop-grant.lst"; then
    echo "$name: USER.LST is not the one LOOP.COM leaves" >&2
    exit 1
  fi
  printf '%-28s %9.3f %9s %6.2f %9.3f %9s %6.2f\n' "$name" "$(echo "1000 * $g" | bc -l)" \
    "$(services_a_user grant empty)" "$(echo "$g / $loopGrant" | bc -l)" \
    "$(echo "1000 * $c" | bc -l)" "$(services_a_user current empty)" "$(echo "$c / $loopCurrent" | bc -l)"
}
row "$dos/LOOP.COM" LOOP.COM
row "$dos/NOPAUSE.COM" WENDLO.COM
for other in "$@"; do row "$other" "$other"; done
