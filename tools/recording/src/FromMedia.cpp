// FromMedia: a recording from any media file that FFmpeg reads.
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "AudioConvert.h"
#include "Interleave.h"
#include "VideoCopy.h"
#include "VideoTranscode.h"
#include "recording/Recording.h"

namespace recording {
namespace {

using detail::Check;

constexpr int kAudioRecordSamples = 320;  // 40 ms at 8000 Hz, as MakePattern's default

AvInputPtr OpenInput(const std::filesystem::path& media) {
    AVFormatContext* raw = nullptr;
    Check(avformat_open_input(&raw, media.c_str(), nullptr, nullptr), media.c_str());
    AvInputPtr input(raw);
    Check(avformat_find_stream_info(input.get(), nullptr), media.c_str());
    return input;
}

// Copied only when nothing is reordered (a stream with B-frames has a decoding delay) and the pictures are
// 8-bit 4:2:0, as a recorder's are.
bool CanCopy(const AVStream* stream) {
    const AVCodecParameters* par = stream->codecpar;
    return par->codec_id == AV_CODEC_ID_H264 && par->video_delay == 0 &&
           (par->format == AV_PIX_FMT_YUV420P || par->format == AV_PIX_FMT_YUVJ420P);
}

float AverageRate(const AVStream* stream) {
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? static_cast<float>(av_q2d(rate)) : 0.0f;
}

void DropAfter(std::vector<Frame>& frames, int64_t limitMs) {
    std::erase_if(frames, [&](const Frame& f) { return f.timestamp >= limitMs; });
}

}  // namespace

Recording FromMedia(const std::filesystem::path& media, const MediaOptions& opt) {
    AvInputPtr input = OpenInput(media);
    int videoIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // A cover picture of an audio file is not a video.
    if (videoIndex >= 0 && (input->streams[videoIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        videoIndex = -1;
    }
    const int audioIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (videoIndex < 0 && audioIndex < 0) {
        throw std::runtime_error("no video and no audio in " + media.string());
    }
    // Both streams count from the input's start, which keeps their offset to each other.
    const int64_t originMs =
        input->start_time != AV_NOPTS_VALUE ? av_rescale(input->start_time, 1000, AV_TIME_BASE) : 0;

    std::unique_ptr<detail::MediaStream> video;
    std::unique_ptr<detail::MediaStream> audio;
    if (videoIndex >= 0) {
        const AVStream* stream = input->streams[videoIndex];
        if (CanCopy(stream)) {
            video = std::make_unique<detail::VideoCopy>(stream, originMs);
        } else {
            video = std::make_unique<detail::VideoTranscode>(stream, originMs);
        }
    }
    if (audioIndex >= 0) {
        audio = std::make_unique<detail::AudioConvert>(input->streams[audioIndex], originMs,
                                                       opt.pcmAudio ? 1 : 3, kAudioRecordSamples);
    }

    const int64_t limitMs =
        opt.maxSeconds ? std::llround(*opt.maxSeconds * 1000.0) : std::numeric_limits<int64_t>::max();
    // Packets of the two streams arrive interleaved only roughly; read on a little past the limit.
    const int64_t readLimitMs = opt.maxSeconds ? limitMs + 2000 : limitMs;
    AvPacketPtr packet = detail::AllocPacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const AVStream* stream = input->streams[packet->stream_index];
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const bool past = ts != AV_NOPTS_VALUE && detail::ToMs(ts, stream->time_base, originMs) > readLimitMs;
        if (packet->stream_index == videoIndex) {
            video->Add(packet.get());
        } else if (packet->stream_index == audioIndex) {
            audio->Add(packet.get());
        }
        av_packet_unref(packet.get());
        if (past) {
            break;
        }
    }

    std::vector<Frame> videoFrames;
    std::vector<Frame> audioFrames;
    if (video) {
        video->Add(nullptr);
        videoFrames = std::move(video->Frames());
    }
    if (audio) {
        audio->Add(nullptr);
        audioFrames = std::move(audio->Frames());
    }
    if (opt.maxSeconds) {
        DropAfter(videoFrames, limitMs);
        DropAfter(audioFrames, limitMs);
    }

    Recording rec;
    rec.frameRate = opt.headerFrameRate ? *opt.headerFrameRate
                    : videoIndex >= 0   ? AverageRate(input->streams[videoIndex])
                                        : 0.0f;
    rec.frames = detail::Interleave(std::move(videoFrames), std::move(audioFrames));
    return rec;
}

}  // namespace recording
