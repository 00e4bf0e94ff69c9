// How the message box program reports the answer: its exit code.
#pragma once

namespace dialora::desktop {

constexpr int kMessageBoxYes = 0;
constexpr int kMessageBoxNo = 1;
constexpr int kMessageBoxUsage = 2;  // not given a caption and a text

}  // namespace dialora::desktop
