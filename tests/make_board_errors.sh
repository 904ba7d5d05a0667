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
# A birth year the record's word cannot hold (1900 to 2027) is refused, never wrapped;
# the years at either end are stored as they are.
for args in "--user X|y|1850-01-01|" "--user X|y|2200-01-01|" "--user X|y|1899-12-31|" "--user X|y|2028-01-01|" \
            "--today 2026-06-01 --user X|y|age=127|" "--today 2107-06-01 --user X|y|age=5|"; do
  rm -f "$out/USER.LST"
  # shellcheck disable=SC2086
  message=$("$make_board" $args --out "$out/USER.LST" 2>&1)
  code=$?
  if [[ $code -ne 2 || $message != *"outside 1900 to 2027"* || -e "$out/USER.LST" ]]; then
    echo "make_board $args: exit code $code, said: $message"
    status=1
  fi
done
birth_word() { od -An -tx2 -j $((585 + 492)) -N 2 "$out/USER.LST" | tr -d ' '; }
for pair in "1900-01-01 0021" "2027-12-31 ff9f"; do
  rm -f "$out/USER.LST"
  "$make_board" --user "X|y|${pair% *}|" --out "$out/USER.LST" || status=1
  [[ $(birth_word) == "${pair#* }" ]] || { echo "${pair% *}: birth word $(birth_word), not ${pair#* }"; status=1; }
done
rm -f "$out/USER.LST"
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
