#!/usr/bin/env bash
# The main job: builds the plug-ins for Linux (build/release/mex, for MATLAB)
# and for GNU Octave (build/release/octave), then runs the image pipeline
# demo/main_job.m in Octave on a photograph; it writes its pictures into
# build/pipeline/<photo name>/ and names them.
# Usage: scripts/main.sh [--windows] [--full] [PHOTO]
#   PHOTO      any image file Octave reads (PNG, JPEG, TIFF, ...; colour or
#              grey); default demo/data/coffee.png
#   --full     works on the photo at its own size; otherwise it is shrunk
#              by a whole factor to at most 400 pixels on its long side
#   --windows  also cross-builds the Windows plug-ins into
#              build/windows-x64/mex and build/windows-x86/mex
set -euo pipefail
usage() { echo "usage: scripts/main.sh [--windows] [--full] [PHOTO]" >&2; exit 2; }
windows=0
max_side=400
photo=
for arg in "$@"; do
  case $arg in
    --windows) windows=1 ;;
    --full) max_side=Inf ;;
    -*) usage ;;
    *) [ -z "$photo" ] || usage; photo=$arg ;;
  esac
done
if [ -n "$photo" ]; then
  if [ ! -e "$photo" ]; then
    echo "scripts/main.sh: no such file: $photo" >&2
    exit 1
  fi
  if [ ! -f "$photo" ] || [ ! -r "$photo" ]; then
    echo "scripts/main.sh: not a readable file: $photo" >&2
    exit 1
  fi
  photo=$(realpath "$photo")
fi
cd "$(dirname "$0")/.."
[ -n "$photo" ] || photo=$PWD/demo/data/coffee.png
name=$(basename "$photo")
name=${name%.*}
outdir=$PWD/build/pipeline/$name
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
# The file names reach Octave through the environment, whatever they hold.
MAIN_JOB_PHOTO=$photo MAIN_JOB_OUT=$outdir MAIN_JOB_MAX_SIDE=$max_side \
  octave-cli --no-gui --norc --quiet --eval "addpath('$PWD/build/release/octave', '$PWD/demo'); main_job(getenv('MAIN_JOB_OUT'), struct('photo', getenv('MAIN_JOB_PHOTO'), 'max_side', str2double(getenv('MAIN_JOB_MAX_SIDE'))));"
