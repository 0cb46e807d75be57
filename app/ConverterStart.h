// A converter's first Start, run on a thread of its own: it reads the whole source (the probe), which on a
// long recording or a slow disk takes seconds that the window's thread must not wait.
#pragma once

#include <atomic>
#include <thread>

class CBaseConvert;

// While the thread runs, the converter is the thread's alone: the window calls nothing on it until
// Finished() has returned true (which makes everything Start did visible to the caller), and deletes it only
// after this object has gone. The converter must outlive this object.
class ConverterStart {
  public:
    explicit ConverterStart(CBaseConvert& convert);
    ConverterStart(const ConverterStart&) = delete;
    ConverterStart& operator=(const ConverterStart&) = delete;
    // Cancels a Start still under way and waits for its thread, which ends before the probe's next frame.
    ~ConverterStart();

    // Start has returned (or could not be run: the converter then reports its failure as never started).
    bool Finished() const { return m_bFinished.load(std::memory_order_acquire); }

  private:
    void Run() noexcept;

    CBaseConvert& m_convert;
    // Set with release by the thread after Start, read with acquire by the window's thread.
    std::atomic<bool> m_bFinished{false};
    std::thread m_thread;
};
