// The list commands of the main window: drop, the popup menu, Delete, Clear, Play and Property.

#include <wx/dataview.h>
#include <wx/utils.h>

#include "KXConverterDlg.h"
#include "PropertyDlg.h"

void CKXConverterDlg::OnDropFiles(const wxArrayString& files) {
    // Every name as it comes, folders too: a folder fails its row when the run reaches it.
    AddTasks(files);
}

int CKXConverterDlg::SelectedRow() const { return TaskList()->GetSelectedRow(); }

void CKXConverterDlg::OnContextMenu(wxContextMenuEvent& event) {
    // Only a request inside the list shows the task menu. One from the keyboard (the Menu key, Shift+F10)
    // comes at (-1, -1) from the control with the focus: in the list it shows the menu for the selected row.
    // Any other goes on to the control's own menu (the folder field's Copy).
    const wxPoint point = event.GetPosition();
    wxDataViewListCtrl* list = TaskList();
    if (point == wxDefaultPosition) {
        if (event.GetEventObject() != list) {
            event.Skip();
            return;
        }
        const int row = SelectedRow();
        ShowTaskMenu(KeyboardMenuPoint(row), row);
        return;
    }
    if (!list->GetScreenRect().Contains(point)) {
        event.Skip();
        return;
    }
    wxDataViewItem item;
    wxDataViewColumn* column = nullptr;
    list->HitTest(list->ScreenToClient(point), item, column);
    ShowTaskMenu(point, item.IsOk() ? list->ItemToRow(item) : -1);
}

wxPoint CKXConverterDlg::KeyboardMenuPoint(int row) const {
    wxDataViewListCtrl* list = TaskList();
    if (row >= 0) {
        const wxDataViewItem item = list->RowToItem(row);
        // A row scrolled out of sight is brought back first: the menu shows at the row itself.
        list->EnsureVisible(item);
        const wxRect rect = list->GetItemRect(item);
        if (!rect.IsEmpty()) return list->ClientToScreen(wxPoint(rect.x, rect.y + rect.height / 2));
    }
    return list->GetScreenPosition();
}

void CKXConverterDlg::OnListContextMenu(wxDataViewEvent& event) {
    // GTK's list reports a right-click with the row under the pointer itself (the header above the rows
    // makes a point converted by hand land one row too low).
    wxDataViewListCtrl* list = TaskList();
    const int row = event.GetItem().IsOk() ? list->ItemToRow(event.GetItem()) : -1;
    ShowTaskMenu(list->ClientToScreen(event.GetPosition()), row);
}

void CKXConverterDlg::ShowTaskMenu(const wxPoint& screenPoint, int row) {
    // One menu per click: GTK may deliver a click's request twice.
    if (m_bMenuShowing) return;
    m_bMenuShowing = true;
    // GTK does not select the row under a right-click: select it, so that the commands act on it.
    if (row >= 0) TaskList()->SelectRow(static_cast<unsigned>(row));
    const ConvertTask* task =
        row >= 0 && row < static_cast<int>(m_listTask.size()) ? m_listTask[row].get() : nullptr;
    m_menuPopup->Enable(ID_MENU_POPUP_DELETE, row >= 0 && m_nCurTask < 0);
    m_menuPopup->Enable(ID_MENU_POPUP_PLAY, task != nullptr && task->nState == STATE_FINISH);
    // The chosen command waits until the request that showed the menu has returned: a command that opens a
    // dialog would otherwise hold that request, and an accessibility action on an item, up until it closes.
    m_bMenuUp = true;
    const int command = GetPopupMenuSelectionFromUser(*m_menuPopup, ScreenToClient(screenPoint));
    m_bMenuUp = false;
    // A run that ended while the menu was up gets its idle layout only now: buttons swapped and the focus
    // moved under an open menu could cost the menu its choice.
    if (m_bIdleLayoutPending) {
        m_bIdleLayoutPending = false;
        if (m_nCurTask < 0) ApplyLayout(false);
    }
    // Requests of the same click that are already queued find the menu still showing, and so does one that
    // comes while the command's dialog is open.
    CallAfter([this, command, row] {
        if (command != wxID_NONE) {
            // The command acts on the row the menu was opened on, whatever moved the selection meanwhile.
            if (row >= 0 && row < static_cast<int>(TaskList()->GetItemCount())) {
                TaskList()->SelectRow(static_cast<unsigned>(row));
            }
            wxCommandEvent chosen(wxEVT_MENU, command);
            chosen.SetEventObject(this);
            ProcessWindowEvent(chosen);
        }
        m_bMenuShowing = false;
    });
}

void CKXConverterDlg::OnMenuDelete(wxCommandEvent&) {
    const int row = SelectedRow();
    if (row < 0) return;
    if (row < static_cast<int>(m_listTask.size())) {
        // The record's destructor deletes its converter first.
        m_listTask.erase(m_listTask.begin() + row);
    }
    // The row that took the deleted one's place, or the new last row, is where the next Delete acts.
    RefreshList(row);
}

void CKXConverterDlg::OnMenuClear(wxCommandEvent& event) {
    while (!m_listTask.empty()) m_listTask.erase(m_listTask.begin());
    OnBnClickedStop(event);
}

void CKXConverterDlg::OnMenuPlay(wxCommandEvent&) {
    const int row = SelectedRow();
    if (row < 0 || row >= static_cast<int>(m_listTask.size())) return;
    const ConvertTask& task = *m_listTask[row];
    // The desktop's default application for the output; whether it could be started is not examined.
    if (task.nState == STATE_FINISH) wxLaunchDefaultApplication(TaskOutputPath(task));
}

void CKXConverterDlg::OnMenuProperty(wxCommandEvent&) {
    const int row = SelectedRow();
    if (row < 0 || row >= static_cast<int>(m_listTask.size())) return;
    const ConvertTask& task = *m_listTask[row];
    const wchar_t* container = task.nFormat == FORMAT_MKV   ? L".MKV"
                               : task.nFormat == FORMAT_MP4 ? L".MP4"
                               : task.nFormat == FORMAT_AVI ? L".AVI"
                                                            : L"";
    const wxString output = TaskOutputPath(task);
    const wxString source = task.strSource;
    CPropertyDlg dlg(source.wc_str(), output.wc_str(), container, this);
    dlg.ShowModal();
}
