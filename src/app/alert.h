// Alert dialogs and the event log of this platform.
//
// An alert is its text on standard error; when the process is not
// interactive the text also goes to the event log, which is syslog (an
// error event has priority LOG_ERR). A process is interactive when standard
// input or standard error is a terminal and the run is not a service run.
#pragma once

#include <string_view>

namespace core {

// "Velmar Version 2.8 Build 4128": the version caption of this build.
std::string_view VersionCaption();

bool DetectInteractive();

void ShowAlert(std::string_view text);
// Writes an error event to the event log.
void WriteErrorEvent(std::string_view text);

// The report of a failed main script: an alert when interactive, an error
// event (and the text on standard error) otherwise.
void ReportMainScriptFailure(std::string_view text, bool interactive);

}  // namespace core
