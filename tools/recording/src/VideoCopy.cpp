/*
 * Turns an H.264 stream's packets into recording frames without decoding them. Each packet goes
 * through FFmpeg's h264_mp4toannexb bitstream filter. Every packet the filter gives back becomes
 * one Frame with the stream's picture size and a millisecond timestamp taken relative to originMs.
 * The parameter sets last seen, first from the filter's output extradata and later from any packet
 * holding a sequence parameter set, are put in front of key frames that carry none.
 */
#include "VideoCopy.h"

#include <stdexcept>

#include "AnnexB.h"

namespace recording::detail {

VideoCopy::VideoCopy(const AVStream* stream, int64_t originMs)
    : m_out(AllocPacket()),
      m_originMs(originMs),
      m_width(static_cast<uint16_t>(stream->codecpar->width)),
      m_height(static_cast<uint16_t>(stream->codecpar->height)) {
    const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
    if (!filter) {
        throw std::runtime_error("FFmpeg has no h264_mp4toannexb filter");
    }
    AVBSFContext* bsf = nullptr;
    Check(av_bsf_alloc(filter, &bsf), "h264_mp4toannexb");
    // The context is handed to its owner at once, so it is freed if one of the later Checks
    // throws.
    m_bsf.reset(bsf);
    Check(avcodec_parameters_copy(m_bsf->par_in, stream->codecpar), "h264_mp4toannexb");
    m_bsf->time_base_in = stream->time_base;
    Check(av_bsf_init(m_bsf.get()), "h264_mp4toannexb");
    // Input that is Annex B already (a raw or transport stream) has its parameter sets in the packets; the
    // filter passes it through, and with it whatever extradata came along.
    m_parameterSets =
        ParameterSets({m_bsf->par_out->extradata, static_cast<size_t>(m_bsf->par_out->extradata_size)});
}

void VideoCopy::Add(AVPacket* packet) {
    Check(av_bsf_send_packet(m_bsf.get(), packet), "h264_mp4toannexb");
    for (;;) {
        const int got = av_bsf_receive_packet(m_bsf.get(), m_out.get());
        // EAGAIN means the filter wants more input, and EOF follows a null packet once the filter
        // is drained. Either way every ready packet has been taken.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return;
        }
        Check(got, "h264_mp4toannexb");
        const std::span<const uint8_t> data(m_out->data, static_cast<size_t>(m_out->size));
        Frame frame;
        const bool key = (m_out->flags & AV_PKT_FLAG_KEY) != 0;
        frame.type = key ? 2 : 3;
        frame.codec = 3;
        frame.width = m_width;
        frame.height = m_height;
        // pts when the packet has one, else dts; with no B-frames the two give the same order.
        const int64_t ts = m_out->pts != AV_NOPTS_VALUE ? m_out->pts : m_out->dts;
        frame.timestamp = ToMs(ts, m_bsf->time_base_out, m_originMs);
        // A packet carrying its own sequence parameter set is left as it is, and its parameter
        // sets become the ones put in front of later key frames.
        if (HasSequenceParameterSet(data)) {
            m_parameterSets = ParameterSets(data);
        } else if (key) {
            frame.data = m_parameterSets;
        }
        frame.data.insert(frame.data.end(), data.begin(), data.end());
        m_frames.push_back(std::move(frame));
        // Unreferenced so m_out can receive the next packet.
        av_packet_unref(m_out.get());
    }
}

}  // namespace recording::detail
