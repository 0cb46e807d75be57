// The converter the driver makes for a task's container writes that container.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "BaseConvert.h"
#include "CreateConverter.h"
#include "MediaProbe.h"
#include "TempFolder.h"
#include "recording/Recording.h"

namespace {

TEST(CreateConverter, TheTasksContainerIsTheOutputsFormat) {
    kxtest::TempFolder folder;
    // A half-second 64x48 pattern recording, written once and converted into each of the three
    // containers in turn.
    recording::PatternOptions opt;
    opt.width = 64;
    opt.height = 48;
    opt.seconds = 0.5;
    const auto source = folder / "a.mivr";
    recording::WriteRecording(source, recording::MakePattern(opt));
    struct Case {
        ContainerFormat format;
        const char* file;
        // Compared as text with ProbeFormat's result, so it must match ffprobe's list of names
        // exactly.
        const char* formatName;  // as ffprobe names the container it reads
    };
    const Case cases[] = {{FORMAT_MKV, "a_convert.mkv", "matroska,webm"},
                          {FORMAT_MP4, "a_convert.mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
                          {FORMAT_AVI, "a_convert.avi", "avi"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto output = folder / c.file;
        {
            // The converter lives in this inner scope, so its destructor has run before
            // ProbeFormat reads the output below.
            const std::unique_ptr<CBaseConvert> convert =
                CreateConverter(c.format, wxString(source.string()), wxString(output.string()));
            ASSERT_TRUE(convert);
            ASSERT_TRUE(convert->Start());
            // A hang guard, not a speed target.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            // Polls every 5 ms until the converter reports done. Any failed report ends the case
            // at once through ASSERT_NE.
            while (convert->GetProgress() != CONVERT_PROGRESS_DONE &&
                   std::chrono::steady_clock::now() < deadline) {
                ASSERT_NE(convert->GetProgress(), CONVERT_PROGRESS_FAILED);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Fails the case when the deadline passed before the converter reported done.
            EXPECT_EQ(convert->GetProgress(), CONVERT_PROGRESS_DONE);
        }
        const auto format = kxtest::ProbeFormat(output);
        ASSERT_TRUE(format);
        EXPECT_EQ(format->formatName, c.formatName);
        // Each container's output must carry two streams.
        EXPECT_EQ(format->nbStreams, 2);
    }
}

}  // namespace
