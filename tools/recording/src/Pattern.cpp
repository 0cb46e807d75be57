// MakePattern: the synthetic recording.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "AudioEncoder.h"
#include "Interleave.h"
#include "PatternSignal.h"
#include "PictureLoss.h"
#include "VideoEncoder.h"
#include "recording/Recording.h"

namespace recording {
namespace {

using detail::EncodedPicture;

void CheckOptions(const PatternOptions& opt) {
    // The negated comparisons also reject NaN, since every comparison with NaN is false.
    if (!(opt.frameRate > 0) || !(opt.seconds >= 0) || opt.gop < 1 || opt.audioFrameSamples < 1 ||
        opt.audioLeadMs < 0) {
        throw std::invalid_argument(
            "pattern options out of range: the frame rate, the key frame interval and the audio record size "
            "must be positive, the length and the audio lead not negative");
    }
    double last = 0;
    for (const RateStretch& r : opt.rateStretches) {
        // Stretches may touch but not overlap: each must start at or after the previous one's end.
        if (!(r.from >= last && r.to > r.from && r.frameRate > 0)) {
            throw std::invalid_argument(
                "rate stretches must be in order, apart, end after they begin, and have a positive rate");
        }
        last = r.to;
    }
    double end = 0;
    for (const auto& [from, to] : opt.audioSpans) {
        if (!(from >= end && to > from)) {
            throw std::invalid_argument("audio spans must be in order, apart, and end after they begin");
        }
        end = to;
    }
}

// Each picture's time (ms from the first picture) and whether it covers the start of a whole second.
struct PictureTime {
    // Counted from the first picture, without the audio lead, which PatternVideo adds.
    double ms = 0;
    bool flash = false;
};

std::vector<PictureTime> PictureTimes(const PatternOptions& opt) {
    std::vector<PictureTime> times;
    if (opt.rateStretches.empty()) {
        // Evenly spaced: 2 seconds at 25 fps give 50 pictures, 40 ms apart.
        const auto count = static_cast<int64_t>(std::lround(opt.seconds * opt.frameRate));
        const double interval = 1000.0 / opt.frameRate;
        for (int64_t i = 0; i < count; ++i) {
            times.push_back({static_cast<double>(i) * interval,
                             detail::CoversWholeSecond(i, opt.audioLeadMs, opt.frameRate)});
        }
        return times;
    }
    const auto intervalAt = [&](double ms) {
        for (const RateStretch& r : opt.rateStretches) {
            if (ms >= r.from * 1000 && ms < r.to * 1000) {
                return 1000.0 / r.frameRate;
            }
        }
        return 1000.0 / opt.frameRate;
    };
    // Against rounding of a second that starts exactly where a picture does: it is that picture's.
    constexpr double kEdgeMs = 1e-6;
    // Each step uses the interval of the stretch holding the current picture, with the stretch's
    // seconds converted to ms, or the base rate outside all stretches.
    for (double ms = 0; ms < opt.seconds * 1000 - kEdgeMs; ms += intervalAt(ms)) {
        // The first whole second at or after the picture's start (on the clock, where the audio lead starts).
        const double second = std::ceil((ms + opt.audioLeadMs - kEdgeMs) / 1000) * 1000 - opt.audioLeadMs;
        times.push_back({ms, second < ms + intervalAt(ms) - kEdgeMs});
    }
    return times;
}

std::vector<Frame> PatternVideo(const PatternOptions& opt) {
    const std::vector<PictureTime> times = PictureTimes(opt);
    const auto count = static_cast<int64_t>(times.size());
    const auto kind =
        opt.videoCodec == 1 ? detail::VideoEncoder::Kind::Mpeg4 : detail::VideoEncoder::Kind::H264;
    // A 1/1000 time base makes each pts a millisecond stamp.
    detail::VideoEncoder encoder(kind, opt.width, opt.height, {1, 1000}, opt.frameRate, opt.gop);

    // The encoder hands back each picture's pts, the timestamp that picture was given.
    std::vector<Frame> video;
    const auto take = [&](std::vector<EncodedPicture> packets) {
        for (EncodedPicture& packet : packets) {
            Frame frame;
            frame.type = packet.key ? 2 : 3;
            frame.codec = opt.videoCodec;
            frame.width = static_cast<uint16_t>(opt.width);
            frame.height = static_cast<uint16_t>(opt.height);
            frame.timestamp = static_cast<int32_t>(packet.pts);
            frame.byteFlag = opt.byteFlag;
            frame.wordFlag = opt.wordFlag;
            frame.data = std::move(packet.data);
            video.push_back(std::move(frame));
        }
    };
    const std::vector<bool> lost =
        opt.lostPictures ? detail::ChooseLostPictures(static_cast<size_t>(count), opt.gop, *opt.lostPictures)
                         : std::vector<bool>(static_cast<size_t>(count), false);
    AvFramePtr picture = encoder.NewPicture();
    for (int64_t i = 0; i < count; ++i) {
        // Lost pictures are skipped before encoding, which leaves gaps in the stamps; i still
        // counts them, so key frames stay on multiples of gop.
        if (lost[static_cast<size_t>(i)]) {
            continue;
        }
        // The encoder may still hold the previous picture's buffer, so a fresh one is made when
        // the buffer is shared.
        detail::Check(av_frame_make_writable(picture.get()), "picture buffer");
        const double t = opt.audioLeadMs + times[static_cast<size_t>(i)].ms;
        detail::DrawPicture(picture.get(), i, opt.flashAndBeep && times[static_cast<size_t>(i)].flash);
        // Video starts audioLeadMs after the first audio record; both count from firstTimestamp.
        picture->pts = opt.firstTimestamp + std::llround(t);
        take(encoder.Encode(picture.get(), i % opt.gop == 0));
    }
    // Null drains the pictures the encoder still holds.
    take(encoder.Encode(nullptr, false));
    const auto stored = count - std::count(lost.begin(), lost.end(), true);
    if (static_cast<int64_t>(video.size()) != stored) {
        throw std::runtime_error("the video encoder gave " + std::to_string(video.size()) + " packets for " +
                                 std::to_string(stored) + " pictures");
    }
    return video;
}

std::vector<Frame> PatternAudio(const PatternOptions& opt) {
    // Sound at 8000 Hz covering the lead and the length: 2 seconds with a 100 ms lead is 16800
    // samples, or 53 records of 320, the last running past the end.
    const auto total = static_cast<int64_t>(std::llround((opt.seconds + opt.audioLeadMs / 1000.0) * 8000.0));
    const int per = opt.audioFrameSamples;
    detail::AudioEncoder encoder(opt.audioCodec);
    // The spans in samples, each widened to whole records of the whole sound.
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const auto& [from, to] : opt.audioSpans) {
        // A span of 1.01 to 1.5 s with 320-sample records starts at sample 8000, the record
        // holding sample 8080, and ends at 12000, giving 13 records.
        spans.emplace_back(static_cast<int64_t>(std::floor(from * 8000.0)) / per * per,
                           std::min(total, static_cast<int64_t>(std::ceil(to * 8000.0))));
    }
    if (opt.audioSpans.empty()) {
        spans.emplace_back(0, total);
    }
    std::vector<Frame> audio;
    std::vector<int16_t> samples(static_cast<size_t>(per));
    int64_t next = 0;  // the first sample not yet in a record: spans that share a record make it once
    for (const auto& [from, to] : spans) {
        for (int64_t first = std::max(from, next); first < to; first += per) {
            for (int i = 0; i < per; ++i) {
                samples[static_cast<size_t>(i)] = detail::ToneSample(first + i, opt.flashAndBeep);
            }
            Frame frame;
            frame.type = 1;
            frame.codec = opt.audioCodec;
            // Integer division: the record at sample 320 is stamped 40 ms after firstTimestamp.
            frame.timestamp = static_cast<int32_t>(opt.firstTimestamp + first * 1000 / 8000);
            frame.data = encoder.Encode(samples.data(), per);
            audio.push_back(std::move(frame));
            next = first + per;
        }
    }
    return audio;
}

}  // namespace

Recording MakePattern(const PatternOptions& opt) {
    CheckOptions(opt);
    Recording rec;
    rec.frameRate = opt.headerFrameRate ? *opt.headerFrameRate : static_cast<float>(opt.frameRate);
    // A disabled stream contributes an empty list, which Interleave merges as nothing.
    rec.frames = detail::Interleave(opt.video ? PatternVideo(opt) : std::vector<Frame>{},
                                    opt.audio ? PatternAudio(opt) : std::vector<Frame>{});
    return rec;
}

}  // namespace recording
