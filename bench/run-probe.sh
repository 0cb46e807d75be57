#!/bin/sh
# The probe (the converter's first Start, which reads the whole recording once) of a 24-hour 25 fps
# recording (2.16 million 64x48 pictures, 2.7 million audio records, about 1 GB), stored interleaved and
# with all its sound after its pictures, beside the Matroska conversion of the same file:
#   probe     wall time of Start and peak resident memory when it returned (bench-probe)
#   convert   wall time and peak resident memory of convert-file mkv on the same file
# Each recording is made and measured in turn, then removed.
# Usage: bench/run-probe.sh [--hours H] [BUILD_DIR] [WORK_DIR]
#   --hours H  the recording's length (default 24)
#   BUILD_DIR  a configured build folder (default build/release); its programs are built first
#   WORK_DIR   where the recordings are made (default a new folder under ${TMPDIR:-/tmp}, removed at the end)
set -eu

hours=24
if [ "${1:-}" = "--hours" ]; then
  hours=$2
  shift 2
fi
name=probe-bench
. "$(dirname "$0")/bench-common.sh"
cmake --build "$build" --target bench-long-recording bench-probe >/dev/null

for order in interleaved audio-last; do
  if [ "$order" = audio-last ]; then
    "$bin/bench-long-recording" "$hours" "$work/long.mvr" --audio-last
  else
    "$bin/bench-long-recording" "$hours" "$work/long.mvr"
  fi
  size=$(stat -c %s "$work/long.mvr")
  set -- $("$bin/bench-probe" "$work/long.mvr" "$work/probe.mkv")
  probe_s=$1 probe_kib=$2
  rm -f "$work/probe.mkv"
  set -- $(measure "$bin/convert-file" mkv "$work/long.mvr" "$work/long.mkv")
  convert_s=$1 convert_kib=$2
  rm -f "$work/long.mvr" "$work/long.mkv"
  echo "${hours} h, ${order} (${size} bytes): probe ${probe_s} s, ${probe_kib} KiB peak;" \
    "mkv conversion ${convert_s} s, ${convert_kib} KiB peak; probe/conversion time $(ratio "$probe_s" "$convert_s")"
done
