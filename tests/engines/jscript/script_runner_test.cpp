// Runs every tests/scripts/jscript/*.js, after table_rows.jsh, with the
// "Test" object as a named item and compares what it echoes (and the errors the site receives) with
// the .out file beside it.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "com/class_registry.h"
#include "engines/jscript/jscript_engine.h"
#include "engines/jscript/regexp_overrides.h"
#include "test_host.h"

namespace jscript_test {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// prelude: a block parsed before the script (the table helpers every
// script may use), so that the script's own line numbers stay its own.
std::u16string RunScript(const std::string& prelude, const std::string& source) {
  std::u16string output;
  TestSite site(&output);
  auto engine = jscript::NewJScriptEngine();
  EXPECT_EQ(engine->InitNew(), com::S_OK);
  engine->SetScriptSite(&site);
  EXPECT_EQ(engine->AddNamedItem(u"Test", engines::kItemIsVisible), com::S_OK);
  EXPECT_EQ(engine->ParseScriptText(FromUtf8(prelude), engines::kTextIsPersistent, nullptr), com::S_OK);
  if (com::SUCCEEDED(engine->ParseScriptText(FromUtf8(source), engines::kTextIsPersistent, nullptr)))
    engine->SetScriptState(engines::ScriptState::Started);
  engine->Close();
  return output;
}

// A class the scripts create by ProgID: a collection of "x", "y".
void RegisterTestClass() {
  constexpr com::CLSID kClsid{0x7e3c1a20, 0x51d2, 0x4f0b, {0x8a, 0x11, 0x4a, 0x53, 0x54, 0x45, 0x53, 0x54}};
  com::RegisterClass(u"Velmar.JScriptTestList", kClsid, [](com::REFIID riid, void** object) {
    com::IDispatch* list = NewCollection({u"x", u"y"});
    com::HRESULT hr = list->QueryInterface(riid, object);
    list->Release();
    return hr;
  });
}

// Every script runs twice: with RegExp's exec as the script function the
// engine normally installs, and with its plain native form.
TEST(JScriptScripts, MatchExpectedOutput) {
  RegisterTestClass();
  std::filesystem::path folder = std::filesystem::path(VELMAR_TESTS_DIR) / "scripts" / "jscript";
  const std::string prelude = ReadFile(folder / "table_rows.jsh");
  for (bool plain : {false, true}) {
    jscript::UsePlainRegExpExec(plain);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".js") continue;
      ++count;
      SCOPED_TRACE(entry.path().filename().string() + (plain ? " (plain exec)" : ""));
      std::filesystem::path expected = entry.path();
      expected.replace_extension(".out");
      EXPECT_EQ(ToUtf8(RunScript(prelude, ReadFile(entry.path()))), ReadFile(expected));
    }
    EXPECT_GT(count, 0);
  }
  jscript::UsePlainRegExpExec(false);
}

}  // namespace
}  // namespace jscript_test
