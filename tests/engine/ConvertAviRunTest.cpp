// AVI conversions driven the way the window drives them: paused and resumed, and deleted before the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "AviConvert.h"
#include "ConvertAvi.h"
#include "MediaProbe.h"
#include "RiffTree.h"
#include "SelfPausing.h"
#include "TempFolder.h"
#include "TestMedia.h"

namespace {

using recording::PatternOptions;
using recording::Recording;

using SelfPausingAvi = SelfPausing<CConvertAvi>;

// One case: a name, the pattern that makes the recording, and whether its pictures are re-encoded,
// so only their count can be checked, or copied, so each can be checked byte for byte against its
// hash.
struct Row {
    const char* name;
    PatternOptions opt;
    bool reencoded;
};

class ConvertAviRunTest : public kxtest::TempFolderTest {
  protected:
    // Each row rewrites the same source and output in the test's temporary folder.
    const std::filesystem::path m_source = m_tmp / "source.mivr";
    const std::filesystem::path m_out = m_tmp / "out.avi";
};

// Paused and resumed many times: one file, every frame once, as an uninterrupted conversion writes it.
TEST_F(ConvertAviRunTest, PauseAndResumeWriteIntoTheSameFile) {
    const Row rows[] = {{"copied", QcifPattern(20, VIDEO_CODEC_H264), false},
                        {"re-encoded", QcifPattern(6, VIDEO_CODEC_H264_ALT), true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Recording rec = recording::MakePattern(row.opt);
        recording::WriteRecording(m_source, rec);
        const int pictures = static_cast<int>(DecodedPictures(rec));
        // The converter pauses itself every `every` pictures until `last`. With 200 pictures, for
        // example, every = 25 and last = 190, so the run is expected to pause 190 / 25 = 7 times.
        const int every = pictures / 8;
        const int last = pictures - 10;
        auto convert = std::make_unique<SelfPausingAvi>(m_source, m_out, every, last);
        EXPECT_EQ(RunResumingAfterEachSelfPause(*convert), last / every);
        // The output is read only after the converter is deleted, so the checks see the file that
        // deletion leaves.
        convert.reset();

        EXPECT_EQ(kxtest::DecodeCheck(m_out), "");
        const auto video = kxtest::ProbePackets(m_out, 0);
        // Re-encoded pictures cannot be compared by bytes, so only their count is held against the
        // decoded pictures.
        if (row.reencoded) {
            EXPECT_EQ(video.size(), DecodedPictures(rec));
        } else {
            const auto expected = CopiedVideoHashes(rec);
            ASSERT_EQ(video.size(), expected.size());
            for (std::size_t i = 0; i < video.size(); ++i) {
                EXPECT_EQ(video[i].hash, expected[i]) << i;
            }
        }
        // Audio goes to stream 1 in both modes and must match the recording's A-law packets one
        // for one.
        const auto expectedAudio = AlawAudioHashes(rec);
        const auto audio = kxtest::ProbePackets(m_out, 1);
        ASSERT_EQ(audio.size(), expectedAudio.size());
        for (std::size_t i = 0; i < audio.size(); ++i) {
            EXPECT_EQ(audio[i].hash, expectedAudio[i]) << i;
        }
    }
}

// Deleted partway (Stop, Clear, closing the window): a complete file of what was converted, with its
// indexes and lengths, and with every picture the encoder had been given.
TEST_F(ConvertAviRunTest, DeletedBeforeTheEndLeavesAPlayableFile) {
    const Row rows[] = {{"copied", QcifPattern(20, VIDEO_CODEC_H264), false},
                        {"re-encoded", QcifPattern(10, VIDEO_CODEC_H264_ALT), true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Recording rec = recording::MakePattern(row.opt);
        recording::WriteRecording(m_source, rec);
        const int pictures = static_cast<int>(DecodedPictures(rec));
        // For example, 200 pictures give deletedAt = 80. It is passed as both the pause step and
        // the last pause, so the first self-pause is the point of deletion.
        const int deletedAt = pictures * 2 / 5;
        auto convert = std::make_unique<SelfPausingAvi>(m_source, m_out, deletedAt, deletedAt);
        ASSERT_TRUE(RunToFirstSelfPause(*convert)) << "the converter was to be deleted at that pause";
        convert.reset();

        EXPECT_EQ(kxtest::DecodeCheck(m_out), "");
        const kxtest::RiffFile file = kxtest::ReadRiffFile(m_out);
        ASSERT_EQ(file.error, "");
        ASSERT_EQ(file.riffs.size(), 1u);
        // The single RIFF must still carry its idx1 index.
        EXPECT_NE(file.riffs[0].Child("idx1"), nullptr);
        const auto video = kxtest::ProbePackets(m_out, 0);
        EXPECT_EQ(video.size(), static_cast<std::size_t>(deletedAt));
        // Decoding as many frames as chunks shows that every picture handed to the encoder reached
        // the file.
        EXPECT_EQ(kxtest::CountDecodedFrames(m_out, 0), deletedAt);
        if (!row.reencoded) {
            const auto expected = CopiedVideoHashes(rec);
            for (std::size_t i = 0; i < video.size(); ++i) {
                EXPECT_EQ(video[i].hash, expected[i]) << i;
            }
        }
        const auto strl = file.riffs[0].Child("LIST", "hdrl")->Children("LIST", "strl");
        ASSERT_EQ(strl.size(), 2u);
        // The stream header's dwLength at offset 32 must count exactly the pictures written.
        EXPECT_EQ(kxtest::U32(strl[0]->Child("strh")->data, 32), static_cast<std::uint32_t>(deletedAt));
    }
}

}  // namespace
