// A container writer that pauses its own player from the library's thread after every `every`-th video
// write, up to `last`: the pauses land at known frames however fast the machine runs the conversion.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "BaseConvert.h"

template <typename Writer>
class SelfPausing : public Writer {
  public:
    SelfPausing(const std::filesystem::path& src, const std::filesystem::path& dst, int every, int last)
        : Writer(src.wstring().c_str(), dst.wstring().c_str()), m_nEvery(every), m_nLast(last) {}
    // Like every writer, it releases the player before its own part goes: a callback still running would
    // otherwise call into a half-destroyed object.
    ~SelfPausing() override { this->Close(); }

    int SelfPauses() const { return m_nSelfPauses.load(); }

  protected:
    // Writers are called once per source picture, also for a picture that an encoder holds back. Writes
    // after the last pause (an encoder's drain) count but pause nothing.
    bool WriteVideo(const std::uint8_t* data, int size, bool isKey) override {
        const bool written = Writer::WriteVideo(data, size, isKey);
        if (++m_nWrites % m_nEvery == 0 && m_nWrites <= m_nLast) {
            this->Pause();
            ++m_nSelfPauses;
        }
        return written;
    }

  private:
    const int m_nEvery;
    const int m_nLast;
    int m_nWrites = 0;                   // library thread
    std::atomic<int> m_nSelfPauses = 0;  // written by the library thread, read by the test
};

// Waits until the converter has paused itself more than `seen` times, or has ended; then pauses it the way
// the window does, which also waits for the callback that paused it to return. True for a pause, false for
// the end (or for no pause nor end within a generous deadline, which fails the test).
template <typename Writer>
bool WaitForSelfPause(SelfPausing<Writer>& convert, int seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        if (convert.SelfPauses() > seen) {
            return convert.Pause();
        }
        const int progress = convert.GetProgress();
        if (progress == CONVERT_PROGRESS_DONE || progress == CONVERT_PROGRESS_FAILED) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the conversion neither paused nor ended";
    return false;
}

// Starts the converter and resumes it after each of its own pauses, as a user who pauses and resumes the
// run, until it ends complete; returns how many pauses came before the end. At every pause the progress
// lies between the start and the end.
template <typename Writer>
int RunResumingAfterEachSelfPause(SelfPausing<Writer>& convert) {
    int paused = 0;
    if (!convert.Start()) {
        ADD_FAILURE() << "the conversion did not start";
        return paused;
    }
    while (WaitForSelfPause(convert, paused)) {
        const int progress = convert.GetProgress();
        EXPECT_GT(progress, 0);
        EXPECT_LT(progress, CONVERT_PROGRESS_DONE);
        ++paused;
        if (!convert.Start()) {
            ADD_FAILURE() << "the conversion did not resume after pause " << paused;
            break;
        }
    }
    EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_DONE);
    return paused;
}

// Starts the converter and waits for its first own pause; false, with a failure, where it did not start or
// ended first.
template <typename Writer>
bool RunToFirstSelfPause(SelfPausing<Writer>& convert) {
    if (!convert.Start()) {
        ADD_FAILURE() << "the conversion did not start";
        return false;
    }
    if (!WaitForSelfPause(convert, 0)) {
        ADD_FAILURE() << "the recording ended before the first pause";
        return false;
    }
    return true;
}
