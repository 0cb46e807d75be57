// The task list of the main window: the records, the rebuild of the list view and the texts it shows.

#include <wx/dataview.h>

#include <algorithm>

#include "BaseConvert.h"
#include "KXConverterDlg.h"
#include "TaskListText.h"

void CKXConverterDlg::AddTask(const wxString& source, ContainerFormat format, const wxString& outputFolder) {
    m_listTask.push_back(std::make_unique<ConvertTask>(source, outputFolder, format));
}

void CKXConverterDlg::SetOutputFolderOfAllTasks(const wxString& folder) {
    for (const auto& task : m_listTask) {
        task->strOutputFolder = folder;
        task->strOutputPath.clear();  // what an earlier run wrote is no output of the new folder
        task->nState = STATE_WAIT;
    }
}

void CKXConverterDlg::SetContainerOfAllTasks(ContainerFormat format) {
    for (const auto& task : m_listTask) {
        task->nFormat = format;
        task->strOutputPath.clear();
        task->nState = STATE_WAIT;
    }
}

void CKXConverterDlg::AddTasks(const wxArrayString& paths) {
    const ContainerFormat format = CurrentContainer();
    const wxString folder = CurrentOutputFolder();
    const int current = CurrentRow();
    const int firstAdded = static_cast<int>(m_listTask.size());
    for (const wxString& path : paths) AddTask(path, format, folder);
    // The row the keyboard was on, or, with none, the first added.
    RefreshList(current >= 0 ? current : firstAdded);
}

wxString CKXConverterDlg::BuildOutputPath(const ConvertTask* task) {
    if (task == nullptr || task->strOutputFolder.empty()) return wxString();
    const wxString name = GetFileName(task->strSource);
    // A name whose only dot is its first character (.hidden) keeps it.
    const size_t dot = name.find_last_of(L'.');
    const wxString base = dot != wxString::npos && dot >= 1 ? name.substr(0, dot) : name;
    wxString path = task->strOutputFolder;
    if (path.Last() != L'/') path += L'/';
    return path + base + L"_convert" + wxString(ContainerText(task->nFormat)).Lower();
}

wxString CKXConverterDlg::TaskOutputPath(const ConvertTask& task) {
    return task.strOutputPath.empty() ? BuildOutputPath(&task) : task.strOutputPath;
}

wxString CKXConverterDlg::GetStateText(TaskState state, int progress) const {
    wxString text;
    switch (state) {
        case STATE_PAUSE:
            LoadText(kSection, L"IDS_STATE_PAUSE", text);
            break;
        case STATE_CONVERT:
            if (progress == CONVERT_PROGRESS_FAILED) {
                LoadText(kSection, L"IDS_STATE_FAIL", text);
            } else {
                text.Printf(L"%d%%", progress);
            }
            break;
        case STATE_FINISH:
            LoadText(kSection, L"IDS_STATE_FINISH", text);
            break;
        case STATE_FAIL:
            LoadText(kSection, L"IDS_STATE_FAIL", text);
            break;
        case STATE_WAIT:
        default:
            break;
    }
    return text;
}

int CKXConverterDlg::CurrentRow() const {
    const int selected = SelectedRow();
    if (selected >= 0) return selected;
    const wxDataViewItem cursor = TaskList()->GetCurrentItem();
    return cursor.IsOk() ? TaskList()->ItemToRow(cursor) : -1;
}

void CKXConverterDlg::RefreshList() { RefreshList(CurrentRow()); }

void CKXConverterDlg::RefreshList(int current) {
    wxDataViewListCtrl* list = TaskList();
    // The rows are built in a store of their own and handed to the list at once: the list then learns of
    // them with one reset instead of one notice per row, and repaints once however many rows it holds.
    wxObjectDataPtr<wxDataViewListStore> store(new wxDataViewListStore);
    for (unsigned column = 0; column < list->GetColumnCount(); ++column) store->AppendColumn(L"string");
    wxVector<wxVariant> row(4);
    int number = 0;
    for (const auto& task : m_listTask) {
        row[COLUMN_INDEX] = wxString::Format(L"%d", ++number);
        row[COLUMN_SOURCE] = GetFileName(task->strSource);
        row[COLUMN_DURATION] = task->nElapsed != 0 ? FormatDuration(task->nElapsed) : wxString();
        row[COLUMN_STATE] = GetStateText(task->nState, 0);
        store->AppendItem(row, reinterpret_cast<wxUIntPtr>(task.get()));
    }
    list->AssociateModel(store.get());
    // A new model leaves the list without cursor or selection: the next Delete or arrow key would find none.
    const int rows = static_cast<int>(list->GetItemCount());
    if (current < 0 || rows == 0) return;
    const wxDataViewItem item = list->RowToItem(std::min(current, rows - 1));
    list->SetCurrentItem(item);
    list->Select(item);
    list->EnsureVisible(item);
}
