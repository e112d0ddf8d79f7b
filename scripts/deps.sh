#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, when missing.
# Usage: scripts/deps.sh [--mingw] [--wine] [--sanitize] [--clang] [--aarch64] [extra-package...]
#   --mingw  the MinGW-w64 cross compilers for the Windows builds, and
#            GoogleTest's sources to build their tests
#   --wine   Wine, 64- and 32-bit, to run the Windows tests (adds the i386
#            architecture to dpkg)
#   --sanitize  clang with its sanitizer and libFuzzer runtimes, and LLVM's
#            symbolizer, for the sanitize preset and the fuzz targets
#   --clang  clang, for the release-clang preset
#   --aarch64  the aarch64 cross compiler, qemu-user to run its tests, and
#            GoogleTest's sources to build them
set -euo pipefail
packages=(cmake make g++ binutils libgtest-dev libbenchmark-dev nlohmann-json3-dev valgrind
  octave liboctave-dev)
i386=0
while [ $# -gt 0 ]; do
  case $1 in
    --mingw) packages+=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 googletest) ;;
    --wine) packages+=(wine wine64 wine32:i386); i386=1 ;;
    --sanitize) packages+=(clang libclang-rt-dev llvm) ;;
    --clang) packages+=(clang) ;;
    --aarch64) packages+=(g++-aarch64-linux-gnu qemu-user googletest) ;;
    *) packages+=("$1") ;;
  esac
  shift
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
add_i386=0
if [ $i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then add_i386=1; fi
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo -n "Run as root: " >&2
  [ $add_i386 -eq 1 ] && echo -n "dpkg --add-architecture i386 && " >&2
  echo "apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
[ $add_i386 -eq 1 ] && dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
