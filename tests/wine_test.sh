#!/usr/bin/env bash
# wendlo.exe under wine against the Linux binary, on the same fixtures, output
# redirected: the same exit codes, the same USER.LST and WENDLO.LOG bytes (stamps aside)
# and the same screens.
# wendlo-preview.exe, beside wendlo.exe, is compared with the Linux wendlo-preview beside
# the Linux wendlo: the same CSV bytes and the same table (line ends aside).
#   tests/wine_test.sh LINUX_WENDLO WENDLO_EXE MAKE_BOARD
set -euo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
make_board=$(realpath "$3")
linux_preview="$(dirname "$linux")/wendlo-preview"
windows_preview="$(dirname "$windows")/wendlo-preview.exe"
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
  cmp -s "$dir/linux.out" "$dir/windows.out" || fail "$name: redirected output differs"
  for file in USER.LST; do
    if [[ -e "$dir/linux/$file" || -e "$dir/windows/$file" ]]; then
      cmp -s "$dir/linux/$file" "$dir/windows/$file" || fail "$name: $file differs"
    fi
  done
  cmp -s <(unstamp "$dir/linux/WENDLO.LOG") <(unstamp "$dir/windows/WENDLO.LOG") \
    || fail "$name: WENDLO.LOG differs"
  [[ $(wc -l <"$dir/windows.err") -le 1 ]] || fail "$name: more than one line on standard error"
  echo "$name: exit code $linux_code on both"
}

mkdir -p "$work"/{grant,alert,missing,fragment}/seed
"$make_board" --seed 5 --users 60 --user "JANE ROE|Jane Roe|age=34|" --user "KID|Kid|age=9|" \
  --out "$work/grant/seed/USER.LST"
compare grant A 18
(cd "$work/grant/seed" && "$linux_preview" A 18 --csv >../linux.csv && "$linux_preview" A 18 >../linux.table)
(cd "$work/grant/seed" && wine "$windows_preview" A 18 --csv >../windows.csv &&
  wine "$windows_preview" A 18 >../windows.table) || fail "preview: wendlo-preview.exe failed"
cmp -s "$work/grant/linux.csv" "$work/grant/windows.csv" || fail "preview: the CSV differs"
cmp -s "$work/grant/linux.table" <(tr -d '\r' <"$work/grant/windows.table") || fail "preview: the table differs"
grep -q "would be given" "$work/grant/windows.csv" || fail "preview: no user would be given the flag"
echo "preview: the same rows on both"
cp "$work/grant/seed/USER.LST" "$work/alert/seed/"
compare alert A
compare missing A 18
"$make_board" --seed 6 --users 3 --fragment 100 --out "$work/fragment/seed/USER.LST"
compare fragment A 18
grep -q "Runtime error 100 at UserFilePass.Read." "$work/fragment/windows.out" \
  || fail "fragment: the runtime error report"

((failures == 0)) || { echo "$failures comparisons failed"; exit 1; }
echo "wine test passed"
