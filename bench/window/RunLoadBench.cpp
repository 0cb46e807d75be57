// bench-run-load [TASKS] [mkv|mp4|avi] [copy|reencode]: the main window, shown, runs TASKS conversions of a
// small recording (default 200, Matroska, H.264 and A-law that the writers copy; `reencode`: MPEG-4 and PCM,
// which they encode again) through its own driver, ticked as fast as the tasks end. Prints the peak memory
// of the process with the tasks listed before the run, and after it, so that runs of 20 and of 200 tasks
// can be set side by side: memory must not grow with the tasks converted beyond what each listed row costs.
#include <stdlib.h>
#include <sys/resource.h>
#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "DlgProbe.h"
#include "KXConverterApp.h"
#include "recording/Recording.h"

namespace {

using Probe = KXConverterDlgProbe;

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long CurrentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

void Settle() {
    for (int i = 0; i < 3; ++i) wxTheApp->Yield(true);
}

}  // namespace

int main(int argc, char** argv) {
    const int tasks = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string kind = argc > 2 ? argv[2] : "mkv";
    const ContainerFormat format = kind == "mp4" ? FORMAT_MP4 : kind == "avi" ? FORMAT_AVI : FORMAT_MKV;
    char home[] = "/tmp/bench-run-load-XXXXXX";
    if (mkdtemp(home) == nullptr) return 1;
    const std::filesystem::path root(home);
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);

    // One small recording, listed TASKS times under names of their own (the outputs take the names).
    recording::PatternOptions opt;
    opt.width = 176;
    opt.height = 144;
    opt.seconds = 1;
    opt.gop = 10;
    const bool reencode = argc > 3 && std::strcmp(argv[3], "reencode") == 0;
    if (reencode) {
        opt.videoCodec = 1;
        opt.audioCodec = 1;
    }
    std::filesystem::create_directories(root / "recordings");
    recording::WriteRecording(root / "recordings" / "0.mivr", recording::MakePattern(opt));
    for (int i = 1; i < tasks; ++i) {
        std::filesystem::copy_file(root / "recordings" / "0.mivr",
                                   root / "recordings" / (std::to_string(i) + ".mivr"));
    }

    wxApp::SetInstance(new CKXConverterApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "bench-run-load: no display\n");
        return 1;
    }
    int finished = 0;
    long listedKb = 0;
    double seconds = 0;
    {
        CKXConverterDlg dlg;
        dlg.Show();
        Settle();
        for (int i = 0; i < tasks; ++i) {
            Probe::AddTask(dlg, (root / "recordings" / (std::to_string(i) + ".mivr")).string(), format,
                           (root / "converted").string());
        }
        Settle();
        listedKb = CurrentKb();
        const auto start = std::chrono::steady_clock::now();
        Probe::SetRun(dlg, 0, true);
        while (Probe::CurTask(dlg) != -1) {
            Probe::Tick(dlg);
            Settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const auto& task : Probe::Tasks(dlg)) finished += task->nState == STATE_FINISH ? 1 : 0;
        Probe::SetRun(dlg, -1, false);
    }
    const long endKb = CurrentKb();
    int outputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root / "converted")) {
        outputs += entry.is_regular_file() && entry.file_size() > 0 ? 1 : 0;
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::filesystem::remove_all(root);
    std::printf(
        "tasks %d (%s, %s): finished %d, outputs %d, in %.1f s; RSS with the tasks listed %.1f MB, after the "
        "run "
        "%.1f MB, peak %.1f MB\n",
        tasks, kind.c_str(), reencode ? "reencode" : "copy", finished, outputs, seconds, listedKb / 1024.0,
        endKb / 1024.0, std::max(PeakKb(), endKb) / 1024.0);
    return finished == tasks && outputs == tasks ? 0 : 1;
}
