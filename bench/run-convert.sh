#!/bin/sh
# Matroska conversion beside FFmpeg doing the same work, each figure a ratio measured in one run:
#   copy      convert-file on a 30-minute 704x576 25 fps recording / `ffmpeg -c copy` of the same frames
#             from a Matroska file (target <= 1.2)
#   re-encode convert-file of a 5-minute recording whose video must be re-encoded / `ffmpeg -c:v libx264`
#             at the same settings on the same pictures (target <= 1.1)
#   memory    peak resident memory of the 30-minute and the 5-minute copy conversion (target: flat, ~1.0)
#   mp4       convert-file mp4 on a 10-minute recording (video copied, audio to MP3) / `ffmpeg` making the
#             same MP4 from the Matroska file of the same frames: video copied, MP3 64 kbit/s, 16 kHz, mono
#             (target <= 1.2); its peak resident memory (target < 200 MiB)
# Usage: bench/run-convert.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  a configured build folder (default build/release); its programs are built first
#   WORK_DIR   where the recordings are made (default a new folder under ${TMPDIR:-/tmp}, removed at the end)
set -eu

name=convert-bench
. "$(dirname "$0")/bench-common.sh"

# One minute looped to 5, 10 and 30 minutes without re-encoding, then turned into recordings.
make_one_minute "$work/one.mkv"
ffmpeg -v error -y -stream_loop 4 -i "$work/one.mkv" -c copy "$work/five.mkv"
ffmpeg -v error -y -stream_loop 29 -i "$work/one.mkv" -c copy "$work/thirty.mkv"
ffmpeg -v error -y -stream_loop 9 -i "$work/one.mkv" -c copy "$work/ten.mkv"
"$bin/make-recording" --from "$work/five.mkv" "$work/five.mvr" >/dev/null
"$bin/make-recording" --from "$work/thirty.mkv" "$work/thirty.mvr" >/dev/null
"$bin/make-recording" --from "$work/ten.mkv" "$work/ten.mvr" >/dev/null
rm -f "$work/one.mkv" "$work/five.mkv"

set -- $(measure "$bin/convert-file" mkv "$work/thirty.mvr" "$work/thirty.mkv")
copy_s=$1 copy30_kib=$2
set -- $(measure ffmpeg -v error -y -i "$work/thirty.mkv" -map 0 -c copy "$work/thirty-ref.mkv")
ref_copy_s=$1
set -- $(measure "$bin/convert-file" mkv "$work/five.mvr" "$work/five.mkv")
copy5_kib=$2
rm -f "$work/thirty.mvr" "$work/thirty.mkv" "$work/thirty-ref.mkv"

set -- $(measure "$bin/convert-file" mp4 "$work/ten.mvr" "$work/ten.mp4")
mp4_s=$1 mp4_kib=$2
set -- $(measure ffmpeg -v error -y -i "$work/ten.mkv" -map 0 -c:v copy -c:a libmp3lame -b:a 64k -ar 16000 -ac 1 \
  "$work/ten-ref.mp4")
ref_mp4_s=$1
rm -f "$work/ten.mvr" "$work/ten.mkv" "$work/ten.mp4" "$work/ten-ref.mp4"

make_encode_pair "$work/encode.mvr" "$work/same.mvr" "$work/same.mkv"
set -- $(measure "$bin/convert-file" mkv "$work/encode.mvr" "$work/encode.mkv")
encode_s=$1 encode_kib=$2
set -- $(measure ffmpeg -v error -y -i "$work/same.mkv" -map 0 -c:v libx264 -g 12 -pix_fmt yuv420p -c:a copy \
  "$work/encode-ref.mkv")
ref_encode_s=$1

echo "copy, 30 min:      convert-file ${copy_s} s, ffmpeg -c copy ${ref_copy_s} s, ratio $(ratio "$copy_s" "$ref_copy_s") (target <= 1.2)"
echo "re-encode, 5 min:  convert-file ${encode_s} s, ffmpeg -c:v libx264 ${ref_encode_s} s, ratio $(ratio "$encode_s" "$ref_encode_s") (target <= 1.1)"
echo "peak memory, copy: 5 min ${copy5_kib} KiB, 30 min ${copy30_kib} KiB, ratio $(ratio "$copy30_kib" "$copy5_kib") (target: flat)"
echo "peak memory, re-encode 5 min: ${encode_kib} KiB"
echo "mp4, 10 min:       convert-file ${mp4_s} s, ffmpeg ${ref_mp4_s} s, ratio $(ratio "$mp4_s" "$ref_mp4_s") (target <= 1.2), peak memory ${mp4_kib} KiB (target < 204800)"
