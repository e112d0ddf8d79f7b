#!/usr/bin/env bash
# Builds everything and runs every test: the Linux suite, the same build with
# clang, the sanitizer suite (the Linux suite again under ASan and UBSan, and
# a short run of every fuzz target), the Windows x86-64 and Windows i386
# suites (cross-built with MinGW-w64, run under Wine) and the Linux aarch64
# suite (cross-built, run under qemu-user); then checks that every build gave
# the same bits. When the Linux and both Windows suites ran and passed, it
# then makes the release bundles (scripts/release.sh, into dist/) and tests
# them as unpacked (the tests labelled "bundle").
# Usage: scripts/test.sh [preset...]
#   (default: release release-clang sanitize windows-x64 windows-x86 linux-aarch64)
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -eq 0 ] &&
  presets=(release release-clang sanitize windows-x64 windows-x86 linux-aarch64)
deps=(zip unzip)
for p in "${presets[@]}"; do
  case $p in
    windows-*) deps+=(--mingw --wine) ;;
    sanitize) deps+=(--sanitize) ;;
    release-clang) deps+=(--clang) ;;
    linux-aarch64) deps+=(--aarch64) ;;
  esac
done
scripts/deps.sh "${deps[@]}"
failed=()
for p in "${presets[@]}"; do
  echo "=== $p"
  start=$SECONDS
  if ! { cmake --preset "$p" >/dev/null && cmake --build --preset "$p" && ctest --preset "$p" -LE bundle; }; then
    failed+=("$p")
  fi
  echo "=== $p: $((SECONDS - start)) s"
  # The short run of every side-by-side benchmark: times printed, no
  # thresholds; it fails only when the program does (some cases first check
  # that both sides give the same results).
  if [ "$p" = release ] && [ -x build/release/bench/all/bench_all ]; then
    echo "=== benchmarks, short run (times only)"
    build/release/bench/all/bench_all --quick --benchmark_color=false || failed+=(benchmarks)
  fi
done
ran() { [[ " ${presets[*]} " == *" $1 "* ]]; }
# Every build of a plug-in gives the same bits: compare the digests that the
# suites just wrote (tests/consistency), when they all passed.
builds=()
for p in "${presets[@]}"; do builds+=("build/$p"); done
if [ ${#failed[@]} -eq 0 ] && [ ${#builds[@]} -gt 1 ]; then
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
