#!/bin/sh
# A run of 20 and of 200 tasks through the window's driver, side by side: peak memory must stay flat.
# Usage: bench/run-load.sh [BUILD_DIR] [mkv|mp4|avi] [copy|reencode]
#   BUILD_DIR  a configured build folder (default build/release); the benchmark is built first
set -eu

build=${1:-build/release}
cmake --build "$build" --target bench-run-load >/dev/null
for tasks in 20 200; do
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/bench-run-load" "$tasks" "${2:-mkv}" "${3:-copy}" 2>/dev/null
done
