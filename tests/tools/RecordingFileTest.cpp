// Writing and reading the recording file: every field survives, the bytes sit where the layout puts them,
// damaged files are refused and a last record cut short is dropped.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "TempFolder.h"
#include "recording/Edits.h"
#include "recording/Recording.h"

namespace {

using recording::Frame;
using recording::Recording;

// The five frames are rebuilt wherever the expected frames are needed. Their first two payloads,
// of 6 and 320 bytes, fix the offsets that DamagedFilesAreRefused computes.
Recording EveryField() {
    Recording rec;
    rec.frameRate = 12.5f;
    // Extremes of every field, so a narrowed or mis-signed field shows.
    rec.frames = {
        {2, 3, 704, 576, 0, 0, 0, {0, 0, 0, 1, 0x67, 0x42}},
        {1, 3, 0, 0, 40, 0, 0, std::vector<uint8_t>(320, 0xD5)},
        {3, 7, 65535, 65535, -123456, 255, -2, {}},
        {5, 1, 1, 2, 2147483647, 1, 2147483647, {9}},
        {6, -1, 0, 0, -2147483647 - 1, 0x80, -2147483647 - 1, {1, 2, 3}},
    };
    return rec;
}

// istreambuf_iterator keeps every byte, including those a formatted read would skip as whitespace.
std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An ASSERT inside a helper returns only from the helper. A size mismatch therefore skips the
// field checks but lets the caller's loop go on.
void ExpectSameFrames(const std::vector<Frame>& want, const std::vector<Frame>& got) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(want[i].type, got[i].type);
        EXPECT_EQ(want[i].codec, got[i].codec);
        EXPECT_EQ(want[i].width, got[i].width);
        EXPECT_EQ(want[i].height, got[i].height);
        EXPECT_EQ(want[i].timestamp, got[i].timestamp);
        EXPECT_EQ(want[i].byteFlag, got[i].byteFlag);
        EXPECT_EQ(want[i].wordFlag, got[i].wordFlag);
        EXPECT_EQ(want[i].data, got[i].data);
    }
}

TEST(RecordingFile, EveryFieldSurvivesWriteAndRead) {
    kxtest::TempFolder dir;
    for (const float rate : {12.5f, 0.0f, 29.97f}) {
        Recording rec = EveryField();
        rec.frameRate = rate;
        WriteRecording(dir / "all.mvr", rec);
        const Recording back = recording::ReadRecording(dir / "all.mvr");
        // 29.97f is not exactly 29.97, so equality shows the float comes back bit for bit. The 0.0
        // case shows an unknown rate is kept. WriteRecording is found through argument-dependent
        // lookup on recording::Recording.
        EXPECT_EQ(rate, back.frameRate);
        ExpectSameFrames(rec.frames, back.frames);
    }
}

// A 32-byte file header holds "MVRC", version and header size as 16-bit little-endian values, and
// the rate as a float at offset 8, followed by zeros. Each frame then has a 32-byte record header
// ("FRAM", type, codec, 16-bit width and height, timestamp, the byte flag in four bytes, the word
// flag, the payload size) and then its payload.
TEST(RecordingFile, BytesFollowTheLayout) {
    kxtest::TempFolder dir;
    Recording rec;
    rec.frameRate = 25.0f;
    rec.frames = {{3, 4, 0x0102, 0x0304, -2, 0xAB, 0x11223344, {0xEE, 0xFF}}};
    WriteRecording(dir / "one.mvr", rec);
    const std::vector<uint8_t> want = {'M',  'V',  'R',  'C',  1,    0,    32,   0,   0x00, 0x00,
                                       0xC8, 0x41, 0,    0,    0,    0,  // 25.0f is 0x41C80000
                                       0,    0,    0,    0,    0,    0,    0,    0,   0,    0,
                                       0,    0,    0,    0,    0,    0,    'F',  'R', 'A',  'M',
                                       3,    0,    0,    0,    4,    0,    0,    0,   0x02, 0x01,
                                       0x04, 0x03, 0xFE, 0xFF, 0xFF, 0xFF, 0xAB, 0,   0,    0,
                                       0x44, 0x33, 0x22, 0x11, 2,    0,    0,    0,   0xEE, 0xFF};
    EXPECT_EQ(want, Bytes(dir / "one.mvr"));
}

TEST(RecordingFile, LongerHeaderIsSkipped) {
    kxtest::TempFolder dir;
    WriteRecording(dir / "a.mvr", EveryField());
    std::vector<uint8_t> bytes = Bytes(dir / "a.mvr");
    // Declares a 40-byte header and fills the 8 extra bytes, so the reader must start the records
    // at the declared size rather than at 32.
    bytes[6] = 40;
    bytes.insert(bytes.begin() + 32, 8, 0x77);
    WriteBytes(dir / "b.mvr", bytes);
    ExpectSameFrames(EveryField().frames, recording::ReadRecording(dir / "b.mvr").frames);
}

TEST(RecordingFile, LastRecordCutShortIsDropped) {
    kxtest::TempFolder dir;
    const Recording rec = EveryField();
    WriteRecording(dir / "full.mvr", rec);
    const std::vector<uint8_t> full = Bytes(dir / "full.mvr");
    // The last payload is 3 bytes, so cuts of 1 to 34 bytes leave the last record's payload or
    // header incomplete while the fourth record stays whole.
    const size_t lastRecord = 32 + 3;  // header and payload of the last frame
    for (const size_t cut : {size_t{1}, size_t{3}, size_t{4}, size_t{20}, lastRecord - 1}) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        WriteBytes(dir / "cut.mvr", {full.begin(), full.end() - static_cast<ptrdiff_t>(cut)});
        // The reader returns the first four frames instead of throwing.
        ExpectSameFrames({rec.frames.begin(), rec.frames.end() - 1},
                         recording::ReadRecording(dir / "cut.mvr").frames);
    }
}

TEST(RecordingFile, DamagedFilesAreRefused) {
    kxtest::TempFolder dir;
    WriteRecording(dir / "good.mvr", EveryField());
    const std::vector<uint8_t> good = Bytes(dir / "good.mvr");
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The file header is 32 bytes, the first record header 32 and the first payload 6, so the
    // second record starts at offset 70.
    const size_t second = 32 + 32 + 6;  // the second record's header
    // "header size past the end" turns 32 into 0xFF20, beyond the 522-byte file. The payload case
    // sets the top byte of the second record's size 0x140, giving 0x02000140.
    const std::vector<Case> cases = {
        {"empty", [](auto& b) { b.clear(); }},
        {"short header", [](auto& b) { b.resize(31); }},
        {"file magic", [](auto& b) { b[0] = 'X'; }},
        {"version", [](auto& b) { b[4] = 2; }},
        {"header size below 32", [](auto& b) { b[6] = 16; }},
        {"header size past the end", [](auto& b) { b[7] = 0xFF; }},
        {"record magic", [&](auto& b) { b[second + 3] = 'X'; }},
        {"payload beyond the limit", [&](auto& b) { b[second + 31] = 0x02; }},  // 32 MiB + 320
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        WriteBytes(dir / "bad.mvr", bytes);
        EXPECT_THROW(recording::ReadRecording(dir / "bad.mvr"), std::runtime_error);
    }
    // A missing input and an output folder that does not exist both surface as std::runtime_error.
    EXPECT_THROW(recording::ReadRecording(dir / "missing.mvr"), std::runtime_error);
    EXPECT_THROW(WriteRecording(dir / "no-such-folder" / "x.mvr", EveryField()), std::runtime_error);
}

}  // namespace
