#!/usr/bin/env bash
# Builds the packages, each from its host's build tree, into build/packages with their
# SHA256SUMS: the Debian packages (deb for amd64; deb-arm64 and deb-armhf, cross builds
# for 64- and 32-bit ARM), the Windows zip (windows, a MinGW-w64 cross build) and the
# DOS zip (dos).
#
#   packaging/packages.sh [deb|deb-arm64|deb-armhf|windows|dos]...   (all when none is named)
#
# The Debian packages carry WENDLO.COM, so they need the DOS build's tools too.
#
# For a package whose tools are missing it names the Debian packages to install and
# fails; with none named, every one of them must be built.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/packages

wanted=("$@")
((${#wanted[@]})) || wanted=(deb deb-arm64 deb-armhf windows dos)
for package in "${wanted[@]}"; do
  case $package in deb|deb-arm64|deb-armhf|windows|dos) ;;
    *) echo "packages.sh: no package \"$package\" (deb, deb-arm64, deb-armhf, windows, dos)"; exit 2 ;;
  esac
done

# missing PACKAGE COMMAND-OR-FILE DEBIAN-PACKAGE...: says what to install when the
# command or file is not there.
lacking=()
need() {
  local what=$1; shift
  if [[ $what == /* ]]; then [[ -e $what ]] && return; else command -v "$what" >/dev/null && return; fi
  lacking+=("$@")
}
need_dos() {
  need clang clang; need ld.lld lld; need llvm-objcopy llvm
  need /usr/lib/gcc/x86_64-linux-gnu/12/32/libstdc++.a lib32stdc++-12-dev
  need /usr/include/x86_64-linux-gnu/gnu/stubs-32.h libc6-dev-i386
}
for package in "${wanted[@]}"; do
  need cmake cmake
  need ninja ninja-build
  case $package in
    deb) need g++ g++; need /usr/include/zlib.h zlib1g-dev; need dpkg-shlibdeps dpkg-dev; need gzip gzip; need_dos ;;
    deb-arm64) need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu; need /usr/lib/aarch64-linux-gnu/libz.so zlib1g-dev:arm64
               need dpkg-shlibdeps dpkg-dev; need qemu-aarch64-static qemu-user-static; need gzip gzip; need_dos ;;
    deb-armhf) need arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf; need /usr/lib/arm-linux-gnueabihf/libz.so zlib1g-dev:armhf
               need dpkg-shlibdeps dpkg-dev; need qemu-arm-static qemu-user-static; need gzip gzip; need_dos ;;
    windows) need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
             need /usr/x86_64-w64-mingw32/lib/libz.a libz-mingw-w64-dev; need groff groff-base ;;
    dos) need_dos ;;
  esac
done
if ((${#lacking[@]})); then
  mapfile -t unique < <(printf '%s\n' "${lacking[@]}" | sort -u)
  # A package of another architecture (zlib1g-dev:arm64) needs that architecture added.
  mapfile -t architectures < <(printf '%s\n' "${unique[@]}" | sed -n 's/.*://p' | sort -u)
  first=
  for architecture in "${architectures[@]}"; do first+="dpkg --add-architecture $architecture; "; done
  [[ -z $first ]] || first+="apt-get update; "
  echo "packages.sh: to build ${wanted[*]}, install first: ${first}apt-get install ${unique[*]}"
  exit 1
fi

mkdir -p "$out"
for package in "${wanted[@]}"; do
  unset WENDLO_DEBIAN_PACKAGE WENDLO_DOS_KIT
  # A Debian package's WENDLO.COM and README.TXT, from the DOS tree.
  if [[ $package == deb* ]]; then
    cmake --workflow --preset dos
    export WENDLO_DOS_KIT=$PWD/build/dos
  fi
  case $package in
    deb)
      # From the default tree (the programs and their manual pages; the tests install
      # nothing), with the lintian override only the Debian package holds.
      [[ -f build/default/CMakeCache.txt ]] || cmake --preset default >/dev/null
      cmake --build build/default --target wendlo wendlo-preview wendlo-undo manual_pages
      export WENDLO_DEBIAN_PACKAGE=1
      tree=default ;;
    deb-arm64|deb-armhf)
      # The ARM trees of the cross presets (their tests run under qemu-user).
      tree=${package#deb-}
      [[ -f build/$tree/CMakeCache.txt ]] || cmake --preset "$tree" >/dev/null
      cmake --build "build/$tree" --target wendlo wendlo-preview wendlo-undo manual_pages
      export WENDLO_DEBIAN_PACKAGE=1 ;;
    windows) cmake --workflow --preset windows; tree=windows ;;
    dos) cmake --workflow --preset dos; tree=dos ;;
  esac
  rm -rf "$out/.$tree"
  (cd "build/$tree" && cpack -B "$PWD/../packages/.$tree" >/dev/null)
  find "$out/.$tree" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \) -exec mv {} "$out/" \;
  rm -rf "$out/.$tree"
  # The DOS zip's name is one DOS can hold, in DOS's own capitals: WENDL110.ZIP.
  if [[ $package == dos ]]; then
    for zip in "$out"/WENDL*.zip; do mv "$zip" "${zip%.zip}.ZIP"; done
    compgen -G "$out/WENDL*.ZIP" >/dev/null || { echo "the DOS zip was not made"; exit 1; }
  fi
done
(cd "$out" && rm -f SHA256SUMS && sha256sum -- $(ls | grep -E '\.(deb|zip|ZIP)$') > SHA256SUMS)
ls -l "$out"
