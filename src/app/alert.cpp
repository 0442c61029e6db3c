/*
 * Writes alerts to standard error and error events to syslog under the program's name. A failed
 * main script is always reported on standard error, and also to syslog when the run is not
 * interactive.
 */
#include "app/alert.h"

#include <syslog.h>
#include <unistd.h>

#include <string>

#include "core/program_name.h"

namespace core {

std::string_view VersionCaption() { return "Velmar Version 2.8 Build 4128"; }

// Only the terminals are checked here; excluding service runs is left to the caller.
bool DetectInteractive() { return isatty(STDIN_FILENO) || isatty(STDERR_FILENO); }

void ShowAlert(std::string_view text) {
  std::string line(text);
  line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    // A write may take fewer bytes than asked, so the loop resumes from `done`; an error or a
    // zero-byte write ends it.
    ssize_t written = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
}

void WriteErrorEvent(std::string_view text) {
  // One event per report; the log keeps the line breaks of the text.
  static const std::string ident = ProgramName();
  openlog(ident.c_str(), LOG_PID, LOG_USER);
  // The "%.*s" form bounds the view, which need not end in a null byte, and keeps any % in the
  // text from being read as a format.
  syslog(LOG_ERR, "%.*s", static_cast<int>(text.size()), text.data());
  closelog();
}

void ReportMainScriptFailure(std::string_view text, bool interactive) {
  ShowAlert(text);
  if (!interactive) WriteErrorEvent(text);
}

}  // namespace core
