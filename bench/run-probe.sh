#!/bin/sh
# The probe (the converter's first Start, which reads the whole recording once) of 24-hour recordings, each
# beside the Matroska conversion of the same file:
#   25 fps       2.16 million 64x48 pictures and 2.7 million audio records (about 1 GB), stored interleaved
#                and with all the sound after all the pictures
#   pauses       25 fps stopping for 2 s after every minute, the sound stored after all the pictures: 1440
#                spans without frames that each late sound record is placed among
#   probe     wall time of Start and peak resident memory when it returned (bench-probe)
#   convert   wall time and peak resident memory of convert-file mkv on the same file
# Then the picture clock's share of a Matroska conversion, for a 10-minute and a 1-hour recording: the wall
# time of the clock's measure (bench-picture-clock, on as many pictures with jitter, losses and a clock off its
# rate) against convert-file mkv's, beside the probe's.
# Each recording is made and measured in turn, then removed.
# Usage: bench/run-probe.sh [--hours H] [BUILD_DIR] [WORK_DIR]
#   --hours H  the recordings' length (default 24)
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
cmake --build "$build" --target bench-long-recording bench-probe bench-picture-clock >/dev/null

# measure_one LABEL [bench-long-recording options]
measure_one() {
  label=$1
  shift
  "$bin/bench-long-recording" "$hours" "$work/long.mvr" "$@"
  size=$(stat -c %s "$work/long.mvr")
  set -- $("$bin/bench-probe" "$work/long.mvr" "$work/probe.mkv")
  probe_s=$1 probe_kib=$2
  rm -f "$work/probe.mkv"
  set -- $(measure "$bin/convert-file" mkv "$work/long.mvr" "$work/long.mkv")
  convert_s=$1 convert_kib=$2
  rm -f "$work/long.mvr" "$work/long.mkv"
  echo "${hours} h, ${label} (${size} bytes): probe ${probe_s} s, ${probe_kib} KiB peak;" \
    "mkv conversion ${convert_s} s, ${convert_kib} KiB peak; probe/conversion time $(ratio "$probe_s" "$convert_s")"
}

measure_one "25 fps, interleaved"
measure_one "25 fps, sound after pictures" --audio-last
measure_one "25 fps pausing 2 s a minute, sound after pictures" --pause 2000 --audio-last

# clock_share MINUTES
clock_share() {
  "$bin/bench-long-recording" "$(awk -v m="$1" 'BEGIN { print m / 60 }')" "$work/share.mvr"
  set -- "$1" $("$bin/bench-probe" "$work/share.mvr" "$work/probe.mkv")
  minutes=$1 probe_s=$2
  rm -f "$work/probe.mkv"
  set -- $(measure "$bin/convert-file" mkv "$work/share.mvr" "$work/share.mkv")
  convert_s=$1
  rm -f "$work/share.mvr" "$work/share.mkv"
  clock_s=$("$bin/bench-picture-clock" "$minutes")
  echo "${minutes} min, 25 fps: picture clock ${clock_s} s; probe ${probe_s} s; mkv conversion ${convert_s} s;" \
    "clock/conversion time $(awk -v a="$clock_s" -v b="$convert_s" 'BEGIN { printf "%.3f", a / b }')"
}

clock_share 10
clock_share 60
