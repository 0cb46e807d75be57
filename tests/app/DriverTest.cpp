// The conversion driver with the real window and real converters on small recordings. The ticks are run
// here, one by one, as the timer would run them; between ticks the test waits for what the converter
// reports, never for a length of time, so the outcome does not depend on the machine's speed.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <wx/dataview.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "BaseConvert.h"
#include "DlgProbe.h"
#include "H264Frames.h"
#include "MediaProbe.h"
#include "PlaybackHold.h"
#include "Resource.h"
#include "TempFolder.h"
#include "recording/Recording.h"

namespace {

namespace fs = std::filesystem;
using kxtest::Click;
using kxtest::RowTexts;
using Probe = KXConverterDlgProbe;
using Row = std::vector<wxString>;

// A hang guard, not a speed target; the window label's limit leaves room for it to report.
constexpr auto kPatience = std::chrono::seconds(60);

// A small copied recording: 64x48 H.264 at 25 pictures a second with A-law audio.
recording::Recording SmallRecording(double seconds) {
    recording::PatternOptions opt;
    opt.width = 64;
    opt.height = 48;
    opt.seconds = seconds;
    opt.gop = 5;
    return recording::MakePattern(opt);
}

int VideoFrames(const recording::Recording& rec) {
    int count = 0;
    for (const recording::Frame& frame : rec.frames) count += frame.isVideo() ? 1 : 0;
    return count;
}

class DriverTest : public kxtest::TempFolderTest {
  protected:
    ~DriverTest() override {
        kxtest::HoldPlayersAfterFrames(0);
        kxtest::CrawlProbesAfterFrames(0, 0);
        kxtest::CrawlPlaybackAfterFrames(0, 0);
    }

    // Writes a recording of `seconds` as `name` and lists it for the output folder m_out.
    fs::path AddRecording(const std::string& name, double seconds, ContainerFormat format = FORMAT_MKV) {
        const fs::path source = m_tmp / name;
        const recording::Recording rec = SmallRecording(seconds);
        recording::WriteRecording(source, rec);
        m_frames[source] = VideoFrames(rec);
        Probe::AddTask(*m_dlg, source.string(), format, m_out.string());
        Probe::RefreshList(*m_dlg);
        return source;
    }

    ConvertTask& Task(size_t i) { return *Probe::Tasks(*m_dlg)[i]; }

    // The current task's converter has reported its end (or has been held, when `held` players are).
    void WaitForConverter(int held = -1) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            const int cur = Probe::CurTask(*m_dlg);
            ASSERT_GE(cur, 0);
            const CBaseConvert* convert = Task(cur).pConvert;
            ASSERT_NE(convert, nullptr);
            if (held >= 0 && kxtest::HeldPlayers() >= held) return;
            // The converter answers nothing while its first Start runs on the start's thread.
            const int progress = Task(cur).Starting() ? 0 : convert->GetProgress();
            if (held < 0 && (progress == CONVERT_PROGRESS_DONE || progress == CONVERT_PROGRESS_FAILED))
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the conversion never ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Starts the run with its first task held mid-file (frame 12), converting or paused.
    void StartHeldMidFile(bool paused) {
        kxtest::HoldPlayersAfterFrames(12);
        Click(*m_dlg, IDC_BUTTON_START);
        WaitForConverter(1);
        Probe::Tick(*m_dlg);
        if (paused) {
            Click(*m_dlg, IDC_BUTTON_PAUSE);
            Probe::Tick(*m_dlg);
            ASSERT_EQ(Task(0).nState, STATE_PAUSE);
        }
    }

    // Starts the run with the first task's probe crawling from frame 10 on (a frame every `delayMs`), and
    // returns once it crawls: the first Start is then still under way, as it would be on a long recording.
    void StartWithTheProbeUnderWay(int delayMs) {
        kxtest::CrawlProbesAfterFrames(10, delayMs);
        Click(*m_dlg, IDC_BUTTON_START);
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!kxtest::ProbeCrawling()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the probe never began";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(Task(0).Starting());
    }

    // Ticks until the run ends, letting each conversion end before the tick that reads it.
    void RunToEnd() {
        for (int ticks = 0; ticks < 1000 && Probe::CurTask(*m_dlg) >= 0; ++ticks) {
            const int cur = Probe::CurTask(*m_dlg);
            if (cur < static_cast<int>(Probe::Tasks(*m_dlg).size()) && Task(cur).nState == STATE_CONVERT) {
                WaitForConverter();
            }
            Probe::Tick(*m_dlg);
        }
        ASSERT_EQ(Probe::CurTask(*m_dlg), -1);
    }

    // The idle layout: Start in its place, Pause hidden, Stop disabled, the radios and Browse enabled.
    void ExpectLayout(bool busy, bool running = true) {
        EXPECT_EQ(m_dlg->FindWindow(IDC_BUTTON_START)->IsShown(), !busy || !running);
        EXPECT_EQ(m_dlg->FindWindow(IDC_BUTTON_PAUSE)->IsShown(), busy && running);
        EXPECT_EQ(m_dlg->FindWindow(IDC_BUTTON_STOP)->IsEnabled(), busy);
        for (const int id : {IDC_RADIO_MKV, IDC_RADIO_MP4, IDC_RADIO_AVI, IDC_BUTTON_BROWSE}) {
            EXPECT_EQ(m_dlg->FindWindow(id)->IsEnabled(), !busy) << id;
        }
        EXPECT_EQ(Probe::TimerRunning(*m_dlg), busy);
    }

    // The output that `source`'s finished task wrote is whole: every picture of the recording once, and it
    // decodes cleanly. The file is the one the task names, in the output folder, with the container's
    // extension.
    void ExpectComplete(const fs::path& source, const char* extension = ".mkv") {
        const auto& tasks = Probe::Tasks(*m_dlg);
        const auto task = std::find_if(tasks.begin(), tasks.end(), [&](const auto& t) {
            return t->strSource == source.string() && t->nState == STATE_FINISH;
        });
        ASSERT_NE(task, tasks.end()) << source;
        const fs::path output = (*task)->strOutputPath.utf8_string();
        EXPECT_EQ(output.parent_path(), m_out);
        EXPECT_EQ(output.extension(), extension);
        ASSERT_TRUE(fs::exists(output)) << output;
        EXPECT_EQ(kxtest::CountDecodedFrames(output, 0), m_frames[source]) << output;
        EXPECT_EQ(kxtest::DecodeCheck(output), "") << output;
    }

    // What a converter deleted mid-file left of `source`: a file that decodes cleanly, holding some of the
    // recording's pictures but not all.
    void ExpectStartOfRecording(const fs::path& source, const fs::path& output) {
        ASSERT_TRUE(fs::exists(output)) << output;
        const std::int64_t frames = kxtest::CountDecodedFrames(output, 0);
        EXPECT_GT(frames, 0);
        EXPECT_LT(frames, m_frames[source]);
        EXPECT_EQ(kxtest::DecodeCheck(output), "");
    }

    wxString Text(TaskState state, int progress = 0) const { return m_dlg->GetStateText(state, progress); }

    // Missing, with a missing parent: the first task's tick makes both.
    const fs::path m_out = m_tmp / "out" / "converted";
    std::map<fs::path, int> m_frames;
    std::unique_ptr<CKXConverterDlg> m_dlg = std::make_unique<CKXConverterDlg>();
};

TEST_F(DriverTest, StartWithAnEmptyListDoesNothing) {
    Click(*m_dlg, IDC_BUTTON_START);
    EXPECT_FALSE(Probe::Running(*m_dlg));
    EXPECT_EQ(Probe::CurTask(*m_dlg), -1);
    ExpectLayout(false);
}

// One task of each container.
TEST_F(DriverTest, RunOfSeveralTasksFinishesEveryRowIntoAFolderItMakes) {
    const fs::path a = AddRecording("a.mivr", 1.0);
    const fs::path b = AddRecording("b.rec", 0.4, FORMAT_MP4);
    const fs::path c = AddRecording("c", 0.6, FORMAT_AVI);
    ASSERT_FALSE(fs::exists(m_out.parent_path()));

    Click(*m_dlg, IDC_BUTTON_START);
    // The first task is under way before the handler returns: its folder made, its converter started.
    EXPECT_TRUE(Probe::Running(*m_dlg));
    EXPECT_EQ(Probe::CurTask(*m_dlg), 0);
    EXPECT_EQ(Task(0).nState, STATE_CONVERT);
    EXPECT_NE(Task(0).pConvert, nullptr);
    EXPECT_TRUE(fs::is_directory(m_out));
    EXPECT_EQ(Probe::TimerInterval(*m_dlg), 200);
    ExpectLayout(true);

    RunToEnd();
    ExpectLayout(false);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Task(i).nState, STATE_FINISH);
        EXPECT_EQ(Task(i).pConvert, nullptr);
        // One converting tick each: the conversion had ended before it.
        EXPECT_EQ(Task(i).nElapsed, 200u);
        EXPECT_EQ(RowTexts(*m_dlg, i)[2], "00:00:00");
        EXPECT_EQ(RowTexts(*m_dlg, i)[3], Text(STATE_FINISH));
    }
    ExpectComplete(a, ".mkv");
    ExpectComplete(b, ".mp4");
    ExpectComplete(c, ".avi");
}

// A task that fails at once shows the failed text and the run goes on with the next one.
TEST_F(DriverTest, FailedTasksShowTheirTextAndTheRunGoesOn) {
    std::ofstream(m_tmp / "text.mivr") << "not a recording";
    fs::create_directories(m_tmp / "blocked");
    std::ofstream(m_tmp / "blocked" / "file") << "x";
    // A named pipe without a writer would hold whatever opens it: the run must not wait for it.
    ASSERT_EQ(mkfifo((m_tmp / "pipe.mivr").c_str(), 0600), 0);
    fs::create_directories(m_tmp / "folder.mivr");
    const struct {
        const char* name;
        fs::path source;
        fs::path folder;
    } cases[] = {
        {"missing source", m_tmp / "missing.mivr", m_out},
        {"not a recording", m_tmp / "text.mivr", m_out},
        {"named pipe", m_tmp / "pipe.mivr", m_out},
        {"directory", m_tmp / "folder.mivr", m_out},
        {"character device", "/dev/zero", m_out},
        {"folder under a file", "", m_tmp / "blocked" / "file" / "sub"},
        {"no output folder", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe::Tasks(*m_dlg).clear();
        const fs::path good = AddRecording("good.mivr", 0.4);
        const fs::path source = c.source.empty() ? good : c.source;
        Probe::Tasks(*m_dlg).clear();
        Probe::AddTask(*m_dlg, source.string(), FORMAT_MKV, c.folder.string());
        Probe::AddTask(*m_dlg, good.string(), FORMAT_MKV, m_out.string());
        Probe::RefreshList(*m_dlg);

        Click(*m_dlg, IDC_BUTTON_START);
        int ticks = 0;
        while (Probe::CurTask(*m_dlg) == 0 && ticks < 10) {
            if (Task(0).nState == STATE_CONVERT) WaitForConverter();
            Probe::Tick(*m_dlg);
            ++ticks;
        }
        // The failure is seen on the first tick after the start, shown, and left on the next.
        EXPECT_LE(ticks, 2);
        EXPECT_EQ(Task(0).nState, STATE_FAIL);
        EXPECT_EQ(Task(0).pConvert, nullptr);
        EXPECT_EQ(RowTexts(*m_dlg, 0)[3], Text(STATE_FAIL));
        // The name the failed task had taken is free again: no empty file stands in the folder.
        EXPECT_FALSE(fs::exists(Task(0).strOutputPath.utf8_string())) << Task(0).strOutputPath;
        RunToEnd();
        EXPECT_EQ(RowTexts(*m_dlg, 1)[3], Text(STATE_FINISH));
        ExpectComplete(good);
        fs::remove(m_out / "good_convert.mkv");
    }
}

// A fault that strikes while the first task is held mid-file: its row shows the failed text, and the next
// task of the run converts whole into the folder the run makes again.
TEST_F(DriverTest, AFaultMidFileFailsItsRowAndTheNextTaskConvertsWhole) {
    const struct {
        const char* name;
        void (*fault)(const fs::path& output);
    } cases[] = {
        {"output folder removed", [](const fs::path& output) { fs::remove_all(output.parent_path()); }},
        {"output renamed", [](const fs::path& output) { fs::rename(output, output.string() + ".moved"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe::Tasks(*m_dlg).clear();
        AddRecording("held.mivr", 2.0);
        const fs::path good = AddRecording("good.mivr", 0.4);
        kxtest::HoldPlayersAfterFrames(12);
        Click(*m_dlg, IDC_BUTTON_START);
        ASSERT_NO_FATAL_FAILURE(WaitForConverter(1));
        kxtest::HoldPlayersAfterFrames(0);  // the next task's player is not held
        const fs::path output = m_out / "held_convert.mkv";
        ASSERT_TRUE(fs::exists(output));
        c.fault(output);
        Click(*m_dlg, IDC_BUTTON_PAUSE);
        Probe::Tick(*m_dlg);
        Click(*m_dlg, IDC_BUTTON_START);
        Probe::Tick(*m_dlg);  // resumes the held converter into its fault
        ASSERT_NO_FATAL_FAILURE(RunToEnd());
        EXPECT_EQ(RowTexts(*m_dlg, 0)[3], Text(STATE_FAIL));
        EXPECT_EQ(RowTexts(*m_dlg, 1)[3], Text(STATE_FINISH));
        ExpectComplete(good);
        fs::remove_all(m_out);
    }
}

TEST_F(DriverTest, PauseThenStartKeepsTheTimeAndWritesOneCompleteOutput) {
    const fs::path source = AddRecording("long.mivr", 2.0);
    kxtest::HoldPlayersAfterFrames(12);
    Click(*m_dlg, IDC_BUTTON_START);
    WaitForConverter(1);
    for (int i = 0; i < 6; ++i) Probe::Tick(*m_dlg);
    EXPECT_EQ(Task(0).nElapsed, 1200u);
    const wxString percent = RowTexts(*m_dlg, 0)[3];
    EXPECT_TRUE(percent.EndsWith("%") && percent != "0%" && percent != "100%") << percent;

    Click(*m_dlg, IDC_BUTTON_PAUSE);
    ExpectLayout(true, false);  // Start back in its place, Stop still enabled, the radios still disabled
    Probe::Tick(*m_dlg);        // pauses the converter
    Probe::Tick(*m_dlg);        // shows it
    Probe::Tick(*m_dlg);
    EXPECT_EQ(Task(0).nState, STATE_PAUSE);
    EXPECT_EQ(Task(0).nElapsed, 1200u);
    EXPECT_EQ(RowTexts(*m_dlg, 0), (Row{"1", "long.mivr", "00:00:01", Text(STATE_PAUSE)}));

    Click(*m_dlg, IDC_BUTTON_START);  // a paused run only takes its layout back
    ExpectLayout(true);
    EXPECT_EQ(Task(0).nState, STATE_PAUSE);
    Probe::Tick(*m_dlg);  // resumes the same converter
    EXPECT_EQ(Task(0).nState, STATE_CONVERT);
    RunToEnd();
    EXPECT_EQ(Task(0).nElapsed, 1400u);
    EXPECT_EQ(RowTexts(*m_dlg, 0)[3], Text(STATE_FINISH));
    ExpectComplete(source);
}

// Stop deletes the converter whether it converts or is paused; every row is emptied, and the next Start
// begins again with the first task.
TEST_F(DriverTest, StopWhileConvertingOrPausedEmptiesTheRowsAndStartsAgainFromTheFirst) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "converting");
        Probe::Tasks(*m_dlg).clear();
        const fs::path first = AddRecording("first.mivr", 2.0);
        const fs::path second = AddRecording("second.mivr", 0.4);
        ASSERT_NO_FATAL_FAILURE(StartHeldMidFile(paused));

        Click(*m_dlg, IDC_BUTTON_STOP);
        ExpectLayout(false);
        EXPECT_EQ(Probe::CurTask(*m_dlg), -1);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(Task(i).nState, STATE_WAIT);
            EXPECT_EQ(Task(i).nElapsed, 0u);
            EXPECT_EQ(Task(i).pConvert, nullptr);
            EXPECT_EQ(RowTexts(*m_dlg, i)[2], "");
            EXPECT_EQ(RowTexts(*m_dlg, i)[3], "");
        }
        // The deleted converter completed what it had written.
        const fs::path partial = Task(0).strOutputPath.utf8_string();
        EXPECT_EQ(kxtest::DecodeCheck(partial), "");
        EXPECT_LT(kxtest::CountDecodedFrames(partial, 0), m_frames[first]);

        kxtest::HoldPlayersAfterFrames(0);
        Click(*m_dlg, IDC_BUTTON_START);
        EXPECT_EQ(Probe::CurTask(*m_dlg), 0);
        RunToEnd();
        ExpectComplete(first);
        ExpectComplete(second);
    }
}

TEST_F(DriverTest, StartAfterAFinishedRunConvertsEveryTaskAgain) {
    const fs::path source = AddRecording("again.mivr", 0.4);
    Click(*m_dlg, IDC_BUTTON_START);
    RunToEnd();
    fs::remove(m_out / "again_convert.mkv");

    Click(*m_dlg, IDC_BUTTON_START);
    // The row keeps its texts until its task's turn; the first tick of its turn empties the state.
    EXPECT_EQ(Task(0).nState, STATE_CONVERT);
    EXPECT_EQ(RowTexts(*m_dlg, 0)[3], "");
    RunToEnd();
    EXPECT_EQ(RowTexts(*m_dlg, 0)[3], Text(STATE_FINISH));
    ExpectComplete(source);
}

TEST_F(DriverTest, TasksAddedDuringARunAreConvertedInIt) {
    const fs::path first = AddRecording("first.mivr", 0.4);
    Click(*m_dlg, IDC_BUTTON_START);
    const fs::path added = m_tmp / "added.mivr";
    const recording::Recording rec = SmallRecording(0.6);
    recording::WriteRecording(added, rec);
    m_frames[added] = VideoFrames(rec);
    wxArrayString paths;
    paths.Add(added.string());
    Probe::AddTasks(*m_dlg, paths);  // as Add does, with the output folder of the field
    Probe::Tasks(*m_dlg).back()->strOutputFolder = m_out.string();
    // The rebuild shows the converting task at 0% until the next tick.
    EXPECT_EQ(RowTexts(*m_dlg, 0)[3], "0%");
    RunToEnd();
    EXPECT_EQ(RowTexts(*m_dlg, 1)[3], Text(STATE_FINISH));
    ExpectComplete(first);
    ExpectComplete(added);
}

// A cell's text as assistive technology reads it: the name of the list's accessible cell.
wxString AccessibleCell(CKXConverterDlg& dlg, int row, int column) {
    AtkObject* table = gtk_widget_get_accessible(Probe::List(dlg)->GtkGetTreeView());
    AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), row, column);
    if (cell == nullptr) return "(no cell)";
    const char* name = atk_object_get_name(cell);
    const wxString text = name != nullptr ? wxString::FromUTF8(name) : wxString();
    g_object_unref(cell);
    return text;
}

// Counts the writes into each cell of the list.
class CellWrites : public wxDataViewModelNotifier {
  public:
    explicit CellWrites(std::map<unsigned, int>& counts) : m_counts(counts) {}
    bool ValueChanged(const wxDataViewItem&, unsigned int column) override {
        ++m_counts[column];
        return true;
    }
    bool ItemAdded(const wxDataViewItem&, const wxDataViewItem&) override { return true; }
    bool ItemDeleted(const wxDataViewItem&, const wxDataViewItem&) override { return true; }
    bool ItemChanged(const wxDataViewItem&) override { return true; }
    bool Cleared() override { return true; }
    void Resort() override {}

  private:
    std::map<unsigned, int>& m_counts;
};

// A tick writes the state and time cells only when their text changes: with the conversion held at one
// percentage, ten ticks write the state once and the time three times (0, 1 and 2 seconds).
TEST_F(DriverTest, TickRewritesACellOnlyWhenItsTextChanges) {
    AddRecording("held.mivr", 2.0);
    kxtest::HoldPlayersAfterFrames(12);
    Click(*m_dlg, IDC_BUTTON_START);
    WaitForConverter(1);
    std::map<unsigned, int> writes;
    wxDataViewModel* model = Probe::List(*m_dlg)->GetModel();
    auto* notifier = new CellWrites(writes);
    model->AddNotifier(notifier);
    for (int i = 0; i < 10; ++i) {
        Probe::Tick(*m_dlg);
        // What is written is also what a screen reader is told.
        EXPECT_EQ(AccessibleCell(*m_dlg, 0, CKXConverterDlg::COLUMN_DURATION), RowTexts(*m_dlg, 0)[2]) << i;
        EXPECT_EQ(AccessibleCell(*m_dlg, 0, CKXConverterDlg::COLUMN_STATE), RowTexts(*m_dlg, 0)[3]) << i;
    }
    model->RemoveNotifier(notifier);
    EXPECT_EQ(writes, (std::map<unsigned, int>{{CKXConverterDlg::COLUMN_DURATION, 3},
                                               {CKXConverterDlg::COLUMN_STATE, 1}}));
    EXPECT_EQ(RowTexts(*m_dlg, 0)[2], "00:00:02");
    Click(*m_dlg, IDC_BUTTON_STOP);
}

// A hundred pauses and resumes of one task through the window, as the buttons and the ticks give them, each
// while the conversion is in the middle of its source: the playback hold stops the player at frame 5, and
// before each resume it is set to stop it again 3 frames later, so every pause meets a converter mid-file on
// any machine. The output holds every picture of the recording once, in order, and decodes cleanly.
TEST_F(DriverTest, AHundredPausesAndResumesMidFileKeepEveryPictureOnce) {
    const fs::path source = AddRecording("long.mivr", 20.0);  // 500 pictures; the cycles use 5 + 99 * 3
    constexpr int kCycles = 100;
    kxtest::HoldPlayersAfterFrames(5);
    Click(*m_dlg, IDC_BUTTON_START);
    WaitForConverter(1);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        const int progress = Task(0).pConvert->GetProgress();
        ASSERT_GE(progress, 0);
        ASSERT_LT(progress, CONVERT_PROGRESS_DONE) << "the pause would not land mid-file";
        Click(*m_dlg, IDC_BUTTON_PAUSE);
        Probe::Tick(*m_dlg);  // pauses the converter
        ASSERT_EQ(Task(0).nState, STATE_PAUSE);
        const bool last = cycle == kCycles - 1;
        if (!last) kxtest::HoldAgainAfterFrames(3);
        Click(*m_dlg, IDC_BUTTON_START);
        Probe::Tick(*m_dlg);  // resumes it
        ASSERT_EQ(Task(0).nState, STATE_CONVERT);
        if (!last) WaitForConverter(cycle + 2);
    }
    RunToEnd();
    EXPECT_EQ(RowTexts(*m_dlg, 0)[3], Text(STATE_FINISH));
    ExpectComplete(source);

    // Packet by packet: the recording's pictures from the first key frame, each once and in order.
    const recording::Recording rec = SmallRecording(20.0);
    std::vector<std::string> expected;
    for (const recording::Frame& frame : rec.frames) {
        if (!frame.isVideo() || (expected.empty() && frame.type != FRAME_TYPE_KEY)) continue;
        expected.push_back(kxtest::Md5Text(kxtest::AnnexBToLengthPrefixed(frame.data)));
    }
    std::vector<std::string> written;
    for (const kxtest::PacketInfo& packet : kxtest::ProbePackets(m_out / "long_convert.mkv", 0)) {
        written.push_back(packet.hash);
    }
    EXPECT_EQ(written, expected);
}

// Clear while a task is held mid-file converting, and while it is paused: the converter is deleted with its
// row, the list is empty, the idle layout is back, and the output the deletion left is a complete file
// holding the start of the recording.
TEST_F(DriverTest, ClearDuringAConversionOrPausedDeletesTheConverterAndLeavesAPlayableFile) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "converting");
        const fs::path source = AddRecording(paused ? "paused.mivr" : "converting.mivr", 2.0);
        AddRecording("next.mivr", 0.4);
        ASSERT_NO_FATAL_FAILURE(StartHeldMidFile(paused));
        Click(*m_dlg, ID_MENU_POPUP_CLEAR);
        EXPECT_TRUE(Probe::Tasks(*m_dlg).empty());
        EXPECT_EQ(Probe::List(*m_dlg)->GetItemCount(), 0u);
        EXPECT_EQ(Probe::CurTask(*m_dlg), -1);
        ExpectLayout(false);
        Probe::Tick(*m_dlg);  // a tick already queued meets an empty list
        EXPECT_EQ(Probe::CurTask(*m_dlg), -1);

        const fs::path output = m_out / (source.stem().string() + "_convert.mkv");
        ASSERT_NO_FATAL_FAILURE(ExpectStartOfRecording(source, output));
        EXPECT_FALSE(fs::exists(m_out / "next_convert.mkv"));
        kxtest::HoldPlayersAfterFrames(0);
    }
}

// The window closed while a task converts, and while it is paused: the task's converter is deleted with the
// window, and what it wrote is a complete file that ffmpeg and GStreamer read to its end, holding the start
// of the recording.
TEST_F(DriverTest, ClosingTheWindowDuringAConversionOrPausedLeavesAPlayableFile) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "converting");
        m_dlg = std::make_unique<CKXConverterDlg>();
        const fs::path source = AddRecording(paused ? "paused.mivr" : "converting.mivr", 2.0);
        kxtest::HoldPlayersAfterFrames(12);
        Click(*m_dlg, IDC_BUTTON_START);
        WaitForConverter(1);
        if (paused) {
            Click(*m_dlg, IDC_BUTTON_PAUSE);
            Probe::Tick(*m_dlg);
            ASSERT_EQ(Task(0).nState, STATE_PAUSE);
        }
        Probe::Destroy(*m_dlg);
        m_dlg.reset();
        const fs::path output = m_out / (source.stem().string() + "_convert.mkv");
        ASSERT_NO_FATAL_FAILURE(ExpectStartOfRecording(source, output));
        EXPECT_EQ(kxtest::PlayCheck(output, 60), "");  // a hang guard within the label's limit
    }
}

// Stop, Clear and closing the window while the first task's Start still reads its source: each is answered
// before the probe reads more than the frame it is reading, no output is left, and the next task converts
// whole. While the probe runs, the ticks show the task converting at 0% and count no time.
TEST_F(DriverTest, StopClearOrClosingWhileTheProbeRunsEndsItAtOnce) {
    enum class Act { Stop, Clear, Close };
    const struct {
        const char* name;
        Act act;
    } cases[] = {{"Stop", Act::Stop}, {"Clear", Act::Clear}, {"closing the window", Act::Close}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_dlg = std::make_unique<CKXConverterDlg>();
        const fs::path first = AddRecording("first.mivr", 4.0);  // 200 frames: the crawl takes 10 s
        const fs::path next = AddRecording("next.mivr", 0.4);
        ASSERT_NO_FATAL_FAILURE(StartWithTheProbeUnderWay(50));
        for (int i = 0; i < 3; ++i) Probe::Tick(*m_dlg);
        EXPECT_EQ(Task(0).nState, STATE_CONVERT);
        EXPECT_EQ(RowTexts(*m_dlg, 0), (Row{"1", "first.mivr", "", "0%"}));
        EXPECT_EQ(Task(0).nElapsed, 0u);

        const int read = kxtest::ProbeFramesRead();
        switch (c.act) {
            case Act::Stop:
                Click(*m_dlg, IDC_BUTTON_STOP);
                break;
            case Act::Clear:
                Click(*m_dlg, ID_MENU_POPUP_CLEAR);
                break;
            case Act::Close:
                Probe::Destroy(*m_dlg);
                m_dlg = std::make_unique<CKXConverterDlg>();
                break;
        }
        EXPECT_LE(kxtest::ProbeFramesRead(), read + 1);
        EXPECT_FALSE(fs::exists(m_out / "first_convert.mkv"));
        kxtest::CrawlProbesAfterFrames(0, 0);

        if (c.act != Act::Stop) {
            Probe::Tasks(*m_dlg).clear();
            AddRecording("next.mivr", 0.4);
        }
        Click(*m_dlg, IDC_BUTTON_START);
        ASSERT_NO_FATAL_FAILURE(RunToEnd());
        if (c.act == Act::Stop) ExpectComplete(first);
        ExpectComplete(next);
        fs::remove_all(m_out);
    }
}

// Pause while the first Start still reads the source: the next tick marks the task paused at once; once the
// Start has returned, the tick that sees it pauses the converter: no frame is played and the output stands
// still, however long it waits. Start resumes it into one complete output whose time counts only the
// converting ticks.
TEST_F(DriverTest, PauseWhileTheProbeRunsPausesTheConversionOnceItHasStarted) {
    const fs::path source = AddRecording("long.mivr", 2.0);
    // The conversion is still under way when the tick that sees the Start's return comes.
    kxtest::CrawlPlaybackAfterFrames(0, 20);
    ASSERT_NO_FATAL_FAILURE(StartWithTheProbeUnderWay(10));
    Click(*m_dlg, IDC_BUTTON_PAUSE);
    Probe::Tick(*m_dlg);
    EXPECT_EQ(Task(0).nState, STATE_PAUSE);
    Probe::Tick(*m_dlg);
    EXPECT_EQ(RowTexts(*m_dlg, 0)[3], Text(STATE_PAUSE));

    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (Task(0).Starting()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the probe never ended";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 3; ++i) Probe::Tick(*m_dlg);
    EXPECT_EQ(Task(0).nState, STATE_PAUSE);
    EXPECT_EQ(Task(0).nElapsed, 0u);
    EXPECT_EQ(RowTexts(*m_dlg, 0)[3], Text(STATE_PAUSE));
    // Standing still: over the time of a dozen crawling frames, none is played and the file does not grow.
    const fs::path output = Task(0).strOutputPath.utf8_string();
    const int played = kxtest::FramesPlayed();
    const std::uintmax_t size = fs::file_size(output);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(kxtest::FramesPlayed(), played) << "the conversion went on behind the paused row";
    EXPECT_LT(played, m_frames[source]);
    EXPECT_EQ(fs::file_size(output), size);
    const int progress = Task(0).pConvert->GetProgress();
    EXPECT_GE(progress, 0);
    EXPECT_LT(progress, CONVERT_PROGRESS_DONE);

    Click(*m_dlg, IDC_BUTTON_START);
    Probe::Tick(*m_dlg);
    EXPECT_EQ(Task(0).nState, STATE_CONVERT);
    RunToEnd();
    EXPECT_EQ(RowTexts(*m_dlg, 0)[3], Text(STATE_FINISH));
    EXPECT_EQ(Task(0).nElapsed, 200u);
    ExpectComplete(source);
}

}  // namespace
