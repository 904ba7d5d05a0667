#!/usr/bin/env bash
# Builds the three packages, each from its host's build tree, into build/packages with
# their SHA256SUMS: the Debian package (Linux), the Windows zip (MinGW-w64 cross build)
# and the DOS zip.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/packages
rm -rf "$out"
mkdir -p "$out"
cmake --preset default >/dev/null
cmake --build --preset default --target wendlo wendlo-preview manual_pages
cmake --workflow --preset windows
cmake --workflow --preset dos
for tree in default windows dos; do
  (cd "build/$tree" && cpack -B "$PWD/../packages/.$tree" >/dev/null)
  find "$out/.$tree" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \) -exec mv {} "$out/" \;
  rm -rf "$out/.$tree"
done
(cd "$out" && sha256sum -- *.deb *.zip > SHA256SUMS)
ls -l "$out"
