// The conversion driver of the main window: Start, Pause, Stop and the 200 ms tick that moves the one
// current task through its states. Everything here runs on the user-interface thread; the converters are
// seen only through Start, Pause, GetProgress and deletion. The one exception is a converter's first Start,
// which reads the whole source: it runs on a thread of its own (ConverterStart), and until the tick has seen
// it return, the task shows converting at 0% and the converter is asked nothing.

#include <wx/dataview.h>

#include <filesystem>
#include <system_error>

#include "BaseConvert.h"
#include "CreateConverter.h"
#include "GtkAccess.h"
#include "KXConverterDlg.h"
#include "OutputName.h"
#include "PathUtf8.h"
#include "TaskListText.h"

namespace {

constexpr int kTickMs = 200;

// Whether the task's first Start still runs. Once it has returned, its thread is dropped, and a pause that
// the ticks took meanwhile (they only marked the task paused) reaches the converter.
bool FirstStartRunning(ConvertTask& task) {
    if (task.pStart == nullptr) return false;
    if (!task.pStart->Finished()) return true;
    task.pStart.reset();
    if (task.nState == STATE_PAUSE && task.pConvert != nullptr) task.pConvert->Pause();
    return false;
}

}  // namespace

void CKXConverterDlg::OnBnClickedStart(wxCommandEvent&) {
    if (m_listTask.empty()) return;
    m_bRunning = true;
    if (m_nCurTask == -1) {
        m_nCurTask = 0;
        // Times and the rows' texts stay until each task's turn comes.
        for (const auto& task : m_listTask) task->nState = STATE_WAIT;
        m_timerConvert.Start(kTickMs);
        OnConvertTimer();  // the first task is started before the buttons change
    }
    ApplyLayout(true);
}

void CKXConverterDlg::OnBnClickedPause(wxCommandEvent&) {
    // The converter is paused by the next tick; the timer and the rest of the busy layout stay.
    m_bRunning = false;
    SwapStartPause(false);
}

void CKXConverterDlg::OnBnClickedStop(wxCommandEvent&) {
    for (const auto& task : m_listTask) {
        task->nElapsed = 0;
        task->nState = STATE_WAIT;
        task->DeleteConverter();
    }
    m_nCurTask = -1;
    RefreshList();
    ApplyLayout(false);
    m_timerConvert.Stop();
}

void CKXConverterDlg::OnTimer(wxTimerEvent& event) {
    if (event.GetId() == IDT_CONVERT) OnConvertTimer();
    event.Skip();
}

void CKXConverterDlg::OnConvertTimer() {
    if (m_nCurTask < 0 || m_nCurTask >= static_cast<int>(m_listTask.size())) {
        // Under an open row menu the layout waits until the menu has closed (ShowTaskMenu applies it).
        if (m_bMenuUp) {
            m_bIdleLayoutPending = true;
        } else {
            ApplyLayout(false);
        }
        m_timerConvert.Stop();
        m_nCurTask = -1;
        return;
    }
    ConvertTask& task = *m_listTask[m_nCurTask];
    const unsigned row = static_cast<unsigned>(m_nCurTask);

    const bool starting = FirstStartRunning(task);
    const int progress = task.nState == STATE_CONVERT && task.pConvert != nullptr && !starting
                             ? task.pConvert->GetProgress()
                             : 0;
    UpdateCell(row, COLUMN_STATE, GetStateText(task.nState, progress));

    switch (task.nState) {
        case STATE_WAIT:
            StartTask(task);
            break;
        case STATE_PAUSE:
            if (m_bRunning && task.pConvert != nullptr) {
                // A converter still in its first Start was never paused: that Start sets it playing.
                if (!starting) task.pConvert->Start();  // resumes into the same output
                task.nState = STATE_CONVERT;
            }
            break;
        case STATE_CONVERT:
            if (m_bRunning) {
                if (starting) break;  // the time spent in the first Start is not counted
                task.nElapsed += kTickMs;
                UpdateCell(row, COLUMN_DURATION, FormatDuration(task.nElapsed));
                if (progress == CONVERT_PROGRESS_FAILED) {
                    task.nState = STATE_FAIL;
                } else if (progress == CONVERT_PROGRESS_DONE) {
                    task.nState = STATE_FINISH;
                }
            } else if (task.pConvert != nullptr) {
                // Whatever this tick's progress said: the task ends only after it has been resumed. A
                // converter still in its first Start is paused once that has returned.
                if (!starting) task.pConvert->Pause();
                task.nState = STATE_PAUSE;
            }
            break;
        case STATE_FINISH:
        case STATE_FAIL:
        default:
            task.DeleteConverter();
            ++m_nCurTask;
            break;
    }
}

void CKXConverterDlg::StartTask(ConvertTask& task) {
    task.nElapsed = 0;
    const wxString output = BuildOutputPath(&task);
    std::unique_ptr<CBaseConvert> convert;
    task.strOutputPath.clear();
    if (!output.empty()) {
        // A folder that cannot be made leaves no name to create.
        std::error_code ignored;
        std::filesystem::create_directories(PathToUtf8(task.strOutputFolder.ToStdWstring()), ignored);
        // Never over an existing file, an earlier task's or run's output among them.
        task.strOutputPath = CreateFreeOutput(output);
    }
    if (!task.strOutputPath.empty()) {
        convert = CreateConverter(task.nFormat, task.strSource, task.strOutputPath);
    }
    if (convert == nullptr) {
        // No output folder or file, or no writer for the container: the task fails here and the run moves on.
        DiscardUnusedOutput(task.strOutputPath);
        UpdateCell(static_cast<unsigned>(m_nCurTask), COLUMN_DURATION, wxString());
        task.nState = STATE_FAIL;
        return;
    }
    task.pConvert = convert.release();
    // The probe reads the whole source: off this thread. A failure shows through GetProgress on a later tick.
    task.pStart = std::make_unique<ConverterStart>(*task.pConvert);
    task.nState = STATE_CONVERT;
}

void CKXConverterDlg::UpdateCell(unsigned row, unsigned column, const wxString& text) {
    wxDataViewListCtrl* list = TaskList();
    if (row >= static_cast<unsigned>(list->GetItemCount())) return;
    if (list->GetTextValue(row, column) == text) return;
    list->SetTextValue(text, row, column);
    // wx's GTK list only redraws a rewritten cell; a changed row is what makes assistive technology (screen
    // readers, AT-SPI) read the new text.
    list->GetStore()->ItemChanged(list->RowToItem(row));
}

void CKXConverterDlg::SwapStartPause(bool busy) {
    wxWindow* start = FindWindow(IDC_BUTTON_START);
    wxWindow* pause = FindWindow(IDC_BUTTON_PAUSE);
    // The two share one place: a keyboard user who pressed one keeps the focus on the other.
    const bool hadFocus = FocusedChild(this) == (busy ? start : pause);
    start->Show(!busy);
    pause->Show(busy);
    if (hadFocus) (busy ? pause : start)->SetFocus();
}

void CKXConverterDlg::ApplyLayout(bool busy) {
    // Asked first: GTK leaves no focus at all behind a control it disables.
    wxWindow* focus = FocusedChild(this);
    SwapStartPause(busy);
    FindWindow(IDC_BUTTON_STOP)->Enable(busy);
    for (const int id : {IDC_RADIO_MKV, IDC_RADIO_MP4, IDC_RADIO_AVI, IDC_BUTTON_BROWSE}) {
        FindWindow(id)->Enable(!busy);
    }
    // A disabled radio, Browse or Stop hands the focus to the list, so that the next key press lands.
    if (focus != nullptr && focus->IsShown() && !focus->IsEnabled()) TaskList()->SetFocus();
}
