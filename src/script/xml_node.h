// One node of a component file's tree: the root of a document, an element,
// or a processing instruction.
//
// Rules that always hold:
//  1. A node owns references to its children; a child's parent link is plain,
//     so the tree lives as long as its root is referenced.
//  2. Children are kept in document order, instructions and elements apart.
//  3. Names and texts are UTF-8 (the runtime's 8-bit text).
//  4. Freeing never recurses: the destructor unlinks descendants onto a local
//     stack, so a tree of any depth is freed in constant stack space.
// Nodes are filled once by ParseXml and then only read, so they need no lock;
// only the reference count is shared between threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "com/com_ptr.h"

namespace script {

class XmlNode {
 public:
  // A fresh root: no name, no parent, line counter at 1.
  static com::ComPtr<XmlNode> CreateRoot();
  static com::ComPtr<XmlNode> Create(XmlNode* parent, bool isInstruction);

  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release();

  // The first child element / directly contained instruction named exactly
  // `name`, or null.
  XmlNode* FindElement(std::string_view name) const;
  XmlNode* FindInstruction(std::string_view name) const;
  // False when the attribute is absent (value untouched).
  bool GetAttribute(std::string_view name, std::string* value) const;
  bool GetAttribute(std::string_view name, std::u16string* value) const;

  bool isInstruction = false;
  XmlNode* parent = nullptr;  // plain link; null for the root
  std::string name;
  std::string text;           // the node's last run of character data
  uint32_t textLine = 0;
  std::string cdata;          // the node's last CDATA section
  uint32_t cdataLine = 0;
  std::map<std::string, std::string, std::less<>> attributes;  // exact names, last one wins
  std::vector<com::ComPtr<XmlNode>> instructions;
  std::vector<com::ComPtr<XmlNode>> elements;
  // Root only: the reading line (the failure's line after a failure) and the
  // failure's message (empty after success).
  uint32_t line = 1;
  std::string errorText;

 private:
  XmlNode() = default;
  ~XmlNode();
  void MoveChildrenTo(std::vector<com::ComPtr<XmlNode>>* stack);

  std::atomic<uint32_t> refs_{1};
};

}  // namespace script
