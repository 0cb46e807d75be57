#!/usr/bin/env bash
# Runs every fuzz target of a fuzz-preset build for a bounded time each, from its seeds. Exits non-zero as
# soon as one target finds a crash, a leak, undefined behaviour or a hang; the input that did it is left in
# BUILD/fuzz-artifacts/.
# Usage: run-fuzz.sh BUILD_DIR [SECONDS_PER_TARGET...]
#   (default: recording 30, convert 25, ini-file 15, stream-header 10)
set -euo pipefail
build=$(realpath "$1")
declare -A seconds=([recording]=${2:-30} [convert]=${3:-25} [ini-file]=${4:-15} [stream-header]=${5:-10})
# The conversion target takes the recordings of the library's target as its seeds.
declare -A seedset=([convert]=recording)
here=$(dirname "$(realpath "$0")")
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for target in recording convert ini-file stream-header; do
  seeds=$build/fuzz-seeds/${seedset[$target]:-$target}
  [ -d "$seeds" ] || seeds=$here/seeds/${seedset[$target]:-$target}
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
