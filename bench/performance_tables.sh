#!/usr/bin/env bash
# Regenerates the measured part of doc/performance.md's "Whole processes": two sittings
# of `pass_bench --whole` on 200,000, 2,000,000 and 4,000,000 users (about an hour on
# the machine that gave today's figures; USERS=... for other sizes), put between the
# section's two marker comments. The rest of the page is prose and stays as it is.
#
#   performance_tables.sh build/default/bench/pass_bench doc/performance.md
set -euo pipefail
bench=$(realpath "$1")
doc=$(realpath "$2")
users=${USERS:-200000,2000000,4000000}
begin='<!-- pass_bench --whole: from here -->'
end='<!-- pass_bench --whole: to here -->'
grep -qxF "$begin" "$doc" && grep -qxF "$end" "$doc" || { echo "$doc lacks the marker lines" >&2; exit 1; }
tables=$(mktemp)
trap 'rm -f "$tables"' EXIT
"$bench" --whole --users "$users" --sittings 2 >"$tables"
awk -v begin="$begin" -v end="$end" -v tables="$tables" '
  $0 == begin { print; while ((getline line < tables) > 0) print line; skip = 1; next }
  $0 == end { skip = 0 }
  !skip' "$doc" >"$doc.new"
mv "$doc.new" "$doc"
echo "$doc: tables regenerated"
