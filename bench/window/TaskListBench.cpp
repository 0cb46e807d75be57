// bench-task-list [ROWS]: the main window, shown, with ROWS tasks listed (default 10,000). Prints the time of
// one rebuild of the list (RefreshList, then until the window has handled what it caused), and of one tick
// of the conversion driver for the last task, whose progress changes on every tick, so that each tick
// writes its state cell and every fifth its time cell. Each figure is the median of several runs.
#include <stdlib.h>
#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BaseConvert.h"
#include "DlgProbe.h"
#include "GtkAccess.h"
#include "KXConverterApp.h"

namespace {

using Clock = std::chrono::steady_clock;
using Probe = KXConverterDlgProbe;

// A converter whose progress goes up by one on every reading: nothing is converted.
class CountingConvert : public CBaseConvert {
  public:
    CountingConvert() : CBaseConvert(L"/bench/source", L"/bench/output") {}
    int GetProgress() const override { return ++m_nProgress % 100; }

  protected:
    bool WriteAudio(const std::uint8_t*, int) override { return true; }
    bool WriteVideo(const std::uint8_t*, int, bool) override { return true; }

  private:
    mutable int m_nProgress = 0;  // window thread only
};

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Lets the window handle everything pending: paints, size and notification events.
void Settle() {
    for (int i = 0; i < 5; ++i) wxTheApp->Yield(true);
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    // Settings go to a folder of the benchmark's own.
    char home[] = "/tmp/bench-task-list-XXXXXX";
    if (mkdtemp(home) == nullptr) return 1;
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);

    wxApp::SetInstance(new CKXConverterApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "bench-task-list: no display\n");
        return 1;
    }
    int status = 0;
    {
        CKXConverterDlg dlg;
        dlg.Show();
        Settle();
        for (int i = 0; i < rows; ++i) {
            Probe::AddTask(dlg, wxString::Format("/recordings/channel %02d/%06d.mivr", i % 16, i), FORMAT_MKV,
                           "/converted");
        }

        // Without and then with the list's accessible object, which a screen reader or AT-SPI brings to life
        // and which follows every rebuild and every rewritten cell.
        for (const bool accessible : {false, true}) {
            if (accessible) GetAccessibleName(Probe::List(dlg));
            std::vector<double> rebuild;
            std::vector<double> rebuildShown;
            for (int run = 0; run < 5; ++run) {
                const auto start = Clock::now();
                Probe::RefreshList(dlg);
                const auto built = Clock::now();
                Settle();
                rebuild.push_back(Milliseconds(built - start));
                rebuildShown.push_back(Milliseconds(Clock::now() - start));
            }
            if (static_cast<int>(Probe::List(dlg)->GetItemCount()) != rows) status = 1;

            ConvertTask& last = *Probe::Tasks(dlg).back();
            last.nState = STATE_CONVERT;
            delete last.pConvert;
            last.pConvert = new CountingConvert;
            Probe::SetRun(dlg, rows - 1, true);
            std::vector<double> tick;
            for (int run = 0; run < 500; ++run) {
                const auto start = Clock::now();
                Probe::Tick(dlg);
                tick.push_back(Milliseconds(Clock::now() - start));
            }
            Settle();
            std::printf("rows %d, accessible object %s\n", rows, accessible ? "on" : "off");
            std::printf("  rebuild (RefreshList)             %9.2f ms\n", Median(rebuild));
            std::printf("  rebuild and window settled        %9.2f ms\n", Median(rebuildShown));
            std::printf("  tick, last row, cell text changes %9.4f ms (max %.4f ms)\n", Median(tick),
                        *std::max_element(tick.begin(), tick.end()));
        }
        Probe::SetRun(dlg, -1, false);
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::filesystem::remove_all(home);
    return status;
}
