"""Test recordings made with the project's make-recording, and outputs read back by ffprobe."""

import json
import subprocess

# make-recording's picture rate when none is given.
PATTERN_RATE = 25


def make_recording(tool, path, seconds, size="352x288", *options):
    """A synthetic recording of `seconds` at PATTERN_RATE pictures a second; returns its number of pictures."""
    subprocess.run([tool, "--pattern", path, "--size", size, "--seconds", str(seconds), *options],
                   check=True, timeout=120, capture_output=True)
    return round(seconds * PATTERN_RATE)


def video_stream(path):
    """ffprobe's view of the first video stream: codec_name, width, height and nb_read_frames (decoded)."""
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,nb_read_frames", "-of", "json", path],
        check=True, timeout=120, capture_output=True, text=True)
    streams = json.loads(result.stdout).get("streams", [])
    if not streams:
        raise AssertionError(f"ffprobe finds no video stream in {path}")
    stream = streams[0]
    stream["nb_read_frames"] = int(stream.get("nb_read_frames", 0))
    return stream
