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

// The child of `top` that holds the keyboard focus inside its GTK window, whether or not that window is the
// active one; null when none does. A list counts whatever part of it has the focus (its rows, a header).
wxWindow* FocusedChild(wxWindow* top);
