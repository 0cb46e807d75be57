// The file-information dialog under Xvfb with the real main window as its parent: the values of recordings
// whose facts are known, a missing file, the labels of both language files, the layout and the bounded
// wait for a library that never reports its index.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/image.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include "DlgProbe.h"
#include "LanguageKeys.h"
#include "PropertyDlg.h"
#include "PropertyDlgProbe.h"
#include "ReadIniFile.h"
#include "TempFolder.h"
#include "XScreenshot.h"
#include "XvfbEnvironment.h"
#include "recording/Recording.h"

// Set by a test: the file-information dialog's index registration is swallowed, as by a library that
// never reports.
static std::atomic<bool> g_swallowIndexRegistration{false};

extern "C" int __real_KX_PLAY2_RegisterFileIndexCompletedCallback(PLAY2_HANDLE, Play2IndexCompletedCallback,
                                                                  void*);
extern "C" int __wrap_KX_PLAY2_RegisterFileIndexCompletedCallback(PLAY2_HANDLE file,
                                                                  Play2IndexCompletedCallback callback,
                                                                  void* user) {
    if (g_swallowIndexRegistration) return PLAY_OK;
    return __real_KX_PLAY2_RegisterFileIndexCompletedCallback(file, callback, user);
}

namespace {

namespace fs = std::filesystem;
using Probe = PropertyDlgProbe;

using Row = PropertyDlgProbe::Row;

bool SamePixels(const wxImage& a, const wxImage& b) {
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           std::memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

// What the dialog showed while it ran modally.
struct Shown {
    int result = 0;
    bool modal = false;
    std::vector<Row> rows;
    wxString title;
    int gridWidth = 0;
    int nameWidth = 0;
    bool focusInGrid = false;
    bool editable = false;
    wxSize client;
    wxRect gridRect;
    // After the dialog was made wider.
    int nameWidthAfterResize = 0;
    wxRect gridRectAfterResize;
    wxSize clientAfterResize;
};

// Runs the dialog modally, reads what it shows and closes it with its close box; optionally leaves a
// screenshot in the build folder.
Shown RunDialog(CPropertyDlg& dlg, const char* screenshot = nullptr) {
    Shown shown;
    // What the screen holds where the dialog will show.
    const wxImage before = screenshot != nullptr ? kxtest::XScreenshot(dlg) : wxImage();
    dlg.CallAfter([&] {
        wxDataViewCtrl* grid = Probe::Grid(dlg);
        for (int pass = 0; pass < 20; ++pass) wxTheApp->Yield(true);
        shown.modal = dlg.IsModal() && dlg.IsShown();
        shown.rows = Probe::Rows(dlg);
        shown.title = dlg.GetTitle();
        shown.gridWidth = grid->GetClientSize().x;
        shown.nameWidth = grid->GetColumn(0)->GetWidth();
        const wxWindow* focus = wxWindow::FindFocus();
        shown.focusInGrid =
            focus != nullptr && (focus == grid || grid->IsDescendant(const_cast<wxWindow*>(focus)));
        wxDataViewCtrl* view = grid;
        for (unsigned i = 0; i < view->GetColumnCount(); ++i) {
            shown.editable |= view->GetColumn(i)->GetRenderer()->GetMode() == wxDATAVIEW_CELL_EDITABLE;
        }
        shown.client = dlg.GetClientSize();
        shown.gridRect = grid->GetRect();
        if (screenshot != nullptr) {
            // A window that has not painted yet shows what lay there before (no compositor): wait until
            // the pixels change, for a while.
            wxImage shot = kxtest::XScreenshot(dlg);
            for (int pass = 0; pass < 100 && SamePixels(shot, before); ++pass) {
                wxMilliSleep(20);
                wxTheApp->Yield(true);
                shot = kxtest::XScreenshot(dlg);
            }
            kxtest::SaveArtifact(shot, screenshot);
        }
        dlg.SetClientSize(dlg.GetClientSize() + wxSize(200, 60));
        for (int pass = 0; pass < 20; ++pass) wxTheApp->Yield(true);
        shown.nameWidthAfterResize = grid->GetColumn(0)->GetWidth();
        shown.gridRectAfterResize = grid->GetRect();
        shown.clientAfterResize = dlg.GetClientSize();
        dlg.Close();  // the close box
    });
    shown.result = dlg.ShowModal();
    return shown;
}

wxString ExpectedLabel(const CReadIniFile& table, const wchar_t* key) {
    const wchar_t* text = table.GetString(L"Property Dialog", key, nullptr);
    return text != nullptr ? wxString(text) : wxString();
}

CReadIniFile& LanguageFile(const char* name) {
    static std::map<std::string, std::unique_ptr<CReadIniFile>> files;
    auto& file = files[name];
    if (!file) {
        file = std::make_unique<CReadIniFile>();
        const fs::path folder = fs::path(KX_PROGRAM).parent_path();
        EXPECT_TRUE(file->Load(wxString::FromUTF8((folder / name).string()).wc_str()));
    }
    return *file;
}

class PropertyDlgTest : public kxtest::TempFolderTest {
  protected:
    // A recording whose facts the writer was given: 352x288, 25 pictures a second for 2 s, A-law audio.
    fs::path Recording() {
        recording::PatternOptions opt;
        opt.seconds = 2.0;
        const fs::path path = m_tmp / "camera 1.mvr";
        recording::WriteRecording(path, recording::MakePattern(opt));
        return path;
    }

    kxtest::ScopedLang m_lang{"en_US.UTF-8"};
    std::unique_ptr<CKXConverterDlg> m_main = std::make_unique<CKXConverterDlg>();
};

TEST_F(PropertyDlgTest, ValuesOfARecordingWhoseFactsAreKnown) {
    const fs::path source = Recording();
    const wxString sourceText = wxString::FromUTF8(source.string());
    const int64_t size = static_cast<int64_t>(fs::file_size(source));
    CPropertyDlg dlg(sourceText.wc_str(), L"/out/camera 1_convert.mp4", L".MP4", m_main.get());
    const Shown shown = RunDialog(dlg, "property-dialog-en.png");

    EXPECT_TRUE(shown.modal);
    EXPECT_EQ(shown.result, wxID_CANCEL);
    EXPECT_EQ(shown.title, L"属性");
    const CReadIniFile& english = LanguageFile("Converter409.ini");
    // Size and bit rate from the file's bytes over its two seconds.
    const wxString values[] = {
        L"",
        sourceText,
        L"352*288",
        L"25.0 fps",
        wxString::Format("%.0f kbps", static_cast<double>(size) * 8 / 2.0 / 1024),
        wxString::Format("%.1f KB", static_cast<double>(size) / 1024),
        L"50",
        L"00:00:02",
        L"",
        L"/out/camera 1_convert.mp4",
        L".MP4",
    };
    ASSERT_EQ(shown.rows.size(), std::size(kPropertyKeys));
    for (size_t i = 0; i < shown.rows.size(); ++i) {
        SCOPED_TRACE(kPropertyKeys[i]);
        const Row& row = shown.rows[i];
        EXPECT_EQ(row.depth, i == 0 || i == 8 ? 0 : 1);
        EXPECT_EQ(row.name, ExpectedLabel(english, kPropertyKeys[i]));
        EXPECT_FALSE(row.name.empty());
        EXPECT_EQ(row.value, values[i]);
        if (row.depth == 0) {
            EXPECT_TRUE(row.expanded);
        }
    }
    EXPECT_FALSE(shown.editable) << "every item is read-only";
    EXPECT_TRUE(shown.focusInGrid);
    // The grid fills the client area; its name column is a quarter of the list's width, and stays when
    // the dialog grows, while the grid grows with it.
    EXPECT_EQ(shown.gridRect, wxRect(wxPoint(0, 0), shown.client));
    EXPECT_EQ(shown.nameWidth, shown.gridWidth / 4);
    EXPECT_GT(shown.nameWidth, 0);
    EXPECT_EQ(shown.gridRectAfterResize, wxRect(wxPoint(0, 0), shown.clientAfterResize));
    EXPECT_GT(shown.clientAfterResize.x, shown.client.x);
    EXPECT_EQ(shown.nameWidthAfterResize, shown.nameWidth);
}

// A named pipe without a writer, which an open that waits would hold forever, shows as a missing file does.
TEST_F(PropertyDlgTest, MissingFileOrNamedPipeShowsOnlyThePathsAndTheContainer) {
    const std::filesystem::path pipe = m_tmp / "pipe.mvr";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::filesystem::path& path : {m_tmp / "gone.mvr", pipe}) {
        SCOPED_TRACE(path);
        const wxString source = wxString::FromUTF8(path.string());
        CPropertyDlg dlg(source.wc_str(), L"/out/gone_convert.mkv", L".MKV", m_main.get());
        const Shown shown = RunDialog(dlg);
        ASSERT_EQ(shown.rows.size(), std::size(kPropertyKeys));
        EXPECT_FALSE(Probe::FileOpen(dlg));
        for (size_t i = 0; i < shown.rows.size(); ++i) {
            SCOPED_TRACE(kPropertyKeys[i]);
            const wxString expected = i == 1    ? source
                                      : i == 9  ? wxString(L"/out/gone_convert.mkv")
                                      : i == 10 ? wxString(L".MKV")
                                                : wxString();
            EXPECT_EQ(shown.rows[i].value, expected);
        }
    }
}

TEST_F(PropertyDlgTest, NullTextsAreEmptyAndTheContainerShowsAsPassed) {
    CPropertyDlg dlg(nullptr, nullptr, nullptr, m_main.get());
    const Shown shown = RunDialog(dlg);
    ASSERT_EQ(shown.rows.size(), std::size(kPropertyKeys));
    for (const Row& row : shown.rows) EXPECT_EQ(row.value, L"") << row.name;
}

TEST_F(PropertyDlgTest, ChineseLabelsAndTheSameCaption) {
    kxtest::ScopedLang chinese("zh_CN.UTF-8");
    auto main = std::make_unique<CKXConverterDlg>();
    const fs::path source = Recording();
    const wxString sourceText = wxString::FromUTF8(source.string());
    CPropertyDlg dlg(sourceText.wc_str(), L"/out/camera 1_convert.avi", L".AVI", main.get());
    const Shown shown = RunDialog(dlg, "property-dialog-zh.png");
    EXPECT_EQ(shown.title, L"属性");
    const CReadIniFile& chineseFile = LanguageFile("Converter804.ini");
    ASSERT_EQ(shown.rows.size(), std::size(kPropertyKeys));
    for (size_t i = 0; i < shown.rows.size(); ++i) {
        EXPECT_EQ(shown.rows[i].name, ExpectedLabel(chineseFile, kPropertyKeys[i])) << i;
        EXPECT_FALSE(shown.rows[i].name.empty());
    }
    EXPECT_EQ(shown.rows[2].value, L"352*288");
}

// A library that never reports its index: the dialog opens after its bounded wait, with the values that
// need no index and empty ones for those that do.
TEST_F(PropertyDlgTest, IndexThatNeverCompletesCannotHangTheWindow) {
    const fs::path source = Recording();
    const wxString sourceText = wxString::FromUTF8(source.string());
    g_swallowIndexRegistration = true;
    CPropertyDlg dlg(sourceText.wc_str(), L"/out/x.mkv", L".MKV", m_main.get());
    const auto start = std::chrono::steady_clock::now();
    Shown shown = RunDialog(dlg);
    g_swallowIndexRegistration = false;
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(CPropertyDlg::kIndexWaitMs));
    ASSERT_EQ(shown.rows.size(), std::size(kPropertyKeys));
    EXPECT_EQ(shown.rows[1].value, sourceText);
    EXPECT_EQ(shown.rows[3].value, L"25.0 fps") << "the header's rate needs no index";
    EXPECT_FALSE(shown.rows[5].value.empty()) << "the file size needs no index";
    EXPECT_EQ(shown.rows[10].value, L".MKV");
}

// Escape ends the dialog as Cancel, as the dialog manager has it, wherever the focus is in it.
TEST_F(PropertyDlgTest, EscapeCloses) {
    CPropertyDlg dlg(nullptr, nullptr, nullptr, m_main.get());
    bool passedOn = true;
    dlg.CallAfter([&] {
        wxWindow* grid = Probe::Grid(dlg);
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(grid);
        grid->HandleWindowEvent(key);
        passedOn = key.GetSkipped();
        if (dlg.IsModal()) dlg.EndModal(wxID_ABORT);
    });
    EXPECT_EQ(dlg.ShowModal(), wxID_CANCEL);
    EXPECT_FALSE(passedOn);
}

}  // namespace
