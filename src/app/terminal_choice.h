// Shell.MsgBox on a terminal: the alert's buttons offered as a question.
//
// The buttons of an alert style (its low four bits) are asked for on the
// terminal: the answer is a button's name or its first letter (when no
// other button shares it), in any case; anything else asks again. The end
// of input, or no terminal to read, answers 0: nobody chose a button.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace core {

struct AlertButton {
  const char* name;
  int32_t id;  // what MsgBox returns for it
};

// The buttons of an alert style, in the order they are offered.
std::span<const AlertButton> AlertButtons(int32_t style);

// The button answer names (name or unique first letter), or 0.
int32_t MatchButton(int32_t style, std::string_view answer);

// Shows text on output and reads answers from input (file descriptors)
// until one names a button; 0 at the end of input.
int32_t AskForButton(int32_t style, std::string_view text, int input, int output);

}  // namespace core
