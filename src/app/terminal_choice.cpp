/*
 * Turns an alert style into its list of buttons, writes a prompt that names them, and reads
 * answers one line at a time until one matches a button. AlertButtons is shared: MsgBox uses it to
 * decide whether to ask, and AskForButton uses it to build the prompt. MatchButton compares by
 * full name first, then by a first letter that no other button shares. Input and output are raw
 * file descriptors, and interrupted calls are retried.
 */
#include "app/terminal_choice.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "com/codepage.h"

namespace core {

namespace {

// The ids are what MsgBox returns; Cancel is 2 in every set that has it.
constexpr AlertButton kOk[] = {{"OK", 1}};
constexpr AlertButton kOkCancel[] = {{"OK", 1}, {"Cancel", 2}};
constexpr AlertButton kAbortRetryIgnore[] = {{"Abort", 3}, {"Retry", 4}, {"Ignore", 5}};
constexpr AlertButton kYesNoCancel[] = {{"Yes", 6}, {"No", 7}, {"Cancel", 2}};
constexpr AlertButton kYesNo[] = {{"Yes", 6}, {"No", 7}};
constexpr AlertButton kRetryCancel[] = {{"Retry", 4}, {"Cancel", 2}};
// Cancel and Continue both start with C, so the answer "c" matches neither.
constexpr AlertButton kCancelTryContinue[] = {{"Cancel", 2}, {"Try Again", 10}, {"Continue", 11}};

// An answer longer than any button name is no answer.
constexpr size_t kMaxAnswer = 256;

// Spaces and tabs are trimmed from both ends, '\r' only from the end, so a CRLF line still
// matches.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    // A zero-byte write or any failure other than EINTR stops silently, so the prompt may be cut
    // short.
    if (put <= 0) return;
    text.remove_prefix(static_cast<size_t>(put));
  }
}

// One line from fd; false at the end of input or on an error.
bool ReadLine(int fd, std::string* line) {
  line->clear();
  for (;;) {
    char c;
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // Input that ends without a newline still returns its last partial line; an empty one returns
    // false.
    if (got <= 0) return !line->empty();
    if (c == '\n') return true;
    // Extra characters are dropped but the line is still read to its newline; at most 257 are
    // kept, which exceeds kMaxAnswer, so MatchButton rejects the line.
    if (line->size() <= kMaxAnswer) line->push_back(c);
  }
}

}  // namespace

std::span<const AlertButton> AlertButtons(int32_t style) {
  // Only the low four bits choose the set: style 0x24 gives 4, Yes/No.
  switch (style & 0xF) {
    case 1: return kOkCancel;
    case 2: return kAbortRetryIgnore;
    case 3: return kYesNoCancel;
    case 4: return kYesNo;
    case 5: return kRetryCancel;
    case 6: return kCancelTryContinue;
    default: return kOk;
  }
}

int32_t MatchButton(int32_t style, std::string_view answer) {
  answer = Trim(answer);
  if (answer.empty() || answer.size() > kMaxAnswer) return 0;
  std::span<const AlertButton> buttons = AlertButtons(style);
  for (const AlertButton& button : buttons)
    if (com::EqualsIgnoreCaseAscii(answer, button.name)) return button.id;
  // The letter fallback applies only to one-character answers: "yes" matches by name, "y" by
  // letter, and "ye" matches neither.
  if (answer.size() != 1) return 0;
  int32_t found = 0;
  for (const AlertButton& button : buttons) {
    if (com::AsciiLower(button.name[0]) != com::AsciiLower(answer[0])) continue;
    if (found) return 0;  // Cancel and Continue share their letter
    found = button.id;
  }
  return found;
}

int32_t AskForButton(int32_t style, std::string_view text, int input, int output) {
  std::string question(text);
  question += "\n[";
  std::span<const AlertButton> buttons = AlertButtons(style);
  // For style 3 and text "Save?" the prompt is "Save?\n[Yes/No/Cancel] ".
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (i) question += '/';
    question += buttons[i].name;
  }
  question += "] ";
  for (;;) {
    WriteAll(output, question);
    std::string line;
    if (!ReadLine(input, &line)) {
      // The newline makes later output start on a fresh line after input ends.
      WriteAll(output, "\n");
      return 0;
    }
    // An answer that matches nothing repeats the whole prompt.
    if (int32_t id = MatchButton(style, line)) return id;
  }
}

}  // namespace core
