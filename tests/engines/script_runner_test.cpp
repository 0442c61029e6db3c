// Runs every tests/scripts/vbscript/*.vbs and compares what it prints through
// Test.Echo with the matching .out file. A script error ends the output with
// the line "error <number> (<line>,<column>): <description>".
//
// Each script runs twice: as programs run (register code where the compiler
// makes it) and on the tree walker alone, which defines what every shape
// means. Both must print the expected output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_host.h"

namespace vbs_test {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ScriptNames() {
  std::vector<std::string> names;
  std::filesystem::path dir = std::filesystem::path(VELMAR_TESTS_DIR) / "scripts" / "vbscript";
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".vbs") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class VbsScript : public testing::TestWithParam<std::string> {};

std::string RunScript(const std::string& code, bool treeOnly) {
  TestEngine t(treeOnly);
  t.Run(Utf16(code));
  std::string output = t.Output();
  for (const auto& e : t.site.errors)
    output += "error " + std::to_string(e.number) + " (" + std::to_string(e.line) + "," + std::to_string(e.column) +
              "): " + Utf8(e.description) + "\n";
  return output;
}

TEST_P(VbsScript, PrintsExpectedOutput) {
  std::filesystem::path dir = std::filesystem::path(VELMAR_TESTS_DIR) / "scripts" / "vbscript";
  std::string code = ReadFile(dir / (GetParam() + ".vbs"));
  std::string expected = ReadFile(dir / (GetParam() + ".out"));
  std::string fast = RunScript(code, false);
  std::string tree = RunScript(code, true);
  EXPECT_EQ(fast, expected) << "as compiled";
  EXPECT_EQ(tree, expected) << "on the tree walker alone";
  EXPECT_EQ(fast, tree) << "the register machine and the tree walker differ";
}

INSTANTIATE_TEST_SUITE_P(Scripts, VbsScript, testing::ValuesIn(ScriptNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace vbs_test
