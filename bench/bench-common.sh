# Set-up shared by the conversion benchmarks; sourced, not run. Before sourcing, a script sets `name` (the
# work folder's prefix) and leaves its own arguments as "[BUILD_DIR] [WORK_DIR]" in "$@":
#   BUILD_DIR  a configured build folder (default build/release); make-recording and convert-file are built first
#   WORK_DIR   where the recordings are made (default a new folder under ${TMPDIR:-/tmp}, removed at the end)
# After it: $bin (the build's programs) and $work.

build=${1:-build/release}
cmake --build "$build" --target make-recording convert-file >/dev/null
bin=$build/bin

if [ $# -ge 2 ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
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

# One minute at about 2 Mbit/s (noise keeps the frames the size of a recorder's), for looping without
# re-encoding: make_one_minute FILE.mkv
make_one_minute() {
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=704x576:rate=25,noise=alls=20:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 60 \
    -c:v libx264 -preset ultrafast -bf 0 -b:v 2M -maxrate 2M -bufsize 2M -g 25 -c:a pcm_s16le "$1"
}

# A recording whose video must be re-encoded (code 7) and one of the same pattern under code 3, which the
# Matroska converter copies to give FFmpeg the same pictures: make_encode_pair ENCODE.mvr SAME.mvr SAME.mkv
make_encode_pair() {
  pattern="--size 704x576 --rate 25 --seconds 300"
  "$bin/make-recording" --pattern "$1" $pattern --video-codec 7 >/dev/null
  "$bin/make-recording" --pattern "$2" $pattern >/dev/null
  "$bin/convert-file" mkv "$2" "$3" >/dev/null
}
