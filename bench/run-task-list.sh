#!/bin/sh
# The task list with 10,000 rows: one rebuild, and one tick of the conversion driver.
# Usage: bench/run-task-list.sh [BUILD_DIR] [ROWS]
#   BUILD_DIR  a configured build folder (default build/release); the benchmark is built first
#   ROWS       tasks listed (default 10000)
set -eu

build=${1:-build/release}
cmake --build "$build" --target bench-task-list >/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/bench-task-list" "${2:-10000}"
