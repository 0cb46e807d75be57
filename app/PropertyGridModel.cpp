/*
 * Holds the grid's rows as a tree of heap nodes, each owned by its parent under a root member, and
 * answers the data view through node addresses used as item ids. An invalid item stands for the
 * root, so adding under it makes a group and adding under a group makes an item. Each addition and
 * each text change is reported to the view so that it redraws.
 */
#include "PropertyGridModel.h"

CPropertyGridModel::CPropertyGridModel() = default;
CPropertyGridModel::~CPropertyGridModel() = default;

wxDataViewItem CPropertyGridModel::AddGroup(const wxString& name) { return AddItem(wxDataViewItem(), name); }

wxDataViewItem CPropertyGridModel::AddItem(const wxDataViewItem& group, const wxString& name) {
    // NodeOf turns an invalid item into the root, so a group is stored among the root's children
    // while its parent pointer stays null, which GetParent reports as the root.
    Node& parent = const_cast<Node&>(NodeOf(group));
    auto node = std::make_unique<Node>();
    node->parent = group.IsOk() ? &parent : nullptr;
    node->group = !group.IsOk();
    node->texts[COLUMN_NAME] = name;
    // The id is the node's address; it stays valid when the children vector grows, because the
    // vector moves only the unique_ptr and not the node.
    const wxDataViewItem item(node.get());
    parent.children.push_back(std::move(node));
    ItemAdded(group, item);
    return item;
}

void CPropertyGridModel::SetText(const wxDataViewItem& item, unsigned column, const wxString& text) {
    // The root and columns above COLUMN_VALUE are ignored, which keeps texts[column] in bounds.
    if (!item.IsOk() || column > COLUMN_VALUE) return;
    ToNode(item)->texts[column] = text;
    ValueChanged(item, column);
}

wxString CPropertyGridModel::GetText(const wxDataViewItem& item, unsigned column) const {
    return item.IsOk() && column <= COLUMN_VALUE ? ToNode(item)->texts[column] : wxString();
}

void CPropertyGridModel::GetValue(wxVariant& variant, const wxDataViewItem& item, unsigned column) const {
    variant = GetText(item, column);
}

wxDataViewItem CPropertyGridModel::GetParent(const wxDataViewItem& item) const {
    return item.IsOk() ? wxDataViewItem(ToNode(item)->parent) : wxDataViewItem();
}

bool CPropertyGridModel::IsContainer(const wxDataViewItem& item) const {
    return !item.IsOk() || ToNode(item)->group;
}

unsigned CPropertyGridModel::GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const {
    const Node& node = NodeOf(item);
    for (const auto& child : node.children) children.push_back(wxDataViewItem(child.get()));
    // The count matches what was appended only when `children` came in empty.
    return static_cast<unsigned>(node.children.size());
}
