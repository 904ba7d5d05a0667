#!/usr/bin/env bash
# Every test command the guarantees and testing pages give names tests that exist: each
# pattern of a `--gtest_filter` matches at least one test of its binary.
#   tests/doc_filters_test.sh BUILD_DIR PAGE...
set -euo pipefail
build=$1
shift
status=0
while IFS=$'\t' read -r binary filter; do
  exe=$build/tests/$binary
  if [[ ! -x $exe ]]; then
    echo "$binary: no such test binary (in: $filter)"
    status=1
    continue
  fi
  IFS=: read -ra patterns <<< "$filter"
  for pattern in "${patterns[@]}"; do
    if [[ -z $("$exe" --gtest_list_tests --gtest_filter="$pattern" | grep '^  ' || true) ]]; then
      echo "$binary: no test matches '$pattern'"
      status=1
    fi
  done
done < <(grep -ho "build/default/tests/[a-z_]*_tests --gtest_filter='[^']*'" "$@" |
         sed -E "s|build/default/tests/([a-z_]+) --gtest_filter='([^']*)'|\1\t\2|" | sort -u)
exit $status
