#!/usr/bin/env bash
# NO_COLOR on a real terminal: the bytes wendlo writes to a pseudo-terminal hold no colour
# sequence at all, only the cursor's moves and the clear; and in an 80 x 25 tmux pane the
# screen has the same text at the same places as with colour, all of it in the
# terminal's own colours.
set -euo pipefail
wendlo=$(realpath "$1")
make_board=$(realpath "$2")

command -v tmux >/dev/null || { echo "tmux is needed"; exit 1; }
command -v script >/dev/null || { echo "script (util-linux) is needed"; exit 1; }
dir=$(mktemp -d /tmp/wendlo-nocolor-XXXXXX)
socket="$dir/tmux.sock"
cleanup() { tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$dir" 2>/dev/null || true; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$make_board" --seed 3 --users 20 --user "JANE ROE|Jane Roe|age=34|" --user "OLD|Old|age=70|A" \
  --out "$dir/board.lst"
for run in colour plain raw; do
  mkdir "$dir/$run"
  cp "$dir/board.lst" "$dir/$run/USER.LST"
done

# The raw bytes, through script's pseudo-terminal.
(cd "$dir/raw" && NO_COLOR=1 TERM=xterm-256color script -q -e -c "$(printf %q "$wendlo") A 18" "$dir/raw.bytes" \
  >/dev/null) || fail "the run under script failed"
grep -q "Initializing..." "$dir/raw.bytes" || fail "no screen in the raw bytes"
# Every escape sequence the program wrote is a cursor position or the clear.
sequences=$(grep -ao $'\e[^A-Za-z]*[A-Za-z]' "$dir/raw.bytes" | tr -d '\033' | sort -u)
while read -r sequence; do
  [[ "$sequence" =~ ^\[([0-9]+\;[0-9]+)?H$ || "$sequence" == "[2J" ]] || fail "a sequence other than the cursor's: $sequence"
done <<<"$sequences"
grep -q '\[2J' <<<"$sequences" || fail "the screen was not cleared"
# And with colour, the same run writes colours: the check above would see them.
(cd "$dir/colour" && TERM=xterm-256color script -q -e -c "$(printf %q "$wendlo") A 18" "$dir/colour.bytes" \
  >/dev/null) || fail "the coloured run under script failed"
grep -qa $'\e\\[0;9[0-9]m' "$dir/colour.bytes" || fail "the coloured run wrote no colour"
rm -rf "$dir/colour" && mkdir "$dir/colour" && cp "$dir/board.lst" "$dir/colour/USER.LST"

# The same board in two panes, with and without colour, on the same day.
for run in colour plain; do
  environment=""
  [[ $run == plain ]] && environment="NO_COLOR=1 "
  printf 'cd %q && %s%q A 18; echo EXIT=$?; sleep 60\n' "$dir/$run" "$environment" "$wendlo" >"$dir/$run.sh"
  if tmux -S "$socket" has-session 2>/dev/null; then
    tmux -S "$socket" new-window -d -n "$run" "bash --noprofile --norc $dir/$run.sh"
  else
    tmux -S "$socket" -f /dev/null new-session -d -s t -n "$run" -x 80 -y 25 -e TERM=xterm-256color \
      "bash --noprofile --norc $dir/$run.sh"
  fi
done
for run in colour plain; do
  for _ in $(seq 1 300); do
    tmux -S "$socket" capture-pane -p -t "$run" | grep -q "EXIT=" && break
    sleep 0.1
  done
  tmux -S "$socket" capture-pane -p -t "$run" | grep -q "EXIT=0" || fail "$run: the run did not end with 0"
done
# The program's 22 rows above the shell's lines.
text() { tmux -S "$socket" capture-pane -p -t "$1" | head -n 22; }
[[ "$(text colour)" == "$(text plain)" ]] || { diff <(text colour) <(text plain) | head; fail "the text differs"; }
grep -q "Ostrivane" <(text plain) || fail "no credit panel"
# Every cell of the plain pane in the terminal's own colours: tmux's capture of it sets
# no colour (a reset at most); the coloured pane's does.
set_colours() {
  tmux -S "$socket" capture-pane -p -e -t "$1" | head -n 22 | { grep -ao $'\e\\[[0-9;]*m' || true; } | tr -d '\033' |
    grep -vxE '\[0?m|\[39m|\[49m|\[39;49m' | sort -u | tr '\n' ' ' || true
}
[[ -z "$(set_colours plain)" ]] || fail "colours without colour: $(set_colours plain)"
[[ -n "$(set_colours colour)" ]] || fail "the coloured pane has no colour"
echo "NO_COLOR: no colour sequence, the same text at the same places"
