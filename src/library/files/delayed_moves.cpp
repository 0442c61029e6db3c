/*
 * Keeps moves for the next start in an ini file. RecordDelayedMove checks the entry with
 * CheckIniWrite, then stores destination as key and source as value under [Rename].
 * CarryOutDelayedMoves reads every key, moves each with MoveWithoutReplacing, logs and counts the
 * failures, then deletes the file.
 */
#include "library/files/delayed_moves.h"

#include <syslog.h>
#include <unistd.h>

#include "com/win32_error.h"
#include "library/files/file_operations.h"
#include "os/ini_file.h"

namespace library {
namespace {

constexpr char kSection[] = "Rename";

}  // namespace

std::string DelayedMovesFileFor(const std::string& applicationPath) {
  size_t slash = applicationPath.find_last_of('/');
  size_t dot = applicationPath.find_last_of('.');
  // A dot in a folder name is ignored: "/opt/app.d/run" gives "/opt/app.d/run.rename", while
  // "/opt/app/run.ini" gives "/opt/app/run.rename".
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? applicationPath.substr(0, dot) : applicationPath) + ".rename";
}

com::HRESULT RecordDelayedMove(const std::string& movesFile, const std::string& from, const std::string& to) {
  com::HRESULT hr = os::CheckIniWrite(kSection, to, from);
  if (com::FAILED(hr)) return hr;
  return os::WriteIniValue(movesFile, kSection, to, from);
}

int CarryOutDelayedMoves(const std::string& movesFile) {
  if (::access(movesFile.c_str(), F_OK) != 0) return 0;
  os::IniDocument document;
  os::ReadIniFile(movesFile, &document);
  int failed = 0;
  for (const std::string& to : document.KeyNames(kSection)) {
    std::optional<std::string> from = document.Value(kSection, to);
    // A key without a value is skipped and not counted as failed.
    if (!from) continue;
    com::HRESULT hr = MoveWithoutReplacing(*from, to);
    if (com::SUCCEEDED(hr)) {
      syslog(LOG_INFO, "Delayed move of %s to %s done.", from->c_str(), to.c_str());
    } else {
      ++failed;
      std::string reason = com::HresultText(hr);
      syslog(LOG_WARNING, "Delayed move of %s to %s failed: %s", from->c_str(), to.c_str(), reason.c_str());
    }
  }
  ::unlink(movesFile.c_str());
  return failed;
}

}  // namespace library
