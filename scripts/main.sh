#!/usr/bin/env bash
# The main job: builds every plug-in into build/release/mex and lists them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
echo
echo "Plug-ins in build/release/mex:"
ls -l build/release/mex/*.mex* 2>/dev/null || echo "(none built)"
