#!/bin/sh
# MP4 conversion beside FFmpeg doing the same work, measured in one run:
#   time    convert-file mp4 on a 10-minute 704x576 25 fps recording (video copied, audio to MP3) / `ffmpeg`
#           making the same MP4 from a Matroska file of the same frames: video copied, MP3 64 kbit/s, 16 kHz,
#           mono (target <= 1.2)
#   memory  peak resident memory of that conversion (target < 200 MiB)
# Usage: bench/run-mp4.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  a configured build folder (default build/release); its programs are built first
#   WORK_DIR   where the recordings are made (default a new folder under ${TMPDIR:-/tmp}, removed at the end)
set -eu

build=${1:-build/release}
cmake --build "$build" --target make-recording convert-file >/dev/null
bin=$build/bin

if [ $# -ge 2 ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/mp4-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

# Seconds of wall time and peak resident KiB of one command: "SECONDS KIB". A failed command ends the run.
measure() {
  if ! /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1; then
    echo "failed: $*" >&2
    kill -TERM $$
  fi
  cat "$work/time.txt"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# One minute at about 2 Mbit/s with 8 kHz audio, looped to 10 minutes without re-encoding; the recording is
# made from that Matroska file, which FFmpeg converts too.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=704x576:rate=25,noise=alls=20:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 60 \
  -c:v libx264 -preset ultrafast -bf 0 -b:v 2M -maxrate 2M -bufsize 2M -g 25 -c:a pcm_s16le "$work/one.mkv"
ffmpeg -v error -y -stream_loop 9 -i "$work/one.mkv" -c copy "$work/ten.mkv"
"$bin/make-recording" --from "$work/ten.mkv" "$work/ten.mvr" >/dev/null
rm -f "$work/one.mkv"

set -- $(measure "$bin/convert-file" mp4 "$work/ten.mvr" "$work/ten.mp4")
convert_s=$1 convert_kib=$2
set -- $(measure ffmpeg -v error -y -i "$work/ten.mkv" -map 0 -c:v copy -c:a libmp3lame -b:a 64k -ar 16000 -ac 1 \
  "$work/ten-ref.mp4")
ref_s=$1

echo "mp4, 10 min:  convert-file ${convert_s} s, ffmpeg ${ref_s} s, ratio $(ratio "$convert_s" "$ref_s") (target <= 1.2)"
echo "peak memory:  ${convert_kib} KiB (target < 204800 KiB)"
