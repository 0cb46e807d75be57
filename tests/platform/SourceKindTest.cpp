// What is no regular file is refused at once by both ways into a recording, the player's creation and the
// file-information open: a named pipe without a writer would otherwise hold the opening thread forever.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "PlayerTestSupport.h"
#include "TempFolder.h"

namespace {

using namespace playtest;
namespace fs = std::filesystem;

// A hang guard, not a speed target.
constexpr auto kDeadline = std::chrono::seconds(20);

// The result of opening `path` one way, run on a thread of its own under the deadline. An open that hangs
// in a named pipe is set free by a writer, so that the test ends with its failure.
int OpenUnderDeadline(const fs::path& path, int (*open)(const fs::path&)) {
    auto result = std::async(std::launch::async, open, path);
    if (result.wait_for(kDeadline) == std::future_status::ready) return result.get();
    ADD_FAILURE() << "the open of " << path << " still waits";
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    const int opened = result.get();
    if (writer >= 0) ::close(writer);
    return opened;
}

int CreateAndRelease(const fs::path& path) {
    PlayerPtr player;
    const int result = CreatePlayer(path, player);
    EXPECT_EQ(result < 0, player == nullptr);
    return result;
}

int OpenAndClose(const fs::path& path) {
    const std::wstring wide = ToWide(path.string());
    PLAY2_HANDLE file = nullptr;
    const int result = KX_PLAY2_OpenFileW(&file, wide.c_str());
    if (file != nullptr) KX_PLAY2_Close(file);
    EXPECT_EQ(result < 0, file == nullptr);
    return result;
}

TEST(SourceKindTest, WhatIsNoRegularFileIsRefusedAtOnce) {
    kxtest::TempFolder tmp;
    const fs::path pipe = tmp / "pipe.mvr";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        const char* name;
        fs::path path;
    } cases[] = {
        {"missing", tmp / "absent.mvr"},
        {"directory", tmp.Path()},
        {"named pipe without a writer", pipe},
        {"character device", "/dev/zero"},
        {"character device that reads empty", "/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenUnderDeadline(c.path, CreateAndRelease), PLAY_E_OPEN) << "Play_CreateW";
        EXPECT_EQ(OpenUnderDeadline(c.path, OpenAndClose), PLAY_E_OPEN) << "KX_PLAY2_OpenFileW";
    }
}

}  // namespace
