#pragma once

#include <wx/dataview.h>

#include <vector>

#include "PropertyDlg.h"

// The tests' view of the file-information dialog.
struct PropertyDlgProbe {
    // One row of the grid as the dialog shows it.
    struct Row {
        int depth;  // 0 for a group, 1 for its items
        wxString name;
        wxString value;
        bool expanded;
    };

    static wxDataViewCtrl* Grid(CPropertyDlg& dlg) { return dlg.m_wndPropGrid; }
    static bool FileOpen(const CPropertyDlg& dlg) { return dlg.m_hPlayFile != nullptr; }

    // Every group and item in the grid's order.
    static std::vector<Row> Rows(CPropertyDlg& dlg) {
        const CPropertyGridModel& model = *dlg.m_model;
        std::vector<Row> rows;
        wxDataViewItemArray groups;
        model.GetChildren(wxDataViewItem(), groups);
        for (const wxDataViewItem& group : groups) {
            rows.push_back(
                {0, model.GetText(group, 0), model.GetText(group, 1), dlg.m_wndPropGrid->IsExpanded(group)});
            wxDataViewItemArray items;
            model.GetChildren(group, items);
            for (const wxDataViewItem& item : items) {
                rows.push_back({1, model.GetText(item, 0), model.GetText(item, 1), false});
            }
        }
        return rows;
    }
};
