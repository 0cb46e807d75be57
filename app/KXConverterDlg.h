#pragma once

#include <wx/brush.h>
#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <memory>
#include <vector>

#include "ConvertTask.h"
#include "LocaleLanguage.h"
#include "ReadIniFile.h"
#include "Resource.h"

class wxContextMenuEvent;
class wxKeyEvent;
class wxListEvent;

// The main window: the task list, the buttons, the output settings and the language texts. Everything in it
// runs on the user-interface thread.
class CKXConverterDlg : public wxDialog {
  public:
    CKXConverterDlg();
    ~CKXConverterDlg() override;

    // The text of `key` in `section` of the language file, or the empty text; true when it is not empty.
    bool LoadText(const wchar_t* section, const wchar_t* key, wxString& text) const;

    // Forwarded by the drop target: the dropped files in the order they came.
    void OnDropFiles(const wxArrayString& files);

  private:
    friend struct KXConverterDlgProbe;  // the tests' view of the members

    // Builds dialog 102: the controls in tab order, placed in dialog units.
    void CreateControls();
    bool OnInitDialog();
    void ApplyTexts();
    void LoadSettings();
    void SaveSettings();
    // Ends the window: the timer, every task with its converter, the settings, the popup menu.
    void OnDestroy();

    // Escape ends the window with wxID_CANCEL, Enter outside a push button with wxID_OK.
    void OnCharHook(wxKeyEvent& event);
    void OnSysCommand(wxCommandEvent& event);
    void OnBnClickedBrowse(wxCommandEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnBnClickedAdd(wxCommandEvent& event);
    void OnBnClickedStart(wxCommandEvent& event);
    void OnBnClickedPause(wxCommandEvent& event);
    void OnBnClickedStop(wxCommandEvent& event);
    void OnMenuAdd(wxCommandEvent& event);
    void OnMenuDelete(wxCommandEvent& event);
    void OnMenuClear(wxCommandEvent& event);
    void OnMenuPlay(wxCommandEvent& event);
    void OnMenuProperty(wxCommandEvent& event);
    void OnListKeyDown(wxListEvent& event);
    void OnListDblClk(wxListEvent& event);
    void OnBnClickedFormatMkv(wxCommandEvent& event);
    void OnBnClickedFormatMp4(wxCommandEvent& event);
    void OnBnClickedFormatAvi(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    bool m_bRunning = false;  // set by Start, cleared by Pause
    std::vector<std::unique_ptr<ConvertTask>>
        m_listTask;       // in list order; owns the tasks and their converters
    int m_nCurTask = -1;  // the current task; -1 while no run is under way
    wxIcon m_hIcon;
    wxBrush m_brBack;  // the light-blue background; made by OnInitDialog
    wxString m_strModuleFolder;
    LANGID m_nLanguage = 0;  // names the loaded language file
    CReadIniFile m_iniText;
    std::unique_ptr<wxMenu> m_menuPopup;  // the list's popup menu; made by OnInitDialog, freed by OnDestroy
    wxTimer m_timerConvert{this, IDT_CONVERT};  // 200 ms while a run is under way
    bool m_bDestroyed = false;                  // OnDestroy has run

    wxDECLARE_EVENT_TABLE();
};
