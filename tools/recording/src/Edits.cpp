/*
 * Edits a Recording in place, or in CutTail the recorded file itself, to give it a particular
 * fault. Frames are chosen by type (1 is audio, 2 a key picture), by position among the pictures,
 * or by seconds past the first frame's timestamp via FirstFrameAt. Stamps are milliseconds on a
 * 32-bit clock that wraps, so shifts go through Moved. Input an edit cannot apply to raises
 * std::invalid_argument.
 */
#include "recording/Edits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "mivra_recording.h"

namespace recording {
namespace {

// The index of the first frame whose timestamp is at least atSeconds past the first frame's.
size_t FirstFrameAt(const Recording& rec, double atSeconds) {
    if (rec.frames.empty()) {
        throw std::invalid_argument("the recording has no frames");
    }
    // Compared as plain int64 values: a first stamp of 1000 and atSeconds 2.5 look for the first
    // frame stamped 3500 or later. When there is none, the result is frames.size(), and loops that
    // start there do nothing.
    const int64_t at = rec.frames.front().timestamp + std::llround(atSeconds * 1000.0);
    const auto it =
        std::find_if(rec.frames.begin(), rec.frames.end(), [&](const Frame& f) { return f.timestamp >= at; });
    return static_cast<size_t>(it - rec.frames.begin());
}

// A timestamp moved on the recorder's clock, which wraps from INT32_MAX to INT32_MIN.
int32_t Moved(int32_t timestamp, int64_t ms) {
    // Adding as uint32_t wraps instead of overflowing: INT32_MAX moved by 1 gives INT32_MIN, and a
    // negative ms moves back.
    return static_cast<int32_t>(static_cast<uint32_t>(timestamp) + static_cast<uint32_t>(ms));
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void StartWithNonKeyFrames(Recording& rec, int count) {
    std::vector<size_t> video;
    std::vector<size_t> keys;  // positions in video
    for (size_t i = 0; i < rec.frames.size(); ++i) {
        if (rec.frames[i].isVideo()) {
            if (rec.frames[i].type == 2) {
                keys.push_back(video.size());
            }
            video.push_back(i);
        }
    }
    // The lead is the count pictures just before the second key frame, so the first group must be
    // longer than count. With key frames at picture positions 0 and 25, a count of 3 keeps from
    // picture 22 on and drops everything stored before it, first key frame included.
    if (count < 1 || keys.size() < 2 || keys[1] - keys[0] <= static_cast<size_t>(count)) {
        throw std::invalid_argument(
            "a lead of " + std::to_string(count) +
            " non-key frames needs a count of at least 1, two key frames and more than " +
            "that many frames between them");
    }
    const size_t first = video[keys[1] - static_cast<size_t>(count)];
    const int32_t firstMs = rec.frames[first].timestamp;
    std::vector<Frame> kept;
    for (size_t i = 0; i < rec.frames.size(); ++i) {
        // Frames that are not pictures but are stored before that point stay when they are stamped
        // no earlier than the first kept picture.
        if (i >= first || (!rec.frames[i].isVideo() && rec.frames[i].timestamp >= firstMs)) {
            kept.push_back(std::move(rec.frames[i]));
        }
    }
    rec.frames = std::move(kept);
}

void InsertGap(Recording& rec, int gapMs, double atSeconds) {
    for (size_t i = FirstFrameAt(rec, atSeconds); i < rec.frames.size(); ++i) {
        rec.frames[i].timestamp = Moved(rec.frames[i].timestamp, gapMs);
    }
}

void ScaleStamps(Recording& rec, double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) {
        throw std::invalid_argument("a stamp scale must be a number above 0");
    }
    if (rec.frames.empty()) {
        throw std::invalid_argument("the recording has no frames");
    }
    const int32_t first = rec.frames.front().timestamp;
    // Every timestamp is worked out before any changes, so that a recording that cannot take the change
    // stays as it was.
    std::vector<int32_t> scaled;
    for (const Frame& f : rec.frames) {
        // The distance on the wrapping clock, as the recorder counts it.
        const auto distance =
            static_cast<int32_t>(static_cast<uint32_t>(f.timestamp) - static_cast<uint32_t>(first));
        // With a first stamp of 1000, a stamp of 3000 and a factor of 0.5: the distance is 2000,
        // it scales to 1000, and the new stamp is 2000.
        const double ms = std::round(static_cast<double>(distance) * factor);
        if (std::abs(ms) > INT32_MAX) {
            throw std::invalid_argument("a scaled timestamp lies beyond the clock's range");
        }
        scaled.push_back(Moved(first, static_cast<int64_t>(ms)));
    }
    for (size_t i = 0; i < rec.frames.size(); ++i) {
        rec.frames[i].timestamp = scaled[i];
    }
}

void LoseFrames(Recording& rec, LostFrames kind, double fromSeconds, double toSeconds) {
    if (!(fromSeconds < toSeconds)) {
        throw std::invalid_argument("lost frames need a span that ends after it begins");
    }
    // Any frame at or after the later time is also at or after the earlier one, so from never
    // passes to; the frame found for toSeconds is kept.
    const size_t from = FirstFrameAt(rec, fromSeconds);
    const size_t to = FirstFrameAt(rec, toSeconds);
    const auto lost = [kind](const Frame& f) {
        switch (kind) {
            case LostFrames::Audio:
                return f.type == 1;
            case LostFrames::Pictures:
                return f.isVideo();
            case LostFrames::NonKeyPictures:
                return f.isVideo() && f.type != 2;
        }
        return false;
    };
    const auto first = rec.frames.begin() + static_cast<ptrdiff_t>(from);
    const auto last = rec.frames.begin() + static_cast<ptrdiff_t>(to);
    if (std::none_of(first, last, lost)) {
        throw std::invalid_argument("no such frame from second " + std::to_string(fromSeconds) + " to " +
                                    std::to_string(toSeconds));
    }
    rec.frames.erase(std::remove_if(first, last, lost), last);
}

void OffsetPictures(Recording& rec, const std::function<int(size_t n)>& offsetMs) {
    size_t n = 0;
    for (Frame& f : rec.frames) {
        if (f.isVideo()) {
            // n counts pictures in storage order from 0; frames keep their places in the list, so
            // offsets can leave pictures out of timestamp order.
            f.timestamp = Moved(f.timestamp, offsetMs(n++));
        }
    }
}

void JitterPictures(Recording& rec, int maxMs, uint32_t seed) {
    if (maxMs < 0) {
        throw std::invalid_argument("jitter must not be negative");
    }
    std::mt19937 random(seed);
    // Drawn from the generator's raw output: the distributions' own results differ between libraries.
    const auto span = static_cast<uint32_t>(2 * maxMs + 1);
    // With maxMs 20 the span is 41, the remainder 0 to 40, and the offset -20 to 20; one seed
    // always gives the same offsets.
    OffsetPictures(rec, [&](size_t) { return static_cast<int>(random() % span) - maxMs; });
}

void StampBeforePredecessor(Recording& rec, size_t pictureIndex, int msBefore) {
    if (msBefore < 1) {
        throw std::invalid_argument("a picture stamped before the one before it needs at least 1 ms");
    }
    Frame* before = nullptr;
    size_t n = 0;
    for (Frame& f : rec.frames) {
        if (!f.isVideo()) {
            continue;
        }
        // Picture 0 has no predecessor and falls through to the throw. The loop never resizes
        // rec.frames, so before stays valid.
        if (n++ == pictureIndex && before != nullptr) {
            f.timestamp = Moved(before->timestamp, -static_cast<int64_t>(msBefore));
            return;
        }
        before = &f;
    }
    throw std::invalid_argument("no picture " + std::to_string(pictureIndex) + " with one before it");
}

void ChangePictureSize(Recording& rec, int width, int height, double atSeconds) {
    const size_t at = FirstFrameAt(rec, atSeconds);
    std::vector<size_t> keys;     // indices of the first two key frames
    std::vector<size_t> changed;  // indices of the video frames to replace
    for (size_t i = 0; i < rec.frames.size(); ++i) {
        const Frame& f = rec.frames[i];
        // Key frames are taken from the whole recording, not from atSeconds on; the pictures from
        // the first to the second give the interval the replacement copies.
        if (f.type == 2 && keys.size() < 2) {
            keys.push_back(i);
        }
        if (f.isVideo() && i >= at) {
            changed.push_back(i);
        }
    }
    if (changed.empty()) {
        throw std::invalid_argument("no video frame from second " + std::to_string(atSeconds) + " on");
    }
    int gop = static_cast<int>(changed.size());
    if (keys.size() == 2) {
        gop = static_cast<int>(std::count_if(rec.frames.begin() + static_cast<ptrdiff_t>(keys[0]),
                                             rec.frames.begin() + static_cast<ptrdiff_t>(keys[1]),
                                             [](const Frame& f) { return f.isVideo(); }));
    }
    PatternOptions opt;
    opt.width = width;
    opt.height = height;
    opt.frameRate = rec.frameRate > 0 ? rec.frameRate : 25.0;
    // One pattern picture per replaced frame: 90 frames at 30 fps make 3 seconds, which
    // PictureTimes rounds back to 90 pictures.
    opt.seconds = static_cast<double>(changed.size()) / opt.frameRate;
    opt.gop = gop;
    opt.videoCodec = rec.frames[changed.front()].codec == 1 ? 1 : 3;
    opt.audio = false;
    const Recording pattern = MakePattern(opt);
    for (size_t i = 0; i < changed.size(); ++i) {
        Frame& f = rec.frames[changed[i]];
        const Frame& p = pattern.frames.at(i);
        // Stamps and codec stay. The pattern starts with a key frame, so the replaced run does
        // too, and at() throws std::out_of_range if the pattern is short.
        f.type = p.type;
        f.width = p.width;
        f.height = p.height;
        f.data = p.data;
    }
}

void StoreAudioLast(Recording& rec) {
    // Both groups keep their own order: non-audio frames first, then every audio frame.
    std::stable_partition(rec.frames.begin(), rec.frames.end(), [](const Frame& f) { return f.type != 1; });
}

size_t InsertType6Frame(Recording& rec) {
    Frame frame;
    frame.type = 6;
    frame.data = {0x4D, 0x56, 0x36, 0x00, 0x01, 0x02, 0x03, 0x04};  // private recorder data of some kind
    // Just past the middle: with 10 frames the new frame goes in at 6 with frame 5's stamp; an
    // empty recording gets it at 0, stamped 0.
    const size_t at = rec.frames.empty() ? 0 : rec.frames.size() / 2 + 1;
    frame.timestamp = at > 0 ? rec.frames[at - 1].timestamp : 0;
    rec.frames.insert(rec.frames.begin() + static_cast<ptrdiff_t>(at), std::move(frame));
    return at;
}

void CutTail(const std::filesystem::path& file, uint64_t bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::invalid_argument("cannot open " + file.string());
    }
    uint8_t header[MIVR_FILE_HEADER_SIZE];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
        throw std::invalid_argument("no recording header in " + file.string());
    }
    // Walk the record headers to find where the last record begins.
    uint64_t pos = static_cast<uint64_t>(header[6]) | static_cast<uint64_t>(header[7]) << 8;
    const uint64_t size = std::filesystem::file_size(file);
    uint64_t last = size;
    // Each record is a header plus as many bytes as the 32-bit length at byte 28 of that header;
    // the walk stops when no whole header fits.
    while (pos + MIVR_RECORD_HEADER_SIZE <= size) {
        uint8_t record[MIVR_RECORD_HEADER_SIZE];
        in.seekg(static_cast<std::streamoff>(pos));
        in.read(reinterpret_cast<char*>(record), sizeof record);
        last = pos;
        pos += MIVR_RECORD_HEADER_SIZE + Get32(record + 28);
    }
    // The walk must find a record and end exactly at the file's end, and the cut must leave part
    // of the last record: with that record at 1000 in a 1100-byte file, 1 to 99 bytes may go.
    if (last == size || pos != size || bytes < 1 || bytes >= size - last) {
        throw std::invalid_argument("cannot cut " + std::to_string(bytes) + " bytes: the last record of " +
                                    file.string() + " is " + std::to_string(size - std::min(last, size)) +
                                    " bytes long");
    }
    in.close();
    std::filesystem::resize_file(file, size - bytes);
}

}  // namespace recording
