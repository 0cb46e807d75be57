// The list commands on the real main window under Xvfb: drops, the popup menu and its enabling outside
// and during a run, Delete (menu and key), Clear, Play through the desktop's opener and Property while the
// run goes on.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/dnd.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "DlgProbe.h"
#include "GtkAccess.h"
#include "LanguageKeys.h"
#include "MediaProbe.h"
#include "MenuAnswer.h"
#include "PropertyDlg.h"
#include "PropertyDlgProbe.h"
#include "Resource.h"
#include "TempFolder.h"
#include "XvfbEnvironment.h"
#include "recording/Recording.h"

namespace {

namespace fs = std::filesystem;
using kxtest::Click;
using kxtest::Control;
using Probe = KXConverterDlgProbe;
using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

wxString Wide(const fs::path& path) { return wxString::FromUTF8(path.string()); }

// Lets the window handle what is queued, until `done` or the deadline; false at the deadline.
bool YieldUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class ListCommandsTest : public kxtest::TempFolderTest {
  protected:
    void SetUp() override {
        m_out = m_tmp / "out";
        Control<wxTextCtrl>(*m_dlg, IDC_EDIT_OUTPUT)->ChangeValue(Wide(m_out));
        Control<wxRadioButton>(*m_dlg, IDC_RADIO_MKV)->SetValue(true);
    }

    // A short recording the converter copies quickly: 176x144, 25 pictures a second, A-law audio.
    fs::path Recording(const std::string& name, double seconds = 0.4) {
        recording::PatternOptions opt;
        opt.width = 176;
        opt.height = 144;
        opt.seconds = seconds;
        const fs::path path = m_tmp / name;
        recording::WriteRecording(path, recording::MakePattern(opt));
        return path;
    }

    void Drop(const std::vector<fs::path>& paths) {
        wxArrayString names;
        for (const auto& path : paths) names.push_back(Wide(path));
        auto* target = static_cast<wxFileDropTarget*>(m_dlg->GetDropTarget());
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(target->OnDropFiles(10, 10, names));
    }

    // Ticks the driver as its timer would until no run is under way.
    void RunToTheEnd() {
        Click(*m_dlg, IDC_BUTTON_START);
        const auto giveUp = std::chrono::steady_clock::now() + kDeadline;
        while (Probe::CurTask(*m_dlg) >= 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the run did not end";
            std::this_thread::sleep_for(20ms);
            Probe::Tick(*m_dlg);
        }
    }

    wxString Text(const wchar_t* key) {
        wxString text;
        m_dlg->LoadText(L"Converter Dialog", key, text);
        return text;
    }

    void SelectRow(int row) {
        wxDataViewListCtrl* list = Probe::List(*m_dlg);
        if (row < 0) {
            list->UnselectAll();
        } else {
            list->SelectRow(static_cast<unsigned>(row));
        }
    }

    void PressKeyInList(int key) {
        wxDataViewListCtrl* list = Probe::List(*m_dlg);
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetEventObject(list);
        list->HandleWindowEvent(event);
    }

    kxtest::ScopedLang m_lang{"en_US.UTF-8"};
    std::unique_ptr<CKXConverterDlg> m_dlg = std::make_unique<CKXConverterDlg>();
    fs::path m_out;
};

TEST_F(ListCommandsTest, DropOfSeveralFilesAndAFolderAppendsOneTaskEachAndTheFolderFailsItsRow) {
    const fs::path first = Recording("first.mvr");
    const fs::path second = Recording("second.mvr");
    const fs::path folder = m_tmp / "a folder.mvr";
    fs::create_directories(folder);
    Drop({first, folder, second});
    Drop({first});  // the same file again is another task
    const auto& tasks = Probe::Tasks(*m_dlg);
    ASSERT_EQ(tasks.size(), 4u);
    const fs::path sources[] = {first, folder, second, first};
    for (size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tasks[i]->strSource, Wide(sources[i]));
        EXPECT_EQ(tasks[i]->strOutputFolder, Wide(m_out));
        EXPECT_EQ(tasks[i]->nFormat, FORMAT_MKV);
        EXPECT_EQ(tasks[i]->nState, STATE_WAIT);
    }
    EXPECT_EQ(Probe::List(*m_dlg)->GetItemCount(), 4u);
    EXPECT_EQ(Probe::List(*m_dlg)->GetTextValue(1, CKXConverterDlg::COLUMN_SOURCE), L"a folder.mvr");

    RunToTheEnd();
    const wxString states[] = {Text(L"IDS_STATE_FINISH"), Text(L"IDS_STATE_FAIL"), Text(L"IDS_STATE_FINISH"),
                               Text(L"IDS_STATE_FINISH")};
    for (unsigned row = 0; row < 4; ++row) {
        EXPECT_EQ(Probe::List(*m_dlg)->GetTextValue(row, CKXConverterDlg::COLUMN_STATE), states[row]) << row;
    }
    // The recordings were converted; the folder left nothing behind.
    for (const char* name : {"first_convert.mkv", "second_convert.mkv"}) {
        EXPECT_EQ(kxtest::CountDecodedFrames(m_out / name, 0), 10) << name;
    }
    EXPECT_FALSE(fs::exists(m_out / "a folder_convert.mkv"));
}

TEST_F(ListCommandsTest, DeleteRemovesTheSelectedTaskOnlyWhileNoRunIsUnderWay) {
    Drop({m_tmp / "a.mvr", m_tmp / "b.mvr", m_tmp / "c.mvr"});
    const auto sources = [&] {
        std::vector<wxString> names;
        for (const auto& task : Probe::Tasks(*m_dlg))
            names.push_back(fs::path(task->strSource.utf8_string()).filename().string());
        return names;
    };

    SelectRow(1);
    PressKeyInList(WXK_DELETE);
    EXPECT_EQ(sources(), (std::vector<wxString>{"a.mvr", "c.mvr"}));
    EXPECT_EQ(Probe::List(*m_dlg)->GetItemCount(), 2u);
    // The row that took the deleted one's place is selected: the key goes on with it.
    EXPECT_EQ(Probe::List(*m_dlg)->GetSelectedRow(), 1);
    PressKeyInList(WXK_DELETE);
    EXPECT_EQ(sources(), (std::vector<wxString>{"a.mvr"}));
    // No row selected: nothing happens.
    SelectRow(-1);
    Drop({m_tmp / "c.mvr"});
    SelectRow(-1);
    PressKeyInList(WXK_DELETE);
    EXPECT_EQ(sources().size(), 2u);
    // From the menu too.
    SelectRow(0);
    Click(*m_dlg, ID_MENU_POPUP_DELETE);
    EXPECT_EQ(sources(), (std::vector<wxString>{"c.mvr"}));

    // A run under way (the missing files fail one after another): the key deletes nothing.
    Drop({m_tmp / "d.mvr"});
    Click(*m_dlg, IDC_BUTTON_START);
    Click(*m_dlg, IDC_BUTTON_PAUSE);
    ASSERT_GE(Probe::CurTask(*m_dlg), 0);
    SelectRow(1);
    PressKeyInList(WXK_DELETE);
    PressKeyInList(WXK_NUMPAD_DELETE);
    EXPECT_EQ(sources().size(), 2u);
}

TEST_F(ListCommandsTest, ClearEmptiesTheListAndRestoresTheIdleLayoutAlsoWhenEmpty) {
    for (const bool withRun : {true, false}) {
        SCOPED_TRACE(withRun);
        if (withRun) {
            Drop({Recording("long.mvr", 4.0), Recording("next.mvr")});
            Click(*m_dlg, IDC_BUTTON_START);
            ASSERT_NE(Probe::Tasks(*m_dlg)[0]->pConvert, nullptr);
        }
        Click(*m_dlg, ID_MENU_POPUP_CLEAR);
        EXPECT_TRUE(Probe::Tasks(*m_dlg).empty());
        EXPECT_EQ(Probe::List(*m_dlg)->GetItemCount(), 0u);
        EXPECT_EQ(Probe::CurTask(*m_dlg), -1);
        EXPECT_FALSE(Probe::TimerRunning(*m_dlg));
        EXPECT_TRUE(m_dlg->FindWindow(IDC_BUTTON_START)->IsShown());
        EXPECT_FALSE(m_dlg->FindWindow(IDC_BUTTON_PAUSE)->IsShown());
        EXPECT_FALSE(m_dlg->FindWindow(IDC_BUTTON_STOP)->IsEnabled());
        for (const int id : {IDC_RADIO_MKV, IDC_RADIO_MP4, IDC_RADIO_AVI, IDC_BUTTON_BROWSE}) {
            EXPECT_TRUE(m_dlg->FindWindow(id)->IsEnabled()) << id;
        }
    }
}

// A stand-in for the desktop's opener first on PATH: it notes each file it is asked to open.
class FakeOpener {
  public:
    explicit FakeOpener(const fs::path& folder) : m_log(folder / "opened.txt") {
        const fs::path bin = folder / "bin";
        fs::create_directories(bin);
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << m_log.string() << "'\n";
        script.close();
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        const char* path = getenv("PATH");
        m_oldPath = path != nullptr ? path : "";
        setenv("PATH", (bin.string() + ":" + m_oldPath).c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", m_oldPath.c_str(), 1); }

    // The files opened so far, once `count` have been.
    std::vector<std::string> WaitFor(size_t count) {
        std::vector<std::string> lines;
        YieldUntil([&] {
            lines.clear();
            std::ifstream in(m_log);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            return lines.size() >= count;
        });
        return lines;
    }

  private:
    fs::path m_log;
    std::string m_oldPath;
};

TEST_F(ListCommandsTest, PlayOpensAFinishedOutputWithTheDesktopsOpenerOnly) {
    FakeOpener opener(m_tmp.Path());
    Drop({Recording("done one.mvr"), m_tmp / "missing.mvr"});
    RunToTheEnd();
    ASSERT_EQ(Probe::Tasks(*m_dlg)[0]->nState, STATE_FINISH);
    ASSERT_EQ(Probe::Tasks(*m_dlg)[1]->nState, STATE_FAIL);

    // No selection, then a failed row: nothing is opened.
    SelectRow(-1);
    Click(*m_dlg, ID_MENU_POPUP_PLAY);
    SelectRow(1);
    Click(*m_dlg, ID_MENU_POPUP_PLAY);
    SelectRow(0);
    Click(*m_dlg, ID_MENU_POPUP_PLAY);
    EXPECT_EQ(opener.WaitFor(1), std::vector<std::string>{(m_out / "done one_convert.mkv").string()});
}

// The popup menu as a person opens it, with a right-click of the real pointer; what it offers is read while
// it is open, then it is dismissed with Escape.
struct MenuSeen {
    int row = -2;  // the selected row while the menu was open
    bool deleteEnabled = false;
    bool playEnabled = false;
};

class PopupMenuTest : public ListCommandsTest {
  protected:
    // Right-clicks at `point` (screen) inside a modal run of the window; returns each menu that opened.
    std::vector<MenuSeen> RightClick(const std::vector<wxPoint>& points) {
        std::vector<MenuSeen> seen;
        wxMenu* popup = Probe::Popup(*m_dlg);
        const auto onOpen = [&](wxMenuEvent& event) {
            event.Skip();
            if (event.GetMenu() != popup) return;
            seen.push_back({Probe::List(*m_dlg)->GetSelectedRow(), popup->IsEnabled(ID_MENU_POPUP_DELETE),
                            popup->IsEnabled(ID_MENU_POPUP_PLAY)});
            m_menus.Answer(popup->m_menu, nullptr, "Escape");
        };
        m_dlg->Bind(wxEVT_MENU_OPEN, onOpen);
        m_dlg->CallAfter([&] {
            if (!YieldUntil([&] { return m_dlg->IsShownOnScreen(); })) {
                ADD_FAILURE() << "the window did not come on the screen";
                m_dlg->EndModal(wxID_CANCEL);
                return;
            }
            for (int pass = 0; pass < 20; ++pass) wxTheApp->Yield(true);
            for (size_t i = 0; i < points.size(); ++i) {
                wxUIActionSimulator pointer;
                pointer.MouseMove(points[i]);
                pointer.MouseClick(wxMOUSE_BTN_RIGHT);
                // The click's menu, opened and closed again.
                if (!YieldUntil([&] { return seen.size() > i && !gtk_widget_get_visible(popup->m_menu); })) {
                    ADD_FAILURE() << "no menu opened and closed for click " << i;
                    break;
                }
                // Long enough for a second menu of the same click to show.
                for (int pass = 0; pass < 50; ++pass) {
                    wxTheApp->Yield(true);
                    std::this_thread::sleep_for(5ms);
                }
            }
            m_dlg->EndModal(wxID_CANCEL);
        });
        m_dlg->ShowModal();
        m_dlg->Unbind(wxEVT_MENU_OPEN, onOpen);
        return seen;
    }

    // Every menu of the test, answered under one deadline.
    const kxtest::MenuAnswer m_menus;

    // The middle of a row, on the screen.
    wxPoint RowPoint(unsigned row) {
        wxDataViewListCtrl* list = Probe::List(*m_dlg);
        const wxRect rect = list->GetItemRect(list->RowToItem(row));
        return list->ClientToScreen(wxPoint(rect.x + 30, rect.y + rect.height / 2));
    }
};

TEST_F(PopupMenuTest, OneMenuPerClickOnTheRowUnderThePointerWithDeleteAndPlayAsTheRunAllows) {
    Drop({Recording("done.mvr"), Recording("long.mvr", 6.0), Recording("later.mvr")});
    // The first finished, the second converting, paused: a run under way.
    Click(*m_dlg, IDC_BUTTON_START);
    ASSERT_TRUE(YieldUntil([&] {
        Probe::Tick(*m_dlg);
        return Probe::CurTask(*m_dlg) == 1 && Probe::Tasks(*m_dlg)[1]->nState == STATE_CONVERT;
    }));
    Click(*m_dlg, IDC_BUTTON_PAUSE);
    Probe::Tick(*m_dlg);

    m_dlg->Show();  // positions only exist on a shown window
    const wxPoint rows[] = {RowPoint(0), RowPoint(1), RowPoint(2)};
    const wxPoint empty = RowPoint(2) + wxPoint(0, 60);
    m_dlg->Hide();
    std::vector<MenuSeen> seen = RightClick({rows[0], rows[1], rows[2], empty});
    ASSERT_EQ(seen.size(), 4u) << "one menu for each click";
    const MenuSeen during[] = {{0, false, true}, {1, false, false}, {2, false, false}, {2, false, false}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].row, during[i].row) << "the row under the pointer is selected first";
        EXPECT_EQ(seen[i].deleteEnabled, during[i].deleteEnabled);
        EXPECT_EQ(seen[i].playEnabled, during[i].playEnabled);
    }

    // No run: Delete on any row, Play on the finished one.
    Click(*m_dlg, IDC_BUTTON_STOP);
    Probe::Tasks(*m_dlg)[0]->nState = STATE_FINISH;
    Probe::RefreshList(*m_dlg);
    seen = RightClick({rows[1], rows[0], empty});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].deleteEnabled);
    EXPECT_FALSE(seen[0].playEnabled);
    EXPECT_TRUE(seen[1].deleteEnabled);
    EXPECT_TRUE(seen[1].playEnabled);
    EXPECT_FALSE(seen[2].deleteEnabled) << "no row under the pointer";
    EXPECT_FALSE(seen[2].playEnabled);
}

// The tick that ends a run comes while a row's menu is up (it is run the moment the menu opens): the row
// stays selected, Property chosen from that menu with Return still opens the information of the row the menu
// was opened on, and the run's end shows once the menu has gone. Each try ends a run of its own. The window
// defers the run's end layout while the menu is open and has the menu's command select its row again; this
// GTK keeps the menu's row and choice through the layout's focus move either way (a right-click puts the
// list's cursor on its row, where a list taking the focus selects), so the test passes without either and
// only shows what a person would meet.
TEST_F(PopupMenuTest, AMenuOpenedAsTheRunEndsKeepsItsChoiceForItsRow) {
    Drop({m_tmp / "a.mvr", m_tmp / "b.mvr"});  // missing: each run ends quickly
    wxMenu* popup = Probe::Popup(*m_dlg);
    bool endedWhileShown = false;
    const auto onOpen = [&](wxMenuEvent& event) {
        event.Skip();
        if (event.GetMenu() != popup) return;
        if (Probe::CurTask(*m_dlg) < 0) {
            ADD_FAILURE() << "the menu opened after the run had ended";
            m_menus.Answer(popup->m_menu, nullptr, "Escape");
            return;
        }
        const int menuRow = Probe::List(*m_dlg)->GetSelectedRow();
        Probe::Tick(*m_dlg);  // the end of the run: the idle layout, Start in Pause's place
        endedWhileShown = Probe::CurTask(*m_dlg) == -1;
        EXPECT_EQ(Probe::List(*m_dlg)->GetSelectedRow(), menuRow) << "the selection left the menu's row";
        // Once the menu holds the keyboard, Property is highlighted as the pointer would and chosen with
        // Return.
        m_menus.Answer(popup->m_menu, popup->FindItem(ID_MENU_POPUP_PROPERTY)->GetMenuItem(),
                       "Return on Property");
    };
    m_dlg->Bind(wxEVT_MENU_OPEN, onOpen);
    std::vector<wxString> shown;  // the source of each dialog seen on the screen
    kxtest::ModalAnswer<CPropertyDlg> answer([&](CPropertyDlg& dlg) {
        // Shown for real, then closed once it is on the screen.
        m_dlg->CallAfter([&] {
            if (YieldUntil([&] { return dlg.IsShownOnScreen(); })) {
                shown.push_back(PropertyDlgProbe::Rows(dlg)[1].value);
            } else {
                ADD_FAILURE() << "the information dialog did not come on the screen";
            }
            dlg.EndModal(wxID_CANCEL);
        });
        return static_cast<int>(wxID_NONE);
    });
    m_dlg->Show();
    const wxPoint rows[] = {RowPoint(0), RowPoint(1)};
    m_dlg->Hide();

    constexpr int kTries = 12;
    const int focus[] = {IDC_BUTTON_STOP, IDC_BUTTON_PAUSE, IDC_LIST_TASK};
    std::vector<wxString> expected;
    m_dlg->CallAfter([&] {
        if (!YieldUntil([&] { return m_dlg->IsShownOnScreen(); })) {
            ADD_FAILURE() << "the window did not come on the screen";
            m_dlg->EndModal(wxID_CANCEL);
            return;
        }
        for (int pass = 0; pass < 20; ++pass) wxTheApp->Yield(true);
        for (int i = 0; i < kTries; ++i) {
            SCOPED_TRACE(i);
            // A run whose next tick ends it: both tasks have failed and been passed. The test gives every
            // tick: one of the timer's could pass the last task unseen, or end the run before the menu opens.
            Click(*m_dlg, IDC_BUTTON_START);
            Probe::StopTimer(*m_dlg);
            if (!YieldUntil([&] {
                    Probe::Tick(*m_dlg);
                    return Probe::CurTask(*m_dlg) == 2;
                })) {
                ADD_FAILURE() << "the run of two missing files did not pass both (current task "
                              << Probe::CurTask(*m_dlg) << ")";
                Click(*m_dlg, IDC_BUTTON_STOP);
                break;
            }
            endedWhileShown = false;
            const int row = i % 2;
            expected.push_back(Probe::Tasks(*m_dlg)[row]->strSource);
            // The focus where the run's end moves it (Stop disabled, Pause hidden) or where it stays.
            m_dlg->FindWindow(focus[i % 3])->SetFocus();
            for (int pass = 0; pass < 20; ++pass) wxTheApp->Yield(true);
            wxUIActionSimulator pointer;
            pointer.MouseMove(rows[row]);
            pointer.MouseClick(wxMOUSE_BTN_RIGHT);
            if (!YieldUntil([&] { return shown.size() == expected.size(); })) {
                ADD_FAILURE() << "the right-click's menu did not open the row's information";
                break;
            }
            EXPECT_TRUE(endedWhileShown);
            // The run's end still shows once the menu has gone, and the focus is on a control that takes
            // keys.
            EXPECT_TRUE(m_dlg->FindWindow(IDC_BUTTON_START)->IsShown());
            EXPECT_FALSE(m_dlg->FindWindow(IDC_BUTTON_PAUSE)->IsShown());
            EXPECT_FALSE(m_dlg->FindWindow(IDC_BUTTON_STOP)->IsEnabled());
            EXPECT_TRUE(m_dlg->FindWindow(IDC_BUTTON_BROWSE)->IsEnabled());
            const wxWindow* focused = FocusedChild(m_dlg.get());
            EXPECT_TRUE(focused != nullptr && focused->IsShown() && focused->IsEnabled());
            // Long enough for the menu's request to have finished.
            for (int pass = 0; pass < 20; ++pass) {
                wxTheApp->Yield(true);
                std::this_thread::sleep_for(5ms);
            }
        }
        m_dlg->EndModal(wxID_CANCEL);
    });
    m_dlg->ShowModal();
    m_dlg->Unbind(wxEVT_MENU_OPEN, onOpen);
    EXPECT_EQ(shown, expected);
}

TEST_F(PopupMenuTest, ContextRequestsOutsideTheListGoOnToTheirControls) {
    Drop({m_tmp / "a.mvr"});
    m_dlg->Show();
    const wxPoint field = m_dlg->FindWindow(IDC_EDIT_OUTPUT)->GetScreenRect().GetPosition() + wxPoint(5, 5);
    m_dlg->Hide();
    for (const wxPoint& point : {field, wxPoint(-1, -1)}) {
        wxContextMenuEvent event(wxEVT_CONTEXT_MENU, IDC_EDIT_OUTPUT, point);
        event.SetEventObject(m_dlg->FindWindow(IDC_EDIT_OUTPUT));
        m_dlg->HandleWindowEvent(event);
        EXPECT_TRUE(event.GetSkipped()) << point.x << "," << point.y;
    }
}

TEST_F(ListCommandsTest, PropertyShowsTheTaskInAnyStateWhileTheRunGoesOn) {
    Drop({Recording("done.mvr"), Recording("long.mvr", 3.0), Recording("wait.mvr")});
    Control<wxRadioButton>(*m_dlg, IDC_RADIO_AVI)->SetValue(true);
    Drop({m_tmp / "gone.mvr"});
    Click(*m_dlg, IDC_BUTTON_START);
    ASSERT_TRUE(YieldUntil([&] {
        Probe::Tick(*m_dlg);
        return Probe::CurTask(*m_dlg) == 1 && Probe::Tasks(*m_dlg)[1]->nState == STATE_CONVERT;
    }));

    // Each row's dialog, answered without showing it.
    std::vector<std::vector<PropertyDlgProbe::Row>> shown;
    {
        kxtest::ModalAnswer<CPropertyDlg> answer([&](CPropertyDlg& dlg) {
            shown.push_back(PropertyDlgProbe::Rows(dlg));
            return wxID_CANCEL;
        });
        for (unsigned row = 0; row < 4; ++row) {
            SelectRow(row);
            Click(*m_dlg, ID_MENU_POPUP_PROPERTY);
        }
        SelectRow(-1);
        Click(*m_dlg, ID_MENU_POPUP_PROPERTY);  // no row: no dialog
        EXPECT_EQ(answer.Seen(), 4);
    }
    ASSERT_EQ(shown.size(), 4u);
    const struct {
        const char* source;
        const char* output;
        const wchar_t* container;
        const wchar_t* frames;
    } expected[] = {
        {"done.mvr", "done_convert.mkv", L".MKV", L"10"},
        {"long.mvr", "long_convert.mkv", L".MKV", L"75"},
        {"wait.mvr", "wait_convert.mkv", L".MKV", L"10"},
        {"gone.mvr", "gone_convert.avi", L".AVI", L""},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(shown[i].size(), 11u);
        EXPECT_EQ(shown[i][1].value, Wide(m_tmp / expected[i].source));
        EXPECT_EQ(shown[i][6].value, expected[i].frames);
        EXPECT_EQ(shown[i][9].value, Wide(m_out / expected[i].output));
        EXPECT_EQ(shown[i][10].value, expected[i].container);
    }

    // Shown for real on the converting row, opened by a double-click: the run goes on to its end behind it.
    ASSERT_GE(Probe::CurTask(*m_dlg), 1);
    bool ended = false;
    m_dlg->CallAfter([&] {
        // Runs inside the dialog's own modal loop, once it is up.
        m_dlg->CallAfter([&] {
            ended = YieldUntil([&] { return Probe::CurTask(*m_dlg) == -1; });
            for (wxWindow* window : wxTopLevelWindows) {
                if (auto* property = dynamic_cast<CPropertyDlg*>(window)) property->Close();
            }
        });
        wxDataViewListCtrl* list = Probe::List(*m_dlg);
        wxDataViewEvent activate(wxEVT_DATAVIEW_ITEM_ACTIVATED, list, list->RowToItem(1));
        list->HandleWindowEvent(activate);
        m_dlg->EndModal(wxID_CANCEL);
    });
    m_dlg->ShowModal();
    EXPECT_TRUE(ended) << "the conversion timer stood still behind the dialog";
    const TaskState states[] = {STATE_FINISH, STATE_FINISH, STATE_FINISH, STATE_FAIL};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Probe::Tasks(*m_dlg)[i]->nState, states[i]) << i;
}

}  // namespace

namespace {

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two recordings of one name from two folders, and a file that already has the first output's name: no
// output replaces another file, each task's output holds its own recording, and Play and Property name
// the file the task wrote. A second run of the same list keeps every output of the first.
TEST_F(ListCommandsTest, OutputsNeverReplaceAFileAndPlayAndPropertyNameTheFileWritten) {
    fs::create_directories(m_tmp / "ch1");
    fs::create_directories(m_tmp / "ch2");
    fs::create_directories(m_out);
    const fs::path sources[] = {Recording("ch1/cam.mvr", 0.4), Recording("ch2/cam.mvr", 0.8)};
    const std::int64_t pictures[] = {10, 20};
    const fs::path theirs = m_out / "cam_convert.mkv";
    std::ofstream(theirs) << "someone else's file";
    FakeOpener opener(m_tmp.Path());
    Drop({sources[0], sources[1]});

    std::vector<fs::path> kept;  // every output written so far, with its bytes
    std::vector<std::string> keptBytes;
    for (const char* run : {"first run", "second run"}) {
        SCOPED_TRACE(run);
        RunToTheEnd();
        std::vector<fs::path> written;
        std::vector<std::vector<PropertyDlgProbe::Row>> shown;
        {
            kxtest::ModalAnswer<CPropertyDlg> answer([&](CPropertyDlg& dlg) {
                shown.push_back(PropertyDlgProbe::Rows(dlg));
                return wxID_CANCEL;
            });
            for (int row = 0; row < 2; ++row) {
                SelectRow(row);
                Click(*m_dlg, ID_MENU_POPUP_PLAY);
                Click(*m_dlg, ID_MENU_POPUP_PROPERTY);
            }
        }
        ASSERT_EQ(shown.size(), 2u);
        const std::vector<std::string> opened = opener.WaitFor(kept.size() + 2);
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const ConvertTask& task = *Probe::Tasks(*m_dlg)[i];
            ASSERT_EQ(task.nState, STATE_FINISH);
            const fs::path output = task.strOutputPath.utf8_string();
            EXPECT_EQ(output.parent_path(), m_out);
            EXPECT_EQ(output.extension(), ".mkv");
            EXPECT_EQ(std::count(kept.begin(), kept.end(), output), 0) << output << " written twice";
            EXPECT_EQ(kxtest::CountDecodedFrames(output, 0), pictures[i]) << output;
            EXPECT_EQ(kxtest::DecodeCheck(output), "") << output;
            ASSERT_EQ(opened.size(), kept.size() + 2);
            EXPECT_EQ(opened[kept.size() + i], output.string());
            ASSERT_EQ(shown[i].size(), 11u);
            EXPECT_EQ(shown[i][9].value, Wide(output));
            written.push_back(output);
        }
        EXPECT_NE(written[0], written[1]);
        EXPECT_TRUE(Contents(theirs) == "someone else's file") << theirs << " was replaced";
        for (size_t k = 0; k < kept.size(); ++k) {
            EXPECT_TRUE(Contents(kept[k]) == keptBytes[k]) << kept[k] << " changed by the " << run;
        }
        for (const fs::path& output : written) {
            kept.push_back(output);
            keptBytes.push_back(Contents(output));
        }
    }
}

}  // namespace
