#!/usr/bin/env bash
# wendlo on a real terminal: run under tmux in an 80 x 25 window, then read the window
# back, colours included, and check that the terminal is left clean for the shell.
set -euo pipefail
wendlo=$(realpath "$1")
make_board=$(realpath "$2")
hold_record=$(realpath "$3")
version=$4  # the project's

command -v tmux >/dev/null || { echo "tmux is needed"; exit 1; }
dir=$(mktemp -d /tmp/wendlo-tty-XXXXXX)
socket="$dir/tmux.sock"
cleanup() { tmux -S "$socket" kill-server 2>/dev/null || true; kill %1 2>/dev/null || true; rm -rf "$dir" 2>/dev/null || true; }
trap cleanup EXIT

screen=""
coloured=""
fail() { echo "FAIL: $*"; echo "--- screen"; echo "$screen"; exit 1; }
line() { sed -n "${1}p" <<<"$screen"; }
capture() {
  screen=$(tmux -S "$socket" capture-pane -p -t "$1")
  coloured=$(tmux -S "$socket" capture-pane -p -e -t "$1")
}
wait_for() {  # window, text
  for _ in $(seq 1 150); do
    grep -q -- "$2" <(tmux -S "$socket" capture-pane -p -t "$1") && return 0
    sleep 0.1
  done
  capture "$1"
  fail "waited for '$2'"
}
start() {  # window name [board file]
  cat >"$dir/$1.sh" <<SCRIPT
cd "$dir/${2:-.}"
echo \$\$ > "$dir/$1.pid"
"$wendlo" A 18
echo "EXIT=\$?"
SCRIPT
  if tmux -S "$socket" has-session 2>/dev/null; then
    tmux -S "$socket" new-window -d -n "$1" "bash --noprofile --norc $dir/$1.sh; sleep 60"
  else
    tmux -S "$socket" -f /dev/null new-session -d -s t -n "$1" -x 80 -y 25 -e TERM=xterm-256color \
      "bash --noprofile --norc $dir/$1.sh; sleep 60"
  fi
}
# Only the reset forms of SGR may stand before `text` on a row: it is in the terminal's
# own colours.
only_resets() {  # row, text
  local row prefix
  row=$(sed -n "${1}p" <<<"$coloured")
  [[ "$row" == *"$2"* ]] || fail "row $1 lacks '$2'"
  prefix=${row%%"$2"*}
  for sgr in $(grep -o $'\e\\[[0-9;]*m' <<<"$prefix" | tr -d '\033'); do
    case "$sgr" in "[0m"|"[m"|"[39m"|"[49m"|"[39;49m") ;; *) fail "row $1: colour left set: $sgr";; esac
  done
}

"$make_board" --seed 3 --users 0 --user "KID|Kid|age=10|" \
  --user "ESC$(printf '\033')[31m|Bell$(printf '\007')|age=40|" --user "LAST|Last|age=50|" \
  --out "$dir/USER.LST"

# 1. A run held up on its last record and stopped with Ctrl-C: the pass's screen stays,
#    exactly, and the terminal is handed back clean with the exit code of an interrupt.
"$hold_record" "$dir/USER.LST" 3 8000 >"$dir/held" &
for _ in $(seq 1 50); do grep -q locked "$dir/held" && break; sleep 0.1; done
start held
wait_for held "% Complete"
sleep 0.3
tmux -S "$socket" send-keys -t held C-c
wait_for held "EXIT="
capture held
[[ "$(line 2)" == "■ ■ ■ Ostrivane - Version $version - by Dravelin" ]] || fail "banner on row 2"
[[ "$(line 5)" == "AR Flag  : A" ]] || fail "flag on row 5"
[[ "$(line 6)" == "Age Req'd: 18" ]] || fail "age on row 6"
# The last block shown is the escape user's: its escape and bell bytes are glyphs.
[[ "$(line 10)" == "User Name: ESC←[31m #2" ]] || fail "escape byte as a glyph"
[[ "$(line 12)" == "Real Name: Bell•" ]] || fail "bell byte as a glyph"
[[ "$(line 16)" == "Status: Given 'A' AR Flag" ]] || fail "status on row 16"
[[ "$(line 20)" == "            ┌─────────────────── % Complete ────────────────────┐" ]] \
  || fail "the gauge's frame on row 20"
[[ "$(line 21)" == "            │■·■──│────│────│────│────│────│────│────│────│────││" ]] \
  || fail "the gauge's scale on row 21"
grep -q '96m' <<<"$coloured" || fail "light cyan"
grep -q '91m' <<<"$coloured" || fail "light red"
grep -q '94m' <<<"$coloured" || fail "light blue frame"
# What follows the program comes where it left its cursor, under the block at row 17:
# the terminal's echo of Ctrl-C with the program's last word on standard error, then
# the shell's line.
[[ "$(line 17)" == "^Cwendlo: interrupted by Ctrl-C; exit 130: an interrupt" ]] || fail "the interrupt's line at row 17"
[[ "$(line 18)" == "EXIT=130" ]] || fail "exit code 130 after Ctrl-C"
only_resets 17 "^Cwendlo"
only_resets 18 "EXIT=130"
kill %1 2>/dev/null || true
wait 2>/dev/null || true

# 2. A complete run ends on the credit panel with the shell's line under it at row 23.
start complete
wait_for complete "EXIT="
capture complete
[[ "$(line 11)" == *"Ostrivane - Version $version"* ]] || fail "the panel's title"
[[ "$(line 1)" == *"▄▄▄▄"* ]] || fail "the panel's frame"
[[ "$(line 22)" == "" ]] || fail "row 22 blank"
[[ "$(line 23)" == "EXIT=0" ]] || fail "the shell's line at row 23"
grep -q '95m' <<<"$coloured" || fail "light magenta frame"
only_resets 23 "EXIT=0"
# 3. A stopped terminal (Ctrl-S) while the pass runs: the run blocks in a write to the
#    terminal with no record locked, and a termination request still ends it at once,
#    as the interrupt it is, with its reason in the log.
mkdir -p "$dir/stopped"
"$make_board" --seed 4 --users 100000 --out "$dir/stopped/USER.LST"
"$hold_record" "$dir/stopped/USER.LST" 2000 2500 >"$dir/held2" &
holder=$!
for _ in $(seq 1 50); do grep -q locked "$dir/held2" && break; sleep 0.1; done
start stopped stopped
wait_for stopped "% Complete"
tmux -S "$socket" send-keys -t stopped C-s
wait "$holder" 2>/dev/null || true  # the hold ends; the pass goes on, and its output blocks
sleep 1
pid=$(pgrep -P "$(cat "$dir/stopped.pid")" -x wendlo || true)
[[ -n "$pid" ]] || fail "wendlo should still run, blocked on the stopped terminal"
[[ "$("$hold_record" "$dir/stopped/USER.LST" probe)" == free ]] || fail "a record stayed locked while the terminal was stopped"
# Running, not yet a zombie its shell (blocked on the same terminal) has to reap.
running() { local state; state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null); [[ -n "$state" && "$state" != Z ]]; }
kill -TERM "$pid"
for _ in $(seq 1 10); do running "$pid" || break; sleep 0.1; done
running "$pid" && fail "a termination request did not end a run blocked on a stopped terminal within a second"
tail -n 2 "$dir/stopped/WENDLO.LOG" | head -n 1 | grep -q " - Interrupted by a termination request"$'\r'"$" \
  || fail "the log's reason"
tail -n 1 "$dir/stopped/WENDLO.LOG" | grep -q "Wendlo - Version $version - Halted!" || fail "Halted! in the log"
tmux -S "$socket" send-keys -t stopped C-q
wait_for stopped "EXIT=143"

# 4. The terminal hangs up under a run blocked on it: the run ends as the hangup it is
#    (exit code 129), with its reason in the log.
mkdir -p "$dir/hangup"
cp "$dir/stopped/USER.LST" "$dir/hangup/USER.LST"
"$hold_record" "$dir/hangup/USER.LST" 2000 2500 >"$dir/held3" &
holder=$!
for _ in $(seq 1 50); do grep -q locked "$dir/held3" && break; sleep 0.1; done
# The shell passes the hangup on to its job, as an interactive shell does.
cat >"$dir/hangup.sh" <<SCRIPT
cd "$dir/hangup"
"$wendlo" A 18 2>/dev/null &
child=\$!
trap 'kill -HUP \$child' HUP
wait \$child
wait \$child
echo \$? > "$dir/hangup.rc"
SCRIPT
tmux -S "$socket" new-window -d -n hangup "bash --noprofile --norc $dir/hangup.sh"
wait_for hangup "% Complete"
tmux -S "$socket" send-keys -t hangup C-s
wait "$holder" 2>/dev/null || true
sleep 0.5
tmux -S "$socket" kill-window -t hangup
for _ in $(seq 1 30); do [[ -s "$dir/hangup.rc" ]] && break; sleep 0.1; done
[[ "$(cat "$dir/hangup.rc" 2>/dev/null)" == 129 ]] || fail "exit code 129 after a hangup, not $(cat "$dir/hangup.rc" 2>/dev/null)"
grep -q " - Interrupted by a hangup"$'\r'"$" "$dir/hangup/WENDLO.LOG" || fail "the hangup's reason in the log"
# 5. Ctrl-Z while the run waits for a record another program holds: the job stops with
#    no record of USER.LST locked by it, and after fg the wait starts anew, the screen
#    is painted anew and the run completes.
mkdir -p "$dir/suspend"
"$make_board" --seed 5 --users 3000 --out "$dir/suspend/USER.LST"
inode=$(stat -c %i "$dir/suspend/USER.LST")
"$hold_record" "$dir/suspend/USER.LST" 3 4000 >"$dir/held4" &
holder=$!
for _ in $(seq 1 50); do grep -q locked "$dir/held4" && break; sleep 0.1; done
tmux -S "$socket" new-window -d -n suspend "bash --noprofile --norc -i"
tmux -S "$socket" send-keys -t suspend "cd $dir/suspend && echo \$\$ > $dir/suspend.pid && PS1='$ ' && clear && $wendlo A 18" Enter
wait_for suspend "% Complete"
sleep 0.5
tmux -S "$socket" send-keys -t suspend C-z
wait_for suspend "Stopped"
pid=$(pgrep -P "$(cat "$dir/suspend.pid")" -x wendlo || true)
[[ -n "$pid" ]] || fail "the stopped run"
[[ "$(awk '{print $3}' "/proc/$pid/stat")" == T ]] || fail "wendlo is not stopped"
# Its open-file-description locks show with pid -1; none may stand on a record of
# USER.LST (the byte past 2^62 that keeps other runs out is held for as long as it runs).
awk -v file=":$inode\$" '$2 == "OFDLCK" && $6 ~ file && $7 < 4611686018427387904 { found = 1 } END { exit !found }' /proc/locks \
  && fail "a record of USER.LST stayed locked by the stopped run"
wait "$holder" 2>/dev/null || true
tmux -S "$socket" send-keys -t suspend "fg; echo EXIT=\$?" Enter
wait_for suspend "EXIT=0"
capture suspend
[[ "$(line 1)" == *"▄▄▄▄"* ]] || fail "the credit panel after fg"
grep -q "Finished!" "$dir/suspend/WENDLO.LOG" || fail "Finished! after fg"
echo "tty test passed"
