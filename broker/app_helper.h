// The registry broker program: one copy at a time, serving requests for 5 s from its start.
#pragma once

#include <chrono>

namespace dialora {

inline constexpr std::chrono::milliseconds kBrokerLockWait{500};   // then another copy serves
inline constexpr std::chrono::milliseconds kBrokerServingTime{5000};

// Runs the broker: takes the lock "KovraDialoraApp" (ending at once when it is invalid or not
// free within 500 ms), listens on the broker's socket, carries out requests one at a time in the
// order they arrive until 5 s have passed, then stops listening, gives the lock up and returns
// the exit code, 0.
//
// Only processes of the same user reach the broker: its socket has mode 0600 in the user's own
// runtime folder, and the channel drops every connection whose peer runs as another user.
int RunAppHelper();

}  // namespace dialora
