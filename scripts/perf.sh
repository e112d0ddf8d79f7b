#!/usr/bin/env bash
# The performance report, in one run on this machine: every plug-in side by
# side with what a user would run instead, at the sizes users meet.
#
#   valspan       vs Octave min(x(:)) and max(x(:)), and vs a plain streaming
#                 read of the array (the memory-bandwidth bound), 1e4 to 1e8 elements
#   lutwarp       vs Octave interp1(..., 'linear', 'extrap'), 1e5 to 1e8 elements
#   zudir         vs Octave histc on the same bins, 1e5 to 1e8 elements
#   centroidpass  vs a vectorised Octave k-means step (distances by matrix
#                 products), descriptor-like and colour-like shapes
#   zonefuse      vs the literal per-scale implementation, 1e3 to 1e6 regions,
#                 1 to 32 scale values
# and, in the same run, each plug-in's share of the physical limit of its work
# at 1e7 and 1e8 elements (perf/perf_limits.cpp): valspan against one streaming
# read, zudir against two, lutwarp's mapping against a copy and against the
# divider, centroidpass against the arithmetic peak of its exact form and of
# fused multiply-adds.
#
# The plug-ins are the Octave builds, called from octave-cli (perf/perf_octave.m);
# zonefuse and its literal twin run in one C++ program through the embedded
# host (perf/perf_zonefuse.cpp). Octave's BLAS is OpenBLAS on one thread, as
# the plug-ins run on one. Writes into build/perf/:
#   results.tsv   one line per case, times in seconds
#   perf.md       the table, with the date, the machine and its load
#   perf.png      the chart of the ratios
# Takes about five minutes (--quick: a few seconds).
#
# Usage: scripts/perf.sh [--quick] [--publish]
#   --quick    small sizes only, to try the command out
#   --publish  then copy perf.md and perf.png into docs/ and the report into
#              README.md (between its perf-report markers)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
publish=0
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --publish) publish=1 ;;
    *) echo "usage: scripts/perf.sh [--quick] [--publish]" >&2; exit 2 ;;
  esac
done
if [ $quick -eq 1 ] && [ $publish -eq 1 ]; then
  echo "--publish takes a full run, not --quick" >&2
  exit 2
fi

# Octave recommends these and users have them: a plotting program (here for
# the chart) and an optimised BLAS, which Octave's matrix products use.
scripts/deps.sh gnuplot-nox libopenblas0

targets=()
for p in zonefuse centroidpass zudir lutwarp valspan; do
  [ -f "$p/CMakeLists.txt" ] && targets+=("${p}_octave")
done
targets+=(stream_read_octave)
[ -f zonefuse/CMakeLists.txt ] && targets+=(perf_zonefuse)
[ -f lutwarp/CMakeLists.txt ] && targets+=(perf_limits)
cmake --preset release >/dev/null
cmake --build --preset release --target "${targets[@]}"

out=build/perf
mkdir -p "$out"
results=$out/results.tsv
: > "$results"
load() { cut -d' ' -f1-3 /proc/loadavg; }
# CPU ticks of the whole machine: busy, then total.
cpu_ticks() {
  local _ u n s i w q sq st
  read -r _ u n s i w q sq st _ < /proc/stat
  echo "$((u + n + s + q + sq + st)) $((u + n + s + i + w + q + sq + st))"
}
# CPU ticks of this script's finished children (the timed programs).
own_ticks() { awk '{ print $16 + $17 }' "/proc/$$/stat"; }
date=$(date -u '+%Y-%m-%d %H:%M UTC')
model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
cores=$(nproc)
hypervisor=$(lscpu | sed -n 's/^Hypervisor vendor: *//p' | head -1)
machine="$model, $cores cores${hypervisor:+ (virtual machine, $hypervisor)}"
load_before=$(load)
# How busy the machine is just before, and (below) how much of it other
# processes took during the run: the timings are only as good as that.
read -r busy0 total0 < <(cpu_ticks)
sleep 5
read -r busy1 total1 < <(cpu_ticks)
idle_before=$((100 - 100 * (busy1 - busy0) / (total1 - total0)))
own0=$(own_ticks)
echo "=== $date, $machine, load average $load_before, ${idle_before}% idle"

# One BLAS thread: the comparison is core for core.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
quick_flag=()
octave_quick=false
if [ $quick -eq 1 ]; then
  quick_flag=(--quick)
  octave_quick=true
fi

echo "=== plug-ins called from Octave"
octave-cli --no-gui --norc --quiet --eval \
  "addpath('build/release/octave', 'build/release/perf/octave', 'perf'); perf_octave('$results', $octave_quick)"

if [ -x build/release/perf/perf_zonefuse ]; then
  echo "=== zonefuse against the literal implementation"
  build/release/perf/perf_zonefuse "${quick_flag[@]}" >> "$results"
fi
if [ -x build/release/perf/perf_limits ]; then
  echo "=== each plug-in against the physical limit of its work"
  build/release/perf/perf_limits "${quick_flag[@]}" >> "$results"
fi
load_after=$(load)
read -r busy2 total2 < <(cpu_ticks)
own1=$(own_ticks)
others=$(( 100 * (busy2 - busy1 - (own1 - own0)) / (total2 - total1) ))
[ $others -lt 0 ] && others=0

octave_version=$(octave-cli --norc --quiet --eval 'printf("%s", version())')
blas=$(readlink -f /usr/lib/x86_64-linux-gnu/libblas.so.3 2>/dev/null | sed -n 's,.*/\(openblas[^/]*\)/.*,OpenBLAS (\1),p')
compiler="GCC $(c++ -dumpfullversion)"
software="GNU Octave $octave_version with ${blas:-its default BLAS} on one thread; plug-ins built by $compiler (preset release)."
command=scripts/perf.sh
[ $quick -eq 1 ] && command="scripts/perf.sh --quick"
report() {
  awk -F'\t' -v dir="$out" -v image="$1" -v date="$date" -v machine="$machine" \
    -v load_before="$load_before" -v load_after="$load_after" -v idle_before="$idle_before" \
    -v others="$others" -v software="$software" \
    -v command="$command" -f perf/report.awk "$results"
}
report perf.png > "$out/perf.md"
gnuplot -e "dir='$out'; subtitle='$date, $model, $cores cores'" perf/chart.gp
echo
cat "$out/perf.md"
echo
echo "Written: $out/results.tsv, $out/perf.md, $out/perf.png"

if [ $publish -eq 1 ]; then
  mkdir -p docs
  cp "$out/perf.md" docs/perf.md
  cp "$out/perf.png" docs/perf.png
  # The README's copy: without the title (the README has its own heading),
  # the chart from docs/.
  report docs/perf.png | sed '1,2d' > "$out/readme_section.md"
  awk -v section="$out/readme_section.md" '
    /^<!-- perf-report:begin -->$/ { print; while ((getline line < section) > 0) print line; skip = 1; next }
    /^<!-- perf-report:end -->$/ { skip = 0 }
    !skip { print }' README.md > "$out/README.md"
  if ! grep -q '^<!-- perf-report:begin -->$' README.md; then
    echo "README.md has no perf-report markers: docs/ updated, README left alone" >&2
    exit 1
  fi
  cp "$out/README.md" README.md
  echo "Published: docs/perf.md, docs/perf.png, README.md"
fi
