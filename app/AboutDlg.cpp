#include "AboutDlg.h"

#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "AppIcon.h"

namespace {
wxPoint Du(wxWindow* w, int x, int y) { return w->ConvertDialogToPixels(wxPoint(x, y)); }
wxSize DuSize(wxWindow* w, int cx, int cy) { return w->ConvertDialogToPixels(wxSize(cx, cy)); }
}  // namespace

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "About KXConverter") {
    SetClientSize(DuSize(this, 170, 62));
    // An icon static takes the size of its icon.
    new wxStaticBitmap(this, wxID_ANY, LoadAppIcon(), Du(this, 14, 14));
    // wxST_NO_AUTORESIZE keeps the template's size; the texts hold no mnemonic.
    new wxStaticText(this, wxID_ANY, "KXConverter, Version 1.0", Du(this, 42, 14), DuSize(this, 114, 8),
                     wxST_NO_AUTORESIZE);
    new wxStaticText(this, wxID_ANY, "Copyright (C) ZEMO", Du(this, 42, 26), DuSize(this, 114, 8),
                     wxST_NO_AUTORESIZE);
    auto* ok = new wxButton(this, wxID_OK, "OK", Du(this, 113, 41), DuSize(this, 50, 14));
    ok->SetDefault();
    ok->SetFocus();
}
