#!/bin/sh
# The window's longest stall and its Pause's delay while it converts a one-hour 704x576 recording, read from
# the disk (the bench drops it from the page cache first), to each container.
# Usage: bench/run-window-stall.sh [BUILD_DIR] [RECORDING]
#   BUILD_DIR  a configured build folder (default build/release); the benchmark is built first
#   RECORDING  the recording to convert (default: one hour made once into $KX_BENCH_DATA, default
#              /tmp/kx-window-stall: H.264 of moving noise at 1.6 Mbit/s and a tone, about 780 MB, made with
#              ffmpeg and tools/make-recording in a few minutes)
# Goal: the longest gap between the 20 ms probe timer's events under 100 ms, Pause shown under 300 ms.
set -eu

build=${1:-build/release}
cmake --build "$build" --target bench-window-stall make-recording >/dev/null
recording=${2:-}
if [ -z "$recording" ]; then
  data=${KX_BENCH_DATA:-/tmp/kx-window-stall}
  recording=$data/hour.mivr
  if [ ! -f "$recording" ]; then
    mkdir -p "$data"
    # A minute of noise that H.264 cannot squeeze (about a recorder's bit rate), looped to an hour by copying.
    nice ffmpeg -y -loglevel error -f lavfi -i "testsrc2=size=704x576:rate=25,noise=alls=25:allf=t" \
      -f lavfi -i "sine=f=440:sample_rate=8000" -t 60 -c:v libx264 -profile:v baseline -preset veryfast \
      -b:v 1600k -maxrate 1600k -bufsize 3200k -g 25 -threads 2 -c:a pcm_s16le -ar 8000 -ac 1 "$data/minute.mkv"
    nice ffmpeg -y -loglevel error -stream_loop 59 -i "$data/minute.mkv" -c copy -t 3600 "$data/hour.mkv"
    nice "$build/bin/make-recording" --from "$data/hour.mkv" "$recording"
    rm -f "$data/minute.mkv" "$data/hour.mkv"
  fi
fi
status=0
for container in mkv mp4 avi; do
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/bench-window-stall" "$recording" "$container" \
    2>/dev/null || status=1
done
exit $status
