// Recordings converted to MP4, each file read back with ffprobe and ffmpeg and held against what the
// recording alone says it must contain.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "ConvertMp4.h"
#include "MediaProbe.h"
#include "MkvExpectation.h"
#include "Mp4Expectation.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "recording/Edits.h"

namespace {

using recording::PatternOptions;
using recording::Recording;

struct Row {
    const char* name;
    PatternOptions opt;
    std::function<void(Recording&)> edit;  // after the jump
    ClockJump jump{};
};

std::int64_t Ms(const kxtest::PacketInfo& p) { return std::llround(p.ptsTime.value_or(-1e9) * 1000.0); }

// The MP3 track: its settings, and as many samples as the recording's audio at 16 kHz, to one encoder frame.
void ExpectMp3Track(const std::filesystem::path& file, const kxtest::StreamInfo& s, const Recording& rec) {
    EXPECT_EQ(s.codecName, "mp3");
    EXPECT_EQ(s.sampleRate, 16000);
    EXPECT_EQ(s.channels, 1);
    // ffprobe works the rate out from the track's size and length: only a track of some length shows it.
    if (ExpectedTrackSamples(rec) >= 16000) {
        ASSERT_TRUE(s.bitRate);
        EXPECT_NEAR(static_cast<double>(*s.bitRate), 64000.0, 1000.0);
    }
    EXPECT_NEAR(static_cast<double>(DecodedSamples(file)), static_cast<double>(ExpectedTrackSamples(rec)),
                static_cast<double>(2 * kMp3FrameSamples));
}

// The pictures' times in display order, in ms on the file's timeline.
std::vector<std::int64_t> SortedVideoMs(const std::filesystem::path& file, int stream) {
    std::vector<std::int64_t> ms;
    for (const kxtest::PacketInfo& p : kxtest::ProbePackets(file, stream)) {
        ms.push_back(Ms(p));
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

class ConvertMp4Test : public kxtest::TempFolderTest {
  protected:
    // Writes the row's recording, converts it, and returns the recording as written.
    Recording Convert(const Row& row, std::filesystem::path& output) {
        Recording rec = recording::MakePattern(row.opt);
        if (row.jump.ms != 0) {
            recording::InsertGap(rec, row.jump.ms, row.jump.atSeconds);
        }
        if (row.edit) {
            row.edit(rec);
        }
        const auto source = m_tmp / "source.mivr";
        recording::WriteRecording(source, rec);
        output = m_tmp / "out.mp4";
        EXPECT_EQ(ConvertToMp4(source, output), CONVERT_PROGRESS_DONE);
        EXPECT_EQ(kxtest::DecodeCheck(output), "");
        EXPECT_EQ(kxtest::PlayCheck(output), "");
        return rec;
    }
};

// Copy mode: every video packet is the recording's frame byte for byte, at the time the Matroska writer
// gives it; the audio is the recording's whole track as MP3.
TEST_F(ConvertMp4Test, CopiedVideoIsTheRecordingsFrames) {
    const Row rows[] = {
        {"plain", QcifPattern(2), {}},
        {"audio starts before the video", With(QcifPattern(2), [](auto& o) { o.audioLeadMs = 500; }), {}},
        {"recorder clock not starting at 0",
         With(QcifPattern(2), [](auto& o) { o.firstTimestamp = 73'000; }),
         {}},
        {"non-key frames before the first key frame", QcifPattern(2),
         [](Recording& r) { recording::StartWithNonKeyFrames(r, 4); }},
        {"clock jumps forward", QcifPattern(2), {}, {3000, 1.0}},
        {"clock goes back", QcifPattern(2), {}, {-600, 1.0}},
        {"audio stamped before the first key frame, stored after it",
         With(QcifPattern(2), [](auto& o) { o.audioLeadMs = 120; }),
         [](Recording& r) {
             const auto key = std::find_if(r.frames.begin(), r.frames.end(), [](const recording::Frame& f) {
                 return f.type == FRAME_TYPE_KEY;
             });
             std::rotate(r.frames.begin(), key, key + 1);
         }},
        {"PCM audio", With(QcifPattern(2), [](auto& o) { o.audioCodec = AUDIO_CODEC_PCM; }), {}},
        {"frames of 1000 samples", With(QcifPattern(2), [](auto& o) { o.audioFrameSamples = 1000; }), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::path out;
        const Recording rec = Convert(row, out);
        const MkvExpectation expect = ExpectMkv(row.opt, rec, row.jump);

        const auto streams = kxtest::ProbeStreams(out);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].codecName, "h264");
        EXPECT_EQ(streams[0].width, row.opt.width);
        EXPECT_EQ(streams[0].height, row.opt.height);
        ExpectMp3Track(out, streams[1], rec);

        const auto video = kxtest::ProbePackets(out, 0);
        ASSERT_EQ(video.size(), expect.video.size());
        for (std::size_t i = 0; i < video.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(video[i].hash, expect.video[i].hash);
            EXPECT_EQ(video[i].key, expect.video[i].key);
            EXPECT_EQ(Ms(video[i]), expect.video[i].pts);
        }
    }
}

// Re-encode mode: every picture the library decodes reaches the file at its own frame's time, the
// encoder's held-back tail included; B-frames start the decoding order before 0, the display at 0.
TEST_F(ConvertMp4Test, ReencodedVideoHoldsEveryPicture) {
    struct ReRow {
        Row row;
        int height;
    };
    const ReRow rows[] = {
        {{"MPEG-4 Part 2", With(QcifPattern(3), [](auto& o) { o.videoCodec = VIDEO_CODEC_MPEG4; }), {}}, 144},
        {{"H.264 code 7 with PCM audio",
          With(QcifPattern(3),
               [](auto& o) {
                   o.videoCodec = VIDEO_CODEC_H264_ALT;
                   o.audioCodec = AUDIO_CODEC_PCM;
               }),
          {}},
         144},
        {{"half height",
          With(QcifPattern(1),
               [](auto& o) {
                   o.width = 704;
                   o.height = 288;
               }),
          {}},
         576},
        {{"audio first, non-key frames first",
          With(QcifPattern(3),
               [](auto& o) {
                   o.videoCodec = VIDEO_CODEC_H264_ALT;
                   o.audioLeadMs = 300;
               }),
          [](Recording& r) { recording::StartWithNonKeyFrames(r, 3); }},
         144},
    };
    for (const ReRow& r : rows) {
        SCOPED_TRACE(r.row.name);
        std::filesystem::path out;
        const Recording rec = Convert(r.row, out);
        const MkvExpectation expect = ExpectMkv(r.row.opt, rec);

        const auto streams = kxtest::ProbeStreams(out);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].codecName, "h264");
        EXPECT_EQ(streams[0].height, r.height);
        ExpectMp3Track(out, streams[1], rec);
        EXPECT_EQ(kxtest::CountDecodedFrames(out, 0), static_cast<std::int64_t>(expect.video.size()));
        EXPECT_EQ(SortedVideoMs(out, 0), PtsOf(expect.video));
        EXPECT_TRUE(kxtest::ProbePackets(out, 0).front().key);
    }
}

// The video lasts as long as the recording's pictures by their own clock, whatever the rate.
TEST_F(ConvertMp4Test, VideoPlaysAtItsOwnSpeed) {
    const Row rows[] = {
        {"12.5 fps", With(QcifPattern(4), [](auto& o) { o.frameRate = 12.5; }), {}},
        {"25 fps", QcifPattern(4), {}},
        {"30 fps", With(QcifPattern(4), [](auto& o) { o.frameRate = 30; }), {}},
        {"30 fps re-encoded",
         With(QcifPattern(4),
              [](auto& o) {
                  o.frameRate = 30;
                  o.videoCodec = VIDEO_CODEC_H264_ALT;
              }),
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::path out;
        Convert(row, out);
        const auto streams = kxtest::ProbeStreams(out);
        ASSERT_EQ(streams.size(), 2u);
        ASSERT_TRUE(streams[0].duration);
        EXPECT_NEAR(*streams[0].duration, row.opt.seconds, 1.0 / row.opt.frameRate);
        EXPECT_EQ(kxtest::CountDecodedFrames(out, 0), std::llround(row.opt.seconds * row.opt.frameRate));
    }
}

// Sources whose audio is missing or tiny, or whose video cannot be decoded.
TEST_F(ConvertMp4Test, SourcesWithLittleOrNoAudioOrVideo) {
    const auto dropKeyFrames = [](Recording& r) {
        std::erase_if(r.frames, [](const recording::Frame& f) { return f.type == FRAME_TYPE_KEY; });
    };
    // One audio frame of 200 samples (25 ms): less than one encoder frame at 16 kHz.
    const auto tinyAudio = [](Recording& r) {
        bool kept = false;
        std::erase_if(r.frames, [&kept](const recording::Frame& f) {
            const bool drop = f.type == FRAME_TYPE_AUDIO && kept;
            kept = kept || f.type == FRAME_TYPE_AUDIO;
            return drop;
        });
        for (recording::Frame& f : r.frames) {
            if (f.type == FRAME_TYPE_AUDIO) {
                f.data.resize(200);
            }
        }
    };
    struct LittleRow {
        Row row;
        bool video;
        bool audioPackets;
    };
    const LittleRow rows[] = {
        // The mp4 muxer leaves out a track without packets: the file holds the video alone.
        {{"no audio", With(QcifPattern(1), [](auto& o) { o.audio = false; }), {}}, true, false},
        {{"audio shorter than one encoder frame", QcifPattern(1), tinyAudio}, true, true},
        {{"no video", With(QcifPattern(1), [](auto& o) { o.video = false; }), {}}, false, true},
        {{"video without key frames, PCM audio",
          With(QcifPattern(1), [](auto& o) { o.audioCodec = AUDIO_CODEC_PCM; }), dropKeyFrames},
         false,
         true},
    };
    for (const LittleRow& r : rows) {
        SCOPED_TRACE(r.row.name);
        std::filesystem::path out;
        const Recording rec = Convert(r.row, out);
        const auto streams = kxtest::ProbeStreams(out);
        ASSERT_EQ(streams.size(), (r.video ? 1u : 0u) + (r.audioPackets ? 1u : 0u));
        if (r.video) {
            EXPECT_EQ(streams[0].codecName, "h264");
            EXPECT_EQ(kxtest::CountDecodedFrames(out, 0),
                      static_cast<std::int64_t>(ExpectMkv(r.row.opt, rec).video.size()));
        }
        if (r.audioPackets) {
            ExpectMp3Track(out, streams.back(), rec);
        }
    }
}

// A conversion that cannot start fails cleanly: progress -1, no output file, no descriptor left open.
TEST_F(ConvertMp4Test, FailuresLeaveNothingBehind) {
    const Recording good = recording::MakePattern(QcifPattern(1));
    recording::WriteRecording(m_tmp / "good.mivr", good);
    std::ofstream(m_tmp / "not-a-folder") << "a file";
    std::ofstream(m_tmp / "garbage.mivr") << "this is not a recording at all, not even its header";
    WriteDamagedRecording(m_tmp / "damaged.mivr", good);
    struct Case {
        const char* name;
        std::filesystem::path source, output;
    };
    std::vector<Case> cases = {
        {"missing output folder", m_tmp / "good.mivr", m_tmp / "missing" / "out.mp4"},
        {"output folder is a file", m_tmp / "good.mivr", m_tmp / "not-a-folder" / "out.mp4"},
        {"missing recording", m_tmp / "missing.mivr", m_tmp / "out1.mp4"},
        {"not a recording", m_tmp / "garbage.mivr", m_tmp / "out2.mp4"},
        {"damaged records", m_tmp / "damaged.mivr", m_tmp / "out3.mp4"},
    };
    if (geteuid() != 0) {  // the superuser writes into any folder
        std::filesystem::create_directory(m_tmp / "read-only");
        std::filesystem::permissions(m_tmp / "read-only",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        cases.push_back({"unwritable output folder", m_tmp / "good.mivr", m_tmp / "read-only" / "out.mp4"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptors = OpenDescriptors();
        {
            CConvertMp4 convert(c.source.wstring().c_str(), c.output.wstring().c_str());
            EXPECT_FALSE(convert.Start());
            EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);
            EXPECT_FALSE(convert.Start());
        }
        EXPECT_FALSE(std::filesystem::exists(c.output));
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the temporary file looks like while the probe fills it: the descriptors this process holds on files
// in `folder`, with their permission bits and link counts.
struct OpenTempFile {
    unsigned mode;
    nlink_t links;
};

class ProbeWatchingMp4 : public CConvertMp4 {
  public:
    ProbeWatchingMp4(const std::filesystem::path& src, const std::filesystem::path& dst,
                     std::filesystem::path folder)
        : CConvertMp4(src.wstring().c_str(), dst.wstring().c_str()), m_folder(std::move(folder)) {}
    ~ProbeWatchingMp4() override { Close(); }

    std::vector<OpenTempFile> seen;  // at the first audio frame of the probe; window thread

  protected:
    bool OnProbeAudioFrame(const DecodedFrame* frame) override {
        if (m_bFirst) {
            m_bFirst = false;
            for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
                std::error_code error;
                const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
                struct stat st {};
                if (!error && target.starts_with(m_folder.string() + "/") &&
                    stat(fd.path().c_str(), &st) == 0) {
                    seen.push_back({st.st_mode & 07777u, st.st_nlink});
                }
            }
        }
        return CConvertMp4::OnProbeAudioFrame(frame);
    }

  private:
    const std::filesystem::path m_folder;
    bool m_bFirst = true;
};

// The temporary audio file: never under a name another user could plant a link at, never left behind, and
// a temporary folder that cannot take it fails the task before anything is written.
TEST_F(ConvertMp4Test, TemporaryFileIsPrivateAndNeverLeftBehind) {
    const auto tmpdir = m_tmp / "tmpdir";
    std::filesystem::create_directory(tmpdir);
    const ScopedTmpDir scoped(tmpdir);
    const auto source = m_tmp / "source.mivr";
    recording::WriteRecording(source, recording::MakePattern(QcifPattern(2)));

    // The name an earlier version used: the temporary folder, "tmp" and the process id in hex.
    char oldName[32];
    std::snprintf(oldName, sizeof oldName, "tmp%x", static_cast<unsigned>(getpid()));
    const auto victim = m_tmp / "victim";
    std::ofstream(victim) << "not to be touched";
    std::filesystem::create_symlink(victim, tmpdir / oldName);

    struct Case {
        const char* name;
        std::filesystem::path output;
        int progress;
    };
    const Case cases[] = {
        {"success", m_tmp / "out.mp4", CONVERT_PROGRESS_DONE},
        {"unwritable output", m_tmp / "missing" / "out.mp4", CONVERT_PROGRESS_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptors = OpenDescriptors();
        EXPECT_EQ(ConvertToMp4(source, c.output), c.progress);
        EXPECT_EQ(FolderEntries(tmpdir), std::vector<std::string>{oldName});
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(tmpdir / oldName));

    // While it is filled: one file in the temporary folder, readable and writable by the user alone, and
    // without a name that anyone could open or that could outlive the conversion.
    {
        ProbeWatchingMp4 convert(source, m_tmp / "watched.mp4", tmpdir);
        ASSERT_TRUE(convert.Start());
        EXPECT_EQ(WaitForProgressEnd(convert), CONVERT_PROGRESS_DONE);
        ASSERT_EQ(convert.seen.size(), 1u);
        EXPECT_EQ(convert.seen[0].mode, 0600u);
        EXPECT_EQ(convert.seen[0].links, 0u);
    }
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not to be touched");

    // A temporary folder that does not exist.
    const ScopedTmpDir missing(m_tmp / "no-such-folder");
    {
        CConvertMp4 convert(source.wstring().c_str(), (m_tmp / "never.mp4").wstring().c_str());
        EXPECT_FALSE(convert.Start());
        EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);
    }
    EXPECT_FALSE(std::filesystem::exists(m_tmp / "never.mp4"));
}

}  // namespace
