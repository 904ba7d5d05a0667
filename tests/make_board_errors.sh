#!/usr/bin/env bash
# make_board with bad values: exit code 2 and a line naming the option, never an abort.
set -u
make_board=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for args in "--users -5" "--users x" "--users 99999999999" "--fragment 600" "--fragment -1" \
            "--user NAME|Real|age=x|" "--user NAME|Real|age=500|" "--user NAME|Real|word=0x1FFFF|"; do
  # shellcheck disable=SC2086
  message=$("$make_board" $args --out "$out/USER.LST" 2>&1)
  code=$?
  if [[ $code -ne 2 || $message != make_board:* ]]; then
    echo "make_board $args: exit code $code, said: $message"
    status=1
  fi
done
for args in "--today 2026-13-40" "--today 2026-02-30" "--users 3"; do
  # shellcheck disable=SC2086
  message=$("$make_board" $args 2>&1)  # the last: no --out
  code=$?
  if [[ $code -ne 2 || $message != make_board:* ]]; then
    echo "make_board $args: exit code $code, said: $message"
    status=1
  fi
done
"$make_board" --help | grep -q "^Usage: make_board --out FILE" || { echo "make_board --help: no usage"; status=1; }
"$make_board" --users 3 --user "NAME|Real|age=30|" --fragment 10 --out "$out/USER.LST" || status=1
[[ $(stat -c %s "$out/USER.LST") -eq $((5 * 585 + 10)) ]] || { echo "a good board has the wrong size"; status=1; }
# A file that is there is never replaced without --force.
cp "$out/USER.LST" "$out/kept"
if "$make_board" --users 1 --out "$out/USER.LST" 2>/dev/null; then echo "an existing file was replaced"; status=1; fi
cmp -s "$out/USER.LST" "$out/kept" || { echo "the existing file changed"; status=1; }
"$make_board" --users 1 --force --out "$out/USER.LST" || status=1
[[ $(stat -c %s "$out/USER.LST") -eq $((2 * 585)) ]] || { echo "--force did not replace the file"; status=1; }
exit $status
