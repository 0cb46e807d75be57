#pragma once

#include <wx/string.h>

class wxDataViewCtrl;
class wxWindow;

// What the window sets on its GTK widgets for people who use the keyboard or assistive technology.

// The name by which screen readers and the desktop's accessibility interface know a control that shows no
// text of its own (the task list, the output-folder field). For a list it names the native list itself.
void SetAccessibleName(wxWindow* window, const wxString& name);
wxString GetAccessibleName(wxWindow* window);

// Tells assistive technology that `label` describes `control`, as a dialog template's label does.
void SetLabelledBy(wxWindow* control, wxWindow* label);
