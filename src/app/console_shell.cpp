// The interactive console shell (also Shell.Command).
//
// Each line typed is split into words, which become the Arguments object;
// the first word names a script below the package root (".kel" is added
// unless the word already ends in it, in any case). The script runs with
// the named item "Shell" and is the target of Ctrl+C while it runs; the
// next prompt comes when it has ended. "exit", or the end of input, leaves.
#include <string>
#include <vector>

#include "com/codepage.h"
#include "app/alert.h"
#include "app/application.h"
#include "app/console_interrupt.h"
#include "app/kel_system.h"
#include "app/shell.h"
#include "library/string_list.h"
#include "library/system/console.h"
#include "library/text_split.h"
#include "script/kel_script.h"

namespace core {

namespace {

constexpr char kPrompt[] = "#";
constexpr char kRootFolder[] = "\\";

bool EndsWithKel(std::string_view command) {
  return command.size() >= 4 && com::EqualsIgnoreCaseAscii(command.substr(command.size() - 4), ".kel");
}

}  // namespace

void Application::RunConsoleShell() {
  library::Console* console = this->console();
  console->WriteBytes(std::string(VersionCaption()) + "\n\n");
  for (;;) {
    console->WriteBytes(kPrompt);
    std::string line;
    if (com::FAILED(console->ReadLineBytes(&line))) break;
    std::u16string text = com::Utf8ToUtf16(line);
    if (arguments_) arguments_->Assign(text);
    std::vector<std::u16string> words = library::SplitCommandLine(text);
    if (words.empty()) continue;
    std::string command = com::Utf16ToUtf8(words[0]);
    if (com::EqualsIgnoreCaseAscii(command, "exit")) break;
    if (!EndsWithKel(command)) command += ".kel";

    auto script = com::ComPtr<script::CKelScript>::Attach(new script::CKelScript);
    int32_t result = script->Load(kRootFolder + command);
    if (result == script::kLoadNotFound) {
      console->WriteBytes("Bad Command\n");
      continue;
    }
    if (result == script::kLoadOk) {
      SetApplicationPath(command);
      script->AddNamedObject(u"Shell", Shell::Instance().dispatch());
      if (com::ComPtr<com::IDispatch> system = script::SystemObject())
        script->AddNamedObject(u"Velmar", system.get());
      SetConsoleInterruptTarget(script->site());
      result = script->Run();
      SetConsoleInterruptTarget(nullptr);
      CKelSystem::ReleaseThreadState();
    }
    // A command that quit with a code and recorded no error has nothing to report.
    if (result != 0 && !script->error().empty())
      console->WriteBytes("\n" + script::ConsoleCommandReport(script->error()) + "\n\n");
  }
}

}  // namespace core
