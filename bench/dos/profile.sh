#!/usr/bin/env bash
# Where WENDLO.COM's time goes in DOSBox at a fixed 3000 cycles (about a 386SX-16), and
# which services it asks for: SAMPLE.COM (bench/dos/sample.S) notes the CPU's place 291
# times a second and counts the INT 21h, 10h, 16h, 1Ah, 2Fh and 15h calls; the places are
# put to the functions of wendlo_dos_nopause.elf. WENDLO.COM is run as NOPAUSE.COM, its
# pauses over at once (see pass_rate.sh), so that no wait for a tick is among the work's
# places. In DOSBox a DOS or BIOS service is done by the emulator itself; the emulated
# time it counts for one (about 150 cycles for a file call) shows as samples right after
# the INT, in DosInterrupt or DosCall21. On a real machine the services cost far more:
# the counts say how many there are.
#
#   profile.sh make_board wendlo build/dos [grant|uptodate]   (USERS=2000 by default)
#
# build/dos holds NOPAUSE.COM, wendlo_dos_nopause.elf, SAMPLE.COM and TRACEOUT.COM.
set -euo pipefail
make_board=$(realpath "$1") wendlo=$(realpath "$2") dos=$(realpath "$3") kind=${4:-grant}
users=${USERS:-2000}
work=$(mktemp -d /tmp/wendlo-dosprofile-XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/dos/sampled_run.sh
source "$(dirname "$0")/sampled_run.sh"
make_boards
board=$work/GRANT.LST
[[ $kind == uptodate ]] && board=$work/UPTODATE.LST
llvm-nm --numeric-sort --defined-only --radix=d "$dos/wendlo_dos_nopause.elf" | awk '$2 ~ /^[tTwW]$/' | c++filt >"$work/symbols"
# Each sampled 4 bytes of code to the function that holds them.
functions() {
  awk 'FNR == NR { address[n] = $1 + 0; $1 = ""; $2 = ""; name[n++] = substr($0, 3); next }
       $1 > 0 { ip = (FNR - 1) * 4; while (k + 1 < n && address[k + 1] <= ip) k++; samples[name[k]] += $1 }
       END { for (f in samples) print f "\t" samples[f] }' "$work/symbols" "$work/$1.bins" >"$work/$1.samples"
}
sampled "$dos/NOPAUSE.COM" "$board" board
sampled "$dos/NOPAUSE.COM" "$work/EMPTY.LST" empty
functions board
functions empty

# The board's run less the run on no users (start, pauses, end): what the users cost.
less_empty() {
  awk -F '\t' 'FNR == NR { empty[$1] = $2; next } { d = $2 - empty[$1]; if (d > 0) print $1 "\t" d }' "$work/empty.$1" "$work/board.$1"
}
echo "WENDLO.COM A 18 (NOPAUSE.COM) on $users users ($kind), DOSBox at 3000 cycles, less a run on no users"
less_empty services | awk -F '\t' -v users="$users" '{ printf "  %-30s %8d  %7.2f a user\n", $1, $2, $2 / users }'
less_empty samples | sort -t "$(printf '\t')" -k2,2nr | awk -F '\t' -v users="$users" -v rate="$kSamplesPerSecond" '
  { line[NR] = $0; total += $2 }
  END { printf "%d samples (%.2f ms a user):\n", total, 1000 * total / rate / users
        for (i = 1; i <= NR && i <= 40; i++) { split(line[i], f, "\t"); printf "%7d %5.1f%%  %s\n", f[2], 100 * f[2] / total, substr(f[1], 1, 110) } }'
