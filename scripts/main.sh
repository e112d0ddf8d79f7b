#!/usr/bin/env bash
# The main job: builds every plug-in for Linux into build/release/mex and for
# Windows into build/windows-x64/mex and build/windows-x86/mex, and lists them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --mingw
for p in release windows-x64 windows-x86; do
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p"
done
echo
for p in release windows-x64 windows-x86; do
  echo "Plug-ins in build/$p/mex:"
  ls -l build/"$p"/mex/*.mex* 2>/dev/null || echo "(none built)"
done
