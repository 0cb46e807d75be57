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
class wxDataViewEvent;
class wxDataViewListCtrl;
class wxKeyEvent;

// The main window: the task list, the buttons, the output settings and the language texts. Everything in it
// runs on the user-interface thread.
class CKXConverterDlg : public wxDialog {
  public:
    // The columns of the task list (control 1000).
    enum ListColumn : unsigned { COLUMN_INDEX, COLUMN_SOURCE, COLUMN_DURATION, COLUMN_STATE };
    // The language file's section of every text of this window.
    static constexpr const wchar_t* kSection = L"Converter Dialog";

    CKXConverterDlg();
    ~CKXConverterDlg() override;

    // The text of `key` in `section` of the language file, or the empty text; true when it is not empty.
    bool LoadText(const wchar_t* section, const wchar_t* key, wxString& text) const;

    // Forwarded by the drop target: the dropped files in the order they came.
    void OnDropFiles(const wxArrayString& files);

    // The task's output path: its folder, a "/" unless the folder ends with one, the source's file name
    // without its last extension, "_convert" and the container's extension in lower case. Empty for a null
    // task and for a task without an output folder, which has nowhere to write.
    static wxString BuildOutputPath(const ConvertTask* task);
    // The file the task's latest conversion wrote into, or, before it has one, the one BuildOutputPath names.
    static wxString TaskOutputPath(const ConvertTask& task);
    // The state column's text; the progress counts only for STATE_CONVERT.
    wxString GetStateText(TaskState state, int progress) const;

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
    // Add's and Browse's dialogs, run once the event that asked for them has returned: an accessibility
    // action waits for its event's handler, and would hold every other request up while a dialog is open.
    void AddFromOpenDialog();
    void BrowseForOutputFolder();
    void OnBnClickedStart(wxCommandEvent& event);
    void OnBnClickedPause(wxCommandEvent& event);
    void OnBnClickedStop(wxCommandEvent& event);
    void OnMenuAdd(wxCommandEvent& event);
    void OnMenuDelete(wxCommandEvent& event);
    void OnMenuClear(wxCommandEvent& event);
    void OnMenuPlay(wxCommandEvent& event);
    void OnMenuProperty(wxCommandEvent& event);
    void OnListKeyDown(wxKeyEvent& event);
    void OnListDblClk(wxDataViewEvent& event);
    // GTK's list reports a right-click itself, with the row under the pointer.
    void OnListContextMenu(wxDataViewEvent& event);
    // The popup menu at a screen point for a row (-1: none), with Delete and Play enabled as they apply. The
    // chosen command runs after the request that showed the menu has returned.
    void ShowTaskMenu(const wxPoint& screenPoint, int row);
    // Where a request from the keyboard shows the menu: at the selected row, else at the list's top-left.
    wxPoint KeyboardMenuPoint(int row) const;
    // The list's selected row, or -1.
    int SelectedRow() const;
    // The selected row, else the row of the list's cursor, or -1.
    int CurrentRow() const;
    void OnBnClickedFormatMkv(wxCommandEvent& event);
    void OnBnClickedFormatMp4(wxCommandEvent& event);
    void OnBnClickedFormatAvi(wxCommandEvent& event);
    // A container radio's click: when it leaves the radio checked, every task takes the container.
    void ChooseContainer(int radio, ContainerFormat format);
    void OnTimer(wxTimerEvent& event);

    // The task list. None of these touches the list view except RefreshList, which rebuilds every row.
    void AddTask(const wxString& source, ContainerFormat format, const wxString& outputFolder);
    void SetOutputFolderOfAllTasks(const wxString& folder);
    void SetContainerOfAllTasks(ContainerFormat format);
    // Rebuilds every row; the row that was current (selected, or the cursor's) stays the current, selected
    // row, or the last row when the list has become shorter.
    void RefreshList();
    // Rebuilds every row and makes `current` the current, selected row (the last row when `current` is past
    // it; none when it is -1 or the list is empty): a keyboard user keeps a place for the next key.
    void RefreshList(int current);
    // Add's and a drop's batch: one task per path with the current container and folder, then one rebuild.
    void AddTasks(const wxArrayString& paths);
    // The first checked radio's container, FORMAT_MKV when none is; and the output-folder field's text.
    ContainerFormat CurrentContainer() const;
    wxString CurrentOutputFolder() const;
    wxDataViewListCtrl* TaskList() const;

    // The conversion driver's tick: one step of the current task's state machine.
    void OnConvertTimer();
    // The waiting step: output folder, converter, Start.
    void StartTask(ConvertTask& task);
    // Writes a cell of the current row only when its text changes.
    void UpdateCell(unsigned row, unsigned column, const wxString& text);
    // Busy while a run is under way: Pause in Start's place, Stop enabled, the radios and Browse disabled.
    void ApplyLayout(bool busy);
    // Shows Pause (busy) or Start in their shared place.
    void SwapStartPause(bool busy);

    bool m_bRunning = false;  // set by Start, cleared by Pause; read by the tick only
    std::vector<std::unique_ptr<ConvertTask>>
        m_listTask;  // in list order; row i of the list shows task i; owns the tasks and their converters
    // The current task's position (also its row); -1 while no run is under way. It may equal the number of
    // tasks, which the next tick takes as the end of the run.
    int m_nCurTask = -1;
    wxIcon m_hIcon;
    wxBrush m_brBack;  // the light-blue background; made by OnInitDialog
    wxString m_strModuleFolder;
    LANGID m_nLanguage = 0;  // names the loaded language file
    CReadIniFile m_iniText;
    std::unique_ptr<wxMenu> m_menuPopup;  // the list's popup menu; made by OnInitDialog, freed by OnDestroy
    wxTimer m_timerConvert{this, IDT_CONVERT};  // 200 ms while a run is under way
    bool m_bDestroyed = false;                  // OnDestroy has run
    bool m_bMenuShowing = false;        // the popup menu is up, or its click's requests are still queued
    bool m_bMenuUp = false;             // the popup menu is open
    bool m_bIdleLayoutPending = false;  // a run ended while the menu was open; its idle layout waits

    wxDECLARE_EVENT_TABLE();
};
