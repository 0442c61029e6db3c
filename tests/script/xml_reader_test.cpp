// The component file reader: trees, messages, lines and encodings.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "com/codepage.h"
#include "script/xml_node.h"
#include "script/xml_reader.h"

namespace {

using script::XmlNode;

// One line per node: depth, kind and name, attributes, then text and CDATA
// with their lines; instructions before elements, each list in order.
void Summarize(const XmlNode& node, int depth, std::string* out) {
  if (depth > 0) {
    *out += std::string(size_t(depth - 1) * 2, ' ') + (node.isInstruction ? "?" : "") + node.name;
    for (const auto& [name, value] : node.attributes) *out += " " + name + "=" + value;
  }
  if (!node.text.empty()) *out += " t" + std::to_string(node.textLine) + "'" + node.text + "'";
  if (!node.cdata.empty()) *out += " c" + std::to_string(node.cdataLine) + "'" + node.cdata + "'";
  if (depth > 0 || !out->empty()) *out += "\n";
  for (const auto* list : {&node.instructions, &node.elements})
    for (const auto& child : *list) {
      EXPECT_EQ(child->parent, &node);
      Summarize(*child, depth + 1, out);
    }
}

struct Parsed {
  int result;
  std::string tree;
  std::string error;
  uint32_t line;
};

Parsed Parse(const std::string& doc, bool utf8Default = true) {
  auto root = XmlNode::CreateRoot();
  Parsed p;
  p.result = script::ParseXml(*root, doc.data(), doc.size(), utf8Default);
  Summarize(*root, 0, &p.tree);
  p.error = root->errorText;
  p.line = root->line;
  return p;
}

struct Case {
  const char* what;
  std::string doc;
  std::string tree;   // the tree, also after a failure: what was built stays
  std::string error;  // empty for success
  uint32_t line;
};

TEST(XmlReader, Documents) {
  const Case cases[] = {
      {"text, empty element, text", "<a>x<b/>y</a>", "a t1'y'\n  b\n", "", 1},
      {"unclosed element", "<a>", "a\n", "", 1},
      {"references stay", "<a b=\"&amp;\">&amp;</a>", "a b=&amp; t1'&amp;'\n", "", 1},
      {"last text and CDATA", "<s>one<![CDATA[c1]]>two\n<![CDATA[\nc2]]></s>", "s t1'two\n' c2'\nc2'\n", "", 3},
      {"blank runs keep text, trailing blanks kept", "<a>x  <b/> \r\n\t</a>", "a t1'x  '\n  b\n", "", 2},
      {"last attribute wins, both quotes", "<a x=\"1\" y = 'q\"' x='2'/>", "a x=2 y=q\"\n", "", 1},
      {"names stop at delimiters", "<a\tb='1'/><c/>", "a b=1\nc\n", "", 1},
      {"instruction keeps open node", "<a><?p v='1'?>t</a>", "a t1't'\n  ?p v=1\n", "", 1},
      {"comments skipped, lines counted", "<!-- a\nb -->\n<a>x</a>", "a t3'x'\n", "", 3},
      {"a last '<' is text", "<a>x<", "a t1'<'\n", "", 1},
      {"root text", "hello <a/>", " t1'hello '\na\n", "", 1},
      {"unterminated comment", "<a>\n<!-- x\n", "a\n", "Unterminated comment - matching '-->' not found", 3},
      {"unterminated CDATA", "<a><![CDATA[x", "a\n", "Unterminated CDATA section - matching ']]>' not found", 1},
      {"unrecognized markup on line 5", "<a>\r\n\r\n\n\n <!DOCTYPE a>", "a\n", "Unrecognized markup", 5},
      {"end tag case", "<a><b></B>", "a\n  b\n", "The end tag does not match the start tag : b", 1},
      {"end tag at the root", "</a>", "", "The end tag does not match the start tag : ", 1},
      {"end tag blanks count", "<a></a >", "a\n", "The end tag does not match the start tag : a", 1},
      {"unterminated end tag", "<a>\n</a", "a\n", "Unterminated end tag - matching '>' not found", 2},
      {"empty end tag", "<a></>", "a\n", "Expecting a valid name", 1},
      {"empty name", "<a/>< b/>", "a\n\n", "Expecting a valid name", 1},
      {"attribute without '='", "<a b>", "a\n", "Expecting a valid name", 1},
      {"value across a line", "<a b='x\ny'>", "a\n", "Expecting a valid name", 1},
      {"start tag at end of input", "<a b='1'", "a b=1\n", "Expecting a valid name", 1},
      {"'/' without '>'", "<a / >", "a\n", "Expecting a valid name", 1},
      {"instruction without '>'", "<?p ?", "?p\n", "Expecting a valid name", 1},
      {"value without quotes", "<a b=1>", "a\n", "Expecting an attribute value enclosed in quotes", 1},
      {"instruction closed by '>'", "<?p a='1'>", "?p a=1\n",
       "Unterminated processing instruction - matching '?>' not found", 1},
      // Encodings: the declaration decides; other markup means UTF-8.
      {"no declaration: UTF-8", "<a>\xC3\xA9\xFF</a>", "a t1'\xC3\xA9\xEF\xBF\xBD'\n", "", 1},
      {"bytes before markup stay", "\xFF<a/>", " t1'\xFF'\na\n", "", 1},
      {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xFF</a>",
       "?xml encoding=UTF-8 version=1.0\na t1'\xEF\xBF\xBD'\n", "", 1},
      {"declaration without encoding", "<?xml\nversion='1.0'?><a>\xFF</a>", "?xml version=1.0\na t2'\xEF\xBF\xBD'\n", "", 2},
      {"declared gb2312", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<a>\xC4\xE3</a>",
       "?xml encoding=gb2312 version=1.0\na t2'\xE4\xBD\xA0'\n", "", 2},
      {"declared windows-1252", "<?xml encoding='windows-1252' ?><a v='\xE9'/>",
       "?xml encoding=windows-1252\na v=\xC3\xA9\n", "", 1},
      {"declared by an iconv-only name", "<?xml encoding='ISO_8859-10' ?><a>\xE9</a>",
       "?xml encoding=ISO_8859-10\na t1'\xC3\xA9'\n", "", 1},
      {"unknown encoding keeps bytes", "<?xml encoding='x-none' ?><a>\xC4</a>", "?xml encoding=x-none\na t1'\xC4'\n", "", 1},
      {"not a declaration", "<?xml?><a>\xFF</a>", "?xml\na t1'\xEF\xBF\xBD'\n", "", 1},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.doc);
    EXPECT_EQ(p.result, c.error.empty() ? 0 : -1) << c.what;
    EXPECT_EQ(p.tree, c.tree) << c.what;
    EXPECT_EQ(p.error, c.error) << c.what;
    EXPECT_EQ(p.line, c.line) << c.what;
  }
}

TEST(XmlReader, Utf16AndUtf8GiveTheSameTree) {
  std::u16string text = u"<component>\r\n<public><method name=\"\u00E9t\u00E9\"/></public>\r\n"
                        u"<script language=\"VBScript\"><![CDATA[x = \"\u4F60\"]]></script></component>";
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : text) utf16 += {char(c & 0xFF), char(c >> 8)};
  std::string utf8 = com::Utf16ToUtf8(text);
  Parsed a = Parse(utf16), b = Parse(utf8);
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.tree, b.tree);
  EXPECT_NE(a.tree.find("name=\xC3\xA9t\xC3\xA9"), std::string::npos);
  // After FF FE a declared encoding no longer applies.
  std::string declared = "\xFF\xFE";
  for (char c : std::string("<?xml encoding='gb2312' ?><a>x</a>")) declared += {c, '\0'};
  EXPECT_EQ(Parse(declared).tree, "?xml encoding=gb2312\na t1'x'\n");
}

TEST(XmlReader, WithoutUtf8DefaultBytesStay) {
  EXPECT_EQ(Parse("<a>\xFF</a>", false).tree, "a t1'\xFF'\n");
}

TEST(XmlReader, FindsInstructionsApartFromElements) {
  std::string doc = "<component><?component debug='true'?><registration progid='A.B'/></component>";
  auto root = XmlNode::CreateRoot();
  ASSERT_EQ(script::ParseXml(*root, doc.data(), doc.size(), true), 0);
  XmlNode* component = root->FindElement("component");
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->FindElement("component"), nullptr);
  XmlNode* instruction = component->FindInstruction("component");
  ASSERT_NE(instruction, nullptr);
  EXPECT_EQ(root->FindElement("Component"), nullptr);
  std::string value;
  std::u16string wide;
  EXPECT_TRUE(instruction->GetAttribute("debug", &value));
  EXPECT_EQ(value, "true");
  EXPECT_TRUE(component->FindElement("registration")->GetAttribute("progid", &wide));
  EXPECT_EQ(wide, u"A.B");
  EXPECT_FALSE(instruction->GetAttribute("Debug", &value));
}

TEST(XmlReader, NestingIsBounded) {
  auto nested = [](size_t depth) {
    std::string doc;
    for (size_t i = 0; i < depth; ++i) doc += "<e>\n";
    return doc;
  };
  Parsed ok = Parse(nested(script::kMaxXmlDepth));
  EXPECT_EQ(ok.result, 0);
  Parsed deep = Parse(nested(script::kMaxXmlDepth + 1) + nested(100000));
  EXPECT_EQ(deep.result, -1);
  EXPECT_EQ(deep.error, "Elements are nested too deeply (more than 256 open)");
  EXPECT_EQ(deep.line, script::kMaxXmlDepth + 1);
  // Closing elements makes room again.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += nested(200) + std::string(200 * 4, ' ');
  for (size_t i = 0; i < wide.size(); i += 4)
    if (wide.compare(i, 4, "    ") == 0) wide.replace(i, 4, "</e>");
  EXPECT_EQ(Parse(wide).result, 0);
}

TEST(XmlReader, FreeingADeepTreeDoesNotRecurse) {
  auto root = XmlNode::CreateRoot();
  XmlNode* last = root.get();
  for (int i = 0; i < 200000; ++i) {
    last->elements.push_back(XmlNode::Create(last, false));
    last = last->elements.back().get();
  }
  // A node held elsewhere survives its tree and loses its parent link.
  com::ComPtr<XmlNode> kept(root->elements[0]->elements[0].get());
  root.reset();
  EXPECT_EQ(kept->parent, nullptr);
  EXPECT_EQ(kept->elements.size(), 1u);
}

// Mutated component files: any outcome but a crash, and the outcome is
// consistent (a message exactly on failure, a line inside the document).
TEST(XmlReader, MutatedDocumentsAreRead) {
  const std::string seed =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<component>\n<?component debug=\"true\"?>\n"
      "<registration progid=\"A.B\" classid=\"{1}\"/>\n<public>\n<property name=\"p\"><get/><put/></property>\n"
      "<method name=\"m\"><parameter name=\"x\"/></method>\n</public>\n<!-- c -->\n"
      "<script language=\"VBScript\"><![CDATA[\nFunction m(x)\nm = x & \"<\"\nEnd Function\n]]></script>\n"
      "</component>\n";
  const std::string alphabet = "<>/?!=\"' \n-[]xa\xC3\xFF\xFE";
  std::mt19937 random(16);
  for (int i = 0; i < 4000; ++i) {
    std::string doc = i % 500 == 0 ? std::string("\xFF\xFE") + seed : seed;
    int edits = 1 + int(random() % 8);
    for (int e = 0; e < edits; ++e) {
      size_t at = random() % (doc.size() + 1);
      char c = alphabet[random() % alphabet.size()];
      switch (random() % 4) {
        case 0: doc.insert(at, 1, c); break;
        case 1: if (at < doc.size()) doc.erase(at, 1 + random() % 16); break;
        case 2: if (at < doc.size()) doc[at] = c; break;
        default: doc.resize(at); break;
      }
    }
    for (bool utf8Default : {true, false}) {
      auto root = XmlNode::CreateRoot();
      int result = script::ParseXml(*root, doc.data(), doc.size(), utf8Default);
      ASSERT_TRUE(result == 0 || result == -1);
      EXPECT_EQ(result == 0, root->errorText.empty()) << doc;
      EXPECT_GE(root->line, 1u);
      EXPECT_LE(root->line, doc.size() + 1) << doc;
    }
  }
}

}  // namespace
