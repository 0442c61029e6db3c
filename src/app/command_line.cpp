/*
 * Turns the process words into a CommandLine and joins words back into one line. Unless the
 * package names the main script, a leading -debug/-run or plain path form is taken off the front,
 * leaving the script path as word 0. The service form is then checked on the words that are left.
 */
#include "app/command_line.h"

#include "com/codepage.h"

namespace core {

CommandLine ParseCommandLine(std::vector<std::string> words, bool packageNamesMainScript) {
  CommandLine line;
  if (!packageNamesMainScript) {
    bool debug = words.size() >= 3 && com::EqualsIgnoreCaseAscii(words[1], "-debug");
    bool run = words.size() >= 3 && com::EqualsIgnoreCaseAscii(words[1], "-run");
    if (debug || run) {
      line.scriptPath = words[2];
      line.stepDebug = debug;
      // Erasing two words leaves the path as word 0: "app -run x.kel a" keeps "x.kel a".
      words.erase(words.begin(), words.begin() + 2);
    } else if (words.size() >= 2) {
      line.scriptPath = words[1];
      words.erase(words.begin());
    }
  }
  if (words.size() == 3 && com::EqualsIgnoreCaseAscii(words[1], "-Dispatch")) {
    line.serviceRun = true;
    line.serviceName = words[2];
  }
  line.words = std::move(words);
  return line;
}

std::string JoinCommandLine(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    // A word with a space or tab gets quotes, so "a b" becomes "\"a b\"". An empty word becomes
    // "\"\"", so it is not lost when the line is split again.
    bool quote = word.empty() || word.find_first_of(" \t\r\n") != std::string::npos;
    if (quote) text += '"';
    text += word;
    if (quote) text += '"';
  }
  return text;
}

}  // namespace core
