#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A flag that one thread sets once and another waits for with a time limit.
class CompletionSignal {
  public:
    void Set() {
        {
            std::lock_guard lock(m_mutex);
            m_set = true;
        }
        m_changed.notify_all();
    }

    // True when the flag was set before `timeout` ran out.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_set; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;  // written by the setting thread, read by the waiting one; under m_mutex
};
