#!/usr/bin/env bash
# The main job: builds the plug-ins for Linux (build/release/mex, for MATLAB)
# and for GNU Octave (build/release/octave), then runs the image pipeline
# demo/main_job.m in Octave on a photograph; it writes its pictures into
# build/pipeline and names them.
# Usage: scripts/main.sh [--windows]
#   --windows  also cross-builds the Windows plug-ins into
#              build/windows-x64/mex and build/windows-x86/mex
set -euo pipefail
cd "$(dirname "$0")/.."
windows=0
for arg in "$@"; do
  case $arg in
    --windows) windows=1 ;;
    *) echo "usage: scripts/main.sh [--windows]" >&2; exit 2 ;;
  esac
done
plugins=(zonefuse centroidpass zudir lutwarp valspan)
if [ $windows -eq 1 ]; then scripts/deps.sh --mingw; else scripts/deps.sh; fi
cmake --preset release >/dev/null
targets=()
for p in "${plugins[@]}"; do targets+=("$p" "${p}_octave"); done
cmake --build --preset release --target "${targets[@]}"
presets=(release)
if [ $windows -eq 1 ]; then
  for p in windows-x64 windows-x86; do
    cmake --preset "$p" >/dev/null
    cmake --build --preset "$p" --target "${plugins[@]}"
    presets+=("$p")
  done
fi
echo
for p in "${presets[@]}"; do
  echo "Plug-ins in build/$p/mex:"
  ls -l build/"$p"/mex/*.mex* 2>/dev/null || echo "(none built)"
done
echo "Plug-ins for Octave in build/release/octave:"
ls -l build/release/octave/*.mex
echo
echo "=== The image pipeline (demo/main_job.m) in GNU Octave"
octave-cli --no-gui --norc --quiet --eval "addpath('$PWD/build/release/octave', '$PWD/demo'); main_job('$PWD/build/pipeline');"
