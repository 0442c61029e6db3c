#include "script/xml_node.h"

#include "com/codepage.h"

namespace script {

com::ComPtr<XmlNode> XmlNode::CreateRoot() { return com::ComPtr<XmlNode>::Attach(new XmlNode); }

com::ComPtr<XmlNode> XmlNode::Create(XmlNode* parent, bool isInstruction) {
  auto node = com::ComPtr<XmlNode>::Attach(new XmlNode);
  node->parent = parent;
  node->isInstruction = isInstruction;
  return node;
}

void XmlNode::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void XmlNode::MoveChildrenTo(std::vector<com::ComPtr<XmlNode>>* stack) {
  for (auto* list : {&instructions, &elements}) {
    for (auto& child : *list) stack->push_back(std::move(child));
    list->clear();
  }
}

XmlNode::~XmlNode() {
  std::vector<com::ComPtr<XmlNode>> stack;
  MoveChildrenTo(&stack);
  while (!stack.empty()) {
    com::ComPtr<XmlNode> node = std::move(stack.back());
    stack.pop_back();
    // A node someone else still holds outlives its parent: clear the link
    // rather than leave it dangling.
    node->parent = nullptr;
    // Only the last holder may empty a node; it then dies childless at the
    // end of this iteration.
    if (node->refs_.load(std::memory_order_acquire) == 1) node->MoveChildrenTo(&stack);
  }
}

XmlNode* XmlNode::FindElement(std::string_view wanted) const {
  for (const auto& child : elements)
    if (child->name == wanted) return child.get();
  return nullptr;
}

XmlNode* XmlNode::FindInstruction(std::string_view wanted) const {
  for (const auto& child : instructions)
    if (child->name == wanted) return child.get();
  return nullptr;
}

bool XmlNode::GetAttribute(std::string_view wanted, std::string* value) const {
  auto it = attributes.find(wanted);
  if (it == attributes.end()) return false;
  *value = it->second;
  return true;
}

bool XmlNode::GetAttribute(std::string_view wanted, std::u16string* value) const {
  auto it = attributes.find(wanted);
  if (it == attributes.end()) return false;
  *value = com::Utf8ToUtf16(it->second);
  return true;
}

}  // namespace script
