#!/usr/bin/env bash
# wendlo.exe under wine against the Linux binary, on the same fixtures, output
# redirected: the same exit codes, the same USER.LST and WENDLO.LOG bytes (stamps aside)
# and the same screens.
# wendlo-preview.exe and wendlo-undo.exe, beside wendlo.exe, are compared with the Linux
# companions beside the Linux wendlo: the same CSV bytes, tables and files.
# On a console (tmux panes of 80 x 25): the screen cell for cell, colours included, at
# the end of a run and mid-pass. Beside other programs: standard output closed, a second
# run at once, a record another program holds locked.
#   tests/wine_test.sh LINUX_WENDLO WENDLO_EXE MAKE_BOARD PANE_CELLS HOLD_RECORD HOLD_RECORD_EXE
set -euo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
make_board=$(realpath "$3")
pane_cells=$(realpath "$4")
hold_record=$(realpath "$5")
hold_record_exe=$(realpath "$6")
linux_preview="$(dirname "$linux")/wendlo-preview"
windows_preview="$(dirname "$windows")/wendlo-preview.exe"
linux_undo="$(dirname "$linux")/wendlo-undo"
windows_undo="$(dirname "$windows")/wendlo-undo.exe"
command -v wine >/dev/null || { echo "wine is needed"; exit 1; }

work=$(mktemp -d /tmp/wendlo-wine-XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# The wine server outlives the programs it ran; it is stopped before its prefix goes.
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT
wineboot --init >/dev/null 2>&1 || true

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
unstamp() { sed -E 's#^[0-9]{2}/[0-9]{2}/[0-9]{4} - [0-9]{2}:[0-9]{2}:[0-9]{2} - #S - #' "$1"; }

# fixture NAME ARGS...: prepares $work/NAME/{linux,windows} from $work/NAME/seed, runs
# both binaries there, compares.
compare() {
  local name=$1; shift
  local dir="$work/$name"
  for side in linux windows; do
    rm -rf "${dir:?}/$side"
    cp -r "$dir/seed" "$dir/$side"
  done
  local linux_code=0 windows_code=0
  (cd "$dir/linux" && "$linux" "$@" >../linux.out 2>../linux.err) || linux_code=$?
  (cd "$dir/windows" && wine "$windows" "$@" >../windows.out 2>../windows.err) || windows_code=$?
  [[ $linux_code == "$windows_code" ]] || fail "$name: exit codes $linux_code and $windows_code"
  # Windows ends the plain screens' lines with CR LF.
  cmp -s "$dir/linux.out" <(tr -d '\r' <"$dir/windows.out") || fail "$name: redirected output differs"
  grep -q $'\r$' "$dir/windows.out" || [[ ! -s "$dir/windows.out" ]] || fail "$name: no CR LF line ends"
  for file in USER.LST; do
    if [[ -e "$dir/linux/$file" || -e "$dir/windows/$file" ]]; then
      cmp -s "$dir/linux/$file" "$dir/windows/$file" || fail "$name: $file differs"
    fi
  done
  cmp -s <(unstamp "$dir/linux/WENDLO.LOG") <(unstamp "$dir/windows/WENDLO.LOG") \
    || fail "$name: WENDLO.LOG differs"
  [[ $(wc -l <"$dir/windows.err") -le 1 ]] || fail "$name: more than one line on standard error"
  # Standard error: nothing after 0; otherwise the Linux run's one line, the directory
  # looked in spelt as each host spells it.
  if [[ $windows_code == 0 ]]; then
    [[ ! -s "$dir/windows.err" ]] || fail "$name: standard error after exit 0"
  else
    local here='s/ in [^;(]*(linux|windows)([ ;])/ in DIR\2/'
    cmp -s <(sed -E "$here" "$dir/linux.err") <(tr -d '\r' <"$dir/windows.err" | sed -E "$here") \
      || fail "$name: standard error differs: $(cat "$dir/windows.err")"
    grep -q "^wendlo: .*; exit $windows_code: " "$dir/windows.err" || fail "$name: no line of why on standard error"
  fi
  echo "$name: exit code $linux_code on both"
}

mkdir -p "$work"/{grant,alert,missing,fragment}/seed
"$make_board" --seed 5 --users 60 --user "JANE ROE|Jane Roe|age=34|" --user "KID|Kid|age=9|" \
  --out "$work/grant/seed/USER.LST"
compare grant A 18
(cd "$work/grant/seed" && "$linux_preview" A 18 --csv >../linux.csv && "$linux_preview" A 18 >../linux.table)
(cd "$work/grant/seed" && wine "$windows_preview" A 18 --csv >../windows.csv &&
  wine "$windows_preview" A 18 >../windows.table) || fail "preview: wendlo-preview.exe failed"
# The same CSV, after the UTF-8 byte-order mark a spreadsheet on Windows needs.
cmp -s <(printf '\xEF\xBB\xBF'; cat "$work/grant/linux.csv") "$work/grant/windows.csv" || fail "preview: the CSV differs"
[[ $(head -c 3 "$work/grant/linux.csv") != $'\xEF\xBB\xBF' ]] || fail "preview: a byte-order mark on Linux"
cmp -s "$work/grant/linux.table" <(tr -d '\r' <"$work/grant/windows.table") || fail "preview: the table differs"
grep -q "would be given" "$work/grant/windows.csv" || fail "preview: no user would be given the flag"
echo "preview: the same rows on both"

# wendlo-undo.exe on the Linux run's files, beside the Linux wendlo-undo on a copy: the
# same listing and report (line ends aside), the same USER.LST, the run's before-image.
for side in linux windows; do cp -r "$work/grant/linux" "$work/grant/undo-$side"; done
(cd "$work/grant/undo-linux" && "$linux_undo" >../undo-linux.list && "$linux_undo" last --apply >../undo-linux.apply) \
  || fail "undo: the Linux wendlo-undo failed"
(cd "$work/grant/undo-windows" && wine "$windows_undo" >../undo-windows.list &&
  wine "$windows_undo" last --apply >../undo-windows.apply) || fail "undo: wendlo-undo.exe failed"
cmp -s "$work/grant/undo-linux.list" <(tr -d '\r' <"$work/grant/undo-windows.list") || fail "undo: the listing differs"
cmp -s <(sed -E 's/[0-9]{2}:[0-9]{2}:[0-9]{2}//' "$work/grant/undo-linux.apply") \
  <(tr -d '\r' <"$work/grant/undo-windows.apply" | sed -E 's/[0-9]{2}:[0-9]{2}:[0-9]{2}//') || fail "undo: the report differs"
cmp -s "$work/grant/undo-windows/USER.LST" "$work/grant/seed/USER.LST" || fail "undo: USER.LST is not as before the run"
cmp -s "$work/grant/undo-linux/USER.LST" "$work/grant/undo-windows/USER.LST" || fail "undo: USER.LST differs"
cmp -s <(unstamp "$work/grant/undo-linux/WENDLO.LOG") <(unstamp "$work/grant/undo-windows/WENDLO.LOG") \
  || fail "undo: WENDLO.LOG differs"
echo "undo: the same listing, report and files on both"
cp "$work/grant/seed/USER.LST" "$work/alert/seed/"
compare alert A
compare missing A 18
"$make_board" --seed 6 --users 3 --fragment 100 --out "$work/fragment/seed/USER.LST"
compare fragment A 18
grep -q "Runtime error 100 at UserFilePass.Read." "$work/fragment/windows.out" \
  || fail "fragment: the runtime error report"

# The command line as cmd is given it, quotes and all, read as DOS reads its tail: from
# a batch file, `wendlo.exe A "18"` meets the age's alert (exit 1) as WENDLO.COM does,
# where the C runtime's argv would have run it with 18; the Linux run beside it is given
# the quotes as DOS hands them over. A quoted path with blanks to wendlo.exe still runs.
dir="$work/quoted"
mkdir -p "$dir/My Board" "$dir/linux"
cp "$work/grant/seed/USER.LST" "$dir/My Board/"
cp "$work/grant/seed/USER.LST" "$dir/linux/"
cp "$windows" "$dir/My Board/"
printf '@wendlo.exe A "18" > quoted.out\r\n@echo %%ERRORLEVEL%% >quoted.code\r\n' >"$dir/My Board/quoted.bat"
(cd "$dir/My Board" && wine cmd /c quoted.bat >/dev/null 2>&1) || true
code=0
(cd "$dir/linux" && "$linux" A '"18"' >quoted.out 2>/dev/null) || code=$?
[[ $(tr -d '\r\n ' <"$dir/My Board/quoted.code") == 1 && $code == 1 ]] \
  || fail "quoted: exit codes $(tr -d '\r\n' <"$dir/My Board/quoted.code") and $code, not 1"
grep -q "Invalid Age!" "$dir/My Board/quoted.out" || fail "quoted: no age alert"
cmp -s "$dir/linux/quoted.out" <(tr -d '\r' <"$dir/My Board/quoted.out") || fail "quoted: the screens differ"
cmp -s "$dir/My Board/USER.LST" "$work/grant/seed/USER.LST" || fail "quoted: USER.LST changed"
cmp -s <(unstamp "$dir/linux/WENDLO.LOG") <(unstamp "$dir/My Board/WENDLO.LOG") || fail "quoted: WENDLO.LOG differs"
rm "$dir/My Board/WENDLO.LOG"
printf '@"%s" A 18 > spaced.out\r\n@echo %%ERRORLEVEL%% >spaced.code\r\n' "$(winepath -w "$dir/My Board/wendlo.exe")" \
  >"$dir/My Board/spaced.bat"
(cd "$dir/My Board" && wine cmd /c spaced.bat >/dev/null 2>&1) || true
[[ $(tr -d '\r\n ' <"$dir/My Board/spaced.code") == 0 ]] || fail "quoted: a quoted path: exit code $(tr -d '\r' <"$dir/My Board/spaced.code")"
cmp -s "$dir/My Board/USER.LST" "$work/grant/linux/USER.LST" || fail "quoted: a quoted path: USER.LST is not the Linux run's"
echo "quoted: A \"18\" alerts with 1 as on DOS; a quoted path with blanks runs"

# The console: both programs in 80 x 25 tmux panes on the same board and day; the panes'
# cells (glyph, foreground, background) compared, mid-pass (both held up on record 3 by
# another program) and at the end.
socket="$work/tmux.sock"
console() {  # name: $work/console/NAME/{linux,windows}
  local dir="$work/console/$1"
  for side in linux windows; do
    mkdir -p "$dir/$side"
    cp "$work/grant/seed/USER.LST" "$dir/$side/"
  done
}
pane() {  # window, directory, command
  local script="$work/$1.sh"
  printf 'cd %q && %s; echo EXIT=$?; sleep 60\n' "$2" "$3" >"$script"
  if tmux -S "$socket" has-session 2>/dev/null; then
    tmux -S "$socket" new-window -d -n "$1" "bash --noprofile --norc $script"
  else
    tmux -S "$socket" -f /dev/null new-session -d -s t -n "$1" -x 80 -y 25 -e TERM=xterm-256color \
      -e WINEPREFIX="$WINEPREFIX" -e WINEDEBUG=-all "bash --noprofile --norc $script"
  fi
}
cells() { tmux -S "$socket" capture-pane -p -e -t "$1" | "$pane_cells"; }
wait_pane() {  # window, text
  for _ in $(seq 1 300); do
    tmux -S "$socket" capture-pane -p -t "$1" | grep -q -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
console held
"$hold_record" "$work/console/held/linux/USER.LST" 3 6000 >"$work/held.linux" &
holders=$!
wine "$hold_record_exe" "$work/console/held/windows/USER.LST" 3 9000 >"$work/held.windows" &
holders="$holders $!"
for _ in $(seq 1 100); do grep -q locked "$work/held.linux" && grep -q locked "$work/held.windows" && break; sleep 0.1; done
pane linux-held "$work/console/held/linux" "$(printf %q "$linux") A 18"
pane windows-held "$work/console/held/windows" "wine $(printf %q "$windows") A 18"
if wait_pane linux-held "User Name:" && wait_pane windows-held "User Name:"; then
  sleep 0.5
  cmp -s <(cells linux-held) <(cells windows-held) || { fail "console: the screens differ mid-pass"; diff <(cells linux-held) <(cells windows-held) | grep "^>" | head -2 || true; }
else
  fail "console: a pass held up on record 3 was not shown"
fi
# shellcheck disable=SC2086
wait $holders 2>/dev/null || true
# The last screen as the console holds it: console_cells.exe, run after wendlo.exe in the
# same console, reads its cells (wine's renderer of a console in a terminal shows the
# first glyph after a coloured blank at the start of a row in the terminal's own colour,
# though the console's cell holds the program's colour byte).
console end
pane windows-end "$work/console/end/windows" \
  "wine cmd /c \"$(winepath -w "$windows") A 18 & $(winepath -w "$(dirname "$windows")/console_cells.exe") > cells.txt\""
if wait_pane linux-held "EXIT=" && wait_pane windows-held "EXIT=" && wait_pane windows-end "EXIT="; then
  cmp -s <(tmux -S "$socket" capture-pane -p -t linux-held | head -n 22) \
    <(tmux -S "$socket" capture-pane -p -t windows-held | head -n 22) || fail "console: the last screens differ"
  cmp -s <(cells linux-held | head -n 22) <(head -n 22 "$work/console/end/windows/cells.txt") \
    || { fail "console: the last screen's cells differ"; diff <(cells linux-held | head -n 22) <(head -n 22 "$work/console/end/windows/cells.txt") | head -4 || true; }
  tmux -S "$socket" capture-pane -p -t windows-held | grep -q "EXIT=0" || fail "console: the run did not end with 0"
else
  fail "console: a run did not end"
fi
# NO_COLOR: every cell of the console in its own colours, as the Linux run's on a
# terminal, the same glyphs at the same places.
console plain
pane linux-plain "$work/console/plain/linux" "NO_COLOR=1 $(printf %q "$linux") A 18"
pane windows-plain "$work/console/plain/windows" \
  "NO_COLOR=1 wine cmd /c \"$(winepath -w "$windows") A 18 & $(winepath -w "$(dirname "$windows")/console_cells.exe") > cells.txt\""
if wait_pane linux-plain "EXIT=" && wait_pane windows-plain "EXIT="; then
  cmp -s <(cells linux-plain | head -n 22) <(head -n 22 "$work/console/plain/windows/cells.txt") \
    || { fail "console: the cells without colour differ"; diff <(cells linux-plain | head -n 22) <(head -n 22 "$work/console/plain/windows/cells.txt") | head -4 || true; }
  [[ -z "$(cells linux-plain | head -n 22 | grep -o '[^|]*|' | grep -vE '(7/0|0/0)[|]$' | head -1)" ]] \
    || fail "console: a cell in colour without colour"
else
  fail "console: a run without colour did not end"
fi
tmux -S "$socket" kill-server 2>/dev/null || true
echo "console: the same cells mid-pass and on the last screen, and without colour"

# Standard output closed: the run completes, as on Linux.
mkdir -p "$work/closed"
cp "$work/grant/seed/USER.LST" "$work/closed/"
code=0
(cd "$work/closed" && wine "$windows" A 18 >&- 2>/dev/null) || code=$?
[[ $code == 0 ]] || fail "closed standard output: exit code $code"
grep -q "Finished!" "$work/closed/WENDLO.LOG" || fail "closed standard output: no Finished!"
echo "closed standard output: exit code $code"

# The companions refuse a standard output that is closed (29) or that is a file of the
# board (1, by volume serial and file index: named another way too), and leave it as it
# was. The undo's CSV starts with the byte-order mark too.
dir="$work/companions"
mkdir -p "$dir/old"
cp "$work/grant/linux/USER.LST" "$work/grant/linux/WENDLO.LOG" "$dir/"
cp "$dir/WENDLO.LOG" "$dir/old/WENDLO.LOG.1"
sums() { (cd "$dir" && cat USER.LST WENDLO.LOG old/WENDLO.LOG.1 | md5sum); }
refused() {  # code, command, redirection
  local code=0 before
  before=$(sums)
  (cd "$dir" && eval "wine $2 $3" 2>"$dir/err") || code=$?
  [[ $code == "$1" ]] || fail "companions: $2 $3: exit code $code, not $1"
  [[ $(sums) == "$before" ]] || fail "companions: $2 $3: a file of the board changed"
}
refused 1 "$(printf %q "$windows_preview") A 18" ">> USER.LST"
grep -q "standard output is USER.LST, the user file: refused" "$dir/err" || fail "companions: the preview's refusal"
refused 1 "$(printf %q "$windows_preview") A 18 --csv" ">> ./WENDLO.LOG"
refused 29 "$(printf %q "$windows_preview") A 18" ">&-"
refused 1 "$(printf %q "$windows_undo") --log 'old\\WENDLO.LOG.1' 1 --apply" ">> old/WENDLO.LOG.1"
grep -q "standard output is old.WENDLO.LOG.1, the log: refused" "$dir/err" || fail "companions: the undo's refusal"
refused 1 "$(printf %q "$windows_undo") --log 'old\\WENDLO.LOG.1' 1 --apply" ">> WENDLO.LOG"
refused 29 "$(printf %q "$windows_undo") 1 --apply" ">&-"
(cd "$dir" && wine "$windows_undo" 1 --csv >undo.csv) || fail "companions: the undo's CSV"
[[ $(head -c 3 "$dir/undo.csv") == $'\xEF\xBB\xBF' ]] || fail "companions: no byte-order mark before the undo's CSV"
echo "companions: output into the board's files and a closed output refused"

# A second run while the first runs: 32 at UserFile.Hold (the byte of USER.LST the first
# holds), before the log is looked at, the files untouched by it.
mkdir -p "$work/twice"
"$make_board" --seed 8 --users 200 --out "$work/twice/USER.LST"
# The first run waits for record 3, which another program holds a while.
wine "$hold_record_exe" "$work/twice/USER.LST" 3 4000 >"$work/held.twice" &
holder=$!
for _ in $(seq 1 100); do grep -q locked "$work/held.twice" && break; sleep 0.1; done
(cd "$work/twice" && wine "$windows" A 18 >first.out 2>&1) &
first=$!
for _ in $(seq 1 100); do grep -q " #2 - Age" "$work/twice/WENDLO.LOG" 2>/dev/null && break; sleep 0.1; done
code=0
(cd "$work/twice" && wine "$windows" A 18 >second.out 2>&1) || code=$?
wait "$first" || fail "two runs: the first run failed"
wait "$holder" 2>/dev/null || true
[[ $code == 32 ]] || fail "two runs: the second run's exit code is $code, not 32"
grep -q "Runtime error 32 at UserFile.Hold." "$work/twice/second.out" || fail "two runs: the second run's report"
grep -q "Creating Log File" "$work/twice/second.out" && fail "two runs: the second run made the log again"
[[ $(grep -c "Started!" "$work/twice/WENDLO.LOG") == 1 ]] || fail "two runs: the second run wrote to the log"
echo "two runs: the second stopped with $code"

# wendlo.exe under wine and the Linux wendlo on one board, each way round, the log
# rotated (renamed away) before the second starts: the second stops with 32 at
# UserFile.Hold, the byte both hosts lock, and makes no log; the first finishes.
for first_side in linux windows; do
  dir="$work/pair-$first_side"
  mkdir -p "$dir"
  "$make_board" --seed 8 --users 200 --out "$dir/USER.LST"
  if [[ $first_side == linux ]]; then
    "$hold_record" "$dir/USER.LST" 3 4000 >"$dir/held" &
  else
    wine "$hold_record_exe" "$dir/USER.LST" 3 6000 >"$dir/held" &
  fi
  holder=$!
  for _ in $(seq 1 100); do grep -q locked "$dir/held" && break; sleep 0.1; done
  if [[ $first_side == linux ]]; then
    (cd "$dir" && "$linux" A 18 >first.out 2>&1) &
  else
    (cd "$dir" && wine "$windows" A 18 >first.out 2>&1) &
  fi
  first=$!
  for _ in $(seq 1 200); do grep -q " #2 - Age" "$dir/WENDLO.LOG" 2>/dev/null && break; sleep 0.1; done
  mv "$dir/WENDLO.LOG" "$dir/WENDLO.LOG.1"
  code=0
  if [[ $first_side == linux ]]; then
    (cd "$dir" && wine "$windows" A 18 >second.out 2>&1) || code=$?
  else
    (cd "$dir" && "$linux" A 18 >second.out 2>&1) || code=$?
  fi
  [[ -e "$dir/WENDLO.LOG" ]] && second_log=yes || second_log=no
  wait "$first" || fail "$first_side first: the first run failed"
  wait "$holder" 2>/dev/null || true
  [[ $code == 32 ]] || fail "$first_side first: the second run's exit code is $code, not 32"
  grep -q "Runtime error 32 at UserFile.Hold." "$dir/second.out" || fail "$first_side first: the second run's report"
  [[ $second_log == no ]] || fail "$first_side first: the second run made a log"
  [[ $(grep -c "Started!" "$dir/WENDLO.LOG.1") == 1 ]] || fail "$first_side first: the second run wrote to the log"
  grep -q "Finished!" "$dir"/WENDLO.LOG* || fail "$first_side first: no Finished!"
  echo "$first_side first, the other beside it: the second stopped with $code"
done

# The help words on Windows: --help, /? and --version answer on standard output with
# exit 0 and write no file, for the three programs.
mkdir -p "$work/help"
for exe in "$windows" "$windows_preview" "$windows_undo"; do
  for word in --help /? --version; do
    code=0
    (cd "$work/help" && wine "$exe" "$word" >../help.out 2>../help.err) || code=$?
    name=$(basename "$exe" .exe)
    [[ $code == 0 ]] || fail "help: $name $word: exit code $code"
    if [[ $word == --version ]]; then
      grep -q "^$name " "$work/help.out" || fail "help: $name $word: no version"
    else
      grep -q "^Usage: $name " "$work/help.out" || fail "help: $name $word: no usage"
    fi
    [[ -z "$(ls -A "$work/help")" ]] || fail "help: $name $word wrote a file"
  done
done
echo "help: --help, /? and --version answer for the three programs"

# A record another program keeps locked for good: waited for 10 s, then 33.
mkdir -p "$work/locked"
cp "$work/grant/seed/USER.LST" "$work/locked/"
wine "$hold_record_exe" "$work/locked/USER.LST" 2 20000 >"$work/held.locked" &
holder=$!
for _ in $(seq 1 100); do grep -q locked "$work/held.locked" && break; sleep 0.1; done
code=0
start=$(date +%s)
(cd "$work/locked" && wine "$windows" A 18 >out 2>&1) || code=$?
took=$(( $(date +%s) - start ))
kill "$holder" 2>/dev/null || true
[[ $code == 33 ]] || fail "a locked record: exit code $code, not 33"
((took >= 10)) || fail "a locked record: waited $took s, not 10"
grep -q "Runtime error 33 at UserFilePass.Lock." "$work/locked/WENDLO.LOG" || fail "a locked record: the log's reason"
echo "a locked record: exit code $code after $took s"

# The console window closed during a pause: the hangup is taken, the log gets its reason
# and Halted!, and the handler lets the process go only after the ending.
mkdir -p "$work/close"
cp "$work/grant/seed/USER.LST" "$work/close/"
# (Wine itself now and then loses its server connection as such a process ends, "wine
# client error: recvmsg": that attempt, and only that, is made again.)
for attempt in 1 2; do
  cp "$work/grant/seed/USER.LST" "$work/close/" && rm -f "$work/close/WENDLO.LOG"
  code=0
  (cd "$work/close" && wine "$(dirname "$windows")/close_event.exe" >out 2>err) || code=$?
  ((code != 0)) && grep -q "^wine client error" "$work/close/err" && ((attempt == 1)) && continue
  break
done
((code == 0)) || fail "close: $(cat "$work/close/err")"
echo "close: $(cat "$work/close/err")"

((failures == 0)) || { echo "$failures comparisons failed"; exit 1; }
echo "wine test passed"
