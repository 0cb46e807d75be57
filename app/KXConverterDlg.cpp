#include "KXConverterDlg.h"

#include <wx/button.h>
#include <wx/config.h>
#include <wx/dataview.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "AboutDlg.h"
#include "AppIcon.h"
#include "FileDropTarget.h"
#include "GtkAccess.h"
#include "LanguageFile.h"
#include "ModuleFolder.h"

namespace {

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

// The template centres its labels vertically in their rectangles; a GTK label draws its text at the top of
// its own. The label shrinks to one line of text around the middle of its rectangle.
void CentreVertically(wxWindow* label) {
    const wxRect rect = label->GetRect();
    const int height = label->GetTextExtent(L"Ag国").y;
    const int middle = rect.y + rect.height / 2;
    label->SetSize(rect.x, middle - height / 2, rect.width, height);
}

// A label's text as the name of the control it labels: without its mnemonic and its trailing colon.
wxString NameFromLabel(const wxString& label) {
    wxString name = wxStripMenuCodes(label);
    while (!name.empty() && (name.Last() == ':' || name.Last() == L'：' || wxIsspace(name.Last()))) {
        name.RemoveLast();
    }
    return name;
}

// wx asserts on a menu item without a label; a blank keeps a missing text looking empty.
wxString MenuLabel(const wxString& text) { return text.empty() ? wxString(" ") : text; }

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CKXConverterDlg, wxDialog)
    EVT_MENU(IDM_ABOUTBOX, CKXConverterDlg::OnSysCommand)
    EVT_BUTTON(IDC_BUTTON_BROWSE, CKXConverterDlg::OnBnClickedBrowse)
    EVT_CONTEXT_MENU(CKXConverterDlg::OnContextMenu)
    EVT_BUTTON(IDC_BUTTON_ADD, CKXConverterDlg::OnBnClickedAdd)
    EVT_BUTTON(IDC_BUTTON_START, CKXConverterDlg::OnBnClickedStart)
    EVT_BUTTON(IDC_BUTTON_PAUSE, CKXConverterDlg::OnBnClickedPause)
    EVT_BUTTON(IDC_BUTTON_STOP, CKXConverterDlg::OnBnClickedStop)
    EVT_MENU(ID_MENU_POPUP_ADD, CKXConverterDlg::OnMenuAdd)
    EVT_MENU(ID_MENU_POPUP_DELETE, CKXConverterDlg::OnMenuDelete)
    EVT_MENU(ID_MENU_POPUP_CLEAR, CKXConverterDlg::OnMenuClear)
    EVT_MENU(ID_MENU_POPUP_PLAY, CKXConverterDlg::OnMenuPlay)
    EVT_MENU(ID_MENU_POPUP_PROPERTY, CKXConverterDlg::OnMenuProperty)
    // The list's key presses are bound on the list itself (CreateControls): they do not reach the dialog.
    EVT_DATAVIEW_ITEM_ACTIVATED(IDC_LIST_TASK, CKXConverterDlg::OnListDblClk)
    EVT_RADIOBUTTON(IDC_RADIO_MKV, CKXConverterDlg::OnBnClickedFormatMkv)
    EVT_RADIOBUTTON(IDC_RADIO_MP4, CKXConverterDlg::OnBnClickedFormatMp4)
    EVT_RADIOBUTTON(IDC_RADIO_AVI, CKXConverterDlg::OnBnClickedFormatAvi)
    EVT_TIMER(IDT_CONVERT, CKXConverterDlg::OnTimer)
wxEND_EVENT_TABLE()
    // clang-format on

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
    // A native list (a GtkTreeView), so screen readers see its headers, rows and cells.
    auto* list = new wxDataViewListCtrl(this, IDC_LIST_TASK, at(7, 23), size(347, 138),
                                        wxDV_SINGLE | wxDV_HORIZ_RULES | wxDV_VERT_RULES | wxBORDER_SUNKEN);
    list->Bind(wxEVT_KEY_DOWN, &CKXConverterDlg::OnListKeyDown, this);
    list->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &CKXConverterDlg::OnListContextMenu, this);
    new wxStaticBox(this, IDC_STATIC_OUTPUT_SET, L"输出设置", at(7, 165), size(347, 48));
    AtLeastBestWidth(new wxStaticText(this, IDC_STATIC_FORMAT, L"容器格式：", at(12, 180), size(57, 12),
                                      wxALIGN_LEFT | wxST_NO_AUTORESIZE));
    AtLeastBestWidth(new wxRadioButton(this, IDC_RADIO_MKV, ".MKV", at(74, 180), size(31, 12), wxRB_GROUP));
    AtLeastBestWidth(new wxRadioButton(this, IDC_RADIO_MP4, ".MP4", at(129, 180), size(32, 12)));
    AtLeastBestWidth(new wxRadioButton(this, IDC_RADIO_AVI, ".AVI", at(185, 180), size(26, 12)));
    AtLeastBestWidth(new wxStaticText(this, IDC_STATIC_TARGET_PATH, L"输出目录：", at(12, 196), size(55, 12),
                                      wxALIGN_LEFT | wxST_NO_AUTORESIZE));
    auto* output =
        new wxTextCtrl(this, IDC_EDIT_OUTPUT, wxEmptyString, at(74, 196), size(228, 12), wxTE_READONLY);
    SetLabelledBy(output, FindWindow(IDC_STATIC_TARGET_PATH));
    new wxButton(this, IDC_BUTTON_BROWSE, L"浏览(&B)...", at(308, 196), size(45, 12));
}

bool CKXConverterDlg::OnInitDialog() {
    SetIcon(m_hIcon);

    m_brBack = wxBrush(kBackColour);
    // The dialog and the controls that Windows paints with static colours take the light blue; the push
    // buttons and the list keep the theme's colours. So do the radio buttons: a background of their own
    // takes away GTK's fill of the checked circle, and the dialog's colour shows around them anyway.
    SetBackgroundColour(m_brBack.GetColour());
    for (const int id : {IDC_STATIC_OUTPUT_SET, IDC_STATIC_FORMAT, IDC_STATIC_TARGET_PATH, IDC_EDIT_OUTPUT}) {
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
        if (window->HasFlag(wxST_NO_AUTORESIZE)) CentreVertically(window);
    }
    // The output field is known by its label's name, without the colon.
    LoadText(kSection, L"IDCS_STATIC_TARGET_PATH", text);
    SetAccessibleName(FindWindow(IDC_EDIT_OUTPUT), NameFromLabel(text));
    // The list shows no text of its own to be known by.
    wxDataViewListCtrl* list = TaskList();
    LoadText(kSection, L"IDS_TASK_LIST_NAME", text);
    SetAccessibleName(list, text);

    // Grid lines and full-row selection come with the list's styles at creation.
    static constexpr struct {
        const wchar_t* key;
        int width;
    } kColumns[] = {
        {L"IDS_COLUMN_INDEX", 45},
        {L"IDS_COLUMN_SOURCE_FILE_NAME", 400},
        {L"IDS_COLUMN_DURATION", 70},
        {L"IDS_COLUMN_STATE", 70},
    };
    for (const auto& column : kColumns) {
        LoadText(kSection, column.key, text);
        wxDataViewColumn* added = list->AppendTextColumn(text, wxDATAVIEW_CELL_INERT, column.width,
                                                         wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
        // A text wider than its column ends in "...", as in a Windows list, instead of being cut off.
        added->GetRenderer()->EnableEllipsize(wxELLIPSIZE_END);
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
    wxConfigBase* config = wxConfigBase::Get();
    wxLogNull quiet;  // a write that fails is not reported; the store keeps what it had
    config->Write(kKeyContainer, static_cast<long>(CurrentContainer()));
    config->Write(kKeyOutputFolder, CurrentOutputFolder());
    config->Flush();
}

ContainerFormat CKXConverterDlg::CurrentContainer() const {
    for (const auto& [id, format] :
         {std::pair{IDC_RADIO_MKV, FORMAT_MKV}, {IDC_RADIO_MP4, FORMAT_MP4}, {IDC_RADIO_AVI, FORMAT_AVI}}) {
        if (static_cast<wxRadioButton*>(FindWindow(id))->GetValue()) return format;
    }
    return FORMAT_MKV;
}

wxString CKXConverterDlg::CurrentOutputFolder() const {
    return static_cast<wxTextCtrl*>(FindWindow(IDC_EDIT_OUTPUT))->GetValue();
}

wxDataViewListCtrl* CKXConverterDlg::TaskList() const {
    return static_cast<wxDataViewListCtrl*>(FindWindow(IDC_LIST_TASK));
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

void CKXConverterDlg::OnBnClickedAdd(wxCommandEvent&) { CallAfter(&CKXConverterDlg::AddFromOpenDialog); }

void CKXConverterDlg::AddFromOpenDialog() {
    // Every file is shown: no filter. GTK's chooser takes any number of files, so there is no name buffer
    // to size. Its title is a language text: GTK's chooser has no title of its own in the user's language.
    wxString title;
    LoadText(kSection, L"IDS_OPEN_DIALOG_TITLE", title);
    wxFileDialog dialog(this, title, wxEmptyString, wxEmptyString, wxEmptyString,
                        wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    wxArrayString paths;
    dialog.GetPaths(paths);
    AddTasks(paths);
}

void CKXConverterDlg::OnMenuAdd(wxCommandEvent& event) { OnBnClickedAdd(event); }

void CKXConverterDlg::OnListKeyDown(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_INSERT:
        case WXK_NUMPAD_INSERT: {
            wxCommandEvent add(wxEVT_MENU, ID_MENU_POPUP_ADD);
            OnMenuAdd(add);
            break;
        }
        case WXK_DELETE:
        case WXK_NUMPAD_DELETE:
            // Only while no run is under way: a run relies on its tasks staying where they are.
            if (m_nCurTask < 0) {
                wxCommandEvent remove(wxEVT_MENU, ID_MENU_POPUP_DELETE);
                OnMenuDelete(remove);
            }
            break;
        default:
            event.Skip();  // the list's own keys: arrows, Home, End, ...
    }
}

void CKXConverterDlg::OnListDblClk(wxDataViewEvent&) {
    wxCommandEvent property(wxEVT_MENU, ID_MENU_POPUP_PROPERTY);
    OnMenuProperty(property);
}

void CKXConverterDlg::OnBnClickedBrowse(wxCommandEvent&) {
    CallAfter(&CKXConverterDlg::BrowseForOutputFolder);
}

void CKXConverterDlg::BrowseForOutputFolder() {
    // Opens on the folder shown; the folder changes only with a choice.
    wxString title;
    LoadText(kSection, L"IDS_FOLDER_DIALOG_TITLE", title);
    wxDirDialog dialog(this, title, CurrentOutputFolder());
    if (dialog.ShowModal() != wxID_OK) return;
    const wxString folder = dialog.GetPath();
    if (folder.empty()) return;
    SetOutputFolderOfAllTasks(folder);
    RefreshList();
    static_cast<wxTextCtrl*>(FindWindow(IDC_EDIT_OUTPUT))->ChangeValue(folder);
}

void CKXConverterDlg::ChooseContainer(int radio, ContainerFormat format) {
    // Also a click on the radio already checked: it sends every task back to waiting.
    if (!static_cast<wxRadioButton*>(FindWindow(radio))->GetValue()) return;
    SetContainerOfAllTasks(format);
    RefreshList();
}

void CKXConverterDlg::OnBnClickedFormatMkv(wxCommandEvent&) { ChooseContainer(IDC_RADIO_MKV, FORMAT_MKV); }
void CKXConverterDlg::OnBnClickedFormatMp4(wxCommandEvent&) { ChooseContainer(IDC_RADIO_MP4, FORMAT_MP4); }
void CKXConverterDlg::OnBnClickedFormatAvi(wxCommandEvent&) { ChooseContainer(IDC_RADIO_AVI, FORMAT_AVI); }
