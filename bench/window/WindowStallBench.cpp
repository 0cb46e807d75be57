// bench-window-stall RECORDING mkv|mp4|avi [OUTPUT_FOLDER]: the main window, shown, converts RECORDING with
// its own driver and timer, after the recording has been dropped from the page cache. A probe timer of 20 ms
// runs beside the window's: the longest gap between its events is the longest time the window's thread did
// not answer. Pause is pressed at a few set times after Start (as a person's click would be queued then),
// and the time until the task is paused, and until its row shows it, is taken; Start resumes it each time.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DlgProbe.h"
#include "KXConverterApp.h"

namespace {

using Probe = KXConverterDlgProbe;
using Clock = std::chrono::steady_clock;

constexpr int kProbeMs = 20;
// When Pause is pressed, counted from Start; each pause is resumed 300 ms after it has shown.
constexpr double kPauseAt[] = {0.5, 2.0, 4.0, 7.0, 11.0};
constexpr auto kResumeAfter = std::chrono::milliseconds(300);
constexpr auto kLimit = std::chrono::minutes(30);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A clean page is dropped from the cache: the conversion reads the recording from the disk.
bool DropFromPageCache(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

void QueueClick(CKXConverterDlg& dlg, int id) {
    auto* event = new wxCommandEvent(wxEVT_BUTTON, id);
    event->SetEventObject(dlg.FindWindow(id));
    wxQueueEvent(dlg.FindWindow(id), event);
}

struct PauseFigure {
    double buttonMs = -1;  // click to Start shown in Pause's place (the click's handler has run)
    double stateMs = -1;   // click to the task's paused state
    double shownMs = -1;   // click to the row's paused text
};

class StallProbe : public wxEvtHandler {
  public:
    explicit StallProbe(CKXConverterDlg& dlg) : m_dlg(dlg), m_timer(this) {
        Bind(wxEVT_TIMER, &StallProbe::OnTimer, this);
    }

    void Run() {
        m_start = Clock::now();
        m_last = m_start;
        m_timer.Start(kProbeMs);
        QueueClick(m_dlg, IDC_BUTTON_START);
        std::thread clicks(&StallProbe::Clicks, this);
        m_loop.Run();
        m_done = true;
        clicks.join();
        m_timer.Stop();
    }

    double longestGapMs = 0;
    double longestGapAtS = 0;  // when it ended, from Start
    std::vector<PauseFigure> pauses;
    double runS = 0;
    bool timedOut = false;

  private:
    // The clicks come from another thread at their set times, as a person's would, whatever the window does.
    void Clicks() {
        Clock::time_point earliest = m_start;
        for (const double at : kPauseAt) {
            // Not before the previous pause has been resumed for a while: a pause must meet a conversion.
            const auto when = std::max(earliest, m_start + std::chrono::duration_cast<Clock::duration>(
                                                               std::chrono::duration<double>(at)));
            while (Clock::now() < when && !m_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (m_done) return;
            m_pausedAt = Clock::now();
            m_pauseWanted = true;
            QueueClick(m_dlg, IDC_BUTTON_PAUSE);
            while (!m_resumeWanted && !m_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_resumeWanted = false;
            if (m_done) return;
            m_resumed = false;
            QueueClick(m_dlg, IDC_BUTTON_START);
            while (!m_resumed && !m_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            earliest = Clock::now() + kResumeAfter;
        }
    }

    void OnTimer(wxTimerEvent&) {
        const Clock::time_point now = Clock::now();
        if (Ms(now - m_last) > longestGapMs) {
            longestGapMs = Ms(now - m_last);
            longestGapAtS = Ms(now - m_start) / 1000;
        }
        m_last = now;
        const int cur = Probe::CurTask(m_dlg);
        auto& tasks = Probe::Tasks(m_dlg);
        if (cur >= 0 && cur < static_cast<int>(tasks.size())) m_begun = true;
        if (cur >= 0 && cur < static_cast<int>(tasks.size()) && tasks[cur]->nState != STATE_PAUSE) {
            m_resumed = true;
        }
        if (m_pauseWanted && cur >= 0 && cur < static_cast<int>(tasks.size())) {
            const ConvertTask& task = *tasks[cur];
            if (m_figure.buttonMs < 0 && m_dlg.FindWindow(IDC_BUTTON_START)->IsShown()) {
                m_figure.buttonMs = Ms(now - m_pausedAt.load());
            }
            if (m_figure.stateMs < 0 && task.nState == STATE_PAUSE)
                m_figure.stateMs = Ms(now - m_pausedAt.load());
            if (m_figure.shownMs < 0 &&
                kxtest::RowTexts(m_dlg, cur)[3] == m_dlg.GetStateText(STATE_PAUSE, 0)) {
                m_figure.shownMs = Ms(now - m_pausedAt.load());
                m_shownAt = now;
            }
            if (m_figure.shownMs >= 0 && now - m_shownAt >= kResumeAfter) {
                pauses.push_back(m_figure);
                m_figure = {};
                m_pauseWanted = false;
                m_resumeWanted = true;
            }
        }
        const bool ended = m_begun && cur == -1;
        timedOut = now - m_start > kLimit;
        if (ended || timedOut) {
            runS = Ms(now - m_start) / 1000;
            m_loop.Exit();
        }
    }

    CKXConverterDlg& m_dlg;
    wxTimer m_timer;
    wxGUIEventLoop m_loop;
    Clock::time_point m_start;
    Clock::time_point m_last;
    Clock::time_point m_shownAt;
    PauseFigure m_figure;
    bool m_begun = false;
    // Shared with the clicking thread.
    std::atomic<bool> m_done = false;
    std::atomic<bool> m_pauseWanted = false;
    std::atomic<bool> m_resumeWanted = false;
    std::atomic<bool> m_resumed = false;  // the task left the paused state after the resume
    std::atomic<Clock::time_point> m_pausedAt{};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench-window-stall RECORDING mkv|mp4|avi [OUTPUT_FOLDER]\n");
        return 2;
    }
    const std::filesystem::path source = std::filesystem::absolute(argv[1]);
    const std::string kind = argv[2];
    const ContainerFormat format = kind == "mp4" ? FORMAT_MP4 : kind == "avi" ? FORMAT_AVI : FORMAT_MKV;
    char home[] = "/tmp/bench-window-stall-XXXXXX";
    if (mkdtemp(home) == nullptr) return 1;
    const std::filesystem::path root(home);
    const std::filesystem::path out = argc > 3 ? std::filesystem::path(argv[3]) : root / "converted";
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);

    wxApp::SetInstance(new CKXConverterApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "bench-window-stall: no display\n");
        return 1;
    }
    bool finished = false;
    StallProbe* probe = nullptr;
    {
        CKXConverterDlg dlg;
        dlg.Show();
        for (int i = 0; i < 3; ++i) wxTheApp->Yield(true);
        Probe::AddTask(dlg, source.string(), format, out.string());
        Probe::RefreshList(dlg);
        if (!DropFromPageCache(source)) std::fprintf(stderr, "bench-window-stall: page cache not dropped\n");
        probe = new StallProbe(dlg);
        probe->Run();
        finished = Probe::Tasks(dlg)[0]->nState == STATE_FINISH;
        Probe::SetRun(dlg, -1, false);
    }
    std::printf(
        "%s: %s in %.1f s; longest gap between %d ms timer events %.0f ms (ending %.1f s after Start)\n",
        kind.c_str(), finished ? "finished" : (probe->timedOut ? "timed out" : "failed"), probe->runS,
        kProbeMs, probe->longestGapMs, probe->longestGapAtS);
    PauseFigure worst;
    std::string each;
    for (const PauseFigure& pause : probe->pauses) {
        worst.buttonMs = std::max(worst.buttonMs, pause.buttonMs);
        worst.stateMs = std::max(worst.stateMs, pause.stateMs);
        worst.shownMs = std::max(worst.shownMs, pause.shownMs);
        each += " " + std::to_string(static_cast<int>(pause.buttonMs)) + "/" +
                std::to_string(static_cast<int>(pause.stateMs)) + "/" +
                std::to_string(static_cast<int>(pause.shownMs));
    }
    std::printf(
        "%s: %zu pauses; Pause to Start shown / to the paused state / to the row's paused text, longest "
        "%.0f / %.0f / %.0f ms (each:%s)\n",
        kind.c_str(), probe->pauses.size(), worst.buttonMs, worst.stateMs, worst.shownMs, each.c_str());
    delete probe;
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::filesystem::remove_all(root);
    if (argc > 3) std::filesystem::remove_all(out);
    return finished ? 0 : 1;
}
