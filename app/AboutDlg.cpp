#include "AboutDlg.h"

#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "AppIcon.h"
#include "KXConverterDlg.h"

namespace {
wxPoint Du(wxWindow* w, int x, int y) { return w->ConvertDialogToPixels(wxPoint(x, y)); }
wxSize DuSize(wxWindow* w, int cx, int cy) { return w->ConvertDialogToPixels(wxSize(cx, cy)); }
}  // namespace

CAboutDlg::CAboutDlg(CKXConverterDlg* parent) {
    const auto text = [parent](const wchar_t* key) {
        wxString found;
        if (parent != nullptr) parent->LoadText(L"About Dialog", key, found);
        return found;
    };
    Create(parent, wxID_ANY, text(L"IDS_ABOUT_CAPTION"));
    SetClientSize(DuSize(this, 170, 62));
    // An icon static takes the size of its icon.
    new wxStaticBitmap(this, wxID_ANY, LoadAppIcon(), Du(this, 14, 14));
    // wxST_NO_AUTORESIZE keeps the template's size; the texts hold no mnemonic.
    new wxStaticText(this, wxID_ANY, text(L"IDS_ABOUT_VERSION"), Du(this, 42, 14), DuSize(this, 114, 8),
                     wxST_NO_AUTORESIZE);
    new wxStaticText(this, wxID_ANY, text(L"IDS_ABOUT_COPYRIGHT"), Du(this, 42, 26), DuSize(this, 114, 8),
                     wxST_NO_AUTORESIZE);
    // wx asserts on a button without a label; a blank keeps a missing text looking empty.
    const wxString ok = text(L"IDS_ABOUT_OK");
    auto* button =
        new wxButton(this, wxID_OK, ok.empty() ? wxString(" ") : ok, Du(this, 113, 41), DuSize(this, 50, 14));
    button->SetDefault();
    button->SetFocus();
}
