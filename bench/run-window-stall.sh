#!/bin/sh
# The window's longest stall and its Pause's delay while the real window, under Xvfb, converts a one-hour
# 704x576 recording (about 900 MB) read from the disk (the benchmark drops it from the page cache first), to
# each container. A 20 ms probe timer runs beside the window's own: the longest gap between its events is the
# longest time the window did not answer (target < 100 ms). Pause is pressed up to five times during each
# conversion: the time to Start shown in its place, to the task's paused state and to the row's paused text
# (target < 300 ms).
# Usage: bench/run-window-stall.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  a configured build folder (default build/release); its programs are built first
#   WORK_DIR   where the recording is made, and found by the next run (default a new folder under
#              ${TMPDIR:-/tmp}, removed at the end)
set -eu

name=window-stall-bench
. "$(dirname "$0")/bench-common.sh"
cmake --build "$build" --target bench-window-stall >/dev/null

recording=$work/hour.mvr
if [ ! -f "$recording" ]; then
  make_one_minute "$work/one.mkv"
  ffmpeg -v error -y -stream_loop 59 -i "$work/one.mkv" -c copy -t 3600 "$work/hour.mkv"
  "$bin/make-recording" --from "$work/hour.mkv" "$recording" >/dev/null
  rm -f "$work/one.mkv" "$work/hour.mkv"
fi
status=0
for container in mkv mp4 avi; do
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/bench-window-stall" "$recording" "$container" "$work/out" \
    2>/dev/null || status=1
done
exit $status
