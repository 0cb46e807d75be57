// The C interface refuses what it cannot take (unknown ids, wrong sizes, null pointers, handles that are no
// player) with a negative result, and exports nothing but its functions.
#include <gtest/gtest.h>

#include <sstream>

#include "PlayerTestSupport.h"
#include "RunCommand.h"
#include "TempFolder.h"

namespace {

using namespace playtest;

// Each test starts from the smallest playable file: the file header and one A-law audio record of
// three bytes, already opened as m_player. The ASSERT in SetUp ends the test if opening fails, so
// no refusal test runs against a missing player.
class ApiArgumentsTest : public kxtest::TempFolderTest {
  protected:
    void SetUp() override {
        m_path = m_tmp / "one.mvr";
        std::vector<uint8_t> bytes = FileHeader();
        const auto record = Record(FRAME_TYPE_AUDIO, AUDIO_CODEC_ALAW, {1, 2, 3});
        bytes.insert(bytes.end(), record.begin(), record.end());
        WriteBytes(m_path, bytes);
        ASSERT_EQ(CreatePlayer(m_path, m_player), PLAY_OK);
    }

    std::filesystem::path m_path;
    PlayerPtr m_player;
};

TEST_F(ApiArgumentsTest, CreateChecksItsRecord) {
    const std::wstring wide = ToWide(m_path.string());
    // Starts non-null so the test can see that a refused create writes nullptr to the handle.
    PLAY_HANDLE player = reinterpret_cast<PLAY_HANDLE>(1);
    // A size of 31 with every other field valid: only the size is at fault.
    PlayCreateParams params{31, {}, 1, wide.c_str(), 1};
    EXPECT_EQ(Play_CreateW(&player, &params), PLAY_E_INVALID_ARG) << "size below the 32-bit record's";
    EXPECT_EQ(player, nullptr);
    params.size = 32;
    params.path = nullptr;
    // Each following call is refused for one null: the path, the parameter record, then the handle
    // pointer.
    EXPECT_EQ(Play_CreateW(&player, &params), PLAY_E_INVALID_ARG);
    EXPECT_EQ(Play_CreateW(&player, nullptr), PLAY_E_INVALID_ARG);
    params.path = wide.c_str();
    EXPECT_EQ(Play_CreateW(nullptr, &params), PLAY_E_INVALID_ARG);
    params.size = sizeof params;  // the native record is larger; also fine
    ASSERT_EQ(Play_CreateW(&player, &params), PLAY_OK);
    EXPECT_EQ(Play_Release(player), PLAY_OK);
    // A lone high surrogate has no UTF-8 form: the record passes every argument check, so the call
    // fails at opening, with PLAY_E_OPEN rather than PLAY_E_INVALID_ARG.
    const wchar_t surrogate[] = {L'/', 0xD800, L'\0'};
    params.path = surrogate;
    EXPECT_EQ(Play_CreateW(&player, &params), PLAY_E_OPEN);
}

TEST_F(ApiArgumentsTest, PathsBeyondAsciiOpen) {
    // Characters of two, three and four bytes in UTF-8 in one file name; the copy of the fixture's
    // file must open like the original.
    const auto path = m_tmp / std::filesystem::path(u8"Aufnahme \u00fc \u5f55\u50cf \U0001F4F9.mvr");
    std::filesystem::copy_file(m_path, path);
    PlayerPtr player;
    EXPECT_EQ(CreatePlayer(path, player), PLAY_OK);
}

TEST_F(ApiArgumentsTest, SetControlRefusesUnknownIdsValuesAndSizes) {
    struct Case {
        int id;
        int value;
        int size;
    };
    // Two ids the library refuses, a mode value it does not know, two state values it does not
    // take, and a valid mode sent with 8 and then 2 bytes: each case is refused on its own.
    for (const Case c :
         {Case{3, PLAY_STATE_PLAY, 4}, Case{0, 0, 4}, Case{PLAY_CONTROL_MODE, 0x1234, 4},
          Case{PLAY_CONTROL_STATE, 0, 4}, Case{PLAY_CONTROL_STATE, 4, 4},
          Case{PLAY_CONTROL_MODE, PLAY_MODE_STREAM, 8}, Case{PLAY_CONTROL_MODE, PLAY_MODE_STREAM, 2}}) {
        EXPECT_EQ(Play_SetControl(m_player.get(), c.id, &c.value, c.size), PLAY_E_INVALID_ARG)
            << "id " << c.id << " value " << c.value << " size " << c.size;
    }
    EXPECT_EQ(Play_SetControl(m_player.get(), PLAY_CONTROL_MODE, nullptr, 4), PLAY_E_INVALID_ARG);
}

TEST_F(ApiArgumentsTest, GetAttributeChecksIdAndSize) {
    struct Case {
        int id;
        int size;
        int result;
    };
    // The size must match the attribute exactly: 4 for END_REACHED and FRAME_RATE, 8 for TOTAL and
    // POSITION. Larger sizes are refused too, so the check is not a minimum.
    for (const Case c :
         {Case{PLAY_ATTR_END_REACHED, 4, PLAY_OK}, Case{PLAY_ATTR_END_REACHED, 8, PLAY_E_INVALID_ARG},
          Case{PLAY_ATTR_TOTAL, 8, PLAY_OK}, Case{PLAY_ATTR_TOTAL, 4, PLAY_E_INVALID_ARG},
          Case{PLAY_ATTR_POSITION, 8, PLAY_OK}, Case{PLAY_ATTR_POSITION, 16, PLAY_E_INVALID_ARG},
          Case{PLAY_ATTR_FRAME_RATE, 4, PLAY_OK}, Case{PLAY_ATTR_FRAME_RATE, 8, PLAY_E_INVALID_ARG},
          Case{12, 4, PLAY_E_INVALID_ARG}, Case{0, 8, PLAY_E_INVALID_ARG}}) {
        // 16 bytes cover the largest size tried, so a refused size never lets the library write
        // past the buffer.
        uint8_t value[16] = {};
        int size = c.size;
        EXPECT_EQ(Play_GetAttribute(m_player.get(), c.id, value, &size), c.result)
            << "id " << c.id << " size " << c.size;
    }
    // A null value pointer and a null size pointer are each refused, with an otherwise valid call.
    int size = 8;
    EXPECT_EQ(Play_GetAttribute(m_player.get(), PLAY_ATTR_TOTAL, nullptr, &size), PLAY_E_INVALID_ARG);
    int64_t total = 0;
    EXPECT_EQ(Play_GetAttribute(m_player.get(), PLAY_ATTR_TOTAL, &total, nullptr), PLAY_E_INVALID_ARG);
}

TEST_F(ApiArgumentsTest, RegisterChecksTypeSizeAndPictureFormat) {
    // The unary + turns the captureless lambda into a plain function pointer, which the record
    // stores as void*.
    PlayCallbackRecord record{reinterpret_cast<void*>(+[](PLAY_HANDLE, const DecodedFrame*, void*) {}),
                              nullptr, PLAY_FOURCC_YV12, 0};
    EXPECT_EQ(Play_RegisterCallbackFunction(m_player.get(), PLAY_CALLBACK_DECODED_FRAME, &record, 16),
              PLAY_OK);
    // 15 bytes, one fewer than the accepted 16, is refused.
    EXPECT_EQ(Play_RegisterCallbackFunction(m_player.get(), PLAY_CALLBACK_DECODED_FRAME, &record, 15),
              PLAY_E_INVALID_ARG);
    EXPECT_EQ(Play_RegisterCallbackFunction(m_player.get(), 3, &record, 16), PLAY_E_INVALID_ARG);
    EXPECT_EQ(Play_RegisterCallbackFunction(m_player.get(), PLAY_CALLBACK_END, nullptr, 16),
              PLAY_E_INVALID_ARG);
    record.fourcc = 0x30323449;  // I420: pictures come only as YV12
    EXPECT_EQ(Play_RegisterCallbackFunction(m_player.get(), PLAY_CALLBACK_DECODED_FRAME, &record, 16),
              PLAY_E_INVALID_ARG);
}

// Play_GetDecodeFrame works only in probe mode, and probe mode refuses to play: both give
// PLAY_E_STATE. Argument errors still come first as PLAY_E_INVALID_ARG, including a frame the
// library did not hand out.
TEST_F(ApiArgumentsTest, CallsThatDoNotFitTheModeAreRefused) {
    DecodedFrame* frame = nullptr;
    EXPECT_EQ(Play_GetDecodeFrame(m_player.get(), 0, &frame), PLAY_E_STATE) << "not in probe mode";
    ASSERT_EQ(SetMode(m_player.get(), PLAY_MODE_PROBE), PLAY_OK);
    EXPECT_EQ(SetState(m_player.get(), PLAY_STATE_PLAY), PLAY_E_STATE) << "probe mode does not play";
    EXPECT_EQ(Play_GetDecodeFrame(m_player.get(), 0, nullptr), PLAY_E_INVALID_ARG);
    int dummy = 0;
    EXPECT_EQ(Play_FreeDecodeFrame(m_player.get(), reinterpret_cast<DecodedFrame*>(&dummy)),
              PLAY_E_INVALID_ARG);
}

TEST_F(ApiArgumentsTest, HandlesThatAreNoPlayerAreRefused) {
    int value = PLAY_STATE_PLAY;
    int64_t total = 0;
    int size = 8;
    DecodedFrame* frame = nullptr;
    PlayCallbackRecord record{};
    // A null handle and a pointer to an int: every entry point must see that neither is a player.
    for (PLAY_HANDLE bad : {static_cast<PLAY_HANDLE>(nullptr), static_cast<PLAY_HANDLE>(&value)}) {
        EXPECT_EQ(Play_SetControl(bad, PLAY_CONTROL_STATE, &value, 4), PLAY_E_INVALID_ARG);
        EXPECT_EQ(Play_GetAttribute(bad, PLAY_ATTR_TOTAL, &total, &size), PLAY_E_INVALID_ARG);
        EXPECT_EQ(Play_GetDecodeFrame(bad, 0, &frame), PLAY_E_INVALID_ARG);
        EXPECT_EQ(Play_FreeDecodeFrame(bad, frame), PLAY_E_INVALID_ARG);
        EXPECT_EQ(Play_RegisterCallbackFunction(bad, PLAY_CALLBACK_END, &record, 16), PLAY_E_INVALID_ARG);
        EXPECT_EQ(Play_Release(bad), PLAY_E_INVALID_ARG);
    }
    // Taken out of PlayerPtr so the fixture does not release it a third time; the second release
    // shows the library tracking released handles.
    PLAY_HANDLE released = m_player.release();
    EXPECT_EQ(Play_Release(released), PLAY_OK);
    EXPECT_EQ(Play_Release(released), PLAY_E_INVALID_ARG) << "released twice";
}

TEST(LibraryExportsTest, OnlyTheInterfaceFunctionsAreExported) {
    // nm lists the library's defined dynamic symbols; the name is the last space-separated field
    // of each line, and sorting lets the list be compared with the alphabetical one below, so any
    // extra export fails.
    const auto result = kxtest::RunCommand({"nm", "-D", "--defined-only", MIVRASDK_FILE});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line.substr(line.rfind(' ') + 1));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "KX_PLAY2_Close", "KX_PLAY2_GetFileDuration", "KX_PLAY2_GetFileSize",
                  "KX_PLAY2_GetFileVideoFrameCount", "KX_PLAY2_GetPictureSize", "KX_PLAY2_GetVideoFrameRate",
                  "KX_PLAY2_OpenFileW", "KX_PLAY2_Play", "KX_PLAY2_RegisterDecodeCallback",
                  "KX_PLAY2_RegisterFileIndexCompletedCallback", "KX_PLAY2_Stop", "Play_CreateW",
                  "Play_FreeDecodeFrame", "Play_GetAttribute", "Play_GetDecodeFrame",
                  "Play_RegisterCallbackFunction", "Play_Release", "Play_SetControl"}));
}

}  // namespace
