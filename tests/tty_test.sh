#!/usr/bin/env bash
# wendlo on a real terminal: run under tmux in an 80 x 25 window, then read the window
# back, colours included, and check that the terminal is left clean for the shell.
set -euo pipefail
wendlo=$(realpath "$1")
make_board=$(realpath "$2")

command -v tmux >/dev/null || { echo "tmux is needed"; exit 1; }
dir=$(mktemp -d /tmp/wendlo-tty-XXXXXX)
socket="$dir/tmux.sock"
cleanup() { tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT

"$make_board" --seed 3 --users 0 --user "KID|Kid|age=10|" \
  --user "ESC$(printf '\033')[31m|Bell$(printf '\007')|age=40|" --out "$dir/USER.LST"
cat >"$dir/run.sh" <<SCRIPT
cd "$dir"
"$wendlo" A 18
echo "EXIT=\$?"
SCRIPT
tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 -e TERM=xterm-256color \
  "bash --noprofile --norc -i $dir/run.sh 2>$dir/err; sleep 60"
for _ in $(seq 1 100); do
  grep -q 'EXIT=' <(tmux -S "$socket" capture-pane -p) && break
  sleep 0.1
done
plain=$(tmux -S "$socket" capture-pane -p)
coloured=$(tmux -S "$socket" capture-pane -p -e)

fail() { echo "FAIL: $*"; echo "--- screen"; echo "$plain"; exit 1; }
line() { sed -n "${1}p" <<<"$plain"; }

[[ "$(line 2)" == "■ ■ ■ Ostrivane - Version 1.10 - by Dravelin" ]] || fail "banner on row 2"
[[ "$(line 5)" == "AR Flag  : A" ]] || fail "flag on row 5"
[[ "$(line 10)" == "User Name: "* ]] || fail "a user block on row 10"
[[ "$(line 20)" == "            ┌─────────────────── % Complete ────────────────────┐" ]] \
  || fail "the gauge's frame on row 20"
[[ "$(line 21)" == "            │■·───│────│────│────│────│────│────│────│────│────││" ]] \
  || fail "the gauge's scale on row 21"
grep -q 'EXIT=0' <<<"$plain" || fail "exit code 0"
# The shell's line comes right where the program left its cursor: after the block.
[[ "$(line 17)" == "EXIT=0" ]] || fail "prompt line under the last block"
# Colours: the bullets light cyan (bright cyan), the parameters light red (bright red).
grep -q '96m' <<<"$coloured" || fail "light cyan bullets"
grep -q '91m' <<<"$coloured" || fail "light red parameter"
# The shell's line has the terminal's own colours again.
for sgr in $(sed -n 17p <<<"$coloured" | grep -o $'\e\\[[0-9;]*m' | tr -d '\033'); do
  case "$sgr" in "[0m"|"[m"|"[39m"|"[49m"|"[39;49m") ;; *) fail "colour left set: $sgr";; esac
done
# The user name's escape byte shows as its glyph, and the bell byte as its own.
[[ "$(line 10)" == "User Name: ESC←[31m #2" ]] || fail "escape byte as a glyph"
[[ "$(line 12)" == "Real Name: Bell•" ]] || fail "bell byte as a glyph"
echo "tty test passed"
