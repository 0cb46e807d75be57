// The AVI writer through its C interface: what reaches the file, judged by the tests' own RIFF reader and
// by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "AviTestSupport.h"
#include "H264Frames.h"
#include "MediaProbe.h"
#include "RiffTree.h"
#include "TempFolder.h"

namespace avitest {
namespace {

using kxtest::TempFolderTest;

// A recording's frames split by stream, in order, with each stream's largest chunk and the total
// audio bytes; strh's suggested buffer size and audio length are checked against these.
struct Written {
    std::vector<const recording::Frame*> video;
    std::vector<const recording::Frame*> audio;
    std::uint32_t largestVideo = 0;
    std::uint32_t largestAudio = 0;
    std::uint64_t audioBytes = 0;
};

// One pass over the frames; the pointers point into rec and are valid only while it lives.
Written Split(const recording::Recording& rec) {
    Written w;
    for (const recording::Frame& f : rec.frames) {
        const auto size = static_cast<std::uint32_t>(f.data.size());
        if (f.isVideo()) {
            w.video.push_back(&f);
            w.largestVideo = std::max(w.largestVideo, size);
        } else {
            w.audio.push_back(&f);
            w.largestAudio = std::max(w.largestAudio, size);
            w.audioBytes += size;
        }
    }
    return w;
}

// The exact bytes of a format struct, for comparison with strf's contents byte for byte.
template <typename T>
std::vector<std::uint8_t> BytesOf(const T& record) {
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

class AviWriteTest : public TempFolderTest {};

TEST_F(AviWriteTest, StreamHeadersAndFormatsReachTheFileAsGiven) {
    const recording::Recording rec = SmallRecording(2.0);
    const Written w = Split(rec);
    const auto path = m_tmp / "out.avi";
    ASSERT_NO_FATAL_FAILURE(WriteRecordingAvi(path, rec));

    const RiffFile file = ReadRiffFile(path);
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.riffs.size(), 1u);
    EXPECT_EQ(file.riffs[0].form, "AVI ");
    const RiffNode* hdrl = file.riffs[0].Child("LIST", "hdrl");
    ASSERT_NE(hdrl, nullptr);
    const RiffNode* avih = hdrl->Child("avih");
    ASSERT_NE(avih, nullptr);
    // avih fields by offset: 0 is microseconds a frame (1e6 / 25 = 40000), 12 flags, 16 total
    // frames, 24 streams, 32 and 36 width and height.
    EXPECT_EQ(U32(avih->data, 0), 40000u);      // microseconds a frame
    EXPECT_NE(U32(avih->data, 12) & 0x10, 0u);  // has an index
    EXPECT_EQ(U32(avih->data, 16), w.video.size());
    EXPECT_EQ(U32(avih->data, 24), 2u);
    EXPECT_EQ(U32(avih->data, 32), 176u);
    EXPECT_EQ(U32(avih->data, 36), 144u);
    EXPECT_NE(hdrl->Child("JUNK"), nullptr) << "room for the OpenDML header stays unused";

    const auto strl = hdrl->Children("LIST", "strl");
    ASSERT_EQ(strl.size(), 2u);
    struct Expected {
        AVISTREAMINFOW info;
        std::vector<std::uint8_t> format;
        std::uint64_t length;
        std::uint32_t largest;
    };
    // Video length counts frames; audio length counts bytes, because its sample size is 1.
    const Expected expected[] = {
        {VideoInfo(2500, 176, 144), BytesOf(PictureFormat(176, 144, mmioFOURCC('H', '2', '6', '4'))),
         w.video.size(), w.largestVideo},
        {AudioInfo(), BytesOf(AlawFormat()), w.audioBytes, w.largestAudio},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const AVISTREAMINFOW& info = expected[i].info;
        const RiffNode* strh = strl[i]->Child("strh");
        ASSERT_NE(strh, nullptr);
        // strh offsets: 20 scale, 24 rate, 28 start, 32 length, 36 suggested buffer size, 40
        // quality, 44 sample size, and rcFrame from 48 as four 16-bit values, so right at 52 and
        // bottom at 54.
        ASSERT_EQ(strh->size, 56u);
        EXPECT_EQ(U32(strh->data, 0), info.fccType);
        EXPECT_EQ(U32(strh->data, 4), info.fccHandler);
        EXPECT_EQ(U32(strh->data, 20), info.dwScale);
        EXPECT_EQ(U32(strh->data, 24), info.dwRate);
        EXPECT_EQ(U32(strh->data, 28), 0u);  // start
        EXPECT_EQ(U32(strh->data, 32), expected[i].length);
        EXPECT_EQ(U32(strh->data, 36), expected[i].largest);
        EXPECT_EQ(U32(strh->data, 40), info.dwQuality);
        EXPECT_EQ(U32(strh->data, 44), info.dwSampleSize);
        EXPECT_EQ(U16(strh->data, 52), info.rcFrame.right);
        EXPECT_EQ(U16(strh->data, 54), info.rcFrame.bottom);
        const RiffNode* strf = strl[i]->Child("strf");
        ASSERT_NE(strf, nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(strf->data.begin(), strf->data.end()), expected[i].format);
    }

    const auto streams = kxtest::ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].codecName, "h264");
    EXPECT_EQ(streams[0].width, 176);
    EXPECT_EQ(streams[0].height, 144);
    EXPECT_EQ(streams[0].avgFrameRate, (kxtest::Rational{25, 1}));
    EXPECT_EQ(streams[1].codecName, "pcm_alaw");
    EXPECT_EQ(streams[1].sampleRate, 8000);
    EXPECT_EQ(streams[1].channels, 1);
    EXPECT_EQ(kxtest::DecodeCheck(path), "");
}

// Odd audio frames (321 bytes) need the pad byte after them, which their size leaves out.
TEST_F(AviWriteTest, ChunksKeepCallOrderBytesAndKeyFlags) {
    // 321-byte audio chunks make every audio chunk odd-sized.
    const recording::Recording rec = SmallRecording(2.0, 321);
    const Written w = Split(rec);
    const auto path = m_tmp / "out.avi";
    ASSERT_NO_FATAL_FAILURE(WriteRecordingAvi(path, rec));

    const RiffFile file = ReadRiffFile(path);
    ASSERT_EQ(file.error, "");
    const RiffNode* movi = file.riffs[0].Child("LIST", "movi");
    ASSERT_NE(movi, nullptr);
    // One RIFF carries no ix chunks, so movi holds exactly one chunk per frame.
    ASSERT_EQ(movi->children.size(), rec.frames.size());
    const RiffNode* idx1 = file.riffs[0].Child("idx1");
    ASSERT_NE(idx1, nullptr);
    ASSERT_EQ(idx1->size, rec.frames.size() * 16);
    // idx1 offsets count from the 'movi' fourcc, 8 bytes past the list's start: a chunk at
    // moviFourcc + 4 has offset 4.
    const std::uint64_t moviFourcc = movi->offset + 8;
    for (std::size_t i = 0; i < rec.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const recording::Frame& f = rec.frames[i];
        const RiffNode& chunk = movi->children[i];
        EXPECT_EQ(chunk.id, f.isVideo() ? "00dc" : "01wb");
        // An even offset after every chunk shows that the pad byte follows each odd-sized chunk.
        EXPECT_EQ(chunk.offset % 2, 0u);
        EXPECT_TRUE(std::equal(chunk.data.begin(), chunk.data.end(), f.data.begin(), f.data.end()));
        EXPECT_EQ(Fourcc(idx1->data, i * 16), chunk.id);
        // 0x10 is the key-frame flag in idx1; only non-key pictures get 0.
        EXPECT_EQ(U32(idx1->data, i * 16 + 4), f.type != 2 && f.isVideo() ? 0u : 0x10u)
            << "audio is always key";
        // idx1 offsets point at the chunk header, not at its data as the OpenDML indexes do.
        EXPECT_EQ(U32(idx1->data, i * 16 + 8) + moviFourcc, chunk.offset);
        EXPECT_EQ(U32(idx1->data, i * 16 + 12), f.data.size());
    }

    const std::vector<const recording::Frame*>* expected[] = {&w.video, &w.audio};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const auto packets = kxtest::ProbePackets(path, s);
        ASSERT_EQ(packets.size(), expected[s]->size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const recording::Frame& f = *(*expected[s])[i];
            EXPECT_EQ(packets[i].hash, kxtest::Md5Text(f.data)) << i;
            if (s == 0) {
                EXPECT_EQ(packets[i].key, f.type == 2) << i;
            }
        }
    }
    EXPECT_EQ(kxtest::DecodeCheck(path), "");
}

// out leaves scope at the block's end, so the file is released with no chunk written.
TEST_F(AviWriteTest, FileWithoutChunksIsComplete) {
    const auto path = m_tmp / "empty.avi";
    {
        AviOutput out;
        ASSERT_NO_FATAL_FAILURE(OpenAvi(path, 176, 144, out));
    }
    const RiffFile file = ReadRiffFile(path);
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.riffs.size(), 1u);
    EXPECT_NE(file.riffs[0].Child("LIST", "movi"), nullptr);
    const auto streams = kxtest::ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_TRUE(kxtest::ProbePackets(path, 0).empty());
    EXPECT_TRUE(kxtest::ProbePackets(path, 1).empty());
}

// The streams hold references to the file: whichever is released last completes it, and the file is the
// same whatever the order.
TEST_F(AviWriteTest, LastReleaseCompletesTheFile) {
    const recording::Recording rec = SmallRecording(0.5);
    const auto reference = m_tmp / "reference.avi";
    ASSERT_NO_FATAL_FAILURE(WriteRecordingAvi(reference, rec));
    const RiffFile expected = ReadRiffFile(reference);
    ASSERT_EQ(expected.error, "");

    // Each order releases all three handles; the file reference comes first, in the middle, or
    // last.
    enum Which { kFile, kVideo, kAudio };
    const std::vector<std::vector<Which>> orders = {
        {kFile, kVideo, kAudio}, {kVideo, kFile, kAudio}, {kVideo, kAudio, kFile}, {kAudio, kVideo, kFile}};
    for (std::size_t n = 0; n < orders.size(); ++n) {
        SCOPED_TRACE(n);
        const auto path = m_tmp / ("order" + std::to_string(n) + ".avi");
        AviOutput out;
        ASSERT_NO_FATAL_FAILURE(OpenAvi(path, 176, 144, out));
        LONG v = 0, a = 0;
        for (const recording::Frame& f : rec.frames) {
            const bool video = f.isVideo();
            ASSERT_EQ(AVIStreamWrite(video ? out.video.get() : out.audio.get(), video ? v++ : a++, 1,
                                     f.data.data(), static_cast<LONG>(f.data.size()),
                                     f.type == 2 ? AVIIF_KEYFRAME : 0, nullptr, nullptr),
                      AVIERR_OK);
        }
        for (Which which : orders[n]) {
            // The three values in an order are distinct, so only the final release counts as last.
            const bool last = which == orders[n].back();
            if (last) {
                // Before the final release, the file must still fail to parse.
                EXPECT_NE(ReadRiffFile(path).error, "") << "complete before the last release";
            }
            // release() hands each handle to the explicit call so that its unique_ptr does not
            // release it again; left is the count of references remaining.
            const ULONG left = which == kFile    ? AVIFileRelease(out.file.release())
                               : which == kVideo ? AVIStreamRelease(out.video.release())
                                                 : AVIStreamRelease(out.audio.release());
            if (which == kFile) {
                // The streams hold references to the file, so its count reaches 0 only when it is
                // released last.
                EXPECT_EQ(left == 0, last);
            }
        }
        // Every order must produce the same bytes as the file written by WriteRecordingAvi.
        EXPECT_EQ(ReadRiffFile(path).bytes, expected.bytes);
    }
}

// The converter writes both streams from one thread, but nothing stops two: each file serialises its calls.
TEST_F(AviWriteTest, StreamsWrittenFromTwoThreads) {
    const recording::Recording rec = SmallRecording(2.0);
    const Written w = Split(rec);
    const auto path = m_tmp / "threads.avi";
    {
        AviOutput out;
        ASSERT_NO_FATAL_FAILURE(OpenAvi(path, 176, 144, out));
        // Each thread writes its stream from position 0. The two streams can interleave in any
        // order, so only packet counts and decoding are checked afterwards.
        const auto writeAll = [](PAVISTREAM stream, const std::vector<const recording::Frame*>& frames) {
            LONG pos = 0;
            for (const recording::Frame* f : frames) {
                EXPECT_EQ(AVIStreamWrite(stream, pos++, 1, f->data.data(), static_cast<LONG>(f->data.size()),
                                         f->type == 2 ? AVIIF_KEYFRAME : 0, nullptr, nullptr),
                          AVIERR_OK);
            }
        };
        std::thread video(writeAll, out.video.get(), std::cref(w.video));
        std::thread audio(writeAll, out.audio.get(), std::cref(w.audio));
        // Both threads are joined inside the block, so out releases the streams and file only
        // after all writes.
        video.join();
        audio.join();
    }
    EXPECT_EQ(kxtest::ProbePackets(path, 0).size(), w.video.size());
    EXPECT_EQ(kxtest::ProbePackets(path, 1).size(), w.audio.size());
    EXPECT_EQ(kxtest::DecodeCheck(path), "");
}

}  // namespace
}  // namespace avitest
