#include "MkvExpectation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "ALawEncoder.h"
#include "ConvertMkv.h"
#include "H264Frames.h"
#include "MediaProbe.h"
#include "TestMedia.h"

namespace {

std::vector<std::uint8_t> ALawBytes(const recording::Frame& frame) {
    if (frame.codec == AUDIO_CODEC_ALAW) {
        return frame.data;
    }
    // 16-bit little-endian PCM, the only other audio code the tests record.
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < frame.data.size(); i += 2) {
        bytes.push_back(EncodeALawSample(static_cast<std::int16_t>(frame.data[i] | frame.data[i + 1] << 8)));
    }
    return bytes;
}

}  // namespace

MkvExpectation ExpectMkv(const recording::Recording& rec) {
    MkvExpectation expect;
    expect.frameMs = std::llround(1000.0 / (rec.frameRate > 0 ? rec.frameRate : 25.0f));
    const auto firstKey = std::find_if(rec.frames.begin(), rec.frames.end(),
                                       [](const recording::Frame& f) { return f.type == FRAME_TYPE_KEY; });
    std::optional<std::int64_t> origin;
    for (auto it = rec.frames.begin(); it != rec.frames.end(); ++it) {
        if ((it->type == FRAME_TYPE_AUDIO && it < firstKey) || it == firstKey) {
            origin = std::min<std::int64_t>(origin.value_or(it->timestamp), it->timestamp);
        }
    }
    std::int64_t videoPts = 0;
    std::int64_t audioPts = 0;
    for (auto it = rec.frames.begin(); it != rec.frames.end(); ++it) {
        const std::int64_t time = it->timestamp - origin.value_or(0);
        if (it->type == FRAME_TYPE_AUDIO) {
            const std::vector<std::uint8_t> bytes = ALawBytes(*it);
            const std::int64_t pts = std::max(audioPts, time);
            audioPts = pts + 1;
            expect.audio.push_back({pts, true, kxtest::Md5Text(bytes)});
            expect.endMs = std::max<std::int64_t>(expect.endMs, pts + bytes.size() / 8);
        } else if (it->isVideo() && firstKey != rec.frames.end() && it >= firstKey) {
            const std::int64_t pts = std::max(videoPts, time);
            videoPts = pts + 1;
            expect.video.push_back(
                {pts, it->type == FRAME_TYPE_KEY, kxtest::Md5Text(kxtest::AnnexBToLengthPrefixed(it->data))});
            expect.endMs = std::max(expect.endMs, pts + expect.frameMs);
        }
    }
    return expect;
}

int ConvertToMkv(const std::filesystem::path& source, const std::filesystem::path& output) {
    auto convert = std::make_unique<CConvertMkv>(source.wstring().c_str(), output.wstring().c_str());
    convert->Start();
    const int progress = WaitForProgressEnd(*convert);
    convert.reset();
    return progress;
}

std::vector<std::int64_t> SortedPts(const std::filesystem::path& file, int stream) {
    std::vector<std::int64_t> pts;
    for (const kxtest::PacketInfo& p : kxtest::ProbePackets(file, stream)) {
        pts.push_back(p.pts.value_or(-1));
    }
    std::sort(pts.begin(), pts.end());
    return pts;
}
