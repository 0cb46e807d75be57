#!/bin/sh
# AVI conversion beside FFmpeg writing AVI from a Matroska file of the same frames, each figure a ratio
# measured in one run:
#   copy      convert-file avi on a 30-minute 704x576 25 fps recording / `ffmpeg -c copy` with the Annex B
#             filter from a Matroska file of the same frames (target <= 1.2)
#   re-encode convert-file avi of a 5-minute recording whose video must be re-encoded / `ffmpeg -c:v libxvid`
#             with two B-frames at quantiser 2 on the same pictures (target <= 1.2)
# With --large, instead: one conversion of an 80-minute recording (about 1.2 GB, past the first RIFF's
# 1 GiB), read back whole by ffprobe: every video and audio packet of the recording, and several RIFFs.
# Usage: bench/run-avi.sh [--large] [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  a configured build folder (default build/release); its programs are built first
#   WORK_DIR   where the recordings are made (default a new folder under ${TMPDIR:-/tmp}, removed at the end)
set -eu

large=0
if [ "${1:-}" = "--large" ]; then
  large=1
  shift
fi
name=avi-bench
. "$(dirname "$0")/bench-common.sh"

# The packets of one stream that ffprobe reads from a file.
packets() { ffprobe -v error -select_streams "$2" -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }

make_one_minute "$work/one.mkv"

if [ "$large" = 1 ]; then
  ffmpeg -v error -y -stream_loop 79 -i "$work/one.mkv" -c copy "$work/long.mkv"
  "$bin/make-recording" --from "$work/long.mkv" "$work/long.mvr" >/dev/null
  rm -f "$work/one.mkv" "$work/long.mkv"
  set -- $(measure "$bin/convert-file" avi "$work/long.mvr" "$work/long.avi")
  size=$(stat -c %s "$work/long.avi")
  riffs=$(grep -c -a -o "AVIX" "$work/long.avi" || true)
  # What the recording holds, counted from the Matroska converter's file of it.
  "$bin/convert-file" mkv "$work/long.mvr" "$work/long.mkv" >/dev/null
  echo "large: ${size} bytes in $1 s, AVIX RIFFs found: ${riffs}"
  echo "video packets: avi $(packets "$work/long.avi" v:0), recording $(packets "$work/long.mkv" v:0)"
  echo "audio packets: avi $(packets "$work/long.avi" a:0), recording $(packets "$work/long.mkv" a:0)"
  echo "decode errors: $(ffmpeg -v error -i "$work/long.avi" -f null - 2>&1 | wc -l) lines"
  exit 0
fi

ffmpeg -v error -y -stream_loop 29 -i "$work/one.mkv" -c copy "$work/thirty-src.mkv"
"$bin/make-recording" --from "$work/thirty-src.mkv" "$work/thirty.mvr" >/dev/null
rm -f "$work/one.mkv" "$work/thirty-src.mkv"
# FFmpeg starts from a Matroska file of the recording's own frames.
"$bin/convert-file" mkv "$work/thirty.mvr" "$work/thirty.mkv" >/dev/null
set -- $(measure "$bin/convert-file" avi "$work/thirty.mvr" "$work/thirty.avi")
copy_s=$1 copy_kib=$2
set -- $(measure ffmpeg -v error -y -i "$work/thirty.mkv" -map 0 -c copy -bsf:v h264_mp4toannexb \
  "$work/thirty-ref.avi")
ref_copy_s=$1
rm -f "$work/thirty.mvr" "$work/thirty.mkv" "$work/thirty.avi" "$work/thirty-ref.avi"

make_encode_pair "$work/encode.mvr" "$work/same.mvr" "$work/same.mkv"
set -- $(measure "$bin/convert-file" avi "$work/encode.mvr" "$work/encode.avi")
encode_s=$1 encode_kib=$2
set -- $(measure ffmpeg -v error -y -i "$work/same.mkv" -map 0 -c:v libxvid -bf 2 -q:v 2 -c:a copy \
  "$work/encode-ref.avi")
ref_encode_s=$1

echo "copy, 30 min:      convert-file ${copy_s} s, ffmpeg -c copy ${ref_copy_s} s, ratio $(ratio "$copy_s" "$ref_copy_s") (target <= 1.2)"
echo "re-encode, 5 min:  convert-file ${encode_s} s, ffmpeg -c:v libxvid ${ref_encode_s} s, ratio $(ratio "$encode_s" "$ref_encode_s") (target <= 1.2)"
echo "peak memory: copy 30 min ${copy_kib} KiB, re-encode 5 min ${encode_kib} KiB"
