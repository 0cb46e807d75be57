// Writing recordings in the playback library's file format, for tests, samples and benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace recording {

// One frame record as it is stored: the fields of the library's FrameInfo and the payload.
struct Frame {
    int32_t type = 0;  // 1 audio, 2 video key frame, 3..5 other video
    int32_t codec = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t timestamp = 0;  // ms
    uint8_t byteFlag = 0;
    int32_t wordFlag = 0;
    std::vector<uint8_t> data;

    bool isVideo() const { return type >= 2 && type <= 5; }
};

struct Recording {
    float frameRate = 25.0f;  // the header's nominal rate; 0 means unknown
    std::vector<Frame> frames;
};

// Writes the file header and the records; throws std::runtime_error when the file cannot be written.
void WriteRecording(const std::filesystem::path& path, const Recording& rec);

// Writes a recording record by record, for recordings too long to hold in memory: the file header when
// made, each frame as it is given. Throws std::runtime_error when the file cannot be written.
class RecordingWriter {
  public:
    RecordingWriter(const std::filesystem::path& path, float frameRate);
    void Write(const Frame& frame);
    // Flushes what is written; the file is complete after it.
    void Finish();

  private:
    std::filesystem::path m_path;
    std::ofstream m_out;
};

// Reads a recording back with a plain reader of its own (independent of the playback library), so tests
// can compare what the library hands out with what the file holds. Throws std::runtime_error on a
// malformed file; a last record cut short is dropped.
Recording ReadRecording(const std::filesystem::path& path);

// Pictures that a recorder under load captured but did not store while its clock and its sound went on:
// runs of `shortestRun` to `longestRun` consecutive pictures, with a stored picture between any two runs,
// drawn at random (the same for the same seed) until `percent` of the pictures are lost (the last run may
// pass it by fewer than shortestRun pictures). The encoder never sees them, as in a recorder that drops
// pictures before encoding, so the stream still decodes whole: taking pictures out of an encoded stream
// would leave the next ones decoded against the wrong picture until the next key frame, a white flash
// smeared over a second. Pictures where the pattern puts a key frame are never lost, so the groups stay.
struct PictureLoss {
    double percent = 0;
    int shortestRun = 1;
    int longestRun = 1;
    uint32_t seed = 0;
};

// A stretch of a pattern's time where its camera takes pictures at another rate than the pattern's, as a
// recorder that slows its camera under load or on a schedule.
struct RateStretch {
    double from = 0;  // seconds from the first picture
    double to = 0;
    double frameRate = 25;
};

// A synthetic recording: H.264 (libx264, no B-frames, one access unit a frame, parameter sets in every key
// frame) of a moving test picture, and a tone. Deterministic for the same options.
struct PatternOptions {
    int width = 352;
    int height = 288;
    double frameRate = 25.0;  // pictures per second; also written to the header unless headerFrameRate is set
    double seconds = 2.0;
    int gop = 25;        // key frame interval in pictures
    int videoCodec = 3;  // code written in each video record; 1 encodes MPEG-4 Part 2 instead of H.264
    bool video = true;
    int audioCodec = 3;  // 3 A-law, 1 PCM, 2 mu-law
    bool audio = true;
    int audioFrameSamples = 320;           // samples per audio record (8000 Hz mono)
    std::optional<float> headerFrameRate;  // written as the header's rate instead of frameRate (0 allowed)
    uint8_t byteFlag = 0;                  // flags written on every video record
    int32_t wordFlag = 0;
    int firstTimestamp = 0;  // ms of the first frame
    // A white flash and a 1 kHz beep at the start of every whole second (sync checks); otherwise a
    // moving pattern and a steady tone.
    bool flashAndBeep = false;
    // Audio records that precede the first video frame, in ms of audio.
    int audioLeadMs = 0;
    // Spans of the pattern's time with sound (seconds from its start, where the audio lead starts), in
    // order and apart; sound throughout when empty. The audio records are the same as the whole sound's
    // that touch the spans: a recording of days with sound at its ends holds only that sound, in memory too.
    std::vector<std::pair<double, double>> audioSpans;
    // Pictures not stored (PictureLoss); the others keep their times.
    std::optional<PictureLoss> lostPictures;
    // Stretches at other rates, in order and apart: within one, a picture follows the one before by the
    // stretch's interval, elsewhere by frameRate's. Each flash is on the picture that covers the start of
    // its second, at whichever rate. frameRate may be any rate, also one off what a camera is sold as.
    std::vector<RateStretch> rateStretches;
};
Recording MakePattern(const PatternOptions& opt);

// A recording from any media file that FFmpeg reads: H.264 without B-frames is copied as Annex B with
// parameter sets in key frames, other video is encoded with libx264 (no B-frames); audio becomes 8000 Hz
// mono A-law (or 16-bit PCM when pcmAudio). Frame timestamps come from the input.
struct MediaOptions {
    bool pcmAudio = false;
    std::optional<double> maxSeconds;
    std::optional<float> headerFrameRate;  // default: the input's average frame rate
};
Recording FromMedia(const std::filesystem::path& media, const MediaOptions& opt);

}  // namespace recording
