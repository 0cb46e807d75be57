#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "DlgProbe.h"
#include "GtkAccess.h"
#include "Resource.h"
#include "TempFolder.h"
#include "XScreenshot.h"

namespace {

using kxtest::Click;
using kxtest::Control;
using kxtest::RowTexts;
using Probe = KXConverterDlgProbe;
using Row = std::vector<wxString>;

// Lets the window handle what is queued, until `done` or a minute has passed; false then.
bool YieldUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return true;
}

class TaskListTest : public testing::Test {
  protected:
    wxTextCtrl* OutputField() { return Control<wxTextCtrl>(*m_dlg, IDC_EDIT_OUTPUT); }
    wxDataViewListCtrl* List() { return Probe::List(*m_dlg); }
    std::vector<std::unique_ptr<ConvertTask>>& Tasks() { return Probe::Tasks(*m_dlg); }

    // Clicks `command` and answers the one dialog of type Dialog it opens once the click has returned.
    template <typename Dialog>
    void WithDialog(int command, std::function<int(Dialog&)> answer) {
        kxtest::ModalAnswer<Dialog> hook(std::move(answer));
        Click(*m_dlg, command);
        EXPECT_EQ(hook.Seen(), 0) << "a dialog inside the click's own handler";
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(hook.Seen(), 1);
    }

    // Clicks `command` and runs `inside` in the dialog of type Dialog it opens once the click has returned,
    // once it shows; a dialog that `inside` leaves open is cancelled.
    template <typename Dialog>
    void InShownDialog(int command, std::function<void(Dialog&)> inside) {
        Dialog* shown = nullptr;
        kxtest::ModalAnswer<Dialog> hook([&](Dialog& dialog) {
            shown = &dialog;
            wxTheApp->CallAfter([&] {
                inside(*shown);
                wxTheApp->CallAfter([&] {
                    if (shown->IsModal()) shown->EndModal(wxID_CANCEL);
                });
            });
            return static_cast<int>(wxID_NONE);
        });
        Click(*m_dlg, command);
        EXPECT_EQ(hook.Seen(), 0) << "a dialog inside the click's own handler";
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(hook.Seen(), 1);
    }

    kxtest::ScopedLang m_lang{"en_US.UTF-8"};
    std::unique_ptr<CKXConverterDlg> m_dlg = std::make_unique<CKXConverterDlg>();
};

TEST_F(TaskListTest, StateTextsComeFromTheLanguageFile) {
    const struct {
        int state;
        int progress;
        const char* text;
    } cases[] = {
        {STATE_CONVERT, 0, "0%"},
        {STATE_CONVERT, 42, "42%"},
        {STATE_CONVERT, 100, "100%"},
        {STATE_CONVERT, 150, "150%"},
        {STATE_CONVERT, -1, "Failed"},
        {STATE_PAUSE, 42, "Paused"},
        {STATE_FINISH, -1, "Finished"},
        {STATE_FAIL, 100, "Failed"},
        {STATE_WAIT, 42, ""},
        {STATE_WAIT, -1, ""},
        {7, 42, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_dlg->GetStateText(static_cast<TaskState>(c.state), c.progress), c.text)
            << c.state << " " << c.progress;
    }
}

TEST_F(TaskListTest, RebuildShowsEveryTaskNumberedInOrderKeepingTheCurrentRow) {
    Probe::RefreshList(*m_dlg);
    EXPECT_EQ(List()->GetItemCount(), 0u);

    Probe::AddTask(*m_dlg, "/rec/a.mivr", FORMAT_MKV, "/out");
    Probe::AddTask(*m_dlg, "/rec/b.mivr", FORMAT_MP4, "/out");
    Probe::AddTask(*m_dlg, "/rec/b.mivr", FORMAT_MP4, "/out");  // the same file twice: two tasks
    Probe::AddTask(*m_dlg, "/rec/d", FORMAT_AVI, "/out");
    Tasks()[0]->nElapsed = 61000;
    Tasks()[0]->nState = STATE_FINISH;
    Tasks()[1]->nElapsed = 200;
    Tasks()[1]->nState = STATE_CONVERT;  // a rebuild knows no progress: 0% until the next tick
    Tasks()[2]->nState = STATE_PAUSE;
    Tasks()[3]->nElapsed = 999;
    Tasks()[3]->nState = STATE_FAIL;
    Probe::RefreshList(*m_dlg);
    ASSERT_EQ(List()->GetItemCount(), 4u);
    EXPECT_EQ(RowTexts(*m_dlg, 0), (Row{"1", "a.mivr", "00:01:01", "Finished"}));
    EXPECT_EQ(RowTexts(*m_dlg, 1), (Row{"2", "b.mivr", "00:00:00", "0%"}));
    EXPECT_EQ(RowTexts(*m_dlg, 2), (Row{"3", "b.mivr", "", "Paused"}));
    EXPECT_EQ(RowTexts(*m_dlg, 3), (Row{"4", "d", "00:00:00", "Failed"}));
    for (unsigned row = 0; row < 4; ++row) {
        EXPECT_EQ(List()->GetItemData(List()->RowToItem(row)),
                  reinterpret_cast<wxUIntPtr>(Tasks()[row].get()));
    }

    // Removing a task renumbers the rows below it; the selected row's place stays current and selected, the
    // last row when the list has become too short for it.
    List()->SelectRow(3);
    ASSERT_EQ(List()->GetSelectedRow(), 3);
    Tasks().erase(Tasks().begin() + 1);
    Probe::RefreshList(*m_dlg);
    ASSERT_EQ(List()->GetItemCount(), 3u);
    EXPECT_EQ(RowTexts(*m_dlg, 1), (Row{"2", "b.mivr", "", "Paused"}));
    EXPECT_EQ(RowTexts(*m_dlg, 2), (Row{"3", "d", "00:00:00", "Failed"}));
    EXPECT_EQ(List()->GetSelectedRow(), 2);
    EXPECT_EQ(List()->GetCurrentItem(), List()->RowToItem(2));
}

TEST_F(TaskListTest, AddedFilesTakeTheCheckedContainerAndTheShownFolder) {
    Click(*m_dlg, IDC_RADIO_AVI);
    OutputField()->ChangeValue("/srv/out put");
    Probe::AddTasks(*m_dlg, wxArrayString{});  // nothing chosen: nothing added, an empty list shown
    EXPECT_TRUE(Tasks().empty());
    wxArrayString paths;
    for (const char* path : {"/rec/z.mivr", "/rec/a.mivr", "/rec/z.mivr", "/no/such/file"}) paths.Add(path);
    Probe::AddTasks(*m_dlg, paths);
    ASSERT_EQ(Tasks().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const ConvertTask& task = *Tasks()[i];
        EXPECT_EQ(task.strSource, paths[i]);  // in the order given, duplicates and missing files too
        EXPECT_EQ(task.nFormat, FORMAT_AVI);
        EXPECT_EQ(task.strOutputFolder, "/srv/out put");
        EXPECT_EQ(task.nState, STATE_WAIT);
        EXPECT_EQ(task.nElapsed, 0u);
        EXPECT_EQ(task.pConvert, nullptr);
    }
    EXPECT_EQ(List()->GetItemCount(), 4u);
    EXPECT_EQ(RowTexts(*m_dlg, 3), (Row{"4", "file", "", ""}));
}

// A new container or folder sends every task back to waiting, finished and failed ones too; their times
// stay shown until the next run starts them.
TEST_F(TaskListTest, ContainerAndFolderChoicesResetEveryTask) {
    Probe::AddTask(*m_dlg, "/rec/a.mivr", FORMAT_MKV, "/out");
    Probe::AddTask(*m_dlg, "/rec/b.mivr", FORMAT_MKV, "/out");
    const auto finish = [&] {
        for (const auto& task : Tasks()) {
            task->nState = STATE_FINISH;
            task->nElapsed = 4000;
        }
        Probe::RefreshList(*m_dlg);
    };
    const auto expectReset = [&](ContainerFormat format, const wxString& folder) {
        for (const auto& task : Tasks()) {
            EXPECT_EQ(task->nState, STATE_WAIT);
            EXPECT_EQ(task->nFormat, format);
            EXPECT_EQ(task->strOutputFolder, folder);
            EXPECT_EQ(task->nElapsed, 4000u);
        }
        EXPECT_EQ(RowTexts(*m_dlg, 1), (Row{"2", "b.mivr", "00:00:04", ""}));
    };

    finish();
    Click(*m_dlg, IDC_RADIO_MP4);
    expectReset(FORMAT_MP4, "/out");
    finish();
    Click(*m_dlg, IDC_RADIO_MP4);  // the radio already checked does the same
    expectReset(FORMAT_MP4, "/out");

    finish();
    Probe::SetOutputFolderOfAllTasks(*m_dlg, "/elsewhere");
    Probe::RefreshList(*m_dlg);
    expectReset(FORMAT_MP4, "/elsewhere");
}

TEST_F(TaskListTest, AddOpensAMultipleChoiceOpenDialogShowingEveryFile) {
    Probe::AddTask(*m_dlg, "/rec/a.mivr", FORMAT_MKV, "/out");
    Probe::RefreshList(*m_dlg);
    List()->SelectRow(0);
    WithDialog<wxFileDialog>(IDC_BUTTON_ADD, [](wxFileDialog& dialog) {
        EXPECT_TRUE(dialog.HasFlag(wxFD_OPEN));
        EXPECT_TRUE(dialog.HasFlag(wxFD_MULTIPLE));
        EXPECT_TRUE(dialog.HasFlag(wxFD_FILE_MUST_EXIST));
        EXPECT_EQ(dialog.GetWildcard(), "");               // no filter
        EXPECT_EQ(dialog.GetMessage(), "Add recordings");  // the language file's title
        return wxID_CANCEL;
    });
    // Cancelled: nothing added and no rebuild, so the selection stays.
    EXPECT_EQ(Tasks().size(), 1u);
    EXPECT_EQ(List()->GetSelectedRow(), 0);
}

// Lets the chooser load its folder until it has selected `path` (a hang guard, not a speed target), then
// presses its Open.
void ChooseIn(GtkFileChooser* chooser, const std::filesystem::path& path) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        char* chosen = gtk_file_chooser_get_filename(chooser);
        const bool ready = chosen != nullptr && path == chosen;
        g_free(chosen);
        if (ready || std::chrono::steady_clock::now() > deadline) break;
        wxTheApp->Yield(true);
        wxMilliSleep(1);
    }
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
}

TEST_F(TaskListTest, AddAndBrowseTakeWhatIsChosen) {
    kxtest::TempFolder tmp;
    const std::filesystem::path file = tmp / "ch 01.mivr";
    std::ofstream(file) << "x";
    std::filesystem::create_directories(tmp / "second");
    Click(*m_dlg, IDC_RADIO_MP4);
    OutputField()->ChangeValue(tmp.Path().string());
    InShownDialog<wxFileDialog>(
        IDC_BUTTON_ADD, [&](wxFileDialog& dialog) { ChooseIn(GTK_FILE_CHOOSER(dialog.GetHandle()), file); });
    ASSERT_EQ(Tasks().size(), 1u);
    EXPECT_EQ(Tasks()[0]->strSource, file.string());
    EXPECT_EQ(Tasks()[0]->nFormat, FORMAT_MP4);
    EXPECT_EQ(Tasks()[0]->strOutputFolder, tmp.Path().string());
    EXPECT_EQ(RowTexts(*m_dlg, 0), (Row{"1", "ch 01.mivr", "", ""}));

    Tasks()[0]->nState = STATE_FINISH;
    InShownDialog<wxDirDialog>(IDC_BUTTON_BROWSE, [&](wxDirDialog& dialog) {
        ChooseIn(GTK_FILE_CHOOSER(dialog.GetHandle()), tmp / "second");
    });
    EXPECT_EQ(OutputField()->GetValue(), (tmp / "second").string());
    EXPECT_EQ(Tasks()[0]->strOutputFolder, (tmp / "second").string());
    EXPECT_EQ(Tasks()[0]->nState, STATE_WAIT);
}

TEST_F(TaskListTest, InsertInTheListAddsAndOtherKeysGoToTheList) {
    const struct {
        int key;
        bool opens;
    } cases[] = {{WXK_INSERT, true}, {WXK_NUMPAD_INSERT, true}, {WXK_DOWN, false}, {'A', false}};
    for (const auto& c : cases) {
        bool opened = false;
        bool skipped = false;
        kxtest::ModalAnswer<wxFileDialog> hook([](wxFileDialog&) { return wxID_CANCEL; });
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = c.key;
        key.SetEventObject(List());
        List()->HandleWindowEvent(key);
        skipped = key.GetSkipped();
        wxTheApp->ProcessPendingEvents();
        opened = hook.Seen() == 1;
        EXPECT_EQ(opened, c.opens) << c.key;
        EXPECT_EQ(skipped, !c.opens) << c.key;
    }
}

TEST_F(TaskListTest, BrowseOpensAFolderChooserOnTheShownFolder) {
    kxtest::TempFolder tmp;
    std::filesystem::create_directories(tmp / "first");
    OutputField()->ChangeValue((tmp / "first").string());
    Probe::AddTask(*m_dlg, "/rec/a.mivr", FORMAT_MKV, (tmp / "first").string());
    Tasks()[0]->nState = STATE_FAIL;

    InShownDialog<wxDirDialog>(IDC_BUTTON_BROWSE, [&](wxDirDialog& dialog) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.GetHandle());
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        EXPECT_EQ(dialog.GetMessage(), "Choose the output folder");
        char* folder = gtk_file_chooser_get_current_folder(chooser);
        EXPECT_STREQ(folder, (tmp / "first").c_str());
        g_free(folder);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    });
    EXPECT_EQ(OutputField()->GetValue(), (tmp / "first").string());
    EXPECT_EQ(Tasks()[0]->nState, STATE_FAIL);
}

// Delete and Insert pressed on the real keyboard in the list: after each, a row is current and selected where
// the next key is meant to act, and the list keeps the focus. Insert's chooser picks a file as a person
// would.
TEST(TaskListKeyboard, DeleteAndInsertLeaveARowCurrentForTheNextKey) {
    kxtest::ScopedLang lang("en_US.UTF-8");
    kxtest::TempFolder tmp;
    for (const char* name : {"e.mivr", "f.mivr"}) std::ofstream(tmp / name) << "x";
    CKXConverterDlg dlg;
    for (const char* name : {"a", "b", "c", "d"}) Probe::AddTask(dlg, name, FORMAT_MKV, tmp.Path().string());
    Probe::RefreshList(dlg);
    wxDataViewListCtrl* list = Probe::List(dlg);
    const auto sources = [&] {
        std::string names;
        for (const auto& task : Probe::Tasks(dlg))
            names += std::filesystem::path(task->strSource.utf8_string()).stem().string();
        return names;
    };
    // Each key, the file Insert's chooser picks, and the tasks and the current row after it.
    const struct {
        int key;
        const char* chosen;
        const char* tasks;
        int current;
    } steps[] = {
        {WXK_DELETE, nullptr, "acd", 1},  // the row that took the deleted one's place
        {WXK_DELETE, nullptr, "ad", 1},  {WXK_INSERT, "e.mivr", "ade", 1},  // the row that was current
        {WXK_DELETE, nullptr, "ae", 1},  {WXK_DELETE, nullptr, "a", 0},     // the new last row
        {WXK_DELETE, nullptr, "", -1},   {WXK_INSERT, "f.mivr", "f", 0},  // none was current: the first added
        {WXK_DELETE, nullptr, "", -1},
    };
    const char* chosen = nullptr;
    kxtest::ModalAnswer<wxFileDialog> chooser([&](wxFileDialog& dialog) {
        wxTheApp->CallAfter(
            [&dialog, &chosen, &tmp] { ChooseIn(GTK_FILE_CHOOSER(dialog.GetHandle()), tmp / chosen); });
        return static_cast<int>(wxID_NONE);  // shown for real
    });
    dlg.CallAfter([&] {
        YieldUntil([&] { return dlg.IsShownOnScreen(); });
        wxUIActionSimulator keyboard;
        // Without a window manager, the keyboard goes to the window under the pointer.
        keyboard.MouseMove(dlg.GetScreenPosition() + dlg.ConvertDialogToPixels(wxPoint(120, 12)));
        list->SetFocus();
        list->SetCurrentItem(list->RowToItem(1));
        list->SelectRow(1);
        for (int pass = 0; pass < 20; ++pass) wxTheApp->Yield(true);
        kxtest::SaveArtifact(kxtest::XScreenshot(dlg), "task-list-before-delete.png");
        for (const auto& step : steps) {
            SCOPED_TRACE(step.tasks);
            chosen = step.chosen;
            const int seen = chooser.Seen();
            keyboard.Char(step.key);
            if (!YieldUntil([&] { return sources() == step.tasks; })) {
                ADD_FAILURE() << "the tasks are " << sources();
                break;
            }
            for (int pass = 0; pass < 20; ++pass) wxTheApp->Yield(true);
            EXPECT_EQ(chooser.Seen(), seen + (step.chosen != nullptr ? 1 : 0));
            EXPECT_EQ(list->GetSelectedRow(), step.current);
            if (step.current >= 0) {
                EXPECT_EQ(list->GetCurrentItem(), list->RowToItem(step.current)) << "the cursor is elsewhere";
            }
            EXPECT_EQ(FocusedChild(&dlg), list);
            if (step.key == WXK_INSERT && step.current == 1) {
                kxtest::SaveArtifact(kxtest::XScreenshot(dlg), "task-list-after-insert.png");
            }
        }
        dlg.EndModal(wxID_OK);
    });
    dlg.ShowModal();
}

TEST(TaskListAccess, ListAndOutputFieldHaveAccessibleNames) {
    const struct {
        const char* lang;
        const wchar_t* list;
        const wchar_t* field;
    } cases[] = {{"en_US.UTF-8", L"Task list", L"Output folder"}, {"zh_CN.UTF-8", L"任务列表", L"输出目录"}};
    for (const auto& c : cases) {
        kxtest::ScopedLang lang(c.lang);
        CKXConverterDlg dlg;
        EXPECT_EQ(GetAccessibleName(Probe::List(dlg)), c.list) << c.lang;
        EXPECT_EQ(GetAccessibleName(dlg.FindWindow(IDC_EDIT_OUTPUT)), c.field) << c.lang;
    }
}

// Tab and Shift+Tab pressed on the keyboard visit every control that takes the focus, in the template's
// order: the radio group is one stop, at its checked button.
TEST(TaskListKeyboard, TabReachesEveryControlInTemplateOrder) {
    kxtest::ScopedLang lang("en_US.UTF-8");
    CKXConverterDlg dlg;
    std::vector<int> forward;
    std::vector<int> backward;
    dlg.CallAfter([&] {
        wxUIActionSimulator keyboard;
        // Without a window manager, the keyboard goes to the window under the pointer.
        keyboard.MouseMove(dlg.GetScreenPosition() + dlg.ConvertDialogToPixels(wxPoint(120, 12)));
        dlg.FindWindow(IDC_BUTTON_ADD)->SetFocus();
        const auto press = [&](int modifiers, std::vector<int>& seen) {
            for (int i = 0; i < 7 && seen.size() < 6; ++i) {
                keyboard.Char(WXK_TAB, modifiers);
                for (int pass = 0; pass < 50; ++pass) wxTheApp->Yield(true);
                // GTK's own widget: the list's focus may rest on its tree view or a column header.
                GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dlg.GetHandle()));
                int id = -1;
                for (wxWindow* control : dlg.GetChildren()) {
                    if (focus != nullptr && gtk_widget_is_ancestor(focus, control->GetHandle()))
                        id = control->GetId();
                    if (focus == control->GetHandle()) id = control->GetId();
                }
                // Shift+Tab stops at the list's column headers too, as in every GTK list.
                if (seen.empty() || seen.back() != id) seen.push_back(id);
            }
        };
        press(wxMOD_NONE, forward);
        press(wxMOD_SHIFT, backward);
        dlg.EndModal(wxID_OK);
    });
    Click(dlg, IDC_RADIO_MP4);
    dlg.ShowModal();
    EXPECT_EQ(forward, (std::vector<int>{IDC_BUTTON_START, IDC_LIST_TASK, IDC_RADIO_MP4, IDC_EDIT_OUTPUT,
                                         IDC_BUTTON_BROWSE, IDC_BUTTON_ADD}));
    EXPECT_EQ(backward, (std::vector<int>{IDC_BUTTON_BROWSE, IDC_EDIT_OUTPUT, IDC_RADIO_MP4, IDC_LIST_TASK,
                                          IDC_BUTTON_START, IDC_BUTTON_ADD}));
}

}  // namespace
