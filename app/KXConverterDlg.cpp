#include "KXConverterDlg.h"

#include <wx/button.h>
#include <wx/config.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "AboutDlg.h"
#include "AppIcon.h"
#include "FileDropTarget.h"
#include "LanguageFile.h"
#include "ModuleFolder.h"

namespace {

constexpr const wchar_t* kSection = L"Converter Dialog";
const wxColour kBackColour(191, 219, 255);
constexpr const char* kKeyContainer = "/Setting/Container Format";
constexpr const char* kKeyOutputFolder = "/Setting/Output Folder";

wxString DefaultOutputFolder() { return wxGetHomeDir() + "/RareviDoruvi/Convert"; }

// GTK's fonts and radio indicators are wider than the template's: a label or radio button narrower than its
// text would wrap or clip it, so it grows to the right, where the template leaves a gap.
void AtLeastBestWidth(wxWindow* control) {
    // A GTK label of fixed size wraps, and then reports its wrapped width as its best one.
    const auto* label = dynamic_cast<wxStaticText*>(control);
    const int needed =
        label != nullptr ? label->GetTextExtent(label->GetLabelText()).x + 2 : control->GetBestSize().x;
    const wxSize size = control->GetSize();
    if (needed > size.x) control->SetSize(wxSize(needed, size.y));
}

// wx asserts on a menu item without a label; a blank keeps a missing text looking empty.
wxString MenuLabel(const wxString& text) { return text.empty() ? wxString(" ") : text; }

}  // namespace

wxBEGIN_EVENT_TABLE(CKXConverterDlg, wxDialog) EVT_MENU(IDM_ABOUTBOX, CKXConverterDlg::OnSysCommand)
    EVT_BUTTON(IDC_BUTTON_BROWSE, CKXConverterDlg::OnBnClickedBrowse) EVT_CONTEXT_MENU(
        CKXConverterDlg::OnContextMenu) EVT_BUTTON(IDC_BUTTON_ADD, CKXConverterDlg::OnBnClickedAdd)
        EVT_BUTTON(IDC_BUTTON_START, CKXConverterDlg::OnBnClickedStart)
            EVT_BUTTON(IDC_BUTTON_PAUSE, CKXConverterDlg::OnBnClickedPause)
                EVT_BUTTON(IDC_BUTTON_STOP, CKXConverterDlg::OnBnClickedStop)
                    EVT_MENU(ID_MENU_POPUP_ADD, CKXConverterDlg::OnMenuAdd)
                        EVT_MENU(ID_MENU_POPUP_DELETE, CKXConverterDlg::OnMenuDelete)
                            EVT_MENU(ID_MENU_POPUP_CLEAR, CKXConverterDlg::OnMenuClear)
                                EVT_MENU(ID_MENU_POPUP_PLAY, CKXConverterDlg::OnMenuPlay)
                                    EVT_MENU(ID_MENU_POPUP_PROPERTY, CKXConverterDlg::OnMenuProperty)
                                        EVT_LIST_KEY_DOWN(IDC_LIST_TASK, CKXConverterDlg::OnListKeyDown)
                                            EVT_LIST_ITEM_ACTIVATED(IDC_LIST_TASK,
                                                                    CKXConverterDlg::OnListDblClk)
                                                EVT_RADIOBUTTON(IDC_RADIO_MKV,
                                                                CKXConverterDlg::OnBnClickedFormatMkv)
                                                    EVT_RADIOBUTTON(IDC_RADIO_MP4,
                                                                    CKXConverterDlg::OnBnClickedFormatMp4)
                                                        EVT_RADIOBUTTON(IDC_RADIO_AVI,
                                                                        CKXConverterDlg::OnBnClickedFormatAvi)
                                                            EVT_TIMER(IDT_CONVERT, CKXConverterDlg::OnTimer)
                                                                wxEND_EVENT_TABLE()

                                                                    CKXConverterDlg::CKXConverterDlg() {
    m_hIcon = LoadAppIcon();
    m_bRunning = false;
    m_nCurTask = -1;
    GetModuleFolder(m_strModuleFolder);
    const LanguageChoice language =
        ChooseLanguageFile(m_strModuleFolder, MapLanguageId(GetUserDefaultUILanguage()));
    m_nLanguage = language.language;
    m_iniText.Load(language.path.wc_str());

    // The window itself: no maximise box and no sizing border, as the original template has it.
    Create(nullptr, wxID_ANY, L"录像转换器", wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX);
    CreateControls();
    SetDropTarget(new CFileDropTarget(*this));
    // Ahead of wxDialog's own hook, which closes on Escape only through a Cancel button this window lacks.
    Bind(wxEVT_CHAR_HOOK, &CKXConverterDlg::OnCharHook, this);
    OnInitDialog();
}

CKXConverterDlg::~CKXConverterDlg() {
    // The controls still exist here, so the settings can be read from them.
    OnDestroy();
}

void CKXConverterDlg::CreateControls() {
    const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    const auto size = [this](int cx, int cy) { return ConvertDialogToPixels(wxSize(cx, cy)); };
    SetClientSize(size(361, 220));

    // The template's texts; ApplyTexts replaces every one of them before the window is shown.
    new wxButton(this, IDC_BUTTON_ADD, L"添加(&A)...", at(7, 7), size(45, 12));
    new wxButton(this, IDC_BUTTON_START, L"开始(&S)", at(209, 7), size(45, 12));
    new wxButton(this, IDC_BUTTON_PAUSE, L"暂停(&P)", at(259, 7), size(45, 12));
    new wxButton(this, IDC_BUTTON_STOP, L"停止(&T)", at(309, 7), size(45, 12));
    new wxListCtrl(this, IDC_LIST_TASK, at(7, 23), size(347, 138),
                   wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN);
    new wxStaticBox(this, IDC_STATIC_OUTPUT_SET, L"输出设置", at(7, 165), size(347, 48));
    AtLeastBestWidth(new wxStaticText(this, IDC_STATIC_FORMAT, L"容器格式：", at(12, 180), size(57, 12),
                                      wxALIGN_LEFT | wxST_NO_AUTORESIZE));
    AtLeastBestWidth(new wxRadioButton(this, IDC_RADIO_MKV, ".MKV", at(74, 180), size(31, 12), wxRB_GROUP));
    AtLeastBestWidth(new wxRadioButton(this, IDC_RADIO_MP4, ".MP4", at(129, 180), size(32, 12)));
    AtLeastBestWidth(new wxRadioButton(this, IDC_RADIO_AVI, ".AVI", at(185, 180), size(26, 12)));
    AtLeastBestWidth(new wxStaticText(this, IDC_STATIC_TARGET_PATH, L"输出目录：", at(12, 196), size(55, 12),
                                      wxALIGN_LEFT | wxST_NO_AUTORESIZE));
    new wxTextCtrl(this, IDC_EDIT_OUTPUT, wxEmptyString, at(74, 196), size(228, 12), wxTE_READONLY);
    new wxButton(this, IDC_BUTTON_BROWSE, L"浏览(&B)...", at(308, 196), size(45, 12));
}

bool CKXConverterDlg::OnInitDialog() {
    SetIcon(m_hIcon);

    m_brBack = wxBrush(kBackColour);
    // The dialog and the controls that Windows paints with static colours take the light blue; the push
    // buttons and the list keep the theme's colours.
    SetBackgroundColour(m_brBack.GetColour());
    for (const int id : {IDC_STATIC_OUTPUT_SET, IDC_STATIC_FORMAT, IDC_STATIC_TARGET_PATH, IDC_RADIO_MKV,
                         IDC_RADIO_MP4, IDC_RADIO_AVI, IDC_EDIT_OUTPUT}) {
        FindWindow(id)->SetBackgroundColour(m_brBack.GetColour());
    }

    m_menuPopup = std::make_unique<wxMenu>();
    wxString text;
    LoadText(kSection, L"IDS_MENU_POPUP_ADD", text);
    m_menuPopup->Append(ID_MENU_POPUP_ADD, MenuLabel(text));
    LoadText(kSection, L"IDS_MENU_POPUP_DELETE", text);
    m_menuPopup->Append(ID_MENU_POPUP_DELETE, MenuLabel(text));
    LoadText(kSection, L"IDS_MENU_POPUP_CLEAR", text);
    m_menuPopup->Append(ID_MENU_POPUP_CLEAR, MenuLabel(text));
    m_menuPopup->AppendSeparator();
    LoadText(kSection, L"IDS_MENU_POPUP_PLAY", text);
    m_menuPopup->Append(ID_MENU_POPUP_PLAY, MenuLabel(text));
    m_menuPopup->AppendSeparator();
    LoadText(kSection, L"IDS_MENU_POPUP_PROPERTY", text);
    m_menuPopup->Append(ID_MENU_POPUP_PROPERTY, MenuLabel(text));
    // GTK windows have no system menu: the About item closes the list's popup menu instead.
    m_menuPopup->AppendSeparator();
    LoadText(kSection, L"IDS_ABOUTBOX", text);
    m_menuPopup->Append(IDM_ABOUTBOX, MenuLabel(text));

    LoadSettings();

    // Start takes Pause's place for good; the driver shows one of the two at a time.
    wxWindow* pause = FindWindow(IDC_BUTTON_PAUSE);
    FindWindow(IDC_BUTTON_START)->SetSize(pause->GetRect());
    pause->Hide();
    FindWindow(IDC_BUTTON_STOP)->Disable();

    ApplyTexts();
    return true;
}

void CKXConverterDlg::ApplyTexts() {
    wxString text;
    LoadText(kSection, L"IDS_DIALOG_TITLE_NEUTRAL", text);
    SetTitle(text);

    static constexpr struct {
        int id;
        const wchar_t* key;
    } kControlTexts[] = {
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
    for (const auto& control : kControlTexts) {
        LoadText(kSection, control.key, text);
        wxWindow* window = FindWindow(control.id);
        window->SetLabel(text);
        if (window->HasFlag(wxST_NO_AUTORESIZE) || dynamic_cast<wxRadioButton*>(window) != nullptr) {
            AtLeastBestWidth(window);
        }
    }

    // Grid lines and full-row selection come with the list's styles at creation.
    auto* list = static_cast<wxListCtrl*>(FindWindow(IDC_LIST_TASK));
    static constexpr struct {
        const wchar_t* key;
        int width;
    } kColumns[] = {
        {L"IDS_COLUMN_INDEX", 45},
        {L"IDS_COLUMN_SOURCE_FILE_NAME", 400},
        {L"IDS_COLUMN_DURATION", 70},
        {L"IDS_COLUMN_STATE", 70},
    };
    long index = 0;
    for (const auto& column : kColumns) {
        LoadText(kSection, column.key, text);
        list->InsertColumn(index++, text, wxLIST_FORMAT_LEFT, column.width);
    }
}

bool CKXConverterDlg::LoadText(const wchar_t* section, const wchar_t* key, wxString& text) const {
    const wchar_t* found = m_iniText.GetString(section, key, nullptr);
    text = found != nullptr ? wxString(found) : wxString();
    return !text.empty();
}

void CKXConverterDlg::LoadSettings() {
    const wxConfigBase* config = wxConfigBase::Get();
    const long format = config->ReadLong(kKeyContainer, FORMAT_MKV);
    const int radio = format == FORMAT_MP4   ? IDC_RADIO_MP4
                      : format == FORMAT_AVI ? IDC_RADIO_AVI
                                             : IDC_RADIO_MKV;
    static_cast<wxRadioButton*>(FindWindow(radio))->SetValue(true);
    // Taken as stored: not checked for existence nor created here.
    static_cast<wxTextCtrl*>(FindWindow(IDC_EDIT_OUTPUT))
        ->ChangeValue(config->Read(kKeyOutputFolder, DefaultOutputFolder()));
}

void CKXConverterDlg::SaveSettings() {
    const auto checked = [this](int id) { return static_cast<wxRadioButton*>(FindWindow(id))->GetValue(); };
    long format = FORMAT_MKV;
    if (checked(IDC_RADIO_MKV)) {
        format = FORMAT_MKV;
    } else if (checked(IDC_RADIO_MP4)) {
        format = FORMAT_MP4;
    } else if (checked(IDC_RADIO_AVI)) {
        format = FORMAT_AVI;
    }
    wxConfigBase* config = wxConfigBase::Get();
    wxLogNull quiet;  // a write that fails is not reported; the store keeps what it had
    config->Write(kKeyContainer, format);
    config->Write(kKeyOutputFolder, static_cast<wxTextCtrl*>(FindWindow(IDC_EDIT_OUTPUT))->GetValue());
    config->Flush();
}

void CKXConverterDlg::OnDestroy() {
    if (m_bDestroyed) return;
    m_bDestroyed = true;
    // No tick may follow: the tasks and their converters go next.
    m_timerConvert.Stop();
    while (!m_listTask.empty()) m_listTask.erase(m_listTask.begin());
    SaveSettings();
    m_menuPopup.reset();
}

void CKXConverterDlg::OnCharHook(wxKeyEvent& event) {
    // The dialog manager's keys: Escape is Cancel; Enter is OK unless a push button has the focus, which
    // then takes it as its own click.
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE) {
        EndDialog(wxID_CANCEL);
    } else if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) &&
               dynamic_cast<wxButton*>(event.GetEventObject()) == nullptr) {
        EndDialog(wxID_OK);
    } else {
        event.Skip();
    }
}

void CKXConverterDlg::OnSysCommand(wxCommandEvent& event) {
    if ((event.GetId() & 0xFFF0) != IDM_ABOUTBOX) {
        event.Skip();
        return;
    }
    CAboutDlg dlgAbout(this);
    dlgAbout.ShowModal();
}

// The commands below belong to the task list, the conversion driver and the file-information dialog.
void CKXConverterDlg::OnBnClickedBrowse(wxCommandEvent&) {}
void CKXConverterDlg::OnContextMenu(wxContextMenuEvent&) {}
void CKXConverterDlg::OnBnClickedAdd(wxCommandEvent&) {}
void CKXConverterDlg::OnBnClickedStart(wxCommandEvent&) {}
void CKXConverterDlg::OnBnClickedPause(wxCommandEvent&) {}
void CKXConverterDlg::OnBnClickedStop(wxCommandEvent&) {}
void CKXConverterDlg::OnMenuAdd(wxCommandEvent&) {}
void CKXConverterDlg::OnMenuDelete(wxCommandEvent&) {}
void CKXConverterDlg::OnMenuClear(wxCommandEvent&) {}
void CKXConverterDlg::OnMenuPlay(wxCommandEvent&) {}
void CKXConverterDlg::OnMenuProperty(wxCommandEvent&) {}
void CKXConverterDlg::OnDropFiles(const wxArrayString&) {}
void CKXConverterDlg::OnListKeyDown(wxListEvent&) {}
void CKXConverterDlg::OnListDblClk(wxListEvent&) {}
void CKXConverterDlg::OnBnClickedFormatMkv(wxCommandEvent&) {}
void CKXConverterDlg::OnBnClickedFormatMp4(wxCommandEvent&) {}
void CKXConverterDlg::OnBnClickedFormatAvi(wxCommandEvent&) {}
void CKXConverterDlg::OnTimer(wxTimerEvent&) {}
