#!/usr/bin/env bash
# Compares the plug-in digests of several builds (<build>/plugin_digests.txt,
# written by the plugin_digests test of each): every call must give the same
# digest in every build.
# Usage: scripts/compare_digests.sh BUILD_DIR...
set -euo pipefail
files=()
for d in "$@"; do
  [ -f "$d/plugin_digests.txt" ] || { echo "no $d/plugin_digests.txt: run its tests first" >&2; exit 1; }
  files+=("$d/plugin_digests.txt")
done
awk -v builds=${#files[@]} '
  { sub(/\r$/, ""); i = index($0, ": "); key = substr($0, 1, i - 1); value = substr($0, i + 2)
    if (!(key in first)) { first[key] = value; order[++n] = key }
    else if (value != first[key]) bad[key] = 1
    seen[key]++; all[key] = all[key] "\n    " FILENAME ": " value }
  END {
    passed = failed = 0
    for (k = 1; k <= n; k++) {
      key = order[k]
      if (bad[key] || seen[key] != builds) { failed++; print "DIFFERS " key all[key] }
      else passed++
    }
    printf "digests: %d passed, %d failed\n", passed, failed
    exit failed != 0
  }' "${files[@]}"
