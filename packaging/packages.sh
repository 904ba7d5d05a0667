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
cmake --build --preset default --target wendlo wendlo-preview wendlo-undo manual_pages
cmake --workflow --preset windows
cmake --workflow --preset dos
for tree in default windows dos; do
  (cd "build/$tree" && cpack -B "$PWD/../packages/.$tree" >/dev/null)
  find "$out/.$tree" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \) -exec mv {} "$out/" \;
  rm -rf "$out/.$tree"
done
# The DOS zip's name is one DOS can hold, in DOS's own capitals: WENDL110.ZIP.
for zip in "$out"/WENDL*.zip; do mv "$zip" "${zip%.zip}.ZIP"; done
compgen -G "$out/WENDL*.ZIP" >/dev/null || { echo "the DOS zip was not made"; exit 1; }
(cd "$out" && sha256sum -- *.deb *.zip *.ZIP > SHA256SUMS)
ls -l "$out"
