#pragma once

#include <wx/dataview.h>

#include <memory>
#include <vector>

// The file-information grid's rows: groups of named items with text values, two text columns (name,
// value). Both columns are drawn by GTK's own text renderer, so assistive technology reads every cell
// (wxTreeListCtrl's first column is drawn by wx, and AT-SPI reads it empty).
class CPropertyGridModel : public wxDataViewModel {
  public:
    enum Column : unsigned { COLUMN_NAME, COLUMN_VALUE };

    CPropertyGridModel();
    ~CPropertyGridModel() override;

    wxDataViewItem AddGroup(const wxString& name);
    wxDataViewItem AddItem(const wxDataViewItem& group, const wxString& name);
    void SetText(const wxDataViewItem& item, unsigned column, const wxString& text);
    wxString GetText(const wxDataViewItem& item, unsigned column) const;

    unsigned GetColumnCount() const override { return 2; }
    wxString GetColumnType(unsigned) const override { return "string"; }
    void GetValue(wxVariant& variant, const wxDataViewItem& item, unsigned column) const override;
    // Read-only: no cell takes a value from the view.
    bool SetValue(const wxVariant&, const wxDataViewItem&, unsigned) override { return false; }
    wxDataViewItem GetParent(const wxDataViewItem& item) const override;
    bool IsContainer(const wxDataViewItem& item) const override;
    // Groups show their name across the row.
    bool HasContainerColumns(const wxDataViewItem&) const override { return true; }
    unsigned GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const override;

  private:
    struct Node {
        Node* parent = nullptr;
        bool group = false;  // a container from the start, before its first item
        wxString texts[2];
        std::vector<std::unique_ptr<Node>> children;
    };
    static Node* ToNode(const wxDataViewItem& item) { return static_cast<Node*>(item.GetID()); }
    const Node& NodeOf(const wxDataViewItem& item) const { return item.IsOk() ? *ToNode(item) : m_root; }

    Node m_root;
};
