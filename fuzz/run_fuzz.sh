#!/usr/bin/env bash
# A bounded fuzz run, as ctest makes it: SECONDS in all, the seed corpus
# first, then fresh inputs. Works on a copy of the seeds, so the repository
# is left as it was; a failing input is saved under WORK/artifacts.
# Usage: run_fuzz.sh TARGET SEED_DIR WORK_DIR SECONDS [libFuzzer flags...]
set -euo pipefail
target=$1 seeds=$2 work=$3 seconds=$4
shift 4
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
if [ -d "$seeds" ]; then cp -r "$seeds/." "$work/corpus/"; fi
# A unit may take a few seconds under the sanitizers (the targets also run
# their literal references on it), more on a busy machine that runs other
# tests beside: only a unit slower than a minute counts as a hang.
exec "$target" -max_total_time="$seconds" -max_len=4096 -timeout=60 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "$work/corpus"
