# Sourced by the DOS bench's scripts: boards, DOSBox at a fixed 3000 cycles (about a
# 386SX-16), and one run of a program under SAMPLE.COM (bench/dos/sample.S).
#
# Needs: work (a directory), make_board, wendlo, dos (the DOS build's directory), users.
# DOSBox at fixed cycles keeps emulated time; SAMPLE.COM's timer interrupts (291.3 a
# second, 1193182 / 4096) are the emulated machine's clock, whatever the host's load.
# shellcheck source=tests/dosbox_headless.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/dosbox_headless.sh"
readonly kSamplesPerSecond=291.304

# GRANT.LST as generated, UPTODATE.LST the same board after a run (every user of age
# flagged), EMPTY.LST no users.
make_boards() {
  "$make_board" --seed 8 --users "$users" --force --out "$work/GRANT.LST"
  "$make_board" --seed 8 --users 0 --force --out "$work/EMPTY.LST"
  mkdir -p "$work/uptodate" && cp "$work/GRANT.LST" "$work/uptodate/USER.LST"
  (cd "$work/uptodate" && TERM=dumb "$wendlo" A 18 >/dev/null) && cp "$work/uptodate/USER.LST" "$work/UPTODATE.LST"
  dosbox_conf "$work/dosbox.conf" "[cpu]" "core=normal" "cycles=fixed 3000"
}

# One run of `com` (started as WENDLO.COM A 18) on `board` under SAMPLE.COM: $work/$out.services
# (name, count), $work/$out.bins (the samples per 4 bytes of the program's code),
# $work/$out.seconds (emulated seconds from the sampler's start to its dump) and
# $work/$out.lst (USER.LST as the run left it).
sampled() {
  local com=$1 board=$2 out=$3
  rm -rf "$work/c" && mkdir -p "$work/c"
  cp "$board" "$work/c/USER.LST"
  cp "$com" "$work/c/WENDLO.COM"
  cp "$dos/SAMPLE.COM" "$dos/TRACEOUT.COM" "$work/c/"
  printf '@echo off\r\nSAMPLE.COM\r\nWENDLO.COM A 18\r\nTRACEOUT.COM\r\nexit\r\n' >"$work/c/RUN.BAT"
  dosbox_headless "$work/dosbox.conf" "$work/c" 1800 /dev/null
  [[ -s "$work/c/TRACE.BIN" ]] || { echo "$com: the sampled run did not finish" >&2; exit 1; }
  cp "$work/c/USER.LST" "$work/$out.lst"
  # TRACE.BIN: a byte count, INT 21h's and 10h's 256 counts each, the four other counts
  # and the samples elsewhere (32-bit), then the 16-bit bins of IP/4.
  od -An -v -tu4 -j2 -N $(((256 + 256 + 5) * 4)) "$work/c/TRACE.BIN" | tr -s ' ' '\n' | grep -v '^$' |
    awk '{ if (NR <= 256) n = sprintf("INT 21h AH=%02Xh", NR - 1); else if (NR <= 512) n = sprintf("INT 10h AH=%02Xh", NR - 257)
           else n = NR == 513 ? "INT 16h" : NR == 514 ? "INT 1Ah" : NR == 515 ? "INT 2Fh" : NR == 516 ? "INT 15h" : "(samples outside the program)"
           print n "\t" $1 }' >"$work/$out.services"
  od -An -v -tu2 -j $((2 + (256 + 256 + 5) * 4)) "$work/c/TRACE.BIN" | tr -s ' ' '\n' | grep -v '^$' >"$work/$out.bins"
  awk -F '\t' -v rate="$kSamplesPerSecond" 'FNR == NR { if ($1 == "(samples outside the program)") s += $2; next } { s += $1 }
       END { printf "%.3f\n", s / rate }' "$work/$out.services" "$work/$out.bins" >"$work/$out.seconds"
}

# Per user, what the run on the board cost beyond the run on no users: $1 and $2 name
# the two runs' outputs. The services leave out the time slices given back while
# waiting (INT 2Fh, 15h): as many as the waits' loops go round, not the work's.
seconds_a_user() {
  echo "($(cat "$work/$1.seconds") - $(cat "$work/$2.seconds")) / $users" | bc -l
}
services_a_user() {
  awk -F '\t' -v users="$users" 'FNR == NR { empty[$1] = $2; next }
    $1 !~ /^\(|^INT 2Fh|^INT 15h/ { s += $2 - empty[$1] } END { printf "%.2f\n", s / users }' "$work/$2.services" "$work/$1.services"
}
