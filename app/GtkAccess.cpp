#include "GtkAccess.h"

#include <gtk/gtk.h>
#include <wx/dataview.h>
#include <wx/window.h>

namespace {

AtkObject* AccessibleOf(wxWindow* window) {
    GtkWidget* widget = window->GetHandle();
    // A list's handle is the scrolled window around it; the rows and cells belong to the tree view.
    if (auto* view = dynamic_cast<wxDataViewCtrl*>(window)) widget = view->GtkGetTreeView();
    return widget != nullptr ? gtk_widget_get_accessible(widget) : nullptr;
}

}  // namespace

void SetAccessibleName(wxWindow* window, const wxString& name) {
    if (AtkObject* accessible = AccessibleOf(window)) atk_object_set_name(accessible, name.utf8_str());
}

wxString GetAccessibleName(wxWindow* window) {
    AtkObject* accessible = AccessibleOf(window);
    const char* name = accessible != nullptr ? atk_object_get_name(accessible) : nullptr;
    return name != nullptr ? wxString::FromUTF8(name) : wxString();
}

void SetLabelledBy(wxWindow* control, wxWindow* label) {
    AtkObject* controlAccessible = AccessibleOf(control);
    AtkObject* labelAccessible = AccessibleOf(label);
    if (controlAccessible == nullptr || labelAccessible == nullptr) return;
    atk_object_add_relationship(controlAccessible, ATK_RELATION_LABELLED_BY, labelAccessible);
    atk_object_add_relationship(labelAccessible, ATK_RELATION_LABEL_FOR, controlAccessible);
}

wxWindow* FocusedChild(wxWindow* top) {
    // GTK unsets the focus of a control that it hides or makes insensitive: asked before, this tells where
    // the focus was.
    GtkWidget* focus =
        GTK_IS_WINDOW(top->GetHandle()) ? gtk_window_get_focus(GTK_WINDOW(top->GetHandle())) : nullptr;
    if (focus == nullptr) return nullptr;
    for (wxWindow* child : top->GetChildren()) {
        GtkWidget* widget = child->GetHandle();
        if (widget != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget))) return child;
    }
    return nullptr;
}
