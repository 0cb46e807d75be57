#include <gtest/gtest.h>

#include "FfmpegPtr.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

// Each wrapper holds an object with buffers of its own. Under the asan preset LeakSanitizer fails this test
// when a deleter frees less than the object owns, and AddressSanitizer when it frees twice.
TEST(FfmpegPtr, WrappersReleaseWhatTheirObjectsOwn) {
    AVFormatContext* rawFormat = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&rawFormat, nullptr, nullptr, "out.mkv"), 0);
    AvFormatContextPtr format(rawFormat);
    AVStream* stream = avformat_new_stream(format.get(), nullptr);
    ASSERT_NE(stream, nullptr);
    stream->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(16 + AV_INPUT_BUFFER_PADDING_SIZE));
    stream->codecpar->extradata_size = 16;

    AvCodecContextPtr codec(avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW)));
    ASSERT_NE(codec, nullptr);

    AvFramePtr frame(av_frame_alloc());
    ASSERT_NE(frame, nullptr);
    frame->format = AV_SAMPLE_FMT_S16;
    frame->nb_samples = 160;
    av_channel_layout_default(&frame->ch_layout, 1);
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);

    AvPacketPtr packet(av_packet_alloc());
    ASSERT_NE(packet, nullptr);
    ASSERT_GE(av_new_packet(packet.get(), 100), 0);

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* rawSwr = nullptr;
    ASSERT_GE(swr_alloc_set_opts2(&rawSwr, &mono, AV_SAMPLE_FMT_S16, 16000, &mono, AV_SAMPLE_FMT_S16, 8000, 0,
                                  nullptr),
              0);
    SwrContextPtr swr(rawSwr);
    ASSERT_GE(swr_init(swr.get()), 0);
}

}  // namespace
