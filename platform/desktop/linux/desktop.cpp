// The desktop on Linux: the message box is a small Qt program, so that the add-on library needs no
// window system of its own; addresses go to xdg-open.
#include "platform/desktop/desktop.h"

#include <chrono>
#include <optional>

#include "platform/desktop/message_box_exit_codes.h"
#include "platform/process/start_process.h"

namespace dialora::desktop {

Answer AskYesNo(const std::string& programPath, const std::string& caption,
                const std::string& text) {
  std::optional<int> code = process::RunToEnd({programPath, caption, text});
  if (!code) return Answer::kNotShown;
  if (*code == kMessageBoxYes) return Answer::kYes;
  if (*code == kMessageBoxNo) return Answer::kNo;
  return Answer::kNotShown;
}

bool OpenWebAddress(const std::string& address) {
  return process::StartProcess({"/usr/bin/xdg-open", address}, std::chrono::milliseconds(0)) ==
         process::Started::kRunning;
}

}  // namespace dialora::desktop
