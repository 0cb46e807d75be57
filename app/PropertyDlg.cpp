#include "PropertyDlg.h"

#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include <chrono>

#include "GtkAccess.h"
#include "KXConverterDlg.h"
#include "PropertyFormat.h"
#include "TaskListText.h"

namespace {

constexpr const wchar_t* kSection = L"Property Dialog";

wxString Text(const wchar_t* text) { return text != nullptr ? wxString(text) : wxString(); }

}  // namespace

CPropertyDlg::CPropertyDlg(const wchar_t* sourcePath, const wchar_t* outputPath, const wchar_t* container,
                           CKXConverterDlg* parent)
    : m_strSourcePath(Text(sourcePath)),
      m_strOutputPath(Text(outputPath)),
      m_strContainer(Text(container)),
      m_pParentDlg(parent) {
    // Template 144: resizable, a caption with a close box, no minimise or maximise box, a tool window. Its
    // caption is not a language text.
    Create(parent, wxID_ANY, L"属性", wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW);
    SetClientSize(ConvertDialogToPixels(wxSize(317, 134)));
    // The class library centres a modal dialog that does not place itself.
    CentreOnParent();
    if (OnCreate()) {
        Bind(wxEVT_SIZE, &CPropertyDlg::OnSize, this);
        Bind(wxEVT_SET_FOCUS, &CPropertyDlg::OnSetFocus, this);
        // The dialog manager's Escape is Cancel, which ends the dialog; wx does this only for dialogs with
        // a Cancel button, and this one has no button at all.
        Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_ESCAPE && IsModal()) {
                EndModal(wxID_CANCEL);
            } else {
                event.Skip();
            }
        });
        m_wndPropGrid->SetSize(GetClientSize());
    }
}

CPropertyDlg::~CPropertyDlg() {
    // Joins the library's threads: no callback touches the signals afterwards.
    m_hPlayFile.reset();
}

bool CPropertyDlg::OnCreate() {
    // No header row; the columns' titles still name them for assistive technology.
    m_wndPropGrid =
        new wxDataViewCtrl(this, wxID_ANY, wxPoint(0, 0), wxSize(0, 0), wxDV_SINGLE | wxDV_NO_HEADER);
    m_model = new CPropertyGridModel;
    m_wndPropGrid->AssociateModel(m_model.get());
    m_wndPropGrid->AppendTextColumn(L"Property", CPropertyGridModel::COLUMN_NAME);
    m_wndPropGrid->AppendTextColumn(L"Value", CPropertyGridModel::COLUMN_VALUE);
    return true;
}

int CPropertyDlg::ShowModal() {
    if (m_wndPropGrid == nullptr) return -1;
    if (!m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
    return wxDialog::ShowModal();
}

void CPropertyDlg::OnSize(wxSizeEvent& event) {
    event.Skip();
    // The grid covers the client area; its value column takes what the name column leaves.
    const wxSize client = GetClientSize();
    m_wndPropGrid->SetSize(0, 0, client.x, client.y);
    const int rest = m_wndPropGrid->GetClientSize().x - m_wndPropGrid->GetColumn(0)->GetWidth();
    if (rest > 0) m_wndPropGrid->GetColumn(1)->SetWidth(rest);
}

void CPropertyDlg::OnSetFocus(wxFocusEvent& event) {
    event.Skip();
    m_wndPropGrid->SetFocus();
}

bool CPropertyDlg::OnInitDialog() {
    BuildGrid();

    // The name column a quarter of the list's width, once; resizing leaves it.
    const int width = m_wndPropGrid->GetClientSize().x;
    m_wndPropGrid->GetColumn(0)->SetWidth(width / 4);
    m_wndPropGrid->GetColumn(1)->SetWidth(width - width / 4);

    PLAY2_HANDLE file = nullptr;
    const int opened = KX_PLAY2_OpenFileW(&file, m_strSourcePath.wc_str());
    m_hPlayFile.reset(file);  // a handle left by a failed open is closed, not queried
    if (opened < 0) m_hPlayFile.reset();

    if (m_hPlayFile) {
        wxBusyCursor wait;
        KX_PLAY2_RegisterDecodeCallback(m_hPlayFile.get(), 0, &CPropertyDlg::OnFirstPicture, &m_firstPicture);
        KX_PLAY2_Play(m_hPlayFile.get());
        // The first picture or the time limit, whichever comes first; which one it was does not matter.
        m_firstPicture.WaitFor(std::chrono::milliseconds(kFirstPictureWaitMs));
        KX_PLAY2_Stop(m_hPlayFile.get());
        KX_PLAY2_RegisterFileIndexCompletedCallback(m_hPlayFile.get(), &CPropertyDlg::OnIndexCompleted,
                                                    &m_indexCompleted);
        // Bounded: a library that never reports cannot hang the window; the index's values then stay
        // empty, as for any query that fails.
        m_indexCompleted.WaitFor(std::chrono::milliseconds(kIndexWaitMs));
    }
    FillValues();
    m_wndPropGrid->SetFocus();
    return true;
}

void CPropertyDlg::BuildGrid() {
    const auto label = [this](const wchar_t* key) {
        wxString text;
        if (m_pParentDlg != nullptr) m_pParentDlg->LoadText(kSection, key, text);
        return text;
    };
    const auto item = [&](const wxDataViewItem& group, const wchar_t* key) {
        return m_model->AddItem(group, label(key));
    };

    m_pPropSource = m_model->AddGroup(label(L"IDS_ITEM_SOURCE"));
    m_pPropSourceFilePath = item(m_pPropSource, L"IDS_ITEM_SOURCE_FILE_PATH");
    m_pPropSourceVideoSize = item(m_pPropSource, L"IDS_ITEM_SOURCE_VIDEO_SIZE");
    m_pPropSourceVideoFrameRate = item(m_pPropSource, L"IDS_ITEM_SOURCE_VIDEO_FRAME_RATE");
    m_pPropSourceVideoBitrate = item(m_pPropSource, L"IDS_ITEM_SOURCE_VIDEO_BITRATE");
    m_pPropSourceFileSize = item(m_pPropSource, L"IDS_ITEM_SOURCE_FILE_SIZE");
    m_pPropSourceVideoFrameCount = item(m_pPropSource, L"IDS_ITEM_SOURCE_VIDEO_FRAME_COUNT");
    m_pPropSourceFileDuration = item(m_pPropSource, L"IDS_ITEM_SOURCE_FILE_DURATION");
    m_wndPropGrid->Expand(m_pPropSource);

    m_pPropDestination = m_model->AddGroup(label(L"IDS_ITEM_DESTINATION"));
    m_pPropDestinationFilePath = item(m_pPropDestination, L"IDS_ITEM_DESTINATION_FILE_PATH");
    m_pPropDestinationContainerFormat = item(m_pPropDestination, L"IDS_ITEM_DESTINATION_CONTAINER_FORMAT");
    m_wndPropGrid->Expand(m_pPropDestination);
    // The grid shows no text of its own to be known by.
    SetAccessibleName(m_wndPropGrid, label(L"IDS_PROPERTY_GRID_NAME"));
}

void CPropertyDlg::FillValues() {
    const auto set = [this](const wxDataViewItem& item, const wxString& value) {
        m_model->SetText(item, CPropertyGridModel::COLUMN_VALUE, value);
    };
    set(m_pPropSourceFilePath, m_strSourcePath);
    if (PLAY2_HANDLE file = m_hPlayFile.get()) {
        // A query that fails leaves its value empty; the bit rate needs both size and duration.
        int32_t width = 0;
        int32_t height = 0;
        if (KX_PLAY2_GetPictureSize(file, &width, &height) >= 0) {
            set(m_pPropSourceVideoSize, FormatPictureSize(width, height));
        }
        float rate = 0;
        if (KX_PLAY2_GetVideoFrameRate(file, &rate) >= 0)
            set(m_pPropSourceVideoFrameRate, FormatFrameRate(rate));
        int64_t size = 0;
        const bool haveSize = KX_PLAY2_GetFileSize(file, &size) >= 0;
        if (haveSize) set(m_pPropSourceFileSize, FormatFileSize(size));
        uint32_t count = 0;
        if (KX_PLAY2_GetFileVideoFrameCount(file, &count) >= 0) {
            set(m_pPropSourceVideoFrameCount, FormatFrameCount(count));
        }
        uint32_t ms = 0;
        const bool haveDuration = KX_PLAY2_GetFileDuration(file, &ms) >= 0;
        if (haveDuration) set(m_pPropSourceFileDuration, FormatDuration(ms));
        if (haveSize && haveDuration) set(m_pPropSourceVideoBitrate, FormatBitrate(size, ms));
    }
    set(m_pPropDestinationFilePath, m_strOutputPath);
    set(m_pPropDestinationContainerFormat, m_strContainer);
}

void CPropertyDlg::OnFirstPicture(PLAY2_HANDLE file, const Play2FrameInfo* frame, void* user) {
    if (frame == nullptr || frame->type != PLAY2_FRAME_PICTURE || frame->width <= 0 || frame->height <= 0) {
        return;
    }
    KX_PLAY2_RegisterDecodeCallback(file, 0, nullptr, nullptr);
    static_cast<CompletionSignal*>(user)->Set();
}

void CPropertyDlg::OnIndexCompleted(PLAY2_HANDLE, void* user) { static_cast<CompletionSignal*>(user)->Set(); }
