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
"$make_board" --users 3 --user "NAME|Real|age=30|" --fragment 10 --out "$out/USER.LST" || status=1
[[ $(stat -c %s "$out/USER.LST") -eq $((5 * 585 + 10)) ]] || { echo "a good board has the wrong size"; status=1; }
exit $status
