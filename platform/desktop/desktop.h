// The user's desktop: a Yes/No question in a message box of its own, and opening a web address in
// the user's default browser. Any thread may call these.
#pragma once

#include <string>

namespace dialora::desktop {

enum class Answer {
  kYes,
  kNo,        // "No", or the box closed
  kNotShown,  // the box could not be shown (no program, no display)
};

// Shows `text` with the buttons "Yes" and "No", no icon and no owner window, captioned `caption`,
// and waits, without time limit, for the answer. The box is the message box program at
// `programPath` (it takes the caption and the text as its two arguments and shows the text as
// plain text); only the calling thread waits for it.
Answer AskYesNo(const std::string& programPath, const std::string& caption,
                const std::string& text);

// Hands `address` to the desktop's opener (xdg-open) as one argument, without a shell and without
// waiting. The caller decides which addresses may be opened. False when the opener cannot start.
bool OpenWebAddress(const std::string& address);

}  // namespace dialora::desktop
