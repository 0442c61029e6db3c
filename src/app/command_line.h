// The command-line forms of a run.
//
// The words of the process command line (word 0 is the program) choose the
// main script when the application package did not already name one:
//
//   -debug path [args...]  at least 3 words, word 1 "-debug" (any case):
//                          words 0 and 1 are consumed, the script starts in
//                          the debugger (there is none here: as -run)
//   -run path [args...]    at least 3 words, word 1 "-run": as -debug
//   path [args...]         at least 2 words, neither of the above: word 0
//                          is consumed
//   (nothing)              1 word: no main script
//
// The words left over are what scripts see as Shell.Arguments. A run whose
// leftover words are exactly three with word 1 "-Dispatch" (any case) is a
// service run for the service named by word 2.
#pragma once

#include <string>
#include <vector>

namespace core {

struct CommandLine {
  std::vector<std::string> words;  // what the Arguments object holds after start-up
  std::string scriptPath;          // the path as typed; empty when no form named one
  bool stepDebug = false;
  bool serviceRun = false;
  std::string serviceName;
};

// packageNamesMainScript: the forms are not applied (all words stay).
CommandLine ParseCommandLine(std::vector<std::string> words, bool packageNamesMainScript);

// The words joined into one command line, quoting those that hold white
// space or are empty, so that splitting it gives the words back.
std::string JoinCommandLine(const std::vector<std::string>& words);

}  // namespace core
