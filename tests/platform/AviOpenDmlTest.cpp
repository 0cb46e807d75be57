// Files past the RIFF size limit: further 'AVIX' RIFFs with OpenDML standard and super indexes, read whole
// by ffprobe and ffmpeg and checked entry by entry with the tests' own RIFF reader. The limit is lowered
// so that a few seconds of pictures fill several RIFFs.
#include <gtest/gtest.h>

#include "AviFileTesting.h"
#include "AviTestSupport.h"
#include "H264Frames.h"
#include "MediaProbe.h"
#include "RiffTree.h"
#include "TempFolder.h"

namespace avitest {
namespace {

// One parameter set: the RIFF limit handed to AVIFileSetRiffLimit, the length of the small
// recording, and whether the written file must hold more than one RIFF.
struct OpenDmlCase {
    std::uint32_t riffLimit;  // 0: the default of 1 GiB
    double seconds;
    bool severalRiffs;
};

class AviOpenDmlTest : public kxtest::TempFolder, public ::testing::TestWithParam<OpenDmlCase> {
  protected:
    // Puts the default limit back so that later tests in the same process write with it, including
    // after an ASSERT has left this test early.
    ~AviOpenDmlTest() override { AVIFileSetRiffLimit(0); }
};

// A movi data chunk with the index of the RIFF that holds it; node points into the RiffFile, so it
// is valid only while that file lives.
struct ChunkSeen {
    const RiffNode* node;
    std::size_t riff;
};

TEST_P(AviOpenDmlTest, EveryChunkIndexedAndRead) {
    const OpenDmlCase c = GetParam();
    AVIFileSetRiffLimit(c.riffLimit);
    const recording::Recording rec = SmallRecording(c.seconds);
    const auto path = *this / "long.avi";
    ASSERT_NO_FATAL_FAILURE(WriteRecordingAvi(path, rec));

    const RiffFile file = ReadRiffFile(path);
    ASSERT_EQ(file.error, "");
    ASSERT_FALSE(file.riffs.empty());
    EXPECT_EQ(file.riffs.size() > 1, c.severalRiffs);
    // 0x40000000 is 1 GiB, the default that a riffLimit of 0 stands for.
    const std::uint64_t limit = c.riffLimit != 0 ? c.riffLimit : 0x40000000u;

    // The chunks as the RIFFs hold them; each but a RIFF's first starts within the limit.
    std::vector<ChunkSeen> chunks;
    for (std::size_t r = 0; r < file.riffs.size(); ++r) {
        const RiffNode& riff = file.riffs[r];
        EXPECT_EQ(riff.form, r == 0 ? "AVI " : "AVIX");
        const RiffNode* movi = riff.Child("LIST", "movi");
        ASSERT_NE(movi, nullptr);
        bool first = true;
        for (const RiffNode& n : movi->children) {
            // Standard index chunks also sit in movi; skipping them lines chunks up one to one
            // with rec.frames.
            if (n.id.starts_with("ix")) {
                continue;
            }
            // Offsets are measured from the start of the RIFF itself, so each AVIX RIFF is checked
            // against its own start.
            if (!first) {
                EXPECT_LE(n.offset - riff.offset, limit) << "chunk at " << n.offset;
            }
            first = false;
            chunks.push_back({&n, r});
        }
        // Only the first RIFF may carry the legacy idx1 index.
        EXPECT_EQ(riff.Child("idx1") != nullptr, r == 0);
    }
    // Frames are written in recording order, so chunk i holds frame i, which the byte comparison
    // below relies on.
    ASSERT_EQ(chunks.size(), rec.frames.size());
    std::size_t videoFrames = 0, firstRiffFrames = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const recording::Frame& f = rec.frames[i];
        EXPECT_TRUE(std::equal(chunks[i].node->data.begin(), chunks[i].node->data.end(), f.data.begin(),
                               f.data.end()));
        if (f.isVideo()) {
            ++videoFrames;
            // The bool adds 0 or 1. avih's total-frames field (offset 16) counts only the video
            // frames in the first RIFF, while dmlh counts every video frame.
            firstRiffFrames += chunks[i].riff == 0;
        }
    }

    const RiffNode* hdrl = file.riffs[0].Child("LIST", "hdrl");
    ASSERT_NE(hdrl, nullptr);
    EXPECT_EQ(U32(hdrl->Child("avih")->data, 16), firstRiffFrames);
    const RiffNode* odml = hdrl->Child("LIST", "odml");
    // The odml list is present exactly when the file spans several RIFFs.
    ASSERT_EQ(odml != nullptr, c.severalRiffs);
    if (odml != nullptr) {
        EXPECT_EQ(U32(odml->Child("dmlh")->data, 0), videoFrames);
    }

    // Each stream's super index names one standard index per RIFF, and those name every chunk's data.
    const auto strl = hdrl->Children("LIST", "strl");
    ASSERT_EQ(strl.size(), 2u);
    // The super indexes are checked only when there are several RIFFs; with one RIFF the loop does
    // not run.
    for (int s = 0; s < 2 && c.severalRiffs; ++s) {
        SCOPED_TRACE(s);
        const std::string chunkId = s == 0 ? "00dc" : "01wb";
        const RiffNode* indx = strl[s]->Child("indx");
        ASSERT_NE(indx, nullptr);
        EXPECT_EQ(Fourcc(indx->data, 8), chunkId);
        // indx layout as read here: entries in use at 4, chunk id at 8, entries from 24 at 16
        // bytes each (64-bit offset, 32-bit size, 32-bit duration); entry 2 starts at 24 + 32 =
        // 56.
        const std::uint32_t entries = U32(indx->data, 4);
        std::vector<const RiffNode*> indexed;
        std::uint64_t duration = 0;
        for (std::uint32_t e = 0; e < entries; ++e) {
            const std::uint64_t ixOffset = U64(indx->data, 24 + e * 16);
            duration += U32(indx->data, 24 + e * 16 + 12);
            const RiffNode* ix = nullptr;
            std::size_t riff = 0;
            // Looks through every RIFF's movi for the chunk whose header starts at the entry's
            // offset, and notes which RIFF holds it.
            for (std::size_t r = 0; r < file.riffs.size(); ++r) {
                for (const RiffNode& n : file.riffs[r].Child("LIST", "movi")->children) {
                    if (n.offset == ixOffset) {
                        ix = &n;
                        riff = r;
                    }
                }
            }
            ASSERT_NE(ix, nullptr) << "entry " << e;
            EXPECT_EQ(ix->id, s == 0 ? "ix00" : "ix01");
            // The super index size includes the 8-byte chunk header, which RiffNode::size leaves
            // out.
            EXPECT_EQ(U32(indx->data, 24 + e * 16 + 8), ix->size + 8);
            // The standard index keeps a 64-bit base at 12 and 8-byte entries from 24 (offset from
            // base, size). The base is the movi list's 'movi' fourcc, and entry offsets point at
            // chunk data, hence the + 8 in the search below.
            const std::uint64_t base = U64(ix->data, 12);
            EXPECT_EQ(base, file.riffs[riff].Child("LIST", "movi")->offset + 8);
            for (std::uint32_t k = 0; k < U32(ix->data, 4); ++k) {
                const std::uint64_t dataAt = base + U32(ix->data, 24 + k * 8);
                const std::uint32_t size = U32(ix->data, 24 + k * 8 + 4);
                const auto seen = std::find_if(chunks.begin(), chunks.end(), [&](const ChunkSeen& x) {
                    return x.node->offset + 8 == dataAt;
                });
                ASSERT_NE(seen, chunks.end());
                EXPECT_EQ(seen->riff, riff);
                // The size's top bit is the delta-frame flag, so it is masked off before the size
                // is compared; audio and key pictures (type 2) must have it clear.
                EXPECT_EQ(size & 0x7FFFFFFFu, seen->node->size);
                const recording::Frame& f = rec.frames[seen - chunks.begin()];
                EXPECT_EQ((size & 0x80000000u) == 0, s == 1 || f.type == 2) << "delta-frame bit";
                indexed.push_back(seen->node);
            }
        }
        const auto inStream = std::count_if(chunks.begin(), chunks.end(),
                                            [&](const ChunkSeen& x) { return x.node->id == chunkId; });
        // Compares counts: the stream's index entries must number exactly its chunks.
        EXPECT_EQ(static_cast<long>(indexed.size()), inStream);
        // Video counts frames, A-law bytes.
        EXPECT_EQ(duration, U32(strl[s]->Child("strh")->data, 32));
    }

    // ffprobe reads every frame of both streams, in order, and ffmpeg decodes them cleanly.
    std::vector<std::vector<const recording::Frame*>> byStream(2);
    for (const recording::Frame& f : rec.frames) {
        // Groups frames by stream in recording order, the order ffprobe reports each stream's
        // packets.
        byStream[f.isVideo() ? 0 : 1].push_back(&f);
    }
    for (int s = 0; s < 2; ++s) {
        const auto packets = kxtest::ProbePackets(path, s);
        ASSERT_EQ(packets.size(), byStream[s].size()) << s;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].hash, kxtest::Md5Text(byStream[s][i]->data)) << s << " " << i;
        }
    }
    EXPECT_EQ(kxtest::DecodeCheck(path), "");
}

// The default limit keeps 2 s in one RIFF; 64 KiB over 4 s and 16 KiB over 2 s must spill into
// AVIX RIFFs.
INSTANTIATE_TEST_SUITE_P(Limits, AviOpenDmlTest,
                         ::testing::Values(OpenDmlCase{0, 2.0, false}, OpenDmlCase{64 * 1024, 4.0, true},
                                           OpenDmlCase{16 * 1024, 2.0, true}));

}  // namespace
}  // namespace avitest
