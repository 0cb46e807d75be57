#pragma once

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>

#include <functional>
#include <memory>
#include <vector>

#include "KXConverterDlg.h"

// The tests' view of the main window's members.
struct KXConverterDlgProbe {
    static wxMenu* Popup(CKXConverterDlg& dlg) { return dlg.m_menuPopup.get(); }
    static LANGID Language(const CKXConverterDlg& dlg) { return dlg.m_nLanguage; }
    static auto& Tasks(CKXConverterDlg& dlg) { return dlg.m_listTask; }
    static int CurTask(const CKXConverterDlg& dlg) { return dlg.m_nCurTask; }
    static bool Running(const CKXConverterDlg& dlg) { return dlg.m_bRunning; }
    static void Destroy(CKXConverterDlg& dlg) { dlg.OnDestroy(); }

    static void AddTask(CKXConverterDlg& dlg, const wxString& source, ContainerFormat format,
                        const wxString& folder) {
        dlg.AddTask(source, format, folder);
    }
    static void AddTasks(CKXConverterDlg& dlg, const wxArrayString& paths) { dlg.AddTasks(paths); }
    static void SetOutputFolderOfAllTasks(CKXConverterDlg& dlg, const wxString& folder) {
        dlg.SetOutputFolderOfAllTasks(folder);
    }
    static void SetContainerOfAllTasks(CKXConverterDlg& dlg, ContainerFormat format) {
        dlg.SetContainerOfAllTasks(format);
    }
    static void RefreshList(CKXConverterDlg& dlg) { dlg.RefreshList(); }
    static wxDataViewListCtrl* List(const CKXConverterDlg& dlg) { return dlg.TaskList(); }
    // One tick of the conversion driver, as the timer gives it.
    static void Tick(CKXConverterDlg& dlg) { dlg.OnConvertTimer(); }
    static bool TimerRunning(const CKXConverterDlg& dlg) { return dlg.m_timerConvert.IsRunning(); }
    // The driver's timer stopped with the run going on: every further tick is the caller's.
    static void StopTimer(CKXConverterDlg& dlg) { dlg.m_timerConvert.Stop(); }
    // A run under way at task `cur`, without a timer: the ticks are the caller's.
    static void SetRun(CKXConverterDlg& dlg, int cur, bool running) {
        dlg.m_nCurTask = cur;
        dlg.m_bRunning = running;
    }
    static int TimerInterval(const CKXConverterDlg& dlg) { return dlg.m_timerConvert.GetInterval(); }
};

namespace kxtest {

// Sets LANG (and clears LC_ALL and LC_MESSAGES) for one scope.
class ScopedLang {
  public:
    explicit ScopedLang(const char* lang);
    ~ScopedLang();

  private:
    std::string m_old;
    bool m_had;
};

template <typename T>
T* Control(wxWindow& dlg, int id) {
    return dynamic_cast<T*>(dlg.FindWindow(id));
}

// What row `row` of the task list shows, cell by cell.
inline std::vector<wxString> RowTexts(const CKXConverterDlg& dlg, unsigned row) {
    wxDataViewListCtrl* list = KXConverterDlgProbe::List(dlg);
    std::vector<wxString> texts;
    for (unsigned column = 0; column < list->GetColumnCount(); ++column) {
        texts.push_back(list->GetTextValue(row, column));
    }
    return texts;
}

// Answers the modal dialogs of type Dialog opened while it lives, in place of the person: `answer` sees the
// dialog before it would be shown and gives ShowModal's result; the dialog is never shown. Other dialogs
// show as usual.
template <typename Dialog>
class ModalAnswer : public wxModalDialogHook {
  public:
    explicit ModalAnswer(std::function<int(Dialog&)> answer) : m_answer(std::move(answer)) { Register(); }
    ~ModalAnswer() override { Unregister(); }
    int Seen() const { return m_seen; }

  protected:
    int Enter(wxDialog* dialog) override {
        auto* wanted = dynamic_cast<Dialog*>(dialog);
        // A native dialog's ShowModal may pass here twice; it is answered once. Dialogs made one after
        // another on the same stack share their address, but not their window id.
        if (wanted == nullptr || (dialog == m_last && dialog->GetId() == m_lastId)) return wxID_NONE;
        m_last = dialog;
        m_lastId = dialog->GetId();
        ++m_seen;
        return m_answer(*wanted);
    }
    void Exit(wxDialog*) override {}

  private:
    std::function<int(Dialog&)> m_answer;
    const wxDialog* m_last = nullptr;
    wxWindowID m_lastId = wxID_NONE;
    int m_seen = 0;
};

// Clicks a button, a radio button (which it checks first, as GTK does) or a menu item as its own event
// would, and returns when the handler has.
inline void Click(wxWindow& dlg, int id) {
    wxWindow* control = dlg.FindWindow(id);
    wxEventType type = wxEVT_MENU;
    if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
        radio->SetValue(true);
        type = wxEVT_RADIOBUTTON;
    } else if (dynamic_cast<wxButton*>(control) != nullptr) {
        type = wxEVT_BUTTON;
    }
    wxWindow* source = control != nullptr ? control : &dlg;
    wxCommandEvent event(type, id);
    event.SetEventObject(source);
    event.SetInt(1);
    source->HandleWindowEvent(event);
}

}  // namespace kxtest
