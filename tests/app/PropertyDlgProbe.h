#pragma once

#include <wx/treelist.h>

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

    static wxTreeListCtrl* Grid(CPropertyDlg& dlg) { return dlg.m_wndPropGrid; }
    static bool FileOpen(const CPropertyDlg& dlg) { return dlg.m_hPlayFile != nullptr; }

    // Every group and item in the grid's order.
    static std::vector<Row> Rows(CPropertyDlg& dlg) {
        wxTreeListCtrl& grid = *dlg.m_wndPropGrid;
        std::vector<Row> rows;
        for (wxTreeListItem group = grid.GetFirstChild(grid.GetRootItem()); group.IsOk();
             group = grid.GetNextSibling(group)) {
            rows.push_back(
                {0, grid.GetItemText(group, 0), grid.GetItemText(group, 1), grid.IsExpanded(group)});
            for (wxTreeListItem item = grid.GetFirstChild(group); item.IsOk();
                 item = grid.GetNextSibling(item)) {
                rows.push_back({1, grid.GetItemText(item, 0), grid.GetItemText(item, 1), false});
            }
        }
        return rows;
    }
};
