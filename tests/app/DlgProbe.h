#pragma once

#include <memory>

#include "KXConverterDlg.h"

// The tests' view of the main window's members.
struct KXConverterDlgProbe {
    static wxMenu* Popup(CKXConverterDlg& dlg) { return dlg.m_menuPopup.get(); }
    static LANGID Language(const CKXConverterDlg& dlg) { return dlg.m_nLanguage; }
    static auto& Tasks(CKXConverterDlg& dlg) { return dlg.m_listTask; }
    static int CurTask(const CKXConverterDlg& dlg) { return dlg.m_nCurTask; }
    static bool Running(const CKXConverterDlg& dlg) { return dlg.m_bRunning; }
    static void Destroy(CKXConverterDlg& dlg) { dlg.OnDestroy(); }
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

}  // namespace kxtest
