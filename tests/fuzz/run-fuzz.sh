#!/usr/bin/env bash
# Runs every fuzz target of a fuzz-preset build for a bounded time each, from its seeds. Exits non-zero as
# soon as one target finds a crash, a leak, undefined behaviour or a hang; the input that did it is left in
# BUILD/fuzz-artifacts/.
# Usage: run-fuzz.sh BUILD_DIR [SECONDS_PER_TARGET...] (default: recording 45, ini-file 20, stream-header 15)
set -euo pipefail
build=$(realpath "$1")
declare -A seconds=([recording]=${2:-45} [ini-file]=${3:-20} [stream-header]=${4:-15})
here=$(dirname "$(realpath "$0")")
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for target in recording ini-file stream-header; do
  seeds=$build/fuzz-seeds/$target
  [ -d "$seeds" ] || seeds=$here/seeds/$target
  corpus=$work/$target
  mkdir -p "$corpus"
  echo "fuzz-$target: ${seconds[$target]} s from $seeds"
  # -timeout: one input taking this long is a hang; -rss_limit_mb: a runaway allocation is a fault too.
  if ! "$build/bin/fuzz-$target" -max_total_time="${seconds[$target]}" -timeout=60 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$corpus" "$seeds" \
      >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log" >&2
    echo "fuzz-$target failed; reproduce with: $build/bin/fuzz-$target $artifacts/$target-*" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$target.log" | tail -n 2
done
