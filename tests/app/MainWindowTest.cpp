/*
 * Checks the converter dialog under X: which language file supplies its texts, its starting layout
 * and idle state, its popup menu, which windows carry the light-blue background, its modal run
 * with the About box, its dialog keys, and whether labels sit level with their controls. Every
 * test sets LANG through ScopedLang before a CKXConverterDlg is built; MainWindowTest gets that
 * order by declaring m_lang before m_dlg, since members initialise in declaration order. Screen
 * checks pump the event loop until the window is painted, copy it from the screen DC and compare
 * pixels with kBlue. Probe calls read the popup menu, current task, running flag and task list.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <memory>

#include "AboutDlg.h"
#include "DlgProbe.h"
#include "ModuleFolder.h"
#include "ReadIniFile.h"
#include "Resource.h"
#include "XvfbEnvironment.h"

namespace kxtest {

// Clears LC_ALL and LC_MESSAGES because in POSIX locale lookup they outrank LANG; with them gone,
// LANG alone decides. Only LANG is restored later, so the two stay unset after the scope ends.
ScopedLang::ScopedLang(const char* lang) {
    // The string getenv returns may be overwritten by the setenv below, so it is copied into m_old
    // first.
    const char* old = getenv("LANG");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", lang, 1);
}

// Puts LANG back as it was, or removes it if it had not been set.
ScopedLang::~ScopedLang() {
    if (m_had) {
        setenv("LANG", m_old.c_str(), 1);
    } else {
        unsetenv("LANG");
    }
}

}  // namespace kxtest

namespace {

using kxtest::Control;
using Probe = KXConverterDlgProbe;

// The dialog's expected background colour, compared both with window settings and with screenshot
// pixels.
const wxColour kBlue(191, 219, 255);

// A key missing from the file gives an empty string, which would equal an empty label; the test
// therefore also checks that labels are not empty.
wxString FileText(const CReadIniFile& table, const wchar_t* key) {
    const wchar_t* text = table.GetString(L"Converter Dialog", key, nullptr);
    return text ? wxString(text) : wxString();
}

// For each locale, loads the language file the dialog should pick and compares every dialog text
// with that file's entry. The zh_HK and de_DE cases expect the fallback to the 409 file.
TEST(MainWindow, TextsComeFromTheUsersLanguageFile) {
    const struct {
        const char* lang;
        LANGID language;
        const char* file;
        const wchar_t* title;
    } cases[] = {
        {"en_US.UTF-8", 0x0409, "Converter409.ini", L"Recording Converter"},
        {"zh_CN.UTF-8", 0x0804, "Converter804.ini", L"录像转换器"},
        {"zh_SG.UTF-8", 0x0804, "Converter804.ini", L"录像转换器"},
        // No traditional Chinese file is shipped: English, not a window without texts.
        {"zh_HK.UTF-8", 0x0409, "Converter409.ini", L"Recording Converter"},
        {"de_DE.UTF-8", 0x0409, "Converter409.ini", L"Recording Converter"},
    };
    // Language files are looked up in the folder of the test executable.
    const std::string folder = std::filesystem::path(ReadExecutablePath()).parent_path().string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        // Declared before `expected` and `dlg`, so the dialog is destroyed before LANG is restored
        // at the end of each pass.
        kxtest::ScopedLang lang(c.lang);
        CReadIniFile expected;
        // An ASSERT inside the loop ends the whole test on the first file that fails to load, not
        // just this case.
        ASSERT_TRUE(expected.Load(wxString::FromUTF8(folder + "/" + c.file).wc_str()));
        auto dlg = std::make_unique<CKXConverterDlg>();

        // zh_CN and zh_SG both map to 0x0804; zh_HK and de_DE both fall back to 0x0409.
        EXPECT_EQ(Probe::Language(*dlg), c.language);
        EXPECT_EQ(dlg->GetTitle(), c.title);
        const struct {
            int id;
            const wchar_t* key;
        } controls[] = {
            {IDC_BUTTON_ADD, L"IDCS_ADD"},
            {IDC_BUTTON_START, L"IDCS_START"},
            {IDC_BUTTON_PAUSE, L"IDCS_PAUSE"},
            {IDC_BUTTON_STOP, L"IDCS_STOP"},
            {IDC_STATIC_OUTPUT_SET, L"IDCS_STATIC_OUTPUT_SET"},
            {IDC_STATIC_FORMAT, L"IDCS_STATIC_FORMAT"},
            {IDC_RADIO_MKV, L"IDCS_FORMAT_MKV"},
            {IDC_RADIO_MP4, L"IDCS_FORMAT_MP4"},
            {IDC_RADIO_AVI, L"IDCS_FORMAT_AVI"},
            {IDC_STATIC_TARGET_PATH, L"IDCS_STATIC_TARGET_PATH"},
            {IDC_BUTTON_BROWSE, L"IDCS_OUTPUT_BROWSE"},
        };
        for (const auto& control : controls) {
            const wxWindow* window = dlg->FindWindow(control.id);
            ASSERT_NE(window, nullptr) << control.id;
            EXPECT_EQ(window->GetLabel(), FileText(expected, control.key)) << control.id;
            // Equality alone would pass if both the control and the file were empty, so an empty
            // label fails here.
            EXPECT_FALSE(window->GetLabel().empty()) << control.id;
        }

        auto* list = Control<wxDataViewListCtrl>(*dlg, IDC_LIST_TASK);
        ASSERT_NE(list, nullptr);
        const wchar_t* headings[] = {L"IDS_COLUMN_INDEX", L"IDS_COLUMN_SOURCE_FILE_NAME",
                                     L"IDS_COLUMN_DURATION", L"IDS_COLUMN_STATE"};
        // Asserted first so the GetColumn(i) calls below never go out of range.
        ASSERT_EQ(list->GetColumnCount(), 4u);
        for (unsigned i = 0; i < 4; ++i) {
            EXPECT_EQ(list->GetColumn(i)->GetTitle(), FileText(expected, headings[i])) << i;
        }

        wxMenu* popup = Probe::Popup(*dlg);
        ASSERT_NE(popup, nullptr);
        const std::pair<int, const wchar_t*> items[] = {{ID_MENU_POPUP_ADD, L"IDS_MENU_POPUP_ADD"},
                                                        {ID_MENU_POPUP_DELETE, L"IDS_MENU_POPUP_DELETE"},
                                                        {ID_MENU_POPUP_CLEAR, L"IDS_MENU_POPUP_CLEAR"},
                                                        {ID_MENU_POPUP_PLAY, L"IDS_MENU_POPUP_PLAY"},
                                                        {ID_MENU_POPUP_PROPERTY, L"IDS_MENU_POPUP_PROPERTY"}};
        for (const auto& [id, key] : items) EXPECT_EQ(popup->GetLabel(id), FileText(expected, key)) << id;
    }
}

// m_lang must stay declared before m_dlg: the dialog is built only after LANG is set.
class MainWindowTest : public testing::Test {
  protected:
    kxtest::ScopedLang m_lang{"en_US.UTF-8"};
    std::unique_ptr<CKXConverterDlg> m_dlg = std::make_unique<CKXConverterDlg>();
};

TEST_F(MainWindowTest, StartsIdleWithTheTemplatesLayout) {
    CKXConverterDlg& dlg = *m_dlg;
    // Sizes are given in dialog units, which scale with the dialog font, so the check holds
    // whatever font the theme uses.
    EXPECT_EQ(dlg.GetClientSize(), dlg.ConvertDialogToPixels(wxSize(361, 220)));
    EXPECT_FALSE(dlg.HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(dlg.HasFlag(wxMAXIMIZE_BOX));
    EXPECT_TRUE(dlg.HasFlag(wxMINIMIZE_BOX));

    // Start sits where the template puts Pause; Pause is hidden, Stop disabled.
    const wxRect pausePlace(dlg.ConvertDialogToPixels(wxPoint(259, 7)),
                            dlg.ConvertDialogToPixels(wxSize(45, 12)));
    // Start occupies the place the template gives Pause, at dialog units (259,7), size 45x12.
    wxWindow* start = dlg.FindWindow(IDC_BUTTON_START);
    EXPECT_EQ(start->GetRect(), pausePlace);
    EXPECT_TRUE(start->IsShown());
    EXPECT_TRUE(start->IsEnabled());
    EXPECT_FALSE(dlg.FindWindow(IDC_BUTTON_PAUSE)->IsShown());
    EXPECT_FALSE(dlg.FindWindow(IDC_BUTTON_STOP)->IsEnabled());
    for (const int id :
         {IDC_BUTTON_ADD, IDC_BUTTON_BROWSE, IDC_RADIO_MKV, IDC_RADIO_MP4, IDC_RADIO_AVI, IDC_LIST_TASK}) {
        EXPECT_TRUE(dlg.FindWindow(id)->IsEnabled()) << id;
        EXPECT_TRUE(dlg.FindWindow(id)->IsShown()) << id;
    }
    const wxRect browse(dlg.ConvertDialogToPixels(wxPoint(308, 196)),
                        dlg.ConvertDialogToPixels(wxSize(45, 12)));
    EXPECT_EQ(dlg.FindWindow(IDC_BUTTON_BROWSE)->GetRect(), browse);
    auto* output = Control<wxTextCtrl>(dlg, IDC_EDIT_OUTPUT);
    ASSERT_NE(output, nullptr);
    // The output path field is shown but cannot be typed into.
    EXPECT_FALSE(output->IsEditable());

    auto* list = Control<wxDataViewListCtrl>(dlg, IDC_LIST_TASK);
    ASSERT_NE(list, nullptr);
    // Only single selection is allowed, and the list shows both horizontal and vertical rules.
    EXPECT_FALSE(list->HasFlag(wxDV_MULTIPLE));
    EXPECT_TRUE(list->HasFlag(wxDV_HORIZ_RULES) && list->HasFlag(wxDV_VERT_RULES));
    EXPECT_EQ(list->GetItemCount(), 0u);
    // GTK gives a column its width once the list is shown.
    dlg.Show();
    // Yields up to 200 times until column 0 gets a width. If it never does, the test still goes on
    // and the width checks below fail.
    for (int pass = 0; pass < 200 && list->GetColumn(0)->GetWidth() == 0; ++pass) wxTheApp->Yield(true);
    // These widths are in pixels, not dialog units.
    const int widths[] = {45, 400, 70, 70};
    ASSERT_EQ(list->GetColumnCount(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        // A GTK list gives the room left over to its last column.
        if (i < 3) {
            EXPECT_EQ(list->GetColumn(i)->GetWidth(), widths[i]) << i;
        } else {
            // Only a lower bound for column 3, since it also takes the list's spare width.
            EXPECT_GE(list->GetColumn(i)->GetWidth(), widths[i]) << i;
        }
        EXPECT_EQ(list->GetColumn(i)->GetAlignment(), wxALIGN_LEFT) << i;
    }

    // No current task, not running and an empty task list make up the idle state.
    EXPECT_EQ(Probe::CurTask(dlg), -1);
    EXPECT_FALSE(Probe::Running(dlg));
    EXPECT_TRUE(Probe::Tasks(dlg).empty());
    // Exactly one icon, 48x48.
    ASSERT_EQ(dlg.GetIcons().GetIconCount(), 1u);
    EXPECT_EQ(dlg.GetIcons().GetIconByIndex(0).GetSize(), wxSize(48, 48));
}

TEST_F(MainWindowTest, PopupMenuEndsWithAbout) {
    wxMenu* popup = Probe::Popup(*m_dlg);
    ASSERT_NE(popup, nullptr);
    const int expected[] = {ID_MENU_POPUP_ADD,      ID_MENU_POPUP_DELETE, ID_MENU_POPUP_CLEAR,
                            wxID_SEPARATOR,         ID_MENU_POPUP_PLAY,   wxID_SEPARATOR,
                            ID_MENU_POPUP_PROPERTY, wxID_SEPARATOR,       IDM_ABOUTBOX};
    const wxMenuItemList& items = popup->GetMenuItems();
    // Asserting the count keeps expected[i] in range throughout the loop.
    ASSERT_EQ(items.size(), std::size(expected));
    size_t i = 0;
    for (const wxMenuItem* item : items) {
        SCOPED_TRACE(i);
        // wxID_SEPARATOR in `expected` marks a separator slot; such items are checked only for
        // being separators.
        if (expected[i] == wxID_SEPARATOR) {
            EXPECT_TRUE(item->IsSeparator());
        } else {
            EXPECT_EQ(item->GetId(), expected[i]);
            EXPECT_TRUE(item->IsEnabled());
            EXPECT_FALSE(item->GetItemLabelText().empty());
        }
        ++i;
    }
}

TEST_F(MainWindowTest, LightBlueOnTheDialogAndStaticColouredControlsOnly) {
    // What the screen shows is checked by the modal run below; here, which windows carry their own colour.
    EXPECT_TRUE(m_dlg->UseBackgroundColour());
    EXPECT_EQ(m_dlg->GetBackgroundColour(), kBlue);
    for (const int id : {IDC_STATIC_OUTPUT_SET, IDC_STATIC_FORMAT, IDC_STATIC_TARGET_PATH, IDC_EDIT_OUTPUT}) {
        EXPECT_TRUE(m_dlg->FindWindow(id)->UseBackgroundColour()) << id;
        EXPECT_EQ(m_dlg->FindWindow(id)->GetBackgroundColour(), kBlue) << id;
    }
    // The radios keep the theme's background, which fills their checked circle; the dialog's colour
    // shows around them.
    for (const int id : {IDC_BUTTON_ADD, IDC_BUTTON_START, IDC_BUTTON_PAUSE, IDC_BUTTON_STOP,
                         IDC_BUTTON_BROWSE, IDC_LIST_TASK, IDC_RADIO_MKV, IDC_RADIO_MP4, IDC_RADIO_AVI}) {
        // These controls must not have their own colour, so they keep the theme's background.
        EXPECT_FALSE(m_dlg->FindWindow(id)->UseBackgroundColour()) << id;
    }
}

// LoadText clears the output on failure instead of leaving the old value in place.
TEST_F(MainWindowTest, LoadTextGivesEmptyForMissingKeys) {
    wxString text = "old";
    // The fixture's en_US locale selects the English file, where this key reads "Finished".
    EXPECT_TRUE(m_dlg->LoadText(L"Converter Dialog", L"IDS_STATE_FINISH", text));
    EXPECT_EQ(text, "Finished");
    EXPECT_FALSE(m_dlg->LoadText(L"Converter Dialog", L"NO_SUCH_KEY", text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(m_dlg->LoadText(L"No Such Section", L"IDS_STATE_FINISH", text));
    EXPECT_TRUE(text.empty());
}

// Captures what the X server shows of a window.
wxImage Screenshot(wxWindow& window) {
    // Uses screen coordinates, because the copy is taken from the whole screen.
    const wxRect rect = window.GetScreenRect();
    wxBitmap bitmap(rect.GetSize());
    wxMemoryDC memory(bitmap);
    wxScreenDC screen;
    // Copies from the screen, so the result is what X displays, including anything overlapping the
    // window.
    memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    // The bitmap must be deselected from the memory DC before it is converted.
    memory.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

wxColour PixelAt(const wxImage& image, wxPoint p) {
    // No bounds check: p must lie inside the image.
    return wxColour(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y));
}

// The real modal run: the window is shown, painted light blue, opens and closes the about box, and ends
// when it is closed. Leaves a screenshot in the build folder.
TEST_F(MainWindowTest, ModalRunShowsAboutBoxAndEnds) {
    CKXConverterDlg& dlg = *m_dlg;
    bool aboutShown = false;
    bool aboutHadOk = false;
    bool backgroundBlue = false;
    wxImage shot;

    // Runs only once ShowModal's loop has started, so everything below happens inside the modal
    // run.
    dlg.CallAfter([&] {
        // A point of bare dialog between the Add and Start buttons.
        const wxPoint background = dlg.ConvertDialogToPixels(wxPoint(120, 12));
        // Up to 200 tries; each pumps events, forces a repaint and takes a new shot until that
        // pixel is light blue.
        for (int pass = 0; pass < 200 && !backgroundBlue; ++pass) {
            wxTheApp->Yield(true);
            dlg.Update();
            shot = Screenshot(dlg);
            backgroundBlue = shot.IsOk() && PixelAt(shot, background) == kBlue;
        }
        if (shot.IsOk()) {
            std::filesystem::create_directories(KX_ARTIFACTS_DIR);
            // SaveFile with wxBITMAP_TYPE_PNG needs a PNG handler registered.
            wxImage::AddHandler(new wxPNGHandler);
            shot.SaveFile(KX_ARTIFACTS_DIR "/main-window.png", wxBITMAP_TYPE_PNG);
        }

        // Queued now but run only inside the About box's own modal loop, because handling the menu
        // event below blocks until that box closes. It records the box's state, then clicks its OK
        // button.
        dlg.CallAfter([&] {
            for (wxWindow* window : wxTopLevelWindows) {
                auto* about = dynamic_cast<CAboutDlg*>(window);
                if (about == nullptr) continue;
                aboutShown = about->IsShown() && about->IsModal();
                aboutHadOk = dynamic_cast<wxButton*>(about->FindWindow(wxID_OK)) != nullptr;
                wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
                ok.SetEventObject(about->FindWindow(wxID_OK));
                // The synthesized OK click is what ends the About box's modal run.
                about->ProcessWindowEvent(ok);
            }
        });
        wxCommandEvent about(wxEVT_MENU, IDM_ABOUTBOX);
        dlg.ProcessWindowEvent(about);  // returns when the about box has closed
        // With no close handler of its own, closing a modal dialog ends it like Cancel, so
        // ShowModal returns wxID_CANCEL.
        dlg.Close();
    });
    const int result = dlg.ShowModal();

    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_FALSE(dlg.IsShown());
    EXPECT_TRUE(backgroundBlue) << "the screen never showed the light-blue background";
    ASSERT_TRUE(shot.IsOk());
    // Inside the read-only output box, right of its text, and inside the group box: light blue. Inside the
    // list and the Add button: the theme's colours.
    EXPECT_EQ(PixelAt(shot, dlg.ConvertDialogToPixels(wxPoint(298, 202))), kBlue);
    // Inside the group box; (230,185) is the point being checked.
    EXPECT_EQ(PixelAt(shot, dlg.ConvertDialogToPixels(wxPoint(230, 185))), kBlue);
    // Points inside the task list and the Add button must keep the theme's colours.
    EXPECT_NE(PixelAt(shot, dlg.ConvertDialogToPixels(wxPoint(180, 100))), kBlue);
    EXPECT_NE(PixelAt(shot, dlg.ConvertDialogToPixels(wxPoint(10, 13))), kBlue);
    EXPECT_TRUE(aboutShown);
    EXPECT_TRUE(aboutHadOk);
    // No About box remains among the top-level windows after the run.
    for (wxWindow* window : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<CAboutDlg*>(window), nullptr);
}

// The dialog manager's keys end the modal run: Escape as Cancel wherever the focus is, Enter as OK unless a
// push button has the focus and takes it as its click. The key comes as GTK's key press brings it: a char
// hook at the focused control that rises to the dialog.
TEST(MainWindowKeys, EscapeCancelsAndEnterOutsideButtonsConfirms) {
    kxtest::ScopedLang lang("en_US.UTF-8");
    // wxID_ABORT marks runs the key did not end; the CallAfter then ends the run itself with this
    // code.
    constexpr int kNotEnded = wxID_ABORT;
    const struct {
        const char* name;
        int key;
        int focus;
        int result;
    } cases[] = {
        {"Escape in the list", WXK_ESCAPE, IDC_LIST_TASK, wxID_CANCEL},
        {"Escape on a push button", WXK_ESCAPE, IDC_BUTTON_ADD, wxID_CANCEL},
        {"Enter in the list", WXK_RETURN, IDC_LIST_TASK, wxID_OK},
        {"Enter in the output field", WXK_RETURN, IDC_EDIT_OUTPUT, wxID_OK},
        {"keypad Enter on a radio button", WXK_NUMPAD_ENTER, IDC_RADIO_MP4, wxID_OK},
        {"Enter on a push button", WXK_RETURN, IDC_BUTTON_BROWSE, kNotEnded},
        {"keypad Enter on a push button", WXK_NUMPAD_ENTER, IDC_BUTTON_ADD, kNotEnded},
        {"another key", 'A', IDC_LIST_TASK, kNotEnded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, because each case ends its modal run.
        auto dlg = std::make_unique<CKXConverterDlg>();
        bool passedOn = false;
        dlg->CallAfter([&] {
            wxWindow* focus = dlg->FindWindow(c.focus);
            // Mimics how GTK delivers a key press: a char hook event sent to the focused control,
            // which travels up to the dialog.
            wxKeyEvent key(wxEVT_CHAR_HOOK);
            key.m_keyCode = c.key;
            key.SetEventObject(focus);
            key.SetId(focus->GetId());
            focus->HandleWindowEvent(key);
            // Skipped means the handlers let the key pass on to the control instead of consuming
            // it.
            passedOn = key.GetSkipped();
            // If the key already ended the run, IsModal is false and this does nothing.
            if (dlg->IsModal()) dlg->EndModal(kNotEnded);
        });
        EXPECT_EQ(dlg->ShowModal(), c.result);
        // A key that does not end the window goes on to the control.
        EXPECT_EQ(passedOn, c.result == kNotEnded);
        EXPECT_FALSE(dlg->IsShown());
    }
}

// The About item and the About box speak the window's language, like every other text.
TEST(AboutBox, HoldsIconNameVersionAndNoticeFromTheLanguageFile) {
    const std::string folder = std::filesystem::path(ReadExecutablePath()).parent_path().string();
    for (const auto& [lang, file] :
         {std::pair{"en_US.UTF-8", "Converter409.ini"}, std::pair{"zh_CN.UTF-8", "Converter804.ini"}}) {
        SCOPED_TRACE(lang);
        kxtest::ScopedLang scoped(lang);
        CReadIniFile expected;
        ASSERT_TRUE(expected.Load(wxString::FromUTF8(folder + "/" + file).wc_str()));
        // Like FileText, but takes any section, since the About texts are under their own section.
        const auto text = [&](const wchar_t* section, const wchar_t* key) {
            const wchar_t* found = expected.GetString(section, key, nullptr);
            return found != nullptr ? wxString(found) : wxString();
        };
        auto dlg = std::make_unique<CKXConverterDlg>();
        EXPECT_EQ(Probe::Popup(*dlg)->GetLabel(IDM_ABOUTBOX), text(L"Converter Dialog", L"IDS_ABOUTBOX"));

        // Built on the stack with the dialog as parent and never shown; only its contents are
        // inspected.
        CAboutDlg about(dlg.get());
        EXPECT_EQ(about.GetClientSize(), about.ConvertDialogToPixels(wxSize(170, 62)));
        EXPECT_EQ(about.GetTitle(), text(L"About Dialog", L"IDS_ABOUT_CAPTION"));
        bool icon = false;
        std::vector<wxString> texts;
        // Collects every static text in child order; `icon` reflects the last static bitmap found.
        for (const wxWindow* child : about.GetChildren()) {
            if (const auto* bitmap = dynamic_cast<const wxStaticBitmap*>(child))
                icon = bitmap->GetBitmap().IsOk();
            if (const auto* label = dynamic_cast<const wxStaticText*>(child))
                texts.push_back(label->GetLabel());
        }
        EXPECT_TRUE(icon);
        EXPECT_EQ(texts, (std::vector<wxString>{text(L"About Dialog", L"IDS_ABOUT_VERSION"),
                                                text(L"About Dialog", L"IDS_ABOUT_COPYRIGHT")}));
        ASSERT_NE(about.FindWindow(wxID_OK), nullptr);
        EXPECT_EQ(about.FindWindow(wxID_OK)->GetLabel(), text(L"About Dialog", L"IDS_ABOUT_OK"));
        EXPECT_FALSE(texts[0].empty());
    }
}

}  // namespace

namespace {

// The rows of a region of the screenshot that hold text (dark pixels): their middle.
double TextMiddle(const wxImage& shot, const wxRect& region) {
    // -1 means no dark row has been seen yet.
    int top = -1;
    int bottom = -1;
    for (int y = region.GetTop(); y <= region.GetBottom(); ++y) {
        for (int x = region.GetLeft(); x <= region.GetRight(); ++x) {
            // A pixel whose red, green and blue sum to less than 300 counts as text. The first one
            // in a row marks that row, and the scan skips to the next row.
            if (shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y) < 300) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
        }
    }
    // -100 is a sentinel far from any real row, so EXPECT_NEAR fails if either region has no text.
    // Dark rows 10 to 20 give 15.0.
    return top < 0 ? -100.0 : (top + bottom) / 2.0;
}

// The labels' text sits level with the text of the controls beside them, as the template's vertically
// centred labels do.
TEST_F(MainWindowTest, LabelsAreLevelWithTheirControls) {
    CKXConverterDlg& dlg = *m_dlg;
    dlg.Show();
    const wxPoint background = dlg.ConvertDialogToPixels(wxPoint(120, 12));
    wxImage shot;
    // Same wait as the modal test: repaint and retake the shot until the bare dialog point is
    // light blue.
    for (int pass = 0; pass < 200 && !(shot.IsOk() && PixelAt(shot, background) == kBlue); ++pass) {
        wxTheApp->Yield(true);
        dlg.Update();
        shot = Screenshot(dlg);
    }
    ASSERT_TRUE(shot.IsOk());
    // The radio's text lies right of its circle; the field's inside its frame.
    for (const auto& [label, control] :
         {std::pair{IDC_STATIC_FORMAT, IDC_RADIO_MKV}, {IDC_STATIC_TARGET_PATH, IDC_EDIT_OUTPUT}}) {
        const wxRect l = dlg.FindWindow(label)->GetRect();
        const wxRect c = dlg.FindWindow(control)->GetRect();
        // Skips a square as wide as the control is tall (the radio circle) and insets 3 px. A
        // control at (100,50), 80x20, gives a text region at (120,53), 57x14.
        const wxRect text(c.x + c.height, c.y + 3, c.width - c.height - 3, c.height - 6);
        // The label's text middle must lie within 2 pixels of the control's.
        EXPECT_NEAR(TextMiddle(shot, l), TextMiddle(shot, text), 2.0) << label;
    }
}

}  // namespace
