// The window for keyboard users and in the user's language, on the real window under Xvfb: the locale taken
// from the environment (GTK's texts translated, the window's numbers still with a dot), the focus kept when
// the busy or idle layout disables the control that has it, the popup menu from the keyboard, and long
// names that end in an ellipsis.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "DlgProbe.h"
#include "GtkAccess.h"
#include "LocaleLanguage.h"
#include "MenuAnswer.h"
#include "PropertyFormat.h"
#include "Resource.h"
#include "TaskListText.h"
#include "XScreenshot.h"

namespace {

using kxtest::Click;
using Probe = KXConverterDlgProbe;
using namespace std::chrono_literals;

// Lets the window handle what is queued, until `done` or a minute has passed; false then.
bool YieldUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The process's locale for one scope, as the program takes it at start-up from LANG.
class ScopedEnvironmentLocale {
  public:
    explicit ScopedEnvironmentLocale(const char* lang)
        : m_lang(lang), m_old(std::setlocale(LC_ALL, nullptr)) {
        UseEnvironmentLocale();
    }
    ~ScopedEnvironmentLocale() { std::setlocale(LC_ALL, m_old.c_str()); }

  private:
    kxtest::ScopedLang m_lang;
    std::string m_old;
};

TEST(EnvironmentLocale, GtkTranslatesWhileTheWindowsNumbersKeepTheirDot) {
    for (const char* lang : {"de_DE.UTF-8", "zh_CN.UTF-8"}) {
        SCOPED_TRACE(lang);
        ScopedEnvironmentLocale locale(lang);
        const char* messages = std::setlocale(LC_MESSAGES, nullptr);
        ASSERT_STREQ(messages, lang) << "the locale is missing: tools/install-deps.sh generates it";
        // GTK's own texts, as its choosers and menus show them, come from its catalogue of the language.
        EXPECT_STRNE(g_dgettext("gtk30", "_Cancel"), "_Cancel");
        EXPECT_STRNE(g_dgettext("gtk30", "_Open"), "_Open");

        // What the window and the libraries it drives write and read as numbers.
        EXPECT_STREQ(std::localeconv()->decimal_point, ".");
        EXPECT_EQ(std::strtod("0.8", nullptr), 0.8) << "a decimal point read as a number's end";
        CKXConverterDlg dlg;
        const struct {
            wxString shown;
            const char* expected;
        } cases[] = {
            {FormatDuration(3723000), "01:02:03"},        {dlg.GetStateText(STATE_CONVERT, 42), "42%"},
            {FormatFrameRate(12.5f), "12.5 fps"},         {FormatFileSize(1536), "1.5 KB"},
            {FormatFileSize(3670016), "3.5 MB"},          {FormatFileSize(1000), "1000 bytes"},
            {FormatBitrate(1280000, 10000), "1000 kbps"}, {FormatFrameCount(1234567), "1234567"},
            {FormatPictureSize(1920, 1080), "1920*1080"}, {wxString::Format("%.1f", 2.5), "2.5"},
        };
        for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
    }
}

class KeyboardTest : public testing::Test {
  protected:
    void SetUp() override {
        // A task that fails at once: its run still shows the busy layout until a tick ends it.
        Probe::AddTask(*m_dlg, "/nowhere/a.mvr", FORMAT_MKV, "/nowhere/out");
        Probe::RefreshList(*m_dlg);
        m_dlg->Show();
        ASSERT_TRUE(YieldUntil([&] { return m_dlg->IsShownOnScreen(); }));
    }

    kxtest::ScopedLang m_lang{"en_US.UTF-8"};
    std::unique_ptr<CKXConverterDlg> m_dlg = std::make_unique<CKXConverterDlg>();
};

// Start and Stop pressed from the keyboard, or a run's end, leave the focus where the next key press works.
TEST_F(KeyboardTest, FocusLeavesAControlTheLayoutDisablesForTheButtonInItsPlaceOrTheList) {
    const struct {
        const char* what;
        int focused;
        int command;  // Start gives the busy layout, Stop the idle one
        int expected;
    } cases[] = {
        {"Start pressed", IDC_BUTTON_START, IDC_BUTTON_START, IDC_BUTTON_PAUSE},
        {"a radio at Start", IDC_RADIO_MKV, IDC_BUTTON_START, IDC_LIST_TASK},
        {"Browse at Start", IDC_BUTTON_BROWSE, IDC_BUTTON_START, IDC_LIST_TASK},
        {"Add at Start", IDC_BUTTON_ADD, IDC_BUTTON_START, IDC_BUTTON_ADD},
        {"Stop pressed", IDC_BUTTON_STOP, IDC_BUTTON_STOP, IDC_LIST_TASK},
        {"Pause at Stop", IDC_BUTTON_PAUSE, IDC_BUTTON_STOP, IDC_BUTTON_START},
        {"the output field at Stop", IDC_EDIT_OUTPUT, IDC_BUTTON_STOP, IDC_EDIT_OUTPUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Busy before Stop, idle before Start.
        if (c.command == IDC_BUTTON_STOP && Probe::CurTask(*m_dlg) < 0) Click(*m_dlg, IDC_BUTTON_START);
        if (c.command == IDC_BUTTON_START && Probe::CurTask(*m_dlg) >= 0) Click(*m_dlg, IDC_BUTTON_STOP);
        m_dlg->FindWindow(c.focused)->SetFocus();
        wxTheApp->Yield(true);
        ASSERT_EQ(FocusedChild(m_dlg.get()), m_dlg->FindWindow(c.focused));
        Click(*m_dlg, c.command);
        wxTheApp->Yield(true);
        EXPECT_EQ(FocusedChild(m_dlg.get()), m_dlg->FindWindow(c.expected));
    }

    // The run's own end restores the idle layout: the focus on Stop goes to the list there too.
    Click(*m_dlg, IDC_BUTTON_START);
    m_dlg->FindWindow(IDC_BUTTON_STOP)->SetFocus();
    wxTheApp->Yield(true);
    ASSERT_TRUE(YieldUntil([&] {
        Probe::Tick(*m_dlg);
        return Probe::CurTask(*m_dlg) < 0;
    }));
    EXPECT_FALSE(m_dlg->FindWindow(IDC_BUTTON_STOP)->IsEnabled());
    EXPECT_EQ(FocusedChild(m_dlg.get()), m_dlg->FindWindow(IDC_LIST_TASK));
}

// The Menu key and Shift+F10 pressed on the real keyboard: in the list they show its menu for the selected
// row, beside that row; in the output field they leave the field its own menu.
TEST_F(KeyboardTest, MenuKeyAndShiftF10ShowTheListsMenuForTheSelectedRowBesideIt) {
    Probe::AddTask(*m_dlg, "/nowhere/b.mvr", FORMAT_MKV, "/nowhere/out");
    Probe::RefreshList(*m_dlg);
    Probe::Tasks(*m_dlg)[1]->nState = STATE_FINISH;
    wxDataViewListCtrl* list = Probe::List(*m_dlg);
    wxMenu* popup = Probe::Popup(*m_dlg);
    const kxtest::MenuAnswer menus;  // every menu of the test, under one deadline

    struct Seen {
        int row;
        bool deleteEnabled;
        bool playEnabled;
        wxPoint at;  // the menu's top-left on the screen
    };
    std::vector<Seen> seen;
    const auto onOpen = [&](wxMenuEvent& event) {
        event.Skip();
        if (event.GetMenu() != popup) return;
        // The menu's window is placed once it shows.
        m_dlg->CallAfter([&] {
            YieldUntil([&] { return gtk_widget_get_mapped(popup->m_menu); });
            int x = -1;
            int y = -1;
            gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(popup->m_menu)), &x, &y);
            seen.push_back({list->GetSelectedRow(), popup->IsEnabled(ID_MENU_POPUP_DELETE),
                            popup->IsEnabled(ID_MENU_POPUP_PLAY), wxPoint(x, y)});
            menus.Answer(popup->m_menu, nullptr, "Escape");
        });
    };
    m_dlg->Bind(wxEVT_MENU_OPEN, onOpen);

    const struct {
        const char* what;
        int focus;
        int row;  // selected before the key; -1 none
        int key;
        int modifiers;
        bool shows;
    } cases[] = {
        {"Menu key on a finished row", IDC_LIST_TASK, 1, WXK_MENU, wxMOD_NONE, true},
        {"Shift+F10 on a waiting row", IDC_LIST_TASK, 0, WXK_F10, wxMOD_SHIFT, true},
        {"Menu key without a selected row", IDC_LIST_TASK, -1, WXK_MENU, wxMOD_NONE, true},
        {"Menu key in the output field", IDC_EDIT_OUTPUT, 1, WXK_MENU, wxMOD_NONE, false},
    };
    wxUIActionSimulator keyboard;
    // Without a window manager, the keyboard goes to the window under the pointer.
    keyboard.MouseMove(m_dlg->GetScreenPosition() + m_dlg->ConvertDialogToPixels(wxPoint(120, 12)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        if (c.row >= 0) {
            list->SelectRow(static_cast<unsigned>(c.row));
        } else {
            list->UnselectAll();
        }
        m_dlg->FindWindow(c.focus)->SetFocus();
        for (int pass = 0; pass < 20; ++pass) wxTheApp->Yield(true);
        keyboard.Char(c.key, c.modifiers);
        // The menu, when it is to show, and then long enough for a second one of the same key to show.
        if (c.shows && !YieldUntil([&] { return !seen.empty() && !gtk_widget_get_mapped(popup->m_menu); })) {
            ADD_FAILURE() << "no menu opened and closed for the key";
            continue;
        }
        for (int pass = 0; pass < 60; ++pass) {
            wxTheApp->Yield(true);
            std::this_thread::sleep_for(5ms);
        }
        // The field's own menu, when it shows, is GTK's: Escape closes it.
        if (!c.shows) {
            keyboard.Char(WXK_ESCAPE);
            for (int pass = 0; pass < 20; ++pass) wxTheApp->Yield(true);
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u) << "one menu for each key press";
        EXPECT_EQ(seen[0].row, c.row);
        EXPECT_EQ(seen[0].deleteEnabled, c.row >= 0);
        EXPECT_EQ(seen[0].playEnabled, c.row == 1);
        // Beside the row (its left edge, half-way down), or at the list's top-left.
        const wxRect listRect = list->GetScreenRect();
        if (c.row >= 0) {
            const wxRect row = list->GetItemRect(list->RowToItem(c.row));
            const wxRect onScreen(list->ClientToScreen(row.GetPosition()), row.GetSize());
            EXPECT_NEAR(seen[0].at.y, onScreen.y + onScreen.height / 2, 2);
            EXPECT_NEAR(seen[0].at.x, onScreen.x, 2);
        } else {
            EXPECT_NEAR(seen[0].at.y, listRect.y, 2);
            EXPECT_NEAR(seen[0].at.x, listRect.x, 2);
        }
    }
    m_dlg->Unbind(wxEVT_MENU_OPEN, onOpen);
}

// A source name wider than its column ends in "..." instead of being cut off in the middle of a letter;
// the list still holds the whole name for assistive technology.
TEST_F(KeyboardTest, LongSourceNamesEndInAnEllipsis) {
    const wxString name =
        "Camera 01 front entrance, parking area and loading bay, recorded all night long "
        "without a single break.mvr";
    Probe::AddTask(*m_dlg, "/rec/" + name, FORMAT_MKV, "/out");
    Probe::RefreshList(*m_dlg);
    EXPECT_EQ(kxtest::RowTexts(*m_dlg, 1)[CKXConverterDlg::COLUMN_SOURCE], name);

    // GTK's own measure of the column's cell: with an ellipsis it may be drawn as narrow as "...", cut off it
    // would need the whole name's width.
    wxDataViewListCtrl* list = Probe::List(*m_dlg);
    for (unsigned column = 0; column < list->GetColumnCount(); ++column) {
        SCOPED_TRACE(column);
        GtkTreeViewColumn* gtkColumn = GTK_TREE_VIEW_COLUMN(list->GetColumn(column)->GetGtkHandle());
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtkColumn));
        ASSERT_NE(cells, nullptr);
        GtkCellRenderer* cell = GTK_CELL_RENDERER(cells->data);
        g_list_free(cells);
        g_object_set(cell, "text", static_cast<const char*>(name.utf8_str()), nullptr);
        int minimum = 0;
        int natural = 0;
        gtk_cell_renderer_get_preferred_width(cell, list->GtkGetTreeView(), &minimum, &natural);
        EXPECT_LT(minimum, list->GetColumn(column)->GetWidth());
        EXPECT_GT(natural, list->GetColumn(column)->GetWidth());
    }

    // For the eye: the screenshot once the window is painted (its light-blue background shows).
    const wxPoint background = m_dlg->ConvertDialogToPixels(wxPoint(120, 12));
    wxImage shot;
    ASSERT_TRUE(YieldUntil([&] {
        m_dlg->Update();
        shot = kxtest::XScreenshot(*m_dlg);
        return shot.IsOk() && shot.GetRed(background.x, background.y) == 191 &&
               shot.GetGreen(background.x, background.y) == 219 &&
               shot.GetBlue(background.x, background.y) == 255;
    }));
    kxtest::SaveArtifact(shot, "main-window-long-name.png");
}

}  // namespace
