#!/usr/bin/env bash
# Builds everything and runs every test: the Linux suite, the sanitizer
# suite (the Linux suite again under ASan and UBSan, and a short run of every
# fuzz target), then the Windows x86-64 and Windows i386 suites (cross-built
# with MinGW-w64, run under Wine). When the Linux and both Windows suites
# ran and passed, it then makes the release bundles (scripts/release.sh, into
# dist/) and tests them as unpacked (the tests labelled "bundle").
# Usage: scripts/test.sh [preset...]
#   (default: release sanitize windows-x64 windows-x86)
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(release sanitize windows-x64 windows-x86)
deps=(zip unzip)
for p in "${presets[@]}"; do
  case $p in
    windows-*) deps+=(--mingw --wine) ;;
    sanitize) deps+=(--sanitize) ;;
  esac
done
scripts/deps.sh "${deps[@]}"
failed=()
for p in "${presets[@]}"; do
  echo "=== $p"
  if ! { cmake --preset "$p" >/dev/null && cmake --build --preset "$p" && ctest --preset "$p" -LE bundle; }; then
    failed+=("$p")
  fi
  # The short run of every side-by-side benchmark: times printed, no
  # thresholds; it fails only when the program does (some cases first check
  # that both sides give the same results).
  if [ "$p" = release ] && [ -x build/release/bench/all/bench_all ]; then
    echo "=== benchmarks, short run (times only)"
    build/release/bench/all/bench_all --quick --benchmark_color=false || failed+=(benchmarks)
  fi
done
# Every build of a plug-in gives the same bits: compare the digests the
# suites just wrote, when all three ran (and the clang build of the sanitizer
# suite, when it ran too).
ran() { [[ " ${presets[*]} " == *" $1 "* ]]; }
if [ ${#failed[@]} -eq 0 ] && ran release && ran windows-x64 && ran windows-x86; then
  builds=(build/release build/windows-x64 build/windows-x86)
  if ran sanitize; then builds+=(build/sanitize); fi
  echo "=== digests of the builds: ${builds[*]}"
  scripts/compare_digests.sh "${builds[@]}" || failed+=(digests)
fi
# The release bundles, made from the builds just tested, then each unpacked
# and run the way a user gets it.
if [ ${#failed[@]} -eq 0 ] && ran release && ran windows-x64 && ran windows-x86; then
  echo "=== release bundles (scripts/release.sh)"
  if scripts/release.sh; then
    for p in "${presets[@]}"; do
      [ "$p" = sanitize ] && continue
      echo "=== bundle tests: $p"
      MEX_REQUIRE_BUNDLES=1 ctest --preset "$p" -L bundle || failed+=("bundles-$p")
    done
  else
    failed+=(release)
  fi
fi
if [ ${#failed[@]} -ne 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
