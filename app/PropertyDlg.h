#pragma once

#include <wx/dataview.h>
#include <wx/dialog.h>

#include <memory>

#include "CompletionSignal.h"
#include "MivraSDK.h"
#include "PropertyGridModel.h"

class CKXConverterDlg;

// The modal file-information dialog of one task: facts about its source recording, read through the
// playback library's file-information functions, beside the task's output path and container, in a
// read-only two-column tree of native text cells (a GtkTreeView, which screen readers read).
class CPropertyDlg : public wxDialog {
  public:
    // The three texts may be null (the empty text). The parent opens the dialog and owns the language texts.
    CPropertyDlg(const wchar_t* sourcePath, const wchar_t* outputPath, const wchar_t* container,
                 CKXConverterDlg* parent);
    ~CPropertyDlg() override;

    // The template's DoModal: builds the grid, reads the file and fills the values before the dialog is
    // shown, then runs it. -1 without showing anything when the grid could not be created.
    int ShowModal() override;

    // How long opening waits for the first picture, and at most for the library's index.
    static constexpr int kFirstPictureWaitMs = 500;
    static constexpr int kIndexWaitMs = 5000;

  private:
    friend struct PropertyDlgProbe;  // the tests' view of the members

    struct PlayFileClose {
        void operator()(void* file) const { KX_PLAY2_Close(file); }
    };

    // The window's creation: the grid. False when it cannot be made.
    bool OnCreate();
    bool OnInitDialog();
    void OnSize(wxSizeEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void BuildGrid();
    void FillValues();
    // The library's threads: the first picture ends the first wait, the index the second.
    static void OnFirstPicture(PLAY2_HANDLE file, const Play2FrameInfo* frame, void* user);
    static void OnIndexCompleted(PLAY2_HANDLE file, void* user);

    // The two groups and nine items, in the grid's order.
    wxDataViewItem m_pPropSource;
    wxDataViewItem m_pPropSourceFilePath;
    wxDataViewItem m_pPropSourceVideoSize;
    wxDataViewItem m_pPropSourceVideoFrameRate;
    wxDataViewItem m_pPropSourceVideoBitrate;
    wxDataViewItem m_pPropSourceFileSize;
    wxDataViewItem m_pPropSourceVideoFrameCount;
    wxDataViewItem m_pPropSourceFileDuration;
    wxDataViewItem m_pPropDestination;
    wxDataViewItem m_pPropDestinationFilePath;
    wxDataViewItem m_pPropDestinationContainerFormat;
    wxDataViewCtrl* m_wndPropGrid = nullptr;      // the only child window; the dialog owns it
    wxObjectDataPtr<CPropertyGridModel> m_model;  // the grid's rows, shared with the grid
    wxString m_strSourcePath;
    wxString m_strOutputPath;
    wxString m_strContainer;
    // Set by the library's threads, waited for by OnInitDialog; declared before the file, which is closed
    // (its threads joined) before they go.
    CompletionSignal m_firstPicture;
    CompletionSignal m_indexCompleted;
    // The library's file: open from OnInitDialog until the destructor; null when the open failed.
    std::unique_ptr<void, PlayFileClose> m_hPlayFile;
    CKXConverterDlg* m_pParentDlg;
    bool m_bInitialised = false;  // OnInitDialog has run: the values are read once
};
