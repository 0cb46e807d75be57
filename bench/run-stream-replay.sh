#!/bin/sh
# Stream-mode replay throughput of the playback library on a ~1 GB recording, beside a plain read of it.
# Usage: bench/run-stream-replay.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  a configured build folder (default build/release); its two programs are built first
#   WORK_DIR   where the recording is made (default a new folder under ${TMPDIR:-/tmp}, removed at the end)
set -eu

name=stream-replay
. "$(dirname "$0")/bench-common.sh"
cmake --build "$build" --target bench-stream-replay >/dev/null

# Ten seconds at about 8 Mbit/s (noise keeps libx264 from compressing the frames to nothing), so the
# records have the sizes of a real recorder's, then its records repeated to about 1 GB: far faster than
# encoding 1 GB. Timestamps repeat, which replay does not care about.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=30:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 10 \
  -c:v libx264 -preset ultrafast -bf 0 -b:v 8M -maxrate 8M -bufsize 8M -g 25 -c:a pcm_s16le \
  "$work/source.mkv"
"$build/bin/make-recording" --from "$work/source.mkv" "$work/small.mvr" >/dev/null

small=$(stat -c %s "$work/small.mvr")
copies=$(( (1000000000 + small - 1) / small ))
head -c 32 "$work/small.mvr" > "$work/big.mvr"
tail -c +33 "$work/small.mvr" > "$work/records.bin"
i=0
while [ "$i" -lt "$copies" ]; do
  cat "$work/records.bin"
  i=$((i + 1))
done >> "$work/big.mvr"
rm -f "$work/records.bin" "$work/source.mkv"

"$build/bin/bench-stream-replay" "$work/big.mvr"
