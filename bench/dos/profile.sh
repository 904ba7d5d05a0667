#!/usr/bin/env bash
# Where WENDLO.COM's time goes in DOSBox at a fixed 3000 cycles (about a 386SX-16), and
# which services it asks for: SAMPLE.COM (bench/dos/sample.S) notes the CPU's place 291
# times a second and counts the INT 21h, 10h, 16h, 1Ah, 2Fh and 15h calls; the places are
# put to the functions of wendlo_dos.elf. In DOSBox a DOS or BIOS service is done by the
# emulator itself, in about one emulated instruction, so the samples are the program's
# own instructions; the counts say what the services would cost on a real machine.
#
#   profile.sh make_board wendlo build/dos [grant|uptodate]   (USERS=2000 by default)
#
# build/dos holds WENDLO.COM, wendlo_dos.elf, SAMPLE.COM and TRACEOUT.COM.
set -euo pipefail
make_board=$(realpath "$1") wendlo=$(realpath "$2") dos=$(realpath "$3") kind=${4:-grant}
users=${USERS:-2000}
command -v dosbox >/dev/null || { echo "dosbox is needed"; exit 1; }
work=$(mktemp -d /tmp/wendlo-dosprofile-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$make_board" --seed 8 --users "$users" --out "$work/USER.LST"
if [[ $kind == uptodate ]]; then
  (cd "$work" && TERM=dumb "$wendlo" A 18 >/dev/null && rm WENDLO.LOG)
fi
"$make_board" --seed 8 --users 0 --out "$work/EMPTY.LST"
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
llvm-nm --numeric-sort --defined-only --radix=d "$dos/wendlo_dos.elf" | awk '$2 ~ /^[tTwW]$/' | c++filt >"$work/symbols"

# One sampled run on `board`: $work/$2.services (name, count) and $work/$2.samples
# (function, samples).
sampled() {
  local board=$1 out=$2
  rm -rf "$work/c" && mkdir -p "$work/c"
  cp "$board" "$work/c/USER.LST"
  cp "$dos/WENDLO.COM" "$dos/SAMPLE.COM" "$dos/TRACEOUT.COM" "$work/c/"
  printf '@echo off\r\nSAMPLE.COM\r\nWENDLO.COM A 18\r\nTRACEOUT.COM\r\nexit\r\n' >"$work/c/RUN.BAT"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 1800 \
    dosbox -conf "$work/dosbox.conf" -c "mount c $work/c" -c "c:" -c "RUN.BAT" >/dev/null 2>&1
  grep -q "Finished!" "$work/c/WENDLO.LOG" || { echo "the run did not finish" >&2; exit 1; }
  # TRACE.BIN: a byte count, INT 21h's and 10h's 256 counts each, the four other counts
  # and the samples elsewhere (32-bit), then the 16-bit bins of IP/4.
  od -An -v -tu4 -j2 -N $(((256 + 256 + 5) * 4)) "$work/c/TRACE.BIN" | tr -s ' ' '\n' | grep -v '^$' |
    awk '{ if (NR <= 256) n = sprintf("INT 21h AH=%02Xh", NR - 1); else if (NR <= 512) n = sprintf("INT 10h AH=%02Xh", NR - 257)
           else n = NR == 513 ? "INT 16h" : NR == 514 ? "INT 1Ah" : NR == 515 ? "INT 2Fh" : NR == 516 ? "INT 15h" : "(samples outside the program)"
           print n "\t" $1 }' >"$work/$out.services"
  od -An -v -tu2 -j $((2 + (256 + 256 + 5) * 4)) "$work/c/TRACE.BIN" | tr -s ' ' '\n' | grep -v '^$' |
    awk 'FNR == NR { address[n] = $1 + 0; $1 = ""; $2 = ""; name[n++] = substr($0, 3); next }
         $1 > 0 { ip = (FNR - 1) * 4; while (k + 1 < n && address[k + 1] <= ip) k++; samples[name[k]] += $1 }
         END { for (f in samples) print f "\t" samples[f] }' "$work/symbols" - >"$work/$out.samples"
}
sampled "$work/USER.LST" board
sampled "$work/EMPTY.LST" empty

# The board's run less the run on no users (start, pauses, end): what the users cost.
less_empty() {
  awk -F '\t' 'FNR == NR { empty[$1] = $2; next } { d = $2 - empty[$1]; if (d > 0) print $1 "\t" d }' "$work/empty.$1" "$work/board.$1"
}
echo "WENDLO.COM A 18 on $users users ($kind), DOSBox at 3000 cycles, less a run on no users"
less_empty services | awk -F '\t' -v users="$users" '{ printf "  %-30s %8d  %7.2f a user\n", $1, $2, $2 / users }'
less_empty samples | sort -t "$(printf '\t')" -k2,2nr | awk -F '\t' -v users="$users" '
  { line[NR] = $0; total += $2 }
  END { printf "%d samples (%.2f ms a user):\n", total, 1000 * total / 291 / users
        for (i = 1; i <= NR && i <= 40; i++) { split(line[i], f, "\t"); printf "%7d %5.1f%%  %s\n", f[2], 100 * f[2] / total, substr(f[1], 1, 110) } }'
